// The scheduler on a machine: reset times, frame geometry, MFP timer arming,
// the interrupt level, completion events and the frame loop.
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Scheduler.h"
#include "chips/MFP68901.h"
#include "chips/VideoChip.h"
#include "storage/ACSI.h"
#include "TestRom.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using zelvor::AtariST;
using zelvor::MFP68901;
using zelvor::Scheduler;

namespace {

constexpr std::uint64_t kNever = Scheduler::kNever;

class Sched : public ::testing::Test {
protected:
    void SetUp() override
    {
        zelvor::clearBreakpointHit();
        m.selectMonitor(0);
        std::string path = testrom::loopRom().write("sched.img");
        ASSERT_TRUE(m.loadRom(path.c_str()));
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        m.selectMonitor(0);
        zelvor::clearBreakpointHit();
    }
    Scheduler &s() { return *m.sched; }
    zelvor::quarn::Quarn &core() { return *m.cpuController->core; }
    // Moves the CPU clock to t and lets the scheduler see it.
    void advanceTo(std::uint64_t t)
    {
        core().clock = std::int64_t(t);
        s().dispatch();
    }
    AtariST m;
};

TEST_F(Sched, ResetRebasesOnTheClock)
{
    for (int monitor : {0, 1}) {
        m.selectMonitor(monitor);
        core().clock = 1000;
        s().reset();
        int line = monitor ? 224 : 512, frame = monitor ? 112224 : 160256;
        EXPECT_EQ(s().lineCycles, line);
        EXPECT_EQ(s().frameCycles, frame);
        EXPECT_EQ(s().hbl, 1000u + line);
        EXPECT_EQ(s().vbl, 1000u + frame + 64);
        EXPECT_EQ(s().ikbdTime, 1000u + frame);
        EXPECT_EQ(s().next, 1000u + line);
        for (auto t : {s().timerA, s().timerB, s().timerC, s().timerD, s().fdc, s().dmaTime}) EXPECT_EQ(t, kNever);

        // HBLs and VBLs keep their steps.
        advanceTo(1000 + line);
        EXPECT_EQ(s().hbl, 1000u + 2 * line);
        advanceTo(1000 + frame + 64);
        EXPECT_EQ(s().frameCount, 1u);
        EXPECT_EQ(s().vbl, 1000u + 2 * frame + 64);
        EXPECT_EQ(s().frameStart, 1000u + frame + 64);
    }
    // VDI runs on colour timing; a 60 Hz switch reshapes colour only.
    m.selectMonitor(2);
    EXPECT_EQ(s().frameCycles, 160256);
    s().setRefresh60Hz(true);
    EXPECT_EQ(s().lineCycles, 508);
    EXPECT_EQ(s().frameCycles, 133604);
    m.selectMonitor(1);
    s().setRefresh60Hz(true);
    EXPECT_EQ(s().frameCycles, 112224);
}

TEST_F(Sched, MfpTimersArmByControlAndCount)
{
    struct Case {
        int timer, control, data;
        std::uint64_t delta;
    };
    const Case cases[] = {
        {0, 1, 0, 13 * 256}, {0, 7, 1, 652}, {0, 8, 10, kNever}, {0, 9, 10, kNever}, {0, 0, 10, kNever},
        {1, 3, 100, 52 * 100}, {2, 4, 192, 163 * 192}, {3, 1, 2, 26}, {3, 0, 2, kNever}, {2, 5, 0, 208 * 256},
    };
    for (const Case &c : cases) {
        core().clock = 5000;
        s().reset();
        m.mfp->reset();
        auto &t = m.mfp->timers[c.timer];
        t.control = std::uint8_t(c.control);
        t.data = std::uint8_t(c.data);
        t.count = std::uint32_t(c.data);
        std::uint64_t *slot[4] = {&s().timerA, &s().timerB, &s().timerC, &s().timerD};
        switch (c.timer) {
        case 0: s().scheduleTimerA(); break;
        case 1: s().scheduleTimerB(); break;
        case 2: s().scheduleTimerC(); break;
        default: s().scheduleTimerD(); break;
        }
        EXPECT_EQ(*slot[c.timer], c.delta == kNever ? kNever : 5000 + c.delta) << c.timer << "/" << c.control;
        if (c.delta != kNever) {
            EXPECT_EQ(s().next, std::min(5000 + c.delta, s().hbl));
        }
    }
}

TEST_F(Sched, TimerExpiryRaisesTheChannelAndRearms)
{
    core().clock = 0;
    s().reset();
    m.mfp->writeRegister(0xFFFA07, 0x20); // IERA: Timer A
    m.mfp->writeRegister(0xFFFA13, 0x20); // IMRA
    m.mfp->writeRegister(0xFFFA1F, 10);   // TADR
    m.mfp->writeRegister(0xFFFA19, 1);    // TACR: delay, prescale 4
    EXPECT_EQ(s().timerA, 130u);
    advanceTo(130);
    EXPECT_EQ(s().timerA, 260u) << "re-armed from the reloaded count";
    EXPECT_TRUE(m.mfp->hasPendingInterrupt());
    EXPECT_EQ(s().ipl, 6);
    EXPECT_EQ(core().ipl, 6) << "the CPU was told";
}

// A timer whose channel is disabled leaves the event minimum after its first
// underflow; its time and count stay on the period grid, and enabling the
// channel brings it back as an event.
TEST_F(Sched, TimerWithItsChannelDisabledStaysOnItsPeriodGrid)
{
    struct Case {
        int timer;
        std::uint32_t control, data, enable; // register addresses of the MFP
        std::uint8_t mode, bit;
        std::uint64_t period;
    };
    const Case cases[] = {
        {0, 0xFFFA19, 0xFFFA1F, 0xFFFA07, 1, 0x20, 130},
        {1, 0xFFFA1B, 0xFFFA21, 0xFFFA07, 2, 0x01, 320},
        {2, 0xFFFA1D, 0xFFFA23, 0xFFFA09, 0x10, 0x20, 130},
        {3, 0xFFFA1D, 0xFFFA25, 0xFFFA09, 3, 0x10, 520},
    };
    for (const Case &c : cases) {
        core().clock = 0;
        s().reset();
        m.mfp->reset();
        m.mfp->writeRegister(c.data, 10);
        m.mfp->writeRegister(c.control, c.mode);
        ASSERT_EQ(s().timerEventTime(c.timer), c.period) << c.timer;
        EXPECT_EQ(s().next, std::min(c.period, s().hbl)) << "armed like any event";

        const std::uint8_t pendingReg = c.timer < 2 ? MFP68901::IPRA : MFP68901::IPRB;
        advanceTo(c.period + 2);
        EXPECT_EQ(s().next, std::min({s().hbl, s().vbl, s().ikbdTime, s().timerBLine}))
            << c.timer << ": out of the minimum after an underflow with nothing to raise";
        EXPECT_EQ(m.mfp->regs[pendingReg] & c.bit, 0);

        // Far on, the time is the next point of the grid from the parking underflow.
        const std::uint64_t parkedAt = c.period + 2;
        advanceTo(parkedAt + 7 * c.period + 5);
        EXPECT_EQ(s().timerEventTime(c.timer), parkedAt + 8 * c.period) << c.timer;
        // The data register reads the count the time left gives.
        std::uint8_t count = m.mfp->readRegister(c.data);
        EXPECT_EQ(count, 10) << "just after an underflow the count reads as the reload value";

        // Enabling the channel makes the timer an event again, at the same
        // next underflow: the timer kept counting.
        m.mfp->writeRegister(c.enable, c.bit);
        const std::uint64_t grid = parkedAt + 8 * c.period;
        EXPECT_EQ(s().parked, 0) << c.timer;
        EXPECT_EQ(s().timerEventTime(c.timer), grid);
        EXPECT_EQ(s().next, std::min({grid, s().hbl, s().timerBLine})) << c.timer;
        advanceTo(grid);
        EXPECT_EQ(m.mfp->regs[pendingReg] & c.bit, c.bit) << c.timer << ": the enabled underflow raises its channel";
        EXPECT_EQ(s().timerEventTime(c.timer), grid + c.period);
    }
}

TEST_F(Sched, InterruptLevelAndAcknowledge)
{
    core().clock = 0;
    s().reset();
    s().vblPending = true;
    s().hblPending = true;
    s().dispatch();
    EXPECT_EQ(s().ipl, 4);
    core().onInterruptAck(4);
    EXPECT_FALSE(s().vblPending);
    EXPECT_TRUE(s().hblPending);
    EXPECT_EQ(core().irqMode, zelvor::quarn::IrqMode::AUTO);
    s().dispatch();
    EXPECT_EQ(s().ipl, 2);
    core().onInterruptAck(2);
    s().dispatch();
    EXPECT_EQ(s().ipl, 0);

    // An MFP interrupt wins over VBL and HBL; its acknowledge leaves them pending.
    s().vblPending = s().hblPending = true;
    m.mfp->regs[MFP68901::IERB] = m.mfp->regs[MFP68901::IMRB] = 0x20;
    m.mfp->raise(MFP68901::kTimerC);
    s().dispatch();
    EXPECT_EQ(s().ipl, 6);
    core().onInterruptAck(6);
    EXPECT_EQ(core().irqMode, zelvor::quarn::IrqMode::USER);
    EXPECT_EQ(core().readIrqUserVector(6), 0x45) << "VR $40 | channel 5";
    EXPECT_TRUE(s().vblPending && s().hblPending);
    s().dispatch();
    EXPECT_EQ(s().ipl, 4);
}

TEST_F(Sched, CompletionEvents)
{
    core().clock = 100;
    s().reset();
    for (int n : {0, -5}) {
        s().scheduleFdcEvent(1000);
        s().scheduleFdcEvent(n);
        EXPECT_EQ(s().fdc, kNever) << n;
    }
    s().scheduleFdcEvent(50);
    EXPECT_EQ(s().fdc, 150u);
    EXPECT_EQ(s().next, 150u);
    advanceTo(150);
    EXPECT_EQ(s().fdc, kNever);

    // An ACSI block moved by DMA: the completion interrupt waits for the DMA
    // event, which fires once and leaves nothing armed.
    std::string image = testrom::tempPath("sched_acsi.img");
    {
        std::vector<char> sector(512 * 4, 1);
        std::ofstream(image, std::ios::binary).write(sector.data(), std::streamsize(sector.size()));
    }
    ASSERT_TRUE(m.acsi->mountImage(image.c_str()));
    m.acsi->acsiEnabled = true;
    m.write8(0xFF860B, 0x80); // DMA address $8000
    for (int i = 0; i < 6; i++) m.acsi->writeCommandByte(i ? 2 : 0, std::uint8_t(i == 0 ? 0x08 : i == 4 ? 1 : 0));
    core().clock = 2000;
    m.acsi->startDmaTransfer();
    // Armed 1000 cycles after the transfer, whose register reads took waits.
    std::uint64_t due = s().dmaTime;
    EXPECT_EQ(due, std::uint64_t(core().clock) + 1000);
    EXPECT_GE(due, 3000u);
    EXPECT_TRUE(m.acsi->isTransferPending());
    EXPECT_EQ(m.read8(0x8000), 1) << "the block is in memory before the interrupt";
    m.mfp->regs[MFP68901::GPIP] |= 0x20;
    advanceTo(due - 1);
    EXPECT_TRUE(m.acsi->isTransferPending());
    advanceTo(due);
    EXPECT_EQ(s().dmaTime, kNever);
    EXPECT_FALSE(m.acsi->isTransferPending());
    EXPECT_EQ(m.mfp->regs[MFP68901::GPIP] & 0x20, 0) << "GPIP5 low: the controller's interrupt";
    m.acsi->unmountImage();
    std::remove(image.c_str());
}

TEST_F(Sched, TimerBLineEventFollowsTheEdgeAndTheOption)
{
    core().clock = 0;
    s().reset();
    m.mfp->writeRegister(0xFFFA1B, 0x08); // Timer B counts events
    advanceTo(512); // HBL: the line starting at 512
    EXPECT_EQ(s().timerBLine, 512u + 376 + 24);
    m.mfp->regs[MFP68901::AER] = 0x08;
    advanceTo(1024);
    EXPECT_EQ(s().timerBLine, 1024u + 56 + 24);
    m.video->timerBPos = false;
    advanceTo(1536);
    EXPECT_EQ(s().timerBLine, kNever);
}

// The line's edge is an event only while Timer B counts events: a count
// switched on before the edge still takes that line's edge, one switched on
// after it waits for the next line.
TEST_F(Sched, TimerBLineEventOnlyWhileTimerBCountsEvents)
{
    core().clock = 0;
    s().reset();
    advanceTo(512);
    EXPECT_EQ(s().timerBLine, kNever) << "Timer B stopped";
    EXPECT_GT(s().next, 512u + 376 + 24) << "no event at the edge";
    advanceTo(512 + 300);
    m.mfp->writeRegister(0xFFFA1B, 0x08);
    EXPECT_EQ(s().timerBLine, 512u + 376 + 24);
    EXPECT_EQ(s().next, 512u + 376 + 24);
    m.mfp->writeRegister(0xFFFA1B, 0x00);
    advanceTo(1024 + 500);
    m.mfp->writeRegister(0xFFFA1B, 0x08);
    EXPECT_EQ(s().timerBLine, kNever) << "past this line's edge";
    advanceTo(1536);
    EXPECT_EQ(s().timerBLine, 1536u + 376 + 24);
    m.mfp->writeRegister(0xFFFA1B, 0x01); // delay mode: the edges count nothing
    advanceTo(2048);
    EXPECT_EQ(s().timerBLine, kNever);
}

TEST_F(Sched, FrameLoopRunsOneFrameInSlicesAndStopsAtABreakpoint)
{
    m.reset(true);
    std::uint64_t c = s().clock;
    s().runFrame();
    EXPECT_GE(s().clock, c + 160256);
    EXPECT_LT(s().clock, c + 160256 + 40);
    EXPECT_EQ(std::uint64_t(core().clock), s().clock);
    EXPECT_GT(s().hbl, s().clock) << "every HBL on the way fired";

    // A breakpoint hit ends the frame after the slice it happened in.
    m.cpuController->addBreakpoint(testrom::kSub);
    c = s().clock;
    s().runFrame();
    EXPECT_TRUE(zelvor::breakpointHitFlag());
    EXPECT_LE(s().clock, c + 512 + 40) << "the first slice ends at the next HBL";

    // A CPU that has not been reset runs nothing and the loop does not spin.
    AtariST fresh;
    std::uint64_t before = fresh.sched->clock;
    fresh.sched->runFrame();
    EXPECT_EQ(fresh.sched->clock, before);
}

} // namespace

