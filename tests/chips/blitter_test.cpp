// The Blitter on the machine's bus: the register map, start conditions, and
// every logic operation with skew, FXSR/NFSR, halftone, smudge and both
// directions against a reference blit written from the chip's description.
#include "chips/AudioOutput.h"
#include "chips/Blitter.h"
#include "chips/PsgGenerator.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "QuarnTypes.h"
#include "../machine/TestRom.h"
#include "sound_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using zelvor::AtariST;
using zelvor::Blitter;

namespace {

constexpr std::uint32_t kArea = 0x20000; // scratch RAM the blits work in
constexpr std::uint32_t kAreaSize = 0x4000;

struct Params {
    std::uint16_t halftone[16];
    std::int16_t srcXInc, srcYInc, dstXInc, dstYInc;
    std::uint32_t src, dst;
    std::uint16_t mask1, mask2, mask3;
    std::uint16_t xCount, yCount;
    int hop, op;
    std::uint8_t line; // line number and smudge bit; busy is added at start
    std::uint8_t skew; // skew with FXSR (bit 7) and NFSR (bit 6)
};

// Word memory seen by the reference, big-endian like the ST.
// It covers the scratch area only: a reference access elsewhere throws.
struct Memory {
    std::vector<std::uint8_t> bytes;
    std::uint16_t read(std::uint32_t a) const
    {
        a = (a & 0xFFFFFF) - kArea;
        return std::uint16_t(bytes.at(a) << 8 | bytes.at(a + 1));
    }
    void write(std::uint32_t a, std::uint16_t v)
    {
        a = (a & 0xFFFFFF) - kArea;
        bytes.at(a) = std::uint8_t(v >> 8);
        bytes.at(a + 1) = std::uint8_t(v);
    }
};

// The logic operation as the chip defines it: OP is a truth table indexed
// by (NOT source, NOT destination) for each bit.
std::uint16_t truthTable(int op, std::uint16_t s, std::uint16_t d)
{
    std::uint16_t r = 0;
    for (int b = 0; b < 16; b++) {
        int sb = (s >> b) & 1, db = (d >> b) & 1;
        int index = (sb ? 0 : 2) + (db ? 0 : 1);
        if ((op >> index) & 1) r = std::uint16_t(r | 1u << b);
    }
    return r;
}

// The blit as the hardware describes it: per line, the chip fetches the
// source words along the X increment (one more at the start with FXSR, one
// fewer at the end with NFSR, where a zero word enters the shifter instead);
// each destination word takes 16 bits of the two newest source words, seen
// left to right on screen, shifted right by the skew. The shifter keeps its
// newest word from one line to the next. The source address steps past the
// last word fetched, the destination past the last word written.
struct Final { std::uint32_t src, dst; };
Final referenceBlit(const Params &p, Memory &mem)
{
    std::uint32_t s = p.src & ~1u, d = p.dst & ~1u;
    const int words = std::max<int>(p.xCount, 1);
    const bool fxsr = p.skew & 0x80;
    const bool nfsr = (p.skew & 0x40) && words >= 2;
    const int skew = p.skew & 15;
    const bool leftward = p.srcXInc < 0;
    int ht = ((p.line & 0x20) ? p.skew : p.line) & 15;
    const int htStep = p.dstYInc < 0 ? -1 : 1;
    const int fetches = words + (fxsr ? 1 : 0) - (nfsr ? 1 : 0);
    std::uint16_t carry = 0;

    for (int row = 0; row < p.yCount; row++) {
        std::vector<std::uint16_t> v; // source words of this line, fetched as needed
        auto fetchUpTo = [&](int j) {
            while (int(v.size()) <= j) {
                int k = int(v.size());
                if (k >= fetches) v.push_back(0);
                else v.push_back(p.hop >= 2 ? mem.read(s + std::uint32_t(k * p.srcXInc)) : 0);
            }
        };
        for (int i = 0; i < words; i++) {
            int j = i + (fxsr ? 1 : 0);
            fetchUpTo(j);
            std::uint32_t prev = j == 0 ? carry : v[j - 1], cur = v[j];
            std::uint32_t window = leftward ? (cur << 16 | prev) : (prev << 16 | cur);
            std::uint16_t shifted = std::uint16_t(window >> skew);
            std::uint16_t source;
            switch (p.hop) {
            case 0: source = 0xFFFF; break;
            case 1: source = p.halftone[ht]; break;
            case 2: source = shifted; break;
            default: source = std::uint16_t(shifted & p.halftone[ht]); break;
            }
            std::uint16_t mask = i == 0 ? p.mask1 : (i == words - 1 ? p.mask3 : p.mask2);
            std::uint32_t at = d + std::uint32_t(i * p.dstXInc);
            std::uint16_t old = mem.read(at);
            std::uint16_t res = truthTable(p.op, source, old);
            mem.write(at, std::uint16_t((res & mask) | (old & ~mask)));
        }
        fetchUpTo(words - 1 + (fxsr ? 1 : 0));
        carry = v.back();
        s += std::uint32_t((fetches - 1) * p.srcXInc + p.srcYInc);
        d += std::uint32_t((words - 1) * p.dstXInc + p.dstYInc);
        ht = (ht + htStep) & 15;
    }
    return {s & 0xFFFFFF, d & 0xFFFFFF};
}

class Blit : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.blitterEnabled = true;
        m.blitter->reset();
    }
    // Fills the scratch area with a fixed pseudo-random pattern.
    void fillArea(std::uint32_t seed)
    {
        for (std::uint32_t i = 0; i < kAreaSize; i++) {
            seed = seed * 1103515245u + 12345u;
            m.ram[kArea + i] = std::uint8_t(seed >> 16);
        }
    }
    Memory snapshot() const
    {
        Memory mem;
        mem.bytes.assign(m.ram.get() + kArea, m.ram.get() + kArea + kAreaSize);
        return mem;
    }
    // Programs the registers through the bus as a program would, then starts.
    void program(const Params &p, bool start = true)
    {
        for (int i = 0; i < 16; i++) m.write16(0xFF8A00 + 2 * i, p.halftone[i]);
        m.write16(Blitter::kSrcXInc, std::uint16_t(p.srcXInc));
        m.write16(Blitter::kSrcYInc, std::uint16_t(p.srcYInc));
        m.write16(Blitter::kSrcAddrHigh, std::uint16_t(p.src >> 16));
        m.write16(Blitter::kSrcAddrLow, std::uint16_t(p.src));
        m.write16(Blitter::kEndMask1, p.mask1);
        m.write16(Blitter::kEndMask2, p.mask2);
        m.write16(Blitter::kEndMask3, p.mask3);
        m.write16(Blitter::kDstXInc, std::uint16_t(p.dstXInc));
        m.write16(Blitter::kDstYInc, std::uint16_t(p.dstYInc));
        m.write16(Blitter::kDstAddrHigh, std::uint16_t(p.dst >> 16));
        m.write16(Blitter::kDstAddrLow, std::uint16_t(p.dst));
        m.write16(Blitter::kXCount, p.xCount);
        m.write16(Blitter::kYCount, p.yCount);
        m.write16(Blitter::kHop, std::uint16_t(p.hop << 8 | p.op));
        if (start) m.write16(Blitter::kLine, std::uint16_t((0x80 | p.line) << 8 | p.skew));
    }
    // Runs p on the machine and on the reference; reports the first differences.
    void check(const Params &p, const std::string &what)
    {
        Memory want = snapshot();
        Final fin = referenceBlit(p, want);
        program(p);
        int bad = 0;
        for (std::uint32_t a = kArea; a < kArea + kAreaSize && bad < 3; a += 2) {
            std::uint16_t got = std::uint16_t(m.ram[a] << 8 | m.ram[a + 1]);
            if (got != want.read(a)) {
                ADD_FAILURE() << what << ": word at $" << std::hex << a << " is $" << got << ", reference $"
                              << want.read(a);
                bad++;
            }
        }
        EXPECT_EQ(m.blitter->srcAddr, fin.src) << what;
        EXPECT_EQ(m.blitter->dstAddr, fin.dst) << what;
        EXPECT_EQ(m.blitter->yCount, 0) << what;
        EXPECT_EQ(m.blitter->xCount, p.xCount) << what << ": the X count is not consumed";
        EXPECT_EQ(m.blitter->running, 0) << what;
    }
    static Params basic()
    {
        Params p{};
        for (int i = 0; i < 16; i++) p.halftone[i] = std::uint16_t(0x1111u * std::uint16_t(i) ^ 0xA5C3u);
        p.mask1 = 0xFFFF;
        p.mask2 = 0xFFFF;
        p.mask3 = 0xFFFF;
        p.xCount = 1;
        p.yCount = 1;
        return p;
    }
    AtariST m;
};

