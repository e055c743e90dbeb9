// Support for the video tests: a machine that runs an assembled 68000 program
// from RAM, the ST's bitplane layout decoded independently of the chip, and
// frames saved as PNG so they can be looked at.
#pragma once

#include "chips/VideoChip.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Scheduler.h"
#include "../machine/PngWriter.h"
#include "../machine/TestRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace videotest {

inline std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> fixture(const std::string &name)
{
    return readFile(std::string(KORVALDEN_FIXTURE_DIR) + "/" + name + ".bin");
}

// Level of a 3-bit colour digit on the ST's DAC, from the datasheet's ladder.
inline std::uint8_t level(unsigned digit)
{
    static const std::uint8_t kLevels[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    return kLevels[digit & 7];
}

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

inline Rgb stColour(std::uint16_t c) { return {level(c >> 8), level(c >> 4), level(c)}; }

inline Rgb pixelAt(const std::vector<std::uint32_t> &frame, int width, int x, int y)
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, &frame[std::size_t(y) * std::size_t(width) + std::size_t(x)], 4);
    return {bytes[0], bytes[1], bytes[2]};
}

// Where a frame differs from what a test expects: how many pixels, and the
// first of them.
struct Mismatch {
    int count = 0;
    int x = -1, y = -1;
};

template <class Expect>
Mismatch compare(const std::vector<std::uint32_t> &frame, int width, int height, Expect expect)
{
    Mismatch m;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (!(pixelAt(frame, width, x, y) == expect(x, y)) && m.count++ == 0) m.x = x, m.y = y;
    return m;
}

// Palette index of pixel x of a line of `planes` interleaved bitplanes.
inline int planeIndex(const std::uint8_t *line, int planes, int x)
{
    int group = x / 16, bit = 15 - x % 16, index = 0;
    for (int p = 0; p < planes; p++) {
        const std::uint8_t *w = line + (group * planes + p) * 2;
        int word = w[0] << 8 | w[1];
        index |= ((word >> bit) & 1) << p;
    }
    return index;
}

// The 832x552 low-resolution frame against the screen at `screen` as the
// Glue lays out lines 34-309: shapeOf(line) gives ds, de, shift and bytes,
// as the border tests define them, and column j shows cycle j + 8.
template <class ShapeOf>
Mismatch compareShapes(const std::vector<std::uint32_t> &frame, const std::uint8_t *screen,
                       const std::uint16_t *colours, ShapeOf shapeOf)
{
    using Shape = decltype(shapeOf(0));
    std::vector<Shape> shapes;
    std::vector<const std::uint8_t *> data;
    for (int line = 34, offset = 0; line < 310; line++) {
        shapes.push_back(shapeOf(line));
        data.push_back(screen + offset);
        offset += shapes.back().bytes;
    }
    return compare(frame, 832, 552, [&](int x, int y) {
        const Shape &s = shapes[std::size_t(y / 2)];
        int cycle = x / 2 + 8, index = 0;
        if (cycle >= s.ds && cycle < s.de)
            index = planeIndex(data[std::size_t(y / 2)], 4, std::min(cycle - s.shift, s.de - s.ds - 1));
        return stColour(colours[index]);
    });
}

// The frame as an RGB PNG.
inline bool writePng(const std::string &path, const std::vector<std::uint32_t> &frame, int width, int height)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Rgb p = pixelAt(frame, width, x, y);
            rgb.insert(rgb.end(), {p.r, p.g, p.b});
        }
    return testpng::write(path, width, height, rgb);
}

// Pictures the tests save for a human eye, under the build directory.
inline std::string outputPath(const std::string &name)
{
    std::filesystem::path dir = std::filesystem::path(KORVALDEN_FIXTURE_DIR).parent_path() / "video_output";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / name).string();
}

