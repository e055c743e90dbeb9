// EmuTOS with partition images made by mkfs.fat as C: (FAT16) and D: (FAT12),
// reached through the built-in driver cartridge's BIOS hooks: a program in
// the AUTO folder of the boot floppy (programs/hdd_files.s) lists C:\, reads
// a file from C:, writes one to D: that mtools then finds in D's image, and
// after D: is ejected under it gets errors from D:, not what TOS had cached.
// With an ACSI disk as C: the images follow as D: and E: in the same boot.
#include "FloppyTestSupport.h"
#include "HostRestrictions.h"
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
std::string fsck() { return fs::exists("/usr/sbin/fsck.fat") ? "/usr/sbin/fsck.fat" : "fsck.fat"; }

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

        floppy = scratch.path("boot.st");
        ASSERT_TRUE(makeAutoFloppy("hdd_files", "HDDFILES.PRG", floppy));

        h = atarist_create();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
        atarist_install_hdd_driver(h);
    }
    // A floppy at path with programs/<name>.s in its AUTO folder as file,
    // which stays in the scratch folder too.
    bool makeAutoFloppy(const std::string &name, const std::string &file, const std::string &path)
    {
        prgtest::Prg prg;
        if (!prgtest::fromElf(std::string(KORVALDEN_PRG_DIR) + "/" + name + ".elf", prg)) return false;
        floppytest::writeFile(scratch.path(file), prg.file());
        return sh("mformat -i " + path + " -C -f 720 ::") && sh("mmd -i " + path + " ::/AUTO") &&
               sh("mcopy -i " + path + " " + scratch.path(file) + " ::/AUTO/" + file);
    }
    // The two images as the first drive and the next, then a cold start.
    void start(int firstDrive)
    {
        atarist_set_hdd_first_drive(h, firstDrive);
        ASSERT_TRUE(atarist_load_hdd_c(h, c.c_str()));
        ASSERT_TRUE(atarist_load_hdd_d(h, d.c_str()));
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
    // Runs until the program's file is in image, in steps of 50 frames.
    bool runUntilWritten(const std::string &image, const std::string &file = "WRITTEN.TXT")
    {
        for (int f = 0; f < 1500; f += 50) {
            frames(50);
            if (mtype(image, file) != "") return true;
        }
        return false;
    }
    void pressKey()
    {
        atarist_key_down(h, 0x39);
        frames(5);
        atarist_key_up(h, 0x39);
        frames(300);
        EXPECT_FALSE(atarist_stop_requested()) << "double fault at " << std::hex << atarist_stop_reason();
        EXPECT_NE(atarist_peek_long(h, 0x380), 0x12345678u) << "an exception reached EmuTOS's crash handler";
    }
    // What the program found on C: and did on D: before the key.
    void expectFilesListedReadAndWritten(const std::string &report)
    {
        EXPECT_EQ(linesOf(report, "DIR"), (std::vector<std::string>{"HELLO.TXT", "NOTES.TXT"})) << report;
        EXPECT_EQ(linesOf(report, "READ"), std::vector<std::string>{"hello from drive C"}) << report;
        // Fcreate gave a handle (6 or more), Fwrite the 28 bytes, Fclose 0.
        auto write = linesOf(report, "WRITE");
        ASSERT_EQ(write.size(), 1u) << report;
        EXPECT_EQ(write[0].substr(8), " 0000001C 00000000") << report;
    }
    // With D: still there after the key, the file opens and a second one is made.
    void expectDStillServed(const std::string &report)
    {
        auto after = afterResults(report);
        ASSERT_EQ(after.size(), 3u) << report;
        EXPECT_GE(after[0], 0) << report;
        EXPECT_GE(after[1], 0) << report;
        EXPECT_EQ(after[2], 0) << report;
    }
    // The AFTER line's numbers.
    std::vector<std::int32_t> afterResults(const std::string &report)
    {
        std::vector<std::int32_t> out;
        auto after = linesOf(report, "AFTER");
        if (after.size() != 1) return out;
        std::istringstream in(after[0]);
        for (std::string n; in >> n;) out.push_back(std::int32_t(std::stoul(n, nullptr, 16)));
        return out;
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
    ASSERT_TRUE(atarist_insert_disk_a(h, floppy.c_str()));
    start(2);
    ASSERT_TRUE(bootFromFloppy()) << "_bootdev " << atarist_peek_word(h, 0x446);
    ASSERT_TRUE(runUntilWritten(d)) << "PC=" << std::hex << atarist_cpu_get_pc(h) << logText();
    EXPECT_EQ(mtype(d, "WRITTEN.TXT"), "written by the guest on D:\r\n");
    EXPECT_EQ(atarist_peek_long(h, 0x4C2) & 0xC, 0xCu) << "C: and D: in _drvbits";

    // The program waits for a key; D: goes away first.
    frames(50);
    const std::string before = run("md5sum < " + d);
    atarist_eject_hdd_d(h);
    pressKey();
    atarist_eject_disk_a(h); // writes the changed floppy back
    const std::string report = mtype(floppy, "HDD.TXT");
    expectFilesListedReadAndWritten(report);
    // Fopen of the file TOS had seen and Fcreate of a new one both fail.
    auto after = afterResults(report);
    ASSERT_EQ(after.size(), 3u) << report;
    EXPECT_LT(after[0], 0) << report;
    EXPECT_LT(after[1], 0) << report;
    EXPECT_EQ(run("md5sum < " + d), before) << "nothing reached D's file after the eject";
    // TOS heard of the change and found no medium, so it read nothing it had cached.
    std::string log = logText();
    EXPECT_NE(log.find("MEDIACH drv=3 -> 2 (no image)"), std::string::npos);
    EXPECT_NE(log.find("BPB drv=3 NOT PRESENT"), std::string::npos);
}

// Partitions with logical sectors larger than 512 bytes, as Atari hard-disk
// tools make them: TOS learns the size from the BPB and every sector call
// moves that many bytes. The files come and go as on 512-byte sectors, and
// dosfsck finds both file systems sound afterwards.
TEST_F(EmuTosHardDisks, LargeLogicalSectorsAreServed)
{
    for (const std::string &image : {c, d}) fs::remove(image);
    ASSERT_TRUE(sh(mkfs() + " -C -F 16 -S 4096 -s 1 " + c + " 32768"));
    ASSERT_TRUE(sh(mkfs() + " -C -F 12 -S 1024 " + d + " 2048"));
    ASSERT_TRUE(sh("mcopy -i " + c + " " + scratch.path("HELLO.TXT") + " " + scratch.path("NOTES.TXT") + " ::"));
    ASSERT_TRUE(atarist_insert_disk_a(h, floppy.c_str()));
    start(2);
    ASSERT_TRUE(bootFromFloppy()) << "_bootdev " << atarist_peek_word(h, 0x446);
    ASSERT_TRUE(runUntilWritten(d)) << "PC=" << std::hex << atarist_cpu_get_pc(h) << logText();
    EXPECT_EQ(mtype(d, "WRITTEN.TXT"), "written by the guest on D:\r\n");
    pressKey();
    atarist_eject_disk_a(h);
    const std::string report = mtype(floppy, "HDD.TXT");
    expectFilesListedReadAndWritten(report);
    expectDStillServed(report);
    atarist_eject_hdd_c(h);
    atarist_eject_hdd_d(h);
    for (const std::string &image : {c, d}) EXPECT_TRUE(sh(fsck() + " -n " + image)) << run(fsck() + " -n " + image);
    EXPECT_NE(run("MTOOLS_SKIP_CHECK=1 mdir -b -i " + d + " ::").find("AFTER.TXT"), std::string::npos);
}

// An ACSI image this process may not write: the controller answers the ST's
// WRITE with its write-protect error at once, TOS's BIOS call reports the
// failure to the program, and the image stays as it was.
TEST_F(EmuTosHardDisks, AReadOnlyAcsiDiskFailsTheSave)
{
    const std::string part = scratch.path("part.img"), acsi = scratch.path("acsi.img");
    ASSERT_TRUE(sh(mkfs() + " -C -F 16 " + part + " 16384"));
    storagetest::writeGemDisk(part, acsi);
    const std::string boot = scratch.path("write.st");
    ASSERT_TRUE(makeAutoFloppy("write_c", "WRITE_C.PRG", boot));
    fs::permissions(acsi, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(scratch.dir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string before = run("md5sum < " + acsi);
    atarist_set_acsi_enabled(h, true);
    {
        storagetest::Unprivileged user;
        ASSERT_TRUE(user.ok());
        ASSERT_TRUE(atarist_acsi_mount(h, acsi.c_str()));
    }
    EXPECT_TRUE(atarist_acsi_read_only(h));
    ASSERT_TRUE(atarist_insert_disk_a(h, boot.c_str()));
    atarist_clear_stop_request();
    atarist_hard_reset(h);
    atarist_resume(h);
    ASSERT_TRUE(bootFromFloppy()) << "_bootdev " << atarist_peek_word(h, 0x446);
    ASSERT_TRUE(runUntilWritten(boot, "WRITE_C.TXT")) << "PC=" << std::hex << atarist_cpu_get_pc(h) << logText();
    const std::string report = mtype(boot, "WRITE_C.TXT");
    ASSERT_EQ(report.size(), 16u);
    auto result = [&](int i) {
        const auto *p = reinterpret_cast<const unsigned char *>(report.data()) + 4 * i;
        return std::int32_t(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    };
    EXPECT_NE(result(0), 0) << "Rwabs reports the failed write";
    // EmuTOS's ACSI driver hands the controller's status byte (2, check
    // condition) up as it is, and its GEMDOS returns it from Fcreate: no
    // handle of a new file, which GEMDOS numbers from 6.
    EXPECT_LT(result(1), 6) << "Fcreate gave a file";
    EXPECT_NE(logText().find("ACSI: WRITE SECTOR refused, the image is read-only"), std::string::npos);
    atarist_acsi_unmount(h);
    EXPECT_EQ(run("md5sum < " + acsi), before);
}

// EmuTOS's own ACSI driver keeps C: and boots from it, with the program and
// the files on it; the images follow as D: and E: in the same boot.
TEST_F(EmuTosHardDisks, AcsiDiskStaysCAndTheImagesFollow)
{
    const std::string part = scratch.path("part.img"), acsi = scratch.path("acsi.img");
    ASSERT_TRUE(sh(mkfs() + " -C -F 16 " + part + " 16384"));
    ASSERT_TRUE(sh("mcopy -i " + part + " " + scratch.path("HELLO.TXT") + " " + scratch.path("NOTES.TXT") + " ::"));
    ASSERT_TRUE(sh("mmd -i " + part + " ::/AUTO"));
    ASSERT_TRUE(sh("mcopy -i " + part + " " + scratch.path("HDDFILES.PRG") + " ::/AUTO/HDDFILES.PRG"));
    storagetest::writeGemDisk(part, acsi);
    atarist_set_acsi_enabled(h, true);
    ASSERT_TRUE(atarist_acsi_mount(h, acsi.c_str()));
    start(3);
    ASSERT_TRUE(runUntilWritten(c)) << "PC=" << std::hex << atarist_cpu_get_pc(h) << logText();
    EXPECT_EQ(atarist_peek_long(h, 0x4C2) & 0x1C, 0x1Cu) << "C: (ACSI), D: and E: in _drvbits";
    pressKey();
    atarist_acsi_unmount(h);
    const std::string report = mtype(acsi + "@@512", "HDD.TXT");
    expectFilesListedReadAndWritten(report);
    expectDStillServed(report);
    atarist_eject_hdd_c(h);
    EXPECT_EQ(mtype(c, "AFTER.TXT"), "") << "an empty file";
    EXPECT_NE(run("MTOOLS_SKIP_CHECK=1 mdir -b -i " + c + " ::").find("AFTER.TXT"), std::string::npos);
    EXPECT_NE(logText().find("ACSI: READ SECTOR"), std::string::npos);
}

} // namespace
