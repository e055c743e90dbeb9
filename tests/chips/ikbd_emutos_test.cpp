// EmuTOS on the whole machine, driven through the bridge: keys pressed on the
// host travel through the IKBD queue, the ACIA and MFP channel 6 into the
// system's interrupt handler, which keeps the modifier state in kbshift.
#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class EmuTosKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
        atarist_hard_reset(h);
        atarist_resume(h);
        // The ROM header's kbshift pointer (offset $24 of the OS header).
        kbshift = atarist_peek_long(h, 0xE00024);
        ASSERT_NE(kbshift, 0u);
        ASSERT_LT(kbshift, 0x10000u);
        // Until the system has set up its keyboard interrupt.
        for (int f = 0; f < 100; f++) atarist_run_frame(h);
        ASSERT_EQ(atarist_mfp_get_ierb(h) & 0x40, 0x40) << "ACIA interrupt enabled";
    }
    void TearDown() override { atarist_destroy(h); }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) atarist_run_frame(h);
    }
    std::uint8_t shiftState() { return atarist_peek_byte(h, kbshift); }

    atarist_handle h = atarist_create();
    std::uint32_t kbshift = 0;
};

TEST_F(EmuTosKeys, ModifierKeysReachTheSystem)
{
    struct Step {
        int scan;
        bool down;
        std::uint8_t state; // kbshift afterwards
    };
    const Step steps[] = {
        {0x2A, true, 0x02},  // left shift
        {0x36, true, 0x03},  // right shift
        {0x1D, true, 0x07},  // control
        {0x2A, false, 0x05},
        {0x38, true, 0x0D},  // alternate
        {0x36, false, 0x0C},
        {0x1D, false, 0x08},
        {0x38, false, 0x00},
    };
    ASSERT_EQ(shiftState() & 0x0F, 0);
    for (const Step &s : steps) {
        if (s.down) atarist_key_down(h, s.scan);
        else atarist_key_up(h, s.scan);
        frames(5);
        EXPECT_EQ(shiftState() & 0x0F, s.state) << std::hex << s.scan << (s.down ? " down" : " up");
    }
    EXPECT_EQ(atarist_mfp_get_iprb(h) & 0x40, 0) << "every byte was read";
}

} // namespace
