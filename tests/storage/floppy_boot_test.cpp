// EmuTOS on the whole machine, through the bridge, boots with a floppy in
// drive A whose boot sector is executable: its code runs when the
// skip-boot-sector option is off and does not when it is on, and the image
// file never changes.
#include "FloppyTestSupport.h"

#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kMarkerAddress = 0x600;
constexpr std::uint32_t kMarker = 0x4B4F5256; // set by the boot code

std::vector<std::uint8_t> bootableImage(const floppytest::ScratchDir &scratch)
{
    std::string p = scratch.path("boot.st");
    std::string cmd = "mformat -i '" + p + "' -C -t 80 -h 2 -s 9 :: 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::vector<std::uint8_t> img = floppytest::readFile(p);
    // bra.s to $1E; at $1E: move.l #marker,$600.w ; rts
    const std::uint8_t jump[] = {0x60, 0x1C};
    const std::uint8_t code[] = {0x21, 0xFC, 0x4B, 0x4F, 0x52, 0x56, 0x06, 0x00, 0x4E, 0x75};
    std::copy(std::begin(jump), std::end(jump), img.begin());
    std::copy(std::begin(code), std::end(code), img.begin() + 0x1E);
    img[510] = img[511] = 0;
    unsigned sum = 0;
    for (int i = 0; i < 512; i += 2) sum += unsigned(img[std::size_t(i)] << 8 | img[std::size_t(i) + 1]);
    std::uint16_t fix = std::uint16_t(0x1234 - sum);
    img[510] = std::uint8_t(fix >> 8);
    img[511] = std::uint8_t(fix);
    return img;
}

class FloppyBoot : public ::testing::TestWithParam<bool> {};

TEST_P(FloppyBoot, BootCodeRunsOnlyWithoutTheSkipOption)
{
    const bool skip = GetParam();
    floppytest::ScratchDir scratch;
    std::vector<std::uint8_t> img = bootableImage(scratch);
    ASSERT_EQ(img.size(), 737280u);
    std::string path = scratch.path("boot.st");
    floppytest::writeFile(path, img);

    atarist_handle h = atarist_create();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    ASSERT_TRUE(atarist_insert_disk_a(h, path.c_str()));
    atarist_set_skip_boot_sector(h, skip);
    zelvor::Logger::instance().clear();
    atarist_hard_reset(h);
    atarist_resume(h);
    int frames = 0;
    for (; frames < 600 && !floppytest::logged("Boot sector read"); frames++) atarist_run_frame(h);
    for (int i = 0; i < 50; i++) atarist_run_frame(h);

    EXPECT_LT(frames, 600) << "the system never read the boot sector; PC=" << std::hex << atarist_cpu_get_pc(h);
    EXPECT_EQ(atarist_peek_long(h, kMarkerAddress) == kMarker, !skip);
    EXPECT_TRUE(floppytest::logged(std::string("Boot sector read, skipBootSector=") + (skip ? "ON" : "OFF") +
                                   ", hasExecutableBootSector=YES"));
    EXPECT_FALSE(atarist_stop_requested());
    atarist_destroy(h);
    EXPECT_EQ(floppytest::readFile(path), img) << "nothing was written";
}

INSTANTIATE_TEST_SUITE_P(SkipOption, FloppyBoot, ::testing::Values(false, true));

} // namespace
