/*
 * Keeps the video registers and turns RAM into a double-buffered 32-bit picture, one raster line
 * at a time. Register writes update state, log their cycle and set border flags; onHBL reads those
 * flags for the line just ended, draws it into the back buffer and clears them for the next. onVBL
 * replays frames with border tricks or palette writes, swaps the buffers under frameMutex and
 * latches base, palette and rate for the new frame. Rows whose source and colours have not changed
 * are skipped through memos stamped with generation numbers, so code that paints the back buffer
 * directly has to invalidate them.
 */
#include "VideoChip.h"
#include "VideoPlanes.h"

#include "VideoTrace.h"
#include "MFP68901.h"
#include "../machine/AtariST.h"
#include "../machine/CpuController.h"
#include "../machine/CpuHooks.h"
#include "../machine/Logger.h"
#include "../machine/Scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace zelvor {

using videoplanes::decodeGroup;
using videoplanes::storePair;

namespace {

// Vertical line table per monitor and frame rate: topOpenFrom, dispStart,
// dispEnd, botStart, blankStart, blankEnd, linesPerFrame.
constexpr int kLineTable[3][7] = {
    {0, 63, 262, 263, 308, 312, 313}, // colour 50 Hz (also the VDI monitor)
    {0, 34, 233, 234, 259, 262, 263}, // colour 60 Hz
    {0, 63, 462, 463, 498, 500, 501}, // monochrome
};

// The mask keeps every int inside the table: 3 and -1 both read as VDI.
std::string_view resName(int r)
{
    static constexpr std::string_view kNames[4] = {"LOW", "MED", "HIGH", "VDI"};
    return kNames[r & 3];
}

std::string_view hzName(bool fifty) { return fifty ? std::string_view("50Hz") : std::string_view("60Hz"); }

const char *monitorName(int m)
{
    return m == 1 ? "MONO" : m == 2 ? "VDI" : "COLOR";
}

void shifterLog(std::string_view text) { Logger::instance().log("Shifter", text); }

// "-> what at line N" and its end: the border detector's lines, which
// sync-scroll programs make on many lines of every frame.
void detectionLog(std::string_view what, int line, std::string_view end)
{
    LogLine("Shifter") << "-> " << what << " at line " << line << end;
}

// digits is a minimum width padded with zeros, so hexText(0x70, 3) gives 070; a longer number is
// not cut to it.
std::string hexText(std::uint32_t v, int digits = 0)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

} // namespace

