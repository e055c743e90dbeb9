// The audio output: ring limits, draining with volume and mute, the queue's
// start/stop life cycle behind a stand-in host queue, the silent machine
// without an audio device, and the process-wide current output.
#include "chips/AudioOutput.h"
#include "chips/PsgGenerator.h"
#include "machine/AtariST.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "machine/atarist_bridge.h"
#include "../machine/TestRom.h"
#include "sound_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using zelvor::AudioOutput;
using zelvor::AudioQueue;
using soundtest::samplesIn;

namespace {

// A host queue that records what the output asks of it. Like the real one,
// start primes its buffers from the ring.
struct FakeQueue : AudioQueue {
    static inline int created = 0, destroyed = 0;
    static inline bool failStart = false;
    static inline FakeQueue *last = nullptr;
    explicit FakeQueue(AudioOutput &o) : out(o)
    {
        created++;
        last = this;
    }
    ~FakeQueue() override
    {
        destroyed++;
        if (last == this) last = nullptr;
    }
    bool start() override
    {
        starts++;
        if (failStart) return false;
        for (auto &b : buffers) out.fillBuffer(b.data(), b.size());
        return true;
    }
    void stop() override { stops++; }
    AudioOutput &out;
    int starts = 0, stops = 0;
    std::vector<float> buffers[AudioOutput::kBufferCount] = {
        std::vector<float>(AudioOutput::kBufferSamples), std::vector<float>(AudioOutput::kBufferSamples),
        std::vector<float>(AudioOutput::kBufferSamples)};
};

bool g_noDevice = false;
AudioQueue *makeFake(AudioOutput &o) { return g_noDevice ? nullptr : new FakeQueue(o); }

class Audio : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeQueue::created = FakeQueue::destroyed = 0;
        FakeQueue::failStart = false;
        g_noDevice = false;
        AudioOutput::setQueueFactory(makeFake);
    }
    void TearDown() override { AudioOutput::setQueueFactory(nullptr); }
};

int countLines(const std::string &text)
{
    auto lines = zelvor::Logger::instance().lines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string &l) { return l.find(text) != std::string::npos; }));
}

TEST_F(Audio, ConstructionDefaults)
{
    AudioOutput out;
    EXPECT_TRUE(out.enabled.load());
    EXPECT_FLOAT_EQ(out.volume.load(), 0.5f);
    EXPECT_FALSE(out.isRunning());
    EXPECT_FALSE(out.hasQueue()) << "no queue before the first start";
    EXPECT_EQ(out.available(), 0u);
    EXPECT_EQ(out.writeIndex.load(), 0u);
    EXPECT_EQ(out.readIndex.load(), 0u);
}

TEST_F(Audio, RingHoldsAtMost8191Samples)
{
    AudioOutput out;
    for (int i = 0; i < 8191; i++) out.push(float(i));
    EXPECT_EQ(out.available(), 8191u);
    EXPECT_EQ(out.writeIndex.load(), 8191u);
    out.push(-1.0f);
    EXPECT_EQ(out.available(), 8191u) << "a full ring drops the new sample";
    EXPECT_EQ(out.writeIndex.load(), 8191u);

    out.volume.store(1.0f);
    std::vector<float> got(8192, 99.0f);
    out.fillBuffer(got.data(), got.size());
    for (int i = 0; i < 8191; i++) ASSERT_EQ(got[i], float(i)) << i;
    EXPECT_EQ(got[8191], 0.0f) << "the dropped sample never plays";

    // The indices wrap at 8192: a second round through the ring keeps order.
    for (int i = 0; i < 5000; i++) out.push(float(i));
    EXPECT_EQ(out.available(), 5000u);
    out.fillBuffer(got.data(), 5000);
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[4999], 4999.0f);
    EXPECT_EQ(out.readIndex.load(), (8191u + 5000u) & 0x1FFF);
}

