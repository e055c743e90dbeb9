// A disk change as the floppy controller shows it, on a machine that has
// been reset (so that an OS could hold buffers of its disks), by the rule of
// storage/DiskChange.h: the hand waits while the drive is written or a
// GEMDOS call that worked it is open (up to the bound), takes the old disk
// out (its changes to its file) for a hand's time, and puts the new one in;
// GEMDOS alone then meets an empty drive until it logs the drive in again.
// The machine here runs no TOS: a GEMDOS call is told to the machine's call
// tracking as the CPU's trap and RTE hooks would tell it.
#include "FloppyTestSupport.h"
#include "HostRestrictions.h"

#include "machine/CpuController.h"
#include "machine/HostFile.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "machine/atarist_bridge.h"
#include "storage/DMAController.h"
#include "storage/FloppyDisk.h"
#include "storage/MsaImage.h"
#include "storage/WD1772.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using floppytest::logged;
using floppytest::patternImage;
using floppytest::readFile;
using zelvor::AtariST;
using zelvor::DiskChange;
using zelvor::TosCalls;
using zelvor::WD1772;

namespace {

constexpr std::uint32_t kBuf = 0x20000;

// Disk n: the pattern image with every byte past the boot sector offset by n.
std::vector<std::uint8_t> diskImage(int n)
{
    std::vector<std::uint8_t> b = patternImage(80, 2, 9);
    for (std::size_t i = 512; i < b.size(); i++) b[i] = std::uint8_t(b[i] + n);
    return b;
}

class DiskChangeOnTheController : public floppytest::ImageTest {
public:
    using ImageTest::image;
    AtariST &machine() { return *m; }
    const std::string &file(int n) const { return disks[std::size_t(n - 1)]; }
    void look() { regs.fdcStatus(); }
    void runSeconds(double s)
    {
        for (int i = 0, n = int(s * m->sched->framesPerSecond()) + 1; i < n; i++) m->runFrame();
    }

protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        ASSERT_TRUE(floppytest::startLoopRom(*m, "change.img"));
        m->dma->slowFDC = false;
        for (int n = 1; n <= 3; n++) disks.push_back(image("disk" + std::to_string(n) + ".st", diskImage(n)));
        ASSERT_TRUE(m->insertDiskA(disks[0].c_str()));
        ASSERT_FALSE(m->changeUnderWay(0)) << "a drive that held no disk since the reset takes one at once";
        regs.portA(0x05); // drive A, side 0
    }
public:
    // Which disk a read of track 0, sector 2 finds: 1, 2 or 3; 0 for none.
    int diskRead()
    {
        m->ram[kBuf + 7] = 0;
        regs.setAddress(kBuf);
        regs.sectorCount(1);
        regs.fdcRegister(2, 2);
        regs.command(0x80);
        regs.fdcStatus(); // the command's result
        for (int n = 1; n <= 3; n++)
            if (m->ram[kBuf + 7] == diskImage(n)[512 + 7]) return n;
        return 0;
    }
    // Writes a sector (3 unless told) of track 0; the command's status.
    std::uint8_t writeSector(std::uint8_t fill, std::uint8_t sector = 3)
    {
        for (std::uint32_t i = 0; i < 512; i++) m->ram[kBuf + i] = fill;
        regs.setAddress(kBuf);
        regs.sectorCount(1, true);
        regs.fdcRegister(2, sector, true);
        regs.fdcRegister(0, 0xA0, true);
        return regs.fdcStatus();
    }
    // TOS's media check: the boot sector of the disk in the drive.
    void bootSectorRead()
    {
        regs.setAddress(kBuf);
        regs.sectorCount(1);
        regs.fdcRegister(2, 1);
        regs.command(0x80);
        regs.fdcStatus();
    }
    // The CPU inside a GEMDOS call from here until returnFromGemdos(), as
    // the trap and RTE hooks tell it.
    void enterGemdos() { m->tosCalls.entered(TosCalls::kGemdos, kGemdosFrame, 0x3D, kReturn); }
    void returnFromGemdos() { m->tosCalls.returning(kGemdosFrame, kReturn, false); }
    // BIOS Getbpb reads the boot sector, called from where the CPU is.
    void getbpb()
    {
        m->tosCalls.entered(TosCalls::kBios, kBiosFrame, TosCalls::kGetbpb, kReturn);
        bootSectorRead();
        m->tosCalls.returning(kBiosFrame, kReturn, false);
    }
    // The hand's change goes through on a drive written a moment ago.
    void handsChange() { runSeconds(DiskChange::kWriteLightSeconds + DiskChange::kHandSeconds + 0.1); }

protected:
    static constexpr std::uint32_t kGemdosFrame = 0x7F00, kBiosFrame = 0x7400, kReturn = 0xE01234;
    std::unique_ptr<AtariST> m = std::make_unique<AtariST>();
    floppytest::FloppyRegisters regs{*m};
    std::vector<std::string> disks;
};

// An idle drive: the hand takes the old disk out at once (by the next VBL),
// the drive reads empty to commands and looks for a hand's time, then the
// new disk is in. The bridge shows the new disk from the insert on.
TEST_F(DiskChangeOnTheController, TheHandTakesTheOldDiskOutOfAnIdleDriveAndPutsTheNewOneIn)
{
    EXPECT_EQ(diskRead(), 1);
    runSeconds(DiskChange::kWriteLightSeconds);
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    EXPECT_TRUE(m->changeUnderWay(0));
    EXPECT_TRUE(atarist_disk_a_inserted(reinterpret_cast<atarist_handle>(m.get()))) << "the bridge shows it at once";
    EXPECT_EQ(m->drive(0)->path, disks[1]);
    EXPECT_EQ(diskRead(), 1) << "the hand is still on its way";
    m->runFrame();
    EXPECT_EQ(m->leavingDisk(0), nullptr);
    EXPECT_EQ(diskRead(), 0);
    EXPECT_EQ(regs.fdcStatus(), WD1772::kNoDiskStatus) << "a look finds the drive empty";
    EXPECT_EQ(writeSector(0x11), WD1772::kNoDiskStatus);
    runSeconds(DiskChange::kHandSeconds);
    EXPECT_FALSE(m->changeUnderWay(0));
    EXPECT_EQ(m->fdc->disk(0), m->drive(0));
    EXPECT_EQ(diskRead(), 2);
    EXPECT_TRUE(logged("Disk A in the drive: " + disks[1]));
    EXPECT_EQ(readFile(disks[1]), diskImage(2)) << "the write while the drive was empty went nowhere";
}

// Reads, however often, are no reason to wait: a program reading every
// frame meets the empty drive by the next VBL and the new disk a hand's
// time later.
TEST_F(DiskChangeOnTheController, ADriveThatIsOnlyReadIsNoReasonToWait)
{
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    std::vector<int> seen;
    for (int i = 0, n = int((DiskChange::kHandSeconds + 0.2) * m->sched->framesPerSecond()); i < n; i++) {
        seen.push_back(diskRead());
        m->runFrame();
    }
    // The VBL that moves the hand comes within the first two frames.
    const auto firstEmpty = std::find(seen.begin(), seen.end(), 0), firstNew = std::find(seen.begin(), seen.end(), 2);
    EXPECT_EQ(seen[0], 1);
    EXPECT_LE(firstEmpty - seen.begin(), 2);
    EXPECT_TRUE(std::all_of(firstEmpty, firstNew, [](int n) { return n == 0; }));
    EXPECT_TRUE(std::all_of(firstNew, seen.end(), [](int n) { return n == 2; }));
    EXPECT_NE(firstNew, seen.end());
    EXPECT_FALSE(m->changeUnderWay(0));
}

