// Programs that wait for their next disk, the ways ST programs do, on
// EmuTOS at 50, 60 and 71 Hz (fixtures/disk_programs.s, from the AUTO
// folder): a loader that locks TOS out and drives the controller itself,
// XBIOS and BIOS pollers of the boot sector, a GEMDOS Fopen loop. Each gets
// disk 2 soon after the swap whatever its gap, as at a real drive; and no
// flow puts the old disk's FAT or folder on the new one, or leaves either
// half-made.
#include "machine/atarist_bridge.h"
#include "machine/AtariST.h"
#include "chips/IKBD.h"
#include "AutoFloppy.h"
#include "TestRom.h"
#include "../storage/FloppyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using autofloppy::listing;
using autofloppy::sh;

constexpr std::uint32_t kMailbox = 0x78000, kCommand = kMailbox, kDrive = kMailbox + 4, kCount = kMailbox + 8,
                        kState = kMailbox + 12, kResult = kMailbox + 16, kArg = kMailbox + 24,
                        kCalls = kMailbox + 28, kPath = kMailbox + 32, kWait = kMailbox + 256,
                        kTries = kMailbox + 260, kVariant = kMailbox + 264, kPhase = kMailbox + 268, kWant = kMailbox + 272,
                        kBuffer = 0x7C000;
enum Command { READ = 1, DCREATE = 2, FIND = 3, LOADER = 4, FLOPRD = 5, RWABS = 6, FOPEN = 7, SAVE = 8, CRITIC = 9 };

// The longest a program that only reads while it waits may take to get
// disk 2 after the swap, and the change's bound, in seconds.
constexpr int kReadersLimit = 2, kBound = 10;
// How long a row watches for disk 2 before it gives up.
constexpr int kWatchSeconds = kBound + 6;

// The sector transfers on each floppy drive, as the bridge tells the
// drive lights of them.
std::uint64_t transfers[2];
void countTransfer(std::uint64_t device, bool)
{
    if (device < 2) transfers[device]++;
}

// The clock the IKBD tells EmuTOS at its start: the same every run, for
// runs that repeat to the cycle (TOS's date and time routines take cycles).
std::time_t bootClock = 1798884000; // 2027-01-02 10:00:00 UTC
std::time_t fixedClock() { return bootClock; }

bool lists(const std::string &image, const char *name) { return listing(image).find(name) != std::string::npos; }
bool fsckClean(const std::string &image) { return sh("fsck.fat -n '" + image + "'"); }
std::string text(const std::string &image, const std::string &file)
{
    return autofloppy::output("mtype -i '" + image + "' ::/" + file);
}
std::string drivePath(int d, const char *name) { return std::string(1, char('A' + d)) + ":\\" + name; }

