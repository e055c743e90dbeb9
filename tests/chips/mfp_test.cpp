// The MFP 68901 on a machine: register map, timer periods in CPU cycles,
// delay-mode data reads, event counting, acknowledge vectors, priorities with
// software end-of-interrupt, in-service clearing and GPIP edges.
#include "chips/IKBD.h"
#include "chips/MFP68901.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "../machine/TestRom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zelvor::MFP68901;
using zelvor::Scheduler;

namespace {

constexpr std::uint64_t kNever = Scheduler::kNever;
constexpr std::uint32_t kBase = 0xFFFA00;

// Register addresses as the CPU sees them.
enum : std::uint32_t {
    GPIP = 0xFFFA01, AER = 0xFFFA03, DDR = 0xFFFA05, IERA = 0xFFFA07, IERB = 0xFFFA09,
    IPRA = 0xFFFA0B, IPRB = 0xFFFA0D, ISRA = 0xFFFA0F, ISRB = 0xFFFA11, IMRA = 0xFFFA13,
    IMRB = 0xFFFA15, VR = 0xFFFA17, TACR = 0xFFFA19, TBCR = 0xFFFA1B, TCDCR = 0xFFFA1D,
    TADR = 0xFFFA1F, TBDR = 0xFFFA21, TCDR = 0xFFFA23, TDDR = 0xFFFA25, TSR = 0xFFFA2D,
};

std::string body(const std::string &line) { return line.substr(line.find("] ") + 2); }

class Mfp : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.selectMonitor(0);
        std::string path = testrom::loopRom().write("mfp.img");
        ASSERT_TRUE(m.loadRom(path.c_str()));
        std::remove(path.c_str());
        core().clock = 1000;
        s().reset();
        mfp().reset();
    }
    void TearDown() override { m.selectMonitor(0); }
    Scheduler &s() { return *m.sched; }
    MFP68901 &mfp() { return *m.mfp; }
    zelvor::quarn::Quarn &core() { return *m.cpuController->core; }
    std::uint64_t now() const { return std::uint64_t(m.cpuController->core->clock); }
    // Moves the CPU clock to t and lets the scheduler fire what is due.
    void advanceTo(std::uint64_t t)
    {
        core().clock = std::int64_t(t);
        s().dispatch();
    }
    void w(std::uint32_t a, std::uint8_t v) { mfp().writeRegister(a, v); }
    std::uint8_t r(std::uint32_t a) { return mfp().readRegister(a); }
    std::uint64_t &eventOf(int t)
    {
        std::uint64_t *slot[4] = {&s().timerA, &s().timerB, &s().timerC, &s().timerD};
        return *slot[t];
    }
    // Starts timer t (0-3) with a mode value and data byte through the registers.
    void start(int t, int mode, int data)
    {
        static const std::uint32_t kData[4] = {TADR, TBDR, TCDR, TDDR};
        w(kData[t], std::uint8_t(data));
        if (t == 0) w(TACR, std::uint8_t(mode));
        else if (t == 1) w(TBCR, std::uint8_t(mode));
        else if (t == 2) w(TCDCR, std::uint8_t(mode << 4));
        else w(TCDCR, std::uint8_t(mode));
    }
    zelvor::AtariST m;
};