// What body prints on standard error, line by line. The file is one per
// process: ctest runs a program's tests side by side.
template <class Body>
std::vector<std::string> stderrLines(const std::string &name, Body body)
{
    std::vector<std::string> lines;
    std::string path = outputPath(name + "_" + std::to_string(getpid()) + ".txt");
    std::fflush(stderr);
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return lines;
    int saved = dup(2);
    dup2(fileno(f), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(f);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(path.c_str());
    return lines;
}

inline std::vector<std::string> matching(const std::vector<std::string> &lines, const std::string &pattern)
{
    std::regex re(pattern);
    std::vector<std::string> found;
    for (const std::string &line : lines)
        if (std::regex_search(line, re)) found.push_back(line);
    return found;
}

inline void put16(std::uint8_t *p, unsigned v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

// The palette video_writes and video_fullscreen load with their screen fill.
constexpr std::uint16_t kFillColours[16] = {0x012, 0x700, 0x070, 0x007, 0x770, 0x707, 0x077, 0x777,
                                            0x123, 0x234, 0x345, 0x456, 0x567, 0x671, 0x712, 0x333};

// One entry of the video_writes program: a byte to a video register at a
// chosen cycle and a second byte to another one 8 cycles later.
struct TimedWrite {
    int time; // frame time of the first write as the Glue sees it
    std::uint16_t addr1;
    std::uint8_t value1;
    std::uint16_t addr2 = 0x8280; // an address the video chip ignores
    std::uint8_t value2 = 0;
};

// Timing of video_writes on this machine: its first write lands at line 63,
// cycle 288 with no delay; each later entry costs 148 cycles, each loop 12
// and each NOP 4. The tests check the logged times against these.
constexpr int kFirstWriteTime = 63 * 512 + 288;
constexpr int kEntryCycles = 148;

// Writes the program's table; false when a time cannot be reached.
inline bool scheduleWrites(std::uint8_t *ram, const std::vector<TimedWrite> &writes)
{
    std::uint8_t *t = ram + 0x9000;
    int at = kFirstWriteTime - kEntryCycles;
    for (const TimedWrite &w : writes) {
        int delta = w.time - at - kEntryCycles;
        if (delta < 0 || delta % 4) return false;
        put16(t, unsigned(delta / 12));
        put16(t + 2, unsigned(delta % 12 / 4));
        put16(t + 4, w.addr1);
        put16(t + 6, w.addr2);
        put16(t + 8, unsigned(w.value1) << 8 | w.value2);
        t += 10;
        at = w.time;
    }
    put16(t, 0xFFFF);
    return true;
}

// A machine whose ROM only switches the overlay off and jumps to $10000,
// where the test places its program.
class Machine {
public:
    explicit Machine(int monitor = 0)
    {
        zelvor::clearBreakpointHit();
        m.selectMonitor(monitor);
        testrom::Rom rom;
        rom.code(0x30, {0x4FF9, 0x0000, 0x8000,         // lea $8000,a7
                        0x13FC, 0x0001, 0x00FF, 0x8001, // overlay off
                        0x4EF9, 0x0001, 0x0000});       // jmp $10000
        romPath = rom.write("video_" + std::to_string(monitor) + ".img");
        loaded = m.loadRom(romPath.c_str());
    }
    ~Machine()
    {
        std::remove(romPath.c_str());
        m.selectMonitor(0);
    }
    // Hard reset, program at $10000, running.
    void start(const std::vector<std::uint8_t> &program)
    {
        m.reset(true);
        std::memcpy(m.ram.get() + 0x10000, program.data(), program.size());
        m.resume();
    }
    // Runs in small steps until pred holds.
    template <class Pred>
    bool runUntil(Pred pred, int maxSteps = 40000)
    {
        for (int i = 0; i < maxSteps; i++) {
            if (pred()) return true;
            m.runCycles(256);
        }
        return pred();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) m.runFrame();
    }
    // The front buffer as handed out.
    std::vector<std::uint32_t> frame(int *width, int *height)
    {
        std::vector<std::uint32_t> out(std::size_t(zelvor::VideoChip::kBufferWidth) * zelvor::VideoChip::kBufferHeight);
        EXPECT_TRUE(video().copyFramebuffer(out.data(), out.size() * 4, width, height));
        out.resize(std::size_t(*width) * std::size_t(*height));
        return out;
    }
    zelvor::VideoChip &video() { return *m.video; }
    std::uint8_t *ram() { return m.ram.get(); }

    zelvor::AtariST m;
    std::string romPath;
    bool loaded = false;
};

// A line of the full-overscan program as designed: line 35 opens only the
// right border, 36-262 and 264-309 both, 263 and 310 only the left one. The
// pixel at cycle C is pixel C - shift; flags are the live detector's.
struct FullscreenLine {
    int ds, de, shift, bytes;
    std::uint16_t flags;
};

inline FullscreenLine fullscreenLine(int line)
{
    if (line < 35 || line > 310) return {56, 376, 56, 160, 0};
    if (line == 35 || line == 264) return {56, 462, 56, 204, 0x10}; // right border only
    if (line == 263 || line == 310) return {4, 376, 0, 186, 0x01};  // left border only
    return {4, 462, 0, 230, 0x11};
}

// video_fullscreen, running, with the delay counts that tune its joins.
inline void startFullscreen(Machine &mc)
{
    mc.start(fixture("video_fullscreen"));
    std::uint32_t at = 0x9000;
    for (unsigned c : {1425u, 6u, 27u, 24u, 7u, 38u}) put16(mc.ram() + at, c), at += 2;
}

} // namespace videotest