// The hand waits while the drive is written: every write until then goes to
// the old disk and its file, and none to the new one. A drive written ever
// again waits no longer than the bound.
TEST_F(DiskChangeOnTheController, TheHandWaitsWhileTheDriveIsWrittenUpToTheBound)
{
    writeSector(0x11);
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    std::vector<std::uint8_t> one = diskImage(1);
    std::fill(one.begin() + 2 * 512, one.begin() + 3 * 512, 0x11);
    EXPECT_EQ(readFile(disks[0]), one) << "the old disk's changes went to its file before the change";
    double t = 0;
    for (; t + 1 < DiskChange::kBoundSeconds; t += 1) {
        EXPECT_EQ(writeSector(std::uint8_t(0x20 + int(t))), 0) << "at " << t << " s";
        runSeconds(1);
        ASSERT_NE(m->leavingDisk(0), nullptr) << "the hand took the disk out while it was written, at " << t << " s";
    }
    runSeconds(DiskChange::kBoundSeconds - t + 0.1);
    EXPECT_EQ(m->leavingDisk(0), nullptr) << "the hand waits no longer than the bound";
    EXPECT_EQ(writeSector(0x33), WD1772::kNoDiskStatus);
    runSeconds(DiskChange::kHandSeconds);
    EXPECT_FALSE(m->changeUnderWay(0));
    std::fill(one.begin() + 2 * 512, one.begin() + 3 * 512, std::uint8_t(0x20 + int(t) - 1));
    EXPECT_EQ(readFile(disks[0]), one) << "the last write before the bound is in the old disk's file";
    EXPECT_EQ(readFile(disks[1]), diskImage(2));
    EXPECT_FALSE(m->drive(0)->modified) << "the new disk got nothing";
}

// A GEMDOS call that worked the drive holds the hand until it returns (a
// Retry of a refused write comes inside it), whatever the time; one that did
// not (a call waiting for a key) holds nothing. Past the bound, a call that
// stands still no longer holds it.
TEST_F(DiskChangeOnTheController, AnOpenGemdosCallThatWorkedTheDriveHoldsTheHand)
{
    runSeconds(DiskChange::kWriteLightSeconds);
    enterGemdos();
    EXPECT_EQ(diskRead(), 1);
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    runSeconds(DiskChange::kBoundSeconds / 2.0);
    EXPECT_NE(m->leavingDisk(0), nullptr) << "the hand took the disk out in the middle of the call";
    EXPECT_EQ(diskRead(), 1);
    returnFromGemdos();
    m->runFrame();
    EXPECT_EQ(m->leavingDisk(0), nullptr) << "the call returned and the drive was only read";
    runSeconds(DiskChange::kHandSeconds);
    EXPECT_FALSE(m->changeUnderWay(0));

    // A call that has not worked the drive.
    enterGemdos();
    ASSERT_TRUE(m->insertDiskA(disks[2].c_str()));
    m->runFrame();
    EXPECT_EQ(m->leavingDisk(0), nullptr) << "a call that never touched the drive held the hand";
    returnFromGemdos();
    runSeconds(DiskChange::kHandSeconds);
    EXPECT_FALSE(m->changeUnderWay(0));

    // One that worked it and then stands still, past the bound.
    runSeconds(DiskChange::kWriteLightSeconds);
    enterGemdos();
    m->dma->slowFDC = false;
    EXPECT_EQ(m->fdc->disk(0), m->drive(0));
    ASSERT_TRUE(m->insertDiskA(disks[0].c_str()));
    ASSERT_TRUE(m->changeUnderWay(0));
    regs.command(0x00); // RESTORE from inside the call
    regs.fdcStatus();
    runSeconds(DiskChange::kBoundSeconds - 0.5);
    EXPECT_NE(m->leavingDisk(0), nullptr);
    runSeconds(0.6);
    EXPECT_EQ(m->leavingDisk(0), nullptr) << "a call standing still past the bound";
    returnFromGemdos();
}

struct Ending {
    const char *name;
    std::function<void(DiskChangeOnTheController &)> act;
    int diskAfter;        // what the drive then reads; 0 empty
    bool immediately;     // the change is over without the hand's time
};

void PrintTo(const Ending &e, std::ostream *os) { *os << e.name; }

class ChangeEndings : public DiskChangeOnTheController, public ::testing::WithParamInterface<Ending> {};

