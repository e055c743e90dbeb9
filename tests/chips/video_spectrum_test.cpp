// Spectrum 512 style palette changes: an assembled program rewrites one
// palette register every 12 cycles across two lines; each column must show
// the colour that was current when the beam reached it.
#include "video_support.h"

using videotest::Machine;

namespace {

constexpr std::uint32_t kBase = 0x60000;
constexpr int kLine = 100;
constexpr int kWrites = 48;
// video_spectrum's first write with no delay lands at line 63, cycle 222;
// each delay loop adds 12 cycles.
constexpr int kFirstWrite = 63 * 512 + 222;
constexpr int kLoops = 1579;
constexpr int kWriteTime = kFirstWrite + 12 * kLoops; // line 100, cycle 226
constexpr int kPalDelay = 25;

std::uint16_t colourOf(int k) { return std::uint16_t((k % 8) << 8 | (k / 8 % 8) << 4 | (k * 3 % 8)); }

struct Case {
    const char *name;
    int entry;       // the register the program rewrites
    bool glueRender; // replay at VBL, or the colour-index rows alone
    bool spec512;
};

TEST(VideoSpectrum, EachColumnShowsThePaletteOfItsCycle)
{
    const Case cases[] = {
        {"background register, frame replay", 0, true, true},
        {"background register, index rows", 0, false, true},
        {"register 3 under the picture, frame replay", 3, true, true},
        {"register 3 under the picture, index rows", 3, false, true},
        {"capture off: one palette per row", 3, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Machine mc(0);
        ASSERT_TRUE(mc.loaded);
        mc.start(videotest::fixture("video_spectrum"));
        std::uint8_t *ram = mc.ram();
        videotest::put16(ram + 0x9000, kLoops);
        videotest::put16(ram + 0x9002, 0x00FF);
        videotest::put16(ram + 0x9004, 0x8240 + 2 * k.entry);
        for (int i = 0; i < kWrites; i++) videotest::put16(ram + 0x9100 + 2 * i, colourOf(i));
        // Lines 100 and 101 show colour 3 (planes 0 and 1 set), the rest colour 0.
        std::memset(ram + kBase, 0, 32000);
        if (k.entry == 3)
            for (int off = 0; off < 320; off += 8) videotest::put16(ram + kBase + (kLine - 63) * 160 + off, 0xFFFF),
                                                   videotest::put16(ram + kBase + (kLine - 63) * 160 + off + 2, 0xFFFF);
        zelvor::VideoChip &v = mc.video();
        v.glueRender = k.glueRender;
        v.spec512 = k.spec512;
        mc.frames(3);

        // Every word write is one event, 12 cycles after the last.
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 311; }));
        if (k.spec512) {
            ASSERT_EQ(v.paletteLog().size(), std::size_t(kWrites));
            for (int i = 0; i < kWrites; i++) {
                EXPECT_EQ(v.paletteLog()[i].time, kWriteTime + 12 * i) << "write " << i;
                EXPECT_EQ(v.paletteLog()[i].value, colourOf(i)) << "write " << i;
                EXPECT_EQ(v.paletteLog()[i].index, k.entry);
            }
        } else {
            EXPECT_TRUE(v.paletteLog().empty());
        }
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 0; }));
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);

        int bad = 0, firstX = -1, firstY = -1;
        for (int line = kLine - 1; line <= kLine + 2; line++) {
            int row = line - 34;
            for (int col = 0; col < 416; col++) {
                int cycle = col + 8;
                bool picture = cycle >= 56 && cycle < 376 && (line == kLine || line == kLine + 1);
                int shown = picture && k.entry == 3 ? 3 : 0;
                // The value of the rewritten register when the beam is here.
                std::uint16_t value = colourOf(kWrites - 1);
                for (int i = 0; i < kWrites; i++) {
                    int t = kWriteTime + 12 * i;
                    bool applied = k.spec512 ? t <= line * 512 + cycle + kPalDelay : t < (line + 1) * 512;
                    if (applied) value = colourOf(i);
                }
                std::uint16_t want = shown == k.entry ? value : v.paletteEntry(shown);
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        if (!(videotest::pixelAt(frame, w, 2 * col + dx, 2 * row + dy) == videotest::stColour(want)) &&
                            bad++ == 0)
                            firstX = 2 * col + dx, firstY = 2 * row + dy;
            }
        }
        EXPECT_EQ(bad, 0) << "first at " << firstX << "," << firstY;
        if (k.glueRender && k.spec512)
            videotest::writePng(videotest::outputPath("spectrum_" + std::to_string(k.entry) + ".png"), frame, w, h);
    }
}