TEST_F(Mfp, PowerOnAndResetValues)
{
    MFP68901 fresh(nullptr);
    EXPECT_EQ(fresh.regs[MFP68901::GPIP], 0xFF);
    EXPECT_EQ(fresh.regs[MFP68901::VR], 0x40);
    for (int reg = MFP68901::AER; reg < MFP68901::kRegCount; reg++) {
        if (reg != MFP68901::VR) {
            EXPECT_EQ(fresh.regs[reg], 0) << reg;
        }
    }

    // Reset: inputs 0-6 high again, the monitor line kept.
    for (bool colour : {false, true}) {
        fresh.setMonitorType(colour);
        fresh.writeRegister(DDR, 0xFF);
        fresh.writeRegister(GPIP, 0x00);
        fresh.writeRegister(IERA, 0xFF);
        fresh.writeRegister(VR, 0x58);
        fresh.writeRegister(TADR, 7);
        fresh.writeRegister(TACR, 1);
        fresh.reset();
        EXPECT_EQ(fresh.regs[MFP68901::GPIP], 0x7F) << "bit 7 was written 0 with DDR bit 7 out";
        fresh.setMonitorType(colour);
        fresh.reset();
        EXPECT_EQ(fresh.regs[MFP68901::GPIP], colour ? 0xFF : 0x7F);
        EXPECT_EQ(fresh.regs[MFP68901::VR], 0x40);
        EXPECT_EQ(fresh.regs[MFP68901::IERA], 0);
        EXPECT_EQ(fresh.regs[MFP68901::DDR], 0);
        EXPECT_EQ(fresh.timers[0].control, 0);
        EXPECT_EQ(fresh.timers[0].data, 0);
        EXPECT_EQ(fresh.timers[0].count, 0);
    }
}

TEST_F(Mfp, MonitorTypeSetsBit7AndLogs)
{
    mfp().setMonitorType(true);
    zelvor::Logger::instance().clear();
    mfp().setMonitorType(false);
    EXPECT_EQ(r(GPIP), 0x7F);
    mfp().setMonitorType(true);
    std::vector<std::string> lines = zelvor::Logger::instance().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(body(lines[0]), "setMonitorType(MONO) GPIP bit7: 1 -> 0 [GPIP=$7F]");
    EXPECT_EQ(body(lines[1]), "setMonitorType(COLOR) GPIP bit7: 0 -> 1 [GPIP=$FF]");
    EXPECT_NE(lines[0].find("[MFP]"), std::string::npos);
}

TEST_F(Mfp, RegisterMapReadsAndWrites)
{
    // Only odd offsets up to $2F are registers; the address is taken modulo $40.
    w(AER, 0x5A);
    EXPECT_EQ(r(AER), 0x5A);
    EXPECT_EQ(r(AER + 0x40), 0x5A) << "low six bits only";
    for (std::uint32_t off : {0x00u, 0x02u, 0x18u, 0x2Eu, 0x31u, 0x33u, 0x3Fu}) {
        EXPECT_EQ(r(kBase + off), 0xFF) << off;
        w(kBase + off, 0x00);
    }
    EXPECT_EQ(r(AER), 0x5A) << "writes to non-registers change nothing";

    // TSR reads with the transmitter buffer empty.
    w(TSR, 0x01);
    EXPECT_EQ(r(TSR), 0x81);
    EXPECT_EQ(mfp().regs[MFP68901::TSR], 0x01);

    // The USART registers store what they get.
    for (std::uint32_t a : {0xFFFA27u, 0xFFFA29u, 0xFFFA2Bu, 0xFFFA2Fu}) {
        w(a, 0x3C);
        EXPECT_EQ(r(a), 0x3C) << std::hex << a;
    }

    // VR keeps bits 7-3; TACR/TBCR the mode nibble; TCDCR the whole byte.
    w(VR, 0x4F);
    EXPECT_EQ(r(VR), 0x48);
    w(TACR, 0xF7);
    EXPECT_EQ(r(TACR), 0x07);
    EXPECT_EQ(mfp().timerControl(0), 0x07);
    w(TCDCR, 0xD5);
    EXPECT_EQ(r(TCDCR), 0xD5);
    EXPECT_EQ(mfp().timerControl(2), 5);
    EXPECT_EQ(mfp().timerControl(3), 5);
    EXPECT_EQ(mfp().timerControl(4), 0);
    EXPECT_EQ(mfp().timerData(-1), 0);
}