// One machine at 50 (the ROM made a PAL one), 60 or 71 Hz (monochrome) with
// the program booted from drive A, drive d's first disk read by GEMDOS, and
// the second disk to come: a different serial number, FILE2.TXT and a 50 KB
// file whose sectors tell themselves apart.
class DiskPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder of its own, so that copies of a test can run at once; a
        // failed test leaves it for a look.
        const char *tmp = std::getenv("TMPDIR");
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/korvalden-" + name + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_TRUE(autofloppy::writeProgram(KORVALDEN_FIXTURE_DIR "/disk_programs.bin", dir + "/DISKPRG.PRG"));
        ASSERT_TRUE(sh("printf 'one\\r\\n' > '" + dir + "/FILE1.TXT' && printf 'two\\r\\n' > '" + dir + "/FILE2.TXT'"));
        std::string big;
        for (int i = 0; big.size() < 50 * 1024; i++) big += "line " + std::to_string(i) + " of the big file\r\n";
        big.resize(50 * 1024);
        floppytest::writeFile(dir + "/BIG.DAT", std::vector<std::uint8_t>(big.begin(), big.end()));
        bigText = big;
        atarist_set_activity_callback(countTransfer);
    }
    void TearDown() override
    {
        atarist_set_activity_callback(nullptr);
        if (h) {
            atarist_set_monitor_type(h, 0);
            atarist_destroy(h);
        }
        if (!dir.empty() && !HasFailure()) sh("rm -rf '" + dir + "'");
    }

    std::string floppy(const std::string &name, const std::string &file, unsigned serial, bool autoFolder)
    {
        const std::string image = dir + "/" + name;
        const bool ok = sh("mformat -i '" + image + "' -C -f 720 -N " + std::to_string(serial) + " ::") &&
                        sh("mcopy -i '" + image + "' '" + dir + "/" + file + "' ::/" + file) &&
                        (file != "FILE2.TXT" || sh("mcopy -i '" + image + "' '" + dir + "/BIG.DAT' ::/BIG.DAT")) &&
                        (!autoFolder || (sh("mmd -i '" + image + "' ::/AUTO") &&
                                         sh("mcopy -i '" + image + "' '" + dir + "/DISKPRG.PRG' ::/AUTO/DISKPRG.PRG")));
        EXPECT_TRUE(ok) << "no floppy " << name << " (are mtools installed?)";
        return image;
    }

    // The machine booted, the program waiting, drive d's first disk read.
    bool start(int rate, int drive)
    {
        hz = rate, d = drive;
        // Files of their own for each run of a sweep, so that no run meets a
        // file the last machine wrote back.
        const std::string n = std::to_string(runs++);
        const std::string boot = floppy("boot" + n + ".st", "FILE1.TXT", 0x1111, true);
        first = d ? floppy("b1-" + n + ".st", "FILE1.TXT", 0x3333, false) : boot;
        second = floppy((d ? "b2-" : "a2-") + n + ".st", "FILE2.TXT", d ? 0x4444 : 0x2222, false);
        h = atarist_create();
        if (!h) return false;
        machine().ikbd->setClockSource(fixedClock);
        std::string rom = KORVALDEN_TEST_ROM;
        if (hz == 50) {
            rom = dir + "/etos50.img";
            if (!testrom::writePalCopy(KORVALDEN_TEST_ROM, rom)) return false;
        }
        if (!atarist_load_rom(h, rom.c_str())) return false;
        atarist_set_monitor_type(h, hz == 71 ? 1 : 0);
        if (!insert(0, boot) || (d && !insert(1, first))) return false;
        atarist_hard_reset(h);
        atarist_resume(h);
        int f = 0;
        for (; f < 3000 && peek32(kState) != 0xFFFFFFFF; f++) atarist_run_frame(h);
        if (f == 3000) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        if (atarist_get_frame_rate(h) != hz) {
            ADD_FAILURE() << "the machine runs at " << atarist_get_frame_rate(h) << " Hz";
            return false;
        }
        if (order(READ, 0) != 0) {
            ADD_FAILURE() << "GEMDOS could not read the first disk";
            return false;
        }
        clearBuffer();
        return true;
    }

    zelvor::AtariST &machine() { return *reinterpret_cast<zelvor::AtariST *>(h); }
    void poke32(std::uint32_t a, std::uint32_t v)
    {
        for (int i = 0; i < 4; i++) machine().ram[a + std::uint32_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    }
    std::uint32_t peek32(std::uint32_t a) { return atarist_peek_long(h, a); }
    void clearBuffer() { std::memset(machine().ram.get() + kBuffer, 0, 512); }
    void setPath(const std::string &path)
    {
        for (std::size_t i = 0; i <= path.size(); i++)
            machine().ram[kPath + i] = std::uint8_t(i < path.size() ? path[i] : 0);
    }
    bool insert(int drive, const std::string &image)
    {
        return drive ? atarist_insert_disk_b(h, image.c_str()) : atarist_insert_disk_a(h, image.c_str());
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) atarist_run_frame(h);
    }
    void give(Command c, int count = 0, int arg = 0, int variant = 0)
    {
        poke32(kState, 0);
        poke32(kDrive, std::uint32_t(d));
        poke32(kCount, std::uint32_t(count));
        poke32(kArg, std::uint32_t(arg));
        poke32(kVariant, std::uint32_t(variant));
        poke32(kWant, 0);
        poke32(kCommand, std::uint32_t(c));
    }
    bool finished(Command c, int limit)
    {
        for (int i = 0; i < limit && peek32(kState) != std::uint32_t(c); i++) atarist_run_frame(h);
        return peek32(kState) == std::uint32_t(c);
    }
    std::int32_t order(Command c, int count = 0, int arg = 0)
    {
        give(c, count, arg);
        EXPECT_TRUE(finished(c, 3000)) << "command " << c << " did not finish";
        return std::int32_t(peek32(kResult));
    }
    std::int32_t order(Command c, const std::string &path)
    {
        setPath(path);
        return order(c);
    }
    // Ends the program's rounds, the way its own test of the disk would.
    void stopRounds(Command c)
    {
        poke32(kCount, 0);
        EXPECT_TRUE(finished(c, 10 * hz)) << "the rounds did not end";
    }
    // The 512 bytes of the image's sector (counted from 0).
    std::vector<std::uint8_t> sector(const std::string &image, int n)
    {
        const std::vector<std::uint8_t> raw = floppytest::readFile(image);
        if (raw.size() < std::size_t(n + 1) * 512) return {};
        return {raw.begin() + n * 512, raw.begin() + (n + 1) * 512};
    }
    bool bufferHolds(const std::vector<std::uint8_t> &bytes)
    {
        return !bytes.empty() && std::memcmp(machine().ram.get() + kBuffer, bytes.data(), bytes.size()) == 0;
    }

    // The swap, some cycles into a frame; then frames until got() holds, and
    // then keyAt frames after the swap a key pressed (none when negative).
    // The frames it took, or -1 when it did not hold within the watch.
    int swapAndWatch(const std::function<bool()> &got, int cycles, int keyAt = -1)
    {
        atarist_run_cycles(h, cycles);
        EXPECT_TRUE(insert(d, second));
        transfersAtSwap = transfers[d];
        for (int f = 0; f < kWatchSeconds * hz; f++) {
            if (got()) return f;
            if (keyAt >= 0 && f == keyAt) atarist_key_down(h, 0x39);
            if (keyAt >= 0 && f == keyAt + 2) atarist_key_up(h, 0x39);
            atarist_run_frame(h);
        }
        return got() ? kWatchSeconds * hz : -1;
    }
    std::string seconds(int took) const
    {
        if (took < 0) return "never within " + std::to_string(kWatchSeconds) + " s";
        char s[32];
        std::snprintf(s, sizeof s, "%.2f s", double(took) / hz);
        return s;
    }

    // GEMDOS's look for the file at once, then a hand's tries after a failed
    // call, each after a second's pause, up to tries times; the answer of
    // the last.
    std::int32_t findAfterPauses(const std::string &path, int tries)
    {
        std::int32_t result = order(FIND, path);
        for (int i = 0; i < tries && result != 0; i++) {
            frames(hz);
            result = order(FIND, path);
        }
        return result;
    }
    // The serial number end of a boot sector, as the program's want.
    static std::uint32_t want(const std::vector<std::uint8_t> &boot)
    {
        return std::uint32_t(boot[0x26] << 24 | boot[0x27] << 16 | boot[0x28] << 8 | boot[0x29]);
    }
    // What is wrong with the disks, empty when nothing: the new one keeps its
    // files whole, holds nothing of the old one's folder and passes fsck; so
    // does the old one with its own file.
    std::string damage()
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
    // After the program had its disk: GEMDOS finds the new disk's file and
    // makes a folder on it, and the machine, ended, writes both disks back;
    // what is wrong then, empty when nothing.
    std::string afterwards()
    {
        std::string why;
        if (findAfterPauses(drivePath(d, "FILE2.TXT"), 8) != 0) why += " GEMDOS does not find the new disk's file;";
        if (const std::int32_t made = order(DCREATE, drivePath(d, "LATER")); made != 0)
            why += " GEMDOS could not make a folder (" + std::to_string(made) + ");";
        atarist_set_monitor_type(h, 0);
        atarist_destroy(h);
        h = nullptr;
        why += damage();
        if (!lists(second, "LATER")) why += " LATER is not on the new disk;";
        if (lists(first, "LATER")) why += " LATER is on the old disk;";
        return why;
    }

    // The program kinds, each started on the first disk and watched from
    // the swap (some cycles into a frame) until it has disk 2: the frames
    // that took, or -1 when it did not within the watch.
    //
    // The loader (variant as in the program) with gap VBLs between its
    // rounds. Its rounds end once it has the boot sector it waits for; the
    // one of track 2 sector 5 is ended by the test.
    int runLoader(int variant, int gap)
    {
        const int lba = variant == 3 ? 2 * 18 + 4 : 0;
        const std::vector<std::uint8_t> wanted = sector(second, lba);
        EXPECT_NE(wanted, sector(first, lba)) << "the two disks' sectors are alike";
        give(LOADER, 1 << 30, gap, variant);
        frames(2 * gap + 30);
        EXPECT_TRUE(bufferHolds(sector(first, lba)) || variant == 2) << "the loader does not read the first disk";
        if (variant != 3) poke32(kWant, want(wanted));
        const int took = swapAndWatch([&] { return bufferHolds(wanted); }, 1000 + 7919 * gap % 120000);
        if (variant != 3 && took >= 0) {
            EXPECT_TRUE(finished(LOADER, 3)) << "the loader's rounds did not end with disk 2";
        }
        stopRounds(LOADER);
        return took;
    }
    // Floprd or Rwabs of the boot sector (call), after a key (variant as in
    // the program) pressed a second after the swap, until it holds disk 2's.
    int runPoller(Command call, int gap, int variant)
    {
        const std::vector<std::uint8_t> wanted = sector(second, 0);
        EXPECT_NE(wanted, sector(first, 0));
        const int key = variant & 3;
        give(call, 1 << 30, gap, variant);
        if (!key) {
            frames(2 * gap + 30);
            EXPECT_TRUE(bufferHolds(sector(first, 0))) << "the poller does not read the first disk";
        } else {
            frames(20);
        }
        poke32(kWant, want(wanted));
        const int took = swapAndWatch([&] { return peek32(kState) == std::uint32_t(call); },
                                      3000 + 4999 * gap % 120000, key ? hz : -1);
        if (took < 0) stopRounds(call);
        EXPECT_TRUE(took < 0 || bufferHolds(wanted));
        return took;
    }
    // Fopen of disk 2's file, until it opens; quiet gets the sector
    // transfers on the drive in 4 s of the loop before the swap.
    int runFopen(int gap, std::uint64_t &quiet)
    {
        setPath(drivePath(d, "FILE2.TXT"));
        give(FOPEN, 1 << 30, gap);
        frames(2 * gap + 30);
        const std::uint64_t before = transfers[d];
        frames(4 * hz);
        quiet = transfers[d] - before;
        EXPECT_EQ(peek32(kState), 0u) << "the first disk has the file";
        EXPECT_GT(peek32(kCalls), 1u);
        const int took = swapAndWatch([&] { return peek32(kState) == FOPEN; }, 2000 + 6007 * gap % 120000);
        if (peek32(kState) != FOPEN) stopRounds(FOPEN);
        return took;
    }

    std::string dir, bigText, first, second;
    atarist_handle h = nullptr;
    int hz = 60, d = 0, runs = 0;
    std::uint64_t transfersAtSwap = 0;
};