// Bit-plane style geometry: rightward with an X increment of 8 (one plane
// of four), or leftward from the right end with negative increments.
Params geometry(Params p, int words, int lines, bool leftward)
{
    p.xCount = std::uint16_t(words);
    p.yCount = std::uint16_t(lines);
    const std::int16_t pitch = 160;
    if (!leftward) {
        p.srcXInc = 8;
        p.dstXInc = 8;
        p.src = kArea + 0x100;
        p.dst = kArea + 0x2000;
        p.srcYInc = std::int16_t(pitch - 8 * (words - 1));
        p.dstYInc = std::int16_t(pitch - 8 * (words - 1));
    } else {
        p.srcXInc = -8;
        p.dstXInc = -8;
        p.src = kArea + 0x100 + 8 * 12 + std::uint32_t(pitch) * std::uint32_t(lines);
        p.dst = kArea + 0x2000 + 8 * 12 + std::uint32_t(pitch) * std::uint32_t(lines);
        p.srcYInc = std::int16_t(-(pitch - 8 * (words - 1)));
        p.dstYInc = std::int16_t(-(pitch - 8 * (words - 1)));
    }
    p.mask1 = 0x0FFF;
    p.mask2 = 0xFFFF;
    p.mask3 = 0xFFE0;
    return p;
}