TEST(VideoSpectrum, WritesBetweenBusSlotsLandOnTheNextOne)
{
    // video_slots writes every 18 cycles. On the bus every second write waits
    // 2 cycles for the Shifter's slot: 20 cycles apart, all at 2 (mod 4), and
    // each colour starts at the first pixel of a 4-pixel block.
    // Without the waits the replay moves the logged times onto the same slots.
    for (bool busAlign : {true, false}) {
        SCOPED_TRACE(busAlign ? "bus waits" : "no bus waits, aligned at VBL");
        Machine mc(0);
        ASSERT_TRUE(mc.loaded);
        mc.start(videotest::fixture("video_slots"));
        std::uint8_t *ram = mc.ram();
        // Without RAM's slot a delay loop takes 10 cycles: the first write
        // lands at line 100, cycle 202.
        videotest::put16(ram + 0x9000, 1893);
        videotest::put16(ram + 0x9002, 0x00FF);
        videotest::put16(ram + 0x9004, 0x8246);
        for (int i = 0; i < kWrites; i++) videotest::put16(ram + 0x9100 + 2 * i, colourOf(i));
        std::memset(ram + kBase, 0, 32000);
        for (int off = 0; off < 320; off += 8)
            for (int plane : {0, 2}) videotest::put16(ram + kBase + (kLine - 63) * 160 + off + plane, 0xFFFF);
        zelvor::VideoChip &v = mc.video();
        v.busAlign = busAlign;
        // RAM's own slot would realign the next instruction fetch: only the
        // Shifter's wait is looked at here.
        mc.m.setRamSlotWait(false);
        mc.frames(3);
        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 311; }));
        const std::vector<zelvor::PaletteEvent> &log = v.paletteLog();
        ASSERT_EQ(log.size(), std::size_t(kWrites));
        ASSERT_EQ(log[0].time, kLine * 512 + 202);
        if (!busAlign) {
            for (int i = 0; i < kWrites; i++) EXPECT_EQ(log[i].time, log[0].time + 18 * i) << "write " << i;
            v.alignPaletteEvents();
        }
        const int first = log[0].time;
        EXPECT_EQ(first % 4, 2);
        std::vector<int> times;
        for (int i = 0; i < kWrites; i++) {
            EXPECT_EQ(log[i].time, first + 20 * i) << "write " << i;
            times.push_back(first + 20 * i);
        }

        ASSERT_TRUE(mc.runUntil([&] { return v.frameScanline == 0; }));
        int w = 0, h = 0;
        std::vector<std::uint32_t> frame = mc.frame(&w, &h);
        int bad = 0, offSlot = 0;
        for (int line = kLine; line <= kLine + 1; line++) {
            int row = line - 34;
            videotest::Rgb last = videotest::pixelAt(frame, w, 0, 2 * row);
            for (int col = 0; col < 416; col++) {
                int cycle = col + 8;
                bool picture = cycle >= 56 && cycle < 376;
                // Before the first write the register holds the last frame's final colour.
                std::uint16_t value = colourOf(kWrites - 1);
                for (int i = 0; i < kWrites; i++)
                    if (times[std::size_t(i)] <= line * 512 + cycle + kPalDelay) value = colourOf(i);
                videotest::Rgb want = videotest::stColour(picture ? value : v.paletteEntry(0));
                videotest::Rgb got = videotest::pixelAt(frame, w, 2 * col, 2 * row);
                if (!(got == want)) bad++;
                // A colour changes only at the first pixel of a 4-pixel slot.
                if (picture && cycle > 56 && !(got == last) && (cycle + kPalDelay - 2) % 4 != 0) offSlot++;
                last = got;
            }
        }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(offSlot, 0);
        if (busAlign) videotest::writePng(videotest::outputPath("spectrum_slots.png"), frame, w, h);
    }
}

} // namespace