TEST_P(ChangeEndings, EndWithTheDiskTheUserLeftIn)
{
    const Ending &e = GetParam();
    writeSector(0x11);
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    e.act(*this);
    if (!e.immediately) {
        EXPECT_TRUE(m->changeUnderWay(0));
        handsChange();
    }
    EXPECT_FALSE(m->changeUnderWay(0));
    EXPECT_EQ(m->leavingDisk(0), nullptr);
    EXPECT_EQ(diskRead(), e.diskAfter);
    EXPECT_EQ(m->drive(0)->loaded, e.diskAfter != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ChangeEndings,
    ::testing::Values(
        Ending{"ejected_during_the_change", [](DiskChangeOnTheController &t) { t.machine().ejectDiskA(); }, 0, false},
        Ending{"a_third_disk_during_the_change",
               [](DiskChangeOnTheController &t) { ASSERT_TRUE(t.machine().insertDiskA(t.file(3).c_str())); }, 3, false},
        Ending{"a_third_disk_while_the_drive_is_empty",
               [](DiskChangeOnTheController &t) {
                   t.runSeconds(DiskChange::kWriteLightSeconds + 0.05);
                   ASSERT_EQ(t.machine().leavingDisk(0), nullptr);
                   ASSERT_TRUE(t.machine().insertDiskA(t.file(3).c_str()));
               },
               3, false},
        Ending{"the_first_disk_again",
               [](DiskChangeOnTheController &t) { ASSERT_TRUE(t.machine().insertDiskA(t.file(1).c_str())); }, 1, true},
        Ending{"a_reset", [](DiskChangeOnTheController &t) { t.machine().reset(false); }, 2, true},
        Ending{"the_st_resets", [](DiskChangeOnTheController &t) { t.machine().resetInstruction(); }, 2, true},
        Ending{"an_empty_drive_that_held_one_gets_a_disk",
               [](DiskChangeOnTheController &t) {
                   t.machine().ejectDiskA();
                   t.handsChange();
                   ASSERT_FALSE(t.machine().changeUnderWay(0));
                   ASSERT_TRUE(t.machine().insertDiskA(t.file(3).c_str()));
               },
               3, false}),
    [](const ::testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

// TOS's floppy VBL latches a covered sensor and its media check takes a
// latch with the sensor free now for a new disk, at once; a drive used in
// the last half second it takes as unchanged otherwise. So once a GEMDOS
// command met the empty drive, the disk goes in again to GEMDOS: the first
// look after each such command finds the sensor covered, the later ones
// the new disk's own, even after a Type I command found the drive empty.
TEST_F(DiskChangeOnTheController, AfterGemdosMetTheEmptyDriveTheSensorChangesAsTheDiskGoesIn)
{
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    handsChange();
    ASSERT_FALSE(m->changeUnderWay(0));
    EXPECT_EQ(regs.fdcStatus(), WD1772::kNoDiskStatus) << "a look before GEMDOS met the drive";
    EXPECT_EQ(regs.fdcStatus(), WD1772::kNoDiskStatus) << "another";
    for (int round = 0; round < 2; round++) {
        enterGemdos();
        EXPECT_EQ(diskRead(), 0) << "GEMDOS's read, round " << round;
        regs.command(0x13); // its seek after the transfer, a Type I status with the sensor covered
        regs.fdcStatus();
        returnFromGemdos();
        EXPECT_EQ(regs.fdcStatus(), WD1772::kNoDiskStatus) << "the first look after it, round " << round;
        EXPECT_EQ(regs.fdcStatus() & WD1772::kWriteProtect, 0) << "a later look, round " << round;
        EXPECT_EQ(regs.fdcStatus() & WD1772::kWriteProtect, 0);
    }
    enterGemdos();
    getbpb();
    returnFromGemdos();
    EXPECT_TRUE(logged("Drive A: GEMDOS logs the disk in the drive in"));
    EXPECT_EQ(diskRead(), 2);
    EXPECT_EQ(regs.fdcStatus() & WD1772::kWriteProtect, 0) << "logged in, the sensor is the disk's";
}

// Once a disk has left, GEMDOS may still hold its folder and FAT: commands
// from inside a GEMDOS call meet an empty drive, and looks find the
// write-protect sensor covered (so that TOS's floppy VBL latches a change),
// until GEMDOS logs the drive in again, by the boot-sector read of the BIOS
// Getbpb it calls. Every other reader has the new disk all along; neither a
// program's own Getbpb nor another boot-sector read from inside GEMDOS (its
// media check's) is that.
TEST_F(DiskChangeOnTheController, GemdosMeetsAnEmptyDriveUntilItLogsTheDriveIn)
{
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    handsChange();
    ASSERT_FALSE(m->changeUnderWay(0));
    EXPECT_EQ(diskRead(), 2) << "a program's read";
    EXPECT_EQ(regs.fdcStatus(), WD1772::kNoDiskStatus) << "a look";
    getbpb();
    EXPECT_EQ(diskRead(), 2);
    enterGemdos();
    bootSectorRead();
    EXPECT_EQ(regs.fdcStatus(), WD1772::kNoDiskStatus);
    EXPECT_EQ(diskRead(), 0) << "GEMDOS took a program's Getbpb, or its own media check, for a log-in";
    EXPECT_EQ(writeSector(0x22), WD1772::kNoDiskStatus);
    returnFromGemdos();
    EXPECT_EQ(diskRead(), 2) << "a program's read between GEMDOS's calls";
    enterGemdos();
    getbpb();
    EXPECT_TRUE(logged("Drive A: GEMDOS logs the disk in the drive in"));
    EXPECT_EQ(diskRead(), 2);
    EXPECT_EQ(writeSector(0x44), 0);
    returnFromGemdos();
    EXPECT_NE(regs.fdcStatus(), WD1772::kNoDiskStatus) << "the sensor is free again";
    std::vector<std::uint8_t> two = diskImage(2);
    std::fill(two.begin() + 2 * 512, two.begin() + 3 * 512, 0x44);
    EXPECT_EQ(std::vector<std::uint8_t>(m->drive(0)->data.get(), m->drive(0)->data.get() + m->drive(0)->size), two)
        << "only the write after GEMDOS's log-in reached the new disk";
}

// The disk that leaves cannot take a write: by the user's switch, as an MSA
// image, or as a read-only file. GEMDOS's write to it fails with write
// protect alone, and its Retry sequence comes inside the same call, which
// holds the hand: every try goes to the old disk (the switch reaches it too,
// so that a try lands on it once the user has lifted the protection). A call
// that still stands past the bound loses the disk, and its tries meet the
// empty drive; no try reaches the new disk, which GEMDOS gets by its log-in.
struct ProtectedOldDisk {
    const char *name;
    std::function<void(DiskChangeOnTheController &)> protect;
    bool liftable;     // the user's switch lifts the protection
    bool throughBound; // the call still tries after the bound
};

void PrintTo(const ProtectedOldDisk &p, std::ostream *os) { *os << p.name; }

class ProtectedOldDisks : public DiskChangeOnTheController, public ::testing::WithParamInterface<ProtectedOldDisk> {};

TEST_P(ProtectedOldDisks, AWriteTheOldDiskRefusedNeverReachesTheNewOne)
{
    const ProtectedOldDisk &p = GetParam();
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    p.protect(*this);
    ASSERT_TRUE(m->drive(0)->isWriteProtected());
    ASSERT_FALSE(m->changeUnderWay(0));
    const std::string old = m->drive(0)->path;
    const std::vector<std::uint8_t> oldBytes = readFile(old);
    enterGemdos();
    EXPECT_EQ(writeSector(0x11), WD1772::kWriteProtect) << "write protect alone";
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    ASSERT_TRUE(m->changeUnderWay(0));
    runSeconds(DiskChange::kBoundSeconds / 2.0);
    EXPECT_EQ(writeSector(0x11), WD1772::kWriteProtect) << "a Retry 5 s later, still on the old disk";
    std::uint8_t landed = 0;
    if (p.liftable) {
        atarist_set_write_protect_a(h, false);
        ASSERT_NE(m->leavingDisk(0), nullptr);
        EXPECT_FALSE(m->leavingDisk(0)->isWriteProtected()) << "the switch reaches the leaving disk";
        EXPECT_EQ(writeSector(0x22), 0) << "tried again once the user lifted the protection";
        landed = 0x22;
    }
    if (p.throughBound) {
        runSeconds(DiskChange::kBoundSeconds);
        EXPECT_EQ(writeSector(0x33), WD1772::kNoDiskStatus) << "tried after the bound";
    }
    returnFromGemdos();
    handsChange();
    EXPECT_FALSE(m->changeUnderWay(0));
    EXPECT_FALSE(m->drive(0)->modified) << "the new disk got a try";
    EXPECT_EQ(diskRead(), 2);
    enterGemdos();
    EXPECT_EQ(writeSector(0x55), WD1772::kNoDiskStatus) << "GEMDOS's buffers of the old disk";
    getbpb();
    EXPECT_EQ(diskRead(), 2) << "GEMDOS's log-in";
    returnFromGemdos();
    EXPECT_FALSE(m->drive(0)->modified) << "the new disk got a try";
    EXPECT_EQ(readFile(disks[1]), diskImage(2));
    // The old disk's file has the try that it took, and nothing else changed.
    zelvor::FloppyDisk back;
    ASSERT_TRUE(back.load(old.c_str()));
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(back.readSector(0, 0, 3, sector.data()));
    if (landed) {
        EXPECT_EQ(sector, std::vector<std::uint8_t>(512, landed));
    } else {
        EXPECT_EQ(readFile(old), oldBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ProtectedOldDisks,
    ::testing::Values(
        ProtectedOldDisk{"the_users_switch", [](DiskChangeOnTheController &t) { t.machine().setWriteProtected(0, true); },
                         true, false},
        ProtectedOldDisk{"an_msa_image",
                         [](DiskChangeOnTheController &t) {
                             const std::vector<std::uint8_t> raw = diskImage(1);
                             const std::string msa = t.image("disk1.msa", zelvor::msaEncode(raw.data(), raw.size(),
                                                                                           {9, 2, 0, 79}));
                             ASSERT_TRUE(t.machine().insertDiskA(msa.c_str()));
                             t.look(); // the same bytes: no change to see
                         },
                         true, true},
        ProtectedOldDisk{"a_read_only_file",
                         [](DiskChangeOnTheController &t) {
                             ASSERT_EQ(chmod(std::filesystem::path(t.file(1)).parent_path().c_str(), 0777), 0);
                             ASSERT_EQ(chmod(t.file(1).c_str(), 0444), 0);
                             storagetest::Unprivileged user;
                             ASSERT_TRUE(user.ok());
                             ASSERT_TRUE(t.machine().insertDiskA(t.file(1).c_str()));
                         },
                         false, true}),
    [](const ::testing::TestParamInfo<ProtectedOldDisk> &info) { return std::string(info.param.name); });

// The machine going away in the middle of a change writes both disks back.
TEST_F(DiskChangeOnTheController, TheEndWritesBackTheDiskOnItsWayOutAndTheNewOne)
{
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    writeSector(0x33);
    const std::vector<std::uint8_t> sector(512, 0x44);
    ASSERT_TRUE(m->drive(0)->writeSector(0, 0, 4, sector.data()));
    m.reset();
    std::vector<std::uint8_t> one = diskImage(1), two = diskImage(2);
    std::fill(one.begin() + 2 * 512, one.begin() + 3 * 512, 0x33);
    std::fill(two.begin() + 3 * 512, two.begin() + 4 * 512, 0x44);
    EXPECT_EQ(readFile(disks[0]), one);
    EXPECT_EQ(readFile(disks[1]), two);
}


// The end of the program writes back what it can before the machine goes:
// the disk on its way out of a change holds what the OS wrote last.
TEST_F(DiskChangeOnTheController, WritingBackAtTheEndTakesTheDiskOnItsWayOut)
{
    ASSERT_TRUE(m->insertDiskA(disks[1].c_str()));
    writeSector(0x5C);
    ASSERT_TRUE(m->leavingDisk(0)->modified);
    EXPECT_TRUE(atarist_write_back_disks(reinterpret_cast<atarist_handle>(m.get())));
    EXPECT_FALSE(m->leavingDisk(0)->modified);
    std::vector<std::uint8_t> one = diskImage(1);
    std::fill(one.begin() + 2 * 512, one.begin() + 3 * 512, 0x5C);
    EXPECT_EQ(readFile(disks[0]), one);
}

// The reason the bridge gives for the last refused medium.
std::string refusal(AtariST &m)
{
    char why[512] = {};
    atarist_get_refusal(reinterpret_cast<atarist_handle>(&m), why, sizeof why);
    return why;
}

// One image file is in one drive at most: the other drive refuses it by any
// name (a second path, a link), also while it is on its way out of the first;
// putting it again into its own drive keeps the disk and its changes. (A
// write-back replaces the file, so a hard link then names the old one.)
TEST_F(DiskChangeOnTheController, AFileInOneDriveIsRefusedByTheOther)
{
    const std::string hard = scratch.path("hard.st"), soft = scratch.path("soft.st");
    ASSERT_EQ(link(file(1).c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(file(1).c_str(), soft.c_str()), 0);
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    for (const std::string &name : {file(1), hard, soft, scratch.dir() + "/./disk1.st"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(atarist_insert_disk_b(h, name.c_str()));
        EXPECT_EQ(refusal(*m), "Drive A holds this image already: " + name);
        EXPECT_FALSE(atarist_disk_b_inserted(h));
    }
    writeSector(0x55);
    ASSERT_TRUE(atarist_insert_disk_a(h, soft.c_str())) << "its own drive takes it again";
    EXPECT_FALSE(m->changeUnderWay(0)) << "the same disk: nothing for the OS to see";
    EXPECT_EQ(diskRead(), 1);
    EXPECT_EQ(readFile(file(1))[2 * 512], 0x55) << "its changes went to the file first";

    ASSERT_TRUE(atarist_insert_disk_a(h, file(2).c_str()));
    ASSERT_EQ(m->leavingDisk(0)->path, soft);
    EXPECT_FALSE(atarist_insert_disk_b(h, file(1).c_str())) << "on its way out of drive A";
    EXPECT_EQ(m->driveHolding(zelvor::hostfile::fileId(file(1))), "drive A") << "for the hard disks too";
    EXPECT_TRUE(atarist_insert_disk_b(h, file(3).c_str()));
    EXPECT_FALSE(atarist_insert_disk_a(h, file(3).c_str()));
    EXPECT_EQ(refusal(*m), "Drive B holds this image already: " + file(3));
    EXPECT_EQ(m->drive(0)->path, file(2)) << "a refused file leaves the drive as it was";
}

// A disk whose changes cannot be written back stays in its drive with them
// when another is put in; once its file can take them again the change goes
// through. An eject still ejects, and the failure is handed out.
TEST_F(DiskChangeOnTheController, AChangeIsRefusedWhileTheChangesCannotBeSaved)
{
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    writeSector(0x66);
    {
        storagetest::FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(atarist_insert_disk_a(h, file(2).c_str()));
    }
    EXPECT_EQ(refusal(*m), "Disk A stays in: its changes cannot be saved to " + file(1) +
                               ": it cannot be written (File too large)");
    EXPECT_EQ(m->drive(0)->path, file(1));
    EXPECT_TRUE(m->drive(0)->modified);
    EXPECT_FALSE(m->changeUnderWay(0));
    EXPECT_EQ(diskRead(), 1);
    EXPECT_EQ(readFile(file(1)), diskImage(1));
    atarist_write_back_failure failure{};
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(std::string(failure.path), file(1));

    ASSERT_TRUE(atarist_insert_disk_a(h, file(2).c_str()));
    EXPECT_EQ(readFile(file(1))[2 * 512], 0x66);
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_SAVED) << "saved at last, after the failure was handed out";
    EXPECT_EQ(std::string(failure.path), file(1));

    handsChange();
    writeSector(0x77);
    {
        storagetest::FileSizeLimit full(4096);
        atarist_eject_disk_a(h);
    }
    EXPECT_FALSE(atarist_disk_a_inserted(h));
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(std::string(failure.path), file(2));
    EXPECT_EQ(readFile(file(2)), diskImage(2));
}

// Where the guest's writes to disk 1 end up when its file, its folder or its
// name cannot take them as usual: in the file itself (by a temporary file
// with a shorter name), in a new file beside it, in the user's data folder,
// or, while nothing can take them, still in the drive, which takes no other
// disk meanwhile. Disk 1 gets one write before a change to disk 2 and one
// during it; the host's restriction comes during the change. The original
// is never damaged, and what became of the changes is handed out once.
struct Keeping {
    const char *name;
    std::size_t nameBytes;       // disk 1's file name, with ".st"; 0 for "disk1.st"
    mode_t folderMode;           // the folder's mode from the start (root owns it)
    std::function<void(const std::string &folder, const std::string &disk1)> duringTheChange;
    bool asNobody;
    enum Holder { itsFile, beside, dataFolder, theDrive } holder;
    int kind;                    // of the one failure handed out; -1 none
};

void PrintTo(const Keeping &k, std::ostream *os) { *os << k.name; }

class Keepings : public DiskChangeOnTheController, public ::testing::WithParamInterface<Keeping> {};

TEST_P(Keepings, TheChangesGoWhereTheyCanBeKeptAndTheUserIsToldOnce)
{
    const Keeping &k = GetParam();
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    storagetest::ReachableFolder place(0777), home(0777);
    ASSERT_TRUE(place.ok() && home.ok());
    storagetest::DataHome data(home.dir());
    const std::string stem = k.nameBytes ? std::string(k.nameBytes - 3, 'n') : "disk1";
    const std::string disk1 = place.path(stem + ".st"), disk2 = place.path("disk2.st"), disk3 = place.path("disk3.st");
    floppytest::writeFile(disk1, diskImage(1));
    floppytest::writeFile(disk2, diskImage(2));
    floppytest::writeFile(disk3, diskImage(3));
    for (const std::string &f : {disk1, disk2, disk3}) ASSERT_EQ(chmod(f.c_str(), 0666), 0);
    ASSERT_EQ(chmod(place.dir().c_str(), k.folderMode), 0);
    // Disk 1 in drive A in place of the fixture's copy of it: the same bytes,
    // so nothing for TOS to see.
    ASSERT_TRUE(m->insertDiskA(disk1.c_str()));
    ASSERT_FALSE(m->changeUnderWay(0));
    ASSERT_EQ(diskRead(), 1);
    atarist_write_back_failure failure{};
    while (atarist_take_write_back_failure(h, &failure)) {
    }

    std::vector<std::uint8_t> after = diskImage(1);
    std::fill(after.begin() + 2 * 512, after.begin() + 3 * 512, 0x11);
    std::fill(after.begin() + 3 * 512, after.begin() + 4 * 512, 0x22);
    std::vector<std::uint8_t> hostVersion = diskImage(1);
    hostVersion[5 * 512] ^= 0xFF;
    auto asTheUser = [&](const std::function<void()> &f) {
        if (!k.asNobody) return f();
        storagetest::Unprivileged user;
        ASSERT_TRUE(user.ok());
        f();
    };
    asTheUser([&] {
        writeSector(0x11);
        ASSERT_TRUE(m->insertDiskA(disk2.c_str()));
    });
    ASSERT_TRUE(m->changeUnderWay(0));
    // TOS writes sector 4 of track 0 to the disk it still sees.
    for (std::uint32_t i = 0; i < 512; i++) m->ram[kBuf + i] = 0x22;
    regs.setAddress(kBuf);
    regs.sectorCount(1, true);
    regs.fdcRegister(2, 4, true);
    regs.fdcRegister(0, 0xA0, true);
    regs.fdcStatus();
    ASSERT_TRUE(m->leavingDisk(0)->modified);
    const std::vector<std::uint8_t> original = floppytest::readFile(disk1);
    k.duringTheChange(place.dir(), disk1);
    if (k.holder == Keeping::theDrive) {
        storagetest::FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(atarist_insert_disk_a(h, disk3.c_str())) << "a second disk while the first cannot be saved";
        EXPECT_EQ(refusal(*m), "Drive A takes no other disk yet: the changes to " + disk1 +
                                   ", on its way out, cannot be saved: it cannot be written (File too large)");
        EXPECT_EQ(m->drive(0)->path, disk2) << "the change goes on to disk 2";
        EXPECT_TRUE(m->leavingDisk(0)->modified);
    }
    const std::vector<std::uint8_t> host = floppytest::readFile(disk1);
    asTheUser([&] { handsChange(); });
    EXPECT_FALSE(m->changeUnderWay(0));
    EXPECT_EQ(diskRead(), 2);

    std::string holder;
    switch (k.holder) {
    case Keeping::itsFile:
    case Keeping::theDrive: holder = disk1; break;
    case Keeping::beside: holder = place.path(stem.substr(0, 255 - 31) + " (changes made in Korvalden).st"); break;
    case Keeping::dataFolder: holder = home.path("Korvalden/" + stem.substr(0, 255 - 31) + " (changes made in Korvalden).st"); break;
    }
    EXPECT_EQ(floppytest::readFile(holder), after) << "the guest's writes are in " << holder;
    if (holder != disk1) {
        EXPECT_EQ(floppytest::readFile(disk1), host) << "the file is left as it was";
    }
    EXPECT_TRUE(host == original || host == hostVersion) << "never a half-written image";
    int told = 0;
    while (atarist_take_write_back_failure(h, &failure)) {
        told++;
        EXPECT_EQ(std::string(failure.path), disk1);
        EXPECT_EQ(failure.kind, k.kind);
        EXPECT_EQ(std::string(failure.kept), holder == disk1 ? "" : holder);
    }
    EXPECT_EQ(told, k.kind < 0 ? 0 : 1);
    std::vector<std::string> left;
    for (const std::string &dir : {place.dir(), home.dir() + "/Korvalden"}) {
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string(e->d_name).find(".tmp") != std::string::npos) left.push_back(e->d_name);
            closedir(d);
        }
    }
    EXPECT_TRUE(left.empty()) << "a temporary file is left: " << left.front();
}

const auto kNothing = [](const std::string &, const std::string &) {};

INSTANTIATE_TEST_SUITE_P(
    SavingElsewhere, Keepings,
    ::testing::Values(
        Keeping{"read_only_file_during_the_change", 0, 0777,
                [](const std::string &, const std::string &disk) { ASSERT_EQ(chmod(disk.c_str(), 0444), 0); }, true,
                Keeping::beside, ATARIST_WRITE_BACK_SAVED_ELSEWHERE},
        Keeping{"folder_made_unwritable_during_the_change", 0, 0777,
                [](const std::string &folder, const std::string &) { ASSERT_EQ(chmod(folder.c_str(), 0555), 0); },
                true, Keeping::dataFolder, ATARIST_WRITE_BACK_SAVED_ELSEWHERE},
        Keeping{"read_only_file_in_a_folder_made_unwritable", 0, 0777,
                [](const std::string &folder, const std::string &disk) {
                    ASSERT_EQ(chmod(disk.c_str(), 0444), 0);
                    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
                },
                true, Keeping::dataFolder, ATARIST_WRITE_BACK_SAVED_ELSEWHERE},
        Keeping{"name_of_244_bytes", 244, 0777, kNothing, false, Keeping::itsFile, -1},
        Keeping{"name_of_255_bytes", 255, 0777, kNothing, false, Keeping::itsFile, -1},
        Keeping{"name_of_228_bytes_changed_on_the_host", 228, 0777,
                [](const std::string &, const std::string &disk) {
                    std::vector<std::uint8_t> host = diskImage(1);
                    host[5 * 512] ^= 0xFF;
                    floppytest::writeFile(disk, host);
                    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
                    ASSERT_EQ(utimensat(AT_FDCWD, disk.c_str(), old, 0), 0);
                },
                false, Keeping::beside, ATARIST_WRITE_BACK_CHANGED_ON_HOST},
        Keeping{"read_only_file_with_a_name_of_250_bytes", 250, 0777,
                [](const std::string &, const std::string &disk) { ASSERT_EQ(chmod(disk.c_str(), 0444), 0); }, true,
                Keeping::beside, ATARIST_WRITE_BACK_SAVED_ELSEWHERE},
        Keeping{"writable_image_in_an_unwritable_folder", 0, 0555, kNothing, true, Keeping::dataFolder,
                ATARIST_WRITE_BACK_SAVED_ELSEWHERE},
        // The refusal says it; the failure no one took is gone once saved.
        Keeping{"second_insert_while_the_leaving_disk_cannot_be_saved", 0, 0777, kNothing, false, Keeping::theDrive, -1}),
    [](const ::testing::TestParamInfo<Keeping> &info) { return std::string(info.param.name); });

// A disk whose changes its file cannot take as it leaves the controller, for
// a cause no other file mends (its folder gone, the file size limit reached),
// at the end of a change, as the hand takes it out or at an eject (on a machine
// no OS has run on, where it leaves at once): the machine keeps it with its
// changes, off the controller, and hands that out once; the drive holds the
// file for the one-file rule and takes no other disk; the end's write-back
// names it while the cause lasts; once the cause is mended the idle
// write-back, after its spell of host time, saves it and lets it go.
struct HeldCase {
    const char *name;
    enum Moment { endOfChange, takenOut, eject } moment;
    enum Cause { folderGone, sizeLimit } cause;
    const char *reason;
};

void PrintTo(const HeldCase &c, std::ostream *os) { *os << c.name; }

std::chrono::steady_clock::time_point g_hostNow;

class HeldDisks : public DiskChangeOnTheController, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldDisks, ChangesTheFileCannotTakeAsTheDiskLeavesAreKeptUntilItCan)
{
    const HeldCase &c = GetParam();
    // Made only when needed: a machine takes the process-wide pointers.
    std::optional<AtariST> fresh;
    if (c.moment == HeldCase::eject) fresh.emplace();
    AtariST &st = fresh ? *fresh : *m;
    auto *h = reinterpret_cast<atarist_handle>(&st);
    g_hostNow = std::chrono::steady_clock::now();
    st.hostClock = [] { return g_hostNow; };
    const std::string folder = scratch.path("held"), moved = folder + ".moved", disk1 = folder + "/disk1.st";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    floppytest::writeFile(disk1, diskImage(1));
    ASSERT_TRUE(st.insertDiskA(disk1.c_str()));
    std::vector<std::uint8_t> after = diskImage(1);
    std::fill(after.begin() + 2 * 512, after.begin() + 3 * 512, 0x11);
    std::fill(after.begin() + 3 * 512, after.begin() + 4 * 512, 0x22);
    if (c.moment == HeldCase::eject) {
        ASSERT_TRUE(st.drive(0)->writeSector(0, 0, 3, after.data() + 2 * 512));
        ASSERT_TRUE(st.drive(0)->writeSector(0, 0, 4, after.data() + 3 * 512));
    } else {
        ASSERT_EQ(diskRead(), 1);
        writeSector(0x11);
        ASSERT_TRUE(m->insertDiskA(file(2).c_str()));
        ASSERT_TRUE(m->changeUnderWay(0));
        writeSector(0x22, 4); // TOS writes to the disk it still sees
        ASSERT_TRUE(m->leavingDisk(0)->modified);
    }
    atarist_write_back_failure failure{};
    while (atarist_take_write_back_failure(h, &failure)) {
    }

    const std::vector<std::uint8_t> before = readFile(disk1);
    std::optional<storagetest::FileSizeLimit> limit;
    if (c.cause == HeldCase::folderGone) {
        ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
        floppytest::writeFile(folder, {'x'});
    } else {
        limit.emplace(4096);
        ASSERT_TRUE(limit->ok());
    }
    switch (c.moment) {
    case HeldCase::endOfChange:
        handsChange();
        EXPECT_FALSE(m->changeUnderWay(0));
        EXPECT_EQ(diskRead(), 2);
        break;
    case HeldCase::takenOut:
        runSeconds(DiskChange::kWriteLightSeconds + 0.05);
        EXPECT_EQ(m->leavingDisk(0), nullptr);
        EXPECT_EQ(diskRead(), 0) << "the drive reads empty";
        break;
    case HeldCase::eject:
        EXPECT_TRUE(st.ejectDiskA());
        EXPECT_FALSE(st.drive(0)->loaded);
        break;
    }
    const zelvor::FloppyDisk *kept = st.heldDisk(0);
    ASSERT_NE(kept, nullptr) << "the changes are not dropped";
    EXPECT_EQ(kept->path, disk1);
    EXPECT_EQ(std::vector<std::uint8_t>(kept->data.get(), kept->data.get() + kept->size), after);
    EXPECT_NE(st.fdc->disk(0), kept) << "off the controller";
    // Before it left, the idle write-back may have tried the leaving disk,
    // which the change still held.
    int keptTold = 0;
    while (atarist_take_write_back_failure(h, &failure)) {
        EXPECT_EQ(std::string(failure.path), disk1);
        EXPECT_EQ(std::string(failure.reason), c.reason);
        EXPECT_NE(failure.kind, ATARIST_WRITE_BACK_LOST);
        keptTold += failure.kind == ATARIST_WRITE_BACK_HELD;
    }
    EXPECT_EQ(keptTold, 1) << "told once as kept";
    if (c.cause == HeldCase::sizeLimit) {
        EXPECT_EQ(st.driveHolding(zelvor::hostfile::fileId(disk1)), "drive A");
        EXPECT_FALSE(atarist_insert_disk_b(h, disk1.c_str())) << "one file, one drive";
    }
    EXPECT_FALSE(atarist_insert_disk_a(h, file(3).c_str()));
    EXPECT_EQ(refusal(st), "Drive A takes no other disk yet: the changes to " + disk1 +
                               ", which left the drive, cannot be saved yet: " + c.reason);

    // The idle write-back tries again after a spell, told once already, and
    // the end's names it again for the quit.
    g_hostNow += std::chrono::seconds(AtariST::kIdleWriteBackSeconds);
    zelvor::Logger::instance().clear();
    st.writeBackIdleDisks();
    ASSERT_EQ(st.heldDisk(0), kept);
    EXPECT_TRUE(logged("Write-back failed")) << "tried again";
    EXPECT_FALSE(atarist_take_write_back_failure(h, &failure)) << "the same failure is not handed out again";
    EXPECT_FALSE(atarist_write_back_disks(h));
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(std::string(failure.path), disk1);
    EXPECT_EQ(std::string(failure.reason), c.reason);
    EXPECT_EQ(readFile(c.cause == HeldCase::folderGone ? moved + "/disk1.st" : disk1), before);

    if (c.cause == HeldCase::folderGone) {
        ASSERT_EQ(unlink(folder.c_str()), 0);
        ASSERT_EQ(rename(moved.c_str(), folder.c_str()), 0);
    } else {
        limit.reset();
    }
    st.writeBackIdleDisks();
    EXPECT_NE(st.heldDisk(0), nullptr) << "not before the spell";
    g_hostNow += std::chrono::seconds(AtariST::kIdleWriteBackSeconds);
    st.writeBackIdleDisks();
    EXPECT_EQ(st.heldDisk(0), nullptr) << "let go once saved";
    EXPECT_EQ(readFile(disk1), after);
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_SAVED) << "saved at last, said once";
    EXPECT_EQ(std::string(failure.path), disk1);
    EXPECT_FALSE(atarist_write_back_failure_waiting(h));
    EXPECT_TRUE(atarist_insert_disk_a(h, file(3).c_str())) << "the drive takes other disks again";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, HeldDisks,
    ::testing::Values(
        HeldCase{"end_of_change_folder_gone", HeldCase::endOfChange, HeldCase::folderGone,
                 "its folder is gone (Not a directory)"},
        HeldCase{"end_of_change_size_limit", HeldCase::endOfChange, HeldCase::sizeLimit,
                 "it cannot be written (File too large)"},
        HeldCase{"taken_out_folder_gone", HeldCase::takenOut, HeldCase::folderGone, "its folder is gone (Not a directory)"},
        HeldCase{"taken_out_size_limit", HeldCase::takenOut, HeldCase::sizeLimit, "it cannot be written (File too large)"},
        HeldCase{"eject_folder_gone", HeldCase::eject, HeldCase::folderGone, "its folder is gone (Not a directory)"},
        HeldCase{"eject_size_limit", HeldCase::eject, HeldCase::sizeLimit, "it cannot be written (File too large)"}),
    [](const ::testing::TestParamInfo<HeldCase> &info) { return std::string(info.param.name); });

// While a disk is kept the drive ejects none (the disk the guest sees could
// not be kept too); the same file put in again takes the kept disk back into
// the drive with the guest's bytes, not the file's.
TEST_F(DiskChangeOnTheController, TheSameFileAgainTakesTheKeptDiskBack)
{
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    writeSector(0x11);
    ASSERT_TRUE(m->insertDiskA(file(2).c_str()));
    writeSector(0x22, 4);
    std::vector<std::uint8_t> after = diskImage(1);
    std::fill(after.begin() + 2 * 512, after.begin() + 3 * 512, 0x11);
    std::fill(after.begin() + 3 * 512, after.begin() + 4 * 512, 0x22);
    {
        storagetest::FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        handsChange();
        ASSERT_NE(m->heldDisk(0), nullptr);
        atarist_eject_disk_a(h);
        EXPECT_TRUE(atarist_disk_a_inserted(h));
        EXPECT_EQ(refusal(*m), "Disk A stays in: the changes to " + file(1) +
                                   ", which left the drive, cannot be saved yet: it cannot be written (File too large)");
        EXPECT_TRUE(atarist_insert_disk_a(h, file(1).c_str()));
        atarist_eject_disk_a(h);
        EXPECT_TRUE(atarist_disk_a_inserted(h)) << "disk 2, still to leave, may need the drive's keeping";
        EXPECT_EQ(refusal(*m), "Disk A stays in: its changes cannot be saved to " + file(1) +
                                   ": it cannot be written (File too large)");
    }
    EXPECT_EQ(m->heldDisk(0), nullptr);
    EXPECT_TRUE(m->drive(0)->modified);
    EXPECT_EQ(std::vector<std::uint8_t>(m->drive(0)->data.get(), m->drive(0)->data.get() + m->drive(0)->size), after);
    std::vector<std::uint8_t> saved = diskImage(1);
    std::fill(saved.begin() + 2 * 512, saved.begin() + 3 * 512, 0x11);
    EXPECT_EQ(readFile(file(1)), saved) << "the file has only what went back before the change";
    EXPECT_TRUE(m->changeUnderWay(0)) << "TOS sees disk 2 go";
    handsChange();
    EXPECT_EQ(diskRead(), 1);
    EXPECT_TRUE(atarist_write_back_disks(h));
    EXPECT_EQ(readFile(file(1)), after);
}

// The write-protect switch turned on after the guest wrote, as a user does
// to guard a disk: like the tab of a real disk it refuses the guest's later
// writes only; what the guest wrote before reaches the image whatever ends
// the disk's stay, and nothing is handed out as a failure.
struct SwitchCase {
    const char *name;
    bool duringAChange; // the write goes to disk 1 on its way out of a change to disk 2
    std::function<void(DiskChangeOnTheController &)> then;
};

void PrintTo(const SwitchCase &c, std::ostream *os) { *os << c.name; }

class SwitchOn : public DiskChangeOnTheController, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchOn, TheChangesMadeBeforeItStillReachTheImage)
{
    const SwitchCase &c = GetParam();
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    if (c.duringAChange) {
        ASSERT_TRUE(m->insertDiskA(file(2).c_str()));
        ASSERT_TRUE(m->changeUnderWay(0));
    }
    EXPECT_EQ(writeSector(0x5A) & WD1772::kWriteProtect, 0);
    atarist_set_write_protect_a(h, true);
    if (!c.duringAChange) {
        EXPECT_NE(writeSector(0x6B, 4) & WD1772::kWriteProtect, 0) << "a later write is refused";
    }
    c.then(*this);
    std::vector<std::uint8_t> want = diskImage(1);
    std::fill(want.begin() + 2 * 512, want.begin() + 3 * 512, 0x5A);
    EXPECT_EQ(readFile(file(1)), want);
    EXPECT_EQ(m->heldDisk(0), nullptr);
    EXPECT_FALSE(atarist_write_back_failure_waiting(h)) << "nothing failed";
}

const auto kWriteBackAtTheEnd = [](DiskChangeOnTheController &t) {
    EXPECT_TRUE(atarist_write_back_disks(reinterpret_cast<atarist_handle>(&t.machine())));
};

INSTANTIATE_TEST_SUITE_P(
    Moments, SwitchOn,
    ::testing::Values(SwitchCase{"during_a_change_that_ends",
                                 true,
                                 [](DiskChangeOnTheController &t) {
                                     t.handsChange();
                                     EXPECT_FALSE(t.machine().changeUnderWay(0));
                                 }},
                      SwitchCase{"during_a_change_at_its_bound", true,
                                 [](DiskChangeOnTheController &t) { t.runSeconds(DiskChange::kBoundSeconds + 0.1); }},
                      SwitchCase{"during_a_change_then_the_end", true, kWriteBackAtTheEnd},
                      SwitchCase{"then_an_eject", false, [](DiskChangeOnTheController &t) { EXPECT_TRUE(t.machine().ejectDiskA()); }},
                      SwitchCase{"then_another_disk", false,
                                 [](DiskChangeOnTheController &t) { EXPECT_TRUE(t.machine().insertDiskA(t.file(2).c_str())); }},
                      SwitchCase{"then_the_idle_write_back", false,
                                 [](DiskChangeOnTheController &t) { t.runSeconds(AtariST::kIdleWriteBackSeconds + 0.1); }},
                      SwitchCase{"then_the_end", false, kWriteBackAtTheEnd}),
    [](const ::testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.name); });

