// Frame replay from the logged Glue and palette writes: the exact per-line
// geometry of border tricks and the Spectrum 512 colours along each line.
#include "VideoChip.h"
#include "VideoPlanes.h"

#include "VideoTrace.h"
#include "../machine/AtariST.h"
#include "../machine/CpuHooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelvor {

namespace {

// Stable by time. The logs arrive almost sorted, so short ones take an
// insertion sort; longer ones a bottom-up merge through the caller's scratch.
template <class T>
void stableSortByTime(T *a, std::size_t n, T *scratch)
{
    if (n <= 128) {
        for (std::size_t i = 1; i < n; i++) {
            T v = a[i];
            std::size_t j = i;
            // The strict comparison leaves writes with equal times in their logged order; the
            // merge below does the same by taking the lower half first on a tie.
            while (j > 0 && a[j - 1].time > v.time) {
                a[j] = a[j - 1];
                j--;
            }
            a[j] = v;
        }
        return;
    }
    T *src = a, *dst = scratch;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) dst[k++] = (src[j].time < src[i].time) ? src[j++] : src[i++];
            while (i < mid) dst[k++] = src[i++];
            while (j < hi) dst[k++] = src[j++];
        }
        std::swap(src, dst);
    }
    // Each pass swaps the buffers, so an odd number of passes leaves the result in scratch: 256
    // elements take 8 passes and end in a, 257 take 9 and are copied back.
    if (src != a) std::memcpy(static_cast<void *>(a), src, n * sizeof(T));
}

} // namespace

void VideoChip::resetGlueLines()
{
    for (GlueLine &g : glueLines) g = GlueLine{};
}

void VideoChip::sortGlueEvents()
{
    stableSortByTime(glueEvents.data(), glueEvents.size(), glueScratch.data());
}

// Moves each palette write on to the next time that is 2 modulo 4 and passes the accumulated delay
// to the writes after it. Times 100 and 103 become 102 and 106: the first waits 2 cycles, which
// puts the second at 105, where it waits 1 more. The sort has to come first because each delay
// depends on those before it.
void VideoChip::alignPaletteEvents()
{
    stableSortByTime(paletteEvents.data(), paletteEvents.size(), sortScratch.data());
    std::int32_t shift = 0;
    for (PaletteEvent &e : paletteEvents) {
        std::int32_t a = (((shift + e.time) ^ 1) + 1) & 3;
        e.time += a + shift;
        shift += a;
    }
}

// Derives from the flags how many bytes the line moves the screen address on: 160 for a plain
// line, 186 + 44 = 230 with both borders open, 160 - 2 = 158 with only a 60 Hz end. replayFrame
// and snapshotLine both step their address with it, so an error here shifts all the lines below.
int VideoChip::lineBytes(int line) const
{
    if (line > 313) return 160;
    // Each emptied line stretches the window by one, so the picture does not lose its last rows to
    // the blank ones.
    if (line < glueStart || line >= glueEnd + blankLines) return 0;
    const GlueLine &g = glueLines[line];
    if (glueEvents.empty() || g.start < 0) return 160;
    if ((g.flags & kLineNoFetch) || (verticalFlags & 0x10)) return 0;
    int b = (g.flags & kLineLeftOpen) ? 186 : (g.flags & kLineStart60) ? 162 : 160;
    if (g.flags & kLineEarlyEnd) b -= 106;
    else if (g.flags & kLineEnd60) b -= 2;
    else if (g.flags & kLineRightOpen) b += 44;
    if (g.flags & kLineTo512) b += 22;
    return b;
}

// Gives a line its window for the mode in force as it begins. A start that is already set stays,
// because the line before may have fixed it, at 5 for an early start or 0 for an emptied line; the
// end is rewritten regardless.
void VideoChip::startGlueLine(int line, int mode)
{
    if (line < 0 || line > 314) return;
    GlueLine &g = glueLines[line];
    if (mode == 71) {
        if (g.start < 0) g.start = 5;
        g.end = 165;
        g.fetchShift = -4;
        g.flags |= kLineLeftOpen;
    } else if (mode == 50) {
        if (g.start < 0) g.start = 57;
        g.end = 377;
    } else {
        if (g.start < 0) g.start = 53;
        g.end = 373;
        if (!frame60) g.flags |= kLineStart60 | kLineEnd60;
    }
}

