// The WD1772 through the DMA window: type I head motion and status bits,
// READ ADDRESS, FORCE INTERRUPT, the unsupported track commands, and the
// status of absent and empty drives.
#include "FloppyTestSupport.h"

#include "machine/CpuController.h"
#include "machine/Scheduler.h"
#include "storage/DMAController.h"
#include "storage/FloppyDisk.h"
#include "storage/WD1772.h"

#include <gtest/gtest.h>

using zelvor::WD1772;

namespace {

// Each test writes commands through the register helper, then compares the status read back and
// the chip's own members with fixed values. The drive is picked with portA before a command, and
// finish() follows where the test wants the status after completion. Every test gets a new machine
// and disk image, but the READ ADDRESS counter is static and carries over from one test to the
// next.
class Fdc : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string p = scratch.path("a.st");
        // Expected values below rest on this geometry: track 90 lies beyond its 80 tracks, and
        // READ ADDRESS wraps after 9 sectors.
        floppytest::writeFile(p, floppytest::patternImage(80, 2, 9));
        ASSERT_TRUE(m.insertDiskA(p.c_str()));
        // The drive lines are active low: 0x05 holds bit 1 low for A and bit 2 high for B, and
        // 0x03 is the reverse. Bit 0 high means side 0.
        regs.portA(0x05); // drive A, side 0
    }
    // Lets the delayed completion fire.
    void finish()
    {
        // The clock is moved by hand, with no instruction run, so that the completion is due when
        // dispatch() looks.
        m.cpuController->core->clock += 2000;
        m.sched->dispatch();
    }
    // A reference, so a test can place drive A's head apart from the track register.
    int &head() { return m.fdc->headTrack[0]; }

    // Members are destroyed in reverse order: the machine goes before the folder holding its disk
    // image, and regs, bound to m, goes first.
    floppytest::ScratchDir scratch;
    zelvor::AtariST m;
    floppytest::FloppyRegisters regs{m};
};

TEST_F(Fdc, RestoreStatusBeforeAndAfterCompletion)
{
    head() = 5;
    m.fdc->track = 5;
    regs.command(0x00);
    // 0x80 motor + 0x20 spin-up + 0x04 track 0. The track 0 bit shows the head has already moved
    // before finish(), which only drops the motor bit.
    EXPECT_EQ(regs.fdcStatus(), 0xA4) << "motor on, spin-up, track 0";
    finish();
    EXPECT_EQ(regs.fdcStatus(), 0x24) << "motor off at the end";
    EXPECT_EQ(head(), 0);
    EXPECT_EQ(m.fdc->track, 0);
}

TEST_F(Fdc, TypeOneCommands)
{
    // A seek moves the head by data minus track: from 10 with track 4 and data 6 it goes to 12.
    // With verify, head 0 against track 90 adds record not found, 0x10, giving 0x34.
    struct Case {
        const char *what;
        int headBefore, trackBefore, dataReg, stepDir;
        std::uint8_t command;
        int headAfter, trackAfter, stepAfter;
        std::uint8_t status; // after completion
    } cases[] = {
        {"seek", 0, 0, 30, 1, 0x10, 30, 30, 1, 0x20},
        {"seek beyond the disk parks at 0", 0, 0, 90, 1, 0x10, 0, 90, 1, 0x24},
        {"seek beyond the disk with verify", 0, 0, 90, 1, 0x14, 0, 90, 1, 0x34},
        {"seek relative to the track register", 10, 4, 6, 1, 0x10, 12, 6, 1, 0x20},
        {"verify on the right track", 12, 12, 12, 1, 0x14, 12, 12, 1, 0x20},
        {"step in on the last track", 79, 79, 0, 1, 0x40, 80, 79, 1, 0x20},
        {"step in past it does nothing", 80, 80, 0, 1, 0x40, 80, 80, 1, 0x20},
        {"step in with update", 3, 3, 0, -1, 0x50, 4, 4, 1, 0x20},
        {"step out at 0", 0, 0, 0, 1, 0x60, 0, 0, -1, 0x24},
        {"step out with update", 6, 6, 0, 1, 0x70, 5, 5, -1, 0x20},
        {"step has no lower limit", 0, 0, 0, -1, 0x20, -1, 0, -1, 0x20},
        {"step with update wraps the register", 0, 0, 0, -1, 0x30, -1, 255, -1, 0x20},
        {"step follows the last direction", 7, 7, 0, 1, 0x30, 8, 8, 1, 0x20},
    };
    for (const Case &c : cases) {
        head() = c.headBefore;
        m.fdc->track = std::uint8_t(c.trackBefore);
        // Plain STEP goes this way, while STEP IN and STEP OUT overwrite it, even when the head
        // cannot move.
        m.fdc->stepDirection = c.stepDir;
        regs.fdcRegister(3, std::uint8_t(c.dataReg));
        regs.command(c.command);
        finish();
        EXPECT_EQ(head(), c.headAfter) << c.what;
        EXPECT_EQ(m.fdc->track, c.trackAfter) << c.what;
        EXPECT_EQ(m.fdc->stepDirection, c.stepAfter) << c.what;
        EXPECT_EQ(regs.fdcStatus(), c.status) << c.what;
    }
}

