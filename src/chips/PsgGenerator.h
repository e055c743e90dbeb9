// YM2149 sound generator: turns the sound registers into 44100 Hz mono float
// samples. Time is kept in fixed units: one output sample spans 32768 units
// and one tone period step (a 125 kHz half cycle) spans K units, so tone,
// noise and envelope counters all run on one integer time base.
#pragma once

#include <cstdint>

namespace zelvor {

class PsgGenerator {
public:
    using SampleSink = void (*)(float);

    static constexpr int kUnitsPerSample = 32768;
    static constexpr std::int32_t kUnitsPerStep = 5780; // 44100 * 32768 / 250000

    // Register numbers of the YM2149.
    enum : int {
        R_FINE_A = 0, R_COARSE_A = 1, R_FINE_B = 2, R_COARSE_B = 3, R_FINE_C = 4, R_COARSE_C = 5,
        R_NOISE = 6, R_MIXER = 7, R_LEVEL_A = 8, R_LEVEL_B = 9, R_LEVEL_C = 10,
        R_ENV_FINE = 11, R_ENV_COARSE = 12, R_ENV_SHAPE = 13, R_PORT_A = 14, R_PORT_B = 15,
    };

    PsgGenerator();
    ~PsgGenerator();
    PsgGenerator(const PsgGenerator &) = delete;
    PsgGenerator &operator=(const PsgGenerator &) = delete;

    void configure(std::int64_t cyclesPerFrame, SampleSink sink);
    // The frame length from the frame now beginning on, when the video
    // switches between 50 and 60 Hz; the sound goes on unchanged.
    void setFrameTiming(std::int64_t cyclesPerFrame);
    // Scales the samples of the frames to come by ratio, a trim near 1 that
    // lets the host's audio clock lead: 1 plays the emulated time as it is.
    void setPace(double ratio);
    void reset();
    // cyclesIntoFrame: CPU cycles since the frame began; the samples due up
    // to that moment are rendered with the old register values first.
    void writeRegister(int index, std::uint8_t value, std::int64_t cyclesIntoFrame);
    void endFrame();
    std::uint8_t readRegister(int index) const { return index >= 0 && index < 16 ? regs[index] : 0xFF; }

    std::uint8_t regs[16] = {};

    // Tone channels A, B, C.
    std::int32_t tonePeriod[3] = {};
    std::int32_t toneCountdown[3] = {};
    std::uint8_t toneBit[3] = {};

    std::int32_t noisePeriod = 0;
    std::int32_t noiseCountdown = 0;
    std::uint8_t noiseOutput = 0xFF;
    std::uint32_t noiseRegister = 1;

    std::int32_t envPeriod = 0;
    std::int32_t envCountdown = 0;
    std::int32_t envPosition = 31;
    bool envHold = false;
    bool envAlternate = false;
    std::int32_t envAttackMask = 0;
    bool envHolding = false;
    std::int32_t envAmplitude = 0;

    bool envelopeMode[3] = {};
    std::int32_t amplitude[3] = {};

    std::int64_t cyclesPerFrame = 160256;
    // A frame's share of 44100 samples an emulated second, in 32.32 fixed
    // point: as the emulated clock counts it, and trimmed by the pace.
    std::uint64_t nominalSamples = 0;
    std::uint64_t pacedSamples = 0;
    double pace = 1.0;
    // The fraction of a sample carried into this frame, and what it leaves.
    std::uint32_t carryIn = 0;
    std::uint32_t carryOut = 0;
    // This frame's whole samples, of which rendered are done.
    std::int32_t samplesPerFrame = 882;
    std::int32_t rendered = 0;
    std::int32_t unitsPerStep = 0; // K, 0 until configured

    std::int32_t volume[32] = {};

    float dcPrevIn = 0.0f;
    float dcPrevOut = 0.0f;

    SampleSink sink = nullptr;

private:
    void startFrame();
    void buildVolumeTable();
    void applyRegister(int index, std::uint8_t value);
    void render(std::int32_t count);
    void stepEnvelope();
    std::int32_t advanceTone(int ch, std::int32_t units);
    void stepNoise();
    // The noise generator moved on by a span in which nothing hears it.
    void skipNoise(std::int32_t units);
    void setEnvelopeAmplitude(std::int32_t amp);
    static void moveCountdown(std::int32_t &countdown, std::int32_t oldPeriod, std::int32_t newPeriod);
};

} // namespace zelvor
