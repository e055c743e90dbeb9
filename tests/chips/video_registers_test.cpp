// The video registers on a machine whose clock the test moves itself: the
// register map, palette bytes and bus slots, the video counter, the live
// detector at chosen cycles, frame sizes and the frame hand-off.
#include "video_support.h"

#include "cpu/Quarn.h"
#include "machine/Logger.h"

using videotest::Machine;
using zelvor::VideoChip;

namespace {

class Registers : public ::testing::Test {
protected:
    void SetUp() override { setUpFor(0); }
    void setUpFor(int monitor)
    {
        mc.reset(); // its destructor selects the colour monitor again
        mc = std::make_unique<Machine>(monitor);
        ASSERT_TRUE(mc->loaded);
        mc->m.reset(true);
        // Past the first VBL: line 0 then begins 64 cycles before it.
        frameStart = mc->m.sched->vbl - 64;
        moveTo(frameStart + 64);
        ASSERT_EQ(mc->m.sched->frameCount, 1u);
    }
    zelvor::quarn::Quarn &core() { return *mc->m.cpuController->core; }
    VideoChip &v() { return mc->video(); }
    std::uint64_t clock() const { return std::uint64_t(mc->m.cpuController->core->clock); }
    // Moves the clock forward in steps, firing every event on the way.
    void moveTo(std::uint64_t t)
    {
        while (clock() < t) {
            core().clock = std::int64_t(std::min(t, clock() + 64));
            mc->m.sched->dispatch();
        }
    }
    // Line and cycle of the current frame (50 Hz: 512 cycles per line).
    void at(int line, int cycle, int lineLength = 512)
    {
        moveTo(frameStart + std::uint64_t(line) * std::uint64_t(lineLength) + std::uint64_t(cycle));
        ASSERT_EQ(v().frameScanline, line);
        ASSERT_EQ(mc->m.sched->lineCycle(), cycle);
    }
    void nextFrame()
    {
        moveTo(mc->m.sched->vbl);
        frameStart = clock() - 64;
    }
    std::uint8_t rd(std::uint32_t a) { return mc->m.read8(a); }
    void wr(std::uint32_t a, std::uint8_t value) { mc->m.write8(a, value); }