TEST_F(Audio, BufferTakesTheRingThenSilence)
{
    struct Case { int waiting; float volume; };
    for (Case c : {Case{100, 0.5f}, Case{0, 0.5f}, Case{1024, 2.0f}, Case{3000, 0.25f}}) {
        AudioOutput out;
        out.volume.store(c.volume);
        for (int i = 0; i < c.waiting; i++) out.push(0.001f * float(i + 1));
        std::vector<float> buf(AudioOutput::kBufferSamples, 42.0f);
        out.fillBuffer(buf.data(), buf.size());
        int taken = std::min(c.waiting, 1024);
        for (int i = 0; i < taken; i++) ASSERT_FLOAT_EQ(buf[i], 0.001f * float(i + 1) * c.volume) << i;
        for (int i = taken; i < 1024; i++) ASSERT_EQ(buf[i], 0.0f) << i;
        EXPECT_EQ(out.available(), std::size_t(c.waiting - taken));
    }
}

TEST_F(Audio, MutedBuffersAreSilentAndLeaveTheRing)
{
    AudioOutput out;
    out.volume.store(1.0f);
    for (int i = 0; i < 300; i++) out.push(0.25f);
    out.enabled.store(false);
    std::vector<float> buf(AudioOutput::kBufferSamples, 7.0f);
    out.fillBuffer(buf.data(), buf.size());
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(out.available(), 300u);
    for (int i = 0; i < 20000; i++) out.push(0.5f);
    EXPECT_EQ(out.available(), 8191u) << "muted, the ring fills up to full";

    out.enabled.store(true);
    out.fillBuffer(buf.data(), buf.size());
    EXPECT_EQ(buf[0], 0.25f) << "the samples from before the mute play first";
    EXPECT_EQ(buf[299], 0.25f);
    EXPECT_EQ(buf[300], 0.5f);
}

TEST_F(Audio, ByteBuffersHoldWholeSamples)
{
    AudioOutput out;
    out.volume.store(1.0f);
    for (int i = 0; i < 3000; i++) out.push(float(i));
    std::vector<unsigned char> bytes(4 * 2500 + 3, 0xEE);
    out.fillBytes(bytes.data() + 1, bytes.size() - 1); // unaligned, with a partial sample at the end
    std::vector<float> got(2500);
    std::memcpy(got.data(), bytes.data() + 1, 4 * 2500);
    for (int i = 0; i < 2500; i++) ASSERT_EQ(got[i], float(i));
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes.back(), 0xEE) << "a partial sample slot is left alone";
    EXPECT_EQ(out.available(), 500u);

    // Muted: every byte of the buffer is silence and the ring is not touched.
    out.enabled.store(false);
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    out.fillBytes(bytes.data() + 1, 4 * 3 + 3);
    EXPECT_EQ(bytes[0], 0xEE);
    for (std::size_t i = 1; i <= 15; i++) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[16], 0xEE);
    out.fillBytes(bytes.data() + 20, 3);
    EXPECT_EQ(bytes[20], 0xEE) << "below one sample nothing is written";
    EXPECT_EQ(out.available(), 500u);
}

TEST_F(Audio, StartCreatesOneQueueAndPrimesOnce)
{
    AudioOutput out;
    out.volume.store(1.0f);
    for (int i = 0; i < 2000; i++) out.push(1.0f);
    EXPECT_TRUE(out.start());
    EXPECT_TRUE(out.start());
    EXPECT_TRUE(out.isRunning());
    ASSERT_EQ(FakeQueue::created, 1);
    FakeQueue *q = FakeQueue::last;
    EXPECT_EQ(q->starts, 1) << "the second start finds it running";
    EXPECT_EQ(q->buffers[0][1023], 1.0f);
    EXPECT_EQ(q->buffers[1][975], 1.0f);
    EXPECT_EQ(q->buffers[1][976], 0.0f) << "primed from the ring, then silence";
    EXPECT_EQ(out.available(), 0u);

    out.stop();
    EXPECT_FALSE(out.isRunning());
    EXPECT_EQ(q->stops, 1);
    out.stop();
    EXPECT_EQ(q->stops, 1) << "stopping a stopped output does nothing";

    for (int i = 0; i < 10; i++) out.push(0.75f);
    EXPECT_EQ(out.available(), 10u) << "stopped, the ring keeps its samples";
    EXPECT_TRUE(out.start());
    EXPECT_EQ(FakeQueue::created, 1) << "a restart keeps the queue";
    EXPECT_EQ(q->starts, 2);
    EXPECT_EQ(q->buffers[0][0], 0.75f) << "what waited plays first";
}