// Applies one mode change to its line and, late in the line, to the next one. The branches read
// the window left by earlier events, so these must come in time order. In a 50 Hz frame, mode 71
// at corrected cycle 376 finds the end at 377 still ahead and stretches the line to 512; mode 50
// at cycle 390 then cuts it to T = 463, which leaves 160 + 44 = 204 bytes.
void VideoChip::applyGlueEvent(int line, int c, bool isRes, int mode)
{
    if (line < 0 || line > 313) return;
    if (isRes) c -= 1;
    const int m = frame60 ? 0 : 1;
    const int T = 459 + 4 * m;
    GlueLine &g = glueLines[line];
    GlueLine &next = glueLines[line + 1];
    // Empties the next line and lengthens the frame by one. The mark stays on the current line so
    // that restoreNext can undo this, and its two values tie the undo to the same range of cycles.
    auto emptyNext = [&](std::uint32_t mark) {
        next.flags |= kLineNoFetch | kLineFetchHidden | kLineReserved;
        next.start = next.end = 0;
        blankLines++;
        g.flags |= mark;
    };
    // A line running to cycle 512 had started the next one at cycle 5; when
    // it ends in time after all, the next line starts where its own mode says.
    auto withdrawEarlyStart = [&] {
        next.flags &= ~std::uint32_t(kLineLeftOpen);
        next.start = -1;
    };
    auto restoreNext = [&](std::uint32_t mark) {
        g.flags &= ~mark;
        next.flags &= ~std::uint32_t(kLineNoFetch | kLineFetchHidden | kLineReserved);
        next.start = -1;
        blankLines--;
    };

    if (mode == 71) {
        bool noFetch = g.flags & kLineNoFetch;
        // The position of the switch decides its effect: below cycle 6 the left border opens, up
        // to 57 the line fetches nothing, up to 165 it ends early, with 160 - 106 = 54 bytes from
        // a normal start, and after that an unfinished line runs on to 512.
        if (c < 6) {
            if (!noFetch) {
                g.fetchShift = -4;
                g.start = 5;
                g.end = 165;
                g.flags |= kLineLeftOpen;
                g.flags &= ~std::uint32_t(kLineStart60 | kLineNoFetch);
            }
        } else if (c < 30) {
            if (!noFetch) {
                g.flags |= kLineNoFetch | kLineFetchHidden;
                g.end = 165;
            }
            g.flags &= ~std::uint32_t(kLineStart60);
        } else if (c < 58) {
            g.flags |= kLineNoFetch;
            g.flags &= ~std::uint32_t(kLineStart60);
            if (!noFetch) g.end = 165;
        } else if (c <= 165 && g.end >= c && !noFetch) {
            g.flags |= kLineEarlyEnd;
            g.flags &= ~std::uint32_t(kLineEnd60 | kLineNoFetch);
            g.end = 165;
        } else if (!noFetch && g.end >= c) {
            next.flags |= kLineLeftOpen;
            next.start = 5;
            g.flags |= kLineRightOpen | kLineTo512;
            g.end = 512;
        } else if (c <= T) {
            // The current line is over by now, so the switch empties the next one; a return to 50
            // or 60 Hz by cycle T undoes it.
            emptyNext(kLineNextEmpty);
        } else if (c > 499 + 4 * m) {
            next.flags |= kLineLeftOpen;
            next.start = 5;
            next.end = 165;
            next.fetchShift = -4;
        } else {
            emptyNext(kLineNextEmptyLate);
        }
    } else {
        if (c < 6 && (g.flags & kLineLeftOpen)) {
            g.fetchShift = 0;
            g.start = mode == 50 ? 57 : 53;
            if (mode == 60) g.flags |= kLineStart60;
            g.flags &= ~std::uint32_t(kLineLeftOpen);
        }
        std::uint32_t bits = g.flags & (kLineNoFetch | kLineFetchHidden | kLineReserved);
        // A return cancels the empty line up to cycle 29, or up to 57 if kLineNoFetch is the only
        // mark. Lines emptied by the one before also carry kLineReserved and stay empty.
        if ((c < 30 && (bits & (kLineNoFetch | kLineFetchHidden)) && !(bits & kLineReserved)) ||
            (c < 58 && bits == kLineNoFetch))
            g.flags &= ~std::uint32_t(kLineNoFetch | kLineFetchHidden | kLineReserved);
        bool fetching = !(g.flags & kLineNoFetch);

        if (mode == 60 && c < 55 && fetching) {
            if (g.start >= 0) g.flags |= kLineEnd60;
            if (c >= 26 && c <= 29) g.flags |= kLineFetchHidden;
            if (g.start == 57) {
                g.flags |= kLineStart60;
                g.start = 53;
            }
            g.end = 373;
        } else if (mode == 50 && c < 54 && fetching) {
            if (g.start == 53) {
                g.start = 57;
                g.flags &= ~std::uint32_t(kLineStart60 | kLineEnd60);
            } else {
                g.flags &= ~std::uint32_t(kLineEnd60);
            }
            g.end = 377;
        } else if (mode == 50 && c < 56 && fetching) {
            g.flags &= ~std::uint32_t(kLineEnd60);
            g.end = 377;
        } else if (mode == 60 && c >= 54 && c <= 57 && fetching && g.start == 57) {
            // The 60 Hz start at 53 has passed and the 50 Hz one at 57 no longer applies, so the
            // line never starts.
            g.start = g.end = 0;
            g.flags |= kLineNoFetch;
        } else if (mode == 60 && c <= 373 && c < g.end) {
            if (g.end == 377) g.flags |= kLineEnd60;
            g.flags &= ~std::uint32_t(kLineEarlyEnd);
            if ((g.flags & (kLineRightOpen | kLineTo512)) == (kLineRightOpen | kLineTo512)) {
                g.flags &= ~std::uint32_t(kLineRightOpen | kLineTo512);
                withdrawEarlyStart();
            }
            g.end = 373;
        } else if (mode == 60 && c >= 374 && c <= 377 && g.end == 377) {
            // The 60 Hz end at 373 has passed and the 50 Hz end at 377 no longer applies, so the
            // line runs on to T with its right border open.
            g.flags &= ~std::uint32_t(kLineEnd60);
            g.flags |= kLineRightOpen;
            g.end = std::int16_t(T);
        } else if (mode == 50 && c <= 377 && c < g.end) {
            if (g.flags & (kLineEnd60 | kLineEarlyEnd)) {
                g.flags &= ~std::uint32_t(kLineEnd60 | kLineEarlyEnd);
            } else if ((g.flags & (kLineRightOpen | kLineTo512)) == (kLineRightOpen | kLineTo512)) {
                g.flags &= ~std::uint32_t(kLineRightOpen | kLineTo512);
                withdrawEarlyStart();
            }
            g.end = 377;
        } else if (c <= T) {
            if (c >= g.end) {
                if (g.flags & kLineNextEmpty) restoreNext(kLineNextEmpty);
            } else if (g.flags & kLineTo512) {
                g.flags &= ~std::uint32_t(kLineTo512);
                withdrawEarlyStart();
                g.end = std::int16_t(T);
            }
        } else if (c <= 499 + 4 * m) {
            if (g.flags & kLineNextEmptyLate) restoreNext(kLineNextEmptyLate);
        }
    }
    verticalRules(line, c, mode);
}

