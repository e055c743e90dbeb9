// An assembled 68000 program on the whole machine programs MFP Timer A and
// counts its interrupts; the count per frame must follow the timer period in
// CPU cycles, and software end-of-interrupt must hold further interrupts back
// until the handler ends its service. A second program talks to the IKBD
// through the ACIA and takes the replies by interrupt.
#include "chips/IKBD.h"
#include "chips/MFP68901.h"
#include "machine/AtariST.h"
#include "../machine/TestRom.h"
#include "ikbd_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kProgram = 0x10000;
constexpr std::uint32_t kVr = kProgram + 4, kTacr = kProgram + 5, kTadr = kProgram + 6,
                        kEndService = kProgram + 7, kCount = kProgram + 8,
                        kRewriteIera = kProgram + 12;

std::vector<std::uint8_t> readFixture(const char *name)
{
    std::ifstream in(std::string(KORVALDEN_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MachineProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = readFixture("mfp_timer.bin");
        ASSERT_GT(program.size(), 16u);
        m.selectMonitor(0);
        // The ROM only jumps to the program in RAM.
        testrom::Rom rom;
        rom.code(0x30, {0x4EF9, std::uint16_t(kProgram >> 16), std::uint16_t(kProgram)});
        std::string path = rom.write("mfp_program.img");
        ASSERT_TRUE(m.loadRom(path.c_str()));
        std::remove(path.c_str());
    }
    void TearDown() override { m.pause(); }

    // Loads the program with its parameters and runs the first frame, in
    // which it sets the timer up.
    void boot(std::uint8_t vr, std::uint8_t tacr, std::uint8_t tadr, bool endService,
              bool rewriteIera = false)
    {
        m.reset(true);
        for (std::size_t i = 0; i < program.size(); i++) m.ram[kProgram + i] = program[i];
        m.ram[kVr] = vr;
        m.ram[kTacr] = tacr;
        m.ram[kTadr] = tadr;
        m.ram[kEndService] = endService ? 1 : 0;
        m.ram[kRewriteIera] = rewriteIera ? 1 : 0;
        m.resume();
        m.runFrame();
    }
    std::uint32_t count() const { return m.peekLong(kCount); }

    std::vector<std::uint8_t> program;
    zelvor::AtariST m;
};

TEST_F(MachineProgram, InterruptsPerFrameFollowThePeriod)
{
    struct Case {
        std::uint8_t vr, tacr, tadr;
        bool endService;
        std::uint64_t period; // CPU cycles between interrupts
        bool rewriteIera = false;
    };
    const Case cases[] = {
        {0x40, 0x02, 100, false, 3200},  // /10: 32 cycles a tick
        {0x40, 0x01, 123, false, 1599},  // /4: 13 cycles a tick
        {0x40, 0x07, 0, false, 166912},  // /200, data 0 counts 256: less than one a frame
        {0x48, 0x02, 100, true, 3200},   // software end-of-interrupt, ended by the handler
        {0x50, 0x05, 7, false, 1456},    // another vector base, /64
        // The enable register rewritten many times a period: the timer counts on.
        {0x40, 0x02, 100, false, 3200, true},
        {0x48, 0x05, 50, true, 10400, true},
    };
    for (const Case &c : cases) {
        boot(c.vr, c.tacr, c.tadr, c.endService, c.rewriteIera);
        std::uint32_t startCount = count();
        std::uint64_t startCycles = m.cycles();
        std::uint64_t perFrameLow = 160256 / c.period, perFrameHigh = perFrameLow + 1;
        std::uint32_t last = startCount;
        for (int frame = 0; frame < 20; frame++) {
            m.runFrame();
            std::uint32_t now = count();
            EXPECT_GE(now - last, perFrameLow) << "period " << c.period << (c.rewriteIera ? " rewriting IERA" : "") << " frame " << frame;
            EXPECT_LE(now - last, perFrameHigh) << "period " << c.period << (c.rewriteIera ? " rewriting IERA" : "") << " frame " << frame;
            last = now;
        }
        std::uint64_t expected = (m.cycles() - startCycles) / c.period;
        std::uint64_t got = count() - startCount;
        EXPECT_GE(got + 1, expected) << "period " << c.period;
        EXPECT_LE(got, expected + 1) << "period " << c.period;
    }
}

TEST_F(MachineProgram, InServiceTimerHoldsItselfBack)
{
    // Software end-of-interrupt and a handler that never ends its service:
    // Timer A stays in service and interrupts once only.
    boot(0x48, 0x02, 100, false);
    for (int frame = 0; frame < 5; frame++) m.runFrame();
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(m.mfp->regs[zelvor::MFP68901::ISRA], 0x20);
    EXPECT_EQ(m.mfp->regs[zelvor::MFP68901::IPRA], 0x20) << "the next expiry waits, pending";
}

TEST_F(MachineProgram, RequestCancelledThroughThePendingRegister)
{
    std::vector<std::uint8_t> code = readFixture("mfp_pending.bin");
    ASSERT_GT(code.size(), 16u);
    constexpr std::uint32_t kCancel = kProgram + 4, kDone = kProgram + 5, kPending = kProgram + 6;
    for (bool cancel : {false, true}) {
        m.reset(true);
        for (std::size_t i = 0; i < code.size(); i++) m.ram[kProgram + i] = code[i];
        m.ram[kCancel] = cancel ? 1 : 0;
        m.resume();
        for (int frame = 0; frame < 3; frame++) m.runFrame();
        ASSERT_NE(m.peekByte(kDone), 0) << cancel;
        EXPECT_EQ(m.peekByte(kPending), cancel ? 0x00 : 0x20) << cancel;
        // Cancelled, unmasking presents nothing; left pending, it interrupts once.
        EXPECT_EQ(count(), cancel ? 0u : 1u) << cancel;
        EXPECT_EQ(m.mfp->regs[zelvor::MFP68901::IPRA], 0) << cancel;
    }
}

TEST_F(MachineProgram, AciaCommandsAndRepliesThroughChannel6)
{
    std::vector<std::uint8_t> acia = readFixture("mfp_acia.bin");
    ASSERT_GT(acia.size(), 48u);
    constexpr std::uint32_t kIrqs = kProgram + 4, kReplies = kProgram + 8, kReply = kProgram + 12;
    m.reset(true);
    for (std::size_t i = 0; i < acia.size(); i++) m.ram[kProgram + i] = acia[i];
    m.ikbd->setClockSource(ikbdtest::fixedClock);
    m.ikbd->joystick1 = 0x84;
    m.resume();
    for (int frame = 0; frame < 3; frame++) m.runFrame();
    m.ikbd->setClockSource(nullptr);

    const std::vector<std::uint8_t> expected = {0xFD, 0x00, 0x84, 0xFC, 0x26, 0x12, 0x23, 0x10, 0x05, 0x09};
    ASSERT_EQ(m.peekLong(kReplies), expected.size());
    for (std::size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(m.peekByte(kReply + std::uint32_t(i)), expected[i]) << i;
    // The status shows every queued byte, so one interrupt reads them all.
    EXPECT_EQ(m.peekLong(kIrqs), 1u);
    EXPECT_EQ(m.ikbd->joystickMode, zelvor::ikbd::IKBD::kJoyInterrogate);
    EXPECT_EQ(m.mfp->regs[zelvor::MFP68901::ISRB], 0) << "service ended";
    EXPECT_EQ(m.mfp->regs[zelvor::MFP68901::IPRB], 0);
    EXPECT_EQ(m.mfp->regs[zelvor::MFP68901::GPIP] & 0x10, 0x10) << "ACIA line released";
}

} // namespace
