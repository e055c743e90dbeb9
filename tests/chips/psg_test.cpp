// The YM2149 generator: volume table, register decoding, frame sample counts,
// tone frequency by zero crossings, envelope shapes and a sample-exact mix
// against a time-continuous model of the chip.
#include "chips/AudioOutput.h"
#include "chips/PsgGenerator.h"
#include "machine/AtariST.h"
#include "machine/Scheduler.h"
#include "../machine/TestRom.h"
#include "sound_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

using soundtest::samplesIn;
using zelvor::PsgGenerator;

namespace {

std::vector<float> *g_capture = nullptr;
const PsgGenerator *g_watched = nullptr;
std::vector<std::int32_t> *g_envTrace = nullptr;

void capture(float s)
{
    if (g_capture) g_capture->push_back(s);
    if (g_watched && g_envTrace) g_envTrace->push_back(g_watched->envAmplitude);
}

constexpr std::int64_t K = 5780;      // units per tone step
constexpr std::int64_t kSample = 32768; // units per output sample

class Psg : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_capture = &out;
        g_envTrace = &env;
        g_watched = &psg;
        psg.configure(160256, capture);
    }
    void TearDown() override
    {
        g_capture = nullptr;
        g_envTrace = nullptr;
        g_watched = nullptr;
    }
    void set(int reg, int value, std::int64_t cycle = 0) { psg.writeRegister(reg, std::uint8_t(value), cycle); }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) psg.endFrame();
    }
    PsgGenerator psg;
    std::vector<float> out;
    std::vector<std::int32_t> env;
};

TEST_F(Psg, VolumeTableFollowsTheLogarithmicDac)
{
    struct Case { int k; std::int32_t v; };
    for (Case c : {Case{0, 0}, Case{1, 184}, Case{16, 2457}, Case{30, 27570}, Case{31, 32767}})
        EXPECT_EQ(psg.volume[c.k], c.v) << "V[" << c.k << "]";
    for (int k = 2; k < 32; k++) {
        double ratio = double(psg.volume[k]) / double(psg.volume[k - 1]);
        EXPECT_NEAR(ratio, 1.188502227, 0.004) << "1.5 dB between steps " << k - 1 << " and " << k;
    }
    // Fixed levels sit on the odd DAC steps; level 0 is silent.
    for (int level = 0; level < 16; level++) {
        set(PsgGenerator::R_LEVEL_B, level);
        EXPECT_EQ(psg.amplitude[1], level ? psg.volume[2 * level + 1] : 0) << "level " << level;
        EXPECT_FALSE(psg.envelopeMode[1]);
    }
}

TEST_F(Psg, RegistersAreStoredWholeAndDecodedMasked)
{
    set(0, 0x34);
    set(1, 0xF2); // only the low nibble of a coarse register counts
    EXPECT_EQ(psg.readRegister(1), 0xF2);
    EXPECT_EQ(psg.tonePeriod[0], (0x2 * 256 + 0x34) * K);
    set(5, 0xFF);
    set(4, 0xFF);
    EXPECT_EQ(psg.tonePeriod[2], 0xFFF * K);
    set(6, 0xE3);
    EXPECT_EQ(psg.noisePeriod, 3 * K);
    set(6, 0xE0);
    EXPECT_EQ(psg.noisePeriod, K) << "noise period 0 behaves as 1";
    set(10, 0x3F);
    EXPECT_TRUE(psg.envelopeMode[2]);
    EXPECT_EQ(psg.readRegister(10), 0x3F);
    set(11, 0);
    set(12, 0);
    EXPECT_EQ(psg.envPeriod, K / 2) << "envelope period 0 is half a step";
    set(12, 2);
    EXPECT_EQ(psg.envPeriod, 512 * K);
    set(13, 0xFD); // shape 13: attack, continue, hold
    EXPECT_EQ(psg.envAttackMask, 31);
    EXPECT_TRUE(psg.envHold);
    EXPECT_FALSE(psg.envAlternate);
    EXPECT_EQ(psg.envAmplitude, 0) << "an attack starts at the bottom";
    EXPECT_EQ(psg.amplitude[2], 0) << "channels in envelope mode follow it at once";

    set(14, 0x5A, 100000);
    set(15, 0xA5, 120000);
    EXPECT_EQ(psg.readRegister(14), 0x5A);
    EXPECT_EQ(psg.readRegister(15), 0xA5);
    EXPECT_TRUE(out.empty()) << "the port registers render nothing";
    set(16, 0x77, 150000);
    EXPECT_EQ(psg.readRegister(16), 0xFF);
    EXPECT_TRUE(out.empty());
}