void VideoChip::verticalRules(int line, int c, int mode)
{
    bool hi60 = mode == 71 || mode == 60;
    if (line < glueStart - 1 || (line == glueStart - 1 && c < 504)) {
        int u = hi60 ? 34 : 63, v = hi60 ? 33 : 62;
        if (u != glueStart && (line < v || (line == v && c < 504))) {
            glueStart = u;
            verticalFlags &= ~0x11u;
            if (hi60 && !frame60) verticalFlags |= 0x01;
        } else if (frame60 || mode == 50) {
            verticalFlags &= ~0x10u;
        } else {
            // The start can no longer move to suit this mode. lineBytes and replayFrame treat the
            // whole frame as blank on this bit, unless an event before the limit clears it.
            verticalFlags |= 0x10;
        }
    }
    if (line < glueEnd - 1 || (line == glueEnd - 1 && c < 504)) {
        int v = mode == 71 ? 434 : mode == 60 ? 234 : 263;
        if (line < 233 || (line == 233 && c < 504)) {
            if (frame60 && mode != 60) {
                glueEnd = 260;
                verticalFlags |= 0x04;
            } else if (!frame60 && mode == 60) {
                glueEnd = 234;
                verticalFlags |= 0x08;
            } else {
                glueEnd = v;
                verticalFlags &= ~0x0Cu;
            }
        } else if (line < 262 || (line == 262 && c < 504)) {
            if (!(verticalFlags & 0x04)) {
                if (frame60 || mode == 50) {
                    glueEnd = v;
                    verticalFlags &= ~0x06u;
                } else {
                    // Leaving 50 Hz on the last display line: the bottom border opens.
                    glueEnd = 310;
                    verticalFlags |= 0x02;
                }
            }
        } else if (!(verticalFlags & 0x02)) {
            glueEnd = v;
        }
    }
}

