// YM2149 sound generator: register state and the frame configuration the
// sample renderer works with.
#pragma once

#include <cstdint>
#include <functional>

namespace zelvor {

class PsgGenerator {
public:
    using SampleSink = std::function<void(float)>;

    PsgGenerator();
    ~PsgGenerator();

    void configure(int framesPerSecond, int cyclesPerFrame, SampleSink sink);
    void reset();
    void writeRegister(int reg, std::uint8_t value, std::int64_t cycle);
    void endFrame() { lastCycle = 0; }

    std::uint8_t regs[16] = {};
    int framesPerSecond = 50;
    int cyclesPerFrame = 160256;
    std::int64_t lastCycle = 0;
    SampleSink sink;
};

} // namespace zelvor
