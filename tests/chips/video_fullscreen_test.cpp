// A full-overscan screen made by an assembled program: top, bottom, left and
// right borders open together on every line, as demos do. The replayed
// frame must show the screen memory laid out line by line as the Glue
// fetches it.
#include "video_support.h"

using videotest::fullscreenLine;
using videotest::FullscreenLine;
using videotest::kFillColours;
using videotest::Machine;

namespace {

constexpr std::uint32_t kBase = 0x60000;

struct Event {
    int time;
    bool isRes;
    int value;
};

// The program's writes as designed, line:cycle as the Glue sees them.
std::vector<Event> designedWrites()
{
    std::vector<Event> e;
    auto at = [&](int line, int cycle, bool isRes, int value) { e.push_back({line * 512 + cycle, isRes, value}); };
    auto borders = [&](int line) {
        at(line, 376, false, 0);
        at(line, 384, false, 2);
        at(line + 1, 4, true, 2);
        at(line + 1, 12, true, 0);
    };
    at(33, 400, false, 0);
    at(34, 0, false, 2);
    for (int line = 35; line <= 261; line++) borders(line);
    at(262, 376, false, 0);
    at(262, 384, false, 2);
    at(262, 392, false, 0);
    at(263, 4, true, 2);
    at(263, 12, true, 0);
    at(263, 20, false, 2);
    for (int line = 264; line <= 309; line++) borders(line);
    return e;
}

TEST(VideoFullscreen, EveryBorderOpenOnEveryLine)
{
    Machine mc(0);
    ASSERT_TRUE(mc.loaded);
    videotest::startFullscreen(mc);
    zelvor::VideoChip &v = mc.video();
    const std::vector<Event> designed = designedWrites();
    ASSERT_TRUE(mc.runUntil([&] { return v.glueLog().size() == designed.size() && v.frameScanline == 311; }, 200000));

    int wrong = 0;
    for (std::size_t i = 0; i < designed.size(); i++) {
        const zelvor::GlueEvent &g = v.glueLog()[i];
        if (g.time != designed[i].time || bool(g.isRes) != designed[i].isRes || g.value != designed[i].value) {
            if (wrong++ < 5)
                ADD_FAILURE() << "write " << i << " at " << g.time / 512 << ":" << g.time % 512 << ", meant for "
                              << designed[i].time / 512 << ":" << designed[i].time % 512;
        }
    }
    ASSERT_EQ(wrong, 0);

    // Live detection: all four borders, each line's flags and bytes.
    EXPECT_TRUE(v.overscanTop);
    EXPECT_TRUE(v.overscanBottom);
    EXPECT_TRUE(v.overscanLeft);
    EXPECT_TRUE(v.overscanRight);
    for (int line = 0; line < 311; line++) {
        FullscreenLine s = fullscreenLine(line);
        EXPECT_EQ(v.liveLine(line).flags, s.flags) << "line " << line;
        if (s.flags) {
            EXPECT_EQ(v.liveLine(line).bytes, s.bytes) << "line " << line;
        }
    }

    // The replay: lines 34-309 shown, each with its length.
    v.replayGlue();
    EXPECT_TRUE(v.trick);
    EXPECT_EQ(v.glueStart, 34);
    EXPECT_EQ(v.glueEnd, 310);
    EXPECT_EQ(v.verticalFlags, 0x03u);
    int total = 0;
    for (int line = 0; line < 313; line++) {
        int want = line >= 34 && line < 310 ? fullscreenLine(line).bytes : 0;
        EXPECT_EQ(v.lineBytes(line), want) << "line " << line;
        total += want;
    }
    EXPECT_EQ(total, 160 + 204 * 2 + 186 + 230 * 272) << "the screen memory the frame shows";

    ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 0; }));
    int w = 0, h = 0;
    std::vector<std::uint32_t> frame = mc.frame(&w, &h);
    ASSERT_EQ(w, 832);
    ASSERT_EQ(h, 552);
    videotest::Mismatch bad = videotest::compareShapes(frame, mc.ram() + kBase, kFillColours, fullscreenLine);
    EXPECT_EQ(bad.count, 0) << "first at " << bad.x << "," << bad.y;
    videotest::writePng(videotest::outputPath("fullscreen.png"), frame, w, h);
}

} // namespace