TEST_F(Blit, EveryOperationWithSkewFxsrAndNfsrMatchesTheReference)
{
    std::uint32_t seed = 1;
    int cases = 0;
    for (int op = 0; op < 16; op++)
        for (int skew : {0, 1, 7, 15})
            for (std::uint8_t flags : {0x00, 0x80, 0x40, 0xC0})
                for (int hop : {2, 3})
                    for (bool leftward : {false, true})
                        for (int words : {1, 2, 3, 6}) {
                            fillArea(seed++);
                            Params p = geometry(basic(), words, 3, leftward);
                            p.op = op;
                            p.hop = hop;
                            p.skew = std::uint8_t(flags | skew);
                            p.line = std::uint8_t(cases & 15);
                            check(p, "op " + std::to_string(op) + " skew " + std::to_string(skew) + " flags " +
                                         std::to_string(flags) + " hop " + std::to_string(hop) +
                                         (leftward ? " leftward " : " rightward ") + std::to_string(words) + " words");
                            cases++;
                            if (HasFailure()) return;
                        }
    EXPECT_EQ(cases, 16 * 4 * 4 * 2 * 2 * 4);
}

TEST_F(Blit, HalftoneSmudgeAndLineDirection)
{
    struct Case { int hop; std::uint8_t line; std::uint8_t skew; bool upward; int lines; };
    const Case cases[] = {
        {1, 0x00, 0x00, false, 20}, {1, 0x05, 0x00, false, 20}, {1, 0x03, 0x00, true, 20},
        {1, 0x00, 0x00, true, 5},   {1, 0x2A, 0x07, false, 20}, {1, 0x22, 0x0C, true, 18},
        {3, 0x09, 0x84, false, 17}, {3, 0x2F, 0x41, true, 17},  {0, 0x05, 0x03, false, 4},
        {0, 0x25, 0xC9, true, 4},
    };
    std::uint32_t seed = 77;
    for (const Case &c : cases) {
        for (int op : {3, 6, 7, 12}) {
            fillArea(seed++);
            Params p = geometry(basic(), 4, c.lines, c.upward);
            p.hop = c.hop;
            p.op = op;
            p.line = c.line;
            p.skew = c.skew;
            check(p, "hop " + std::to_string(c.hop) + " line " + std::to_string(c.line) + " skew " +
                         std::to_string(c.skew) + (c.upward ? " upward" : " downward") + " op " + std::to_string(op));
        }
    }
}

