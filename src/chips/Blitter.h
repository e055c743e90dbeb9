// Blitter register file ($FF8A00-$FF8A3D).
#pragma once

#include <cstdint>

namespace zelvor {

class AtariST;
class MFP68901;

class Blitter {
public:
    Blitter(AtariST *machine, MFP68901 *mfp);
    ~Blitter();

    void reset();
    std::uint8_t readByte(std::uint32_t addr) const;
    void writeByte(std::uint32_t addr, std::uint8_t value);
    std::uint16_t readWord(std::uint32_t addr) const;
    void writeWord(std::uint32_t addr, std::uint16_t value);

    AtariST *machine;
    MFP68901 *mfp;
    std::uint8_t regs[0x3E] = {};
};

} // namespace zelvor