TEST_F(Audio, FailedStartKeepsTheQueueAndTriesAgain)
{
    AudioOutput out;
    FakeQueue::failStart = true;
    EXPECT_FALSE(out.start());
    EXPECT_FALSE(out.isRunning());
    EXPECT_TRUE(out.hasQueue());
    FakeQueue::failStart = false;
    EXPECT_TRUE(out.start());
    EXPECT_EQ(FakeQueue::created, 1);
    EXPECT_EQ(FakeQueue::last->starts, 2);
}

TEST_F(Audio, DestructionStopsAndDisposesTheQueue)
{
    {
        AudioOutput out;
        ASSERT_TRUE(out.start());
        FakeQueue *q = FakeQueue::last;
        EXPECT_EQ(q->stops, 0);
    }
    EXPECT_EQ(FakeQueue::destroyed, 1);
    {
        AudioOutput never;
        never.stop();
    }
    EXPECT_EQ(FakeQueue::created, 1) << "an output never started makes no queue";
    EXPECT_EQ(FakeQueue::destroyed, 1);
}

TEST_F(Audio, WithoutADeviceTheOutputStaysSilentAndSaysSoOnce)
{
    g_noDevice = true;
    const std::string line = "No audio output device: running silent";
    int before = countLines(line);
    AudioOutput out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(out.start());
    EXPECT_FALSE(out.start());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[AUDIO] " + line + "\n") << "standard error hears of it once too";
    out.stop();
    EXPECT_FALSE(out.isRunning());
    EXPECT_FALSE(out.hasQueue());
    EXPECT_EQ(countLines(line), before + 1);
    out.push(0.5f);
    EXPECT_EQ(out.available(), 1u) << "the ring works without a queue";

    g_noDevice = false;
    EXPECT_TRUE(out.start()) << "a device that appears later is used";
    EXPECT_EQ(countLines(line), before + 1);
}

// The pace: 1 while the host does not play; while it does, above 1 when the
// ring holds less than its mark, below when it holds more, moving with the
// fill averaged over frames and never by more than kMaxTrim.
TEST_F(Audio, PaceHoldsTheRingNearItsMark)
{
    AudioOutput out;
    for (int i = 0; i < 100; i++) out.push(0.0f);
    EXPECT_EQ(out.pace(), 1.0) << "not playing: the emulated time as it is";
    ASSERT_TRUE(out.start());
    out.fillBuffer(std::vector<float>(AudioOutput::kBufferSamples).data(), AudioOutput::kBufferSamples);

    struct Case { std::size_t fill; double low, high; };
    const Case cases[] = {
        {AudioOutput::kTargetFill, 1.0, 1.0},
        {AudioOutput::kTargetFill - 200, 1.0 + 200 * AudioOutput::kPaceGain, 1.0 + 200 * AudioOutput::kPaceGain},
        {AudioOutput::kTargetFill + 400, 1.0 - 400 * AudioOutput::kPaceGain, 1.0 - 400 * AudioOutput::kPaceGain},
        {0, 1.0 + AudioOutput::kMaxTrim, 1.0 + AudioOutput::kMaxTrim},
        {8000, 1.0 - AudioOutput::kMaxTrim, 1.0 - AudioOutput::kMaxTrim},
    };
    for (const Case &c : cases) {
        out.stop();
        EXPECT_EQ(out.pace(), 1.0);
        ASSERT_TRUE(out.start());
        FakeQueue::last->out.readIndex.store(out.writeIndex.load()); // empty, as the host left it
        for (std::size_t i = 0; i < c.fill; i++) out.push(0.0f);
        double p = out.pace();
        EXPECT_NEAR(p, c.low, 1e-12) << "fill " << c.fill << ": the first frame's fill is the average";
        EXPECT_LE(p, c.high + 1e-12);
    }

    // One frame off the mark moves the average by a sixteenth of it.
    out.stop();
    EXPECT_EQ(out.pace(), 1.0);
    ASSERT_TRUE(out.start());
    out.readIndex.store(out.writeIndex.load());
    for (std::size_t i = 0; i < AudioOutput::kTargetFill; i++) out.push(0.0f);
    EXPECT_EQ(out.pace(), 1.0);
    for (int i = 0; i < 1600; i++) out.push(0.0f);
    EXPECT_NEAR(out.pace(), 1.0 - 100 * AudioOutput::kPaceGain, 1e-12);
}