TEST_F(Blit, PlainFillAndClearUnderTheEndMasks)
{
    Params p = basic();
    p.dst = kArea;
    p.dstXInc = 2;
    p.dstYInc = 2;
    p.xCount = 3;
    p.yCount = 2;
    p.mask1 = 0x00FF;
    p.mask2 = 0xFFFF;
    p.mask3 = 0xF000;
    p.hop = 0;
    for (auto [op, fill] : {std::pair{3, 0xFFFF}, std::pair{0, 0x0000}, std::pair{15, 0xFFFF}}) {
        for (std::uint32_t i = 0; i < 16; i += 2) m.write16(kArea + i, 0x5A5A);
        p.op = op;
        program(p);
        auto word = [&](std::uint32_t a) { return std::uint16_t(m.ram[a] << 8 | m.ram[a + 1]); };
        for (std::uint32_t row = 0; row < 2; row++) {
            std::uint32_t base = kArea + row * 6;
            EXPECT_EQ(word(base), std::uint16_t((fill & 0x00FF) | (0x5A5A & 0xFF00))) << "op " << op;
            EXPECT_EQ(word(base + 2), std::uint16_t(fill)) << "op " << op;
            EXPECT_EQ(word(base + 4), std::uint16_t((fill & 0xF000) | (0x5A5A & 0x0FFF))) << "op " << op;
        }
        EXPECT_EQ(word(kArea + 12), 0x5A5A) << "nothing past the last line";
    }
}

TEST_F(Blit, OverlappingScrollMatchesTheReference)
{
    // A block moved one word right onto itself, right to left, and a block
    // moved up by one line, left to right: the classic in-place scrolls.
    fillArea(9);
    Params right = geometry(basic(), 5, 6, true);
    right.hop = 2;
    right.op = 3;
    right.src = kArea + 0x400 + 8 * 5;
    right.dst = right.src + 8;
    right.skew = 0x43;
    check(right, "scroll right in place");
    fillArea(10);
    Params up = geometry(basic(), 5, 6, false);
    up.hop = 2;
    up.op = 3;
    up.src = kArea + 0x400 + 160;
    up.dst = kArea + 0x400;
    up.skew = 0x85;
    check(up, "scroll up in place");
}

TEST_F(Blit, RegisterMap)
{
    Blitter &b = *m.blitter;
    // Halftone RAM: bytes and words both ways.
    m.write16(0xFF8A06, 0x1234);
    EXPECT_EQ(m.read16(0xFF8A06), 0x1234);
    EXPECT_EQ(m.read8(0xFF8A06), 0x12);
    EXPECT_EQ(m.read8(0xFF8A07), 0x34);
    m.write8(0xFF8A07, 0x99);
    EXPECT_EQ(b.halftone[3], 0x1299);
    b.writeWord(0xFF8A1F, 0xBEEF);
    EXPECT_EQ(b.halftone[15], 0xBEEF) << "an odd word write lands on the word below";
    EXPECT_EQ(b.readWord(0xFF8A1F), 0xFFFF) << "an odd word read is open bus";

    struct WordReg { std::uint32_t addr; std::uint16_t value; };
    for (WordReg r : {WordReg{0xFF8A20, 0xFFFE}, WordReg{0xFF8A22, 0x00A0}, WordReg{0xFF8A28, 0x0F0F},
                      WordReg{0xFF8A2A, 0x1234}, WordReg{0xFF8A2C, 0xF00F}, WordReg{0xFF8A2E, 0x8000},
                      WordReg{0xFF8A30, 0x7FFE}, WordReg{0xFF8A36, 0x0014}, WordReg{0xFF8A38, 0x00C8}}) {
        m.write16(r.addr, r.value);
        EXPECT_EQ(m.read16(r.addr), r.value) << std::hex << r.addr;
        EXPECT_EQ(m.read8(r.addr), 0xFF) << "byte reads of word registers are open bus, " << std::hex << r.addr;
        EXPECT_EQ(m.read8(r.addr + 1), 0xFF) << std::hex << r.addr;
        m.write8(r.addr, 0xAB);
        m.write8(r.addr + 1, 0xCD);
        EXPECT_EQ(m.read16(r.addr), 0xABCD) << "bytes set each half, " << std::hex << r.addr;
    }
    EXPECT_EQ(b.srcXInc, std::int16_t(0xABCD));

    // Address registers: 24 bits, write-only.
    m.write16(0xFF8A24, 0xFF12);
    m.write16(0xFF8A26, 0x3457);
    EXPECT_EQ(b.srcAddr, 0x123457u) << "odd until a blit starts";
    EXPECT_EQ(m.read16(0xFF8A24), 0xFFFF);
    EXPECT_EQ(m.read16(0xFF8A26), 0xFFFF);
    EXPECT_EQ(m.read8(0xFF8A25), 0xFF);
    m.write8(0xFF8A24, 0x77); // the top byte has no latch
    EXPECT_EQ(b.srcAddr, 0x123457u);
    m.write8(0xFF8A25, 0x0A);
    EXPECT_EQ(b.srcAddr, 0x0A3457u);
    m.write8(0xFF8A26, 0xBC);
    m.write8(0xFF8A27, 0xDE);
    EXPECT_EQ(b.srcAddr, 0x0ABCDEu);
    m.write16(0xFF8A34, 0x8000);
    m.write8(0xFF8A33, 0xFE);
    EXPECT_EQ(b.dstAddr, 0xFE8000u);
    m.write16(0xFF8A34, 0x0102);
    EXPECT_EQ(b.dstAddr, 0xFE0102u) << "the low word keeps bits 16-23";

    // HOP and OP: byte readable, word write-only.
    m.write16(0xFF8A3A, 0xFEF7);
    EXPECT_EQ(b.hop, 2);
    EXPECT_EQ(b.op, 7);
    EXPECT_EQ(m.read8(0xFF8A3A), 2);
    EXPECT_EQ(m.read8(0xFF8A3B), 7);
    EXPECT_EQ(m.read16(0xFF8A3A), 0xFFFF);
    m.write8(0xFF8A3A, 0xFD);
    m.write8(0xFF8A3B, 0x3C);
    EXPECT_EQ(b.hop, 1);
    EXPECT_EQ(b.op, 0xC);

    // Skew register: FXSR/NFSR split out, bits 4-5 dropped.
    m.write8(0xFF8A3D, 0xFF);
    EXPECT_EQ(m.read8(0xFF8A3D), 0xCF);
    EXPECT_EQ(b.fxsr, 1);
    EXPECT_EQ(b.nfsr, 1);
    m.write8(0xFF8A3D, 0x4A);
    EXPECT_EQ(b.fxsr, 0);
    EXPECT_EQ(b.nfsr, 1);
    EXPECT_EQ(m.read16(0xFF8A3C), 0x004A);

    // Word writes elsewhere in the window are two byte writes.
    b.writeWord(0xFF8A37, 0x1122);
    EXPECT_EQ(b.xCount & 0xFF, 0x11);
    EXPECT_EQ(b.yCount >> 8, 0x22);
    EXPECT_EQ(b.readByte(0xFF8A3E), 0xFF);
    EXPECT_EQ(b.readWord(0xFF8A3E), 0xFFFF);

    m.blitter->reset();
    EXPECT_EQ(b.endMask1, 0xFFFF);
    EXPECT_EQ(b.endMask2, 0xFFFF);
    EXPECT_EQ(b.endMask3, 0xFFFF);
    EXPECT_EQ(b.halftone[15], 0);
    EXPECT_EQ(b.srcAddr, 0u);
    EXPECT_EQ(b.halftoneStep, 1);
}