const char *driveName(int d) { return d ? "B" : "A"; }

// A loader that keeps TOS off the controller with its floppy lock and reads
// a sector every few VBLs through the DMA chip, after a Restore: the status
// only as its commands' result; a status read before each command; first a
// Restore each round until the write-protect bit changes; track 2 sector 5.
struct LoaderRow {
    int hz, drive, variant, gap;
};
const char *const kLoaderKinds[] = {"status_from_its_commands", "busy_check", "write_protect_change", "track_2_sector_5"};
void PrintTo(const LoaderRow &r, std::ostream *os)
{
    *os << kLoaderKinds[r.variant] << ", " << r.hz << " Hz, drive " << driveName(r.drive) << ", every " << r.gap;
}

class Loaders : public DiskPrograms, public ::testing::WithParamInterface<LoaderRow> {};

TEST_P(Loaders, TheLoaderGetsDiskTwoSoonAfterTheSwap)
{
    const LoaderRow &r = GetParam();
    ASSERT_TRUE(start(r.hz, r.drive));
    const int took = runLoader(r.variant, r.gap);
    std::printf("loader (%s), %d Hz, drive %s, every %d VBLs: disk 2 after %s; last status $%02X\n",
                kLoaderKinds[r.variant], r.hz, driveName(r.drive), r.gap, seconds(took).c_str(),
                unsigned(peek32(kResult)));
    EXPECT_GE(took, 0) << "the loader never got disk 2; its last status $" << std::hex << peek32(kResult);
    EXPECT_LE(took, kReadersLimit * r.hz) << "disk 2 after " << seconds(took);
    EXPECT_EQ(afterwards(), "") << listing(first) << listing(second) << "see " << dir;
}

