// A disk put into an occupied drive, with EmuTOS running a program from the
// AUTO folder (fixtures/disk_change.s) that has read the drive first: the OS
// must notice the change before it writes, so that the new disk keeps its
// files and the old one's folder and FAT never land on it.
#include "machine/atarist_bridge.h"
#include "machine/AtariST.h"
#include "storage/FloppyDisk.h"
#include "storage/WD1772.h"
#include "AutoFloppy.h"
#include "../storage/FloppyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using autofloppy::sh;

constexpr std::uint32_t kMailbox = 0x78000, kCommand = kMailbox, kDrive = kMailbox + 4, kCount = kMailbox + 8,
                        kState = kMailbox + 12, kResult = kMailbox + 16, kStarted = kMailbox + 20,
                        kPath = kMailbox + 32;
enum Command { READ = 1, DCREATE = 2, FIND = 3, BUSY = 4, HZ50 = 5, HZ60 = 6 };

using autofloppy::listing;
bool lists(const std::string &image, const char *name) { return listing(image).find(name) != std::string::npos; }

class DiskChangeMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = autofloppy::testFolder(KORVALDEN_TEST_OUTPUT_DIR, "diskchange-");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(autofloppy::writeProgram(KORVALDEN_FIXTURE_DIR "/disk_change.bin", dir + "/DISKCHG.PRG"));
        ASSERT_TRUE(sh("printf 'one\\r\\n' > '" + dir + "/FILE1.TXT' && printf 'two\\r\\n' > '" + dir + "/FILE2.TXT'"));
        h = atarist_create();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    }
    void TearDown() override
    {
        atarist_set_monitor_type(h, 0);
        atarist_destroy(h);
    }

    // dir/name, a 720 KB floppy with a serial number of its own holding the
    // file, and the program in its AUTO folder when autoFolder is set.
    std::string floppy(const std::string &name, const std::string &file, unsigned serial, bool autoFolder)
    {
        const std::string image = dir + "/" + name;
        const bool ok = sh("mformat -i '" + image + "' -C -f 720 -N " + std::to_string(serial) + " ::") &&
                        sh("mcopy -i '" + image + "' '" + dir + "/" + file + "' ::/" + file) &&
                        (!autoFolder || (sh("mmd -i '" + image + "' ::/AUTO") &&
                                         sh("mcopy -i '" + image + "' '" + dir + "/DISKCHG.PRG' ::/AUTO/DISKCHG.PRG")));
        EXPECT_TRUE(ok) << "no floppy " << name << " (are mtools installed?)";
        return image;
    }

    zelvor::AtariST &machine() { return *reinterpret_cast<zelvor::AtariST *>(h); }
    zelvor::FloppyDisk *drive(int d) { return machine().drive(d); }
    // Whether the controller has the drive's disk, as TOS sees it.
    bool seenByController(int d) { return machine().fdc->disk(d) == drive(d) && drive(d)->loaded; }
    void poke32(std::uint32_t a, std::uint32_t v)
    {
        for (int i = 0; i < 4; i++) machine().ram[a + std::uint32_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    }
    std::uint32_t peek32(std::uint32_t a) { return atarist_peek_long(h, a); }
    void setPath(const std::string &path)
    {
        for (std::size_t i = 0; i <= path.size(); i++)
            machine().ram[kPath + i] = std::uint8_t(i < path.size() ? path[i] : 0);
    }

    // Boots with the disks in, until the program waits for commands.
    bool boot()
    {
        atarist_hard_reset(h);
        atarist_resume(h);
        for (int i = 0; i < 3000; i++) {
            atarist_run_frame(h);
            if (peek32(kState) == 0xFFFFFFFF) return true;
        }
        return false;
    }
    void give(Command c, int d, int count = 0)
    {
        poke32(kState, 0);
        poke32(kDrive, std::uint32_t(d));
        poke32(kCount, std::uint32_t(count));
        poke32(kCommand, std::uint32_t(c));
    }
    bool finished(Command c, int frames)
    {
        for (int i = 0; i < frames; i++) {
            if (peek32(kState) == std::uint32_t(c)) return true;
            atarist_run_frame(h);
        }
        return peek32(kState) == std::uint32_t(c);
    }
    // The command's answer (a GEMDOS error is negative).
    std::int32_t order(Command c, int d, int count = 0)
    {
        give(c, d, count);
        EXPECT_TRUE(finished(c, 3000)) << "command " << c << " did not finish";
        return std::int32_t(peek32(kResult));
    }
    std::int32_t order(Command c, const std::string &path)
    {
        setPath(path);
        return order(c, 0);
    }
    bool insert(int d, const std::string &image)
    {
        return d ? atarist_insert_disk_b(h, image.c_str()) : atarist_insert_disk_a(h, image.c_str());
    }
    void eject(int d) { d ? atarist_eject_disk_b(h) : atarist_eject_disk_a(h); }
    bool inserted(int d) { return d ? atarist_disk_b_inserted(h) : atarist_disk_a_inserted(h); }

    std::string dir;
    atarist_handle h = nullptr;
};