TEST_F(Mfp, GpipWriteKeepsTheMonitorLineUnlessItIsAnOutput)
{
    struct Case {
        std::uint8_t ddr, before, value, after;
    };
    const Case cases[] = {
        {0x00, 0xFF, 0x00, 0x80}, {0x00, 0x7F, 0xFF, 0x7F}, {0x80, 0xFF, 0x00, 0x00},
        {0x80, 0x7F, 0x80, 0x80}, {0x0F, 0x80, 0x35, 0xB5},
    };
    for (const Case &c : cases) {
        mfp().regs[MFP68901::GPIP] = c.before;
        w(DDR, c.ddr);
        zelvor::Logger::instance().clear();
        w(GPIP, c.value);
        EXPECT_EQ(r(GPIP), c.after) << int(c.ddr) << "/" << int(c.before) << "/" << int(c.value);
        std::vector<std::string> lines = zelvor::Logger::instance().lines();
        ASSERT_EQ(lines.size(), 1u);
        char expect[96];
        std::snprintf(expect, sizeof expect, "WRITE $FFFA01 (GPIP) val=$%x [old=$%x new=$%x bit7/mon=%s]",
                      c.value, c.before, c.after, (c.after & 0x80) ? "COLOR" : "MONO");
        EXPECT_EQ(body(lines[0]), expect);
    }
}

TEST_F(Mfp, TimerPeriodsInCycles)
{
    // Cycles between expiries: prescale x 326 / 100 (integer) per tick, times
    // the count, where a data byte of 0 counts 256.
    struct Case {
        int timer, mode, data;
        std::uint64_t period;
    };
    const Case cases[] = {
        {0, 1, 10, 130},      {0, 1, 0, 3328},     {0, 2, 100, 3200},   {0, 3, 1, 52},
        {0, 7, 0, 166912},    {0, 7, 246, 160392}, {1, 4, 5, 815},      {1, 5, 192, 39936},
        {1, 6, 2, 652},       {2, 5, 192, 39936},  {2, 6, 255, 83130},  {3, 1, 2, 26},
        {3, 7, 1, 652},       {3, 4, 50, 8150},
    };
    for (const Case &c : cases) {
        core().clock = 1000;
        s().reset();
        mfp().reset();
        // With the channel enabled every underflow is an event of its own.
        static const std::uint32_t kEnable[4] = {IERA, IERA, IERB, IERB};
        static const std::uint8_t kBit[4] = {0x20, 0x01, 0x20, 0x10};
        w(kEnable[c.timer], kBit[c.timer]);
        start(c.timer, c.mode, c.data);
        std::uint64_t first = eventOf(c.timer);
        ASSERT_EQ(first, 1000 + c.period) << c.timer << " mode " << c.mode << " data " << c.data;
        // Expiry reloads the count and the scheduler re-arms one period later.
        advanceTo(first);
        EXPECT_EQ(eventOf(c.timer), first + c.period) << c.timer;
        EXPECT_EQ(mfp().timers[c.timer].count, c.data ? c.data : 256);
        advanceTo(first + c.period + 3);
        EXPECT_EQ(eventOf(c.timer), first + 2 * c.period + 3) << "re-armed from the clock of the event pass";
    }
}

TEST_F(Mfp, TimersThatDoNotRunInDelayMode)
{
    struct Case {
        int timer, mode;
    };
    // Stopped, event count (bit 3) and pulse modes are not timed by the scheduler.
    const Case cases[] = {{0, 0}, {0, 8}, {0, 9}, {0, 0xF}, {1, 0}, {1, 8}, {1, 0xC}, {2, 0}, {3, 0}};
    for (const Case &c : cases) {
        mfp().reset();
        start(c.timer, c.mode, 10);
        EXPECT_EQ(eventOf(c.timer), kNever) << c.timer << "/" << c.mode;
    }
    // Stopping a running timer unarms it.
    start(0, 1, 10);
    ASSERT_NE(s().timerA, kNever);
    w(TACR, 0);
    EXPECT_EQ(s().timerA, kNever);
}

