// The judge of an EmuTOS desktop on a screen of colour indices (from the
// OS's screen memory or from a video frame): the menu bar with text over its
// separator line, a patterned desktop and the named drive icons on it. A
// broken boot has none of these; desktops spoilt from a good one fail too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace desktopjudge {

struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint8_t> index; // colour index per pixel

    int at(int x, int y) const { return index[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    void set(int x, int y, int c) { index[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(c); }
};

inline double inkFraction(const Screen &s, int y0, int y1)
{
    long ink = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < s.width; x++) ink += s.at(x, y) != 0;
    return double(ink) / (double(s.width) * (y1 - y0));
}

// The row of the line under the menu bar, or -1.
inline int menuSeparator(const Screen &s)
{
    for (int y = 5; y < 30 && y < s.height; y++)
        if (inkFraction(s, y, y + 1) == 1.0) return y;
    return -1;
}

// The desktop is a fill pattern that repeats every 16 pixels, anchored to the
// screen; per place in the tile, the index most of the desktop shows there.
constexpr int kTile = 16;

struct Pattern {
    int index[kTile][kTile] = {};

    int at(int x, int y) const { return index[y % kTile][x % kTile]; }
};

inline Pattern desktopPattern(const Screen &s, int top)
{
    std::vector<long> count(kTile * kTile * 16);
    for (int y = top; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            count[std::size_t(((y % kTile) * kTile + x % kTile) * 16 + s.at(x, y))]++;
    Pattern p;
    for (int i = 0; i < kTile * kTile; i++) {
        auto first = count.begin() + i * 16;
        p.index[i / kTile][i % kTile] = int(std::max_element(first, first + 16) - first);
    }
    return p;
}

// An icon on the desktop: where it breaks the pattern, and its name plate.
struct Icon {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 exclusive
    int nameTop = 0;                     // first row of the name plate
};

// Whether row y of the box is a row of a name plate: one paper colour, off
// the pattern, fills both margins and most of the row (the rest is letters).
inline bool nameRow(const Screen &s, const Pattern &p, const Icon &b, int y, int &paper)
{
    constexpr int kMargin = 3;
    if (b.x1 - b.x0 < 4 * kMargin) return false;
    paper = s.at(b.x0, y);
    bool offPattern = false;
    for (int i = 0; i < kMargin; i++)
        for (int x : {b.x0 + i, b.x1 - 1 - i}) {
            if (s.at(x, y) != paper) return false;
            offPattern |= p.at(x, y) != paper;
        }
    int same = 0;
    for (int x = b.x0; x < b.x1; x++) same += s.at(x, y) == paper;
    return offPattern && same * 3 >= (b.x1 - b.x0) * 2;
}

// Whether the box holds an icon: a picture above a name plate of at least
// five rows with at least three letters on it. Sets the plate's top row.
inline bool isIcon(const Screen &s, const Pattern &p, Icon &b)
{
    const int w = b.x1 - b.x0, h = b.y1 - b.y0;
    if (w < 24 || w > 128 || h < 24 || h > 96) return false;
    for (int bottom = b.y1; bottom > b.y0;) {
        int paper = -1, y = bottom - 1;
        for (int rowPaper = 0; y >= b.y0 && nameRow(s, p, b, y, rowPaper) && (paper < 0 || rowPaper == paper); y--)
            paper = rowPaper;
        const int top = y + 1;
        if (bottom - top >= 5) {
            int letters = 0;
            bool inLetter = false;
            for (int x = b.x0; x < b.x1; x++) {
                bool ink = false;
                for (int r = top; r < bottom; r++) ink |= s.at(x, r) != paper;
                letters += ink && !inLetter;
                inLetter = ink;
            }
            if (letters >= 3 && top - b.y0 >= 12) {
                b.nameTop = top;
                return true;
            }
        }
        bottom = top == bottom ? bottom - 1 : top;
    }
    return false;
}

// The icons: groups of 4x4 cells holding pixels off the pattern, touching
// one another, that pass isIcon.
inline std::vector<Icon> findIcons(const Screen &s, const Pattern &p, int top)
{
    constexpr int kCell = 4;
    const int cw = s.width / kCell, ch = (s.height - top) / kCell;
    auto off = [&](int x, int y) { return s.at(x, y) != p.at(x, y); };
    std::vector<std::uint8_t> broken(std::size_t(cw * ch));
    for (int cy = 0; cy < ch; cy++)
        for (int cx = 0; cx < cw; cx++)
            for (int i = 0; i < kCell * kCell; i++)
                broken[std::size_t(cy * cw + cx)] |= off(cx * kCell + i % kCell, top + cy * kCell + i / kCell);
    std::vector<Icon> icons;
    std::vector<int> stack;
    for (int start = 0; start < cw * ch; start++) {
        if (!broken[std::size_t(start)]) continue;
        int cx0 = cw, cy0 = ch, cx1 = -1, cy1 = -1;
        broken[std::size_t(start)] = 0;
        stack.assign(1, start);
        while (!stack.empty()) {
            int c = stack.back(), cx = c % cw, cy = c / cw;
            stack.pop_back();
            cx0 = std::min(cx0, cx), cx1 = std::max(cx1, cx), cy0 = std::min(cy0, cy), cy1 = std::max(cy1, cy);
            for (int ny = std::max(cy - 1, 0); ny <= std::min(cy + 1, ch - 1); ny++)
                for (int nx = std::max(cx - 1, 0); nx <= std::min(cx + 1, cw - 1); nx++)
                    if (broken[std::size_t(ny * cw + nx)]) {
                        broken[std::size_t(ny * cw + nx)] = 0;
                        stack.push_back(ny * cw + nx);
                    }
        }
        // Shrink the box to the pixels off the pattern.
        Icon b{s.width, s.height, -1, -1, 0};
        for (int y = top + cy0 * kCell; y < top + (cy1 + 1) * kCell; y++)
            for (int x = cx0 * kCell; x < (cx1 + 1) * kCell; x++)
                if (off(x, y)) {
                    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x + 1);
                    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y + 1);
                }
        if (isIcon(s, p, b)) icons.push_back(b);
    }
    return icons;
}