struct Change {
    const char *name;
    int drive;           // 0 A, 1 B
    bool ejectFirst;     // eject, one frame, then insert; else straight in
    bool busy;           // the OS reads the drive at the moment of the change
    bool writeBackDue;   // the first disk holds a change not yet in its file
};

void PrintTo(const Change &c, std::ostream *os) { *os << c.name; }

class DiskChange : public DiskChangeMachine, public ::testing::WithParamInterface<Change> {};

// The program reads the first disk, the user changes it, the program makes
// a folder: the second image keeps its file and gets the folder, the first
// image is as the OS left it (with its own change, when one was due).
TEST_P(DiskChange, TheFolderGoesOntoTheNewDiskAndTheOldOneKeepsItsOwn)
{
    const Change &c = GetParam();
    const int d = c.drive;
    const char letter = char('A' + d);
    const std::string boot1 = floppy("boot.st", "FILE1.TXT", 0x1111, true);
    const std::string first = d ? floppy("b1.st", "FILE1.TXT", 0x3333, false) : boot1;
    const std::string second = floppy(d ? "b2.st" : "a2.st", "FILE2.TXT", d ? 0x4444 : 0x2222, false);
    ASSERT_TRUE(insert(0, boot1));
    if (d) {
        ASSERT_TRUE(insert(1, first));
    }
    ASSERT_TRUE(boot()) << "the program did not start";

    ASSERT_EQ(order(READ, d), 0) << "the program could not read the first disk";
    std::vector<std::uint8_t> before;
    if (c.writeBackDue) {
        ASSERT_EQ(order(DCREATE, std::string(1, letter) + ":\\OLDDIR"), 0);
        ASSERT_TRUE(drive(d)->modified) << "the change went back at once: no write-back is due";
        ASSERT_FALSE(lists(first, "OLDDIR")) << "the change went back at once: no write-back is due";
        before.assign(drive(d)->data.get(), drive(d)->data.get() + drive(d)->size);
    } else {
        before = floppytest::readFile(first);
    }
    ASSERT_FALSE(before.empty());
    const std::vector<std::uint8_t> secondBefore = floppytest::readFile(second);

    if (c.busy) {
        give(BUSY, d, 20);
        for (int i = 0; i < 200000 && peek32(kStarted) == 0; i++) atarist_run_cycles(h, 200);
        ASSERT_EQ(peek32(kStarted), 1u);
        atarist_run_cycles(h, 20000);
    }
    if (c.ejectFirst) {
        eject(d);
        EXPECT_FALSE(inserted(d));
        atarist_run_frame(h);
    }
    // The bridge answers at once, and says the disk is in.
    ASSERT_TRUE(insert(d, second));
    EXPECT_TRUE(inserted(d));
    atarist_disk_info info{};
    d ? atarist_get_disk_b_info(h, &info) : atarist_get_disk_a_info(h, &info);
    EXPECT_TRUE(info.inserted);
    EXPECT_EQ(info.size_kb, 720);
    if (c.busy) {
        ASSERT_TRUE(finished(BUSY, 3000)) << "the reads did not end";
    }

    // The folder comes as soon as TOS can reach the new disk.
    for (int i = 0; i < 1000 && !seenByController(d); i++) atarist_run_frame(h);
    ASSERT_TRUE(seenByController(d));
    EXPECT_EQ(order(DCREATE, std::string(1, letter) + ":\\NEWDIR"), 0);
    EXPECT_EQ(order(FIND, std::string(1, letter) + ":\\FILE2.TXT"), 0) << "the OS does not see the new disk's file";
    // Until the idle write-back has put it into the file.
    for (int i = 0; i < 1000 && drive(d)->modified; i++) atarist_run_frame(h);
    EXPECT_FALSE(drive(d)->modified) << "the new disk was not written back";

    const std::string now = listing(second);
    EXPECT_NE(now.find("FILE2.TXT"), std::string::npos) << now;
    EXPECT_NE(now.find("NEWDIR"), std::string::npos) << now;
    EXPECT_EQ(autofloppy::output("mtype -i '" + second + "' ::/FILE2.TXT"), "two\r\n") << "the new disk's file lost its text";
    EXPECT_EQ(now.find("FILE1.TXT"), std::string::npos) << "the old disk's folder is on the new one:\n" << now;
    EXPECT_EQ(now.find("OLDDIR"), std::string::npos) << now;
    EXPECT_NE(floppytest::readFile(second), secondBefore);
    EXPECT_TRUE(floppytest::readFile(first) == before) << "the first image changed after the swap:\n" << listing(first);
    if (c.writeBackDue) {
        EXPECT_TRUE(lists(first, "OLDDIR")) << listing(first);
    }
    EXPECT_FALSE(lists(first, "NEWDIR")) << listing(first);
}