// Red sits in bits 8-10, green in 4-6, blue in 0-2. Color 0x345 gives levels 3, 4 and 5, hence
// bytes 109, 145, 182 and 255. Copying the bytes with memcpy fixes their order in memory as R, G,
// B, A on any host byte order.
std::uint32_t stColorToRgba(std::uint16_t color)
{
    // Each 3-bit level L becomes bits 16-23 of L * 2387565: 0, 36, 72 ... 255.
    auto level = [](unsigned l) { return ((l & 7) * 2387565u) >> 16 & 0xFF; };
    std::uint8_t bytes[4] = {std::uint8_t(level(color >> 8)), std::uint8_t(level(color >> 4)),
                             std::uint8_t(level(color)), 255};
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

VideoChip::VideoChip(AtariST *bus)
    : bus(bus), buffers(std::size_t(2) * kBufferWidth * kBufferHeight, 0),
      indexImage(std::size_t(kIndexRows) * kIndexColumns, 0), rowMemo(std::size_t(2) * kIndexRows),
      monoMemo(std::size_t(2) * kMonoLines), sourceMemo(std::size_t(kIndexRows)),
      lineStore(std::size_t(kGlueLines) * kLineStoreBytes, 0)
{
    // Both pictures live in one allocation, front in the first half and back in the second; onVBL
    // later swaps just the pointers.
    front = buffers.data();
    back = buffers.data() + std::size_t(kBufferWidth) * kBufferHeight;
    // Full capacity up front: the logs never allocate while a frame runs.
    glueEvents.reserve(kMaxGlueEvents);
    paletteEvents.reserve(kMaxPaletteEvents);
    // The scratch arrays are resized, not merely reserved, so that their elements exist and can be
    // indexed directly.
    sortScratch.resize(kMaxPaletteEvents);
    glueScratch.resize(kMaxGlueEvents);

    powerOnRegisters();

    // spec512 gates the palette logs and the trick geometry in onHBL, and busAlign the wait cycles
    // of palette accesses. With timerBPos off, onHBL clocks Timer B itself. The two delays are in
    // cycles: palDelay moves a color change to the left on the line, vcDelay sets back the
    // position a counter read is computed from.
    spec512 = videoenv::flag("KORVALDEN_SPEC512", true);
    busAlign = videoenv::flag("KORVALDEN_BUSALIGN", true);
    glueRender = videoenv::flag("KORVALDEN_GLUE_RENDER", true);
    timerBPos = videoenv::flag("KORVALDEN_TIMERB_POS", true);
    palDelay = videoenv::number("KORVALDEN_PAL_DELAY", 25);
    vcDelay = videoenv::number("KORVALDEN_VC_DELAY", 4);
    glueTrace = videoenv::present("KORVALDEN_GLUE_TRACE");
    traces = &videotrace::switches();
    char cfg[160];
    std::snprintf(cfg, sizeof cfg, "[CFG] spec512=%d busAlign=%d glueRender=%d timerBPos=%d psgWait=%d palDelay=%d vcDelay=%d",
                  spec512, busAlign, glueRender, timerBPos, bus && bus->psgWait ? 1 : 0, palDelay, vcDelay);
    Logger::instance().log("VDI", cfg);
    std::fprintf(stderr, "%s\n", cfg);
    if (traces->state) videotrace::stateDump(*this);
    resetGlueLines();
    setDisplayWindow();
}

VideoChip::~VideoChip() = default;

namespace {
// Zero is reserved for a memo that must never match, so the wrap goes from 0xFFFFFFFF straight to
// 1.
void nextGeneration(std::uint32_t &generation)
{
    if (++generation == 0) generation = 1;
}
} // namespace

// Clears the front picture as well as the back one, which is why reset and setFrameRate hold
// frameMutex around the call. Both slots then get new generations, since their memos describe
// pixels that are gone.
void VideoChip::zeroBuffers()
{
    // Four megabytes at every reset: memset, which the fuzzing build's
    // instrumentation leaves alone, where a fill became a checked loop.
    std::memset(buffers.data(), 0, buffers.size() * sizeof buffers[0]);
    for (int slot = 0; slot < 2; slot++) {
        nextGeneration(rowGeneration[slot]);
        nextGeneration(monoGeneration[slot]);
    }
}

// Drops every memo of the back buffer by moving its generation on, without visiting the memos.
// Needed after painting that bypasses emitRow; otherwise a later emitRow could keep a row that has
// been overwritten.
void VideoChip::forgetRows()
{
    nextGeneration(rowGeneration[backSlot()]);
    nextGeneration(monoGeneration[backSlot()]);
}

// Drops one color row, but all monochrome lines: those are packed 640 pixels apart and color lines
// kBufferWidth apart, so one row overlaps several of them.
void VideoChip::forgetRow(int row)
{
    rowMemo[std::size_t(backSlot()) * kIndexRows + std::size_t(row)].generation = 0;
    nextGeneration(monoGeneration[backSlot()]);
}

// Marks each index row as having no known source, so that captureLine decodes it anew instead of
// taking its blank or plain shortcut. Goes with every clearing of indexImage.
void VideoChip::forgetSources()
{
    for (SourceMemo &memo : sourceMemo) restamp(memo, Source::Other);
}

// Converts the 16 colors again only when palette differs from the copy they were made from. Each
// rebuild takes a fresh stamp from indexStamp, so equal stamps mean equal colors and emitRow can
// skip its comparison; stamp 0 means nothing has been built yet. The result points at a cache that
// a later call may overwrite.
const std::uint32_t *VideoChip::paletteColours()
{
    if (colourStamp == 0 || std::memcmp(colourKey, palette, sizeof palette) != 0) {
        for (int i = 0; i < 16; i++) colourCache[i] = stColorToRgba(palette[i]);
        std::memcpy(colourKey, palette, sizeof palette);
        colourStamp = ++indexStamp;
    }
    return colourCache;
}

// Paints one index row as two buffer lines, unless this slot already shows it. Equal nonzero
// stamps settle the question cheaply; otherwise the colors and the indices themselves are
// compared, so a palette changed and then restored still counts as the same.
void VideoChip::emitRow(int row, const std::uint8_t *index, const std::uint32_t *colours, std::uint64_t stamp,
                        std::uint64_t colourStamp)
{
    const int slot = backSlot();
    RowMemo &memo = rowMemo[std::size_t(slot) * kIndexRows + std::size_t(row)];
    auto same = [](std::uint64_t now, std::uint64_t then) { return now != 0 && now == then; };
    if (memo.generation == rowGeneration[slot] &&
        (same(colourStamp, memo.colourStamp) || std::memcmp(memo.colours, colours, sizeof memo.colours) == 0) &&
        (same(stamp, memo.stamp) || std::memcmp(memo.index, index, sizeof memo.index) == 0)) {
        // The contents matched although a stamp may not have; storing the new stamps lets the next
        // frame match without the byte comparison.
        memo.stamp = stamp;
        memo.colourStamp = colourStamp;
        return;
    }
    nextGeneration(monoGeneration[slot]);
    std::uint32_t *out0 = back + std::size_t(2 * row) * kBufferWidth;
    for (int i = 0; i < kIndexColumns; i++) storePair(out0 + 2 * i, colours[index[i] & 15]);
    // Every line is shown twice.
    std::memcpy(out0 + kBufferWidth, out0, sizeof(std::uint32_t) * kBufferWidth);
    memo.generation = rowGeneration[slot];
    memo.stamp = stamp;
    memo.colourStamp = colourStamp;
    std::memcpy(memo.colours, colours, sizeof memo.colours);
    std::memcpy(memo.index, index, sizeof memo.index);
}

// The display bounds are inclusive: 63 to 262 makes 200 lines for color, 63 to 462 makes 400 for
// monochrome. linesPerFrame is where onHBL wraps the line counter.
void VideoChip::loadLineTable(int column)
{
    const int *t = kLineTable[column];
    topOpenFrom = t[0];
    dispStart = t[1];
    dispEnd = t[2];
    botStart = t[3];
    blankStart = t[4];
    blankEnd = t[5];
    linesPerFrame = t[6];
}

// A monochrome monitor has one fixed table and leaves the 50/60 Hz state alone. The others start
// again at 50 Hz, with borders in the picture (832x552) for low and medium resolution and without
// them (640x400) above.
void VideoChip::setDisplayWindow()
{
    if (g_monitorType == 1) {
        loadLineTable(2);
        setOutput(640, 400);
        return;
    }
    applyFrameRate(false);
    bool wide = res < 2;
    setOutput(wide ? 832 : 640, wide ? 552 : 400);
}

// outRes copies res as it stands, so a caller that changes the resolution assigns res first.
void VideoChip::setOutput(int width, int height)
{
    outWidth = width;
    outHeight = height;
    outRes = res;
}

// lineStart is the cycle at which the display opens and lineFirst the cycle of index column 0. 56
// - 8 and 52 - 4 are both 48, so the screen begins at column 48 at either rate. The scheduler is
// told as well, because the line timing read back from it has to agree.
void VideoChip::applyFrameRate(bool at60)
{
    loadLineTable(at60 ? 1 : 0);
    frame60 = at60;
    lineStart = at60 ? 52 : 56;
    lineFirst = at60 ? 4 : 8;
    if (scheduler) scheduler->setRefresh60Hz(at60);
}

// A 60 Hz frame has fewer lines and never reaches the lowest rows, so anything drawn at the old
// rate would stay visible there. Buffers, index rows and source memos are therefore cleared
// together. It takes frameMutex itself, so it must not be called with that lock held.
void VideoChip::setFrameRate(bool at60)
{
    applyFrameRate(at60);
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        zeroBuffers();
    }
    std::fill(indexImage.begin(), indexImage.end(), std::uint8_t(0));
    forgetSources();
    shifterLog(at60 ? "Frame sync latch -> 60 Hz" : "Frame sync latch -> 50 Hz");
}

// sync 1 stands for 50 Hz. On a monochrome monitor entry 0 becomes white, which makes
// renderScanline draw set bits in black.
void VideoChip::powerOnRegisters()
{
    bool mono = g_monitorType == 1;
    res = mono ? 2 : 0;
    sync = 1;
    if (mono) {
        std::memset(palette, 0, sizeof palette);
        palette[0] = 0x777;
    } else {
        std::memcpy(palette, kDefaultPalette, sizeof palette);
    }
    std::memcpy(lineStartPalette, palette, sizeof palette);
    detectRes = res;
    lastLoggedRes = res;
    // The log keeps the sync state in its register position, bit 1, to compare directly with value
    // & 2 in logGlueEvent.
    lastLoggedSync = std::uint8_t(sync << 1);
}