TEST_F(Psg, PeriodChangesMoveTheRunningCountdown)
{
    set(0, 100);
    std::int32_t before = psg.toneCountdown[0];
    set(0, 40);
    EXPECT_EQ(psg.toneCountdown[0], before - 60 * K);
    set(0, 140);
    EXPECT_EQ(psg.toneCountdown[0], before + 40 * K);
    psg.toneCountdown[0] = 10; // near the end of a half cycle
    set(0, 3);
    EXPECT_EQ(psg.toneCountdown[0], 1) << "never below 1";
    psg.noiseCountdown = 10;
    set(6, 30);
    EXPECT_EQ(psg.noiseCountdown, 10 + 29 * K);
    psg.noiseCountdown = 10;
    set(6, 2);
    EXPECT_EQ(psg.noiseCountdown, 1);
}

// A frame yields its share of 44100 samples an emulated second, whole
// samples with the fraction carried on: 882.24 at 50 Hz, 735.52 at 60 Hz,
// 617.82 at 71 Hz. A write renders the samples due before it.
TEST_F(Psg, EveryFrameYieldsExactlyItsSamples)
{
    struct Case { std::int64_t cycles; std::int64_t writeAt; std::size_t before; std::size_t first; std::size_t second; };
    const Case cases[] = {
        {160256, 0, 0, 882, 882},
        {160256, 80128, 441, 882, 882},
        {160256, 160255, 881, 882, 882},
        {133604, 66802, 367, 735, 736},
        {112224, 0, 0, 617, 618},
        {112224, 56112, 308, 617, 618},
    };
    for (const Case &c : cases) {
        psg.configure(c.cycles, capture);
        out.clear();
        set(8, 15, c.writeAt);
        EXPECT_EQ(out.size(), c.before) << c.cycles << " cycles, write at " << c.writeAt;
        psg.endFrame();
        EXPECT_EQ(out.size(), c.first);
        set(8, 10, c.writeAt);
        EXPECT_EQ(out.size(), c.first + c.second * std::size_t(c.writeAt) / std::size_t(c.cycles))
            << "the next frame starts from zero again";
        psg.endFrame();
        EXPECT_EQ(out.size(), c.first + c.second);
    }
    // Over a minute the carry loses nothing, and no frame is off by more
    // than its fraction.
    for (std::int64_t cycles : {160256, 133604, 112224}) {
        psg.configure(cycles, capture);
        out.clear();
        const std::int64_t frames = 60 * 8010613 / cycles;
        const std::int64_t whole = 44100 * cycles / 8010613;
        for (std::int64_t f = 0; f < frames; f++) {
            const std::size_t before = out.size();
            psg.endFrame();
            const std::int64_t got = std::int64_t(out.size() - before);
            ASSERT_TRUE(got == whole || got == whole + 1) << cycles << " cycles, frame " << f << ": " << got;
        }
        EXPECT_EQ(std::int64_t(out.size()), samplesIn(frames, cycles)) << cycles << " cycles";
        EXPECT_NEAR(double(out.size()), 60.0 * 44100.0, 620.0) << "a minute of frames is a minute of sound";
    }
}