TEST_F(Mfp, ExpiryRaisesOnlyEnabledChannelsWhateverTheMask)
{
    struct Case {
        int timer;
        std::uint32_t ier;
        std::uint8_t bit;
        std::uint32_t ipr;
    };
    const Case cases[] = {{0, IERA, 0x20, IPRA}, {1, IERA, 0x01, IPRA}, {2, IERB, 0x20, IPRB}, {3, IERB, 0x10, IPRB}};
    for (const Case &c : cases) {
        for (bool enabled : {false, true}) {
            mfp().reset();
            w(c.ier, enabled ? c.bit : 0);
            start(c.timer, 1, 4);
            advanceTo(eventOf(c.timer));
            EXPECT_EQ(r(c.ipr), enabled ? c.bit : 0) << c.timer;
            EXPECT_FALSE(mfp().hasPendingInterrupt()) << "masked";
        }
    }
}

TEST_F(Mfp, DelayModeDataReads)
{
    // Timer A, prescale 4: 13 cycles per tick.
    start(0, 1, 200);
    const std::uint64_t t0 = now();
    struct Step {
        std::uint64_t elapsed;
        std::uint8_t read;
    };
    const Step steps[] = {
        {0, 200},          // within 16 of the data byte: the data byte
        {13 * 16, 200},    // 184 ticks left
        {13 * 17, 183},    // 183 left: the computed count
        {13 * 100, 100},
        {13 * 198, 2},
        {13 * 199, 1},
        {13 * 199 + 12, 1}, // less than one tick: still 1
    };
    for (const Step &st : steps) {
        core().clock = std::int64_t(t0 + st.elapsed);
        s().dispatch();
        EXPECT_EQ(r(TADR), st.read) << st.elapsed;
    }

    // A data byte of 0 counts 256 and reads 0 until the count leaves the window.
    mfp().reset();
    start(0, 1, 0);
    const std::uint64_t t1 = now();
    EXPECT_EQ(mfp().timers[0].count, 256);
    EXPECT_EQ(r(TADR), 0);
    advanceTo(t1 + 13 * 16);
    EXPECT_EQ(r(TADR), 0) << "240 left";
    advanceTo(t1 + 13 * 17);
    EXPECT_EQ(r(TADR), 239);

    // Timer D in delay mode: 326 cycles per tick at prescale 100.
    start(3, 6, 50);
    const std::uint64_t t2 = now();
    advanceTo(t2 + 326 * 20);
    EXPECT_EQ(r(TDDR), 30);

    // Without a scheduler, stopped or counting events: the count's low byte.
    MFP68901 bare(nullptr);
    bare.writeRegister(TADR, 77);
    bare.writeRegister(TACR, 1);
    EXPECT_EQ(bare.readRegister(TADR), 77);
    bare.timers[0].count = 256;
    EXPECT_EQ(bare.readRegister(TADR), 0);
    mfp().reset();
    w(TBDR, 9);
    w(TBCR, 8);
    mfp().timerBEvent();
    EXPECT_EQ(r(TBDR), 8);
    w(TCDR, 33);
    EXPECT_EQ(r(TCDR), 33) << "stopped";
}

TEST_F(Mfp, DataWritesAndControlReloads)
{
    // A data write sets the count as written (0 stays 0); a start reloads it.
    w(TADR, 0);
    EXPECT_EQ(mfp().timers[0].count, 0);
    w(TACR, 8);
    EXPECT_EQ(mfp().timers[0].count, 0) << "event mode: TACR does not reload";
    w(TACR, 1);
    EXPECT_EQ(mfp().timers[0].count, 256);

    // Timer B reloads on every non-zero control, event count included.
    w(TBDR, 0);
    w(TBCR, 8);
    EXPECT_EQ(mfp().timers[1].count, 256);
    w(TBDR, 5);
    EXPECT_EQ(mfp().timers[1].count, 256) << "a running event count is kept";
    EXPECT_EQ(mfp().timers[1].data, 5);
    w(TBCR, 0);
    w(TBDR, 6);
    EXPECT_EQ(mfp().timers[1].count, 6);

    // Writing a running timer's data re-arms it from the new count.
    start(2, 1, 100);
    std::uint64_t at = now();
    w(TCDR, 10);
    EXPECT_EQ(s().timerC, at + 130);
}