TEST_F(Blit, StartNeedsTheBusyBitAndLines)
{
    Blitter &b = *m.blitter;
    Params p = basic();
    p.dst = kArea + 1; // odd: made even only when the blit starts
    p.dstXInc = 2;
    p.src = kArea + 0x101;
    p.hop = 0;
    p.op = 15;
    p.yCount = 0;
    m.write16(kArea, 0);
    program(p, false);
    m.write8(0xFF8A3C, 0x85);
    EXPECT_EQ(b.lineReg, 0) << "Y count 0: the write is ignored";
    EXPECT_EQ(b.dstAddr, kArea + 1);
    EXPECT_EQ(b.srcAddr, kArea + 0x101);
    m.write16(Blitter::kYCount, 1);
    m.write8(0xFF8A3C, 0x05);
    EXPECT_EQ(b.lineReg, 0) << "no busy bit: ignored";
    EXPECT_EQ(m.ram[kArea], 0);

    m.write8(0xFF8A3C, 0xC5); // busy, hog, line 5
    EXPECT_EQ(m.ram[kArea], 0xFF);
    EXPECT_EQ(m.ram[kArea + 1], 0xFF) << "the odd address was made even";
    EXPECT_EQ(b.srcAddr, kArea + 0x100);
    EXPECT_EQ(m.read8(0xFF8A3C), 0x05) << "busy and hog never read back";
    EXPECT_EQ(m.read16(Blitter::kYCount), 0);
    EXPECT_EQ(b.lineReg, 0xC5);
    EXPECT_EQ(b.running, 0);
}

