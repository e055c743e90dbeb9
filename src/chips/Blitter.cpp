#include "Blitter.h"

namespace zelvor {

Blitter::Blitter(AtariST *machine, MFP68901 *mfp) : machine(machine), mfp(mfp) {}
Blitter::~Blitter() = default;

void Blitter::reset()
{
    for (auto &r : regs) r = 0;
}

std::uint8_t Blitter::readByte(std::uint32_t addr) const
{
    std::uint32_t off = (addr & 0xFFFFFF) - 0xFF8A00;
    return off < sizeof regs ? regs[off] : 0;
}

void Blitter::writeByte(std::uint32_t addr, std::uint8_t value)
{
    std::uint32_t off = (addr & 0xFFFFFF) - 0xFF8A00;
    if (off < sizeof regs) regs[off] = value;
}

std::uint16_t Blitter::readWord(std::uint32_t addr) const
{
    return std::uint16_t(readByte(addr) << 8 | readByte(addr + 1));
}

void Blitter::writeWord(std::uint32_t addr, std::uint16_t value)
{
    writeByte(addr, std::uint8_t(value >> 8));
    writeByte(addr + 1, std::uint8_t(value));
}

} // namespace zelvor