void VideoChip::reset()
{
    base = 0;
    powerOnRegisters();
    std::memcpy(frameStartPalette, palette, sizeof palette);
    paletteWrites = 0;

    frameScanline = displayLine = 0;
    blankLine = false;
    overscanTop = overscanBottom = overscanLeft = overscanRight = false;
    last60to50Line = last50to60Line = -1;
    // An all-ones frame number matches no frame the counter will reach in practice, so the first
    // switch after a reset cannot pass for half of a rapid pair.
    last60to50Frame = last50to60Frame = ~std::uint64_t(0);
    count60to50 = count50to60 = 0;
    clearLineState();
    lineStartedAt60 = false;
    current = LineGeometry{};
    for (LineGeometry &g : liveTable) g = LineGeometry{};
    trickLines = 0;

    glueEvents.clear();
    paletteEvents.clear();
    specCount = 0;
    captureCount = 0;
    spec512Active = false;
    frameBase = 0;
    fetchOffset = 0;
    replayAddress = 0;
    resetGlueLines();
    glueStart = 63;
    glueEnd = 263;
    blankLines = 0;
    verticalFlags = 0;
    trick = false;
    std::fill(lineStore.begin(), lineStore.end(), std::uint8_t(0));
    std::fill(std::begin(lineStoreLength), std::end(lineStoreLength), std::uint16_t(0));
    std::fill(indexImage.begin(), indexImage.end(), std::uint8_t(0));
    forgetSources();
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        zeroBuffers();
    }
    frameStartRes = res == 2 ? 2 : 0;
    frameStart50 = true;
    vdiFrames = 0;

    bool wide = res < 2;
    setOutput(wide ? 832 : 640, wide ? 552 : 400);
    shifterLog(std::string("reset: monitorType=") + monitorName(g_monitorType) + " rez=" + std::string(resName(res)) +
               " out=" + std::to_string(outWidth.load()) + "x" + std::to_string(outHeight.load()) +
               " vdiReady=" + (vdiReady ? "1" : "0"));
    // Comes last because it loads the 50 Hz line table again, whatever rate was running before the
    // reset.
    setDisplayWindow();
}

// Also run by onHBL after every line. A cycle of -1 means no switch on this line; detectRes is
// left alone, so a high resolution held over the line end can still be recognized by hiSwitchCycle
// being -1 while detectRes is 2.
void VideoChip::clearLineState()
{
    leftOpen = rightOpen = earlyEnd = rightPending = quickMedLow = leftNextLine = false;
    leftExtra = rightExtra = 0;
    hiSwitchCycle = medSwitchCycle = -1;
}

//
// Register file
//

int VideoChip::lineLength() const { return scheduler ? int(scheduler->lineCycles) : 512; }

int VideoChip::lineCycle() const { return scheduler ? int(scheduler->lineCycle()) : 0; }

// Places a write two cycles after the current position, wrapped into the line: at cycle 511 of a
// 512-cycle line it counts as cycle 1.
int VideoChip::writeCycle() const
{
    if (!scheduler) return 0;
    int len = lineLength();
    int c = lineCycle() + 2;
    if (c >= len) c -= len;
    return c;
}

int VideoChip::frameTime() const { return lineLength() * frameScanline + lineCycle(); }

// Adds 2, 1, 0 or 3 wait cycles when the cycle modulo 4 is 0, 1, 2 or 3. At cycle 3 the wait is 3
// and the access lands on 6.
void VideoChip::alignToBusSlot()
{
    if (!busAlign || !scheduler) return;
    int c = lineCycle();
    // The Shifter answers only on the CPU's bus slot: accesses land on c = 2 (mod 4).
    if (c >= 0 && (c & 3) != 2) scheduler->addWaitCycles(((c ^ 1) + 1) & 3);
}

// Palette reads may add wait cycles, so even a read can move the CPU's time on. Words are
// big-endian: the even address returns the high byte. Addresses not listed read as 0.
std::uint8_t VideoChip::readRegister(std::uint32_t addr)
{
    addr &= 0xFFFFFF;
    if (isPaletteAddress(addr)) {
        alignToBusSlot();
        std::uint16_t v = palette[(addr - 0xFF8240) >> 1];
        return (addr & 1) ? std::uint8_t(v) : std::uint8_t(v >> 8);
    }
    switch (addr) {
    case 0xFF8201: return std::uint8_t(base >> 16);
    case 0xFF8203: return std::uint8_t(base >> 8);
    case 0xFF820D: return std::uint8_t(base);
    case 0xFF8205:
    case 0xFF8207:
    case 0xFF8209: return readVideoCounter(addr);
    case 0xFF820A: return std::uint8_t((sync ? 2 : 0) | (g_monitorType == 1 ? 1 : 0));
    // Value 3 is the internal VDI mode, which the program sees as low resolution.
    case 0xFF8260: return res == 3 ? 0 : res;
    default: return 0;
    }
}

void VideoChip::writeRegister(std::uint32_t addr, std::uint8_t value)
{
    addr &= 0xFFFFFF;
    if (isPaletteAddress(addr)) {
        // The 68000 drives a written byte on both halves of the data bus, at
        // an even address and an odd one alike, and the Shifter latches the
        // whole word: move.b #7,$FF8240 gives colour $707.
        writePaletteWord(addr, std::uint16_t(value << 8 | value));
        return;
    }
    switch (addr) {
    // The three base writes each replace one byte and keep the others. Drawing uses frameBase,
    // which takes base over at onVBL, so a change made during a frame moves the picture from the
    // next one.
    case 0xFF8201: base = (base & 0x00FFFF) | std::uint32_t(value) << 16; return;
    case 0xFF8203: base = (base & 0xFF00FF) | std::uint32_t(value) << 8; return;
    case 0xFF820D: base = (base & 0xFFFF00) | value; return;
    case 0xFF820A: writeSync(value); return;
    case 0xFF8260: writeResolution(value); return;
    default: return;
    }
}

// The bus wait comes before the write is recorded, so the logs hold the aligned cycle and not the
// one at which the CPU asked.
void VideoChip::writePaletteWord(std::uint32_t addr, std::uint16_t value)
{
    if (!isPaletteAddress(addr)) return;
    alignToBusSlot();
    // Two bytes per entry, so either byte of a word finds the same color: $FF8246 and $FF8247 both
    // give index 3.
    int index = int((addr & 0xFFFFFF) - 0xFF8240) >> 1;
    // Three bits per color part are kept: a written $FFF is stored as $777.
    palette[index] = value & 0x777;
    paletteWritten(index);
}

// Same effect as a palette write, but without the bus wait; an index outside 0 to 15 is ignored.
void VideoChip::setPaletteEntry(int index, std::uint16_t value)
{
    if (index < 0 || index > 15) return;
    palette[index] = value & 0x777;
    paletteWritten(index);
}

void VideoChip::paletteWritten(int index)
{
    paletteWrites++;
    if (spec512) capturePalette(index, palette[index]);
}