TEST_F(Mfp, TimerBCountsEventInputPulses)
{
    w(IERA, 0x01);
    w(IMRA, 0x01);
    w(TBDR, 3);
    w(TBCR, 1);
    mfp().timerBEvent();
    EXPECT_EQ(mfp().timers[1].count, 3) << "delay mode ignores the event input";
    // Event count and the pulse-width modes count the input alike.
    for (std::uint8_t mode : {0x08, 0x09, 0x0C, 0x0F}) {
        w(TBCR, 0);
        w(TBDR, 3);
        w(TBCR, mode);
        EXPECT_EQ(s().timerB, kNever) << int(mode);
        for (int pulse = 1; pulse <= 7; pulse++) {
            mfp().timerBEvent();
            bool fires = pulse % 3 == 0;
            EXPECT_EQ(r(IPRA) & 0x01, fires ? 1 : 0) << int(mode) << " " << pulse;
            EXPECT_EQ(mfp().timers[1].count, fires ? 3 : 3 - pulse % 3) << int(mode) << " " << pulse;
            EXPECT_EQ(r(TBDR), fires ? 3 : 3 - pulse % 3) << "the count reads back";
            if (fires) {
                EXPECT_EQ(mfp().acknowledge(), 0x48);
            }
        }
    }
}

TEST_F(Mfp, AcknowledgeVectors)
{
    struct Case {
        std::uint8_t vr;
        std::vector<int> channels; // raised, in this order
        std::uint8_t vector;
        std::uint8_t isra, isrb;   // afterwards
    };
    const std::vector<Case> cases = {
        {0x40, {MFP68901::kTimerC}, 0x45, 0, 0},
        {0x48, {MFP68901::kTimerC}, 0x45, 0, 0x20},
        {0x40, {MFP68901::kTimerA}, 0x4D, 0, 0},
        {0x48, {MFP68901::kTimerB}, 0x48, 0x01, 0},
        {0x58, {MFP68901::kAcia}, 0x56, 0, 0x40},
        {0xA0, {MFP68901::kCentronics}, 0xA0, 0, 0},
        {0x40, {MFP68901::kTimerD, MFP68901::kMono, MFP68901::kFdc}, 0x4F, 0, 0},
        {0x48, {MFP68901::kTimerD, MFP68901::kFdc}, 0x47, 0, 0x80},
        {0x40, {}, MFP68901::kSpuriousVector, 0, 0},
    };
    for (const Case &c : cases) {
        mfp().reset();
        w(IERA, 0xFF);
        w(IERB, 0xFF);
        w(IMRA, 0xFF);
        w(IMRB, 0xFF);
        w(VR, c.vr);
        for (int ch : c.channels) mfp().raise(ch);
        EXPECT_EQ(mfp().acknowledge(), c.vector) << int(c.vr);
        EXPECT_EQ(r(ISRA), c.isra) << int(c.vr);
        EXPECT_EQ(r(ISRB), c.isrb) << int(c.vr);
    }
    // The acknowledged channel is no longer pending; the others wait.
    mfp().reset();
    w(IERA, 0xFF);
    w(IERB, 0xFF);
    w(IMRA, 0xFF);
    w(IMRB, 0xFF);
    mfp().raise(MFP68901::kTimerA);
    mfp().raise(MFP68901::kTimerC);
    EXPECT_EQ(mfp().acknowledge(), 0x4D);
    EXPECT_EQ(r(IPRA), 0);
    EXPECT_EQ(r(IPRB), 0x20);
    EXPECT_EQ(mfp().acknowledge(), 0x45);
    EXPECT_EQ(mfp().acknowledge(), 24);
    // A masked channel stays pending and is never acknowledged.
    w(IMRB, 0x00);
    mfp().raise(MFP68901::kTimerC);
    EXPECT_FALSE(mfp().hasPendingInterrupt());
    EXPECT_EQ(mfp().acknowledge(), 24);
    EXPECT_EQ(r(IPRB), 0x20);
    w(IMRB, 0x20);
    EXPECT_TRUE(mfp().hasPendingInterrupt()) << "unmasking presents it";
}