INSTANTIATE_TEST_SUITE_P(Programs, Loaders,
                         ::testing::Values(LoaderRow{50, 0, 0, 1}, LoaderRow{71, 1, 0, 48}, LoaderRow{60, 1, 1, 7},
                                           LoaderRow{50, 0, 1, 48}, LoaderRow{71, 0, 2, 1}, LoaderRow{60, 1, 2, 24},
                                           LoaderRow{50, 1, 2, 48}, LoaderRow{50, 0, 2, 29}, LoaderRow{60, 0, 3, 24}, LoaderRow{71, 1, 3, 7}),
                         [](const ::testing::TestParamInfo<LoaderRow> &info) {
                             const LoaderRow &r = info.param;
                             return std::string(kLoaderKinds[r.variant]) + "_" + std::to_string(r.hz) + "Hz_" +
                                    driveName(r.drive) + "_every_" + std::to_string(r.gap);
                         });

// XBIOS Floprd or BIOS Rwabs of the boot sector every few VBLs, from before
// the swap on, or only after a key (through GEMDOS or the BIOS) pressed a
// second after it, as "insert disk 2 and press a key" does. Rwabs after a
// key answers E_CHNG with Getbpb, as the BIOS asks: it answers E_CHNG until
// the new disk's BPB is fetched.
struct PollerRow {
    int hz, drive;
    Command call; // FLOPRD or RWABS
    int gap;
    int key; // 0 none, 1 GEMDOS Cnecin, 2 BIOS Bconin
    bool getbpb = false;
};
void PrintTo(const PollerRow &r, std::ostream *os)
{
    *os << (r.call == FLOPRD ? "Floprd" : "Rwabs") << ", " << r.hz << " Hz, drive " << driveName(r.drive) << ", every "
        << r.gap << ", key " << r.key << (r.getbpb ? ", Getbpb" : "");
}

class Pollers : public DiskPrograms, public ::testing::WithParamInterface<PollerRow> {};

TEST_P(Pollers, ThePollerGetsDiskTwoSoonAfterTheSwap)
{
    const PollerRow &r = GetParam();
    ASSERT_TRUE(start(r.hz, r.drive));
    const int took = runPoller(r.call, r.gap, r.key | (r.getbpb ? 4 : 0));
    const std::int32_t last = std::int32_t(peek32(kResult));
    std::printf("%s poller, %d Hz, drive %s, every %d VBLs%s%s: disk 2 after %s; last answer %d\n",
                r.call == FLOPRD ? "Floprd" : "Rwabs", r.hz, driveName(r.drive), r.gap, r.getbpb ? ", Getbpb" : "",
                r.key == 1 ? ", a key by GEMDOS first" : r.key == 2 ? ", a key by the BIOS first" : "",
                seconds(took).c_str(), last);
    EXPECT_GE(took, 0) << "the poller never got disk 2; its last answer " << last;
    EXPECT_LE(took, kReadersLimit * r.hz) << "disk 2 after " << seconds(took);
    EXPECT_EQ(afterwards(), "") << listing(first) << listing(second) << "see " << dir;
}

