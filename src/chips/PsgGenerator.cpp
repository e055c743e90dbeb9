#include "PsgGenerator.h"

namespace zelvor {

PsgGenerator::PsgGenerator() = default;
PsgGenerator::~PsgGenerator() = default;

void PsgGenerator::configure(int fps, int cycles, SampleSink s)
{
    framesPerSecond = fps;
    cyclesPerFrame = cycles;
    sink = std::move(s);
}

void PsgGenerator::reset()
{
    for (auto &r : regs) r = 0;
    lastCycle = 0;
}

void PsgGenerator::writeRegister(int reg, std::uint8_t value, std::int64_t cycle)
{
    regs[reg & 15] = value;
    lastCycle = cycle;
}

} // namespace zelvor