// Feeds two logs. specList covers the current line, is used by renderIndexLine and is emptied at
// each HBL; paletteEvents covers the whole frame and is emptied at VBL. When a log is full,
// further entries are dropped and the palette itself still changes.
void VideoChip::capturePalette(int index, std::uint16_t value)
{
    int c = std::clamp(lineCycle(), 0, 32767);
    // The list must stay in cycle order, because renderIndexLine walks it once from left to right.
    // A write that is not later than the last entry takes that entry's cycle, and one to the same
    // color just replaces its value.
    if (specCount > 0 && c <= specList[specCount - 1].cycle) {
        SpecEntry &last = specList[specCount - 1];
        c = last.cycle;
        if (last.index == index) last.value = value;
        else if (specCount < kMaxSpecEntries) specList[specCount++] = {std::int16_t(c), std::uint8_t(index), value};
    } else if (specCount < kMaxSpecEntries) {
        specList[specCount++] = {std::int16_t(c), std::uint8_t(index), value};
    }

    std::int32_t t = std::max(0, frameTime());
    if (!paletteEvents.empty() && paletteEvents.back().time == t && paletteEvents.back().index == index) {
        // The two byte writes of one word: one event with the final value.
        paletteEvents.back().value = value;
    } else if (paletteEvents.size() < kMaxPaletteEvents) {
        std::uint32_t pc = bus && bus->cpu ? bus->cpu->getPC0() & 0xFFFFFF : 0;
        paletteEvents.push_back({t, value, std::uint8_t(index), pc});
        captureCount++;
    }
    spec512Active = true;
}

// Records only real changes, comparing two bits for the resolution and bit 1 for sync. The last
// value is updated after the capacity check, so a change dropped by a full log does not count as
// logged. The time is not wrapped at the line end, unlike that of writeCycle.
void VideoChip::logGlueEvent(std::uint8_t value, bool isRes)
{
    if (!scheduler) return;
    std::uint8_t &last = isRes ? lastLoggedRes : lastLoggedSync;
    std::uint8_t key = isRes ? std::uint8_t(value & 3) : std::uint8_t(value & 2);
    if (key == last) return;
    if (glueEvents.size() >= kMaxGlueEvents) return;
    last = key;
    std::int32_t t = frameTime() + 2;
    if (t < -1) t = 0;
    glueEvents.push_back({t, std::uint8_t(value & 3), std::uint8_t(isRes ? 1 : 0)});
}

std::uint8_t VideoChip::readVideoCounter(std::uint32_t addr)
{
    int len = lineLength();
    int pos = std::max(0, len * frameScanline + lineCycle() - vcDelay);
    int u = pos / len, t = pos % len;
    int lastCounting = frame60 ? 260 : 310;
    std::uint32_t a;
    int dsLine = (overscanTop && !frame60) ? 34 : dispStart;
    if (u > lastCounting || (u == lastCounting && t > 55)) {
        // Past the reload at the end of the frame the counter holds the base again.
        a = base;
    } else {
        int last = overscanBottom ? 309 : dispEnd;
        int f = res == 2 ? 80 : 160;
        // Lines above the display count as none, and the cap at last + 1 holds the address at the
        // end of the picture once the bottom line is done.
        a = frameBase + std::uint32_t(f * (u < dsLine ? 0 : std::min(u, last + 1) - dsLine));
        if (u >= dsLine && u <= last) {
            int span = res == 2 ? 160 : 320;
            // Within a line the address grows by one word every 4 cycles, giving 160 bytes in 320
            // cycles or 80 in 160.
            if (t >= lineStart && t < lineStart + span) a += std::uint32_t(std::min((t - lineStart) / 4 * 2, f));
            else if (t >= lineStart + span) a += std::uint32_t(f);
        }
    }
    if (traces->vcTrace) videotrace::counterRead(*this, pos, u, t, a, addr, dsLine);
    int shift = addr == 0xFF8205 ? 16 : addr == 0xFF8207 ? 8 : 0;
    return std::uint8_t(a >> shift);
}

// Bit 1 chooses 50 Hz (1) or 60 Hz (0). Borders are found from the line and cycle of each change:
// right-border flags go to lineGeometry at the end of the line, while the top and bottom flags
// last for the frame and can carry on into the next.
void VideoChip::writeSync(std::uint8_t value)
{
    int c = writeCycle();
    int line = frameScanline;
    logGlueEvent(value, false);
    if (traces->syncTrace) videotrace::syncWrite(*this, false, value, line, c);
    std::uint8_t newSync = (value >> 1) & 1;
    if (newSync != sync) {
        {
            // Logged on every line by sync-scroll programs: written straight
            // into the log, whose lock the line holds until this block ends.
            LogLine text("Shifter");
            text << "WRITE $FF820A (sync) = $";
            text.hex(value, 2) << " [" << hzName(sync) << " -> " << hzName(newSync)
                               << "] raster=" << line << " cycle=" << c
                               << " frame=" << static_cast<unsigned long long>(frameCounter);
        }
        if (!newSync) {
            // 50 -> 60 Hz
            if (g_monitorType == 0 && !frame60) {
                // A 60 Hz line ends at cycle 372 and a 50 Hz line at 376. Switching to 60 Hz
                // between the two means the 60 Hz end has passed and the 50 Hz end no longer
                // applies, so the line runs on for 44 more bytes.
                if (c >= 373 && c <= 376) {
                    rightOpen = true;
                    rightExtra = 44;
                    overscanRight = true;
                } else if (c > 489) {
                    overscanRight = true;
                }
            }
            // Rapid means that the opposite switch came in the same frame, at most two lines
            // earlier. The pair is then judged by its line: up to 43 opens the top, beyond 262 the
            // bottom.
            bool rapid = last60to50Frame == frameCounter && line - last60to50Line <= 2;
            last50to60Line = line;
            last50to60Frame = frameCounter;
            count50to60++;
            if (line >= topOpenFrom && line < dispStart) {
                overscanTop = true;
                if (traces->fetchTrace) videotrace::overscanTopSet(line, c);
                detectionLog("overscanTop detected (top border switch to 60Hz", line, ")");
            }
            if (rapid) {
                if (line <= 43) {
                    overscanTop = true;
                    detectionLog("overscanTop detected (rapid 50->60 switch", line, ")");
                } else if (line > 262) {
                    overscanBottom = true;
                    detectionLog("overscanBottom detected (rapid 50->60 switch", line, ")");
                }
            }
        } else {
            // 60 -> 50 Hz
            if (c <= 52) lineStartedAt60 = false;
            bool rapid = last50to60Frame == frameCounter && line - last50to60Line <= 2;
            int earlier = last50to60Line;
            last60to50Line = line;
            last60to50Frame = frameCounter;
            count60to50++;
            if (line >= topOpenFrom && line < dispStart) {
                overscanTop = true;
                if (traces->fetchTrace) videotrace::overscanTopSet(line, c);
                detectionLog("overscanTop detected (top border switch to 50Hz", line, ")\n");
            }
            if (line >= 260 && line <= 263) {
                overscanBottom = true;
                detectionLog("overscanBottom detected (switch to 50Hz", line, ")");
            }
            // Here the line of the first switch of the pair decides, not the line on which 50 Hz
            // returned.
            if (rapid) {
                if (earlier <= 43) {
                    overscanTop = true;
                    detectionLog("overscanTop detected (rapid 60->50 switch", line, ")");
                } else if (earlier > 262) {
                    overscanBottom = true;
                    detectionLog("overscanBottom detected (rapid 60->50 switch", line, ")");
                }
            }
        }
    }
    // Assigned last, since the comparison and the log text above need the old state.
    sync = newSync;
}

