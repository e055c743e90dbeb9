// EmuTOS on an ACSI hard disk: its own hard-disk driver finds the AHDI
// partition through the DMA chip and the controller, mounts it as C: and
// runs a program from its AUTO folder, which writes a file that mtools then
// reads from the image.
#include "HostTools.h"
#include "PrgWriter.h"
#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storagetest::run;

namespace {

// Builds a FAT16 partition with a program in its AUTO folder, wraps it as a hard-disk image, boots
// the emulated machine from it and looks for the file the program writes. The host tools work on
// the same image file before, during and after the run, so success is judged from the disk's
// contents, and the log shows that the ACSI commands were used.
TEST(EmuTosAcsi, BootsAPartitionAndRunsItsAutoProgram)
{
    if (std::system("command -v mcopy >/dev/null 2>&1 && command -v mmd >/dev/null 2>&1") != 0 ||
        (std::system("command -v mkfs.fat >/dev/null 2>&1") != 0 && !fs::exists("/usr/sbin/mkfs.fat")))
        GTEST_SKIP() << "dosfstools and mtools are needed";
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/korvalden_acsiboot_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    std::string part = (dir / "part.img").string(), disk = (dir / "disk.img").string();
    std::string mkfs = fs::exists("/usr/sbin/mkfs.fat") ? "/usr/sbin/mkfs.fat" : "mkfs.fat";
    // The size is in blocks of 1024 bytes: 16384 of them make 32768 sectors of 512.
    ASSERT_EQ(std::system((mkfs + " -a -C -F 16 -S 512 -s 4 -R 1 " + part + " 16384 >/dev/null").c_str()), 0);
    prgtest::Prg prg;
    ASSERT_TRUE(prgtest::fromElf(std::string(KORVALDEN_PRG_DIR) + "/autorun.elf", prg));
    auto bytes = prg.file();
    std::ofstream((dir / "AUTORUN.PRG"), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_EQ(std::system(("mmd -i " + part + " ::AUTO && mcopy -i " + part + " " + (dir / "AUTORUN.PRG").string() +
                           " ::AUTO/AUTORUN.PRG")
                              .c_str()),
              0);

    // The returned count includes the root sector, which is taken off here and added again in the
    // size check.
    const std::uint32_t sectors = storagetest::writeGemDisk(part, disk) - 1;

    atarist_handle h = atarist_create();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    ASSERT_TRUE(atarist_acsi_mount(h, disk.c_str()));
    atarist_set_acsi_enabled(h, true);
    // The disk is mounted and enabled before the reset, so the boot finds it.
    atarist_hard_reset(h);
    atarist_resume(h);
    // "@@512" makes mtools start behind the root sector, where the partition lies.
    auto ran = [&] { return run("mdir -i " + disk + "@@512 -b :: 2>/dev/null").find("AUTORAN.TXT") != std::string::npos; };
    int frames = 0;
    // The image is looked at once per 50 frames, since a look starts a shell. On success frames
    // holds the count before the last batch.
    for (; frames < 1500; frames += 50) {
        for (int i = 0; i < 50; i++) atarist_run_frame(h);
        if (ran()) break;
    }
    char *text = atarist_log_get_text();
    // The text is copied before it is freed; it may be null.
    std::string log = text ? text : "";
    std::free(text);
    atarist_destroy(h);
    // This looks again with the machine gone, so the file must have reached the image for good.
    EXPECT_TRUE(ran()) << "frames=" << frames;
    EXPECT_NE(log.find("ACSI: INQUIRY"), std::string::npos);
    EXPECT_NE(log.find("ACSI: WRITE SECTOR"), std::string::npos);
    EXPECT_EQ(fs::file_size(disk), (sectors + 1) * 512ull);
    EXPECT_EQ(run("mtype -i " + disk + "@@512 ::AUTORAN.TXT"), "ran from the AUTO folder\r\n");
    fs::remove_all(dir);
}

} // namespace