// The pace trims the samples a frame yields and nothing else: the tone's
// period in samples, its pitch, stays; a pace of 1 gives the plain count.
TEST_F(Psg, PaceScalesTheFramesButNotThePitch)
{
    struct Case { double pace; };
    for (Case c : {Case{1.0}, Case{1.004}, Case{0.996}}) {
        psg.configure(160256, capture);
        psg.setPace(c.pace);
        EXPECT_EQ(psg.samplesPerFrame, 882) << "the frame under way keeps its count";
        out.clear();
        set(7, 0x3E);
        set(8, 15);
        set(0, 100); // 1250 Hz
        frames(500);
        // The first frame was under way when the pace came.
        const double want = 882.0 + double(samplesIn(500, 160256) - 882) * c.pace;
        EXPECT_NEAR(double(out.size()), want, 1.5) << "pace " << c.pace;
        int rising = 0;
        for (std::size_t i = 44101; i < out.size(); i++)
            if (out[i - 1] < 0.0f && out[i] >= 0.0f) rising++;
        const double seconds = double(out.size() - 44101) / 44100.0;
        EXPECT_NEAR(rising / seconds, 1250.0, 1.0) << "pace " << c.pace << " leaves the pitch";
    }
    psg.setPace(0.0);
    EXPECT_EQ(psg.pace, 1.0) << "a pace that is no ratio plays the time as it is";
}

TEST_F(Psg, WritesCatchUpWithTheOldValues)
{
    set(7, 0x3F);
    set(8, 0, 0);
    set(8, 15, 80128); // 441 samples into the frame
    psg.endFrame();
    ASSERT_EQ(out.size(), 882u);
    for (int i = 0; i < 441; i++) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_GT(out[441], 0.3f) << "the step comes right after the write";
}

TEST_F(Psg, DcBlockerSettlesAfterAStep)
{
    set(7, 0x3F);
    set(8, 15);
    frames(50);
    ASSERT_EQ(std::int64_t(out.size()), samplesIn(50, 160256));
    // Tone off: the channel is high for the whole sample, a third of full scale.
    float x = float(double(32768LL * 32767 / 98304) / 32767.0);
    EXPECT_NEAR(out[0], 0.999f * x, 1e-6);
    for (std::size_t i = 1; i < out.size(); i++) ASSERT_LE(out[i], out[i - 1]) << i;
    EXPECT_NEAR(out[999], out[0] * std::pow(0.999f, 999.0f), 1e-4) << "one pole at 0.999";
    EXPECT_GT(out.back(), 0.0f);
    EXPECT_LT(out.back(), 1e-3f);
}

TEST_F(Psg, TonePeriodZeroIsPeriodOne)
{
    std::vector<float> streams[2];
    for (int p = 0; p < 2; p++) {
        psg.configure(160256, capture);
        out.clear();
        set(7, 0x3E);
        set(8, 15);
        set(0, p);
        frames(2);
        streams[p] = out;
    }
    EXPECT_EQ(streams[0], streams[1]);
}

// A tone of period p is a square wave of 125000 / p Hz; counted by its
// rising zero crossings once the DC blocker has settled.
TEST_F(Psg, ToneFrequencyByZeroCrossings)
{
    for (int p : {28, 71, 100, 284, 1000, 4095}) {
        psg.configure(160256, capture);
        out.clear();
        set(7, 0x3E);
        set(8, 15);
        set(0, p & 0xFF);
        set(1, p >> 8);
        frames(150); // 3 s, the first one discarded
        int rising = 0;
        for (std::size_t i = 44101; i < out.size(); i++)
            if (out[i - 1] < 0.0f && out[i] >= 0.0f) rising++;
        double expected = 2.0 * 125000.0 / p;
        EXPECT_NEAR(rising, expected, 1.0 + expected * 0.002) << "period " << p;
    }
}

// ---------------------------------------------------------------------------
// A model of the chip in continuous time, written from its description: the
// tone outputs toggle every p x 8 clocks of 2 MHz, the noise shift register
// steps every n x 8 clocks, the envelope takes 32 steps of e x 8 clocks per
// cycle; a sample is the integral of each output over 1/44100 s.

struct ChipSetup {
    const char *name;
    std::vector<std::pair<int, int>> regs; // written at cycle 0 after reset
    int frames;
};

