// Core object: construction, status register banking, reset, models.
#include "TestBus.h"

#include "../../src/machine/Logger.h"

#include <gtest/gtest.h>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

// Every test starts from the same memory image: initial stack pointer 0x1000, initial program
// counter 0x400 and four NOPs (0x4E71) there. The bus is reached through bus() and outlives each
// test, so SetUp clears it first; the core is a local in every test.
struct CoreTest : ::testing::Test {
    void SetUp() override
    {
        bus().clear();
        bus().poke32(0, 0x00001000); // SSP
        bus().poke32(4, 0x00000400); // PC
        bus().load(0x400, {0x4E71, 0x4E71, 0x4E71, 0x4E71});
    }
};

TEST_F(CoreTest, ConstructionLeavesZeroedState)
{
    Quarn cpu;
    EXPECT_EQ(cpu.getSR(), 0);
    EXPECT_EQ(cpu.flags, 0u);
    EXPECT_EQ(cpu.cpuModel, 0);
}

TEST_F(CoreTest, ResetFetchesVectorsAndCharges40Cycles)
{
    Quarn cpu;
    cpu.reset();
    // 0x2700 is the supervisor bit 0x2000 plus interrupt mask 7.
    EXPECT_EQ(cpu.getSR(), 0x2700);
    EXPECT_EQ(cpu.flags, State::CHECK_IRQ);
    EXPECT_EQ(cpu.reg.a[7], 0x1000u);
    EXPECT_EQ(cpu.reg.isp, 0x1000u);
    EXPECT_EQ(cpu.reg.pc, 0x400u);
    EXPECT_EQ(cpu.reg.pc0, 0x400u);
    EXPECT_EQ(cpu.queue.ird, 0x4E71);
    EXPECT_EQ(cpu.queue.irc, 0x4E71);
    // 36 cycles of the sequence plus the 4-cycle prefetch read.
    EXPECT_EQ(cpu.clock, 40);
    EXPECT_EQ(bus().resets, 1);
}

TEST_F(CoreTest, ResetForcesEvenStackPointerAndProgramCounter)
{
    bus().poke32(0, 0x00001001);
    bus().poke32(4, 0x00000401);
    Quarn cpu;
    cpu.reset();
    // Bit 0 of both vectors is dropped: 0x1001 becomes 0x1000 and 0x401 becomes 0x400.
    EXPECT_EQ(cpu.reg.a[7], 0x1000u);
    EXPECT_EQ(cpu.reg.pc, 0x400u);
}

TEST_F(CoreTest, ResetDoesNotResetTheClock)
{
    Quarn cpu;
    cpu.reset();
    cpu.reset();
    // The second reset adds its 40 cycles to the first 40.
    EXPECT_EQ(cpu.clock, 80);
}

TEST_F(CoreTest, SetSRBanksTheStackPointers)
{
    Quarn cpu;
    cpu.reset();
    cpu.reg.usp = 0x5000;
    // Leaving supervisor mode saves a[7] (0x1000) in isp and loads usp. The way back does the
    // reverse, so the 0x5100 written to a[7] in between must end up in usp.
    cpu.setSR(0x0000);
    EXPECT_EQ(cpu.reg.isp, 0x1000u);
    EXPECT_EQ(cpu.reg.a[7], 0x5000u);
    cpu.reg.a[7] = 0x5100;
    cpu.setSR(0x2000);
    EXPECT_EQ(cpu.reg.usp, 0x5100u);
    EXPECT_EQ(cpu.reg.a[7], 0x1000u);
}

TEST_F(CoreTest, SetSRAllOnesPerModel)
{
    Quarn cpu;
    cpu.reset();
    cpu.setSR(0xFFFF);
    // 0xA71F is T1 (0x8000), S (0x2000), the mask (0x0700) and five condition codes (0x1F).
    EXPECT_EQ(cpu.getSR(), 0xA71F); // T0 and M stay clear on the 68000
    EXPECT_TRUE(cpu.flags & State::TRACING);

    Quarn cpu20;
    cpu20.setModel(M68020);
    cpu20.reset();
    cpu20.reg.msp = 0x7000;
    cpu20.setSR(0xFFFF);
    // The 68020 adds T0 (0x4000) and M (0x1000). With S and M both set, a[7] comes from msp
    // instead of isp.
    EXPECT_EQ(cpu20.getSR(), 0xF71F);
    EXPECT_EQ(cpu20.reg.a[7], 0x7000u);
}

TEST_F(CoreTest, SetIPLOnlyFlagsAChange)
{
    Quarn cpu;
    cpu.flags = 0;
    cpu.setIPL(0);
    EXPECT_EQ(cpu.flags, 0u);
    cpu.setIPL(3);
    EXPECT_EQ(cpu.flags, State::CHECK_IRQ);
}

TEST_F(CoreTest, CacrMaskPerModel)
{
    Quarn cpu;
    cpu.setCACR(0xFFFFFFFF);
    EXPECT_EQ(cpu.reg.cacr, 0xFFFFu);
    cpu.setModel(M68020);
    cpu.setCACR(0xFFFFFFFF);
    EXPECT_EQ(cpu.reg.cacr, 0x3u);
    cpu.setModel(M68030);
    cpu.setCACR(0xFFFFFFFF);
    EXPECT_EQ(cpu.reg.cacr, 0x3F13u);
    cpu.setModel(M68040);
    cpu.setCACR(0xFFFFFFFF);
    EXPECT_EQ(cpu.reg.cacr, 0xFFFFu);
}

TEST_F(CoreTest, ReadFCBySource)
{
    Quarn cpu;
    cpu.reset();
    cpu.fcl = 2;
    // Reset leaves the supervisor bit set, which contributes 4 to the 2 in fcl. With fcSource 1
    // the result is sfc alone.
    EXPECT_EQ(cpu.readFC(), 6);
    cpu.reg.sfc = 3;
    cpu.fcSource = 1;
    EXPECT_EQ(cpu.readFC(), 3);
}

TEST_F(CoreTest, SetNumberFormatRejectsBadFormats)
{
    Quarn cpu;
    DasmNumberFormat f;
    f.prefix = nullptr;
    EXPECT_THROW(cpu.setNumberFormat(cpu.instrStyle, f), std::runtime_error);
    f.prefix = "0x";
    f.radix = 8;
    EXPECT_THROW(cpu.setNumberFormat(cpu.instrStyle, f), std::runtime_error);
    // A rejected format must leave the style untouched, so the earlier "$" prefix survives both
    // throws.
    EXPECT_STREQ(cpu.instrStyle.numberFormat.prefix, "$");
}

TEST_F(CoreTest, NopRunsThroughTheFastPath)
{
    Quarn cpu;
    cpu.reset();
    // Drops the CHECK_IRQ that reset raised, so the NOP runs with no flag pending.
    cpu.flags = 0;
    i64 start = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - start, 4);
    EXPECT_EQ(cpu.reg.pc, 0x402u);
    EXPECT_EQ(cpu.reg.pc0, 0x402u);
}

TEST_F(CoreTest, ExecuteCyclesIgnoresNonPositiveCounts)
{
    Quarn cpu;
    cpu.reset();
    i64 start = cpu.clock;
    cpu.executeCycles(0);
    cpu.executeCycles(-5);
    EXPECT_EQ(cpu.clock, start);
    cpu.executeCycles(1);
    // A budget of one cycle still runs a whole instruction, here a 4-cycle NOP.
    EXPECT_EQ(cpu.clock, start + 4);
}

} // namespace