// The display opens at cycle 4 instead of 56; at 2 cycles per byte those 52 cycles fetch 26 more
// bytes.
void VideoChip::openLeftBorder()
{
    leftOpen = true;
    leftExtra = 26;
    overscanLeft = true;
}

// Ignored on a monochrome monitor and once VDI mode is running. On a color monitor detectRes
// follows every write, while res, which the renderers use, never becomes 2: brief switches to high
// resolution serve only to find opened borders.
void VideoChip::writeResolution(std::uint8_t value)
{
    int mon = g_monitorType;
    if (mon == 1 || (mon == 2 && vdiReady)) return;
    std::uint8_t nv = value & 3;
    int c = writeCycle();
    int line = frameScanline;
    logGlueEvent(nv, true);
    if (traces->syncTrace) videotrace::syncWrite(*this, true, value, line, c);
    if (nv != res) {
        LogLine("Shifter") << "WRITE $FF8260 (rez) = " << int(nv) << " [" << resName(res) << " -> " << resName(nv)
                           << "] raster=" << line << " cycle=" << c;
    }
    if (mon == 0) {
        std::uint8_t old = detectRes;
        if (nv == 1 && old == 0) {
            medSwitchCycle = c;
        } else if (nv == 0 && old == 1) {
            // Medium resolution held for fewer than 50 cycles is remembered, and lets a later
            // return from high resolution on the same line open the left border.
            if (medSwitchCycle >= 0 && c - medSwitchCycle > 0 && c - medSwitchCycle < 50) quickMedLow = true;
            if (c <= 16) openLeftBorder();
            medSwitchCycle = -1;
        }
        if (nv == 2) {
            hiSwitchLine = line;
            hiSwitchCycle = c;
            if (c >= 5 && !frame60) {
                // High resolution set in cycles 57 to 164 would end the line early at 164. Set in
                // 165 to 376 it hides the normal end at 376, so the right border stays pending and
                // the next line would open on the left. Both are provisional until the return to a
                // lower resolution.
                if (c >= 57 && c <= 164) earlyEnd = true;
                else if (c >= 165 && c <= 376) rightPending = leftNextLine = true;
            }
            // The colour monitor cannot show high resolution: only the Glue sees it.
            detectRes = 2;
            return;
        }
        if (old == 2) {
            hiReturnLine = line;
            hiReturnCycle = c;
            // Three ways open the left border: high resolution held over from an earlier line and
            // left by cycle 16; entered by cycle 4 of this line and left before 56; or the quick
            // medium-to-low switch seen earlier.
            if ((hiSwitchCycle < 0 && c <= 16) || (hiSwitchCycle >= 0 && hiSwitchCycle <= 4 && c < 56) || quickMedLow)
                openLeftBorder();
            // Back before the early end could take effect, so the line keeps its normal length.
            if (c <= 164) earlyEnd = false;
            // A return by cycle 376 meets the normal end and cancels the border. From 377 to 462
            // the line runs to 462 with 44 extra bytes. Later than that nothing changes: the line
            // stays pending, counts as open to 512, and the next one starts with its left border
            // open.
            if (rightPending) {
                if (c <= 376) {
                    rightPending = leftNextLine = false;
                } else if (c <= 462) {
                    rightOpen = true;
                    rightExtra = 44;
                    rightPending = leftNextLine = false;
                }
            }
            hiSwitchCycle = -1;
        }
        detectRes = nv;
    }
    res = nv;
    setOutput(nv >= 2 ? 640 : 832, nv >= 2 ? 400 : 552);
}

// Until vdiReady is set, a VDI monitor still goes through captureLine, which decodes mode 3 like
// low resolution.
void VideoChip::activateVdiMode()
{
    res = 3;
    setOutput(640, 400);
    Logger::instance().log("VDI", "[VDI] Shifter: activated VDI mode (640x400x4, 50Hz)");
}

// Builds start, end and byte count of the current line from the flags, in an order where later
// cases override earlier ones. Both borders open give 160 + 26 + 44 = 230 bytes; an early end
// alone gives 160 - 106 = 54, which is also (164 - 56) / 2.
LineGeometry VideoChip::lineGeometry() const
{
    LineGeometry g;
    g.ds = lineStart;
    g.de = frame60 ? 372 : 376;
    g.bytes = 160;
    g.flags = 0;
    int startAdj = 0, endAdj = 0;
    if (!frame60) {
        if (lineStartedAt60) {
            g.ds = 52;
            startAdj = 2;
            g.flags |= kLineStart60;
        }
        if (sync == 0) {
            g.de = 372;
            endAdj = -2;
            g.flags |= kLineEnd60;
        }
    }
    if (leftOpen) {
        g.ds = 4;
        startAdj = 26;
        g.flags = std::uint16_t((g.flags & ~0x03u) | kLineLeftOpen);
    }
    if (earlyEnd) {
        g.de = 164;
        endAdj -= 106;
        g.flags |= kLineEarlyEnd;
    }
    // The right-border counts are net of the 60 Hz end they replace.
    if (rightOpen) {
        g.de = 462;
        endAdj = 44;
        g.flags = std::uint16_t((g.flags & ~0x18u) | kLineRightOpen);
    }
    if (rightPending) {
        g.de = 512;
        endAdj = 66;
        g.flags = std::uint16_t((g.flags & ~0x38u) | kLineRightOpen | kLineTo512);
    }
    g.bytes = 160 + startAdj + endAdj;
    return g;
}

//
// Line events
//

void VideoChip::clockTimerB()
{
    if (!mfp) return;
    int line = frameScanline;
    // Counts displayed lines, plus 34 up to the display start when the top border is open and
    // those up to 309 when the bottom one is. It reads frameScanline, so onHBL calls it before
    // moving to the next line.
    bool shown = (line >= dispStart && line <= dispEnd) || (overscanTop && line > 33 && line < dispStart) ||
                 (overscanBottom && line >= botStart && line <= 309);
    if (shown) mfp->timerBEvent();
}