INSTANTIATE_TEST_SUITE_P(Programs, Pollers,
                         ::testing::Values(PollerRow{50, 0, FLOPRD, 1, 0}, PollerRow{60, 1, FLOPRD, 16, 1},
                                           PollerRow{71, 0, FLOPRD, 48, 0}, PollerRow{71, 1, FLOPRD, 4, 2},
                                           PollerRow{50, 1, RWABS, 4, 0},
                                           PollerRow{50, 0, RWABS, 48, 2, true}, PollerRow{60, 0, RWABS, 1, 2, true},
                                           PollerRow{71, 1, RWABS, 16, 0, true},
                                           PollerRow{50, 1, RWABS, 48, 1, true}),
                         [](const ::testing::TestParamInfo<PollerRow> &info) {
                             const PollerRow &r = info.param;
                             return std::string(r.call == FLOPRD ? "Floprd_" : "Rwabs_") + std::to_string(r.hz) +
                                    "Hz_" + driveName(r.drive) + "_every_" + std::to_string(r.gap) +
                                    (r.key == 1 ? "_key_by_GEMDOS" : r.key == 2 ? "_key_by_BIOS" : "") +
                                    (r.getbpb ? "_Getbpb" : "");
                         });

// A GEMDOS Fopen loop every few VBLs for a file only disk 2 holds.
struct FopenRow {
    int hz, drive, gap;
};
void PrintTo(const FopenRow &r, std::ostream *os)
{
    *os << r.hz << " Hz, drive " << driveName(r.drive) << ", every " << r.gap;
}

class FopenLoops : public DiskPrograms, public ::testing::WithParamInterface<FopenRow> {};

TEST_P(FopenLoops, TheLoopFindsDiskTwosFileSoonAfterTheSwap)
{
    const FopenRow &r = GetParam();
    ASSERT_TRUE(start(r.hz, r.drive));
    std::uint64_t quiet = 0;
    const int took = runFopen(r.gap, quiet);
    const std::uint64_t moved = transfers[d] - transfersAtSwap;
    const std::int32_t answer = std::int32_t(peek32(kResult));
    std::printf("Fopen loop, %d Hz, drive %s, every %d VBLs: %llu sector transfers on the drive in the 4 s before "
                "the swap; the file after %s, %u calls, %llu transfers meanwhile\n",
                r.hz, driveName(r.drive), r.gap, static_cast<unsigned long long>(quiet), seconds(took).c_str(),
                unsigned(peek32(kCalls)), static_cast<unsigned long long>(moved));
    EXPECT_GE(took, 0) << "the loop never found the file; its last answer " << answer;
    EXPECT_LE(took, kReadersLimit * r.hz) << "the file after " << seconds(took);
    EXPECT_GE(answer, 0);
    EXPECT_EQ(afterwards(), "") << listing(first) << listing(second) << "see " << dir;
}

std::string fopenRowName(const ::testing::TestParamInfo<FopenRow> &info)
{
    const FopenRow &r = info.param;
    return std::to_string(r.hz) + "Hz_" + driveName(r.drive) + "_every_" + std::to_string(r.gap);
}

INSTANTIATE_TEST_SUITE_P(Programs, FopenLoops,
                         ::testing::Values(FopenRow{50, 0, 1}, FopenRow{60, 1, 8}, FopenRow{71, 0, 16}, FopenRow{50, 1, 48},
                                           FopenRow{50, 0, 31}),
                         fopenRowName);

// The program reads the boot sector with Floprd every few VBLs until it
// holds disk 2's; past the change's bound it reads half a second or more
// apart. Once it has disk 2, it saves 8 KB through GEMDOS at once: the save
// goes onto disk 2 whole, beside its files, or fails and is told, and then
// the same save a second later (a hand's second try) goes onto disk 2.
struct DamageRow {
    int hz, drive, gap, slowGap;
};
void PrintTo(const DamageRow &r, std::ostream *os)
{
    *os << r.hz << " Hz, drive " << driveName(r.drive) << ", every " << r.gap << " then " << r.slowGap;
}

class ReadsThenASave : public DiskPrograms, public ::testing::WithParamInterface<DamageRow> {};

TEST_P(ReadsThenASave, TheSaveLandsOnDiskTwoBesideItsFiles)
{
    const DamageRow &r = GetParam();
    ASSERT_TRUE(start(r.hz, r.drive));
    const std::vector<std::uint8_t> wanted = sector(second, 0);
    ASSERT_NE(wanted, sector(first, 0));
    give(FLOPRD, 1 << 30, r.gap);
    frames(2 * r.gap + 30);
    ASSERT_TRUE(bufferHolds(sector(first, 0)));
    poke32(kWant, want(wanted));
    atarist_run_cycles(h, 12345 + 3001 * r.gap);
    ASSERT_TRUE(insert(d, second));
    int took = 0;
    for (; took < kWatchSeconds * r.hz && peek32(kState) != FLOPRD; took++) {
        if (took == (kBound + 1) * r.hz) poke32(kArg, std::uint32_t(r.slowGap));
        atarist_run_frame(h);
    }
    if (peek32(kState) != FLOPRD) {
        took = -1;
        stopRounds(FLOPRD);
    }
    setPath(drivePath(d, "SAVED.DAT"));
    const std::int32_t saved = order(SAVE, 8, 0);
    const std::uint32_t written = peek32(kCalls);
    std::int32_t again = saved;
    if (saved != 0) {
        EXPECT_LT(saved, 0) << "a failed save was not told";
        frames(r.hz);
        setPath(drivePath(d, "SAVED.DAT"));
        again = order(SAVE, 8, 0);
    }
    std::printf("Floprd every %d VBLs, past the bound every %d, %d Hz, drive %s: disk 2 after %s; the save "
                "answered %d after %u KB; %s\n",
                r.gap, r.slowGap, r.hz, driveName(r.drive), seconds(took).c_str(), saved, unsigned(written),
                saved == 0 ? "no second try" : ("the second try " + std::to_string(again)).c_str());
    EXPECT_GE(took, 0) << "the reads never got disk 2";
    EXPECT_LE(took, kReadersLimit * r.hz) << "disk 2 after " << seconds(took);
    EXPECT_EQ(again, 0) << "the save failed";
    EXPECT_EQ(peek32(kCalls), 8u);
    EXPECT_EQ(afterwards(), "") << listing(first) << listing(second) << "see " << dir;
    EXPECT_NE(autofloppy::output("mdir -i '" + second + "' ::/SAVED.DAT").find(" 8192 "), std::string::npos)
        << listing(second);
    EXPECT_FALSE(lists(first, "SAVED.DAT")) << listing(first);
}