TEST_F(Mfp, PendingTestWithChannelsInService)
{
    struct Case {
        std::uint8_t vr;
        int inService; // channel, -1 none
        int pending;
        bool interrupts;
    };
    const Case cases[] = {
        {0x48, MFP68901::kTimerC, MFP68901::kTimerB, true},
        {0x48, MFP68901::kTimerC, MFP68901::kTimerD, false},
        {0x48, MFP68901::kTimerC, MFP68901::kTimerC, false},
        {0x48, MFP68901::kTimerC, MFP68901::kAcia, true},
        {0x48, MFP68901::kTimerA, MFP68901::kTimerB, false},
        {0x48, MFP68901::kTimerA, MFP68901::kMono, true},
        {0x48, MFP68901::kTimerB, MFP68901::kFdc, false},
        {0x48, -1, MFP68901::kCentronics, true},
        // In automatic end-of-interrupt mode a stale in-service bit holds nothing back.
        {0x40, MFP68901::kTimerC, MFP68901::kTimerD, true},
    };
    for (const Case &c : cases) {
        mfp().reset();
        w(IERA, 0xFF);
        w(IERB, 0xFF);
        w(IMRA, 0xFF);
        w(IMRB, 0xFF);
        w(VR, c.vr);
        if (c.inService >= 8) mfp().regs[MFP68901::ISRA] = std::uint8_t(1u << (c.inService - 8));
        else if (c.inService >= 0) mfp().regs[MFP68901::ISRB] = std::uint8_t(1u << c.inService);
        EXPECT_FALSE(mfp().hasPendingInterrupt());
        mfp().raise(c.pending);
        EXPECT_EQ(mfp().hasPendingInterrupt(), c.interrupts) << c.inService << " / " << c.pending;
    }
}

TEST_F(Mfp, InServiceClearing)
{
    auto serve = [&](std::uint8_t vr) {
        mfp().reset();
        w(IERA, 0xFF);
        w(IERB, 0xFF);
        w(IMRA, 0xFF);
        w(IMRB, 0xFF);
        w(VR, vr);
        mfp().raise(MFP68901::kTimerA);
        mfp().raise(MFP68901::kTimerC);
        mfp().raise(MFP68901::kAcia);
        mfp().acknowledge();
        mfp().acknowledge();
        mfp().acknowledge();
    };
    serve(0x48);
    EXPECT_EQ(r(ISRA), 0x20);
    EXPECT_EQ(r(ISRB), 0x60);
    // A 0 bit written to an ISR ends that service only.
    w(ISRB, 0xDF);
    EXPECT_EQ(r(ISRB), 0x40);
    w(ISRA, 0xFF);
    EXPECT_EQ(r(ISRA), 0x20);

    // Leaving software end-of-interrupt clears both in-service registers.
    w(VR, 0x40);
    EXPECT_EQ(r(ISRA), 0);
    EXPECT_EQ(r(ISRB), 0);

    serve(0x48);
    w(VR, 0x58);
    EXPECT_EQ(r(ISRB), 0x60) << "bit 3 stays set: nothing cleared";
    serve(0x40);
    mfp().regs[MFP68901::ISRB] = 0x10;
    w(VR, 0x48);
    EXPECT_EQ(r(ISRB), 0x10) << "$40 then $48 clears nothing";
    w(VR, 0x40);
    EXPECT_EQ(r(ISRB), 0);
}