// Before a fill the consumer drops what waited too long: more than
// kStaleFill samples leave the newest kTargetFill, in order. A ring within
// bounds, or a muted one, is left alone.
TEST_F(Audio, StaleSamplesGoBeforeAFill)
{
    AudioOutput out;
    out.volume.store(1.0f);
    for (std::size_t i = 0; i < AudioOutput::kStaleFill; i++) out.push(float(i));
    EXPECT_EQ(out.skipStale(), 0u);
    EXPECT_EQ(out.available(), AudioOutput::kStaleFill);

    for (int i = 0; i < 4000; i++) out.push(float(AudioOutput::kStaleFill + std::size_t(i)));
    ASSERT_EQ(out.available(), 8191u);
    out.enabled.store(false);
    EXPECT_EQ(out.skipStale(), 0u) << "muted, the ring stays as it is";
    out.enabled.store(true);
    EXPECT_EQ(out.skipStale(), 8191u - AudioOutput::kTargetFill);
    ASSERT_EQ(out.available(), AudioOutput::kTargetFill);
    std::vector<float> got(AudioOutput::kTargetFill);
    out.fillBuffer(got.data(), got.size());
    for (std::size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], float(8191 - AudioOutput::kTargetFill + i)) << i;
}

// A minute of paced frames against a host that takes its samples on a clock
// of its own: the run loop's frame lengths in whole microseconds and up to
// 0.3 ms of lateness every frame; the host's 20 ms takes (two at once when
// its buffer has room for both) on a clock up to 300 ppm off, starting 2 s
// late as a new stream does. Its first take skips what went stale; from
// then on the ring never runs dry under a take, never fills up and needs
// no skip, at 50, 60 and 71 Hz.
TEST_F(Audio, PacedRingNeitherEmptiesNorOverflowsInAMinute)
{
    struct Case { std::int64_t cycles; double hostPpm; };
    const Case cases[] = {
        {160256, 0.0}, {160256, 300.0}, {160256, -300.0},
        {133604, 0.0}, {133604, 300.0}, {133604, -300.0},
        {112224, 120.0},
    };
    for (const Case &c : cases) {
        AudioOutput out;
        zelvor::PsgGenerator psg;
        psg.configure(c.cycles, &AudioOutput::pushSample);
        ASSERT_TRUE(out.start());
        const double frameUs = std::floor(double(c.cycles) * 1e6 / ATARIST_CPU_CLOCK_HZ);
        const double takeUs = 20000.0, take = 882.0;
        const double drainPerUs = 44100.0 * (1.0 + c.hostPpm * 1e-6) / 1e6;
        // What the host holds, draining at its rate once it plays; a new
        // stream starts with its buffer full, primed at its start.
        const double hostCapacity = 4096.0;
        double hostBuffer = hostCapacity;
        const double hostStart = 2e6, judged = hostStart + 1e6;
        double now = 0.0, nextFrame = 0.0, nextTake = hostStart;
        unsigned lateness = 12345;
        std::size_t minBeforeTake = SIZE_MAX, maxFill = 0, skipped = 0;
        double minHost = 1e9, paceLow = 2.0, paceHigh = 0.0;
        bool firstTake = true;
        while (now < 60e6) {
            const double next = std::min(nextFrame, nextTake);
            if (now >= hostStart) hostBuffer = std::max(0.0, hostBuffer - (next - now) * drainPerUs);
            now = next;
            if (now >= judged) minHost = std::min(minHost, hostBuffer);
            if (now == nextFrame) {
                psg.endFrame();
                psg.setPace(out.pace());
                if (now >= judged) paceLow = std::min(paceLow, psg.pace), paceHigh = std::max(paceHigh, psg.pace);
                if (now >= judged) maxFill = std::max(maxFill, out.available());
                // The loop sleeps to the deadline and wakes up to 0.3 ms late.
                lateness = lateness * 1103515245u + 12345u;
                nextFrame = now + frameUs + double((lateness >> 16) % 300);
                continue;
            }
            for (int n = 0; n < 2 && hostCapacity - hostBuffer >= take; n++) {
                if (now >= judged) minBeforeTake = std::min(minBeforeTake, out.available());
                const std::size_t skip = out.skipStale();
                if (firstTake) EXPECT_GT(skip, 0u) << "the ring filled up while nobody took from it";
                else skipped += skip;
                firstTake = false;
                std::vector<float> chunk(882);
                out.fillBuffer(chunk.data(), chunk.size());
                hostBuffer += take;
            }
            nextTake = now + takeUs;
        }
        const std::string what = std::to_string(c.cycles) + " cycles, host " + std::to_string(int(c.hostPpm)) + " ppm";
        EXPECT_GE(minBeforeTake, std::size_t(take)) << what << ": a take found the ring short";
        EXPECT_LT(maxFill, std::size_t(AudioOutput::kRingMask)) << what << ": the ring filled up";
        EXPECT_EQ(skipped, 0u) << what;
        EXPECT_GT(minHost, 0.0) << what << ": the host ran dry";
        EXPECT_GT(paceLow, 1.0 - AudioOutput::kMaxTrim) << what << ": the pace is never pinned at its bound";
        EXPECT_LT(paceHigh, 1.0 + AudioOutput::kMaxTrim) << what;
    }
}