// A blit far longer than any program needs (65535 lines of 64 words) stops
// at the line where its work budget runs out, reads busy, and goes on when
// busy is set again or between frames, to the same result as in one go.
TEST_F(Blit, ALongBlitGoesOnInSharesBetweenFrames)
{
    Blitter &b = *m.blitter;
    Params p = basic();
    p.hop = 0; // all ones, XORed in: each pass over a word inverts it
    p.op = 6;
    p.dst = kArea;
    p.dstXInc = 2;
    p.dstYInc = -126; // every line over the same 64 words
    p.xCount = 64;
    p.yCount = 65535;
    for (std::uint32_t a = kArea; a < kArea + 128; a += 2) m.write16(a, 0x1234);
    const std::uint16_t linesPerShare = std::uint16_t(Blitter::kWordBudget / 64);

    program(p);
    EXPECT_TRUE(b.isPending());
    EXPECT_EQ(b.yCount, 65535 - linesPerShare);
    EXPECT_EQ(m.read8(0xFF8A3C) & 0x80, 0x80) << "busy reads back while the blit waits";
    EXPECT_EQ(m.read16(kArea), 0x1234) << "an even number of passes so far";
    EXPECT_EQ(b.dstAddr, kArea);

    m.write8(0xFF8A3C, 0x80); // the guest sets busy again
    EXPECT_EQ(b.yCount, 65535 - 2 * linesPerShare);
    std::string rom = testrom::loopRom().write("blit.img");
    ASSERT_TRUE(m.loadRom(rom.c_str()));
    std::remove(rom.c_str());
    m.reset(false);
    m.blitterEnabled = true;
    m.resume();
    EXPECT_FALSE(b.isPending()) << "a reset drops the waiting blit";

    // A bus error in a share run between frames ends the blit, not the frame loop.
    program(p);
    ASSERT_TRUE(b.isPending());
    b.dstAddr = 0xF00000;
    EXPECT_NO_THROW(m.runFrame());
    EXPECT_FALSE(b.isPending());
    EXPECT_EQ(b.running, 0);

    for (std::uint32_t a = kArea; a < kArea + 128; a += 2) m.write16(a, 0x1234);
    program(p);
    ASSERT_TRUE(b.isPending());
    m.runFrame();
    m.runFrame();
    m.runFrame();
    EXPECT_FALSE(b.isPending());
    EXPECT_EQ(b.yCount, 0);
    EXPECT_EQ(m.read8(0xFF8A3C) & 0x80, 0);
    for (std::uint32_t a = kArea; a < kArea + 128; a += 2) ASSERT_EQ(m.read16(a), 0x1234 ^ 0xFFFF) << std::hex << a;
    EXPECT_EQ(b.dstAddr, kArea);
}

TEST_F(Blit, AddressesWrapAt24Bits)
{
    // A source running off the top of the address space continues at 0.
    Params p = basic();
    p.hop = 2;
    p.op = 3;
    p.src = 0xFFFFFC;
    p.srcXInc = 2;
    p.srcYInc = 2;
    p.dst = kArea;
    p.dstXInc = 2;
    p.dstYInc = 2;
    p.xCount = 4;
    std::uint16_t expect[4] = {m.read16(0xFFFFFC), m.read16(0xFFFFFE), m.read16(0x000000), m.read16(0x000002)};
    program(p);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(std::uint16_t(m.ram[kArea + 2 * i] << 8 | m.ram[kArea + 2 * i + 1]), expect[i]) << i;
    EXPECT_EQ(m.blitter->srcAddr, 0x000004u) << "the register holds the low 24 bits";
}

TEST_F(Blit, ABlitWritingItsOwnRegisters)
{
    Blitter &b = *m.blitter;
    // Its own line register: stored, but no second blit starts.
    Params p = basic();
    p.hop = 0;
    p.op = 3;
    p.dst = Blitter::kLine;
    p.dstXInc = 0;
    p.dstYInc = 0;
    p.yCount = 2;
    program(p);
    EXPECT_EQ(b.yCount, 0);
    EXPECT_EQ(b.lineReg, 0xFF);
    EXPECT_EQ(b.skewReg, 0xCF);
    EXPECT_EQ(b.running, 0);

    // Its own Y count: the blit would never end; it stops after Y count + 10 lines.
    b.reset();
    p = basic();
    p.hop = 0;
    p.op = 3;
    p.dst = Blitter::kYCount;
    p.dstXInc = 0;
    p.dstYInc = 0;
    p.yCount = 4;
    p.src = kArea;
    p.srcYInc = 2; // counts the lines: the source steps even with HOP 0
    program(p);
    EXPECT_EQ(b.srcAddr, kArea + 2 * 14) << "Y count + 10 lines";
    auto lines = zelvor::Logger::instance().lastLines(3);
    bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("[Blitter] ERROR: Infinite loop detected! yCount=65534") != std::string::npos;
    });
    EXPECT_TRUE(logged);
    EXPECT_EQ(b.dstAddr, Blitter::kYCount);
    EXPECT_EQ(b.running, 0);
}