void VideoChip::onHBL()
{
    if (traces->glueSnap) snapshotLine();
    int line = frameScanline;
    int mon = g_monitorType;
    // Taken first, because the flags it is built from are cleared at the end of this method.
    LineGeometry live = lineGeometry();

    if ((mon == 0 && res == 0) || (mon == 2 && !vdiReady)) {
        int row = overscanTop ? line - 34 : line - 5;
        if (row < 0 || row > 28) {
            if (line >= dispStart && line <= dispEnd) row = line - dispStart + 29;
            else if (line >= botStart && line <= 309) row = line - botStart + 229;
            else row = -1;
        }
        if (row >= 0 && row <= 275) {
            LineGeometry g = live;
            if (!spec512) {
                g.flags = 0;
                g.bytes = 160;
            }
            current = g;
            captureLine(row, g);
            renderIndexLine(row);
        }
    } else {
        bool displayed = line >= dispStart && line <= dispEnd && !blankLine;
        if (res == 1) {
            if (displayed) {
                renderScanline();
                displayLine++;
            } else if (mon == 0) {
                std::uint32_t border = stColorToRgba(palette[0]);
                if (line >= 5 && line < dispStart) fillRows(2 * (line - 5), 2 * (line - 5) + 1, border);
                else if (line > dispEnd && line <= 309)
                    fillRows(458 + 2 * (line - dispEnd - 1), 459 + 2 * (line - dispEnd - 1), border);
            }
        } else if (displayed) {
            // VDI mode shows 400 lines while the color table has only 200 display lines, so each
            // raster line draws two.
            bool twice = res == 3 && vdiReady && displayLine < 399;
            renderScanline();
            displayLine++;
            if (twice) {
                renderScanline();
                displayLine++;
            }
        }
    }

    if (traces->s512Diag) videotrace::lineStatistics(*this, line, specList, specCount);

    if (traces->palLine >= 0) videotrace::paletteLine(*this, line, specList, specCount);
    // The colors at the end of this line are the start of the next. Has to follow the drawing,
    // since renderIndexLine starts from the old copy and applies specList to it.
    std::memcpy(lineStartPalette, palette, sizeof palette);
    specCount = 0;
    if (!timerBPos) clockTimerB();

    frameScanline = line + 1 >= linesPerFrame ? 0 : line + 1;
    blankLine = frameScanline >= blankStart && frameScanline <= blankEnd;

    // trickLines tells onVBL whether the table holds anything to clear.
    if (line >= 0 && line < kLiveLines) {
        if (live.flags) {
            liveTable[line] = live;
            trickLines++;
        } else {
            liveTable[line].flags = 0;
        }
    }

    // Saved across clearLineState, which resets leftNextLine along with everything else; the
    // border is then opened on the fresh state.
    bool leftNext = leftNextLine;
    clearLineState();
    lineStartedAt60 = sync == 0;
    if (leftNext) {
        leftOpen = true;
        leftExtra = 26;
    }
}

//
// Renderers
//

std::uint16_t VideoChip::ramWord(std::uint32_t addr) const
{
    // Reads a big-endian word; without a bus, or past the end of RAM, it gives 0. The sum is made
    // in 64 bits so that address 0xFFFFFFFF cannot wrap round to 0 and pass the test.
    if (!bus || std::uint64_t(addr) + 1 >= bus->ramSize) return 0;
    const std::uint8_t *ram = bus->ram.get();
    return std::uint16_t(ram[addr] << 8 | ram[addr + 1]);
}


// Decodes one line into a row of color indices and moves fetchOffset on by the bytes the line
// fetched. Each line's address therefore depends on the lines before it: calls must come in raster
// order, with onVBL setting the offset back to 0.
void VideoChip::captureLine(int row, const LineGeometry &g)
{
    std::uint8_t *dst = indexImage.data() + std::size_t(row) * kIndexColumns;
    SourceMemo &memo = sourceMemo[std::size_t(row)];
    // A closed border fetches nothing, so it returns without moving fetchOffset; the row is zeroed
    // once and then recognized as Blank.
    if ((row < 29 && !overscanTop) || (row > 228 && !overscanBottom)) {
        if (memo.kind == Source::Blank) return;
        restamp(memo, Source::Blank);
        std::memset(dst, 0, kIndexColumns);
        return;
    }
    std::uint32_t addr = frameBase + fetchOffset;
    if (traces->fetchTrace) videotrace::fetchLine(*this, frameScanline, g, addr);
    std::uint8_t px[16];
    if (res == 0 && g.flags) {
        restamp(memo, Source::Other);
        std::memset(dst, 0, kIndexColumns);
        int pixels = g.de - g.ds;
        // Fetches in groups of four plane words. A word that would run past g.bytes stays 0, and
        // the pixel count cuts the last group at the line's end.
        for (int off = 0, k = 0; off < g.bytes && k < pixels; off += 8) {
            std::uint16_t w[4] = {};
            for (int p = 0; p < 4; p++)
                if (off + 2 * p + 2 <= g.bytes) w[p] = ramWord(addr + std::uint32_t(off + 2 * p));
            decodeGroup(w[0], w[1], w[2], w[3], px);
            for (int b = 0; b < 16 && k < pixels; b++, k++) {
                // Puts cycle ds in its column: 56 - 8 = 48 for a normal line. With the left border
                // open it is 4 - 8 = -4, so the first four pixels fall outside and are dropped.
                int col = k + g.ds - lineFirst;
                if (col >= 0 && col < kIndexColumns) dst[col] = px[b];
            }
        }
    } else if (res == 0 || res == 3) {
        // A line that lies whole in RAM is read straight from it, and decoded
        // only when its bytes differ from those the row was made from.
        const std::uint8_t *src = nullptr;
        if (bus && std::uint64_t(addr) + sizeof memo.bytes <= bus->ramSize) {
            src = bus->ram.get() + addr;
            if (memo.kind == Source::Plain && std::memcmp(memo.bytes, src, sizeof memo.bytes) == 0) {
                // The offset moves on even when the decoding is skipped, or all following lines
                // would be read from the wrong address.
                fetchOffset += std::uint32_t(g.flags ? g.bytes : 160);
                return;
            }
            std::memcpy(memo.bytes, src, sizeof memo.bytes);
        }
        restamp(memo, src ? Source::Plain : Source::Other);
        auto word = [&](int off) {
            return src ? std::uint16_t(src[off] << 8 | src[off + 1]) : ramWord(addr + std::uint32_t(off));
        };
        // The 20 groups fill columns 48 to 367; the border on either side is set to index 0.
        std::memset(dst, 0, 48);
        for (int grp = 0; grp < 20; grp++) {
            const int o = grp * 8;
            decodeGroup(word(o), word(o + 2), word(o + 4), word(o + 6), dst + 48 + grp * 16);
        }
        std::memset(dst + 368, 0, kIndexColumns - 368);
    } else {
        // Medium resolution folded onto the low-resolution grid: every second pixel.
        restamp(memo, Source::Other);
        std::memset(dst, 0, kIndexColumns);
        for (int grp = 0; grp < 40; grp++) {
            std::uint32_t a = addr + std::uint32_t(grp * 4);
            std::uint16_t p0 = ramWord(a), p1 = ramWord(a + 2);
            for (int b = 0; b < 16; b += 2) {
                int s = 15 - b;
                dst[48 + (grp * 16 + b) / 2] = std::uint8_t((p0 >> s & 1) | (p1 >> s & 1) << 1);
            }
        }
    }
    fetchOffset += std::uint32_t(g.flags ? g.bytes : 160);
}