// Envelope level 0-31 after n steps for shape 0-15.
int envelopeLevel(int shape, std::int64_t n)
{
    bool cont = shape & 8, attack = shape & 4, alternate = shape & 2, hold = shape & 1;
    std::int64_t cycle = n / 32;
    int i = int(n % 32);
    int first = attack ? i : 31 - i;
    if (!cont) return cycle == 0 ? first : 0;
    if (hold) {
        if (cycle == 0) return first;
        int end = attack ? 31 : 0;
        return alternate ? 31 - end : end;
    }
    bool rising = attack != (alternate && (cycle & 1));
    return rising ? i : 31 - i;
}

// Bit 0 of the 17-bit noise register after n shifts: it shifts right, and
// a 1 shifted out flips bits 16 and 14 (x^17 + x^14 + 1).
struct NoiseModel {
    std::vector<std::uint8_t> bits{1};
    std::uint32_t state = 1;
    int at(std::int64_t n)
    {
        while (std::int64_t(bits.size()) <= n) {
            bool out = state & 1;
            state >>= 1;
            if (out) state ^= (1u << 16) | (1u << 14);
            bits.push_back(std::uint8_t(state & 1));
        }
        return bits[std::size_t(n)];
    }
};

std::vector<float> modelRun(const ChipSetup &s, const std::int32_t *volume, std::int64_t samples)
{
    std::uint8_t reg[16] = {};
    for (auto [r, v] : s.regs) reg[r] = std::uint8_t(v);
    auto step = [](int steps) { return std::int64_t(steps ? steps : 1) * K; };
    std::int64_t tone[3];
    for (int ch = 0; ch < 3; ch++) tone[ch] = step((reg[2 * ch + 1] & 15) * 256 + reg[2 * ch]);
    std::int64_t noise = step(reg[6] & 31);
    int ep = reg[12] * 256 + reg[11];
    std::int64_t envStep = ep ? ep * K : K / 2;
    // The envelope is modelled from an R13 write at time 0, after its period.
    bool envUsed = false;
    for (auto [r, v] : s.regs) {
        if (r == 11 || r == 12) {
            EXPECT_FALSE(envUsed) << s.name << ": period after the shape";
        }
        envUsed |= r == 13;
    }
    int shape = reg[13] & 15;

    NoiseModel nm;
    auto toneHigh = [&](int ch, std::int64_t t) {
        if (reg[7] & (1 << ch)) return true;         // tone off: high
        return ((t / tone[ch]) & 1) != 0;            // starts low, toggles each period
    };
    auto gated = [&](int ch, std::int64_t t) {
        if (reg[7] & (8 << ch)) return false;
        return nm.at(t / noise) == 0;
    };

    std::vector<float> y;
    float px = 0, py = 0;
    for (std::int64_t k = 0; k < samples; k++) {
        std::int64_t a = k * kSample, b = a + kSample;
        std::int64_t high[3] = {0, 0, 0};
        for (int ch = 0; ch < 3; ch++) {
            std::int64_t t = a;
            while (t < b) {
                // Next edge of the tone or the noise after t.
                std::int64_t next = b;
                if (!(reg[7] & (1 << ch))) next = std::min(next, (t / tone[ch] + 1) * tone[ch]);
                if (!(reg[7] & (8 << ch))) next = std::min(next, (t / noise + 1) * noise);
                if (toneHigh(ch, t) && !gated(ch, t)) high[ch] += next - t;
                t = next;
            }
        }
        std::int64_t mix = 0;
        for (int ch = 0; ch < 3; ch++) {
            int level = reg[8 + ch] & 31;
            std::int32_t amp;
            if (level & 16) {
                EXPECT_TRUE(envUsed) << s.name;
                amp = volume[envelopeLevel(shape, (k + 1) * kSample / envStep)];
            } else {
                amp = level ? volume[2 * level + 1] : 0;
            }
            mix += high[ch] * amp;
        }
        mix /= 98304;
        float x = float(double(mix) / 32767.0);
        float out = 0.999f * (py + x - px);
        px = x;
        py = out;
        y.push_back(out);
    }
    return y;
}