// The Blitter, not the CPU, runs the cycle that meets the bus error: the
// blit ends there and the CPU's write that started it completes.
TEST_F(Blit, ABusErrorEndsTheBlitAndClearsRunning)
{
    Blitter &b = *m.blitter;
    Params p = basic();
    p.hop = 0;
    p.op = 15;
    p.dst = 0x000004; // the vector page's first longs fault on write
    p.dstXInc = 2;
    p.xCount = 4;
    p.yCount = 3;
    program(p, false);
    m.cpuController->core->reg.a[7] = 0x8000;
    zelvor::Logger::instance().clear();
    const std::uint8_t before[4] = {m.ram[4], m.ram[5], m.ram[6], m.ram[7]};
    EXPECT_NO_THROW(m.write16(Blitter::kLine, 0x8000));
    EXPECT_EQ(b.running, 0) << "a fault inside the blit leaves the chip ready";
    EXPECT_EQ(m.read8(0xFF8A3C) & 0x80, 0) << "the blit ended: busy is clear";
    EXPECT_FALSE(b.isPending());
    EXPECT_EQ(b.yCount, 3) << "it ended in its first line";
    EXPECT_EQ(b.dstAddr, 0x000004u) << "the destination where it stopped";
    for (int i = 0; i < 4; i++) EXPECT_EQ(m.ram[4 + i], before[i]) << "a faulting write changes nothing";
    auto lines = zelvor::Logger::instance().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[Unmapped] Blitter: bus error at 0x4 (write)"), std::string::npos) << lines[0];

    // The next blit runs in full.
    m.write16(kArea, 0);
    p.dst = kArea;
    p.xCount = 1;
    p.yCount = 1;
    program(p);
    EXPECT_EQ(m.ram[kArea], 0xFF);
    EXPECT_EQ(m.ram[kArea + 1], 0xFF);
}

// Puts the assembled program name at the ROM's reset address, loads the ROM
// and hard-resets the machine; code gets the program's bytes.
void bootProgram(AtariST &m, const std::string &name, std::vector<std::uint8_t> &code)
{
    std::ifstream in(std::string(KORVALDEN_FIXTURE_DIR) + "/" + name + ".bin", std::ios::binary);
    ASSERT_TRUE(in) << "assembled test program missing";
    code.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    testrom::Rom rom;
    ASSERT_LT(code.size(), rom.bytes.size() - 0x30);
    std::copy(code.begin(), code.end(), rom.bytes.begin() + 0x30);
    std::string path = rom.write(name + ".img");
    m.selectMonitor(0);
    ASSERT_TRUE(m.loadRom(path.c_str()));
    std::remove(path.c_str());
    m.reset(true);
}

// A 68000 program in ROM programs the blit through the register window and
// starts it with a word write, as software does; then it sets up a tone.
TEST(BlitterMachine, AProgramRunsABlitAndSetsUpSound)
{
    AtariST m;
    std::vector<std::uint8_t> code;
    bootProgram(m, "blitter_psg", code);
    if (HasFatalFailure()) return;
    std::uint32_t seed = 5;
    for (std::uint32_t i = 0; i < kAreaSize; i++) {
        seed = seed * 1103515245u + 12345u;
        m.ram[kArea + i] = std::uint8_t(seed >> 16);
    }
    // The program's registers, as the reference sees them.
    Params p{};
    p.srcXInc = 8;
    p.srcYInc = 128;
    p.src = 0x20400;
    p.mask1 = 0x0FFF;
    p.mask2 = 0xFFFF;
    p.mask3 = 0xF0F0;
    p.dstXInc = 8;
    p.dstYInc = 136;
    p.dst = 0x21000;
    p.xCount = 4;
    p.yCount = 3;
    p.hop = 2;
    p.op = 6;
    p.line = 0;
    p.skew = 0x84;
    Memory want;
    want.bytes.assign(m.ram.get() + kArea, m.ram.get() + kArea + kAreaSize);
    Final fin = referenceBlit(p, want);

    m.resume();
    for (int i = 0; i < 3; i++) m.runFrame();
    m.pause();
    std::uint32_t done = 0xFC0030u + std::uint32_t(code.size()) - 2, pc = m.cpuController->getPC() & 0xFFFFFF;
    EXPECT_TRUE(pc >= done && pc <= done + 4) << "the program ran to its end, pc " << std::hex << pc;
    for (std::uint32_t a = kArea; a < kArea + kAreaSize; a += 2)
        ASSERT_EQ(std::uint16_t(m.ram[a] << 8 | m.ram[a + 1]), want.read(a)) << std::hex << a;
    EXPECT_EQ(m.blitter->srcAddr, fin.src);
    EXPECT_EQ(m.blitter->dstAddr, fin.dst);
    EXPECT_EQ(zelvor::getDataRegister(0) & 0xFFFF, 0u) << "Y count read back after the blit";
    EXPECT_EQ(zelvor::getDataRegister(1) & 0xFF, 0u) << "no busy bit in the line register";
    EXPECT_EQ(m.psgRegisters[7], 0x3E);
    EXPECT_EQ(m.psg->tonePeriod[0], 100 * 5780);
    EXPECT_EQ(m.psg->amplitude[0], 32767);
    EXPECT_EQ(std::int64_t(m.audio->available()), soundtest::samplesIn(std::int64_t(m.sched->frameCount)));
}