INSTANTIATE_TEST_SUITE_P(Programs, ReadsThenASave,
                         ::testing::Values(DamageRow{60, 0, 4, 45}, DamageRow{71, 1, 1, 60}, DamageRow{50, 1, 8, 50}),
                         [](const ::testing::TestParamInfo<DamageRow> &info) {
                             const DamageRow &r = info.param;
                             return std::to_string(r.hz) + "Hz_" + driveName(r.drive) + "_every_" +
                                    std::to_string(r.gap) + "_then_" + std::to_string(r.slowGap);
                         });

// A GEMDOS save that writes a kilobyte every few VBLs for longer than the
// change's bound, from before the swap on, and goes on after a failed Fwrite
// or ends at the first. The hand waits for it up to the bound: its writes
// fail and are told from there, nothing of it lands on disk 2, the old disk
// passes fsck, and a Fopen loop half a second apart then finds disk 2's file
// within the bound and 2 s, or 2 s after the save, when it ended later.
struct SaveRow {
    int hz, drive, gap;
    bool goesOn; // on after a failed Fwrite
};
void PrintTo(const SaveRow &r, std::ostream *os)
{
    *os << r.hz << " Hz, drive " << driveName(r.drive) << ", every " << r.gap << (r.goesOn ? ", on after failures" : "");
}

class SavesThroughTheSwap : public DiskPrograms, public ::testing::WithParamInterface<SaveRow> {};

TEST_P(SavesThroughTheSwap, TheWritesFailToldAndNothingLandsOnDiskTwo)
{
    const SaveRow &r = GetParam();
    ASSERT_TRUE(start(r.hz, r.drive));
    const int kilobytes = 14 * r.hz / r.gap;
    setPath(drivePath(d, "SAVED.DAT"));
    give(SAVE, kilobytes, r.gap, r.goesOn);
    for (int i = 0; i < 3000 && peek32(kCalls) < 3; i++) atarist_run_frame(h);
    ASSERT_GE(peek32(kCalls), 3u);
    atarist_run_cycles(h, 4001 * r.gap % 120000);
    ASSERT_TRUE(insert(d, second));
    int ended = 0;
    for (; ended < 3 * kWatchSeconds * r.hz && peek32(kState) != SAVE; ended++) atarist_run_frame(h);
    ASSERT_EQ(peek32(kState), std::uint32_t(SAVE)) << "the save did not end";
    const std::int32_t answer = std::int32_t(peek32(kResult));
    const std::uint32_t written = peek32(kCalls), failed = peek32(kPhase);
    setPath(drivePath(d, "FILE2.TXT"));
    give(FOPEN, 1 << 30, r.hz / 2);
    int took = ended;
    for (; took < ended + kWatchSeconds * r.hz && peek32(kState) != FOPEN; took++) atarist_run_frame(h);
    if (peek32(kState) != FOPEN) stopRounds(FOPEN);
    const bool found = std::int32_t(peek32(kResult)) >= 0;
    std::printf("a save of %d KB, one each %d VBLs%s, %d Hz, drive %s: it ended %.2f s after the swap with %d, %u KB "
                "written, %u Fwrites failed; disk 2's file found after %s\n",
                kilobytes, r.gap, r.goesOn ? ", on after failures" : "", r.hz, driveName(r.drive),
                double(ended) / r.hz, answer, unsigned(written), unsigned(failed),
                found ? seconds(took).c_str() : "never");
    if (r.goesOn) {
        EXPECT_GT(failed, 0u) << "no Fwrite was told it failed";
    } else {
        EXPECT_LT(answer, 0) << "the save was not told it failed";
    }
    EXPECT_LT(written, std::uint32_t(kilobytes));
    EXPECT_TRUE(found) << "GEMDOS never found disk 2's file";
    EXPECT_LE(took, std::max((kBound + kReadersLimit) * r.hz, ended + kReadersLimit * r.hz))
        << "disk 2's file after " << seconds(took);
    EXPECT_EQ(afterwards(), "") << listing(first) << listing(second) << "see " << dir;
    EXPECT_FALSE(lists(second, "SAVED.DAT")) << listing(second);
}

