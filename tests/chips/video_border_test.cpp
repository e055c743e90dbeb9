// Border tricks made by an assembled program that writes the sync and
// resolution registers at chosen cycles: the live detector, the line
// lengths of the frame replay and the pixels of the replayed frame.
#include "video_support.h"

using videotest::kFillColours;
using videotest::Machine;
using videotest::TimedWrite;

namespace {

constexpr std::uint16_t kSync = 0x820A, kRes = 0x8260;
constexpr std::uint32_t kBase = 0x60000;
constexpr int kFrame = 160256;

constexpr int at(int line, int cycle) { return line * 512 + cycle; }

// How the Glue shows one line: display from cycle ds to de, the pixel at
// cycle C is pixel C - shift of the line's data (the last of the de - ds
// pixels fetched repeats where the shift runs past them), and the counter
// moves on by bytes.
struct Shape {
    int line;
    int ds, de, shift, bytes;
};

struct Live {
    int line;
    std::uint16_t flags;
    int bytes;
};

struct Case {
    const char *name;
    std::vector<TimedWrite> writes;
    std::vector<Shape> shapes;      // lines that differ from 56..376, 160 bytes
    std::vector<Live> live;         // lines the live detector marks
    int glueStart = 63, glueEnd = 263;
    int blankLines = 0;             // shown lines added below by empty lines
    std::uint32_t verticalFlags = 0;
    bool top = false, bottom = false, right = false;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"right border: 60 Hz at cycle 376, back to 50 Hz",
                 {{at(100, 376), kSync, 0, kSync, 2}},
                 {{100, 56, 462, 56, 204}},
                 {{100, 0x10, 204}}});
    c.back().right = true;
    c.push_back({"60 Hz at cycle 372 ends the line at 60 Hz timing",
                 {{at(100, 372), kSync, 0, kSync, 2}},
                 {{100, 56, 372, 56, 158}},
                 {}});
    c.push_back({"60 Hz across the middle of a line",
                 {{at(120, 100), kSync, 0}, {at(120, 400), kSync, 2}},
                 {{120, 56, 372, 56, 158}},
                 {}});
    c.push_back({"line started at 60 Hz",
                 {{at(139, 452), kSync, 0}, {at(140, 100), kSync, 2}},
                 {{140, 52, 376, 52, 162}},
                 // Live, line 139 ends at 60 Hz: the sync is still 60 Hz at its HBL.
                 {{139, 0x08, 158}, {140, 0x02, 162}}});
    c.push_back({"left border: high resolution at cycle 4, low at 12",
                 {{at(150, 4), kRes, 2, kRes, 0}},
                 {{150, 4, 376, 0, 186}},
                 {{150, 0x01, 186}}});
    c.push_back({"left and right border on one line",
                 {{at(150, 4), kRes, 2, kRes, 0}, {at(150, 376), kSync, 0, kSync, 2}},
                 {{150, 4, 462, 0, 230}},
                 {{150, 0x11, 230}}});
    c.back().right = true;
    c.push_back({"top border: 60 Hz on line 33, 50 Hz on line 34 (next frame)",
                 {{kFrame + at(33, 384), kSync, 0}, {kFrame + at(34, 20), kSync, 2}},
                 {},
                 {{33, 0x08, 158}}});
    c.back().glueStart = 34;
    c.back().verticalFlags = 0x01;
    c.back().top = true;
    c.push_back({"bottom border: 60 Hz on line 262, 50 Hz on line 263",
                 {{at(262, 384), kSync, 0}, {at(263, 20), kSync, 2}},
                 {},
                 {{262, 0x08, 158}}});
    c.back().glueEnd = 310;
    c.back().verticalFlags = 0x02;
    c.back().bottom = true;
    c.push_back({"early end: high resolution from cycle 160 to 168",
                 {{at(100, 160), kRes, 2, kRes, 0}},
                 {{100, 56, 164, 56, 54}},
                 {{100, 0x04, 54}}});
    c.push_back({"high resolution from cycle 200 to 472: the line runs on, the next starts early",
                 {{at(100, 200), kRes, 2}, {at(100, 472), kRes, 0}},
                 {{100, 56, 512, 56, 226}, {101, 4, 376, 4, 186}},
                 {{100, 0x30, 226}, {101, 0x01, 186}}});
    c.push_back({"right border: high resolution from cycle 200 to 400",
                 {{at(100, 200), kRes, 2}, {at(100, 400), kRes, 0}},
                 {{100, 56, 462, 56, 204}},
                 {{100, 0x10, 204}}});
    // A right border further down makes the frame a replayed one.
    c.push_back({"high resolution from cycle 200 to 360 changes nothing",
                 {{at(100, 200), kRes, 2}, {at(100, 360), kRes, 0}, {at(150, 376), kSync, 0, kSync, 2}},
                 {{150, 56, 462, 56, 204}},
                 {{150, 0x10, 204}}});
    c.back().right = true;
    c.push_back({"empty line: high resolution at cycle 40 stops the fetch",
                 {{at(100, 40), kRes, 2}, {at(100, 200), kRes, 0}},
                 {{100, 0, 0, 0, 0}},
                 {}});
    c.push_back({"empty line after a switch to high resolution at cycle 480",
                 {{at(100, 480), kRes, 2}, {at(101, 120), kRes, 0}},
                 {{101, 0, 0, 0, 0}},
                 {}});
    c.back().blankLines = 1;
    return c;
}