// A program blits into the bus-error area, then 65535 lines of 65535 words
// between unmapped words of the I/O page. The first blit ends at its first
// access and the CPU goes on; the long one moves its shares as fast as the
// bus decodes, and the log gets one line for each blit, not one per access:
// a line per access was millions a share and held the machine for seconds.
TEST(BlitterMachine, BlitsIntoNothingLogOneLineEach)
{
    AtariST m;
    std::vector<std::uint8_t> code;
    bootProgram(m, "blitter_unmapped", code);
    if (HasFatalFailure()) return;
    m.blitterEnabled = true;
    zelvor::Logger &log = zelvor::Logger::instance();
    std::uint64_t first = 0, from = 0;
    log.linesSince(~std::uint64_t(0), first, from);
    auto linesSince = [&](std::uint64_t at) {
        std::uint64_t oldest = 0, next = 0;
        std::vector<std::string> all = log.linesSince(at, oldest, next), blitter;
        EXPECT_LE(oldest, at) << "lines were lost from the ring";
        for (const std::string &l : all)
            if (l.find("[Unmapped]") != std::string::npos || l.find("[Blitter]") != std::string::npos)
                blitter.push_back(l.substr(l.find('[')));
        return std::make_pair(blitter, next);
    };

    m.resume();
    m.runCycles(4000); // the program runs to its end; no frame ends yet
    std::uint32_t done = 0xFC0030u + std::uint32_t(code.size()) - 6, pc = m.cpuController->getPC() & 0xFFFFFF;
    EXPECT_TRUE(pc >= done && pc <= done + 2) << std::hex << "the program ran to its end, pc " << pc;
    EXPECT_EQ(zelvor::getDataRegister(7), 0u) << "the CPU took no bus error";
    EXPECT_EQ(zelvor::getDataRegister(2) & 0xFFFF, 2u) << "the first blit ended in its first line";
    EXPECT_EQ(zelvor::getDataRegister(3) & 0x80, 0u) << "and reads not busy";
    const std::uint32_t linesPerShare = std::uint32_t(Blitter::kWordBudget / 65535 + 1);
    EXPECT_EQ(zelvor::getDataRegister(0) & 0x80, 0x80u) << "the long blit waits for its next share";
    EXPECT_EQ(zelvor::getDataRegister(1) & 0xFFFF, 65535 - linesPerShare);
    // A source read, a destination read and a write, two bytes each, per word.
    const std::uint64_t accesses = std::uint64_t(linesPerShare) * 65535 * 6;
    auto [lines, next] = linesSince(from);
    const std::vector<std::string> want = {
        "[Unmapped] Blitter: bus error at 0xf00000 (read)",
        "[Unmapped] Blitter: " + std::to_string(accesses) + " accesses found nothing, the first: Read 0xff0100"};
    EXPECT_EQ(lines, want);

    // The next share between frames reports nothing more: it is the same blit.
    m.runFrame();
    m.pause();
    EXPECT_EQ(m.blitter->yCount, 65535 - 2 * linesPerShare);
    EXPECT_TRUE(linesSince(next).first.empty());
}

} // namespace