TEST_F(Psg, MixMatchesTheContinuousModel)
{
    std::vector<ChipSetup> setups = {
        {"tone A", {{7, 0x3E}, {8, 15}, {0, 50}}, 2},
        {"tones A and B, level C", {{7, 0x3C}, {8, 15}, {9, 10}, {10, 5}, {0, 7}, {2, 0x2C}, {3, 1}}, 2},
        {"noise on A", {{7, 0x31}, {8, 15}, {6, 31}}, 2},
        {"fast noise gating tone A", {{7, 0x36}, {8, 12}, {0, 20}, {6, 1}}, 2},
        {"noise on B and C, tone C", {{7, 0x0B}, {9, 9}, {10, 14}, {4, 0xFF}, {5, 0x0F}, {6, 17}}, 3},
        {"envelope on B with tone", {{7, 0x3D}, {9, 0x10}, {2, 100}, {11, 40}, {13, 14}}, 3},
        {"envelope period 0 on C", {{7, 0x3F}, {10, 0x1F}, {11, 0}, {12, 0}, {13, 10}}, 1},
        {"all three with envelope and noise", {{7, 0x18}, {8, 0x10}, {9, 13}, {10, 7}, {0, 33}, {2, 77},
                                               {4, 250}, {6, 9}, {11, 0x20}, {12, 1}, {13, 8}}, 3},
        // Noise that no audible channel takes still runs on.
        {"noise on silent A, tone B", {{7, 0x35}, {8, 0}, {9, 12}, {2, 40}, {6, 3}}, 2},
        {"noise under an envelope rising from silence", {{7, 0x36}, {8, 0x10}, {0, 20}, {6, 2}, {11, 2}, {13, 13}}, 2},
    };
    for (int shape = 0; shape < 16; shape++)
        setups.push_back({"envelope shape", {{7, 0x3F}, {8, 0x10}, {11, 3}, {13, shape}}, 1});

    for (const ChipSetup &s : setups) {
        psg.configure(160256, capture);
        out.clear();
        for (auto [r, v] : s.regs) set(r, v);
        frames(s.frames);
        std::vector<float> want = modelRun(s, psg.volume, samplesIn(s.frames, 160256));
        ASSERT_EQ(out.size(), want.size()) << s.name;
        std::size_t bad = 0;
        for (std::size_t i = 0; i < want.size() && bad < 3; i++) {
            if (std::fabs(out[i] - want[i]) > 1e-6f) {
                ADD_FAILURE() << s.name << " (R13=" << int(psg.readRegister(13)) << "): sample " << i
                              << " is " << out[i] << ", model " << want[i];
                bad++;
            }
        }
    }
}

// Noise that no audible channel takes is moved on many steps at once: the
// register, its output (bit 0) and the countdown end where the model's
// steps one by one leave them.
TEST_F(Psg, UnheardNoiseEndsWhereItsStepsLeaveIt)
{
    const ChipSetup cases[] = {
        {"all silent, noise on A, period 1", {{7, 0x30}, {6, 1}}, 3},
        {"all silent, noise everywhere, period 31", {{7, 0x00}, {6, 31}}, 7},
        {"tones off, noise on all, period 0", {{7, 0x07}, {6, 0}}, 5},
        {"tone B heard, noise on silent A", {{7, 0x35}, {9, 12}, {2, 40}, {6, 2}}, 2},
        {"noise heard on C at level 0 of A", {{7, 0x1E}, {6, 7}}, 4},
    };
    for (const ChipSetup &c : cases) {
        psg.configure(160256, capture);
        for (auto [r, v] : c.regs) set(r, v);
        frames(c.frames);
        const std::int64_t period = std::max(psg.readRegister(6) & 31, 1) * K;
        const std::int64_t elapsed = samplesIn(c.frames, 160256) * kSample;
        const std::int64_t steps = elapsed / period;
        NoiseModel model;
        model.at(steps);
        EXPECT_EQ(psg.noiseRegister, model.state) << c.name << ": " << steps << " steps";
        EXPECT_EQ(psg.noiseOutput, (model.state & 1) ? 0xFF : 0x00) << c.name;
        EXPECT_EQ(psg.noiseCountdown, (steps + 1) * period - elapsed) << c.name;
    }
}