// Without logged writes one palette holds for the whole row, and emitRow may skip it. Otherwise
// the colors start from lineStartPalette and change along the row.
void VideoChip::renderIndexLine(int row)
{
    std::uint32_t *out0 = back + std::size_t(2 * row) * kBufferWidth;
    std::uint32_t *out1 = out0 + kBufferWidth;
    const std::uint8_t *idx = indexImage.data() + std::size_t(row) * kIndexColumns;
    if (specCount == 0) {
        const std::uint32_t *colours = paletteColours();
        emitRow(row, idx, colours, sourceMemo[std::size_t(row)].stamp, colourStamp);
        return;
    }
    std::uint32_t colours[16];
    for (int i = 0; i < 16; i++) colours[i] = stColorToRgba(lineStartPalette[i]);
    int next = 0;
    for (int i = 0; i < kIndexColumns; i++) {
        // A write at cycle c shows from column c - lineFirst - palDelay: at 50 Hz with a delay of
        // 25, cycle 133 takes effect at column 100. The loop applies all writes due by this
        // column, so several may land on one.
        while (next < specCount && specList[next].cycle - lineFirst - palDelay <= i) {
            colours[specList[next].index & 15] = stColorToRgba(specList[next].value);
            next++;
        }
        storePair(out0 + 2 * i, colours[idx[i] & 15]);
    }
    std::memcpy(out1, out0, sizeof(std::uint32_t) * kBufferWidth);
    // The row was painted with several palettes, which a memo cannot describe, so it must not be
    // taken as unchanged later.
    forgetRow(row);
}

void VideoChip::fillRows(int first, int last, std::uint32_t color)
{
    if (first < 0 || last > 551) return;
    forgetRows();
    std::fill(back + std::size_t(first) * kBufferWidth, back + std::size_t(last + 1) * kBufferWidth, color);
}

// Draws line displayLine for the modes that bypass indexImage. The address comes from frameBase
// and the line number alone, so unlike captureLine it does not depend on earlier calls.
void VideoChip::renderScanline()
{
    int y = displayLine;
    if (y == 0 && renderLogFrames < 20) {
        renderLogFrames++;
        shifterLog("renderScanline frame=" + std::to_string(frameCounter) + " rez=" + std::string(resName(res)) +
                   " vdiReady=" + (vdiReady ? "1" : "0") + " out=" + std::to_string(outWidth.load()) + "x" +
                   std::to_string(outHeight.load()));
    }
    std::uint8_t px[16];
    if (res == 2) {
        if (y >= kMonoLines) return;
        std::uint32_t *out = back + std::size_t(y) * 640;
        std::uint32_t white = 0xFFFFFFFFu, black = stColorToRgba(0);
        // Entry 0 alone decides the polarity: zero gives white set bits on black, any other value
        // black on white.
        std::uint32_t set = palette[0] == 0 ? white : black, clear = palette[0] == 0 ? black : white;
        if (set != monoSet || clear != monoClear) {
            // Eight pixels per screen byte, looked up whole.
            monoSet = set, monoClear = clear;
            for (int v = 0; v < 256; v++)
                for (int b = 0; b < 8; b++) monoPixels[v][b] = (v >> (7 - b) & 1) ? set : clear;
        }
        std::uint32_t addr = frameBase + std::uint32_t(80 * y);
        // A line whose bytes and colours are those it was last drawn from
        // in this buffer is kept.
        const int slot = backSlot();
        MonoMemo &memo = monoMemo[std::size_t(slot) * kMonoLines + std::size_t(y)];
        if (bus && std::uint64_t(addr) + sizeof memo.bytes <= bus->ramSize) {
            const std::uint8_t *src = bus->ram.get() + addr;
            if (memo.generation == monoGeneration[slot] && memo.set == set && memo.clear == clear &&
                std::memcmp(memo.bytes, src, sizeof memo.bytes) == 0)
                return;
            std::memcpy(memo.bytes, src, sizeof memo.bytes);
            memo.set = set;
            memo.clear = clear;
            memo.generation = monoGeneration[slot];
        } else {
            // The line does not lie whole in RAM, so no copy of its bytes was kept; generation 0
            // makes sure it is drawn again next time.
            memo.generation = 0;
        }
        // The colour rows' memos do not hold for what this overwrites.
        nextGeneration(rowGeneration[slot]);
        for (int w = 0; w < 40; w++) {
            std::uint16_t bits = ramWord(addr + std::uint32_t(2 * w));
            std::memcpy(out + w * 16, monoPixels[bits >> 8], sizeof monoPixels[0]);
            std::memcpy(out + w * 16 + 8, monoPixels[bits & 0xFF], sizeof monoPixels[0]);
        }
        return;
    }
    if (res == 3 && vdiReady) {
        if (y >= 400) return;
        forgetRows();
        std::uint32_t *out = back + std::size_t(y) * 640;
        const std::uint32_t *colours = paletteColours();
        // 40 groups of four words make 320 bytes a line, each group giving 16 pixels of the 640.
        std::uint32_t addr = frameBase + std::uint32_t(320 * y);
        for (int grp = 0; grp < 40; grp++) {
            std::uint32_t a = addr + std::uint32_t(grp * 8);
            decodeGroup(ramWord(a), ramWord(a + 2), ramWord(a + 4), ramWord(a + 6), px);
            for (int b = 0; b < 16; b++) out[grp * 16 + b] = colours[px[b]];
        }
        return;
    }
    const std::uint32_t *colours = paletteColours();
    std::uint32_t border = colours[0];
    std::uint32_t row[kBufferWidth];
    if (res == 1) {
        if (y >= 200) return;
        std::fill(row, row + kBufferWidth, border);
        std::uint32_t addr = frameBase + std::uint32_t(160 * y);
        for (int grp = 0; grp < 40; grp++) {
            std::uint32_t a = addr + std::uint32_t(grp * 4);
            std::uint16_t p0 = ramWord(a), p1 = ramWord(a + 2);
            for (int b = 0; b < 16; b++) {
                int s = 15 - b;
                row[kScreenLeft + grp * 16 + b] = colours[(p0 >> s & 1) | (p1 >> s & 1) << 1];
            }
        }
    } else {
        // An open bottom border adds the 47 lines from 263 to 309 to the usual 200.
        if (y >= (overscanBottom ? 247 : 200)) return;
        std::fill(row, row + kBufferWidth, border);
        // Every write below is clipped to the row: an open left border starts
        // 8 pixels before it and an open right border runs past its end.
        int x = kScreenLeft - 4 * leftExtra;
        auto group = [&](std::uint32_t a) {
            decodeGroup(ramWord(a), ramWord(a + 2), ramWord(a + 4), ramWord(a + 6), px);
            for (int b = 0; b < 16; b++, x += 2) {
                std::uint32_t c = colours[px[b]];
                if (x >= 0 && x < kBufferWidth) row[x] = c;
                if (x + 1 >= 0 && x + 1 < kBufferWidth) row[x + 1] = c;
            }
        };
        std::uint32_t addr = frameBase + std::uint32_t(160 * y);
        int before = leftExtra / 8;
        for (int g = before; g > 0; g--) group(addr - std::uint32_t(8 * g));
        for (int g = 0; g < 20; g++) group(addr + std::uint32_t(8 * g));
        for (int g = 0; g < rightExtra / 8; g++) group(addr + 160 + std::uint32_t(8 * g));
    }
    // Each raster line becomes two identical buffer lines.
    int r = kScreenTop + 2 * y;
    if (r + 1 >= kBufferHeight) return;
    forgetRows();
    std::memcpy(back + std::size_t(r) * kBufferWidth, row, sizeof row);
    std::memcpy(back + std::size_t(r + 1) * kBufferWidth, row, sizeof row);
}