TEST_F(Fdc, AbsentAndEmptyDrives)
{
    regs.portA(0x07); // both drive lines high: none selected
    EXPECT_EQ(m.fdc->selectedDrive, -1);
    EXPECT_EQ(regs.fdcStatus(), 0x4C);
    regs.command(0x00);
    // The stored status is compared here, because a register read with no drive selected gives
    // 0x4C.
    EXPECT_EQ(m.fdc->status, 0x90) << "RNF and motor";
    regs.portA(0x01); // both lines low: none either
    EXPECT_EQ(m.fdc->selectedDrive, -1);
    EXPECT_EQ(regs.fdcStatus(), 0x4C);

    regs.portA(0x03); // drive B, which is empty
    EXPECT_EQ(m.fdc->selectedDrive, 1);
    EXPECT_EQ(regs.fdcStatus(), 0x4C);
    regs.command(0x80);
    EXPECT_EQ(m.fdc->status & 0x10, 0x10);
    EXPECT_TRUE(floppytest::logged("No disk in drive 1"));
    EXPECT_EQ(m.fdc->headTrack[1], 0);
    regs.command(0x40);
    EXPECT_EQ(m.fdc->headTrack[1], 1) << "an empty drive still steps, up to 84";

    regs.portA(0x05);
    m.driveA->writeProtected = true;
    regs.command(0x00);
    finish();
    // 0x24 as after any restore, plus 0x40 for write protect.
    EXPECT_EQ(regs.fdcStatus(), 0x64) << "write protect shows in every status read";
}

TEST_F(Fdc, ReadAddressCountsSectorsRound)
{
    head() = 17;
    m.fdc->track = 17;
    m.write8(0xFF860B, 0x20); // the ID goes to $2000
    // Taken as a base because earlier commands in the same process may have advanced it.
    std::uint32_t n = WD1772::readAddressCount();
    for (int i = 1; i <= 3; i++) {
        m.dma->slowFDC = false;
        regs.command(0xC0);
        EXPECT_EQ(m.fdc->idField[0], 17);
        EXPECT_EQ(m.fdc->idField[1], 0);
        // With n = 7 the three passes give sectors 9, 1 and 2.
        EXPECT_EQ(m.fdc->idField[2], (n + std::uint32_t(i)) % 9 + 1) << i;
        // Size code 2 stands for 512 bytes, 128 shifted left by 2.
        EXPECT_EQ(m.fdc->idField[3], 2);
        EXPECT_EQ(m.fdc->sector, 17) << "the sector register holds the head's track";
        EXPECT_EQ(regs.fdcStatus() & 0x10, 0);
    }
    EXPECT_EQ(WD1772::readAddressCount(), n + 3);
}

TEST_F(Fdc, ForceInterruptAndTrackCommands)
{
    m.dma->slowFDC = false;
    regs.command(0xD8);
    EXPECT_TRUE(m.fdc->fdcInt);
    EXPECT_TRUE(floppytest::logged("FORCE INTERRUPT 0xD8 (fdcInt=1)"));
    // Sent while the hold is set, since only then can the check show that 0xD4 does not clear it.
    regs.command(0xD4);
    EXPECT_TRUE(m.fdc->fdcInt) << "other forms leave the hold alone";
    EXPECT_TRUE(floppytest::logged("FORCE INTERRUPT 0xD4"));
    regs.command(0xD0);
    EXPECT_FALSE(m.fdc->fdcInt);
    EXPECT_EQ(m.fdc->status, 0x80);

    for (std::uint8_t c : {std::uint8_t(0xE0), std::uint8_t(0xF0)}) {
        // Cleared on each pass so that the flag left by 0xE0 cannot satisfy the check for 0xF0.
        m.dma->completionPending = false;
        m.dma->slowFDC = true;
        regs.command(c);
        EXPECT_EQ(m.fdc->status, 0x90) << int(c);
        EXPECT_TRUE(m.dma->completionPending) << "track commands complete like type I";
    }
    EXPECT_TRUE(floppytest::logged("READ TRACK (not implemented)"));
    EXPECT_TRUE(floppytest::logged("WRITE TRACK/FORMAT (not implemented)"));
}

TEST_F(Fdc, ResetAndHeadsSurviveADiskChange)
{
    head() = 9;
    // Values unlike those after a reset, so the checks below prove that reset() changed them.
    m.fdc->stepDirection = -1;
    m.fdc->fdcInt = true;
    std::string p = scratch.path("b.st");
    floppytest::writeFile(p, floppytest::patternImage(80, 2, 9));
    ASSERT_TRUE(m.insertDiskA(p.c_str()));
    EXPECT_EQ(head(), 9) << "the head stays where it was";
    // Emptied so that the reset lines found below come from this reset() and not from an earlier
    // one.
    zelvor::Logger::instance().clear();
    m.fdc->reset();
    EXPECT_EQ(head(), 0);
    EXPECT_EQ(m.fdc->sector, 1);
    EXPECT_EQ(m.fdc->stepDirection, 1);
    EXPECT_FALSE(m.fdc->fdcInt);
    EXPECT_EQ(m.fdc->selectedDrive, 0);
    EXPECT_TRUE(floppytest::logged("Reset - Drive 0 skipBootSector=ON"));
    EXPECT_TRUE(floppytest::logged("Reset - Drive 1 skipBootSector=ON"));
}

TEST_F(Fdc, StateDump)
{
    head() = 12;
    m.fdc->track = 12;
    m.fdc->data = 0x2A;
    // The head goes 12 + (42 - 12) = 42 and matches the track register, so RNF stays 0. Without
    // finish() the motor bit is still on in the dump.
    regs.command(0x14); // SEEK with verify: spin-up, motor
    m.fdc->dumpState();
    for (const char *line : {"│ FDC WD1772 STATE (simplified)", "│ Status:  0xA0", "│ Track:    42", "│ Data:    0x2A",
                             "│ Drive:    0", "│ Side:     0", "│ Head A:  Track 42", "│ Head B:  Track 0",
                             "│   BUSY=0 DRQ=0 T0=0 CRC=0", "│   RNF=0 SPIN=1 WP=0 MOT=1"})
        EXPECT_TRUE(floppytest::logged(line)) << line;
}

} // namespace
