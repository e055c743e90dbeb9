#include "PsgGenerator.h"

#include "../machine/atarist_bridge.h"

#include <algorithm>
#include <cmath>

namespace zelvor {

namespace {
// A batch pushes the countdowns of silent parts beyond itself; keeping
// batches short keeps those pushes well inside 32 bits.
constexpr std::int32_t kMaxBatch = 4096;
// Mixer bits: tone A-C disabled in bits 0-2, noise A-C disabled in bits 3-5.
constexpr std::uint8_t kToneOff = 0x01;
constexpr std::uint8_t kNoiseOff = 0x08;
} // namespace

PsgGenerator::PsgGenerator()
{
    buildVolumeTable();
    setFrameTiming(cyclesPerFrame);
}
PsgGenerator::~PsgGenerator() = default;

void PsgGenerator::buildVolumeTable()
{
    // 1.5 dB per step: 32 steps of the envelope DAC, full scale 32767.
    volume[0] = 0;
    for (int k = 1; k < 31; k++)
        volume[k] = std::int32_t(std::lround(32767.0 / std::pow(1.188502227, 31 - k)));
    volume[31] = 32767;
}

void PsgGenerator::configure(std::int64_t frameCycles, SampleSink s)
{
    pace = 1.0;
    setFrameTiming(frameCycles);
    unitsPerStep = kUnitsPerStep;
    sink = s;
    buildVolumeTable();
    reset();
}

void PsgGenerator::setFrameTiming(std::int64_t frameCycles)
{
    if (frameCycles <= 0) return;
    cyclesPerFrame = frameCycles;
    // The ST's frames are not whole fractions of a second (8010613 / 160256
    // is 49.986 Hz), so neither are their samples: 882.24 at 50 Hz, 735.52 at
    // 60 and 617.82 at 71. The fraction is carried from frame to frame.
    nominalSamples = std::uint64_t(std::llround(std::ldexp(44100.0 * double(frameCycles) / ATARIST_CPU_CLOCK_HZ, 32)));
    setPace(pace);
    startFrame();
}

void PsgGenerator::setPace(double ratio)
{
    pace = ratio > 0.0 ? ratio : 1.0;
    pacedSamples = std::uint64_t(std::llround(double(nominalSamples) * pace));
}

void PsgGenerator::startFrame()
{
    const std::uint64_t due = pacedSamples + carryIn;
    samplesPerFrame = std::int32_t(due >> 32);
    carryOut = std::uint32_t(due);
}

void PsgGenerator::reset()
{
    for (int ch = 0; ch < 3; ch++) {
        tonePeriod[ch] = toneCountdown[ch] = 0;
        toneBit[ch] = 0;
        envelopeMode[ch] = false;
        amplitude[ch] = 0;
    }
    noisePeriod = noiseCountdown = 0;
    envPeriod = envCountdown = 0;
    envPosition = 31;
    envHold = envAlternate = envHolding = false;
    envAttackMask = 0;
    envAmplitude = 0;
    rendered = 0;
    carryIn = 0;
    startFrame();
    dcPrevIn = dcPrevOut = 0.0f;
    noiseRegister = 1;
    noiseOutput = 0xFF;
    for (int r = 0; r < 14; r++) applyRegister(r, 0);
}

void PsgGenerator::writeRegister(int index, std::uint8_t value, std::int64_t cyclesIntoFrame)
{
    if (index < 0 || index >= 16) return;
    if (index < 14) {
        std::int64_t due = cyclesIntoFrame * samplesPerFrame / cyclesPerFrame - rendered;
        if (due > 0) render(std::int32_t(std::min<std::int64_t>(due, INT32_MAX - rendered)));
    }
    applyRegister(index, value);
}

void PsgGenerator::endFrame()
{
    if (samplesPerFrame > rendered) render(samplesPerFrame - rendered);
    rendered = 0;
    carryIn = carryOut;
    startFrame();
}

void PsgGenerator::moveCountdown(std::int32_t &countdown, std::int32_t oldPeriod, std::int32_t newPeriod)
{
    // A period change takes effect inside the running half cycle.
    countdown += newPeriod - oldPeriod;
    if (countdown < 1) countdown = 1;
}

void PsgGenerator::setEnvelopeAmplitude(std::int32_t amp)
{
    envAmplitude = amp;
    for (int ch = 0; ch < 3; ch++)
        if (envelopeMode[ch]) amplitude[ch] = amp;
}

void PsgGenerator::applyRegister(int index, std::uint8_t value)
{
    const std::int32_t k = unitsPerStep;
    regs[index] = value;
    switch (index) {
    case R_FINE_A: case R_COARSE_A:
    case R_FINE_B: case R_COARSE_B:
    case R_FINE_C: case R_COARSE_C: {
        int ch = index >> 1;
        std::int32_t steps = (regs[ch * 2 + 1] & 0x0F) * 256 + regs[ch * 2];
        std::int32_t period = steps ? steps * k : k;
        moveCountdown(toneCountdown[ch], tonePeriod[ch], period);
        tonePeriod[ch] = period;
        break;
    }
    case R_NOISE: {
        std::int32_t steps = value & 0x1F;
        std::int32_t period = steps ? steps * k : k;
        moveCountdown(noiseCountdown, noisePeriod, period);
        noisePeriod = period;
        break;
    }
    case R_LEVEL_A: case R_LEVEL_B: case R_LEVEL_C: {
        int ch = index - R_LEVEL_A;
        std::uint8_t level = value & 0x1F;
        envelopeMode[ch] = (level & 0x10) != 0;
        // A fixed level L sits on the odd steps of the 32-step DAC.
        if (envelopeMode[ch]) amplitude[ch] = envAmplitude;
        else amplitude[ch] = level ? volume[2 * level + 1] : 0;
        break;
    }
    case R_ENV_FINE: case R_ENV_COARSE: {
        std::int32_t steps = regs[R_ENV_COARSE] * 256 + regs[R_ENV_FINE];
        std::int32_t period = steps ? steps * k : k / 2;
        moveCountdown(envCountdown, envPeriod, period);
        envPeriod = period;
        break;
    }
    case R_ENV_SHAPE: {
        std::uint8_t shape = value & 0x0F;
        bool attack = shape & 0x04;
        envAttackMask = attack ? 31 : 0;
        if (shape & 0x08) {
            envHold = shape & 0x01;
            envAlternate = shape & 0x02;
        } else {
            // Shapes 0-7 run once and rest at zero.
            envHold = true;
            envAlternate = attack;
        }
        envCountdown = envPeriod;
        envPosition = 31;
        envHolding = false;
        setEnvelopeAmplitude(volume[31 ^ envAttackMask]);
        break;
    }
    default:
        break;
    }
}

void PsgGenerator::stepEnvelope()
{
    if (envHolding) return;
    envCountdown -= kUnitsPerSample;
    if (envCountdown <= 0) {
        std::int32_t period = std::max(envPeriod, std::int32_t(1));
        std::int32_t steps = 1 + (-envCountdown) / period;
        envCountdown += steps * period;
        envPosition -= steps;
        if (envPosition < 0) {
            if (envHold) {
                if (envAlternate) envAttackMask ^= 31;
                envHolding = true;
                envPosition = 0;
            } else {
                // Bit 5 of the overrun counts the wraps: an odd number flips the slope.
                if (envAlternate && (envPosition & 0x20)) envAttackMask ^= 31;
                envPosition &= 31;
            }
        }
    }
    setEnvelopeAmplitude(volume[envAttackMask ^ envPosition]);
}

std::int32_t PsgGenerator::advanceTone(int ch, std::int32_t t)
{
    // Units of t during which the tone output is high; the state moves on by t.
    std::int32_t cd = toneCountdown[ch], up = 0;
    std::uint8_t bit = toneBit[ch];
    const std::int32_t period = tonePeriod[ch];
    if (t >= cd && period > 0) {
        // The countdown ends, then whole periods go by, each flipping the
        // output: counted at once, as the flips one by one would.
        if (bit) up += cd;
        t -= cd;
        bit ^= 1;
        cd = period;
        std::int32_t n = t / period;
        up += (bit ? (n + 1) / 2 : n / 2) * period;
        t -= n * period;
        if (n & 1) bit ^= 1;
    }
    while (t >= cd) {
        if (bit) up += cd;
        t -= cd;
        bit ^= 1;
        cd = tonePeriod[ch];
    }
    if (bit) up += t;
    toneCountdown[ch] = cd - t;
    toneBit[ch] = bit;
    return up;
}

void PsgGenerator::stepNoise()
{
    std::uint32_t r = noiseRegister;
    if ((r ^ (r >> 1)) & 1) noiseOutput = std::uint8_t(~noiseOutput);
    noiseRegister = (r & 1) ? (r >> 1) ^ 0x14000 : r >> 1;
    noiseCountdown += noisePeriod;
}

void PsgGenerator::skipNoise(std::int32_t units)
{
    // The steps that fall in the span, as stepNoise would take them: each
    // ends a countdown and starts the next period.
    std::int32_t countdown = noiseCountdown - units;
    if (countdown > 0) {
        noiseCountdown = countdown;
        return;
    }
    const std::int32_t period = std::max(noisePeriod, std::int32_t(1));
    std::int32_t steps = 1 + (-countdown) / period;
    noiseCountdown = countdown + steps * period;
    while (steps > 0) {
        // Up to 14 steps at once: until a fed-back bit reaches bit 0, a step
        // shifts out the register's next low bit, and the output flips once
        // for each change between neighbouring low bits, so over k steps it
        // flips when bits 0 and k differ.
        const int k = std::min(steps, 14);
        const std::uint32_t r = noiseRegister, out = r & ((1u << k) - 1);
        if ((r ^ (r >> k)) & 1) noiseOutput = std::uint8_t(~noiseOutput);
        noiseRegister = (r >> k) ^ (out << (17 - k)) ^ (out << (15 - k));
        steps -= k;
    }
}

void PsgGenerator::render(std::int32_t count)
{
    if (!sink || count <= 0) return;
    rendered += count;
    while (count > 0) {
        std::int32_t batch = std::min(count, kMaxBatch);
        count -= batch;

        const std::uint8_t mixer = regs[R_MIXER];
        const std::int32_t span = batch * kUnitsPerSample;
        for (int ch = 0; ch < 3; ch++) {
            if (!(mixer & (kToneOff << ch))) continue;
            // A disabled tone stays high: the channel is then a plain level
            // (or noise) source. Its counter must not expire inside the batch.
            if (toneCountdown[ch] <= span) toneCountdown[ch] += span;
            if (regs[R_LEVEL_A + ch] != 0) toneBit[ch] = 1;
        }
        if ((mixer & 0x38) == 0x38 && noiseCountdown <= span) noiseCountdown += span;

        bool noiseOn[3];
        for (int ch = 0; ch < 3; ch++) noiseOn[ch] = !(mixer & (kNoiseOff << ch));

        // Three silent channels (the usual state of a desktop) mix to 0 in
        // every sample: the tone and noise counters move on over the whole
        // batch at once, which leaves them as sample by sample would, and
        // only the envelope and the output filter go sample by sample.
        bool silent = true;
        for (int ch = 0; ch < 3; ch++) silent &= !envelopeMode[ch] && amplitude[ch] == 0;
        if (silent) {
            for (int ch = 0; ch < 3; ch++) advanceTone(ch, span);
            skipNoise(span);
            for (std::int32_t s = 0; s < batch; s++) {
                stepEnvelope();
                const float x = 0.0f;
                float y = 0.999f * (dcPrevOut + x - dcPrevIn);
                dcPrevIn = x;
                dcPrevOut = y;
                sink(y);
            }
            continue;
        }

        for (std::int32_t s = 0; s < batch; s++) {
            std::int32_t high[3] = {0, 0, 0};
            std::int32_t left = kUnitsPerSample;
            // The envelope depends on nothing below, and the mix takes the
            // amplitudes it leaves.
            stepEnvelope();
            // Noise gates only what a channel lets through; when no channel
            // that takes noise is audible, the tones run over the whole
            // sample at once and the noise register steps on its own.
            bool noiseHeard = false;
            for (int ch = 0; ch < 3; ch++) noiseHeard |= noiseOn[ch] && amplitude[ch] != 0;
            if (!noiseHeard) {
                for (int ch = 0; ch < 3; ch++) high[ch] = advanceTone(ch, kUnitsPerSample);
                skipNoise(left);
                left = 0;
            }
            while (left > 0) {
                std::int32_t step = std::min(left, noiseCountdown);
                for (int ch = 0; ch < 3; ch++) {
                    bool gated = noiseOn[ch] && noiseOutput == 0;
                    std::int32_t up = advanceTone(ch, step);
                    if (!gated) high[ch] += up;
                }
                noiseCountdown -= step;
                left -= step;
                if (noiseCountdown <= 0) stepNoise();
            }

            std::int64_t mix = (std::int64_t(high[0]) * amplitude[0] + std::int64_t(high[1]) * amplitude[1] +
                                std::int64_t(high[2]) * amplitude[2]) / 98304;
            float x = float(double(mix) / 32767.0);
            float y = 0.999f * (dcPrevOut + x - dcPrevIn);
            dcPrevIn = x;
            dcPrevOut = y;
            sink(y);
        }
    }
}

} // namespace zelvor
