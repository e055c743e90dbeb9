// Two timings that ST programs rely on. The screen base is latched once per
// frame, at the VBL: a base written in mid-frame changes neither the picture
// nor the video counter until the next frame, on the plain line renderer and
// on the frame replay alike. And the Timer B line event fires at its own
// cycle, in the right border of the line it counts (or at the start of the
// display with AER bit 3), not at the next HBL.
#include "video_support.h"

#include "chips/MFP68901.h"

namespace {

using videotest::Machine;

constexpr std::uint32_t kScreenA = 0x30000, kScreenB = 0x40000;
constexpr std::uint16_t kColourA = 0x700, kColourB = 0x070;

struct LatchCase {
    const char *name;
    bool sixty;
    bool paletteWrite; // a palette write sends the frame through the replay
};

class VideoBaseLatch : public ::testing::TestWithParam<LatchCase> {};

TEST_P(VideoBaseLatch, BaseWrittenInMidFrameWaitsForTheNextFrame)
{
    const LatchCase &c = GetParam();
    Machine mc;
    ASSERT_TRUE(mc.loaded);
    mc.start(videotest::fixture("video_latch"));
    mc.ram()[0x10004] = c.paletteWrite ? 1 : 0;
    mc.ram()[0x10005] = c.sixty ? 0 : 2;
    // Screen A is colour 1 (plane 0 set), screen B colour 2 (plane 1 set).
    for (std::uint32_t i = 0; i < 32000; i += 8) {
        videotest::put16(mc.ram() + kScreenA + i, 0xFFFF);
        videotest::put16(mc.ram() + kScreenB + i + 2, 0xFFFF);
    }
    mc.frames(6);
    ASSERT_GE(mc.m.peekLong(0x1000A), 4u) << "the program takes its VBLs";
    ASSERT_EQ(mc.video().refreshRate(), c.sixty ? 60 : 50);

    for (int frame = 0; frame < 3; frame++) {
        mc.frames(1);
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels = mc.frame(&w, &h);
        int a = 0, b = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                videotest::Rgb p = videotest::pixelAt(pixels, w, x, y);
                a += p == videotest::stColour(kColourA);
                b += p == videotest::stColour(kColourB);
            }
        EXPECT_EQ(b, 0) << "frame " << frame << ": no line comes from screen B";
        EXPECT_EQ(a, 640 * 400) << "frame " << frame << ": all 200 lines come from screen A";
        if (frame == 0) videotest::writePng(videotest::outputPath(std::string("base_latch_") + c.name + ".png"), pixels, w, h);

        // Read at the end of display line 100: screen A's address of that line.
        std::uint32_t counter = mc.m.peekLong(0x10006);
        EXPECT_GE(counter, kScreenA + 160 * 100 - 8) << std::hex << counter;
        EXPECT_LE(counter, kScreenA + 160 * 101) << std::hex << counter;
    }
}

INSTANTIATE_TEST_SUITE_P(Timings, VideoBaseLatch,
                         ::testing::Values(LatchCase{"50hz", false, false}, LatchCase{"50hz_palette", false, true},
                                           LatchCase{"60hz", true, false}, LatchCase{"60hz_palette", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct TimerBCase {
    const char *name;
    bool sixty;
    bool startEdge; // AER bit 3: the event at the start of the display
    int eventCycle; // the line cycle the event is due at
};

class TimerBLine : public ::testing::TestWithParam<TimerBCase> {};

TEST_P(TimerBLine, HandlerRunsOnTheLineItCounted)
{
    const TimerBCase &c = GetParam();
    constexpr std::uint32_t kHandler = 0x1000C;
    Machine mc;
    ASSERT_TRUE(mc.loaded);
    mc.start(videotest::fixture("timerb_line"));
    mc.ram()[0x10004] = c.startEdge ? 0x08 : 0x00;
    mc.ram()[0x10005] = c.sixty ? 0 : 2;
    mc.frames(3);
    ASSERT_EQ(mc.video().refreshRate(), c.sixty ? 60 : 50);
    ASSERT_GT(mc.m.peekLong(0x10008), 100u) << "an interrupt on every display line";
    int lineCycles = c.sixty ? 508 : 512;

    zelvor::CpuController &cpu = *mc.m.cpuController;
    for (int entry = 0; entry < 8; entry++) {
        int steps = 0;
        while (cpu.getPC() != kHandler && steps++ < 20000) mc.m.stepInstruction();
        ASSERT_EQ(cpu.getPC(), kHandler);
        int line = mc.video().frameScanline;
        int cycle = int(mc.m.sched->lineCycle());
        mc.m.stepInstruction();
        mc.m.stepInstruction();
        std::uint8_t first = std::uint8_t(cpu.readD(0)), second = std::uint8_t(cpu.readD(1));
        int row = line - mc.video().dispStart;
        ASSERT_GE(row, 0) << "a display line";
        ASSERT_LT(row, 200);
        // The exception takes 44 cycles and waits for the instruction in flight.
        EXPECT_GE(cycle, c.eventCycle + 44) << "line " << line;
        EXPECT_LT(cycle, c.eventCycle + 100) << "line " << line;
        EXPECT_LT(cycle, lineCycles);
        if (c.startEdge) {
            // In the display the counter moves on 8 bytes in 16 cycles.
            EXPECT_EQ(std::uint8_t(second - first), 8) << "line " << line;
            int into = std::uint8_t(first - std::uint8_t(160 * row));
            EXPECT_GT(into, 0);
            EXPECT_LT(into, 160);
        } else {
            // In the right border the counter stands at the end of the line.
            EXPECT_EQ(first, second) << "line " << line;
            EXPECT_EQ(first, std::uint8_t(160 * (row + 1))) << "line " << line;
        }
        mc.m.stepInstruction();
    }
}

INSTANTIATE_TEST_SUITE_P(Timings, TimerBLine,
                         ::testing::Values(TimerBCase{"display_end_50hz", false, false, 376 + 24},
                                           TimerBCase{"display_end_60hz", true, false, 372 + 24},
                                           TimerBCase{"display_start_50hz", false, true, 56 + 24},
                                           TimerBCase{"display_start_60hz", true, true, 52 + 24}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