INSTANTIATE_TEST_SUITE_P(Changes, DiskChange,
                         ::testing::Values(Change{"A_replaced", 0, false, false, false},
                                           Change{"A_ejected_then_inserted", 0, true, false, false},
                                           Change{"B_replaced", 1, false, false, false},
                                           Change{"B_ejected_then_inserted", 1, true, false, false},
                                           Change{"A_replaced_while_reading", 0, false, true, false},
                                           Change{"B_ejected_while_reading", 1, true, true, false},
                                           Change{"A_replaced_with_a_write_back_due", 0, false, false, true},
                                           Change{"B_ejected_with_a_write_back_due", 1, true, false, true}),
                         [](const ::testing::TestParamInfo<Change> &info) { return std::string(info.param.name); });

// How many VBLs EmuTOS takes to see that a drive went empty, as a tool (run
// it with --gtest_also_run_disabled_tests): for many moments of the change,
// the shortest empty spell after which the OS finds the new disk's file, on
// both drives, at 50, 60 and 71 Hz, with the floppy idle and busy. MEASURE
// picks cases by key (hertz, then 0 idle or 1 busy, then the drive: "6010"
// is 60 Hz, busy, drive A), PHASES sets the number of moments (32), ROUNDS
// the reads of a busy run (20).
TEST_F(DiskChangeMachine, DISABLED_MeasureTheShortestSpellTosSees)
{
    const std::string a1 = floppy("a1.st", "FILE1.TXT", 0x1111, true);
    const std::string a2 = floppy("a2.st", "FILE2.TXT", 0x2222, false);
    const std::string b1 = floppy("b1.st", "FILE1.TXT", 0x3333, false);
    const std::string b2 = floppy("b2.st", "FILE2.TXT", 0x4444, false);
    const char *only = std::getenv("MEASURE");
    const int phases = std::getenv("PHASES") ? std::atoi(std::getenv("PHASES")) : 32;
    const int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 20;
    int changes = 0;
    bool secondIn[2] = {false, false};
    int hz = 50;
    auto reboot = [&] {
        atarist_set_monitor_type(h, hz == 71 ? 1 : 0);
        ASSERT_TRUE(insert(0, a1));
        ASSERT_TRUE(insert(1, b1));
        secondIn[0] = secondIn[1] = false;
        ASSERT_TRUE(boot());
        if (hz != 71) order(hz == 50 ? HZ50 : HZ60, 0);
        ASSERT_EQ(atarist_get_frame_rate(h), hz);
        changes = 0;
    };
    for (int rate : {50, 60, 71}) {
        hz = rate;
        for (int busy = 0; busy < 2; busy++) {
            for (int d = 0; d < 2; d++) {
                char key[16];
                std::snprintf(key, sizeof key, "%d%d%d", hz, busy, d);
                if (only && !std::strstr(only, key)) continue;
                reboot();
                // How long a busy run takes when nothing changes.
                std::uint64_t busyCycles = 0;
                if (busy) {
                    EXPECT_EQ(order(READ, d), 0);
                    give(BUSY, d, rounds);
                    const std::uint64_t start = atarist_get_cycles(h);
                    while (peek32(kState) != BUSY && atarist_get_cycles(h) - start < 100000000) atarist_run_cycles(h, 500);
                    busyCycles = atarist_get_cycles(h) - start;
                }
                int worst = 0;
                std::string list;
                for (int phase = 0; phase < phases; phase++) {
                    // Does an empty spell of g VBLs let the OS see the change?
                    auto trial = [&](int g) {
                        if (changes > 30) reboot();
                        machine().diskChangeVbls = g;
                        EXPECT_EQ(order(READ, d), 0);
                        for (int i = 0; i < phase; i++) atarist_run_frame(h);
                        atarist_run_cycles(h, phase * 4999 % 130000);
                        if (busy) {
                            give(BUSY, d, rounds);
                            for (int i = 0; i < 100000 && peek32(kStarted) == 0; i++) atarist_run_cycles(h, 500);
                            atarist_run_cycles(h, int(busyCycles * std::uint64_t(phase) / std::uint64_t(phases)));
                        }
                        const bool second = !secondIn[d];
                        EXPECT_TRUE(insert(d, d ? (second ? b2 : b1) : (second ? a2 : a1)));
                        secondIn[d] = second;
                        changes++;
                        for (int i = 0; i < 1000 && !seenByController(d); i++) atarist_run_frame(h);
                        if (busy) {
                            EXPECT_TRUE(finished(BUSY, 3000));
                        }
                        const bool seen =
                            order(FIND, std::string(1, char('A' + d)) + (second ? ":\\FILE2.TXT" : ":\\FILE1.TXT")) == 0;
                        if (!seen) reboot();
                        return seen;
                    };
                    int lo = 1, hi = 200;
                    if (!trial(hi)) {
                        list += " never";
                        continue;
                    }
                    while (lo < hi) {
                        const int mid = (lo + hi) / 2;
                        if (trial(mid)) hi = mid;
                        else lo = mid + 1;
                    }
                    worst = std::max(worst, lo);
                    list += " " + std::to_string(lo);
                }
                std::printf("%d Hz, floppy %s, drive %c: worst %d VBLs (%.0f ms); per moment:%s\n", hz,
                            busy ? "busy" : "idle", 'A' + d, worst, worst * 1000.0 / hz, list.c_str());
                std::fflush(stdout);
            }
        }
    }
}

} // namespace