// The names in a folder, "." and ".." left out.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint32_t modeOf(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? std::uint32_t(st.st_mode & 07777) : 0xFFFF;
}

// At the last write-back (the program ends: a signal, the script's end)
// changes whose file cannot take them for a cause no file beside it mends
// (the image's folder removed, or a file in its place) go to the user's
// data folder, made private, in one file a disk with the image's permission
// bits, handed out once; the disk then belongs to that file, which a later
// round replaces. A disk in its drive, one on its way out of a change, one
// the machine keeps since it left.
struct LastCase {
    const char *name;
    enum Where { inTheDrive, leaving, kept } where;
    bool fileInTheFoldersPlace;
    const char *reason;
};

void PrintTo(const LastCase &c, std::ostream *os) { *os << c.name; }

class LastWriteBacks : public DiskChangeOnTheController, public ::testing::WithParamInterface<LastCase> {};

TEST_P(LastWriteBacks, PutWhatTheFileCannotTakeInTheDataFolder)
{
    const LastCase &c = GetParam();
    // A machine no OS has run on, for a disk that leaves its drive at once.
    std::optional<AtariST> fresh;
    if (c.where != LastCase::leaving) fresh.emplace();
    AtariST &st = fresh ? *fresh : *m;
    auto *h = reinterpret_cast<atarist_handle>(&st);
    const std::string folder = scratch.path("last"), moved = folder + ".moved", disk1 = folder + "/disk1.st";
    const std::string data = scratch.path("data") + "/Korvalden", rescued = data + "/disk1 (changes made in Korvalden).st";
    storagetest::DataHome home(scratch.path("data"));
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    floppytest::writeFile(disk1, diskImage(1));
    ASSERT_EQ(chmod(disk1.c_str(), 0600), 0);
    ASSERT_TRUE(st.insertDiskA(disk1.c_str()));
    std::vector<std::uint8_t> after = diskImage(1);
    std::fill(after.begin() + 2 * 512, after.begin() + 3 * 512, 0x11);
    zelvor::FloppyDisk *disk = st.drive(0);
    if (c.where == LastCase::leaving) {
        ASSERT_TRUE(m->insertDiskA(file(2).c_str()));
        ASSERT_TRUE(m->changeUnderWay(0));
        disk = m->leavingDisk(0);
        ASSERT_EQ(disk->path, disk1);
    }
    ASSERT_TRUE(disk->writeSector(0, 0, 3, after.data() + 2 * 512));
    ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
    if (c.fileInTheFoldersPlace) floppytest::writeFile(folder, {'x'});
    if (c.where == LastCase::kept) {
        EXPECT_TRUE(st.ejectDiskA());
        ASSERT_NE(st.heldDisk(0), nullptr);
        disk = nullptr;
    }
    EXPECT_FALSE(atarist_write_back_disks(h)) << "not the last: the changes stay for the folder to come back";
    atarist_write_back_failure failure{};
    while (atarist_take_write_back_failure(h, &failure)) {
        EXPECT_EQ(std::string(failure.reason), c.reason);
        EXPECT_EQ(std::string(failure.kept), "");
    }
    EXPECT_EQ(entries(scratch.path("data")), std::vector<std::string>{}) << "no data folder before the last";

    EXPECT_TRUE(atarist_write_back_disks_last(h));
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_RESCUED);
    EXPECT_EQ(std::string(failure.path), disk1);
    EXPECT_EQ(std::string(failure.reason), c.reason);
    EXPECT_EQ(std::string(failure.kept), rescued);
    EXPECT_FALSE(atarist_take_write_back_failure(h, &failure)) << "handed out once";
    EXPECT_EQ(readFile(rescued), after);
    EXPECT_EQ(modeOf(rescued), 0600u) << "as the image's";
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(st.heldDisk(0), nullptr);
    if (!disk) return;
    EXPECT_EQ(disk->path, rescued) << "the disk belongs to it";
    std::fill(after.begin() + 3 * 512, after.begin() + 4 * 512, 0x22);
    ASSERT_TRUE(disk->writeSector(0, 0, 4, after.data() + 3 * 512));
    EXPECT_TRUE(atarist_write_back_disks_last(h));
    EXPECT_EQ(readFile(rescued), after) << "the next round goes to the same file";
    EXPECT_EQ(entries(data), std::vector<std::string>{"disk1 (changes made in Korvalden).st"});
    EXPECT_FALSE(atarist_write_back_failure_waiting(h));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LastWriteBacks,
    ::testing::Values(LastCase{"in_the_drive_folder_removed", LastCase::inTheDrive, false,
                               "its folder is gone (No such file or directory)"},
                      LastCase{"in_the_drive_a_file_in_the_folders_place", LastCase::inTheDrive, true,
                               "its folder is gone (Not a directory)"},
                      LastCase{"leaving_folder_removed", LastCase::leaving, false,
                               "its folder is gone (No such file or directory)"},
                      LastCase{"kept_a_file_in_the_folders_place", LastCase::kept, true,
                               "its folder is gone (Not a directory)"}),
    [](const ::testing::TestParamInfo<LastCase> &info) { return std::string(info.param.name); });

