// EmuTOS on the whole machine: the system's 200 Hz counter is driven by MFP
// Timer C (prescale 64, data 192) through interrupts in software
// end-of-interrupt mode: it advances once a timer period only while every
// handler ends its service.
#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(EmuTosTimerC, TwoHundredHertzCounterFollowsTheTimerPeriod)
{
    atarist_handle h = atarist_create();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    atarist_hard_reset(h);
    atarist_resume(h);
    for (int f = 0; f < 100; f++) atarist_run_frame(h);

    EXPECT_EQ(atarist_mfp_get_vr(h) & 0x08, 0x08) << "software end-of-interrupt";
    EXPECT_EQ(atarist_mfp_get_timer_control(h, 2), 5) << "prescale 64";
    EXPECT_EQ(atarist_mfp_get_timer_data(h, 2), 192);
    const std::uint64_t period = 208 * 192; // 64 x 326 / 100 cycles a tick

    std::uint32_t ticks0 = atarist_peek_long(h, 0x4BA);
    std::uint64_t cycles0 = atarist_get_cycles(h);
    for (int f = 0; f < 100; f++) atarist_run_frame(h);
    std::uint64_t ticks = atarist_peek_long(h, 0x4BA) - ticks0;
    std::uint64_t expected = (atarist_get_cycles(h) - cycles0) / period;
    EXPECT_GE(ticks + 1, expected);
    EXPECT_LE(ticks, expected + 1);
    atarist_destroy(h);
}

} // namespace
