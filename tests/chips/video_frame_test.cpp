// Frames of assembled programs that fill screen memory and the palette, in
// each resolution, against pictures decoded here from the ST's bitplanes.
#include "video_support.h"

#include "machine/CpuHooks.h"
#include "machine/Logger.h"

#include <cstring>
#include <functional>

using videotest::compare;
using videotest::Machine;
using videotest::Mismatch;
using videotest::Rgb;
using videotest::planeIndex;
using videotest::stColour;

namespace {

// Runs the "video_planes" program on an emulated machine and checks the rendered frame pixel by
// pixel against a picture worked out here from the same RAM and palette. runPlanes() loads the
// program, passes it the mode through bytes in RAM and lets it run; the tests then change memory,
// registers or palette, run more frames and compare. The comparison reads RAM as it stands after
// the last frame, so a change needs frames run after it before it can be checked. Frames are drawn
// into two buffers in turn, which is why the checks after a change cover two frames.
constexpr std::uint16_t kColours[16] = {0x000, 0x700, 0x070, 0x007, 0x770, 0x707, 0x077, 0x777,
                                        0x123, 0x234, 0x345, 0x456, 0x567, 0x671, 0x712, 0x333};
// The tests read the screen from RAM here, except in extended mode and where one moves the base.
// The low byte is 0, so the high and middle base registers are enough to select it.
constexpr std::uint32_t kBase = 0x78000;

// Palette index at pixel (x, y) of a low-resolution frame showing the 200
// lines at screen with no border trick: 0 in the border.
int lowIndex(const std::uint8_t *screen, int x, int y)
{
    // The frame doubles each low-resolution pixel both ways, so 832x552 stands for 416x276 pixels,
    // with the picture starting at column 48, row 29. Frame pixel (96, 58) halves to (48, 29) and
    // is pixel 0 of the first 160-byte line; (95, 58) halves to column 47 and is border.
    int row = y / 2, col = x / 2;
    if (row < 29 || row >= 229 || col < 48 || col >= 368) return 0;
    return planeIndex(screen + (row - 29) * 160, 4, col - 48);
}

void runPlanes(Machine &mc, std::uint8_t res, bool vdi, int frames)
{
    ASSERT_TRUE(mc.loaded);
    std::vector<std::uint8_t> program = videotest::fixture("video_planes");
    ASSERT_FALSE(program.empty());
    mc.start(program);
    // The parameters go in after start() and before the first frame runs, the order the font
    // header test keeps too.
    mc.ram()[0x9000] = res;
    mc.ram()[0x9002] = 0;
    mc.ram()[0x9003] = vdi ? 1 : 0;
    mc.frames(frames);
}

TEST(VideoFrame, LowResolutionFrameShowsThePlanesInsideTheBorder)
{
    // Both ways of drawing low resolution: the colour-index rows at each HBL,
    // and the replay of the whole frame at VBL.
    for (bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "frame replay" : "index rows");
        Machine mc(0);
        runPlanes(mc, 0, false, 12);
        // Switched only after the program has run its 12 frames, so both passes start from the
        // same screen and palette.
        mc.video().glueRender = replay;
        // A frame is replayed when it holds a palette write: colour 0 is
        // written again with its own value before each frame.
        for (int f = 0; f < 2; f++) {
            if (replay) mc.video().setPaletteEntry(0, kColours[0]);
            mc.frames(1);
        }
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);
        ASSERT_EQ(w, 832);
        ASSERT_EQ(h, 552);
        const std::uint8_t *screen = mc.ram() + kBase;
        // lowIndex() gives 0 outside the picture, so this also checks that the border takes colour
        // 0.
        Mismatch bad =
            compare(frame, w, h, [&](int x, int y) { return stColour(kColours[lowIndex(screen, x, y)]); });
        EXPECT_EQ(bad.count, 0) << "first at " << bad.x << "," << bad.y;
        videotest::writePng(videotest::outputPath(replay ? "low_replay.png" : "low_index.png"), frame, w, h);
    }
}

