/*
 * Prints diagnostic lines about the video chip to stderr, selected by environment variables that
 * are read once into a shared Switches object. The chip passes itself by const reference, so
 * tracing reads its state and changes only the counters kept here. Those counters belong to the
 * process, not to one chip: budgets cap the busier traces, and latches hold some back until a
 * frame with enough activity has appeared. Several functions do not test their own switch, so the
 * caller has to do it before calling.
 */
#include "VideoTrace.h"

#include "VideoChip.h"
#include "../machine/AtariST.h"
#include "../machine/CpuController.h"
#include "../machine/CpuHooks.h"
#include "../machine/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelvor {

namespace videoenv {

// Only a value that starts with 0 turns the flag off: an empty value or the word no counts as on,
// and the fallback applies just when the variable is not set.
bool flag(const char *name, bool fallback)
{
    const char *v = std::getenv(name);
    if (!v) return fallback;
    return v[0] != '0';
}

// Unset and empty give the fallback, but text without a leading number gives 0, as strtol does.
int number(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    if (!v || !*v) return fallback;
    return int(std::strtol(v, nullptr, 10));
}

// The value is ignored, so a variable set to 0 still switches its trace on.
bool present(const char *name) { return std::getenv(name) != nullptr; }

} // namespace videoenv

namespace videotrace {

namespace {

// Each trace falls silent for the rest of the process once its budget is spent.
struct Budget {
    long left;
    bool take() { return left > 0 && left-- > 0; }
};

// Resolution and frequency writes have separate budgets, so a flood of one kind cannot silence the
// other.
Budget g_syncRes{12000}, g_syncFreq{12000}, g_vc{3000}, g_palCount{40}, g_snap{900}, g_ovt{400}, g_fetch{6000},
    g_idx{8};
bool g_syncArmed = false, g_palCountArmed = false, g_trickSeen = false;
int g_palFramesShown = 0, g_palAltShown = 0, g_palLineShown = 0, g_replayShown = 0;
// Hashes of the last two palette logs, the newest at index 0.
std::uint64_t g_palHash[2] = {0, 0};
int g_palHashFrames = 0;

// The minima start at 99999 and the maxima at or below 0, so the first real value replaces them.
// Assigning a fresh LineStats starts the next frame.
struct LineStats {
    int lines = 0, maxN = 0, saturated = 0, minCycle = 99999, maxCycle = -1, minGap = 99999;
    int refCount = 0, refFirst = 0, refLast = 0, left = 0, right = 0, mod4[4] = {};
} g_stats;

long long g_costTotalUs = 0;
int g_costFrames = 0;

std::uint32_t currentPc() { return g_cpuController ? g_cpuController->getPC0() & 0xFFFFFF : 0; }

} // namespace

// The local static is filled on the first call and kept, so later changes to the environment do
// not switch traces on or off.
const Switches &switches()
{
    static const Switches s = [] {
        Switches w;
        w.state = videoenv::present("KORVALDEN_STATE");
        w.syncTrace = videoenv::present("KORVALDEN_SYNC_TRACE");
        w.replayArm = videoenv::number("KORVALDEN_REPLAY_ARM", 50);
        w.glueSnap = videoenv::present("KORVALDEN_GLUE_SNAP");
        w.snapTrace = videoenv::present("KORVALDEN_SNAP_TRACE");
        w.s512Diag = videoenv::present("KORVALDEN_S512_DIAG");
        w.replayCost = videoenv::present("KORVALDEN_REPLAY_COST");
        if (const char *p = std::getenv("KORVALDEN_PALCOUNT")) {
            w.palCount = true;
            int t = int(std::strtol(p, nullptr, 10));
            // Values below 2, and text that is not a number, mean the default of 200: 1 gives 200,
            // 50 gives 50.
            w.palCountThreshold = t < 2 ? 200 : t;
        }
        w.vcTrace = videoenv::present("KORVALDEN_VC_TRACE");
        w.fetchTrace = videoenv::present("KORVALDEN_FETCH_TRACE");
        w.palLines = videoenv::present("KORVALDEN_PAL_LINES");
        w.palFrames = videoenv::number("KORVALDEN_PAL_N", 4);
        w.idxLine = videoenv::number("KORVALDEN_IDX_LINE", -1);
        w.palAlt = videoenv::present("KORVALDEN_PALALT");
        w.palAltLines = videoenv::number("KORVALDEN_PALALT_N", 400);
        w.palLine = videoenv::number("KORVALDEN_PALLINE", -1);
        w.palLineFrames = videoenv::number("KORVALDEN_PALLINE_N", 12);
        w.replayTrace = videoenv::present("KORVALDEN_REPLAY_TRACE");
        w.replayFrames = videoenv::number("KORVALDEN_REPLAY_N", 20);
        w.replayLines = videoenv::present("KORVALDEN_REPLAY_LINES");
        // These two point into the environment itself and are not copies, so the variables must
        // stay unchanged while the program runs.
        w.shotBase = std::getenv("KORVALDEN_SHOT_BASE");
        w.shotPath = std::getenv("KORVALDEN_SHOT_PATH");
        return w;
    }();
    return s;
}

void stateDump(const VideoChip &v)
{
    int w = v.res >= 2 || g_monitorType == 1 ? 640 : 832, h = w == 640 ? 400 : (v.frame60 ? 516 : 552);
    std::fprintf(stderr,
                 "[STATE] res=%d detectRes=%d sync=%d frame60=%d lineStart=%d lineFirst=%d dispStart=%d dispEnd=%d "
                 "botStart=%d out=%dx%d base=%06X spec512=%d palDelay=%d vcDelay=%d busAlign=%d glueRender=%d "
                 "ovT=%d ovB=%d ovL=%d ovR=%d glueStart=%d glueEnd=%d vover=%u trick=%d lastRes=%d lastFreq=%d "
                 "palCount=%d mon=%d vdi=%d\n",
                 v.res, v.detectRes, v.sync, int(v.frame60), v.lineStart, v.lineFirst, v.dispStart, v.dispEnd,
                 v.botStart, w, h, v.base, v.spec512, v.palDelay, v.vcDelay, v.busAlign, v.glueRender, v.overscanTop,
                 v.overscanBottom, v.overscanLeft, v.overscanRight, v.glueStart, v.glueEnd, v.verticalFlags, v.trick,
                 v.lastLoggedRes, v.lastLoggedSync >> 1, v.paletteWrites, int(g_monitorType), int(vdiReady.load()));
    std::fprintf(stderr, "[STATE] palette:");
    for (std::uint16_t p : v.palette) std::fprintf(stderr, " %03X", p);
    std::fprintf(stderr, "\n");
}

// Stays silent until a frame has had at least replayArm trick lines, then remains armed for good.
// The arming test comes before the budget, so writes seen earlier cost nothing.
void syncWrite(const VideoChip &v, bool isRes, std::uint8_t value, int line, int cycle)
{
    if (!g_syncArmed) {
        if (v.trickLines < switches().replayArm) return;
        g_syncArmed = true;
    }
    if (!(isRes ? g_syncRes : g_syncFreq).take()) return;
    std::fprintf(stderr, "[SYNC] %s val=%X line=%d cyc=%d pc=%X\n", isRes ? "res " : "freq", value, line, cycle,
                 currentPc());
}

void counterRead(const VideoChip &v, int frameTime, int line, int cycle, std::uint32_t addr, std::uint32_t reg,
                 int dsLine)
{
    if (!g_vc.take()) return;
    std::fprintf(stderr, "[VC] fc=%d line=%d X=%d addr=%X reg=%X sync=%d dsLine=%d dsCyc=%d\n", frameTime, line, cycle,
                 addr, reg, v.sync ? 50 : 60, dsLine, v.lineStart);
}

void lineStatistics(const VideoChip &v, int line, const SpecEntry *list, int count)
{
    LineStats &s = g_stats;
    if (line == 0 && s.lines > 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "[S512] res=%d lignes=%d maxN=%d saturees=%d overscan L=%d R=%d T=%d B=%d (resSwitch=0 lignes) "
                      "cyc[%d..%d] refLigne%d=[n=%d %d..%d] ecartMin=%d horsFenetre G=%d D=%d mod4: 0=%d 1=%d 2=%d 3=%d",
                      v.res, s.lines, s.maxN, s.saturated, v.overscanLeft, v.overscanRight, v.overscanTop,
                      v.overscanBottom, s.minCycle, s.maxCycle, v.dispStart + 100, s.refCount, s.refFirst, s.refLast,
                      s.minGap, s.left, s.right, s.mod4[0], s.mod4[1], s.mod4[2], s.mod4[3]);
        std::fprintf(stderr, "%s\n", text);
        Logger::instance().log("VDI", text);
        s = LineStats{};
    }
    if (count <= 0) return;
    s.lines++;
    s.maxN = std::max(s.maxN, count);
    // A list at full capacity may have lost writes, so such lines are counted apart.
    if (count >= VideoChip::kMaxSpecEntries) s.saturated++;
    if (line == v.dispStart + 100) {
        s.refCount = count;
        s.refFirst = list[0].cycle;
        s.refLast = list[count - 1].cycle;
    }
    for (int i = 0; i < count; i++) {
        int c = list[i].cycle;
        s.minCycle = std::min(s.minCycle, c);
        s.maxCycle = std::max(s.maxCycle, c);
        // The gap is measured within one line only and assumes a list in cycle order.
        if (i > 0) s.minGap = std::min(s.minGap, c - list[i - 1].cycle);
        // The cycle becomes a display column; 0 to 415 are visible, and writes outside are counted
        // by side.
        int col = c - v.palDelay - v.lineFirst;
        if (col < 0) s.left++;
        else if (col > 415) s.right++;
        s.mod4[c & 3]++;
    }
}