// Walks the Glue log up to and including line last. Position and mode live in the caller's
// variables, so snapshotLine can resume where it stopped while replayGlue starts afresh. A line
// has to be started before its events, because they adjust the window startGlueLine sets.
void VideoChip::advanceGlue(int &line, int last, std::size_t &event, int &glueRes, bool &at50)
{
    const int len = frame60 ? 508 : 512;
    const std::size_t n = glueEvents.size();
    auto mode = [&] { return glueRes == 2 ? 71 : at50 ? 50 : 60; };
    for (; line <= last; line++) {
        startGlueLine(line, mode());
        while (event < n && std::max(0, glueEvents[event].time) / len <= line) {
            const GlueEvent &ev = glueEvents[event++];
            if (ev.isRes) glueRes = ev.value & 3;
            else at50 = (ev.value >> 1) & 1;
            applyGlueEvent(line, std::max(0, ev.time) % len, ev.isRes, mode());
        }
    }
}

// Rebuilds the geometry of the whole frame from its sorted log, replacing what snapshotLine worked
// out on the way, and so has to run before replayFrame.
void VideoChip::replayGlue()
{
    resetGlueLines();
    verticalFlags = 0;
    blankLines = 0;
    trick = false;
    if (g_monitorType == 1 || res == 2) {
        glueStart = 63;
        glueEnd = 263;
        return;
    }
    const int defStart = frame60 ? 34 : 63, defEnd = frame60 ? 234 : 263;
    glueStart = defStart;
    glueEnd = defEnd;
    // Without events the walk below moves neither the vertical limits nor
    // the flags of the frame: only the lines and the trick mark.
    PlainGlue &plain = plainGlue;
    const bool noEvents = glueEvents.empty();
    if (noEvents && plain.valid && plain.startRes == frameStartRes && plain.start50 == frameStart50 &&
        plain.at60 == frame60) {
        std::memcpy(glueLines, plain.lines, sizeof glueLines);
        trick = plain.trick;
        return;
    }
    sortGlueEvents();
    int next = 0, r = frameStartRes;
    bool h = frameStart50;
    std::size_t e = 0;
    advanceGlue(next, frame60 ? 262 : 312, e, r, h);
    trick = glueStart != defStart || glueEnd != defEnd;
    // glueEnd can be 434 after mode 71, so kGlueLines bounds the loop as well.
    for (int line = glueStart; !trick && line < std::min(glueEnd, kGlueLines); line++)
        if (line >= 0 && glueLines[line].flags) trick = true;
    if (noEvents) {
        plain.valid = true;
        plain.startRes = frameStartRes;
        plain.start50 = frameStart50;
        plain.at60 = frame60;
        plain.trick = trick;
        std::memcpy(plain.lines, glueLines, sizeof glueLines);
    }
}