// The data folder as the XDG rule has it: an XDG_DATA_HOME that names no
// folder the user can write (a file, a folder of another's, a relative
// path) is passed over for ~/.local/share/Korvalden; when that cannot take
// the changes either, the failure gives each reason.
struct DataPlace {
    const char *name;
    enum Xdg { aFile, unwritable, relative } xdg;
    bool homeUsable;
};

void PrintTo(const DataPlace &c, std::ostream *os) { *os << c.name; }

class DataFolders : public floppytest::ImageTest, public ::testing::WithParamInterface<DataPlace> {};

TEST_P(DataFolders, AnUnusableXdgDataHomeIsPassedOverWithItsReason)
{
    const DataPlace &c = GetParam();
    AtariST st;
    auto *h = reinterpret_cast<atarist_handle>(&st);
    storagetest::ReachableFolder place(0777), other(0777), home(0777);
    ASSERT_TRUE(place.ok() && other.ok() && home.ok());
    const std::string disk1 = place.path("disk1.st"), plain = other.path("plain");
    floppytest::writeFile(disk1, diskImage(1));
    floppytest::writeFile(plain, {'x'});
    ASSERT_EQ(chmod(disk1.c_str(), 0666), 0);
    ASSERT_TRUE(st.insertDiskA(disk1.c_str()));
    ASSERT_TRUE(st.drive(0)->writeSector(0, 0, 3, std::vector<std::uint8_t>(512, 0x11).data()));
    ASSERT_EQ(chmod(place.dir().c_str(), 0555), 0);
    ASSERT_EQ(chmod(other.dir().c_str(), 0555), 0);
    const std::string xdg = c.xdg == DataPlace::aFile ? plain : c.xdg == DataPlace::unwritable ? other.dir() : "relative/data";
    const std::string homeDir = c.homeUsable ? home.dir() : plain + "/home";
    storagetest::DataHome data(xdg);
    storagetest::Variable homeVariable("HOME", homeDir);
    {
        storagetest::Unprivileged user;
        ASSERT_TRUE(user.ok());
        st.writeBackIdleDisks(true);
    }
    atarist_write_back_failure failure{};
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(std::string(failure.path), disk1);
    std::string reasons = "its folder cannot be written (Permission denied)";
    if (c.xdg == DataPlace::aFile) reasons += "; no data folder takes them: " + plain + "/Korvalden cannot be made (Not a directory)";
    if (c.xdg == DataPlace::unwritable)
        reasons += "; no data folder takes them: " + other.dir() + "/Korvalden cannot be made (Permission denied)";
    if (c.homeUsable) {
        const std::string kept = home.dir() + "/.local/share/Korvalden/disk1 (changes made in Korvalden).st";
        EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_SAVED_ELSEWHERE);
        EXPECT_EQ(std::string(failure.kept), kept);
        std::vector<std::uint8_t> after = diskImage(1);
        std::fill(after.begin() + 2 * 512, after.begin() + 3 * 512, 0x11);
        EXPECT_EQ(readFile(kept), after);
        EXPECT_EQ(modeOf(home.dir() + "/.local/share/Korvalden"), 0700u);
    } else {
        reasons += std::string(c.xdg == DataPlace::relative ? "; no data folder takes them: " : "; ") + plain +
                   "/home cannot be made (Not a directory)";
        EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_NOT_SAVED);
        EXPECT_EQ(std::string(failure.reason), reasons) << "each reason";
        EXPECT_TRUE(st.drive(0)->modified) << "the changes stay in the drive";
    }
    EXPECT_EQ(readFile(disk1), diskImage(1));
}

