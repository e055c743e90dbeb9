// A disk put into an occupied drive, with EmuTOS running a program from the
// AUTO folder (fixtures/disk_change.s) that has read the drive first.
// Whatever the OS writes before it has seen the change goes to the disk it
// believes is in, and to that disk's file; the new disk gets writes only
// once the OS knows of it, so that it keeps its files and the old one's
// folder and FAT never land on it.
#include "machine/atarist_bridge.h"
#include "machine/AtariST.h"
#include "machine/Logger.h"
#include "storage/FloppyDisk.h"
#include "storage/WD1772.h"
#include "AutoFloppy.h"
#include "DesktopJudge.h"
#include "MachineView.h"
#include "TestRom.h"
#include "../storage/FloppyTestSupport.h"
#include "../storage/HostRestrictions.h"
#include "storage/MsaImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using autofloppy::sh;

constexpr std::uint32_t kMailbox = 0x78000, kCommand = kMailbox, kDrive = kMailbox + 4, kCount = kMailbox + 8,
                        kState = kMailbox + 12, kResult = kMailbox + 16, kStarted = kMailbox + 20,
                        kArg = kMailbox + 24, kCalls = kMailbox + 28, kPath = kMailbox + 32,
                        kWait = kMailbox + 256, kTries = kMailbox + 260;
enum Command { READ = 1, DCREATE = 2, FIND = 3, BUSY = 4, HZ50 = 5, HZ60 = 6, CRITIC = 7, SAVE = 8, POLL = 9, RESTART = 10 };

using autofloppy::listing;
bool lists(const std::string &image, const char *name) { return listing(image).find(name) != std::string::npos; }
bool fsckClean(const std::string &image) { return sh("fsck.fat -n '" + image + "'"); }
std::string text(const std::string &image, const std::string &file)
{
    return autofloppy::output("mtype -i '" + image + "' ::/" + file);
}

class DiskChangeMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder of its own, so that copies of a test can run at once; a
        // failed test leaves it for a look.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        std::string pattern = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/diskchange-" + name + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_TRUE(autofloppy::writeProgram(KORVALDEN_FIXTURE_DIR "/disk_change.bin", dir + "/DISKCHG.PRG"));
        ASSERT_TRUE(sh("printf 'one\\r\\n' > '" + dir + "/FILE1.TXT' && printf 'two\\r\\n' > '" + dir + "/FILE2.TXT'"));
        // 50 KB that tell their sectors apart.
        std::string big;
        for (int i = 0; big.size() < 50 * 1024; i++) big += "line " + std::to_string(i) + " of the big file\r\n";
        big.resize(50 * 1024);
        floppytest::writeFile(dir + "/BIG.DAT", std::vector<std::uint8_t>(big.begin(), big.end()));
        bigText = big;
        start();
    }
    void TearDown() override
    {
        atarist_set_monitor_type(h, 0);
        atarist_destroy(h);
        if (!HasFailure() && !dir.empty()) std::filesystem::remove_all(dir);
    }
    void start()
    {
        h = atarist_create();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    }
    // A new machine in place of the one there is, which writes its disks back.
    void restart()
    {
        atarist_set_monitor_type(h, 0);
        atarist_destroy(h);
        start();
    }

    // dir/name, a 720 KB floppy with a serial number of its own holding the
    // file (and the 50 KB file with the second), and the program in its AUTO
    // folder when autoFolder is set.
    std::string floppy(const std::string &name, const std::string &file, unsigned serial, bool autoFolder)
    {
        const std::string image = dir + "/" + name;
        const bool ok = sh("mformat -i '" + image + "' -C -f 720 -N " + std::to_string(serial) + " ::") &&
                        sh("mcopy -i '" + image + "' '" + dir + "/" + file + "' ::/" + file) &&
                        (file != "FILE2.TXT" || sh("mcopy -i '" + image + "' '" + dir + "/BIG.DAT' ::/BIG.DAT")) &&
                        (!autoFolder || (sh("mmd -i '" + image + "' ::/AUTO") &&
                                         sh("mcopy -i '" + image + "' '" + dir + "/DISKCHG.PRG' ::/AUTO/DISKCHG.PRG")));
        EXPECT_TRUE(ok) << "no floppy " << name << " (are mtools installed?)";
        return image;
    }
    // The disks of a change on drive d: the boot disk (the program in its
    // AUTO folder), the first disk in d (the boot disk itself on A) and the
    // second, which takes its place (with an AUTO folder when secondBoots).
    struct ChangeDisks {
        std::string boot, first, second;
    };
    ChangeDisks changeDisks(int d, bool secondBoots)
    {
        ChangeDisks c;
        c.boot = floppy("boot.st", "FILE1.TXT", 0x1111, true);
        c.first = d ? floppy("b1.st", "FILE1.TXT", 0x3333, false) : c.boot;
        c.second = floppy(d ? "b2.st" : "a2.st", "FILE2.TXT", d ? 0x4444 : 0x2222, secondBoots);
        return c;
    }
    // The boot disk in A and, for drive B, the first disk there.
    bool insertFirstDisks(const ChangeDisks &c, int d) { return insert(0, c.boot) && (!d || insert(1, c.first)); }
    // What is wrong with the disks after a change, empty when nothing: the
    // new one keeps its files whole, holds nothing of the old one's folder
    // and passes fsck; so does the old one with its own file.
    std::string damage(const std::string &first, const std::string &second)
    {
        std::string why;
        const std::string now = listing(second);
        if (text(second, "FILE2.TXT") != "two\r\n") why += " the new disk's FILE2.TXT is gone or changed;";
        if (text(second, "BIG.DAT") != bigText) why += " the new disk's BIG.DAT is gone or changed;";
        if (now.find("FILE1.TXT") != std::string::npos) why += " the old disk's folder is on the new one;";
        if (!fsckClean(second)) why += " the new disk fails fsck;";
        if (text(first, "FILE1.TXT") != "one\r\n") why += " the old disk's FILE1.TXT is gone or changed;";
        if (lists(first, "FILE2.TXT")) why += " the new disk's folder is on the old one;";
        if (!fsckClean(first)) why += " the old disk fails fsck;";
        return why;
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
    void give(Command c, int d, int count = 0, int arg = 0)
    {
        poke32(kState, 0);
        poke32(kDrive, std::uint32_t(d));
        poke32(kCount, std::uint32_t(count));
        poke32(kArg, std::uint32_t(arg));
        poke32(kCommand, std::uint32_t(c));
    }
    void give(Command c, const std::string &path, int count = 0)
    {
        setPath(path);
        give(c, 0, count);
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
    std::int32_t order(Command c, int d, int count = 0, int arg = 0)
    {
        give(c, d, count, arg);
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
    // Runs frames until the controller has the drive's disk; the frames it
    // took, or -1 after limit.
    int framesUntilSeen(int d, int limit)
    {
        for (int i = 0; i < limit; i++) {
            if (seenByController(d)) return i;
            atarist_run_frame(h);
        }
        return seenByController(d) ? limit : -1;
    }
    static std::string path(int d, const char *name) { return std::string(1, char('A' + d)) + ":\\" + name; }

    // The floppies of a measurement: the first of drive A boots the program.
    struct Floppies {
        std::string a1, a2, b1, b2;
    };
    Floppies measurementFloppies()
    {
        return {floppy("a1.st", "FILE1.TXT", 0x1111, true), floppy("a2.st", "FILE2.TXT", 0x2222, false),
                floppy("b1.st", "FILE1.TXT", 0x3333, false), floppy("b2.st", "FILE2.TXT", 0x4444, false)};
    }
    // One trial: a new machine at hz with fresh copies of drive d's two
    // floppies, dir/w1.st in the drive and dir/w2.st to come, booted, the
    // drive read; false when a step failed.
    bool startTrial(int hz, int d, const Floppies &f, std::string &first, std::string &second)
    {
        namespace fs = std::filesystem;
        first = dir + "/w1.st", second = dir + "/w2.st";
        const std::string bootImage = dir + "/wb.st";
        fs::copy_file(d ? f.b1 : f.a1, first, fs::copy_options::overwrite_existing);
        fs::copy_file(d ? f.b2 : f.a2, second, fs::copy_options::overwrite_existing);
        fs::copy_file(f.a1, bootImage, fs::copy_options::overwrite_existing);
        restart();
        atarist_set_monitor_type(h, hz == 71 ? 1 : 0);
        if (!insert(0, d ? bootImage : first) || (d && !insert(1, first)) || !boot()) return false;
        if (hz != 71) order(hz == 50 ? HZ50 : HZ60, 0);
        return atarist_get_frame_rate(h) == hz && order(READ, d) == 0;
    }

    // FIND of the path as a hand gives it after a failed call: after a pause
    // of a second, again while it fails, up to tries times. TOS checks a
    // disk for a change only once it has left it alone for a while.
    std::int32_t findAfterPauses(const std::string &path, int tries = 8)
    {
        std::int32_t result = -1;
        for (int i = 0; i < tries && result != 0; i++) {
            for (int f = 0, n = atarist_get_frame_rate(h); f < n; f++) atarist_run_frame(h);
            result = order(FIND, path);
        }
        return result;
    }

    std::string dir, bigText;
    atarist_handle h = nullptr;
};

struct Change {
    const char *name;
    int drive;         // 0 A, 1 B
    bool ejectFirst;   // eject, one frame, then insert; else straight in
    bool busy;         // the OS reads the drive at the moment of the change
    bool writeBackDue; // the first disk holds a change not yet in its file
    bool writeAtOnce;  // the OS makes a folder right after the change
    bool ownRetry;     // the program answers every disk error with Retry
};

void PrintTo(const Change &c, std::ostream *os) { *os << c.name; }

class DiskChange : public DiskChangeMachine, public ::testing::WithParamInterface<Change> {};

// The program reads the first disk, the user changes it, the program makes
// a folder: the second image keeps its files and gets the folder, the first
// image is as the OS left it (with its own change, when one was due, and a
// folder made at once, while the hand still waits for that call). Where the
// old disk was out already (the reads held no hand, or it was ejected), the
// folder made at once meets the empty drive: GEMDOS still holds the old
// disk's folder and FAT, and is refused until it has logged the drive in.
TEST_P(DiskChange, TheFolderGoesOntoTheNewDiskAndTheOldOneKeepsItsOwn)
{
    const Change &c = GetParam();
    const int d = c.drive;
    const ChangeDisks disks = changeDisks(d, false);
    const std::string &first = disks.first, &second = disks.second;
    ASSERT_TRUE(insertFirstDisks(disks, d));
    ASSERT_TRUE(boot()) << "the program did not start";
    if (c.ownRetry) order(CRITIC, 0, 0, 1);

    ASSERT_EQ(order(READ, d), 0) << "the program could not read the first disk";
    std::vector<std::uint8_t> before;
    if (c.writeBackDue) {
        ASSERT_EQ(order(DCREATE, path(d, "OLDDIR")), 0);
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
    // A folder made while the old disk is in goes to it, and from there to
    // that disk's file: the call holds the hand until it has returned.
    const bool oldStillIn = !c.busy && !c.ejectFirst;
    if (c.writeAtOnce && oldStillIn) {
        ASSERT_FALSE(seenByController(d));
        EXPECT_EQ(order(DCREATE, path(d, "EARLY")), 0);
        EXPECT_FALSE(seenByController(d)) << "the hand took the disk out in the middle of the call";
    } else if (c.writeAtOnce) {
        EXPECT_LT(order(DCREATE, path(d, "EARLY")), 0) << "GEMDOS wrote from what it holds of the old disk";
    }

    // The folder comes as soon as TOS can reach the new disk: once it has
    // left the drive alone for half a second, after which EmuTOS checks it.
    ASSERT_GE(framesUntilSeen(d, 1000), 0);
    if (c.busy || (c.writeAtOnce && !oldStillIn))
        for (int f = 0, n = atarist_get_frame_rate(h); f < n; f++) atarist_run_frame(h);
    EXPECT_EQ(order(DCREATE, path(d, "NEWDIR")), 0);
    EXPECT_EQ(order(FIND, path(d, "FILE2.TXT")), 0) << "the OS does not see the new disk's file";
    // Until the idle write-back has put it into the file.
    for (int i = 0; i < 1000 && drive(d)->modified; i++) atarist_run_frame(h);
    EXPECT_FALSE(drive(d)->modified) << "the new disk was not written back";
    if (c.ownRetry && oldStillIn) {
        EXPECT_EQ(peek32(kCalls), 0u) << "a disk error reached the program";
    }

    const std::string now = listing(second);
    EXPECT_NE(now.find("NEWDIR"), std::string::npos) << now;
    EXPECT_EQ(now.find("OLDDIR"), std::string::npos) << now;
    EXPECT_EQ(now.find("EARLY"), std::string::npos) << now;
    EXPECT_NE(floppytest::readFile(second), secondBefore);
    EXPECT_EQ(damage(first, second), "") << listing(first) << now;
    if (c.writeAtOnce && oldStillIn) {
        EXPECT_TRUE(lists(first, "EARLY")) << listing(first);
    } else if (c.writeAtOnce) {
        EXPECT_FALSE(lists(first, "EARLY")) << listing(first);
    } else {
        EXPECT_TRUE(floppytest::readFile(first) == before) << "the first image changed after the swap:\n"
                                                           << listing(first);
    }
    if (c.writeBackDue) {
        EXPECT_TRUE(lists(first, "OLDDIR")) << listing(first);
    }
    EXPECT_FALSE(lists(first, "NEWDIR")) << listing(first);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DiskChange,
    ::testing::Values(Change{"A_replaced", 0, false, false, false, false, false},
                      Change{"A_ejected_then_inserted", 0, true, false, false, false, false},
                      Change{"B_replaced", 1, false, false, false, false, false},
                      Change{"B_ejected_then_inserted", 1, true, false, false, false, false},
                      Change{"A_replaced_while_reading", 0, false, true, false, false, false},
                      Change{"B_ejected_while_reading", 1, true, true, false, false, false},
                      Change{"A_replaced_with_a_write_back_due", 0, false, false, true, false, false},
                      Change{"B_ejected_with_a_write_back_due", 1, true, false, true, false, false},
                      Change{"A_replaced_then_a_folder_at_once", 0, false, false, false, true, false},
                      Change{"B_replaced_then_a_folder_at_once_with_its_own_retry", 1, false, false, false, true, true},
                      Change{"A_replaced_while_reading_then_a_folder_at_once", 0, false, true, false, true, true},
                      Change{"B_ejected_then_a_folder_at_once", 1, true, false, false, true, false}),
    [](const ::testing::TestParamInfo<Change> &info) { return std::string(info.param.name); });


// How disk changes go with EmuTOS, as a tool (run it with
// --gtest_also_run_disabled_tests): for many moments of the change (PHASES,
// 16) and delays of the write after it (DELAYS of them, 16, from 0 to
// LONGEST VBLs, 30), on both drives at 50, 60 and 71 Hz, in four flows (a
// folder made; the same with the program's own Retry handler; a 50 KB save
// under way at the change; a 690 KB one, which keeps the drive busy past
// half the bound, then after the delay a look at the folder and a folder
// made), whether either disk was damaged, where the folder or file went, and
// how many VBLs the change took to reach the controller. MEASURE picks cases
// by key: hertz, then the flow (0 folder, 1 own Retry, 2 save, 3 long save),
// then the drive ("6010" is 60 Hz, own Retry, drive A).
TEST_F(DiskChangeMachine, DISABLED_MeasureChangesAndWritesAfterThem)
{
    const Floppies floppies = measurementFloppies();
    const char *only = std::getenv("MEASURE");
    const int phases = std::getenv("PHASES") ? std::atoi(std::getenv("PHASES")) : 16;
    const int delays = std::getenv("DELAYS") ? std::atoi(std::getenv("DELAYS")) : 16;
    const int longest = std::getenv("LONGEST") ? std::atoi(std::getenv("LONGEST")) : 30;
    const char *flows[] = {"a folder", "a folder, own Retry", "a save under way", "a long save, then a look and a folder"};
    for (int hz : {50, 60, 71}) {
        for (int flow = 0; flow < 4; flow++) {
            for (int d = 0; d < 2; d++) {
                char key[16];
                std::snprintf(key, sizeof key, "%d%d%d", hz, flow, d);
                if (only && !std::strstr(only, key)) continue;
                int trials = 0, damaged = 0, onOld = 0, onNew = 0, failed = 0, handlerCalls = 0;
                int fastest = 1 << 30, slowest = 0;
                std::string faults;
                for (int phase = 0; phase < phases; phase++) {
                    for (int k = 0; k < (flow == 2 ? 1 : delays); k++) {
                        const int delay = delays > 1 ? k * longest / (delays - 1) : 0;
                        std::string old1, new2;
                        ASSERT_TRUE(startTrial(hz, d, floppies, old1, new2));
                        if (flow == 1) order(CRITIC, 0, 0, 1);
                        for (int i = 0; i < phase; i++) atarist_run_frame(h);
                        atarist_run_cycles(h, phase * 4999 % 130000);
                        const char *made = flow >= 2 ? "SAVED.DAT" : "EARLY";
                        if (flow >= 2) {
                            give(SAVE, path(d, made), flow == 2 ? 50 : 690);
                            for (int i = 0; i < 200000 && peek32(kCalls) < 1 + std::uint32_t(phase) * 3; i++)
                                atarist_run_cycles(h, 500);
                        }
                        EXPECT_TRUE(insert(d, new2));
                        const std::uint64_t changed = atarist_get_frame_count(h);
                        if (flow >= 2) {
                            EXPECT_TRUE(finished(SAVE, 3000));
                            if (flow == 3) {
                                for (int i = 0; i < delay; i++) atarist_run_frame(h);
                                order(FIND, path(d, "FILE1.TXT"));
                                give(DCREATE, path(d, "EARLY"));
                                EXPECT_TRUE(finished(DCREATE, 3000));
                            }
                        } else {
                            for (int i = 0; i < delay; i++) atarist_run_frame(h);
                            give(DCREATE, path(d, made));
                            EXPECT_TRUE(finished(DCREATE, 3000));
                        }
                        const std::int32_t wrote = std::int32_t(peek32(kResult));
                        if (framesUntilSeen(d, 1000) < 0) faults += " never seen;";
                        const int took = int(atarist_get_frame_count(h) - changed);
                        fastest = std::min(fastest, took);
                        slowest = std::max(slowest, took);
                        const bool seesNew = order(FIND, path(d, "FILE2.TXT")) == 0;
                        const bool later = order(DCREATE, path(d, "LATER")) == 0;
                        handlerCalls += int(peek32(kCalls) * (flow == 1));
                        restart();
                        trials++;
                        std::string why = damage(old1, new2);
                        if (!seesNew) why += " TOS does not see the new disk;";
                        if (!later || !lists(new2, "LATER") || lists(old1, "LATER")) why += " LATER missing;";
                        const bool inOld = lists(old1, made), inNew = lists(new2, made);
                        if (wrote < 0) failed++;
                        else if (inOld == inNew) why += std::string(" ") + made + (inOld ? " on both;" : " on neither;");
                        onOld += inOld;
                        onNew += inNew;
                        if (!why.empty()) {
                            damaged++;
                            faults += " [moment " + std::to_string(phase) + ", " + std::to_string(delay) + " VBLs:" +
                                      why + "]";
                        }
                    }
                }
                std::printf("%d Hz, %s, drive %c: %d trials, %d damaged, %d failed; written to the old disk %d, the "
                            "new %d; the change took %d-%d VBLs; %d handler calls%s\n",
                            hz, flows[flow], 'A' + d, trials, damaged, failed, onOld, onNew, fastest, slowest,
                            handlerCalls, faults.c_str());
                std::fflush(stdout);
            }
        }
    }
}


// How a program fares that reads a drive with BIOS Rwabs every few VBLs, as
// a tool (run it with --gtest_also_run_disabled_tests): it reads the boot
// sector from before the change until it finds the new disk's (or TOS tells
// it the media changed), as an "insert disk 2" loop does, then makes a
// folder at once. Per gap between the reads
// (POLLS, a list of VBLs) and moment (PHASES, 8), on both drives at 50, 60
// and 71 Hz: how many VBLs the program took to see the new disk, and in how
// many trials TOS took it for the new disk (the folder on it, no damage).
TEST_F(DiskChangeMachine, DISABLED_MeasureReadsEveryFewVbls)
{
    const Floppies floppies = measurementFloppies();
    const int phases = std::getenv("PHASES") ? std::atoi(std::getenv("PHASES")) : 8;
    std::vector<int> gaps = {1, 2, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 64, 96};
    if (const char *list = std::getenv("POLLS")) {
        gaps.clear();
        for (const char *p = list; *p;) {
            gaps.push_back(std::atoi(p));
            while (*p && *p != ',') p++;
            if (*p) p++;
        }
    }
    const char *only = std::getenv("MEASURE");
    for (int hz : {50, 60, 71}) {
        for (int d = 0; d < 2; d++) {
            char key[16];
            std::snprintf(key, sizeof key, "%d%d", hz, d);
            if (only && !std::strstr(only, key)) continue;
            for (int gap : gaps) {
                int good = 0, trials = 0, fastest = 1 << 30, slowest = 0;
                std::string faults;
                for (int phase = 0; phase < phases; phase++) {
                    std::string old1, new2;
                    ASSERT_TRUE(startTrial(hz, d, floppies, old1, new2));
                    const std::vector<std::uint8_t> newBoot = floppytest::readFile(new2);
                    give(POLL, d, 1 << 30, gap);
                    for (int i = 0; i < 50 + phase * 3; i++) atarist_run_frame(h);
                    atarist_run_cycles(h, phase * 4999 % 130000);
                    EXPECT_TRUE(insert(d, new2));
                    const std::uint64_t changed = atarist_get_frame_count(h);
                    // The new disk's boot sector, or TOS's word that the media changed (E_CHNG).
                    auto seesNew = [&] {
                        return std::equal(newBoot.begin() + 0x27, newBoot.begin() + 0x2B, machine().ram.get() + 0x7C027) ||
                               std::int32_t(peek32(kResult)) == -14;
                    };
                    for (int i = 0; i < 1500 && !seesNew(); i++) atarist_run_frame(h);
                    const int took = int(atarist_get_frame_count(h) - changed);
                    poke32(kCount, 0);
                    EXPECT_TRUE(finished(POLL, 3000));
                    const bool made = order(DCREATE, path(d, "AFTER")) == 0;
                    restart();
                    trials++;
                    fastest = std::min(fastest, took);
                    slowest = std::max(slowest, took);
                    std::string why = damage(old1, new2);
                    if (!made || !lists(new2, "AFTER")) why += " the folder is not on the new disk;";
                    if (why.empty()) good++;
                    else faults += " [moment " + std::to_string(phase) + ":" + why + "]";
                }
                std::printf("%d Hz, drive %c, a read each %d VBLs: the new disk after %d-%d VBLs; %d of %d sound%s\n",
                            hz, 'A' + d, gap, fastest, slowest, good, trials, faults.c_str());
                std::fflush(stdout);
            }
        }
    }
}


// The GEM desktop of EmuTOS, driven through the bridge as a hand would: the
// drive's window opened on disk 1, File > New folder, a name typed; disk 2
// goes in, and Return comes some VBLs later. Then a second folder in the
// same window, once TOS can have seen the change.
struct DesktopRun {
    int hz;       // 50 (the ROM made a 50 Hz one), 60 or 71 (monochrome)
    int drive;    // 0 A, 1 B
    int moment;   // VBLs (and a part of one) from the dialog to the change
    int delay;    // VBLs from the change to Return
    // The first disk is write-protected by the switch: the folder fails, and
    // this many VBLs later the user answers the alert's Retry, then lifts
    // the protection and answers Retry again; 0 for none of this.
    int retryAfter = 0;
};

class DesktopChange : public DiskChangeMachine {
protected:
    void frames(int n)
    {
        for (int i = 0; i < n; i++) atarist_run_frame(h);
    }
    // Where File and its New folder item are: low resolution, or monochrome.
    bool mono = false;
    int fileX() const { return mono ? 88 : 66; }
    int fileY() const { return mono ? 9 : 4; }
    int newFolderY() const { return mono ? 92 : 46; }
    bool moveTo(int tx, int ty)
    {
        for (int k = 0; k < 40; k++) {
            int x = 0, y = 0;
            if (!atarist_get_gem_pointer(h, &x, &y)) {
                frames(5);
                continue;
            }
            if (x == tx && y == ty) return true;
            atarist_mouse_move(h, std::clamp(tx - x, -100, 100), std::clamp(ty - y, -100, 100));
            frames(3);
        }
        return false;
    }
    void click()
    {
        atarist_mouse_button(h, true, false);
        frames(2);
        atarist_mouse_button(h, false, false);
        frames(2);
    }
    void key(int code)
    {
        atarist_key_down(h, code);
        frames(2);
        atarist_key_up(h, code);
        frames(2);
    }
    void type(const std::vector<int> &codes)
    {
        for (int c : codes) key(c);
    }
    // File > New folder... in the top window, the name typed; Return is the caller's.
    bool newFolderDialog(const std::vector<int> &name)
    {
        if (!moveTo(fileX(), fileY())) return false;
        frames(20);
        shot("desktop-file-menu");
        if (!moveTo(fileX() + 34, newFolderY())) return false;
        frames(5);
        click();
        frames(30);
        type(name);
        return true;
    }
    void shot(const std::string &name) { machineview::saveScreen(machineview::readScreen(h), dir + "/" + name + ".png"); }

    // One run: what went wrong, empty when nothing; where names the disk
    // that got the first folder.
    std::string run(const DesktopRun &r, const std::string &first, const std::string &second, std::string *where)
    {
        const std::vector<int> newdir = {0x31, 0x12, 0x11, 0x20, 0x17, 0x13}, later = {0x26, 0x1E, 0x14, 0x12, 0x13};
        restart();
        const std::string rom = dir + "/etos50.img";
        if (r.hz == 50 && !(testrom::writePalCopy(KORVALDEN_TEST_ROM, rom) && atarist_load_rom(h, rom.c_str())))
            return "no 50 Hz ROM";
        atarist_set_monitor_type(h, r.hz == 71 ? 1 : 0);
        mono = r.hz == 71;
        if (!insert(r.drive, first)) return "the first disk did not go in";
        if (r.retryAfter) r.drive ? atarist_set_write_protect_b(h, true) : atarist_set_write_protect_a(h, true);
        atarist_install_hdd_driver(h);
        atarist_hard_reset(h);
        atarist_resume(h);
        int f = 0;
        for (; f < 3000 && !desktopjudge::judgeDesktop(machineview::readScreen(h)).ok; f += 25) frames(25);
        if (f >= 3000) return "no desktop";
        if (atarist_get_frame_rate(h) != r.hz) return "the desktop runs at " + std::to_string(atarist_get_frame_rate(h)) + " Hz";
        atarist_set_mouse_sync(h, false);
        frames(50);
        // The drive's window, on disk 1.
        // The drive icons lead the top row.
        std::vector<desktopjudge::Icon> icons = desktopjudge::judgeDesktop(machineview::readScreen(h)).icons;
        std::sort(icons.begin(), icons.end(), [](const auto &a, const auto &b) {
            return std::make_pair(a.y0, a.x0) < std::make_pair(b.y0, b.x0);
        });
        if (icons.size() < 2) return "no drive icons";
        const desktopjudge::Icon &icon = icons[std::size_t(r.drive)];
        if (!moveTo((icon.x0 + icon.x1) / 2, (icon.y0 + icon.nameTop) / 2)) return "the pointer did not reach the drive icon";
        click();
        click();
        frames(80);
        if (!newFolderDialog(newdir)) return "no menu";
        frames(r.moment / 2);
        atarist_run_cycles(h, r.moment * 7919 % 100000);
        if (r.retryAfter) {
            // The folder first: the old disk refuses it, and its alert holds
            // the call, and with it the hand, until the Retry sequence ends.
            key(0x1C);
            if (!insert(r.drive, second)) return "the second disk did not go in";
            frames(r.retryAfter);
            shot("desktop-write-protected");
            key(0x1C);
            frames(r.retryAfter);
            r.drive ? atarist_set_write_protect_b(h, false) : atarist_set_write_protect_a(h, false);
            key(0x1C);
            // The next folder once the hand has put the new disk in.
            if (framesUntilSeen(r.drive, 1500) < 0) return "the controller never got the new disk";
        } else {
            if (!insert(r.drive, second)) return "the second disk did not go in";
            // Return once the hand has put the new disk in.
            if (framesUntilSeen(r.drive, 1500) < 0) return "the controller never got the new disk";
            frames(r.delay);
            key(0x1C);
        }
        frames(100);
        shot("desktop-before-later");
        if (!newFolderDialog(later)) return "no menu the second time";
        key(0x1C);
        frames(300);
        shot("desktop-after-later");
        if (!seenByController(r.drive)) return "the controller never got the new disk";
        restart();
        std::string why = damage(first, second);
        const bool onOld = lists(first, "NEWDIR"), onNew = lists(second, "NEWDIR");
        if (onOld == onNew) why += onOld ? " NEWDIR on both;" : " NEWDIR on neither;";
        if (!lists(second, "LATER")) why += " LATER is not on the new disk;";
        if (lists(first, "LATER")) why += " LATER is on the old disk;";
        if (where) *where = onOld ? "old" : "new";
        return why;
    }
};

class DesktopChanges : public DesktopChange, public ::testing::WithParamInterface<DesktopRun> {
protected:
    // The flow with two new disks: neither is damaged, and the first folder
    // goes onto the disk the drive held when it was made.
    void runOnTwoDisks(const DesktopRun &r, const char *firstFolderOn)
    {
        const std::string first = floppy("one.st", "FILE1.TXT", 0x1111, false);
        const std::string second = floppy("two.st", "FILE2.TXT", 0x2222, false);
        std::string where;
        EXPECT_EQ(run(r, first, second, &where), "") << listing(first) << listing(second) << "see " << dir;
        EXPECT_EQ(where, firstFolderOn);
    }
};

void PrintTo(const DesktopRun &r, std::ostream *os) { *os << r.hz << " Hz, drive " << char('A' + r.drive); }

// Return as soon as the hand has put the new disk in: TOS finds the change,
// the folder goes onto the new disk, and so does the next one; its files
// stay whole.
TEST_P(DesktopChanges, NewFolderThenAChangeThenReturnAtOnce)
{
    runOnTwoDisks(GetParam(), "new");
}

// The old disk is write-protected: the folder fails with the desktop's
// write-protect alert, and the user changes the disk while it is shown. A
// Retry 2.5 s later fails again (the call still open holds the hand); the
// user lifts the protection and answers Retry once more: the folder lands on
// the old disk, where TOS means it to, and the next one on the new disk,
// which keeps its files.
class DesktopRetries : public DesktopChanges {};

TEST_P(DesktopRetries, ARetryAfterTheChangeNeverWritesOntoTheNewDisk)
{
    runOnTwoDisks(GetParam(), "old");
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopRetries,
                         ::testing::Values(DesktopRun{50, 0, 3, 0, 125}, DesktopRun{71, 1, 11, 1, 178}),
                         [](const ::testing::TestParamInfo<DesktopRun> &info) {
                             return std::to_string(info.param.hz) + "Hz_drive_" + char('A' + info.param.drive);
                         });

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopChanges,
                         ::testing::Values(DesktopRun{60, 0, 3, 0}, DesktopRun{50, 1, 7, 1}, DesktopRun{71, 0, 11, 0}),
                         [](const ::testing::TestParamInfo<DesktopRun> &info) {
                             return std::to_string(info.param.hz) + "Hz_drive_" + char('A' + info.param.drive);
                         });

// The desktop flow as a tool (run it with --gtest_also_run_disabled_tests):
// for MOMENTS (8) moments of the change and Return DELAYS (16) delays from 0
// to LONGEST (30) VBLs after it, both drives, 50, 60 and 71 Hz, how many
// runs damaged a disk and where the first folder went. MEASURE picks by key:
// hertz then the drive ("711" is 71 Hz, drive B).
TEST_F(DesktopChange, DISABLED_MeasureTheDesktopFlow)
{
    const std::string one = floppy("one.st", "FILE1.TXT", 0x1111, false);
    const std::string two = floppy("two.st", "FILE2.TXT", 0x2222, false);
    const std::string first = dir + "/w1.st", second = dir + "/w2.st";
    const char *only = std::getenv("MEASURE");
    const int moments = std::getenv("MOMENTS") ? std::atoi(std::getenv("MOMENTS")) : 8;
    const int delays = std::getenv("DELAYS") ? std::atoi(std::getenv("DELAYS")) : 16;
    const int longest = std::getenv("LONGEST") ? std::atoi(std::getenv("LONGEST")) : 30;
    for (int hz : {50, 60, 71}) {
        for (int d = 0; d < 2; d++) {
            char key[16];
            std::snprintf(key, sizeof key, "%d%d", hz, d);
            if (only && !std::strstr(only, key)) continue;
            int trials = 0, damaged = 0, onOld = 0;
            std::string faults;
            for (int m = 0; m < moments; m++) {
                for (int k = 0; k < delays; k++) {
                    namespace fs = std::filesystem;
                    fs::copy_file(one, first, fs::copy_options::overwrite_existing);
                    fs::copy_file(two, second, fs::copy_options::overwrite_existing);
                    const int delay = delays > 1 ? k * longest / (delays - 1) : 0;
                    std::string where;
                    const std::string why = run({hz, d, m * 5, delay}, first, second, &where);
                    trials++;
                    onOld += where == "old";
                    if (!why.empty()) {
                        damaged++;
                        faults += " [moment " + std::to_string(m) + ", " + std::to_string(delay) + " VBLs:" + why + "]";
                    }
                }
            }
            std::printf("%d Hz, drive %c: %d runs, %d damaged; the first folder on the old disk %d times%s\n", hz,
                        'A' + d, trials, damaged, onOld, faults.c_str());
            std::fflush(stdout);
        }
    }
}

// The old disk cannot take a write: the user's switch, an MSA image, a
// read-only file. A folder made at the change goes to it and fails; the
// program's own handler answers Retry after 2.5 s or 10 s, when on its own
// the change would have ended. No try of that write reaches the new disk;
// TOS then finds the new disk, and the next folder lands on it whole.
struct RetryCase {
    const char *name;
    int hz;
    int drive;
    int protection; // 0 the switch, 1 an MSA image, 2 a read-only file
    int waitTicks;  // 200 Hz ticks before the handler's Retry
};

void PrintTo(const RetryCase &c, std::ostream *os) { *os << c.name; }

class RetriesAfterAChange : public DiskChangeMachine, public ::testing::WithParamInterface<RetryCase> {
protected:
    // The image as MSA, beside it.
    std::string asMsa(const std::string &image)
    {
        const std::vector<std::uint8_t> raw = floppytest::readFile(image);
        const std::string msa = image.substr(0, image.size() - 3) + ".msa";
        floppytest::writeFile(msa, zelvor::msaEncode(raw.data(), raw.size(), {9, 2, 0, 79}));
        return msa;
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) atarist_run_frame(h);
    }
};

TEST_P(RetriesAfterAChange, NoTryOfTheOldDisksWriteReachesTheNewDisk)
{
    const RetryCase &c = GetParam();
    const int d = c.drive;
    ChangeDisks disks = changeDisks(d, false);
    std::string &bootDisk = disks.boot, &first = disks.first;
    const std::string second = disks.second;
    if (c.protection == 1) {
        first = asMsa(first);
        if (!d) bootDisk = first;
    }
    atarist_set_monitor_type(h, c.hz == 71 ? 1 : 0);
    {
        std::optional<storagetest::Unprivileged> user;
        if (c.protection == 2) {
            ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
            ASSERT_EQ(chmod(first.c_str(), 0444), 0);
            user.emplace();
            ASSERT_TRUE(user->ok());
        }
        ASSERT_TRUE(insert(0, bootDisk));
        if (d) {
            ASSERT_TRUE(insert(1, first));
        }
    }
    if (c.protection == 0) d ? atarist_set_write_protect_b(h, true) : atarist_set_write_protect_a(h, true);
    ASSERT_TRUE(d ? atarist_get_write_protect_b(h) : atarist_get_write_protect_a(h));
    ASSERT_TRUE(boot()) << "the program did not start";
    if (c.hz != 71) order(c.hz == 50 ? HZ50 : HZ60, 0);
    ASSERT_EQ(atarist_get_frame_rate(h), c.hz);
    ASSERT_EQ(order(READ, d), 0);
    EXPECT_EQ(order(DCREATE, path(d, "REFUSED")), -13) << "TOS is told the disk is write-protected";
    const std::vector<std::uint8_t> firstBefore = floppytest::readFile(first);

    poke32(kWait, std::uint32_t(c.waitTicks));
    poke32(kTries, 1);
    order(CRITIC, 0, 0, 1);
    ASSERT_TRUE(insert(d, second));
    frames(3);
    give(DCREATE, path(d, "EARLY"));
    ASSERT_TRUE(finished(DCREATE, c.waitTicks * c.hz / 100 + 3000));
    EXPECT_LT(std::int32_t(peek32(kResult)), 0) << "the folder was made somewhere";
    EXPECT_GE(peek32(kCalls), 2u) << "the handler's Retry was not tried";
    order(CRITIC, 0, 0, 0);
    EXPECT_EQ(findAfterPauses(path(d, "FILE2.TXT")), 0) << "TOS does not see the new disk";
    EXPECT_TRUE(seenByController(d));
    // The drive's switch stays on for the new disk until the user lifts it.
    if (c.protection == 0) d ? atarist_set_write_protect_b(h, false) : atarist_set_write_protect_a(h, false);
    EXPECT_EQ(order(DCREATE, path(d, "LATER")), 0);
    restart();

    const std::string now = listing(second);
    EXPECT_EQ(text(second, "FILE2.TXT"), "two\r\n") << now;
    EXPECT_EQ(text(second, "BIG.DAT"), bigText) << now;
    EXPECT_EQ(now.find("FILE1.TXT"), std::string::npos) << now;
    EXPECT_EQ(now.find("EARLY"), std::string::npos) << now;
    EXPECT_EQ(now.find("REFUSED"), std::string::npos) << now;
    EXPECT_NE(now.find("LATER"), std::string::npos) << now;
    EXPECT_TRUE(fsckClean(second)) << now;
    EXPECT_EQ(floppytest::readFile(first), firstBefore) << "the old disk took a write";
}

INSTANTIATE_TEST_SUITE_P(Changes, RetriesAfterAChange,
                         ::testing::Values(RetryCase{"switch_A_60Hz_after_2_5_s", 60, 0, 0, 500},
                                           RetryCase{"msa_B_50Hz_after_10_s", 50, 1, 1, 2000},
                                           RetryCase{"read_only_A_71Hz_after_10_s", 71, 0, 2, 2000},
                                           RetryCase{"msa_A_71Hz_after_2_5_s", 71, 0, 1, 500}),
                         [](const ::testing::TestParamInfo<RetryCase> &info) { return std::string(info.param.name); });

// A GEMDOS save that writes a kilobyte every few VBLs keeps the drive busy
// past the change's bound. Up to the bound it goes to the old disk; from
// there the drive reads empty, and the save fails as on an ST whose disk was
// pulled. The new disk takes nothing of it, and TOS then finds it.
struct SaveCase {
    int hz;
    int drive;
    int gap; // VBLs between the kilobytes
};

class SavesThroughTheBound : public DiskChangeMachine, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavesThroughTheBound, TheSaveFailsAndTheNewDiskTakesNothingOfIt)
{
    const SaveCase &c = GetParam();
    const int d = c.drive;
    std::string first, second;
    ASSERT_TRUE(startTrial(c.hz, d, measurementFloppies(), first, second));
    // Enough for 25 s; the bound comes 10 s after the change.
    const int kilobytes = 25 * c.hz / c.gap;
    setPath(path(d, "SAVED.DAT"));
    give(SAVE, d, kilobytes, c.gap);
    for (int i = 0; i < 3000 && peek32(kCalls) < 3; i++) atarist_run_frame(h);
    ASSERT_GE(peek32(kCalls), 3u);
    ASSERT_TRUE(insert(d, second));
    const std::uint64_t changed = atarist_get_frame_count(h);
    ASSERT_TRUE(finished(SAVE, 40 * c.hz));
    const int failedAfter = int(atarist_get_frame_count(h) - changed);
    const std::int32_t result = std::int32_t(peek32(kResult));
    const std::uint32_t written = peek32(kCalls);
    EXPECT_LT(result, 0) << "the save went on to its end";
    EXPECT_LT(written, std::uint32_t(kilobytes));
    EXPECT_EQ(findAfterPauses(path(d, "FILE2.TXT")), 0) << "TOS does not see the new disk";
    const int seenAfter = int(atarist_get_frame_count(h) - changed);
    EXPECT_EQ(order(DCREATE, path(d, "LATER")), 0);
    std::printf("%d Hz, drive %c, a kilobyte each %d VBLs: the save failed with %d after %u KB, %d VBLs after the "
                "change; TOS had the new disk %d VBLs after it\n",
                c.hz, 'A' + d, c.gap, result, written, failedAfter, seenAfter);
    restart();
    const std::string now = listing(second);
    EXPECT_EQ(text(second, "FILE2.TXT"), "two\r\n") << now;
    EXPECT_EQ(text(second, "BIG.DAT"), bigText) << now;
    EXPECT_EQ(now.find("FILE1.TXT"), std::string::npos) << now;
    EXPECT_EQ(now.find("SAVED"), std::string::npos) << now;
    EXPECT_NE(now.find("LATER"), std::string::npos) << now;
    EXPECT_TRUE(fsckClean(second)) << now;
}