//
// Frame end and hand-off
//

void VideoChip::onVBL()
{
    const videotrace::Switches &sw = *traces;
    if (overscanTop) {
        shifterLog("onVBL: overscanTop=" + std::to_string(overscanTop) + " overscanBottom=" +
                   std::to_string(overscanBottom) + " frameScanline=" + std::to_string(frameScanline) +
                   " frameCounter=" + std::to_string(frameCounter));
    }
    overscanLeft = false;
    if (sw.replayCost) {
        auto t0 = videotrace::now();
        replayGlue();
        videotrace::replayCost(videotrace::now() - t0);
    } else {
        replayGlue();
    }
    alignPaletteEvents();
    traceRender = videotrace::replayComparison(*this) && sw.replayLines;
    if (sw.palLines || sw.palAlt) videotrace::paletteFrame(*this);
    // A frame without a border trick or a palette write has nothing to replay:
    // the lines drawn at each HBL already show it.
    bool replay = trick || (spec512Active && !paletteEvents.empty());
    if (glueRender && spec512 && g_monitorType != 1 && res == 0 && replay) replayFrame();
    writeScreenshot();
    {
        // Only the swap needs the lock: readers use front, and drawing goes to back. It is
        // released before setFrameRate below, which locks the same mutex.
        std::lock_guard<std::mutex> lock(frameMutex);
        std::swap(front, back);
    }
    frameReady.store(1);
    if (glueTrace) videotrace::glueLine(*this);

    glueEvents.clear();
    if (trickLines > 0)
        for (LineGeometry &g : liveTable) g = LineGeometry{};
    trickLines = 0;

    // The rate follows the sync state left at the end of the frame, so a border trick that
    // switches and switches back changes nothing. It comes before glueStart and glueEnd are set,
    // as they depend on frame60.
    if (g_monitorType != 1 && (sync == 0) != frame60) setFrameRate(sync == 0);
    frameStartRes = detectRes == 2 ? 2 : detectRes == 1 ? 1 : 0;
    frameStart50 = sync == 1;

    if (sw.palCount) videotrace::paletteCount(*this);
    paletteWrites = 0;
    // The counter passes 100 once after a reset, so the palette is logged a single time.
    if (vdiReady && res == 3 && ++vdiFrames == 100) {
        std::string text = "Palette (frame " + std::to_string(frameCounter) + "): ";
        for (std::uint16_t p : palette) text += hexText(p, 3) + " ";
        Logger::instance().log("VDI", text);
    }

    paletteEvents.clear();
    captureCount = 0;
    std::memcpy(frameStartPalette, palette, sizeof palette);
    // From here the new frame reads from the base the program last set.
    frameBase = base;
    resetGlueLines();
    glueStart = frame60 ? 34 : 63;
    glueEnd = frame60 ? 234 : 263;
    blankLines = 0;
    verticalFlags = 0;
    replayAddress = base & 0xFFFFFF;
    snapLine = 0;
    snapEvent = 0;
    snapRes = frameStartRes;
    snap50 = frameStart50;
    std::fill(std::begin(lineStoreLength), std::end(lineStoreLength), std::uint16_t(0));
    fetchOffset = 0;
    current.flags = 0;
    frameScanline = 0;
    displayLine = 0;
    blankLine = false;

    // A frame without any sync switch closes the top and bottom borders. While the program goes on
    // switching, the flags stay set, so the next frame treats the borders as open from its first
    // line.
    if (count60to50 == 0 && count50to60 == 0) overscanTop = overscanBottom = false;
    count60to50 = count50to60 = 0;
    // Moved on last; the rapid tests in writeSync compare frame numbers, so switches in two
    // different frames never form a pair.
    frameCounter++;
}

// At 60 Hz the last line, 262, lands in row 262 - 234 + 229 = 257, so 258 rows, or 516 lines, hold
// picture. Either pointer may be null.
void VideoChip::outputSize(int *width, int *height) const
{
    int w = outWidth.load(), h = outHeight.load();
    if (w == 832) h = frame60 ? 516 : 552;
    if (width) *width = w;
    if (height) *height = h;
}

// With borders the program's 640x400 screen lies inside the picture; without them it is the whole
// picture.
VideoChip::ScreenArea VideoChip::screenArea() const
{
    int w, h;
    outputSize(&w, &h);
    if (w == kBufferWidth) return {w, h, kScreenLeft, kScreenTop, 640, 400};
    return {w, h, 0, 0, w, h};
}

// The lock covers fetching the pointer, not its later use: after the next swap this buffer becomes
// the one being drawn. copyFramebuffer holds the lock through its copy and gives one whole frame.
const std::uint32_t *VideoChip::getFramebuffer(int *width, int *height)
{
    int w, h;
    outputSize(&w, &h);
    // Static, so the limit of ten log lines is shared by all instances.
    static std::atomic<int> calls{0};
    if (calls.fetch_add(1) < 10) {
        shifterLog(std::string("getFramebuffer: rez=") + std::string(resName(outRes)) + " vdiReady=" + (vdiReady ? "1" : "0") +
                   " -> " + std::to_string(w) + "x" + std::to_string(h));
    }
    if (width) *width = w;
    if (height) *height = h;
    // Called from the UI thread: the pointer is swapped at VBL under the mutex.
    std::lock_guard<std::mutex> lock(frameMutex);
    return front;
}

// The size is reported even when the call fails, so a caller can pass null, read it and allocate.
// A 832x552 picture takes 1837056 bytes, with no padding between lines.
bool VideoChip::copyFramebuffer(void *dst, std::size_t len, int *width, int *height)
{
    int w, h;
    outputSize(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
    std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    if (!dst || len < bytes) return false;
    std::lock_guard<std::mutex> lock(frameMutex);
    std::memcpy(dst, front, bytes);
    return true;
}

int VideoChip::refreshRate() const
{
    if (g_monitorType == 1) return 71;
    return frame60 ? 60 : 50;
}

} // namespace zelvor