// Draws the frame into back, carrying the screen address, the position in the palette log and the
// current colours from row to row. The geometry must be complete and the palette events in time
// order.
void VideoChip::replayFrame()
{
    const int len = frame60 ? 508 : 512;
    std::uint16_t pal[16];
    std::uint32_t colours[16];
    std::memcpy(pal, frameStartPalette, sizeof pal);
    for (int i = 0; i < 16; i++) colours[i] = stColorToRgba(pal[i]);
    std::uint32_t addr = frameBase;
    std::size_t ev = 0, nev = paletteEvents.size();
    const int delay = spec512Active ? palDelay : 0;
    std::uint8_t px[1024 + 16];
    if (traceRender) videotrace::renderFrame(*this);

    for (int i = 0; i < kIndexRows; i++) {
        int L = frame60 ? i + 5 : i + 34;
        const GlueLine &g = glueLines[L];
        bool inRange = L >= glueStart && L < glueEnd + blankLines;
        bool shown = inRange && !(verticalFlags & 0x10);
        int ds = g.drawStart(), de = g.drawEnd();
        // At most 1024 pixels make 64 groups of 16, so rounding up to whole groups stays inside
        // px. A negative n is reset to 0 below.
        int n = std::min(de - ds, 1024);
        if (!shown || (g.flags & kLineNoFetch) || ds >= de) {
            shown = false;
            n = 0;
        }
        if (n > 0) {
            int groups = (n + 15) / 16;
            // Bytes captured during display take precedence over RAM, which may have been
            // rewritten since. Words past the captured length read as 0.
            if (lineStoreLength[L] > 0) {
                const std::uint8_t *src = lineStore.data() + std::size_t(L) * kLineStoreBytes;
                int have = lineStoreLength[L];
                auto word = [&](int off) {
                    return off + 1 < have ? std::uint16_t(src[off] << 8 | src[off + 1]) : std::uint16_t(0);
                };
                for (int k = 0; k < groups; k++)
                    videoplanes::decodeGroup(word(8 * k), word(8 * k + 2), word(8 * k + 4), word(8 * k + 6), px + 16 * k);
            } else {
                for (int k = 0; k < groups; k++) {
                    std::uint32_t a = addr + std::uint32_t(8 * k);
                    videoplanes::decodeGroup(ramWord(a), ramWord(a + 2), ramWord(a + 4), ramWord(a + 6), px + 16 * k);
                }
            }
        }
        bool drawn = shown && !(g.flags & kLineFetchHidden) && n > 0;
        if (traceRender && shown) videotrace::renderLine(L, ds, de, g.flags, n, addr);
        // The colour indices of the row first, then the colours in runs
        // between palette changes.
        std::uint8_t index[kIndexColumns];
        std::memset(index, 0, sizeof index);
        if (drawn) {
            const int first = std::max(0, ds - lineFirst), last = std::min(kIndexColumns, de - lineFirst);
            // Column ds shows pixel -fetchShift, so -4 puts the picture four pixels further left,
            // and the clamp repeats the last pixel in the columns this frees at the right.
            for (int j = first; j < last; j++) index[j] = px[std::clamp(j + lineFirst - (g.fetchShift + ds), 0, n - 1)];
        }
        std::uint32_t *out0 = back + std::size_t(2 * i) * kBufferWidth;
        std::uint32_t *out1 = out0 + kBufferWidth;
        const std::int32_t lineTime = len * L;
        bool oneRun = true;
        for (int j = 0; j < kIndexColumns;) {
            while (ev < nev && paletteEvents[ev].time <= lineTime + j + lineFirst + delay) {
                const PaletteEvent &p = paletteEvents[ev++];
                pal[p.index & 15] = p.value;
                colours[p.index & 15] = stColorToRgba(p.value);
            }
            int end = kIndexColumns;
            // The run ends at the column of the next write: with lineFirst at 20 and no delay, a
            // write at cycle 200 ends it at column 180. The lower bound j + 1 keeps the loop
            // moving.
            if (ev < nev) end = std::clamp(paletteEvents[ev].time - lineTime - lineFirst - delay, j + 1, kIndexColumns);
            if (j == 0 && end == kIndexColumns) {
                emitRow(i, index, colours);
                break;
            }
            oneRun = false;
            for (; j < end; j++) videoplanes::storePair(out0 + 2 * j, colours[index[j]]);
        }
        // Rows with a colour change were drawn here and not by emitRow, so the second buffer row
        // is copied from the first and forgetRow is called for the row.
        if (!oneRun) {
            std::memcpy(out1, out0, sizeof(std::uint32_t) * kBufferWidth);
            forgetRow(i);
        }
        if (L == traces->idxLine) videotrace::indexLine(*this, L, ds, n, index + 120);
        // Lines in range count even when nothing was drawn, because a line with a hidden fetch can
        // still use up bytes.
        if (inRange) addr += std::uint32_t(lineBytes(L));
    }
}

