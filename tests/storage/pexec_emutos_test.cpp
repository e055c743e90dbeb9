// EmuTOS boots with the host folder as drive C: and runs a program from its
// AUTO folder: Pexec goes through both phases with TOS's own basepage, and
// the program's file appears in the folder. Long host names are used by
// their 8.3 names, as TOS finds them, from the program's start to its saves.
// Directory searches of the folder and of a floppy run side by side.
#include "GemdosFixture.h"
#include "PrgWriter.h"
#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using gemdostest::readFile;
using gemdostest::writeFile;

// Puts the program built from programs/<name>.s into the folder's AUTO
// folder as file.
void installAuto(const fs::path &root, const std::string &name, const std::string &file)
{
    fs::create_directories(root / "AUTO");
    prgtest::Prg prg;
    ASSERT_TRUE(prgtest::fromElf(std::string(KORVALDEN_PRG_DIR) + "/" + name + ".elf", prg));
    auto bytes = prg.file();
    std::ofstream(root / "AUTO" / file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Boots EmuTOS with root as drive C: (and floppy, if named, in drive A)
// until marker appears there (at most 30 s of emulated time) and a little
// longer; returns the log.
std::string bootUntil(const fs::path &root, const fs::path &marker, const std::string &floppy = "")
{
    atarist_handle h = atarist_create();
    EXPECT_NE(h, nullptr);
    if (!h) return {};
    EXPECT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    if (!floppy.empty()) {
        EXPECT_TRUE(atarist_insert_disk_a(h, floppy.c_str()));
    }
    atarist_install_hdd_driver(h);
    atarist_set_shared_folder(h, root.c_str());
    atarist_set_shared_folder_enabled(h, true);
    atarist_set_hdd_first_drive(h, 2);
    atarist_hard_reset(h);
    atarist_resume(h);
    for (int frames = 0; frames < 1500 && !fs::exists(marker); frames++) atarist_run_frame(h);
    for (int i = 0; i < 20; i++) atarist_run_frame(h);
    char *text = atarist_log_get_text();
    std::string log = text ? text : "";
    std::free(text);
    EXPECT_TRUE(fs::exists(marker)) << "PC=" << std::hex << atarist_cpu_get_pc(h);
    EXPECT_FALSE(atarist_stop_requested());
    atarist_destroy(h);
    return log;
}

TEST(EmuTosHostFolder, RunsAnAutoProgram)
{
    char tmpl[] = "/tmp/korvalden_auto_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path root = tmpl;
    installAuto(root, "autorun", "AUTORUN.PRG");
    std::string log = bootUntil(root, root / "AUTORAN.TXT");
    EXPECT_EQ(readFile(root / "AUTORAN.TXT"), "ran from the AUTO folder\r\n");
    // TOS made the basepage (mode 7 from TOS 2 on) and ran it (mode 6).
    EXPECT_NE(log.find("Pexec: redirect to mode 7"), std::string::npos);
    EXPECT_NE(log.find("loadAndRelocate: relocation done"), std::string::npos);
    EXPECT_NE(log.find("Pexec phase 2: go mode 6"), std::string::npos);
    fs::remove_all(root);
}

// A program with a long host name starts by its 8.3 name, and an editor's
// save, a delete and an append through the 8.3 names reach the long-named
// files themselves: no second host file appears beside them.
TEST(EmuTosHostFolder, SavesReachLongNamedFiles)
{
    char tmpl[] = "/tmp/korvalden_longnames_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path root = tmpl;
    installAuto(root, "editor_save", "Editor_save_test.prg");
    writeFile(root / "Document_final.txt", "the long one\r\n");
    writeFile(root / "Notebook_old.txt", "old notes\r\n");
    writeFile(root / "Journal_2026.txt", "journal\r\n");
    std::string log = bootUntil(root, root / "SAVED.TXT");
    EXPECT_NE(log.find("Pexec: filename='\\AUTO\\EDITOR_S.PRG'"), std::string::npos) << "started by its 8.3 name";

    std::string saved = readFile(root / "SAVED.TXT");
    ASSERT_EQ(saved.size(), 7u * 4 + 100);
    auto result = [&](int i) {
        const auto *p = reinterpret_cast<const unsigned char *>(saved.data()) + 4 * i;
        return std::int32_t(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    };
    EXPECT_GE(result(0), 0x40) << "Fopen of DOCUMENT.TXT";
    EXPECT_EQ(result(1), 14) << "Fread";
    EXPECT_GE(result(2), 0x40) << "Fcreate of DOCUMENT.TXT";
    EXPECT_EQ(result(3), 24) << "Fwrite";
    EXPECT_EQ(result(4), 0) << "Fdelete of NOTEBOOK.TXT";
    EXPECT_GE(result(5), 0x40) << "Fopen of JOURNAL_.TXT for reading and writing";
    EXPECT_EQ(result(6), 10) << "Fwrite at its end";
    EXPECT_EQ(saved.substr(28, 14), "the long one\r\n");

    EXPECT_EQ(readFile(root / "Document_final.txt"), "saved by the ST editor\r\n");
    EXPECT_FALSE(fs::exists(root / "Notebook_old.txt"));
    EXPECT_EQ(readFile(root / "Journal_2026.txt"), "journal\r\nappended\r\n");
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AUTO", "Document_final.txt", "Journal_2026.txt", "SAVED.TXT"}));
    fs::remove_all(root);
}

// Lines of a report, without their CR LF.
std::vector<std::string> reportLines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        out.push_back(text.substr(at, end - at));
    return out;
}

// A program's searches of C: (the host folder) and A: (a floppy) open at
// once, on one DTA and on several, and in a child it starts: each DTA's
// Fsnext serves the search started on it, by the host or by TOS, never
// another's. Before, one host search answered every Fsnext, and A:'s
// listing went on with C:'s names.
TEST(EmuTosHostFolder, SearchesBelongToTheirDta)
{
    if (std::system("command -v mformat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mtools is needed";
    char tmpl[] = "/tmp/korvalden_searches_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path top = tmpl, root = top / "share";
    fs::create_directory(root);
    installAuto(root, "searches", "SEARCHES.PRG");
    for (const char *name : {"HOST1.TXT", "HOST2.TXT", "HOST3.TXT"}) writeFile(root / name, name);
    const std::string floppy = (top / "a.st").string();
    for (const char *name : {"FILEA1.TXT", "FILEA2.TXT"}) writeFile(top / name, name);
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mformat -i " + floppy + " -C -f 720 :: && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                           floppy + " " + (top / "FILEA1.TXT").string() + " " + (top / "FILEA2.TXT").string() +
                           " :: >/dev/null 2>&1")
                              .c_str()),
              0);
    bootUntil(root, root / "SEARCHES.TXT", floppy);
    using Lines = std::vector<std::string>;
    EXPECT_EQ(reportLines(readFile(root / "SEARCHES.TXT")),
              (Lines{"C1 HOST1.TXT", "A1 FILEA1.TXT", "A1 FILEA2.TXT", "A1 end FFFFFFCF",
                     "C2 HOST1.TXT", "A3 FILEA1.TXT",
                     "C2 HOST2.TXT", "A3 FILEA2.TXT", "C2 HOST3.TXT", "A3 end FFFFFFCF", "C2 end FFFFFFCF",
                     "A3 end FFFFFFCF",
                     "C4 HOST1.TXT", "C4 HOST2.TXT", "C4 HOST3.TXT", "C4 end FFFFFFCF"}));
    EXPECT_EQ(reportLines(readFile(root / "CHILD.TXT")),
              (Lines{"K1 HOST1.TXT", "K2 FILEA1.TXT", "K2 FILEA2.TXT", "K2 end FFFFFFCF"}));
    fs::remove_all(top);
}

} // namespace
