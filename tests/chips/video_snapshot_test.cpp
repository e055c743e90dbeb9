// The line snapshot switch: each line's bytes are kept as the line ends, so
// the replay at VBL draws what the beam fetched even when the program
// rewrites the screen later in the frame. The switch is read once per
// process, so this program sets it before anything runs.
#include "video_support.h"

#include <cstdlib>

using videotest::kFillColours;

namespace {

const bool kSwitchSet = [] {
    setenv("KORVALDEN_GLUE_SNAP", "1", 1);
    return true;
}();

constexpr std::uint32_t kBase = 0x60000;

TEST(VideoSnapshot, ReplayDrawsTheBytesEachLineFetched)
{
    ASSERT_TRUE(kSwitchSet);
    videotest::Machine mc(0);
    ASSERT_TRUE(mc.loaded);
    mc.start(videotest::fixture("video_writes"));
    // A right border on line 100 makes a trick frame: later lines start 44 bytes on.
    ASSERT_TRUE(videotest::scheduleWrites(mc.ram(), {{100 * 512 + 376, 0x820A, 0, 0x820A, 2}}));
    zelvor::VideoChip &v = mc.video();
    // The program has filled the screen once its writes show up.
    ASSERT_TRUE(mc.runUntil([&] { return v.glueLog().size() == 2 && v.frameScanline == 311; }));
    ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 150; }));

    // Lines 120 (already fetched) and 200 (still to come) change in RAM.
    auto lineAddr = [](int line) { return kBase + std::uint32_t(160 * (line - 63)) + (line > 100 ? 44u : 0u); };
    std::vector<std::uint8_t> before(mc.ram() + lineAddr(120), mc.ram() + lineAddr(120) + 160);
    std::memset(mc.ram() + lineAddr(120), 0xFF, 160);
    std::memset(mc.ram() + lineAddr(200), 0xFF, 160);
    ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 311; }));
    ASSERT_FALSE(v.glueLog().empty());
    ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 0; }));
    int w = 0, h = 0;
    std::vector<std::uint32_t> frame = mc.frame(&w, &h);
    int bad120 = 0, bad200 = 0;
    for (int x = 0; x < 320; x++) {
        auto at = [&](int line) { return videotest::pixelAt(frame, w, 2 * (x + 48), 2 * (line - 34)); };
        if (!(at(120) == videotest::stColour(kFillColours[videotest::planeIndex(before.data(), 4, x)]))) bad120++;
        if (!(at(200) == videotest::stColour(kFillColours[15]))) bad200++;
    }
    EXPECT_EQ(bad120, 0) << "line 120 as it was fetched";
    EXPECT_EQ(bad200, 0) << "line 200 as rewritten before its fetch";
}

} // namespace
