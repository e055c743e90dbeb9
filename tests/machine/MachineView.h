// What a machine test sees of a running machine through the bridge: the
// screen memory the OS set up, the video frame, both saved as PNG files, and
// whether the frame shows that screen.
#pragma once

#include "machine/atarist_bridge.h"
#include "DesktopJudge.h"
#include "PngWriter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace machineview {

using desktopjudge::Screen;

// What EmuTOS leaves at $380 (proc_lives) when an exception reaches its crash
// handler: the hardware probes it makes on purpose catch their own.
constexpr std::uint32_t kCrashMagic = 0x12345678;

// The logical screen ($44E) in the resolution the OS set ($44C).
inline Screen readScreen(atarist_handle h)
{
    Screen s;
    const std::uint32_t base = atarist_peek_long(h, 0x44E) & 0xFFFFFF;
    const int rez = atarist_peek_byte(h, 0x44C);
    const int planes = rez == 0 ? 4 : rez == 1 ? 2 : 1;
    s.width = rez == 0 ? 320 : 640;
    s.height = rez == 2 ? 400 : 200;
    s.index.resize(std::size_t(s.width) * std::size_t(s.height));
    const int bytesPerLine = s.width * planes / 8;
    for (int y = 0; y < s.height; y++) {
        for (int x = 0; x < s.width; x++) {
            std::uint32_t group = base + std::uint32_t(y * bytesPerLine + (x / 16) * planes * 2);
            int bit = 15 - x % 16, c = 0;
            for (int p = 0; p < planes; p++) c |= ((atarist_peek_word(h, group + std::uint32_t(2 * p)) >> bit) & 1) << p;
            s.index[std::size_t(y) * std::size_t(s.width) + std::size_t(x)] = std::uint8_t(c);
        }
    }
    return s;
}

// The screen in greys, one per colour index, as a PNG file at path.
inline void saveScreen(const Screen &s, const std::string &path)
{
    static const std::uint8_t kGrey[16] = {255, 0, 96, 160, 48, 208, 128, 64, 224, 32, 112, 176, 80, 144, 192, 16};
    std::vector<std::uint8_t> rgb;
    rgb.reserve(s.index.size() * 3);
    for (std::uint8_t c : s.index) rgb.insert(rgb.end(), 3, kGrey[c]);
    testpng::write(path, s.width, s.height, rgb);
}

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB per pixel

    std::uint32_t at(int x, int y) const { return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The last frame the video chip handed out.
inline Frame readFrame(atarist_handle h)
{
    Frame f;
    int w = 0, ht = 0;
    if (!atarist_get_framebuffer(h, &w, &ht) || w <= 0 || ht <= 0) return f;
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(ht) * 4);
    if (!atarist_copy_framebuffer(h, rgba.data(), rgba.size(), &w, &ht)) return f;
    f.width = w, f.height = ht;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        f.rgb.push_back(std::uint32_t(rgba[i]) << 16 | std::uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
    return f;
}

inline void saveFrame(const Frame &f, const std::string &path)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(f.rgb.size() * 3);
    for (std::uint32_t p : f.rgb) rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    testpng::write(path, f.width, f.height, rgb);
}

// Whether the video frame shows the screen memory: the menu separator line is
// found in the frame as a long dark run, which gives the picture's place and
// scale; then every screen pixel must show in the colour of its index.
inline std::string frameShowsScreen(const Frame &f, const Screen &s)
{
    if (f.width == 0) return "no frame";
    const int line = desktopjudge::menuSeparator(s);
    const int scaleY = s.height == 200 ? 2 : 1;
    const desktopjudge::DarkRun run = desktopjudge::separatorInFrame(f);
    if (run.y < 0) return "no menu separator line in the frame";
    const int runY = run.y, runX = run.x, runLength = run.length;
    const int scaleX = runLength / s.width;
    if (scaleX < 1 || runLength % s.width) return "the separator line is " + std::to_string(runLength) + " pixels long";
    const int ox = runX, oy = runY - line * scaleY;
    if (oy < 0 || ox + s.width * scaleX > f.width || oy + s.height * scaleY > f.height) return "the picture lies outside the frame";
    // The colour each index shows as most often, then how many pixels agree.
    std::vector<std::vector<std::pair<std::uint32_t, long>>> seen(16);
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            auto &list = seen[std::size_t(s.at(x, y))];
            std::uint32_t p = f.at(ox + x * scaleX, oy + y * scaleY);
            auto it = std::find_if(list.begin(), list.end(), [&](auto &e) { return e.first == p; });
            if (it == list.end()) list.push_back({p, 1});
            else it->second++;
        }
    long agree = 0, total = long(s.width) * s.height;
    std::vector<std::uint32_t> colours;
    for (auto &list : seen) {
        if (list.empty()) continue;
        auto best = std::max_element(list.begin(), list.end(), [](auto &a, auto &b) { return a.second < b.second; });
        agree += best->second;
        colours.push_back(best->first);
    }
    std::sort(colours.begin(), colours.end());
    if (std::unique(colours.begin(), colours.end()) - colours.begin() < 2) return "the frame shows one colour";
    if (agree * 100 < total * 98) return "only " + std::to_string(agree * 100 / total) + "% of the pixels match the screen memory";
    return "";
}

} // namespace machineview