TEST_F(Audio, CurrentOutputIsClearedWhenDestroyed)
{
    auto *first = new AudioOutput();
    EXPECT_EQ(AudioOutput::current(), first);
    auto *second = new AudioOutput();
    EXPECT_EQ(AudioOutput::current(), second);
    delete first;
    EXPECT_EQ(AudioOutput::current(), second) << "an older output leaves the newer one in place";
    AudioOutput::pushSample(0.125f);
    EXPECT_EQ(second->available(), 1u);
    delete second;
    EXPECT_EQ(AudioOutput::current(), nullptr);
    AudioOutput::pushSample(0.125f); // dropped, with nothing to reach
}

// On the machine with a host queue: resume starts it, reset and pause stop it
// but keep the queue and the ring, the next resume plays what waited first,
// the bridge reaches the switch and the volume, and destruction disposes the
// queue and leaves no current output behind.
TEST_F(Audio, MachineDrivesTheOutputThroughItsLife)
{
    auto *m = new zelvor::AtariST();
    auto h = reinterpret_cast<atarist_handle>(m);
    m->selectMonitor(0);
    std::string path = testrom::loopRom().write("audio_life.img");
    ASSERT_TRUE(m->loadRom(path.c_str()));
    std::remove(path.c_str());
    m->reset(true);
    ASSERT_EQ(AudioOutput::current(), m->audio);
    EXPECT_EQ(FakeQueue::created, 0) << "no queue before the first resume";

    EXPECT_TRUE(atarist_get_audio_enabled(h));
    EXPECT_FLOAT_EQ(atarist_get_volume(h), 0.5f);
    atarist_set_volume(h, 1.0f);
    EXPECT_FLOAT_EQ(m->audio->volume.load(), 1.0f);
    atarist_set_audio_enabled(h, false);
    EXPECT_FALSE(m->audio->enabled.load());
    EXPECT_FALSE(atarist_get_audio_enabled(h));
    atarist_set_audio_enabled(h, true);

    atarist_resume(h);
    ASSERT_EQ(FakeQueue::created, 1);
    FakeQueue *q = FakeQueue::last;
    EXPECT_TRUE(m->audio->isRunning());
    EXPECT_EQ(q->starts, 1);

    // A tone-off level step: every sample of the frame is above zero.
    m->write8(0xFF8800, 7);
    m->write8(0xFF8802, 0x3F);
    m->write8(0xFF8800, 8);
    m->write8(0xFF8802, 15);
    for (int i = 0; i < 3; i++) m->runFrame();
    std::size_t waiting = m->audio->available();
    ASSERT_GE(m->sched->frameCount, 2u);
    // The ring is below its mark: after the first frame the pace hands the
    // host a little more than the frames' share.
    const std::int64_t share = samplesIn(std::int64_t(m->sched->frameCount));
    EXPECT_GT(std::int64_t(waiting), share);
    EXPECT_LE(double(waiting), double(share) + double(m->sched->frameCount) * 882.0 * AudioOutput::kMaxTrim + 1.0);

    atarist_hard_reset(h);
    EXPECT_FALSE(m->audio->isRunning()) << "a reset stops the output";
    EXPECT_EQ(q->stops, 1);
    EXPECT_EQ(m->audio->available(), waiting) << "and keeps the ring";
    atarist_resume(h);
    EXPECT_EQ(FakeQueue::created, 1) << "the queue is kept";
    EXPECT_EQ(q->starts, 2);
    EXPECT_GT(*std::max_element(q->buffers[0].begin(), q->buffers[0].end()), 0.3f)
        << "the samples from before the reset play first";
    EXPECT_EQ(m->audio->available(), waiting > 3 * 1024 ? waiting - 3 * 1024 : 0u);

    atarist_pause(h);
    EXPECT_FALSE(m->audio->isRunning());
    EXPECT_EQ(q->stops, 2);
    atarist_pause(h);
    EXPECT_EQ(q->stops, 2) << "a stopped output is not stopped again";

    atarist_destroy(h);
    EXPECT_EQ(FakeQueue::destroyed, 1);
    EXPECT_EQ(AudioOutput::current(), nullptr);
    AudioOutput::pushSample(0.5f); // nothing left to reach
}