namespace {

// A program that waits in STOP for every HBL and VBL interrupt:
//   FC0030 lea $8000,a7 ; move.b #1,$FF8001
//   FC003E move.l #vbl,$70.w ; FC0046 move.l #hbl,$68.w
//   FC004E loop: stop #$2100 ; addq.l #1,d1 ; bra.s loop
//   FC0056 vbl: addq.l #1,d2 ; rte     FC005A hbl: addq.l #1,d3 ; rte
struct Snapshot {
    std::int64_t clock;
    std::uint32_t pc, d1, d2, d3;
    bool operator==(const Snapshot &) const = default;
};

std::vector<Snapshot> runStopProgram(bool debugger)
{
    testrom::Rom rom;
    rom.code(0x30, {0x4FF9, 0x0000, 0x8000, 0x13FC, 0x0001, 0x00FF, 0x8001, 0x21FC, 0x00FC, 0x0056,
                    0x0070, 0x21FC, 0x00FC, 0x005A, 0x0068, 0x4E72, 0x2100, 0x5281, 0x60F8, 0x5282,
                    0x4E73, 0x5283, 0x4E73});
    std::string path = rom.write("stop.img");
    AtariST m;
    EXPECT_TRUE(m.loadRom(path.c_str()));
    std::remove(path.c_str());
    m.reset(true);
    m.resume();
    zelvor::setDebuggerActiveFlag(debugger);
    std::vector<Snapshot> states;
    auto snap = [&] {
        auto &core = *m.cpuController->core;
        states.push_back({core.clock, core.reg.pc, core.reg.d[1], core.reg.d[2], core.reg.d[3]});
    };
    // Odd slices end at many different points of the lines and of the waits.
    for (int i = 0; i < 400; i++) {
        m.runCycles(997 + 2 * (i % 7));
        snap();
    }
    for (int i = 0; i < 3; i++) {
        m.runFrame();
        snap();
    }
    zelvor::setDebuggerActiveFlag(false);
    return states;
}

} // namespace

// The run loop takes the idle steps of a stopped CPU in one go; the debugger
// mode steps one instruction at a time. Both must see the same machine.
TEST(SchedStop, WaitingInStopTakesEveryInterruptAtTheSameCycle)
{
    zelvor::clearBreakpointHit();
    std::vector<Snapshot> fast = runStopProgram(false);
    std::vector<Snapshot> stepped = runStopProgram(true);
    ASSERT_EQ(fast.size(), stepped.size());
    for (std::size_t i = 0; i < fast.size(); i++) {
        ASSERT_EQ(fast[i], stepped[i]) << "slice " << i << ": clock " << fast[i].clock << " vs "
                                       << stepped[i].clock << ", pc " << std::hex << fast[i].pc << " vs "
                                       << stepped[i].pc;
    }
    const Snapshot &last = fast.back();
    EXPECT_GT(last.d2, 2u) << "VBL interrupts were taken";
    EXPECT_GT(last.d3, 500u) << "HBL interrupts were taken";
    // Each wake-up runs the loop once; an HBL and a VBL due together share one.
    EXPECT_LE(last.d1, last.d2 + last.d3);
    EXPECT_GT(last.d1, last.d3 / 2) << "the interrupts woke the CPU from STOP";
}
