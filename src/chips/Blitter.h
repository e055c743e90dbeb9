// The ST Blitter: the register window $FF8A00-$FF8A3D and the bit-block
// transfer it runs. A blit is done whole inside the write that sets the busy
// bit, one word access at a time through the machine's bus, unless it is
// longer than any program needs: then it goes on between frames. A bus
// error in one of its accesses ends it there; the CPU, which does not run
// the Blitter's cycles, goes on.
#pragma once

#include <cstdint>

namespace zelvor {

class AtariST;
class MFP68901;

class Blitter {
public:
    // Register addresses.
    static constexpr std::uint32_t kHalftone = 0xFF8A00;
    static constexpr std::uint32_t kSrcXInc = 0xFF8A20;
    static constexpr std::uint32_t kSrcYInc = 0xFF8A22;
    static constexpr std::uint32_t kSrcAddrHigh = 0xFF8A24;
    static constexpr std::uint32_t kSrcAddrLow = 0xFF8A26;
    static constexpr std::uint32_t kEndMask1 = 0xFF8A28;
    static constexpr std::uint32_t kEndMask2 = 0xFF8A2A;
    static constexpr std::uint32_t kEndMask3 = 0xFF8A2C;
    static constexpr std::uint32_t kDstXInc = 0xFF8A2E;
    static constexpr std::uint32_t kDstYInc = 0xFF8A30;
    static constexpr std::uint32_t kDstAddrHigh = 0xFF8A32;
    static constexpr std::uint32_t kDstAddrLow = 0xFF8A34;
    static constexpr std::uint32_t kXCount = 0xFF8A36;
    static constexpr std::uint32_t kYCount = 0xFF8A38;
    static constexpr std::uint32_t kHop = 0xFF8A3A;
    static constexpr std::uint32_t kOp = 0xFF8A3B;
    static constexpr std::uint32_t kLine = 0xFF8A3C;
    static constexpr std::uint32_t kSkew = 0xFF8A3D;

    // Line register bits.
    static constexpr std::uint8_t kBusy = 0x80;
    static constexpr std::uint8_t kHog = 0x40;
    static constexpr std::uint8_t kSmudge = 0x20;
    // Skew register bits.
    static constexpr std::uint8_t kFxsr = 0x80;
    static constexpr std::uint8_t kNfsr = 0x40;

    Blitter(AtariST *machine, MFP68901 *mfp);
    ~Blitter();
    Blitter(const Blitter &) = delete;
    Blitter &operator=(const Blitter &) = delete;

    // Destination words one start or resume moves at most (whole lines).
    static constexpr std::uint64_t kWordBudget = 1u << 20;

    void reset();
    // Between frames: a blit cut at its budget moves its next share.
    void resume();
    bool isPending() const { return pending; }
    std::uint8_t readByte(std::uint32_t addr) const;
    std::uint16_t readWord(std::uint32_t addr) const;
    void writeByte(std::uint32_t addr, std::uint8_t value);
    void writeWord(std::uint32_t addr, std::uint16_t value);

    static std::uint16_t logicOp(int op, std::uint16_t src, std::uint16_t dst);

    AtariST *machine;
    MFP68901 *mfp; // kept for the wiring; a blit raises no interrupt

    std::uint16_t halftone[16] = {};
    std::uint16_t halftoneSnapshot[16] = {};
    std::int16_t srcXInc = 0;
    std::int16_t srcYInc = 0;
    std::uint32_t srcAddr = 0;
    std::uint16_t endMask1 = 0xFFFF;
    std::uint16_t endMask2 = 0xFFFF;
    std::uint16_t endMask3 = 0xFFFF;
    std::int16_t dstXInc = 0;
    std::int16_t dstYInc = 0;
    std::uint32_t dstAddr = 0;
    std::uint16_t xCount = 0;
    std::uint16_t yCount = 0;
    std::uint8_t hop = 0;
    std::uint8_t op = 0;
    std::uint8_t lineReg = 0;
    std::uint8_t skewReg = 0;
    std::uint8_t fxsr = 0;
    std::uint8_t nfsr = 0;
    std::uint8_t running = 0;
    std::int32_t halftoneLine = 0;
    std::int32_t halftoneStep = 1;

private:
    void startBlit(std::uint8_t value);
    void beginBlit();
    void performBlit();
    std::uint16_t busRead(std::uint32_t addr);
    void busWrite(std::uint32_t addr, std::uint16_t value);

    // A blit cut at its budget: the skew buffer and line count it stopped with.
    bool pending = false;
    std::uint32_t carry = 0;
    std::uint32_t lineLimit = 0, lineCounter = 1;
    // Whether a share of this blit has logged its accesses that found nothing.
    bool reported = false;
};

} // namespace zelvor