TEST_F(Mfp, EnablePendingAndMaskWrites)
{
    w(IERB, 0x40);
    mfp().raise(MFP68901::kAcia);
    EXPECT_EQ(r(IPRB), 0x40);
    // A pending register takes no new requests from the CPU: 1 bits change
    // nothing, a 0 bit cancels that channel's request only.
    w(IPRA, 0xFF);
    EXPECT_EQ(r(IPRA), 0x00);
    w(IPRB, 0xFF);
    EXPECT_EQ(r(IPRB), 0x40);
    w(IERB, 0x70);
    mfp().raise(MFP68901::kTimerD);
    mfp().raise(MFP68901::kTimerC);
    ASSERT_EQ(r(IPRB), 0x70);
    w(IPRB, 0xDF);
    EXPECT_EQ(r(IPRB), 0x50);
    w(IPRB, 0x00);
    EXPECT_EQ(r(IPRB), 0x00);
    mfp().raise(MFP68901::kAcia);
    ASSERT_EQ(r(IPRB), 0x40);
    // Disabling a channel drops its pending bit; enabling does not bring it back.
    w(IERB, 0x00);
    EXPECT_EQ(r(IPRB), 0x00);
    w(IERB, 0x40);
    EXPECT_EQ(r(IPRB), 0x00);
    // A disabled channel is never raised; raising twice changes nothing.
    w(IERA, 0x00);
    mfp().raise(MFP68901::kTimerB);
    EXPECT_EQ(r(IPRA), 0);
    w(IERA, 0x01);
    mfp().raise(MFP68901::kTimerB);
    mfp().raise(MFP68901::kTimerB);
    EXPECT_EQ(r(IPRA), 0x01);
    mfp().clearChannel(0, true);
    EXPECT_EQ(r(IPRA), 0);
    // Enable writes gate the pending bits only: running timers keep their
    // expiry times, however often the enables are written.
    mfp().reset();
    start(0, 1, 10);
    start(1, 2, 20);
    w(TCDR, 30);
    w(TDDR, 40);
    w(TCDCR, 0x34); // C /16, D /50
    const std::uint64_t t0 = now();
    const std::uint64_t expiry[4] = {t0 + 130, t0 + 640, t0 + 1560, t0 + 6520};
    for (int t = 0; t < 4; t++) ASSERT_EQ(eventOf(t), expiry[t]) << t;
    for (int step = 1; step <= 9; step++) {
        advanceTo(t0 + 12 * std::uint64_t(step));
        w(IERA, std::uint8_t(step & 1 ? 0x21 : 0x00));
        w(IERB, std::uint8_t(step & 1 ? 0x30 : 0x00));
    }
    for (int t = 0; t < 4; t++) EXPECT_EQ(eventOf(t), expiry[t]) << t;
    advanceTo(expiry[0]);
    EXPECT_EQ(r(IPRA), 0x20) << "enabled when it expired";
}

TEST_F(Mfp, EnableWriteLeavesAnArmedKeyboardDeliveryAlone)
{
    zelvor::ikbd::IKBD &kb = *m.ikbd;
    kb.reset();
    s().scheduleIkbdEvent();
    ASSERT_EQ(s().ikbdTime, kNever);
    kb.queueByte(0x1E);
    const std::uint64_t due = now() + 10240;
    ASSERT_EQ(s().ikbdTime, due);
    advanceTo(now() + 5000);
    w(IERB, 0x40);
    EXPECT_EQ(s().ikbdTime, due) << "a delivery on its way is not pushed back";
    // A waiting byte without a delivery armed gets one.
    s().ikbdTime = kNever;
    w(IERB, 0x40);
    EXPECT_EQ(s().ikbdTime, now() + 10240);
    kb.aciaReadData();
    s().ikbdTime = kNever;
    w(IERB, 0x40);
    EXPECT_EQ(s().ikbdTime, kNever) << "nothing waiting";
}