    std::unique_ptr<Machine> mc;
    std::uint64_t frameStart = 0;
};

TEST_F(Registers, MapReadsAndWrites)
{
    wr(0xFF8201, 0x07);
    wr(0xFF8203, 0x80);
    wr(0xFF820D, 0x20);
    EXPECT_EQ(v().base, 0x078020u);
    EXPECT_EQ(rd(0xFF8201), 0x07);
    EXPECT_EQ(rd(0xFF8203), 0x80);
    EXPECT_EQ(rd(0xFF820D), 0x20);
    // The counter registers ignore writes; other addresses read 0.
    wr(0xFF8205, 0x12);
    EXPECT_EQ(v().base, 0x078020u);
    EXPECT_EQ(rd(0xFF8210), 0);
    EXPECT_EQ(rd(0xFF820A), 2) << "50 Hz";
    wr(0xFF820A, 0);
    EXPECT_EQ(rd(0xFF820A), 0) << "60 Hz";
    wr(0xFF820A, 2);

    v().setPaletteEntry(0, 0x577);
    v().setPaletteEntry(16, 0x123);
    EXPECT_EQ(v().paletteEntry(0), 0x0577) << "index above 15 ignored";
}

// The 68000 drives a written byte on both halves of the data bus, whichever
// half its address selects, and the Shifter latches the whole word into a
// palette register; a word write goes in whole. Every entry is masked to
// 0x777, and the Spectrum 512 log takes the value the entry took.
TEST_F(Registers, PaletteWritesLatchTheWholeDataBus)
{
    struct Case {
        const char *what;
        std::uint32_t addr;
        bool word;
        std::uint16_t value;
        std::uint16_t entry;
    };
    const Case cases[] = {
        {"byte, even address", 0xFF8240, false, 0x07, 0x707},
        {"byte, odd address", 0xFF8241, false, 0x07, 0x707},
        {"black from a byte", 0xFF8242, false, 0x00, 0x000},
        {"byte, masked", 0xFF825E, false, 0xFF, 0x777},
        {"odd byte, masked", 0xFF825F, false, 0x5A, 0x252},
        {"word", 0xFF8244, true, 0x0123, 0x123},
        {"word, masked", 0xFF8246, true, 0xFFFF, 0x777},
        {"word of two different bytes", 0xFF8248, true, 0x0570, 0x570},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int index = int(c.addr - 0xFF8240) / 2;
        v().setPaletteEntry(index, 0x135);
        if (c.word) mc->m.write16(c.addr, c.value);
        else wr(c.addr, std::uint8_t(c.value));
        EXPECT_EQ(v().paletteEntry(index), c.entry);
        EXPECT_EQ(mc->m.read16(c.addr & ~1u), c.entry);
        EXPECT_EQ(rd(c.addr | 1), c.entry & 0xFF) << "the odd byte reads the low half";
        ASSERT_FALSE(v().paletteLog().empty());
        EXPECT_EQ(v().paletteLog().back().index, index);
        EXPECT_EQ(v().paletteLog().back().value, c.entry);
    }
}

TEST_F(Registers, HighResolutionOnTheColourMonitorReachesOnlyTheGlue)
{
    at(100, 100);
    wr(0xFF8260, 2);
    EXPECT_EQ(v().res, 0);
    EXPECT_EQ(rd(0xFF8260), 0);
    EXPECT_EQ(v().detectRes, 2);
    // Back to low at cycle 12 of the next line: the left border of that line opens.
    at(101, 10);
    wr(0xFF8260, 0);
    EXPECT_TRUE(v().leftOpen);
    EXPECT_TRUE(v().overscanLeft);
    zelvor::LineGeometry g = v().lineGeometry();
    EXPECT_EQ(g.flags, 0x01);
    EXPECT_EQ(g.ds, 4);
    EXPECT_EQ(g.bytes, 186);
    at(102, 0);
    EXPECT_EQ(v().liveLine(101).flags, 0x01);
    EXPECT_FALSE(v().leftOpen) << "per line";

    // Resolution 3 selects the 640x400 picture and reads back as 0.
    wr(0xFF8260, 3);
    EXPECT_EQ(v().res, 3);
    EXPECT_EQ(rd(0xFF8260), 0);
    int w = 0, h = 0;
    v().getFramebuffer(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    wr(0xFF8260, 0);
    v().getFramebuffer(&w, &h);
    EXPECT_EQ(w, 832);
    EXPECT_EQ(h, 552);
}

TEST_F(Registers, LiveDetectorFollowsTheCycleOfEachWrite)
{
    struct Case {
        const char *name;
        int line, cycle1, cycle2; // 60 Hz at cycle1, back to 50 Hz at cycle2 (the detector adds 2)
        std::uint16_t flags;
        int bytes;
        bool right;
    };
    const Case cases[] = {
        {"60 Hz at 371: no border", 100, 369, 390, 0, 160, false},
        {"60 Hz at 373 opens the right border", 101, 371, 390, 0x10, 204, true},
        {"60 Hz at 376 opens the right border", 102, 374, 390, 0x10, 204, true},
        {"60 Hz at 377: too late", 103, 375, 390, 0, 160, false},
        {"60 Hz after 489 marks the frame only", 104, 490, -1, 0x08, 158, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        at(c.line, c.cycle1);
        wr(0xFF820A, 0);
        if (c.cycle2 >= 0) {
            at(c.line, c.cycle2);
            wr(0xFF820A, 2);
        }
        zelvor::LineGeometry g = v().lineGeometry();
        EXPECT_EQ(g.flags, c.flags);
        EXPECT_EQ(g.bytes, c.bytes);
        EXPECT_EQ(v().overscanRight, c.right);
        at(c.line + 1, 40);
        wr(0xFF820A, 2);
        if (c.cycle2 < 0) {
            EXPECT_FALSE(v().lineStartedAt60) << "60 Hz at the line start, 50 Hz by cycle 52";
        }
        nextFrame();
        v().overscanRight = false;
    }

    // A 60/50 Hz pair on lines 262 and 263 opens the bottom border.
    at(262, 400);
    wr(0xFF820A, 0);
    at(263, 100);
    wr(0xFF820A, 2);
    EXPECT_TRUE(v().overscanBottom);
    EXPECT_FALSE(v().overscanTop);
    // The frame had switches: the flag lives on through the VBL...
    nextFrame();
    EXPECT_TRUE(v().overscanBottom);
    // ... and dies at the end of one without.
    nextFrame();
    EXPECT_FALSE(v().overscanBottom);

    at(20, 100);
    wr(0xFF820A, 0);
    EXPECT_TRUE(v().overscanTop);
}

TEST_F(Registers, VideoCounterFollowsTheBeam)
{
    wr(0xFF8201, 0x07);
    wr(0xFF8203, 0x80);
    nextFrame();
    const std::uint32_t base = 0x078000;
    auto counter = [&] { return std::uint32_t(rd(0xFF8205)) << 16 | rd(0xFF8207) << 8 | rd(0xFF8209); };
    struct Case {
        int line, cycle;
        std::uint32_t addr;
    };
    const Case cases[] = {
        {10, 100, base},                  // above the picture
        {63, 0, base},                    // first line, before its fetch
        {100, 56 + 4, base + 160 * 37},
        {100, 56 + 8 + 4, base + 160 * 37 + 4},
        {100, 400, base + 160 * 38},      // past the fetch of the line
        {262, 380, base + 32000},
        {300, 0, base + 32000},           // below the picture
        {310, 100, base},                 // reloaded
    };
    for (const Case &c : cases) {
        at(c.line, c.cycle);
        EXPECT_EQ(counter(), c.addr) << "line " << c.line << " cycle " << c.cycle;
    }
}

// The lines a sync-scroll program makes on every scan line, as the log shows them.
TEST_F(Registers, ResolutionAndSyncChangesAreLoggedWithLineAndCycle)
{
    auto last = [] {
        std::vector<std::string> lines = zelvor::Logger::instance().lastLines(1);
        std::string line = lines.empty() ? "" : lines.back();
        return std::regex_replace(line, std::regex(R"(^\d\d:\d\d:\d\d )"), "");
    };
    const std::string frame = std::to_string(v().frameCounter);
    at(100, 200);
    wr(0xFF8260, 1);
    EXPECT_EQ(last(), "[Shifter] WRITE $FF8260 (rez) = 1 [LOW -> MED] raster=100 cycle=202");
    wr(0xFF820A, 0x00);
    EXPECT_EQ(last(), "[Shifter] WRITE $FF820A (sync) = $00 [50Hz -> 60Hz] raster=100 cycle=202 frame=" + frame);
    at(101, 376);
    wr(0xFF820A, 0xFE);
    EXPECT_EQ(last(), "[Shifter] WRITE $FF820A (sync) = $FE [60Hz -> 50Hz] raster=101 cycle=378 frame=" + frame);
    wr(0xFF8260, 0);
    EXPECT_EQ(last(), "[Shifter] WRITE $FF8260 (rez) = 0 [MED -> LOW] raster=101 cycle=378");
}

TEST_F(Registers, PaletteAccessesWaitForTheBusSlot)
{
    // The palette answers at cycles 2 (mod 4) of the line.
    for (int cycle : {0, 1, 2, 3, 4, 5}) {
        at(100 + cycle, cycle);
        std::uint64_t before = clock();
        wr(0xFF8250, 0x01);
        EXPECT_EQ((mc->m.sched->lineCycle() & 3), 2) << "cycle " << cycle;
        EXPECT_LE(clock() - before, 3u);
        std::uint64_t again = clock();
        wr(0xFF8251, 0x23);
        EXPECT_EQ(clock(), again) << "already on the slot";
    }
    v().busAlign = false;
    at(120, 1);
    std::uint64_t before = clock();
    wr(0xFF8250, 0x01);
    EXPECT_EQ(clock(), before);
}

TEST_F(Registers, FrameHandOffSizesAndSixtyHertz)
{
    int w = 0, h = 0;
    std::vector<std::uint8_t> small(std::size_t(832) * 552 * 4 - 1, 0xAB);
    EXPECT_FALSE(v().copyFramebuffer(small.data(), small.size(), &w, &h));
    EXPECT_EQ(small[0], 0xAB) << "a short destination is left alone";
    EXPECT_FALSE(v().copyFramebuffer(nullptr, 1u << 22, &w, &h));
    std::vector<std::uint8_t> big(std::size_t(832) * 552 * 4);
    EXPECT_TRUE(v().copyFramebuffer(big.data(), big.size(), &w, &h));
    EXPECT_EQ(w, 832);
    EXPECT_EQ(h, 552);

    EXPECT_TRUE(v().takeFrameReady()) << "one VBL has run";
    EXPECT_FALSE(v().takeFrameReady());
    nextFrame();
    EXPECT_TRUE(v().takeFrameReady());
    EXPECT_FALSE(v().takeFrameReady());

    // 60 Hz takes effect at the next VBL: timing, size and rate.
    at(100, 0);
    wr(0xFF820A, 0);
    EXPECT_EQ(v().refreshRate(), 50);
    EXPECT_EQ(mc->m.sched->lineCycles, 512);
    nextFrame();
    EXPECT_TRUE(v().frame60);
    EXPECT_EQ(v().refreshRate(), 60);
    EXPECT_EQ(mc->m.sched->lineCycles, 508);
    EXPECT_EQ(mc->m.sched->frameCycles, 133604);
    EXPECT_EQ(v().dispStart, 34);
    EXPECT_EQ(v().lineStart, 52);
    v().getFramebuffer(&w, &h);
    EXPECT_EQ(w, 832);
    EXPECT_EQ(h, 516);
    EXPECT_TRUE(v().copyFramebuffer(big.data(), std::size_t(832) * 516 * 4, &w, &h));
    wr(0xFF820A, 2);
    moveTo(mc->m.sched->vbl);
    EXPECT_FALSE(v().frame60);
    v().getFramebuffer(&w, &h);
    EXPECT_EQ(h, 552);
}

TEST_F(Registers, ReplayMovesTheFirstAndLastShownLines)
{
    // Sync writes above and below the picture, in 50 and 60 Hz frames. The
    // replay runs on the frame's log before its VBL.
    struct Write {
        int line, cycle, value; // value: 2 = 50 Hz, 0 = 60 Hz, 0x12 = high resolution
    };
    struct Case {
        const char *name;
        bool frame60;
        std::vector<Write> writes;
        int glueStart, glueEnd;
        std::uint32_t verticalFlags;
        bool trick = true;
    };
    const Case cases[] = {
        {"50 Hz frame, 60 Hz from line 200: the 60 Hz bottom ends it", false, {{200, 400, 0}}, 63, 234, 0x08},
        {"60 Hz frame, 50 Hz from line 100: ends at line 260", true, {{100, 400, 2}}, 34, 260, 0x04},
        {"60 Hz frame, 50 Hz on lines 10 to 40: starts at the 50 Hz line", true, {{10, 100, 2}, {40, 100, 0}}, 63,
         234, 0},
        {"60 Hz frame, 50 Hz on lines 10 to 20: back in time", true, {{10, 100, 2}, {20, 100, 0}}, 34, 234, 0, false},
        {"50 Hz frame, 60 Hz on lines 40 to 50: back in time", false, {{40, 100, 0}, {50, 100, 2}}, 63, 263, 0,
         false},
        {"50 Hz frame, 60 Hz on lines 40 to 70: no line shown", false, {{40, 100, 0}, {70, 100, 2}}, 63, 263, 0x10},
        // High resolution is not 60 Hz: like 50 Hz it keeps the display past line 233.
        {"60 Hz frame, high resolution from line 230", true, {{230, 100, 0x12}}, 34, 260, 0x04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setUpFor(0);
        int len = 512;
        if (c.frame60) {
            wr(0xFF820A, 0);
            nextFrame();
            ASSERT_TRUE(v().frame60);
            // Line 0 was scheduled at 50 Hz timing; from line 1 on the VBL
            // falls 60 cycles into a 508-cycle line.
            frameStart = clock() - 60;
            len = 508;
        }
        for (const Write &w : c.writes) {
            at(w.line, w.cycle, len);
            if (w.value == 0x12) wr(0xFF8260, 2);
            else wr(0xFF820A, std::uint8_t(w.value));
        }
        at(c.frame60 ? 260 : 310, 0, len);
        v().replayGlue();
        EXPECT_EQ(v().glueStart, c.glueStart);
        EXPECT_EQ(v().glueEnd, c.glueEnd);
        EXPECT_EQ(v().verticalFlags, c.verticalFlags);
        EXPECT_EQ(v().trick, c.trick);
        // No line outside the window moves the counter on.
        EXPECT_EQ(v().lineBytes(c.glueStart - 1), 0);
        EXPECT_EQ(v().lineBytes(c.glueEnd), 0);
        if (!(c.verticalFlags & 0x10)) EXPECT_GT(v().lineBytes(c.glueStart), 0);
        else EXPECT_EQ(v().lineBytes(c.glueStart), 0);
    }
}

// A frame without Glue writes is replayed from the last such frame with the
// same start: every start, in any order, comes out as on a chip that never
// replayed a frame before.
TEST_F(Registers, FramesWithoutGlueWritesReplayAsTheirStartSays)
{
    struct Start {
        std::uint8_t res;
        bool at50, frame60;
    };
    const Start starts[] = {{0, true, false}, {0, false, false}, {2, true, false}, {0, false, false},
                            {0, true, true},  {1, true, false},  {0, true, false}, {2, false, true}};
    auto replay = [](VideoChip &chip, const Start &s) {
        chip.frameStartRes = s.res;
        chip.frameStart50 = s.at50;
        chip.frame60 = s.frame60;
        chip.replayGlue();
        std::vector<int> out = {chip.glueStart, chip.glueEnd, int(chip.verticalFlags), chip.blankLines, chip.trick};
        for (int line = 0; line < VideoChip::kGlueLines; line++) {
            const zelvor::GlueLine &g = chip.glueLine(line);
            out.insert(out.end(), {g.start, g.end, g.fetchShift, int(g.flags)});
        }
        return out;
    };
    nextFrame();
    ASSERT_TRUE(v().glueLog().empty());
    for (const Start &s : starts) {
        SCOPED_TRACE(testing::Message() << "res " << int(s.res) << (s.at50 ? " at 50 Hz" : " at 60 Hz")
                                        << (s.frame60 ? " in a 60 Hz frame" : ""));
        VideoChip fresh(nullptr);
        std::vector<int> want = replay(fresh, s);
        EXPECT_EQ(replay(v(), s), want);
        EXPECT_EQ(replay(v(), s), want) << "again";
    }
}

TEST_F(Registers, MonochromeMonitor)
{
    setUpFor(1);
    EXPECT_EQ(v().res, 2);
    EXPECT_EQ(rd(0xFF820A), 3);
    EXPECT_EQ(rd(0xFF8260), 2);
    wr(0xFF8260, 0);
    EXPECT_EQ(v().res, 2) << "writes ignored";
    EXPECT_EQ(v().refreshRate(), 71);
    EXPECT_EQ(v().paletteEntry(0), 0x777);
    EXPECT_EQ(v().paletteEntry(1), 0x000);
    int w = 0, h = 0;
    v().getFramebuffer(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
}

TEST_F(Registers, LowResolutionLinesNeverWriteOutsideTheirRow)
{
    // Resolution 3 on the colour monitor draws low resolution straight into
    // the rows: with both borders open the line starts 8 pixels before its
    // row and ends 56 pixels past it.
    std::uint8_t *ram = mc->ram();
    for (int i = 0; i < 0x8000; i++) ram[0x70000 + i] = std::uint8_t(i * 7 + 3);
    wr(0xFF8201, 0x07);
    wr(0xFF8203, 0x10);
    nextFrame();
    at(63, 100);
    wr(0xFF8260, 2);
    at(64, 8);
    wr(0xFF8260, 3);
    EXPECT_EQ(v().leftExtra, 26);
    at(64, 374);
    wr(0xFF820A, 0);
    wr(0xFF820A, 2);
    EXPECT_EQ(v().rightExtra, 44);
    EXPECT_EQ(v().res, 3);
    nextFrame();
    int w = 0, h = 0;
    const std::uint32_t *front = v().getFramebuffer(&w, &h);
    auto pixel = [&](int x, int row) {
        std::vector<std::uint32_t> one(front + std::size_t(row) * 832, front + std::size_t(row) * 832 + 832);
        return videotest::pixelAt(one, 832, x, 0);
    };
    // Line 64 is the first line drawn this way: rows 58 and 59. The row
    // above keeps the border the colour-index rows gave it.
    videotest::Rgb border = videotest::stColour(v().paletteEntry(0));
    for (int x = 824; x < 832; x++) EXPECT_TRUE(pixel(x, 57) == border) << "row 57, x " << x;
    // Three groups from before the line, its twenty, five after it: one
    // run of bytes from base - 24, each pixel doubled, starting at x = -8.
    const std::uint8_t *line = ram + 0x71000 - 24;
    int bad = 0;
    for (int row : {58, 59})
        for (int x = 0; x < 832; x++)
            if (!(pixel(x, row) == videotest::stColour(v().paletteEntry(videotest::planeIndex(line, 4, (x + 8) / 2)))))
                bad++;
    EXPECT_EQ(bad, 0);
}

} // namespace