TEST(VideoBorder, TricksAtChosenCyclesShapeTheLines)
{
    int n = 0;
    for (const Case &k : cases()) {
        SCOPED_TRACE(k.name);
        Machine mc(0);
        ASSERT_TRUE(mc.loaded);
        mc.start(videotest::fixture("video_writes"));
        ASSERT_TRUE(videotest::scheduleWrites(mc.ram(), k.writes));
        zelvor::VideoChip &v = mc.video();

        // Stop near the end of the frame that holds the writes.
        std::size_t events = 0;
        for (const TimedWrite &w : k.writes) events += (w.addr1 != 0x8280) + (w.addr2 != 0x8280);
        ASSERT_TRUE(mc.runUntil([&] { return v.glueLog().size() == events && v.frameScanline == 311; }));

        // The writes landed where the program meant them.
        std::vector<int> times;
        for (const TimedWrite &w : k.writes) {
            int t = w.time % kFrame;
            times.push_back(t);
            if (w.addr2 != 0x8280) times.push_back(t + 8);
        }
        ASSERT_EQ(v.glueLog().size(), times.size());
        for (std::size_t i = 0; i < times.size(); i++) EXPECT_EQ(v.glueLog()[i].time, times[i]) << "event " << i;

        // Live detection.
        EXPECT_EQ(v.overscanTop, k.top);
        EXPECT_EQ(v.overscanBottom, k.bottom);
        EXPECT_EQ(v.overscanRight, k.right);
        for (int line = 0; line < 311; line++) {
            const zelvor::LineGeometry &g = v.liveLine(line);
            auto it = std::find_if(k.live.begin(), k.live.end(), [&](const Live &l) { return l.line == line; });
            if (it != k.live.end()) {
                EXPECT_EQ(g.flags, it->flags) << "live line " << line;
                EXPECT_EQ(g.bytes, it->bytes) << "live line " << line;
            } else if (line > 63 && line < 262 && k.live.empty() == false) {
                EXPECT_EQ(g.flags, 0) << "live line " << line;
            }
        }

        // The replay's geometry, line by line.
        v.replayGlue();
        EXPECT_TRUE(v.trick);
        EXPECT_EQ(v.glueStart, k.glueStart);
        EXPECT_EQ(v.glueEnd, k.glueEnd);
        EXPECT_EQ(v.verticalFlags, k.verticalFlags);
        auto shapeOf = [&](int line) {
            for (const Shape &s : k.shapes)
                if (s.line == line) return s;
            return Shape{line, 56, 376, 56, 160};
        };
        for (int line = 0; line < 313; line++) {
            bool shown = line >= k.glueStart && line < k.glueEnd + k.blankLines;
            EXPECT_EQ(v.lineBytes(line), shown ? shapeOf(line).bytes : 0) << "line " << line;
        }

        // The replayed frame against the shapes.
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 0; }));
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);
        ASSERT_EQ(w, 832);
        ASSERT_EQ(h, 552);
        // A line outside the window shows nothing and fetches nothing.
        videotest::Mismatch bad = videotest::compareShapes(frame, mc.ram() + kBase, kFillColours, [&](int line) {
            bool shown = line >= k.glueStart && line < k.glueEnd + k.blankLines;
            return shown ? shapeOf(line) : Shape{line, 0, 0, 0, 0};
        });
        EXPECT_EQ(bad.count, 0) << "first at " << bad.x << "," << bad.y;
        videotest::writePng(videotest::outputPath("border_" + std::to_string(n++) + ".png"), frame, w, h);
    }
}

TEST(VideoBorder, OnlyAFrameWithTricksOrCapturedPaletteWritesIsReplayed)
{
    // The first display line is changed in RAM after its HBL: the index rows
    // keep what was fetched, a replay at VBL fetches the new bytes.
    for (bool captured : {false, true}) {
        SCOPED_TRACE(captured ? "palette write captured" : "no logged write");
        Machine mc(0);
        ASSERT_TRUE(mc.loaded);
        mc.start(videotest::fixture("video_writes"));
        ASSERT_TRUE(videotest::scheduleWrites(mc.ram(), {}));
        zelvor::VideoChip &v = mc.video();
        mc.frames(14);
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 1; }));
        v.reset();
        v.base = v.frameBase = kBase;
        EXPECT_FALSE(v.spec512Active);
        if (captured) v.setPaletteEntry(1, v.paletteEntry(1));
        EXPECT_EQ(v.spec512Active, captured);
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 100; }));
        std::vector<std::uint8_t> fetched(mc.ram() + kBase, mc.ram() + kBase + 160);
        std::memset(mc.ram() + kBase, 0xFF, 160);
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 311; }));
        v.replayGlue();
        EXPECT_FALSE(v.trick);
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 0; }));
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);
        int bad = 0;
        for (int x = 0; x < 320; x++) {
            int index = captured ? 15 : videotest::planeIndex(fetched.data(), 4, x);
            if (!(videotest::pixelAt(frame, w, 96 + 2 * x, 58) == videotest::stColour(v.paletteEntry(index)))) bad++;
        }
        EXPECT_EQ(bad, 0);
    }
}

} // namespace