struct DesktopVerdict {
    bool ok = false;
    std::string why;
    std::vector<Icon> icons;
    Pattern pattern;
    int top = 0; // first row of the desktop
};

// The menu bar with text over its separator line, a desktop that is mostly
// one repeating pattern, and on it, along its top from the left edge, a row
// of at least two named icons: the drives.
inline DesktopVerdict judgeDesktop(const Screen &s)
{
    DesktopVerdict v;
    int line = menuSeparator(s);
    if (line < 0) return v.why = "no menu bar separator line", v;
    double bar = inkFraction(s, 0, line);
    if (bar < 0.02 || bar > 0.40) return v.why = "menu bar holds no text (ink " + std::to_string(bar) + ")", v;
    v.top = line + 2;
    double desk = inkFraction(s, v.top, s.height);
    if (desk < 0.40 || desk > 0.99) return v.why = "no patterned desktop (ink " + std::to_string(desk) + ")", v;
    v.pattern = desktopPattern(s, v.top);
    long off = 0;
    for (int y = v.top; y < s.height; y++)
        for (int x = 0; x < s.width; x++) off += s.at(x, y) != v.pattern.at(x, y);
    const long area = long(s.width) * (s.height - v.top);
    if (off * 5 > area)
        return v.why = "the desktop is no repeating pattern (" + std::to_string(off * 100 / area) + "% off it)", v;
    v.icons = findIcons(s, v.pattern, v.top);
    std::vector<Icon> drives;
    for (const Icon &i : v.icons)
        if (i.y0 < v.top + (s.height - v.top) / 4) drives.push_back(i);
    std::sort(drives.begin(), drives.end(), [](const Icon &a, const Icon &b) { return a.x0 < b.x0; });
    int inRow = 0;
    if (!drives.empty() && drives[0].x0 < s.width / 4)
        for (const Icon &i : drives) inRow += std::abs(i.y0 - drives[0].y0) <= 4;
    if (inRow < 2)
        return v.why = std::to_string(v.icons.size()) + " named icons on the desktop, " + std::to_string(inRow) +
                       " in a row at its top left (the drives)",
               v;
    v.ok = true;
    return v;
}

inline int brightness(std::uint32_t rgb) { return int((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)); }

// The menu separator line in a video frame (a picture of 0xRRGGBB pixels with
// width, height and at(x, y)): the first dark run in its top third that is at
// least half the frame wide. y is -1 when there is none.
struct DarkRun {
    int x = -1, y = -1, length = 0;
};

template <class Frame> DarkRun separatorInFrame(const Frame &f)
{
    for (int y = 0; y < f.height / 3; y++)
        for (int x = 0; x < f.width;) {
            int start = x;
            while (x < f.width && brightness(f.at(x, y)) < 200) x++;
            if (x - start >= f.width / 2) return DarkRun{start, y, x - start};
            if (x == start) x++;
        }
    return {};
}

} // namespace desktopjudge