// Rows that come again unchanged are not drawn again: each of the two
// buffers must still show every change, a byte of screen memory as well as a
// medium-resolution picture drawn over it in between.
TEST(VideoFrame, UnchangedRowsAreKeptAndEveryChangeIsShownInBothBuffers)
{
    Machine mc(0);
    runPlanes(mc, 0, false, 12);
    std::uint8_t *screen = mc.ram() + kBase;
    // Takes the colours from the chip and not from kColours, because two of the steps change entry
    // 3 and the expected picture has to follow.
    auto lowMismatches = [&] {
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);
        return compare(frame, w, h, [&](int x, int y) {
            return stColour(mc.video().paletteEntry(lowIndex(screen, x, y)));
        }).count;
    };
    struct Step {
        const char *what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"nothing", [] {}},
        {"one screen byte", [&] { screen[160 * 50 + 8] ^= 0xA5; }},
        {"the byte back", [&] { screen[160 * 50 + 8] ^= 0xA5; }},
        {"the last row", [&] { screen[160 * 199 + 152] ^= 0xFF; }},
        {"colour 3", [&] { mc.video().setPaletteEntry(3, 0x777); }},
        {"colour 3 back", [&] { mc.video().setPaletteEntry(3, kColours[3]); }},
        {"a medium-resolution interlude",
         [&] {
             mc.m.writeIo(0xFF8260, 1);
             // Two frames put the medium picture into both buffers. Screen memory is the same
             // afterwards, so a row kept merely because its bytes did not change would leave
             // medium pixels in the low-resolution frame.
             mc.frames(2);
             mc.m.writeIo(0xFF8260, 0);
         }},
    };
    for (const Step &step : steps) {
        step.change();
        // Two frames: one drawn into each buffer.
        for (int f = 0; f < 2; f++) {
            mc.frames(1);
            EXPECT_EQ(lowMismatches(), 0) << "after " << step.what << ", frame " << f;
        }
    }
}

TEST(VideoFrame, MediumResolutionFrameShowsTwoPlanesAtDoubleWidth)
{
    Machine mc(0);
    runPlanes(mc, 1, false, 12);
    int w = 0, h = 0;
    std::vector<std::uint32_t> frame = mc.frame(&w, &h);
    ASSERT_EQ(w, 832);
    ASSERT_EQ(h, 552);
    const std::uint8_t *screen = mc.ram() + kBase;
    Mismatch bad = compare(frame, w, h, [&](int x, int y) {
        int line = (y - 58) / 2, index = 0;
        if (y >= 58 && line < 200 && x >= 96 && x < 736) index = planeIndex(screen + line * 160, 2, x - 96);
        return stColour(kColours[index]);
    });
    EXPECT_EQ(bad.count, 0) << "first at " << bad.x << "," << bad.y;
    videotest::writePng(videotest::outputPath("medium.png"), frame, w, h);
}

TEST(VideoFrame, HighResolutionOnTheMonochromeMonitor)
{
    // Entry 0 is 0 here: set bits are white. Then entry 0 = 1 turns it round.
    for (std::uint16_t entry0 : {std::uint16_t(0), std::uint16_t(1)}) {
        Machine mc(1);
        runPlanes(mc, 2, false, 12);
        EXPECT_EQ(mc.video().res, 2);
        mc.video().setPaletteEntry(0, entry0);
        // One frame for each buffer, so the frame compared was drawn after entry 0 was set.
        mc.frames(2);
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 400);
        const std::uint8_t *screen = mc.ram() + kBase;
        Rgb white{255, 255, 255}, black{0, 0, 0};
        Mismatch bad = compare(frame, w, h, [&](int x, int y) {
            bool set = planeIndex(screen + y * 80, 1, x) != 0;
            // White when the bit and the polarity agree. With entry 0 = 0 a set bit gives true ==
            // true, white; with entry 0 = 1 a clear bit gives false == false, white as well.
            return set == (entry0 == 0) ? white : black;
        });
        EXPECT_EQ(bad.count, 0) << "entry 0 = " << entry0 << ", first at " << bad.x << "," << bad.y;
        if (entry0 == 0) videotest::writePng(videotest::outputPath("high.png"), frame, w, h);
    }
}