TEST_F(Mfp, GpipEdgesRaiseTheirChannels)
{
    struct Case {
        int line;
        bool aerRising;
        bool from, to;
        int channel; // raised, or -1
    };
    const Case cases[] = {
        {5, false, true, false, MFP68901::kFdc},  {5, false, false, true, -1},
        {5, true, false, true, MFP68901::kFdc},   {5, true, true, false, -1},
        {4, false, true, false, MFP68901::kAcia}, {4, false, false, false, -1},
        {0, false, true, false, 0},               {3, true, false, true, MFP68901::kBlitter},
        {6, false, true, false, MFP68901::kRing}, {7, false, true, false, MFP68901::kMono},
    };
    for (const Case &c : cases) {
        mfp().reset();
        w(IERA, 0xFF);
        w(IERB, 0xFF);
        w(AER, c.aerRising ? std::uint8_t(1u << c.line) : 0);
        mfp().setGpipBit(c.line, c.from);
        EXPECT_EQ(r(IPRA) | r(IPRB), 0) << "a level alone raises nothing";
        mfp().setGpipInput(c.line, c.to);
        EXPECT_EQ((r(GPIP) >> c.line) & 1, c.to ? 1 : 0);
        std::uint16_t pending = std::uint16_t(r(IPRA) << 8 | r(IPRB));
        EXPECT_EQ(pending, c.channel < 0 ? 0 : 1u << c.channel) << "line " << c.line;
    }
    // An active edge on a disabled channel is lost.
    mfp().reset();
    mfp().setGpipInput(5, false);
    EXPECT_EQ(r(IPRB), 0);
}

TEST_F(Mfp, StateDump)
{
    w(TADR, 0x10);
    w(TACR, 0x05);
    w(TBCR, 0x08);
    w(TCDCR, 0x50);
    w(IERB, 0x20);
    zelvor::Logger::instance().clear();
    mfp().dumpState();
    std::vector<std::string> lines = zelvor::Logger::instance().lines();
    ASSERT_EQ(lines.size(), 24u);
    std::string rule;
    for (int i = 0; i < 66; i++) rule += "─";
    EXPECT_EQ(body(lines[0]), "┌" + rule);
    EXPECT_EQ(body(lines[1]), "│ MFP 68901 STATE");
    EXPECT_EQ(body(lines[2]), "├" + rule);
    EXPECT_EQ(body(lines[3]), "│ GPIP: $FF = %11111111");
    EXPECT_EQ(body(lines[4]), "│       Bit7=MNP:1 Bit6=RS:1 Bit5=FDC:1 Bit4=KBD:1 Bit3=BLT:1 Bit2=CTS:1 Bit1=DCD:1 Bit0=PAR:1");
    EXPECT_EQ(body(lines[8]), "│   IERA: $00  IERB: $20");
    EXPECT_EQ(body(lines[12]), "│   VR:   $40");
    EXPECT_EQ(body(lines[15]), "│   TACR: $05  TBCR: $08  TCDCR: $50");
    EXPECT_EQ(body(lines[16]), "│   Timer A: Ctrl=$05 Data=$10 Cnt=$10 [÷64]");
    EXPECT_EQ(body(lines[17]), "│   Timer B: Ctrl=$08 Data=$00 Cnt=$100 [Event count/HBL]");
    EXPECT_EQ(body(lines[18]), "│   Timer C: Ctrl=$05 Data=$00 Cnt=$0 [÷64]");
    EXPECT_EQ(body(lines[19]), "│   Timer D: Ctrl=$00 Data=$00 Cnt=$0 [Stopped]");
    EXPECT_EQ(body(lines[22]), "│   SCR: $00  UCR: $00  RSR: $00  TSR: $00  UDR: $00");
    EXPECT_EQ(body(lines[23]), "└" + rule);
    for (const std::string &l : lines) EXPECT_NE(l.find("[MFP]"), std::string::npos);
}

} // namespace
