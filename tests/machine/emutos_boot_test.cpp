// EmuTOS on the whole machine, through the bridge only: it boots until it has
// sized memory, and probes of missing hardware end in bus errors, not hangs.
#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Boot {
    atarist_handle h = atarist_create();
    ~Boot() { atarist_destroy(h); }
};

bool logHas(const std::string &needle)
{
    char *text = atarist_log_get_text();
    bool found = text && std::string(text).find(needle) != std::string::npos;
    std::free(text);
    return found;
}

class EmuTosBoot : public ::testing::TestWithParam<size_t> {};

TEST_P(EmuTosBoot, SizesMemoryForTheConfiguredRam)
{
    const size_t ram = GetParam();
    Boot m;
    ASSERT_NE(m.h, nullptr);
    atarist_set_ram_size(m.h, ram);
    ASSERT_EQ(atarist_get_ram_size(m.h), ram);
    ASSERT_TRUE(atarist_load_rom(m.h, KORVALDEN_TEST_ROM));
    atarist_log_clear();
    atarist_hard_reset(m.h);
    atarist_resume(m.h);

    int frames = 0;
    for (; frames < 300 && atarist_peek_long(m.h, 0x51A) != 0x5555AAAAu; frames++) atarist_run_frame(m.h);
    // A little more so the other variables are written as well.
    for (int i = 0; i < 5; i++) atarist_run_frame(m.h);

    EXPECT_LT(frames, 300) << "memory never sized; PC=" << std::hex << atarist_cpu_get_pc(m.h);
    EXPECT_EQ(atarist_peek_long(m.h, 0x420), 0x752019F3u);
    EXPECT_EQ(atarist_peek_long(m.h, 0x43A), 0x237698AAu);
    EXPECT_EQ(atarist_peek_long(m.h, 0x51A), 0x5555AAAAu);
    EXPECT_EQ(atarist_peek_long(m.h, 0x42E), ram);
    EXPECT_TRUE(logHas("ROM Overlay disabled"));
    EXPECT_FALSE(atarist_stop_requested()) << "double fault at " << std::hex << atarist_stop_reason();
    // The probes of missing hardware catch their own bus errors: none reaches
    // the crash handler, which marks $380 (proc_lives).
    EXPECT_NE(atarist_peek_long(m.h, 0x380), 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(RamSizes, EmuTosBoot, ::testing::Values(size_t(0x80000), size_t(0x100000), size_t(0x400000)));

} // namespace