// Describes the first 16 flagged lines and only counts the others: with 20 of them the text ends
// in (+4).
void glueLine(const VideoChip &v)
{
    if (v.trickLines <= 0) return;
    std::string text = "[GLUE] f=" + std::to_string(v.frameCounter) + " tricks=" + std::to_string(v.trickLines) + " :";
    int shown = 0, rest = 0;
    char item[64];
    for (int line = 0; line < VideoChip::kLiveLines; line++) {
        const LineGeometry &g = v.liveLine(line);
        if (!g.flags) continue;
        if (shown < 16) {
            std::snprintf(item, sizeof item, " L%d:m%X[%d..%d b%d]", line, g.flags, g.ds, g.de, g.bytes);
            text += item;
            shown++;
        } else {
            rest++;
        }
    }
    if (rest) text += " (+" + std::to_string(rest) + ")";
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The first frame with more writes than the threshold arms the trace; from then on quieter frames
// are printed too, until the budget is spent.
void paletteCount(const VideoChip &v)
{
    if (!g_palCountArmed) {
        if (v.paletteWrites <= switches().palCountThreshold) return;
        g_palCountArmed = true;
    }
    if (!g_palCount.take()) return;
    std::fprintf(stderr, "[PALCOUNT] f=%llu ecritures $FF824x = %d | capturees = %zu spec512Enabled=%d spec512Active=%d\n",
                 static_cast<unsigned long long>(v.frameCounter), v.paletteWrites, v.paletteLog().size(), v.spec512,
                 v.spec512Active);
}

// The average covers all frames since the start, not the last 200, so a change in speed shows up
// more and more slowly as the run goes on.
void replayCost(std::chrono::steady_clock::duration spent)
{
    g_costTotalUs += std::chrono::duration_cast<std::chrono::microseconds>(spent).count();
    if (++g_costFrames % 200 == 0)
        std::fprintf(stderr, "[COUT] rejeu Glue : %lld us/trame sur %d trames (budget 20000 us a 50 Hz)\n",
                     g_costTotalUs / g_costFrames, g_costFrames);
}

void snapshot(const VideoChip &v, int line, std::uint32_t addr, int bytes)
{
    if (!g_snap.take()) return;
    const GlueLine &g = v.glueLine(line);
    std::fprintf(stderr, "[SNAP] sl%d base=%06x bpl=%d start=%d end=%d\n", line, addr, bytes, g.start, g.end);
}

void overscanTopSet(int line, int cycle)
{
    if (g_ovt.take()) std::fprintf(stderr, "[OVT] set l=%d cyc=%d\n", line, cycle);
}

// The trick test comes first, so frames with fewer than 50 trick lines do not use up the budget.
void fetchLine(const VideoChip &v, int line, const LineGeometry &g, std::uint32_t addr)
{
    if (v.trickLines < 50 || !g_fetch.take()) return;
    std::fprintf(stderr, "  sl%d ds=%d de=%d bm=%03x bytes=%d addr=%06x ovT=%d ovB=%d\n", line, g.ds, g.de, g.flags,
                 g.bytes, addr & 0xFFFFFF, v.overscanTop, v.overscanBottom);
}

// Needs the frame's palette log and v.trick as the replay left them, so it belongs after the Glue
// replay.
void paletteFrame(const VideoChip &v)
{
    const Switches &sw = switches();
    const auto &log = v.paletteLog();
    const int len = v.frame60 ? 508 : 512;
    if (sw.palLines) {
        // Frames after the first one with tricks, while the capture runs.
        if (g_trickSeen && v.spec512Active && g_palFramesShown < sw.palFrames) {
            g_palFramesShown++;
            std::fprintf(stderr, "[palframe base=%06x n=%zu]\n", v.frameBase & 0xFFFFFF, log.size());
            for (const PaletteEvent &e : log)
                std::fprintf(stderr, "line %d cyc=%d idx=%d col=%03x pc=%06x\n", e.time / len, e.time % len, e.index,
                             e.value, e.pc & 0xFFFFFF);
        }
        // Set after the printing above, so the frame that first shows a trick is not listed
        // itself.
        if (v.trick) g_trickSeen = true;
    }
    if (sw.palAlt && g_palAltShown < sw.palAltLines) {
        std::uint64_t h = 0x14650fb0739d0383ull;
        for (const PaletteEvent &e : log) {
            // Value, index and time enter at bits 0, 16 and 24, so a write that only moves in time
            // changes the hash as well.
            h ^= std::uint64_t(e.index) << 16 | std::uint64_t(std::uint32_t(e.time)) << 24 | e.value;
            h *= 0x100000001b3ull;
        }
        g_palAltShown++;
        // Shows whether the log equals that of one or two frames ago. A program alternating
        // between two palettes gives <> for N-1 and = for N-2. The frame count keeps the initial
        // zero hashes from being taken for a match.
        std::fprintf(stderr, "[PALALT] f=%llu n=%zu h=%08x  %sN-1  %sN-2\n",
                     static_cast<unsigned long long>(v.frameCounter), log.size(), unsigned(h & 0xFFFFFFFFu),
                     g_palHashFrames >= 1 && g_palHash[0] == h ? "=" : "<>",
                     g_palHashFrames >= 2 && g_palHash[1] == h ? "=" : "<>");
        g_palHash[1] = g_palHash[0];
        g_palHash[0] = h;
        g_palHashFrames++;
    }
}

// Prints the palette at the start of the chosen line and at most 20 writes, while n gives the full
// count. The default line of -1 matches no real line.
void paletteLine(const VideoChip &v, int line, const SpecEntry *list, int count)
{
    const Switches &sw = switches();
    if (line != sw.palLine || g_palLineShown >= sw.palLineFrames) return;
    g_palLineShown++;
    std::string text = "[PALLINE] f=" + std::to_string(v.frameCounter);
    char item[48];
    std::snprintf(item, sizeof item, " base=%06x L%d n=%d", v.base & 0xFFFFFF, line, count);
    text += item;
    text += " | palette en debut de ligne :";
    for (std::uint16_t p : v.lineStartPalette) {
        std::snprintf(item, sizeof item, " %03x", p);
        text += item;
    }
    text += " | ecritures :";
    for (int i = 0; i < count && i < 20; i++) {
        std::snprintf(item, sizeof item, " c%d:r%d=%03x", list[i].cycle, list[i].index, list[i].value);
        text += item;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Compares the line limits found live with those of the replay and returns true only if it printed
// a report. Frames without a trick in the replay are passed over unless the live count reaches
// replayArm.
bool replayComparison(const VideoChip &v)
{
    const Switches &sw = switches();
    if (!sw.replayTrace || g_replayShown >= sw.replayFrames) return false;
    if (!v.trick && v.trickLines < sw.replayArm) return false;
    g_replayShown++;
    int replayed = 0, diffs = 0;
    std::string items;
    char item[96];
    for (int line = 0; line < VideoChip::kLiveLines; line++) {
        const GlueLine &r = v.glueLine(line);
        const LineGeometry &l = v.liveLine(line);
        if (r.flags) replayed++;
        if (!r.flags && !l.flags) continue;
        int rds = r.drawStart(), rde = r.drawEnd();
        // A live line without flags is given the normal limits here, so that it can be compared
        // with a replayed line that has some.
        int lds = l.flags ? l.ds : v.lineStart, lde = l.flags ? l.de : (v.frame60 ? 372 : 376);
        if (lds == rds && lde == rde) continue;
        // All differences are counted, but only the first 8 are described.
        if (diffs++ < 8) {
            std::snprintf(item, sizeof item, " L%d(live %d..%d m%x | rejeu %d..%d m%x)", line, lds, lde, l.flags, rds,
                          rde, r.flags);
            items += item;
        }
    }
    std::fprintf(stderr,
                 "[REPLAY] f=%llu base=%06x ecritures=%zu tricks live=%d rejeu=%d start=%d end=%d vover=%x blank=%d "
                 "DIFFS=%d%s\n",
                 static_cast<unsigned long long>(v.frameCounter), v.frameBase & 0xFFFFFF, v.glueLog().size(),
                 v.trickLines, replayed, v.glueStart, v.glueEnd, v.verticalFlags, v.blankLines, diffs, items.c_str());
    return true;
}

// No budget applies here or in renderLine, so the output goes on for as long as the caller asks
// for it.
void renderFrame(const VideoChip &v)
{
    std::fprintf(stderr, "[render f%d] base=%06x start=%d end=%d vover=%d\n", int(v.frameCounter),
                 v.frameBase & 0xFFFFFF, v.glueStart, v.glueEnd, int(v.verticalFlags));
}

void renderLine(int line, int ds, int de, std::uint32_t flags, int pixels, std::uint32_t addr)
{
    std::fprintf(stderr, "  sl%d ds=%d de=%d bm=%03x nPix=%d addr=%06x\n", line, ds, de, flags, pixels,
                 addr & 0xFFFFFF);
}

// Expects columns to point at 70 readable indices; replayFrame passes its row from column 120 on.
// The budget allows 8 lines per process.
void indexLine(const VideoChip &v, int line, int ds, int pixels, const std::uint8_t *columns)
{
    if (!g_idx.take()) return;
    std::string text = "[IDX] f=" + std::to_string(v.frameCounter);
    char item[96];
    std::snprintf(item, sizeof item, " base=%06x sl%d ds=%d nPix=%d idx[120..190]=", v.frameBase & 0xFFFFFF, line, ds,
                  pixels);
    text += item;
    for (int i = 0; i < 70; i++) {
        if (i) text += ",";
        text += std::to_string(columns[i]);
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace videotrace
} // namespace zelvor