// Saves the bytes of the current scanline as RAM holds them now, for replayFrame to use later.
// Each call moves replayAddress on by one line, so a line must not be captured twice.
void VideoChip::snapshotLine()
{
    if (g_monitorType == 1 || (glueEvents.empty() && !spec512Active)) return;
    // The geometry of the lines so far, from the events logged so far.
    advanceGlue(snapLine, std::min(frameScanline, 313), snapEvent, snapRes, snap50);
    int line = frameScanline;
    if (line < 0 || line >= kGlueLines) return;
    int bytes = lineBytes(line);
    // Eight more bytes, one group of 16 pixels, are kept where the store has room, because
    // replayFrame rounds a line up to whole groups.
    int count = std::min(bytes + 8, kLineStoreBytes);
    std::uint8_t *dst = lineStore.data() + std::size_t(line) * kLineStoreBytes;
    for (int k = 0; k < count; k++) {
        std::uint32_t a = replayAddress + std::uint32_t(k);
        dst[k] = (bus && a < bus->ramSize) ? bus->ram[a] : 0;
    }
    lineStoreLength[line] = std::uint16_t(count);
    if (traces->snapTrace && trick) videotrace::snapshot(*this, line, replayAddress, bytes);
    replayAddress = (replayAddress + std::uint32_t(bytes)) & 0xFFFFFF;
}

// Writes the frame as a binary PPM file. With a base starting with * each call overwrites the
// file; otherwise the hex base picks the frame by its low 24 bits, and shotDone stops further
// files once one is written.
void VideoChip::writeScreenshot()
{
    const videotrace::Switches &sw = *traces;
    if (!sw.shotBase || !sw.shotPath) return;
    bool every = sw.shotBase[0] == '*';
    if (!every) {
        if (shotDone) return;
        if ((frameBase & 0xFFFFFF) != (std::uint32_t(std::strtoul(sw.shotBase, nullptr, 16)) & 0xFFFFFF)) return;
    }
    std::FILE *f = std::fopen(sw.shotPath, "wb");
    if (!f) return;
    // A 60 Hz colour frame has 516 lines, not 552: the rows below it hold
    // whatever an earlier frame left in the buffer.
    int outW = 0, outH = 0;
    outputSize(&outW, &outH);
    bool colour = outW == 832;
    int w = colour ? kIndexColumns : 640, h = colour ? outH / 2 : 400;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::uint8_t rgb[640 * 3];
    for (int y = 0; y < h; y++) {
        const std::uint32_t *src = colour ? back + std::size_t(2 * y) * kBufferWidth : back + std::size_t(y) * 640;
        for (int x = 0; x < w; x++) {
            std::uint32_t p = src[colour ? 2 * x : x];
            // The first three bytes of a pixel in memory become red, green and blue in the file,
            // so the buffer has to hold them in that order.
            std::memcpy(rgb + 3 * x, &p, 3);
        }
        std::fwrite(rgb, 3, std::size_t(w), f);
    }
    std::fclose(f);
    if (!every) {
        shotDone = true;
        std::fprintf(stderr, "[SHOT] trame base=%06x ecrite dans %s\n", frameBase & 0xFFFFFF, sw.shotPath);
    }
}

} // namespace zelvor