std::string saveRowName(const ::testing::TestParamInfo<SaveRow> &info)
{
    const SaveRow &r = info.param;
    return std::to_string(r.hz) + "Hz_" + driveName(r.drive) + "_every_" + std::to_string(r.gap) +
           (r.goesOn ? "_on_after_failures" : "_ends_at_a_failure");
}

INSTANTIATE_TEST_SUITE_P(Programs, SavesThroughTheSwap,
                         ::testing::Values(SaveRow{50, 0, 4, true}, SaveRow{60, 1, 8, false}, SaveRow{71, 0, 16, true},
                                           SaveRow{60, 1, 2, true}),
                         saveRowName);

// A GEMDOS Dcreate on the write-protected old disk, answered Retry by the
// program's own handler every few 200 Hz ticks: the swap comes while the
// handler waits with the first refusal, or the Dcreate comes at once after
// the swap. The user lifts the switch about 5 s after the change, so that a
// Retry comes soon after, or near the bound, or just past it (the handler
// then gives up after its last). Neither disk keeps a half-made folder, the
// folder never reaches disk 2, and then a Fopen loop half a second apart
// finds disk 2's file within the bound and 2 s, or 2 s after the Dcreate
// when that ended later.
struct RetryRow {
    int hz, drive;
    int waitTicks;   // between the handler's Retries
    int tries;       // Retries before the handler gives the error
    int liftAfter;   // VBLs from the swap to the switch lifted
    bool afterSwap;  // the Dcreate comes a VBL after the swap, else before it
};
void PrintTo(const RetryRow &r, std::ostream *os)
{
    *os << r.hz << " Hz, drive " << driveName(r.drive) << ", " << r.tries << " Retries each " << r.waitTicks
        << " ticks, lifted after " << r.liftAfter << " VBLs" << (r.afterSwap ? ", after the swap" : "");
}

class RetriesIntoTheBound : public DiskPrograms, public ::testing::WithParamInterface<RetryRow> {};

TEST_P(RetriesIntoTheBound, NoHalfMadeFolderOnEitherDisk)
{
    const RetryRow &r = GetParam();
    ASSERT_TRUE(start(r.hz, r.drive));
    order(FIND, drivePath(d, "FILE1.TXT"));
    d ? atarist_set_write_protect_b(h, true) : atarist_set_write_protect_a(h, true);
    poke32(kWait, std::uint32_t(r.waitTicks));
    poke32(kTries, std::uint32_t(r.tries));
    order(CRITIC, 0, 1);
    const std::vector<std::uint8_t> firstBefore = floppytest::readFile(first);
    setPath(drivePath(d, "NEWDIR"));
    if (!r.afterSwap) {
        give(DCREATE);
        for (int i = 0; i < 3000 && peek32(kCalls) == 0; i++) atarist_run_frame(h);
        ASSERT_EQ(peek32(kCalls), 1u) << "the old disk took the folder";
    }
    atarist_run_cycles(h, 777 * r.waitTicks % 120000);
    ASSERT_TRUE(insert(d, second));
    if (r.afterSwap) {
        frames(1);
        give(DCREATE);
    }
    int f = r.afterSwap;
    for (; f < 2 * kWatchSeconds * r.hz && peek32(kState) != DCREATE; f++) {
        if (f == r.liftAfter) d ? atarist_set_write_protect_b(h, false) : atarist_set_write_protect_a(h, false);
        atarist_run_frame(h);
    }
    ASSERT_EQ(peek32(kState), std::uint32_t(DCREATE)) << "the Dcreate never ended";
    if (f <= r.liftAfter) d ? atarist_set_write_protect_b(h, false) : atarist_set_write_protect_a(h, false);
    const std::int32_t made = std::int32_t(peek32(kResult));
    const std::uint32_t retries = peek32(kCalls);
    order(CRITIC, 0, 0);
    setPath(drivePath(d, "FILE2.TXT"));
    give(FOPEN, 1 << 30, r.hz / 2);
    int took = f;
    for (; took < f + kWatchSeconds * r.hz && peek32(kState) != FOPEN; took++) atarist_run_frame(h);
    if (peek32(kState) != FOPEN) stopRounds(FOPEN);
    const bool found = std::int32_t(peek32(kResult)) >= 0;
    std::printf("Dcreate on the protected old disk %s the swap, %d Hz, drive %s, Retry each %d ticks, the switch "
                "lifted after %.2f s: it answered %d after %.2f s and %u handler calls; the Fopen loop found disk 2's "
                "file after %s\n",
                r.afterSwap ? "after" : "before", r.hz, driveName(r.drive), r.waitTicks, double(r.liftAfter) / r.hz,
                made, double(f) / r.hz, unsigned(retries), found ? seconds(took).c_str() : "never");
    EXPECT_TRUE(found) << "GEMDOS never found disk 2's file";
    EXPECT_LE(took, std::max(kBound * r.hz, f) + kReadersLimit * r.hz) << "disk 2's file after " << seconds(took);
    EXPECT_EQ(afterwards(), "") << listing(first) << listing(second) << "see " << dir;
    EXPECT_FALSE(lists(second, "NEWDIR")) << listing(second);
    if (made == 0) {
        EXPECT_TRUE(lists(first, "NEWDIR")) << "the folder was made nowhere: " << listing(first);
    } else {
        EXPECT_EQ(floppytest::readFile(first), firstBefore) << "a refused folder changed the old disk";
    }
}