TEST_F(Psg, EnvelopeShapesEndWhereTheDatasheetSays)
{
    struct Case { int shape; bool holds; std::int32_t end; };
    const Case cases[] = {
        {0, true, 0}, {1, true, 0}, {2, true, 0}, {3, true, 0},
        {4, true, 0}, {5, true, 0}, {6, true, 0}, {7, true, 0},
        {8, false, 0}, {9, true, 0}, {10, false, 0}, {11, true, 32767},
        {12, false, 0}, {13, true, 32767}, {14, false, 0}, {15, true, 0},
    };
    for (const Case &c : cases) {
        psg.configure(160256, capture);
        set(8, 0x10);
        set(11, 1);
        set(13, c.shape);
        std::int32_t start = psg.envAmplitude;
        EXPECT_EQ(start, (c.shape & 4) ? 0 : 32767) << "shape " << c.shape;
        frames(1); // 882 samples, more than 100 envelope cycles
        EXPECT_EQ(psg.envHolding, c.holds) << "shape " << c.shape;
        if (c.holds) {
            EXPECT_EQ(psg.envAmplitude, c.end) << "shape " << c.shape;
            EXPECT_EQ(psg.amplitude[0], c.end);
        }
    }
}

TEST_F(Psg, EnvelopePeriodZeroStepsTwiceAsFastAsPeriodOne)
{
    std::vector<std::int32_t> traces[2];
    for (int p = 0; p < 2; p++) {
        psg.configure(160256, capture);
        env.clear();
        set(8, 0x10);
        set(11, p);
        set(13, 10); // triangle: never holds
        frames(2);
        traces[p] = env;
    }
    ASSERT_EQ(traces[0].size(), 1764u);
    for (std::size_t j = 1; 2 * j <= traces[1].size(); j++)
        ASSERT_EQ(traces[0][j - 1], traces[1][2 * j - 1]) << "after " << j << " samples";
    std::set<std::int32_t> levels(traces[0].begin(), traces[0].end());
    EXPECT_EQ(levels.size(), 32u) << "the triangle passes every level";
}

TEST_F(Psg, NothingIsRenderedWithoutASink)
{
    psg.configure(160256, nullptr);
    set(7, 0x3F);
    set(8, 15);
    psg.endFrame();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(psg.rendered, 0);
}

// The machine: writes through $FF8800/$FF8802 reach the generator, and every
// VBL hands a frame's samples to the audio output's ring.
TEST(PsgMachine, BusWritesAndFramesFeedTheRing)
{
    zelvor::AtariST m;
    m.selectMonitor(0);
    std::string path = testrom::loopRom().write("psg.img");
    ASSERT_TRUE(m.loadRom(path.c_str()));
    std::remove(path.c_str());
    m.reset(true);
    ASSERT_EQ(zelvor::AudioOutput::current(), m.audio);

    m.write8(0xFF8800, 7);
    m.write8(0xFF8802, 0x3E);
    m.write8(0xFF8800, 8);
    m.write8(0xFF8802, 15);
    m.write8(0xFF8800, 0);
    m.write8(0xFF8802, 100);
    EXPECT_EQ(m.psg->readRegister(7), 0x3E);
    EXPECT_EQ(m.psg->tonePeriod[0], 100 * K);
    EXPECT_EQ(m.psg->amplitude[0], 32767);

    m.resume();
    for (int i = 0; i < 4; i++) m.runFrame();
    m.pause();
    ASSERT_GE(m.sched->frameCount, 3u);
    EXPECT_EQ(std::int64_t(m.audio->available()), samplesIn(std::int64_t(m.sched->frameCount), 160256));
    std::vector<float> drained(m.audio->available());
    m.audio->volume.store(1.0f);
    m.audio->fillBuffer(drained.data(), drained.size());
    int rising = 0;
    for (std::size_t i = 1; i < drained.size(); i++)
        if (drained[i - 1] < 0.0f && drained[i] >= 0.0f) rising++;
    // 1250 Hz for about 60 ms, the first cycles still lifted by the DC offset.
    EXPECT_NEAR(rising, 1250.0 * double(drained.size()) / 44100.0, 3.0);
}

} // namespace