INSTANTIATE_TEST_SUITE_P(
    Places, DataFolders,
    ::testing::Values(DataPlace{"xdg_a_file", DataPlace::aFile, true}, DataPlace{"xdg_unwritable", DataPlace::unwritable, true},
                      DataPlace{"xdg_a_file_home_unusable", DataPlace::aFile, false},
                      DataPlace{"xdg_unwritable_home_unusable", DataPlace::unwritable, false},
                      DataPlace{"xdg_relative_home_unusable", DataPlace::relative, false}),
    [](const ::testing::TestParamInfo<DataPlace> &info) { return std::string(info.param.name); });

// A disk that cannot be saved, tried again after every idle spell, first on
// its way out of a change and then kept by the machine, with a bridge user
// that never takes what is handed out: one record waits per file and
// reason, with the latest word on it.
TEST_F(DiskChangeOnTheController, FailuresNoOneTakesWaitOncePerFileAndReason)
{
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    g_hostNow = std::chrono::steady_clock::now();
    m->hostClock = [] { return g_hostNow; };
    ASSERT_TRUE(m->insertDiskA(file(2).c_str()));
    writeSector(0x22); // to disk 1, on its way out
    storagetest::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    auto spells = [&](int n) {
        for (int i = 0; i < n; i++) {
            g_hostNow += std::chrono::seconds(AtariST::kIdleWriteBackSeconds);
            m->writeBackIdleDisks();
        }
    };
    spells(5);
    handsChange();
    ASSERT_NE(m->heldDisk(0), nullptr);
    spells(5);
    int waiting = 0;
    atarist_write_back_failure failure{};
    while (atarist_take_write_back_failure(h, &failure)) {
        waiting++;
        EXPECT_EQ(std::string(failure.path), file(1));
        EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_HELD) << "the latest word";
    }
    EXPECT_EQ(waiting, 1);
}