// On the machine, with no audio device: resume goes on silently, the log
// says so once, and frames still fill the ring.
TEST(AudioMachine, RunsSilentWithoutADevice)
{
    AudioOutput::setQueueFactory(nullptr);
    const std::string line = "No audio output device: running silent";
    int before = countLines(line);
    zelvor::AtariST m;
    m.selectMonitor(0);
    std::string path = testrom::loopRom().write("audio.img");
    ASSERT_TRUE(m.loadRom(path.c_str()));
    std::remove(path.c_str());
    m.reset(true);
    m.resume();
    EXPECT_TRUE(m.running.load());
    EXPECT_FALSE(m.audio->isRunning());
    for (int i = 0; i < 3; i++) m.runFrame();
    m.pause();
    m.resume();
    m.runFrame();
    m.pause();
    EXPECT_EQ(countLines(line), before + 1);
    EXPECT_EQ(std::int64_t(m.audio->available()), samplesIn(std::int64_t(m.sched->frameCount)));
    EXPECT_GE(m.sched->frameCount, 3u);
}

// A program that switches the video to 60 Hz gets 735.52 samples a frame
// from then on, so the host is not handed 52900 samples an emulated second.
TEST(AudioMachine, SixtyHertzFramesTakeFewerSamples)
{
    AudioOutput::setQueueFactory(nullptr);
    zelvor::AtariST m;
    m.selectMonitor(0);
    testrom::Rom rom;
    rom.code(0x30, {0x13FC, 0x0000, 0x00FF, 0x820A, 0x60FE}); // move.b #0,$ff820a; bra.s *
    std::string path = rom.write("audio60.img");
    ASSERT_TRUE(m.loadRom(path.c_str()));
    std::remove(path.c_str());
    m.reset(true);
    m.resume();
    for (int i = 0; i < 2; i++) m.runFrame();
    ASSERT_EQ(m.sched->frameCycles, 508 * 263);
    const std::size_t start = m.audio->available();
    for (int i = 0; i < 4; i++) {
        std::size_t before = m.audio->available();
        m.runFrame();
        const std::size_t got = m.audio->available() - before;
        EXPECT_TRUE(got == 735u || got == 736u) << "frame " << i << ": " << got;
    }
    // Four frames of 735.52 samples, the fraction carried from one to the next.
    const std::size_t four = m.audio->available() - start;
    EXPECT_TRUE(four == 2942u || four == 2943u) << four;
    EXPECT_EQ(m.psg->cyclesPerFrame, 508 * 263);
    m.pause();
}

} // namespace
