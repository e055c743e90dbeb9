// EmuTOS boots to its desktop on the colour monitor: the frame handed out
// is the screen memory TOS drew, decoded here with the palette TOS set.
#include "video_support.h"

namespace {

TEST(VideoEmuTos, DesktopFrameShowsTheScreenMemory)
{
    zelvor::clearBreakpointHit();
    zelvor::AtariST m;
    m.selectMonitor(0);
    ASSERT_TRUE(m.loadRom(KORVALDEN_TEST_ROM));
    m.reset(true);
    m.resume();
    for (int i = 0; i < 600; i++) m.runFrame();
    zelvor::VideoChip &v = *m.video;
    ASSERT_EQ(v.res, 0);
    std::uint32_t base = v.base;
    EXPECT_EQ(base, m.peekLong(0x44E)) << "the screen TOS believes in";
    EXPECT_GT(base, 0u);

    std::vector<std::uint32_t> frame(std::size_t(zelvor::VideoChip::kBufferWidth) * zelvor::VideoChip::kBufferHeight);
    int w = 0, h = 0;
    ASSERT_TRUE(v.copyFramebuffer(frame.data(), frame.size() * 4, &w, &h));
    ASSERT_EQ(w, 832);
    // This EmuTOS is the US build: it picks 60 Hz, 258 rows of the layout.
    EXPECT_TRUE(v.frame60);
    ASSERT_EQ(h, v.frame60 ? 516 : 552);
    videotest::writePng(videotest::outputPath("emutos_desktop.png"), frame, w, h);

    const std::uint8_t *screen = m.ram.get() + base;
    int bad = 0, colours = 0;
    bool seen[16] = {};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int row = y / 2, col = x / 2, index = 0;
            if (row >= 29 && row < 229 && col >= 48 && col < 368) {
                index = videotest::planeIndex(screen + (row - 29) * 160, 4, col - 48);
                if (!seen[index]) seen[index] = true, colours++;
            }
            if (!(videotest::pixelAt(frame, w, x, y) == videotest::stColour(v.paletteEntry(index)))) bad++;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GE(colours, 2) << "a desktop, not an empty screen";
}

} // namespace
