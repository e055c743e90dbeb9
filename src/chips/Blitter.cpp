#include "Blitter.h"

#include "../machine/AtariST.h"
#include "../machine/Logger.h"
#include "../cpu/QuarnTypes.h"

#include <string>

namespace zelvor {

namespace {
constexpr std::uint32_t kAddrMask = 0xFFFFFF;

// Sets bits 16-23 of an address register from a byte; bits 24-31 are cleared.
inline void setAddrHigh(std::uint32_t &reg, std::uint8_t value)
{
    reg = (reg & 0xFFFF) | std::uint32_t(value) << 16;
}

// Clears the running flag however the blit ends.
struct RunningGuard {
    std::uint8_t &flag;
    explicit RunningGuard(std::uint8_t &f) : flag(f) { flag = 1; }
    ~RunningGuard() { flag = 0; }
    RunningGuard(const RunningGuard &) = delete;
    RunningGuard &operator=(const RunningGuard &) = delete;
};
} // namespace

Blitter::Blitter(AtariST *m, MFP68901 *chip) : machine(m), mfp(chip) { reset(); }
Blitter::~Blitter() = default;

void Blitter::reset()
{
    for (int i = 0; i < 16; i++) halftone[i] = halftoneSnapshot[i] = 0;
    srcXInc = srcYInc = dstXInc = dstYInc = 0;
    srcAddr = dstAddr = 0;
    endMask1 = endMask2 = endMask3 = 0xFFFF;
    xCount = yCount = 0;
    hop = op = 0;
    lineReg = skewReg = 0;
    fxsr = nfsr = 0;
    running = 0;
    pending = false;
    carry = 0;
    reported = false;
    halftoneLine = 0;
    halftoneStep = 1;
}

std::uint16_t Blitter::logicOp(int operation, std::uint16_t s, std::uint16_t d)
{
    std::uint32_t r;
    switch (operation & 0xF) {
    case 0: r = 0; break;
    case 1: r = s & d; break;
    case 2: r = s & ~d; break;
    case 3: r = s; break;
    case 4: r = ~s & d; break;
    case 5: r = d; break;
    case 6: r = s ^ d; break;
    case 7: r = s | d; break;
    case 8: r = ~(s | d); break;
    case 9: r = ~(s ^ d); break;
    case 10: r = ~d; break;
    case 11: r = s | ~d; break;
    case 12: r = ~s; break;
    case 13: r = ~s | d; break;
    case 14: r = ~(s & d); break;
    default: r = 0xFFFF; break;
    }
    return std::uint16_t(r);
}

std::uint8_t Blitter::readByte(std::uint32_t addr) const
{
    std::uint32_t a = addr & kAddrMask;
    if (a >= kHalftone && a < kSrcXInc) {
        std::uint16_t w = halftone[(a - kHalftone) >> 1];
        return (a & 1) ? std::uint8_t(w) : std::uint8_t(w >> 8);
    }
    switch (a) {
    case kHop: return hop;
    case kOp: return op;
    // Busy and hog never read back, but for a blit cut at its work budget.
    case kLine: return std::uint8_t((lineReg & 0x3F) | (pending ? kBusy : 0));
    case kSkew: return skewReg;
    default: return 0xFF;              // the other registers are word-only
    }
}

std::uint16_t Blitter::readWord(std::uint32_t addr) const
{
    std::uint32_t a = addr & kAddrMask;
    if (a & 1) return 0xFFFF;
    if (a >= kHalftone && a < kSrcXInc) return halftone[(a - kHalftone) >> 1];
    switch (a) {
    case kSrcXInc: return std::uint16_t(srcXInc);
    case kSrcYInc: return std::uint16_t(srcYInc);
    case kEndMask1: return endMask1;
    case kEndMask2: return endMask2;
    case kEndMask3: return endMask3;
    case kDstXInc: return std::uint16_t(dstXInc);
    case kDstYInc: return std::uint16_t(dstYInc);
    case kXCount: return xCount;
    case kYCount: return yCount;
    case kLine: return std::uint16_t(((lineReg & 0x3F) | (pending ? kBusy : 0)) << 8 | skewReg);
    default: return 0xFFFF; // address registers and HOP/OP read as open bus
    }
}

void Blitter::writeByte(std::uint32_t addr, std::uint8_t value)
{
    std::uint32_t a = addr & kAddrMask;
    if (a >= kHalftone && a < kSrcXInc) {
        std::uint16_t &w = halftone[(a - kHalftone) >> 1];
        w = (a & 1) ? std::uint16_t((w & 0xFF00) | value) : std::uint16_t((w & 0x00FF) | value << 8);
        return;
    }
    auto high = [value](std::uint16_t r) { return std::uint16_t((r & 0x00FF) | value << 8); };
    auto low = [value](std::uint16_t r) { return std::uint16_t((r & 0xFF00) | value); };
    switch (a) {
    case kSrcXInc: srcXInc = std::int16_t(high(std::uint16_t(srcXInc))); break;
    case kSrcXInc + 1: srcXInc = std::int16_t(low(std::uint16_t(srcXInc))); break;
    case kSrcYInc: srcYInc = std::int16_t(high(std::uint16_t(srcYInc))); break;
    case kSrcYInc + 1: srcYInc = std::int16_t(low(std::uint16_t(srcYInc))); break;
    case kSrcAddrHigh: break; // bits 24-31 have no latch
    case kSrcAddrHigh + 1: setAddrHigh(srcAddr, value); break;
    case kSrcAddrLow: srcAddr = (srcAddr & 0xFF00FF) | std::uint32_t(value) << 8; break;
    case kSrcAddrLow + 1: srcAddr = (srcAddr & 0xFFFF00) | value; break;
    case kEndMask1: endMask1 = high(endMask1); break;
    case kEndMask1 + 1: endMask1 = low(endMask1); break;
    case kEndMask2: endMask2 = high(endMask2); break;
    case kEndMask2 + 1: endMask2 = low(endMask2); break;
    case kEndMask3: endMask3 = high(endMask3); break;
    case kEndMask3 + 1: endMask3 = low(endMask3); break;
    case kDstXInc: dstXInc = std::int16_t(high(std::uint16_t(dstXInc))); break;
    case kDstXInc + 1: dstXInc = std::int16_t(low(std::uint16_t(dstXInc))); break;
    case kDstYInc: dstYInc = std::int16_t(high(std::uint16_t(dstYInc))); break;
    case kDstYInc + 1: dstYInc = std::int16_t(low(std::uint16_t(dstYInc))); break;
    case kDstAddrHigh: break;
    case kDstAddrHigh + 1: setAddrHigh(dstAddr, value); break;
    case kDstAddrLow: dstAddr = (dstAddr & 0xFF00FF) | std::uint32_t(value) << 8; break;
    case kDstAddrLow + 1: dstAddr = (dstAddr & 0xFFFF00) | value; break;
    case kXCount: xCount = high(xCount); break;
    case kXCount + 1: xCount = low(xCount); break;
    case kYCount: yCount = high(yCount); break;
    case kYCount + 1: yCount = low(yCount); break;
    case kHop: hop = value & 3; break;
    case kOp: op = value & 0xF; break;
    case kLine: startBlit(value); break;
    case kSkew:
        fxsr = (value & kFxsr) ? 1 : 0;
        nfsr = (value & kNfsr) ? 1 : 0;
        skewReg = value & 0xCF;
        break;
    default: break;
    }
}

void Blitter::writeWord(std::uint32_t addr, std::uint16_t value)
{
    std::uint32_t a = addr & kAddrMask;
    if (a >= kHalftone && a < kSrcXInc) {
        halftone[(a - kHalftone) >> 1] = value;
        return;
    }
    switch (a) {
    case kSrcXInc: srcXInc = std::int16_t(value); return;
    case kSrcYInc: srcYInc = std::int16_t(value); return;
    case kSrcAddrHigh: setAddrHigh(srcAddr, std::uint8_t(value)); return;
    case kSrcAddrLow: srcAddr = (srcAddr & 0xFF0000) | value; return;
    case kEndMask1: endMask1 = value; return;
    case kEndMask2: endMask2 = value; return;
    case kEndMask3: endMask3 = value; return;
    case kDstXInc: dstXInc = std::int16_t(value); return;
    case kDstYInc: dstYInc = std::int16_t(value); return;
    case kDstAddrHigh: setAddrHigh(dstAddr, std::uint8_t(value)); return;
    case kDstAddrLow: dstAddr = (dstAddr & 0xFF0000) | value; return;
    case kXCount: xCount = value; return;
    case kYCount: yCount = value; return;
    case kHop:
        hop = std::uint8_t(value >> 8) & 3;
        op = std::uint8_t(value) & 0xF;
        return;
    case kLine:
        // The skew must be in place before the busy bit starts the blit.
        writeByte(kSkew, std::uint8_t(value));
        writeByte(kLine, std::uint8_t(value >> 8));
        return;
    default:
        if (a >= kSrcXInc && a <= kLine) {
            writeByte(a, std::uint8_t(value >> 8));
            writeByte(a + 1, std::uint8_t(value));
        }
        return;
    }
}

void Blitter::startBlit(std::uint8_t value)
{
    if (!(value & kBusy) || yCount == 0) return;
    srcAddr &= ~1u;
    dstAddr &= ~1u;
    lineReg = value;
    // A write to the line register from the blit's own destination is only stored.
    if (running) return;
    RunningGuard guard(running);
    // Setting busy again while a cut blit waits goes on where it stopped.
    if (!pending) beginBlit();
    performBlit();
}

void Blitter::resume()
{
    if (!pending || running) return;
    RunningGuard guard(running);
    performBlit();
}

void Blitter::beginBlit()
{
    if (hop & 1) {
        for (int i = 0; i < 16; i++) halftoneSnapshot[i] = halftone[i];
        halftoneLine = ((lineReg & kSmudge) ? skewReg : lineReg) & 0xF;
        halftoneStep = dstYInc < 0 ? -1 : 1;
    }
    carry = 0;
    lineLimit = std::uint32_t(yCount) + 10;
    lineCounter = 1;
    reported = false;
}

std::uint16_t Blitter::busRead(std::uint32_t addr) { return machine->read16(addr & kAddrMask); }

void Blitter::busWrite(std::uint32_t addr, std::uint16_t value) { machine->write16(addr & kAddrMask, value); }

void Blitter::performBlit()
{
    std::uint32_t s = srcAddr, d = dstAddr;
    const int skew = skewReg & 0xF;
    // The source direction is fixed for the whole blit.
    const bool backwards = srcXInc < 0;
    std::uint32_t buffer = carry;
    std::uint64_t words = 0;
    pending = false;
    // One line for the whole blit, however many shares it takes.
    BusTransfer transfer(*machine, "Blitter", !reported);

    auto shiftOnly = [&] {
        if (backwards) buffer >>= 16;
        else buffer <<= 16;
    };
    auto sourceStep = [&] {
        shiftOnly();
        if (hop < 2) return;
        std::uint32_t w = busRead(s);
        buffer |= backwards ? w << 16 : w;
    };
    auto sourceWord = [&]() -> std::uint16_t {
        switch (hop) {
        case 0: return 0xFFFF;
        case 1: return halftoneSnapshot[halftoneLine];
        case 2: return std::uint16_t(buffer >> skew);
        default: return std::uint16_t(buffer >> skew) & halftoneSnapshot[halftoneLine];
        }
    };
    auto destStep = [&](std::uint16_t mask) {
        std::uint16_t old = busRead(d);
        std::uint16_t result = logicOp(op, sourceWord(), old);
        busWrite(d, std::uint16_t((result & mask) | (old & ~mask)));
    };
    auto advance = [](std::uint32_t &addr, std::int16_t inc) { addr += std::uint32_t(std::int32_t(inc)); };

    try {
        for (;;) {
            if (fxsr) {
                sourceStep();
                advance(s, srcXInc);
            }
            sourceStep();
            destStep(endMask1);
            for (std::uint32_t i = 0; xCount >= 3 && i + 2 < xCount; i++) {
                advance(s, srcXInc);
                sourceStep();
                advance(d, dstXInc);
                destStep(endMask2);
            }
            if (xCount >= 2) {
                if (nfsr) {
                    shiftOnly();
                } else {
                    advance(s, srcXInc);
                    sourceStep();
                }
                advance(d, dstXInc);
                destStep(endMask3);
            }
            advance(s, srcYInc);
            advance(d, dstYInc);
            if (hop & 1) halftoneLine = (halftoneLine + halftoneStep) & 0xF;

            yCount = std::uint16_t(yCount - 1);
            if (yCount == 0) break;
            if (lineCounter == lineLimit) {
                // Only the blit's own writes to the Y count can get here.
                Logger::instance().log("Blitter",
                                       "ERROR: Infinite loop detected! yCount=" + std::to_string(yCount) + "\n");
                break;
            }
            lineCounter++;
            // A blit of up to 65535 x 65535 words would hold the emulation
            // thread for minutes: past the budget it stops at this line end,
            // reads busy, and goes on between frames or when busy is set again.
            words += xCount > 1 ? xCount : 1;
            if (words >= kWordBudget) {
                pending = true;
                carry = buffer;
                break;
            }
        }
    } catch (const quarn::BusError &) {
        // The Blitter, not the CPU, ran the cycle that met the bus error: on
        // the ST the 68000 takes a bus error only in its own cycles. The
        // Blitter ends its cycle there and lets the bus go with the blit
        // ended: busy clear, the registers where it stopped; the CPU goes on.
    }
    reported = reported || transfer.metNothing();
    srcAddr = s & kAddrMask;
    dstAddr = d & kAddrMask;
}

} // namespace zelvor