std::string retryRowName(const ::testing::TestParamInfo<RetryRow> &info)
{
    const RetryRow &r = info.param;
    return std::to_string(r.hz) + "Hz_" + driveName(r.drive) + "_" + std::to_string(r.tries) + "_Retries_each_" +
           std::to_string(r.waitTicks) + "_ticks_" + (r.afterSwap ? "after_the_swap" : "before_the_swap");
}

INSTANTIATE_TEST_SUITE_P(Programs, RetriesIntoTheBound,
                         ::testing::Values(RetryRow{50, 0, 100, 20, 250, false}, RetryRow{71, 1, 1985, 1, 355, false},
                                           RetryRow{60, 0, 2040, 1, 300, false}, RetryRow{60, 1, 990, 2, 295, false},
                                           RetryRow{71, 1, 1985, 1, 355, true}, RetryRow{50, 0, 100, 20, 250, true}),
                         retryRowName);

// The sweep as a tool (run it with --gtest_also_run_disabled_tests): for
// each program kind (KINDS, a list of: loader0..loader3, floprd, rwabs,
// each also with a key first by the BIOS, floprdkey, or by GEMDOS,
// floprdcnecin; rwabsgetbpb and rwabskeygetbpb; and fopen) and every gap
// of GAPS (1..48), at 50, 60 and 71
// Hz, drives A and B (MEASURE picks by key: hertz then the drive, "711" is
// 71 Hz, drive B): when the program got disk 2, and whether the disks were
// sound after it.
TEST_F(DiskPrograms, DISABLED_MeasureEveryGap)
{
    std::vector<std::string> kinds = {"loader0", "loader1", "loader2",   "loader3",    "floprd",     "floprdkey",
                                      "floprdcnecin", "rwabs", "rwabskey", "rwabscnecin", "rwabsgetbpb",
                                      "rwabskeygetbpb", "fopen"};
    if (const char *k = std::getenv("KINDS")) {
        kinds.clear();
        for (std::string s = k; !s.empty();) {
            const std::size_t comma = s.find(',');
            kinds.push_back(s.substr(0, comma));
            s = comma == std::string::npos ? "" : s.substr(comma + 1);
        }
    }
    int lowest = 1, highest = 48;
    if (const char *g = std::getenv("GAPS")) std::sscanf(g, "%d..%d", &lowest, &highest);
    if (const char *c = std::getenv("CLOCK")) bootClock = std::time_t(std::atoll(c));
    const char *only = std::getenv("MEASURE");
    for (const std::string &kind : kinds) {
        for (int rate : {50, 60, 71}) {
            for (int drive = 0; drive < 2; drive++) {
                char key[16];
                std::snprintf(key, sizeof key, "%d%d", rate, drive);
                if (only && !std::strstr(only, key)) continue;
                int runs = 0, within = 0, never = 0, unsound = 0, fastest = 1 << 30, slowest = 0;
                std::uint64_t quietTransfers = 0;
                std::string faults;
                for (int gap = lowest; gap <= highest; gap++) {
                    if (h) {
                        atarist_set_monitor_type(h, 0);
                        atarist_destroy(h);
                        h = nullptr;
                    }
                    ASSERT_TRUE(start(rate, drive));
                    int took = -1;
                    if (kind == "fopen") {
                        std::uint64_t quiet = 0;
                        took = runFopen(gap, quiet);
                        quietTransfers += quiet;
                    } else if (kind.rfind("loader", 0) == 0) {
                        took = runLoader(kind[6] - '0', gap);
                    } else {
                        const auto has = [&](const char *part) { return kind.find(part) != std::string::npos; };
                        took = runPoller(kind.rfind("floprd", 0) == 0 ? FLOPRD : RWABS, gap,
                                         (has("cnecin") ? 1 : has("key") ? 2 : 0) | (has("getbpb") ? 4 : 0));
                    }
                    const std::string why = afterwards();
                    runs++;
                    if (took < 0) never++;
                    else {
                        within += took <= kReadersLimit * rate;
                        fastest = std::min(fastest, took);
                        slowest = std::max(slowest, took);
                    }
                    if (!why.empty()) unsound++;
                    if (took < 0 || took > kReadersLimit * rate || !why.empty())
                        faults += " [" + std::to_string(gap) + ": " + seconds(took) + why + "]";
                }
                std::printf("%s, %d Hz, drive %s, gaps %d..%d: %d runs, %d within %d s, %d never; %.2f-%.2f s; %d "
                            "unsound; %llu transfers in the loops' 4 s before the swap%s\n",
                            kind.c_str(), rate, driveName(drive), lowest, highest, runs, within, kReadersLimit, never,
                            fastest == 1 << 30 ? 0.0 : double(fastest) / rate, double(slowest) / rate, unsound,
                            static_cast<unsigned long long>(quietTransfers), faults.c_str());
                std::fflush(stdout);
            }
        }
    }
}

} // namespace
