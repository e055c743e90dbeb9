// EmuTOS with partition images as C: (FAT16) and D: (FAT12), reached through
// the built-in driver cartridge's BIOS hooks: a program in the AUTO folder of
// the boot floppy (programs/hdd_files.s) lists C:\, reads a file from C:,
// writes one to D: that mtools then finds in D's image, and after D: is
// ejected under it gets errors from D:, not what TOS had cached.
#include "FloppyTestSupport.h"
#include "HostTools.h"
#include "PrgWriter.h"
#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storagetest::run;

namespace {

std::string mkfs() { return fs::exists("/usr/sbin/mkfs.fat") ? "/usr/sbin/mkfs.fat" : "mkfs.fat"; }

bool sh(const std::string &cmd)
{
    return std::system(("{ MTOOLS_SKIP_CHECK=1 " + cmd + "; } >/dev/null 2>&1").c_str()) == 0;
}

std::string mtype(const std::string &image, const std::string &file)
{
    return run("MTOOLS_SKIP_CHECK=1 mtype -i '" + image + "' ::" + file + " 2>/dev/null");
}

// The report's lines that start with tag.
std::vector<std::string> linesOf(const std::string &report, const std::string &tag)
{
    std::vector<std::string> out;
    std::istringstream in(report);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.rfind(tag + " ", 0) == 0) out.push_back(l.substr(tag.size() + 1));
    }
    return out;
}

class EmuTosHardDisks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sh("command -v mformat && command -v mcopy && command -v mtype") || !sh(mkfs() + " --help"))
            GTEST_SKIP() << "dosfstools and mtools are needed";
        // mkfs.fat's own layouts: four reserved sectors for FAT16, one for FAT12.
        c = scratch.path("c.img");
        d = scratch.path("d.img");
        ASSERT_TRUE(sh(mkfs() + " -C -F 16 " + c + " 16384"));
        ASSERT_TRUE(sh(mkfs() + " -C -F 12 " + d + " 2048"));
        std::ofstream(scratch.path("HELLO.TXT"), std::ios::binary) << "hello from drive C\r\n";
        std::ofstream(scratch.path("NOTES.TXT"), std::ios::binary) << "notes\r\n";
        ASSERT_TRUE(sh("mcopy -i " + c + " " + scratch.path("HELLO.TXT") + " " + scratch.path("NOTES.TXT") + " ::"));

        prgtest::Prg prg;
        ASSERT_TRUE(prgtest::fromElf(std::string(KORVALDEN_PRG_DIR) + "/hdd_files.elf", prg));
        floppytest::writeFile(scratch.path("HDDFILES.PRG"), prg.file());
        floppy = scratch.path("boot.st");
        ASSERT_TRUE(sh("mformat -i " + floppy + " -C -f 720 ::"));
        ASSERT_TRUE(sh("mmd -i " + floppy + " ::/AUTO"));
        ASSERT_TRUE(sh("mcopy -i " + floppy + " " + scratch.path("HDDFILES.PRG") + " ::/AUTO/HDDFILES.PRG"));

        h = atarist_create();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
        atarist_install_hdd_driver(h);
        atarist_set_hdd_first_drive(h, 2);
        ASSERT_TRUE(atarist_load_hdd_c(h, c.c_str()));
        ASSERT_TRUE(atarist_load_hdd_d(h, d.c_str()));
        ASSERT_TRUE(atarist_insert_disk_a(h, floppy.c_str()));
        atarist_clear_stop_request();
        atarist_hard_reset(h);
        atarist_resume(h);
    }
    void TearDown() override
    {
        if (h) atarist_destroy(h);
    }
    void frames(int n)
    {
        for (int i = 0; i < n && !atarist_stop_requested(); i++) atarist_run_frame(h);
    }
    // Runs until the program's file is in D's image, in steps of 50 frames.
    bool runUntilWritten(int limit)
    {
        for (int f = 0; f < limit; f += 50) {
            frames(50);
            if (mtype(d, "WRITTEN.TXT") != "") return true;
        }
        return false;
    }
    std::string logText()
    {
        char *text = atarist_log_get_text();
        std::string log = text ? text : "";
        std::free(text);
        return log;
    }
    // With a hard disk EmuTOS boots from C:; the key 'A' during its start
    // screen makes the floppy the boot drive, as a user would.
    bool bootFromFloppy()
    {
        for (int f = 0; f < 300 && atarist_peek_word(h, 0x446) != 2; f++) frames(1);
        for (int tries = 0; tries < 10 && atarist_peek_word(h, 0x446) != 0; tries++) {
            atarist_key_down(h, 0x1E);
            frames(3);
            atarist_key_up(h, 0x1E);
            frames(17);
        }
        return atarist_peek_word(h, 0x446) == 0;
    }
    floppytest::ScratchDir scratch;
    std::string c, d, floppy;
    atarist_handle h = nullptr;
};

TEST_F(EmuTosHardDisks, ProgramListsReadsAndWritesAndSeesDEjected)
{
    ASSERT_TRUE(bootFromFloppy()) << "_bootdev " << atarist_peek_word(h, 0x446);
    ASSERT_TRUE(runUntilWritten(1500)) << "PC=" << std::hex << atarist_cpu_get_pc(h) << logText();
    EXPECT_EQ(mtype(d, "WRITTEN.TXT"), "written by the guest on D:\r\n");
    EXPECT_EQ(atarist_peek_long(h, 0x4C2) & 0xC, 0xCu) << "C: and D: in _drvbits";

    // The program waits for a key; D: goes away first.
    frames(50);
    const std::string before = run("md5sum < " + d);
    atarist_eject_hdd_d(h);
    atarist_key_down(h, 0x39);
    frames(5);
    atarist_key_up(h, 0x39);
    frames(300);
    EXPECT_FALSE(atarist_stop_requested()) << "double fault at " << std::hex << atarist_stop_reason();
    EXPECT_NE(atarist_peek_long(h, 0x380), 0x12345678u) << "an exception reached EmuTOS's crash handler";
    atarist_eject_disk_a(h); // writes the changed floppy back
    const std::string report = mtype(floppy, "HDD.TXT");

    EXPECT_EQ(linesOf(report, "DIR"), (std::vector<std::string>{"HELLO.TXT", "NOTES.TXT"})) << report;
    EXPECT_EQ(linesOf(report, "READ"), std::vector<std::string>{"hello from drive C"}) << report;
    // Fcreate gave a handle (6 or more), Fwrite the 28 bytes, Fclose 0.
    auto write = linesOf(report, "WRITE");
    ASSERT_EQ(write.size(), 1u) << report;
    EXPECT_EQ(write[0].substr(8), " 0000001C 00000000") << report;
    auto after = linesOf(report, "AFTER");
    ASSERT_EQ(after.size(), 1u) << report;
    // Fopen of the file TOS had seen and Fcreate of a new one both fail.
    const unsigned long open = std::stoul(after[0].substr(0, 8), nullptr, 16);
    const unsigned long create = std::stoul(after[0].substr(9, 8), nullptr, 16);
    EXPECT_GE(open, 0x80000000ul) << report;
    EXPECT_GE(create, 0x80000000ul) << report;
    EXPECT_EQ(run("md5sum < " + d), before) << "nothing reached D's file after the eject";
    std::string log = logText();
    // TOS heard of the change and found no medium, so it read nothing it had cached.
    EXPECT_NE(log.find("MEDIACH drv=3 -> 2 (no image)"), std::string::npos);
    EXPECT_NE(log.find("BPB drv=3 NOT PRESENT"), std::string::npos);
}

} // namespace