INSTANTIATE_TEST_SUITE_P(Changes, SavesThroughTheBound,
                         ::testing::Values(SaveCase{50, 0, 4}, SaveCase{60, 1, 8}, SaveCase{71, 0, 16}),
                         [](const ::testing::TestParamInfo<SaveCase> &info) {
                             return std::to_string(info.param.hz) + "Hz_drive_" + char('A' + info.param.drive) +
                                    "_every_" + std::to_string(info.param.gap) + "_VBLs";
                         });

// TOS started again by the ST itself within the change, by
// Control+Alternate+Delete or through its reset vector: it holds nothing of
// the old disk then, and starts on the new one.
struct WarmBoot {
    const char *name;
    int hz;
    int drive;
    bool keys; // Control+Alternate+Delete; else the program jumps through the reset vector
};

void PrintTo(const WarmBoot &w, std::ostream *os) { *os << w.name; }

class WarmBoots : public DiskChangeMachine, public ::testing::WithParamInterface<WarmBoot> {};

TEST_P(WarmBoots, ARestartWithinTheChangeStartsOnTheNewDisk)
{
    const WarmBoot &w = GetParam();
    const int d = w.drive;
    // A new disk in A boots: TOS started on it runs the program again.
    const ChangeDisks disks = changeDisks(d, !d);
    const std::string &second = disks.second;
    atarist_set_monitor_type(h, w.hz == 71 ? 1 : 0);
    ASSERT_TRUE(insertFirstDisks(disks, d));
    ASSERT_TRUE(boot());
    if (w.hz != 71) order(w.hz == 50 ? HZ50 : HZ60, 0);
    ASSERT_EQ(order(READ, d), 0);
    ASSERT_TRUE(insert(d, second));
    for (int i = 0; i < 3; i++) atarist_run_frame(h);
    ASSERT_TRUE(machine().changeUnderWay(d));
    zelvor::Logger::instance().clear();
    if (w.keys) {
        for (int code : {0x1D, 0x38, 0x53}) {
            atarist_key_down(h, code);
            atarist_run_frame(h);
        }
        for (int code : {0x53, 0x38, 0x1D}) atarist_key_up(h, code);
        poke32(kState, 0);
    } else {
        give(RESTART, 0);
    }
    int f = 0;
    for (; f < 3000 && peek32(kState) != 0xFFFFFFFF; f++) atarist_run_frame(h);
    ASSERT_EQ(peek32(kState), 0xFFFFFFFF) << "the program did not start again";
    EXPECT_TRUE(floppytest::logged(std::string("Disk ") + char('A' + d) + " in the drive: " + second + " (the ST reset)"))
        << "the change did not end with the reset";
    EXPECT_EQ(order(FIND, path(d, "FILE2.TXT")), 0) << "TOS started on the old disk";
}

INSTANTIATE_TEST_SUITE_P(Changes, WarmBoots,
                         ::testing::Values(WarmBoot{"keys_A_50Hz", 50, 0, true}, WarmBoot{"reset_vector_B_71Hz", 71, 1, false},
                                           WarmBoot{"reset_vector_A_60Hz", 60, 0, false}),
                         [](const ::testing::TestParamInfo<WarmBoot> &info) { return std::string(info.param.name); });

} // namespace