// The monochrome lines are kept the same way: every change still reaches
// both buffers.
TEST(VideoFrame, UnchangedMonochromeLinesAreKeptAndEveryChangeIsShownInBothBuffers)
{
    Machine mc(1);
    runPlanes(mc, 2, false, 12);
    std::uint8_t *ram = mc.ram();
    std::uint32_t base = kBase;
    // Reads base and entry 0 at the time of the call, so the same check serves after the screen
    // has moved or the polarity has turned.
    auto mismatches = [&] {
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);
        bool setWhite = mc.video().paletteEntry(0) == 0;
        return compare(frame, w, h, [&](int x, int y) {
            bool set = planeIndex(ram + base + y * 80, 1, x) != 0;
            return set == setWhite ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        }).count;
    };
    // Only address bits 8 to 23 are written, so the target must be a multiple of 256: 0x60000 goes
    // out as 0x06 and 0x00, 0x78000 as 0x07 and 0x80. Updating base here keeps the expected
    // picture on the same screen as the chip.
    auto moveBase = [&](std::uint32_t to) {
        base = to;
        mc.m.writeIo(0xFF8201, std::uint8_t(to >> 16));
        mc.m.writeIo(0xFF8203, std::uint8_t(to >> 8));
    };
    struct Step {
        const char *what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"nothing", [] {}},
        {"one screen byte", [&] { ram[kBase + 80 * 50 + 8] ^= 0xA5; }},
        {"the byte back", [&] { ram[kBase + 80 * 50 + 8] ^= 0xA5; }},
        {"the last line", [&] { ram[kBase + 80 * 399 + 79] ^= 0xFF; }},
        {"entry 0 turned round", [&] { mc.video().setPaletteEntry(0, 1); }},
        {"entry 0 back", [&] { mc.video().setPaletteEntry(0, 0); }},
        {"a screen with the same bytes elsewhere",
         [&] {
             std::memcpy(ram + 0x60000, ram + kBase, 32000);
             moveBase(0x60000);
         }},
        {"a byte of it", [&] { ram[0x60000 + 80 * 10] ^= 0x81; }},
        {"the first screen again", [&] { moveBase(kBase); }},
    };
    for (const Step &step : steps) {
        step.change();
        // One frame for the base to be latched, then one drawn into each buffer.
        mc.frames(1);
        for (int f = 0; f < 2; f++) {
            mc.frames(1);
            EXPECT_EQ(mismatches(), 0) << "after " << step.what << ", frame " << f;
        }
    }
}

TEST(VideoFrame, ExtendedModeShows640x400InSixteenColours)
{
    Machine mc(2);
    runPlanes(mc, 0, true, 40);
    ASSERT_TRUE(zelvor::vdiReady);
    // 1 MB of RAM: the screen sits 128000 bytes below the top.
    const std::uint32_t top = 0x100000 - 128000;
    EXPECT_EQ(top, 0x0E0C00u);
    // The TOS variables phystop, _v_bas_ad and _memtop all hold the start of the screen, which
    // places it above the memory TOS counts as its own.
    EXPECT_EQ(mc.m.peekLong(0x42E), top);
    EXPECT_EQ(mc.m.peekLong(0x44E), top);
    EXPECT_EQ(mc.m.peekLong(0x436), top);
    EXPECT_EQ(mc.m.readIo(0xFF8201), 0x0E);
    EXPECT_EQ(mc.m.readIo(0xFF8203), 0x0C);
    EXPECT_EQ(mc.m.peekWord(0x2A00), 4) << "planes";
    EXPECT_EQ(mc.m.peekWord(0x2A02), 320) << "bytes per line";
    // Both text values are the highest index, not a count: 640 / 8 - 1 = 79 and 400 / 16 - 1 = 24.
    EXPECT_EQ(mc.m.peekWord(0x2A00 - 44), 79) << "text columns with the 8x16 fallback";
    EXPECT_EQ(mc.m.peekWord(0x2A00 - 42), 24) << "text rows";
    // Later resolution writes are ignored.
    mc.m.writeIo(0xFF8260, 0);
    EXPECT_EQ(mc.video().res, 3);
    mc.frames(2);
    int w = 0, h = 0;
    std::vector<std::uint32_t> frame = mc.frame(&w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    const std::uint8_t *screen = mc.ram() + top;
    Mismatch bad = compare(frame, w, h, [&](int x, int y) {
        return stColour(kColours[planeIndex(screen + y * 320, 4, x)]);
    });
    EXPECT_EQ(bad.count, 0) << "first at " << bad.x << "," << bad.y;
    videotest::writePng(videotest::outputPath("vdi.png"), frame, w, h);
    // After 100 frames in the mode the palette is logged once.
    auto paletteLines = [] {
        int n = 0;
        for (const std::string &line : zelvor::Logger::instance().lines())
            if (line.find("Palette (frame ") != std::string::npos &&
                line.find("): 000 700 070 007 770 707 077 777 123 234 345 456 567 671 712 333 ") != std::string::npos)
                n++;
        return n;
    };
    // The mode was already on, so these frames alone take it past its hundredth; the next hundred
    // show that the line does not come again.
    mc.frames(100);
    EXPECT_EQ(paletteLines(), 1);
    mc.frames(100);
    EXPECT_EQ(paletteLines(), 1);
    // vdiReady lives outside the Machine object, so the reset has to clear it.
    mc.m.reset(true);
    EXPECT_FALSE(zelvor::vdiReady);
}

} // namespace