// A bridge user that takes each failure at once: a disk ejected with
// changes its file cannot take is told once as it goes, not a second time
// with the same words when it leaves the controller for the machine's
// keeping at the end of the change.
TEST_F(DiskChangeOnTheController, AFailureTakenAtOnceIsNotHandedOutAgainAsTheDiskLeaves)
{
    auto *h = reinterpret_cast<atarist_handle>(m.get());
    writeSector(0x11);
    storagetest::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(m->ejectDiskA());
    atarist_write_back_failure failure{};
    ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
    EXPECT_EQ(std::string(failure.path), file(1));
    handsChange();
    ASSERT_NE(m->heldDisk(0), nullptr);
    EXPECT_FALSE(atarist_take_write_back_failure(h, &failure))
        << "handed out again as kind " << failure.kind << ": " << failure.reason;
}

// A disk whose file cannot take its changes keeps the one file they moved
// to through every later write-back, also when the image goes in again (it
// goes in as that file, with every change); that file, like one kept beside
// an image changed on the host, is no more open to others than the image,
// and the image changed on the host goes in again as itself.
TEST_F(DiskChangeOnTheController, ADiskKeepsTheOneFileItsChangesMovedTo)
{
    AtariST st;
    auto *h = reinterpret_cast<atarist_handle>(&st);
    storagetest::ReachableFolder place(0777), home(0777);
    ASSERT_TRUE(place.ok() && home.ok());
    storagetest::DataHome data(home.dir());
    const std::string disk1 = place.path("disk1.st");
    floppytest::writeFile(disk1, diskImage(1));
    ASSERT_EQ(chmod(disk1.c_str(), 0640), 0);
    ASSERT_TRUE(st.insertDiskA(disk1.c_str()));
    ASSERT_EQ(chmod(place.dir().c_str(), 0555), 0);
    std::vector<std::uint8_t> after = diskImage(1);
    {
        storagetest::Unprivileged user;
        ASSERT_TRUE(user.ok());
        for (int round = 1; round <= 5; round++) {
            ASSERT_TRUE(st.insertDiskA(disk1.c_str()));
            std::fill(after.begin() + (round + 1) * 512, after.begin() + (round + 2) * 512, std::uint8_t(round));
            ASSERT_TRUE(st.drive(0)->writeSector(0, 0, round + 2, after.data() + (round + 1) * 512));
            st.writeBackIdleDisks(true);
        }
    }
    const std::string kept = home.path("Korvalden/disk1 (changes made in Korvalden).st");
    EXPECT_EQ(st.drive(0)->path, kept);
    EXPECT_EQ(entries(home.path("Korvalden")), std::vector<std::string>{"disk1 (changes made in Korvalden).st"});
    EXPECT_EQ(readFile(kept), after) << "every round's changes";
    EXPECT_EQ(modeOf(kept), 0640u);
    int told = 0;
    atarist_write_back_failure failure{};
    while (atarist_take_write_back_failure(h, &failure)) told++;
    EXPECT_EQ(told, 1);

    // The machine's version beside an image of mode 600 changed on the host.
    ASSERT_EQ(chmod(place.dir().c_str(), 0777), 0);
    const std::string disk2 = place.path("disk2.st");
    floppytest::writeFile(disk2, diskImage(2));
    ASSERT_EQ(chmod(disk2.c_str(), 0600), 0);
    ASSERT_TRUE(st.insertDiskB(disk2.c_str()));
    ASSERT_TRUE(st.drive(1)->writeSector(0, 0, 3, after.data() + 2 * 512));
    floppytest::writeFile(disk2, diskImage(3));
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, disk2.c_str(), old, 0), 0);
    st.writeBackIdleDisks(true);
    EXPECT_EQ(modeOf(place.path("disk2 (changes made in Korvalden).st")), 0600u);
    ASSERT_TRUE(st.insertDiskB(disk2.c_str()));
    EXPECT_EQ(st.drive(1)->path, disk2) << "the host's version, as the user asks";
}

} // namespace
