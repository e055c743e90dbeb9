// EmuTOS boots with the host folder as drive C: and runs a program from its
// AUTO folder: Pexec goes through both phases with TOS's own basepage, and
// the program's file appears in the folder.
#include "PrgWriter.h"
#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(EmuTosHostFolder, RunsAnAutoProgram)
{
    char tmpl[] = "/tmp/korvalden_auto_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path root = tmpl;
    fs::create_directory(root / "AUTO");
    prgtest::Prg prg;
    ASSERT_TRUE(prgtest::fromElf(std::string(KORVALDEN_PRG_DIR) + "/autorun.elf", prg));
    auto file = prg.file();
    std::ofstream(root / "AUTO" / "AUTORUN.PRG", std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));

    atarist_handle h = atarist_create();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    atarist_install_hdd_driver(h);
    atarist_set_shared_folder(h, root.c_str());
    atarist_set_shared_folder_enabled(h, true);
    atarist_set_hdd_first_drive(h, 2);
    atarist_hard_reset(h);
    atarist_resume(h);
    int frames = 0;
    for (; frames < 1500 && !fs::exists(root / "AUTORAN.TXT"); frames++) atarist_run_frame(h);
    for (int i = 0; i < 20; i++) atarist_run_frame(h);
    char *text = atarist_log_get_text();
    std::string log = text ? text : "";
    std::free(text);
    ASSERT_TRUE(fs::exists(root / "AUTORAN.TXT")) << "PC=" << std::hex << atarist_cpu_get_pc(h);
    std::ifstream in(root / "AUTORAN.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ran from the AUTO folder\r\n");
    // TOS made the basepage (mode 7 from TOS 2 on) and ran it (mode 6).
    EXPECT_NE(log.find("Pexec: redirect to mode 7"), std::string::npos);
    EXPECT_NE(log.find("loadAndRelocate: relocation done"), std::string::npos);
    EXPECT_NE(log.find("Pexec phase 2: go mode 6"), std::string::npos);
    EXPECT_FALSE(atarist_stop_requested());
    atarist_destroy(h);
    fs::remove_all(root);
}

} // namespace