namespace {

// Searches for a part of the line, since log lines begin with the time of day.
bool logged(const std::string &text)
{
    for (const std::string &line : zelvor::Logger::instance().lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(VideoFrame, ExtendedModeTakesTheTextCellFromTheFontHeader)
{
    struct Case {
        std::uint16_t width, height;
        int cellW, cellH;
    };
    // A header width of 0 selects the 8x16 fallback cell; the other two cases take the cell from
    // the header.
    const Case cases[] = {{0, 16, 8, 16}, {8, 8, 8, 8}, {16, 32, 16, 32}};
    const std::uint32_t A = 0x2A00, F = 0x3000, table = 0x3100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Machine mc(2);
        ASSERT_TRUE(mc.loaded);
        mc.start(videotest::fixture("video_planes"));
        std::uint8_t *ram = mc.ram();
        ram[0x9003] = 1;
        // The 68000 is big-endian, so each 32-bit pointer is stored as two words, high word first.
        // The header and both pointers must be in place before the frames in which the mode is set
        // up.
        videotest::put16(ram + A - 460, F >> 16);
        videotest::put16(ram + A - 458, F & 0xFFFF);
        videotest::put16(ram + A + 16, table >> 16);
        videotest::put16(ram + A + 18, table & 0xFFFF);
        videotest::put16(ram + F + 52, c.width);
        videotest::put16(ram + F + 82, c.height);
        // Each field gets a value that names its own offset, so a copy from the wrong place shows:
        // offset 76 must arrive at A - 22 as 0x104C.
        for (int off : {36, 38, 72, 74, 76, 78, 80}) videotest::put16(ram + F + std::uint32_t(off), 0x1000u + unsigned(off));
        mc.frames(3);
        ASSERT_TRUE(zelvor::vdiReady);
        auto word = [&](std::uint32_t at) { return mc.m.peekWord(at); };
        EXPECT_EQ(word(A - 46), c.cellH);
        // Partial cells are dropped by the integer division: a 16x32 cell gives 640 / 16 - 1 = 39
        // and 400 / 32 - 1 = 11, and a text row of 32 * 320 = 10240 bytes.
        EXPECT_EQ(word(A - 44), 640 / c.cellW - 1);
        EXPECT_EQ(word(A - 42), 400 / c.cellH - 1);
        EXPECT_EQ(word(A - 40), c.cellH * 320);
        // The font's own variables are copied.
        EXPECT_EQ(word(A - 22), 0x1000 + 76);
        EXPECT_EQ(word(A - 20), 0x1000 + 78);
        EXPECT_EQ(word(A - 18), 0x1000 + 38);
        EXPECT_EQ(word(A - 16), 0x1000 + 36);
        EXPECT_EQ(word(A - 14), 0x1000 + 80);
        EXPECT_EQ(word(A - 10), 0x1000 + 72);
        EXPECT_EQ(word(A - 8), 0x1000 + 74);
        // The workstation table and the clip rectangle.
        EXPECT_EQ(word(table + 0), 639);
        EXPECT_EQ(word(table + 2), 399);
        EXPECT_EQ(word(table + 26), 16);
        EXPECT_EQ(word(table + 70), 1);
        EXPECT_EQ(word(table + 78), 512);
        EXPECT_EQ(word(A - 692), 639);
        EXPECT_EQ(word(A - 690), 399);
        EXPECT_EQ(word(A - 664), 16);
        EXPECT_EQ(word(A - 12), 640);
        EXPECT_EQ(word(A - 4), 400);
        EXPECT_EQ(word(A + 60), 640);
        EXPECT_EQ(word(A + 62), 400);
    }
}

TEST(VideoFrame, ExtendedModeRefusesWithoutItsMonitorOrALineABase)
{
    {
        Machine mc(2);
        mc.m.reset(true);
        // Precondition of the case: after the reset no program has run, so no Line-A base is known
        // although the monitor is the right one.
        ASSERT_EQ(zelvor::getLineABase(), 0u);
        zelvor::init_linea(&mc.m);
        EXPECT_TRUE(logged("VDI init_linea: g_lineABase is 0, cannot initialize"));
        EXPECT_FALSE(zelvor::vdiReady);
        EXPECT_EQ(mc.video().res, 0);
        // A null machine must be refused without being dereferenced.
        zelvor::init_linea(nullptr);
        EXPECT_FALSE(zelvor::vdiReady);
    }
    // The inner block has destroyed the first machine by now, so this one is set up alone, with
    // the colour monitor.
    Machine mc(0);
    zelvor::init_linea(&mc.m);
    EXPECT_TRUE(logged("VDI init_linea called but not in VDI mode"));
    EXPECT_FALSE(zelvor::vdiReady);
}

} // namespace
