// Audio output: the lock-free ring of 8192 float samples between the sound
// generator (emulation thread, the only producer) and the host audio queue
// (its own thread, the only consumer), with the enabled switch and volume.
// The host queue is a small platform layer (see AudioQueue); without one the
// machine runs silent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zelvor {

class AudioOutput;

// The host's audio queue as the platform layer provides it. It plays 44100 Hz
// mono 32-bit float samples and pulls them with AudioOutput::fillBuffer on
// its own thread, in buffers of AudioOutput::kBufferSamples.
class AudioQueue {
public:
    virtual ~AudioQueue();
    // Primes the buffers from the ring and starts playback.
    virtual bool start() = 0;
    // Stops at once; what is queued is not drained.
    virtual void stop() = 0;
};

// Makes the host queue for an output; null when there is no audio device.
using AudioQueueFactory = AudioQueue *(*)(AudioOutput &output);

class AudioOutput {
public:
    static constexpr std::uint32_t kRingSize = 8192;
    static constexpr std::uint32_t kRingMask = kRingSize - 1;
    static constexpr int kBufferCount = 3;
    static constexpr std::size_t kBufferBytes = 4096;
    static constexpr std::size_t kBufferSamples = kBufferBytes / sizeof(float);
    static constexpr int kSampleRate = 44100;
    // What waits in the ring just after a frame's samples went in, on
    // average: two and a half 50 Hz frames, 50 ms. A host that takes 20 ms
    // at a time, now and then two such takes between frames, still finds a
    // full take waiting when a frame comes late on a busy machine.
    static constexpr std::size_t kTargetFill = 2205;
    // Twice that waiting means the host took nothing for a while (a stream
    // that starts, a stall): what is older than the mark is stale.
    static constexpr std::size_t kStaleFill = 2 * kTargetFill;
    // The pace moves by kPaceGain per sample off the mark, at most by
    // kMaxTrim either way: enough for a run loop that wakes late on a busy
    // host, and only a tempo change (the generator's pitch does not follow
    // it), of the music's register writes against the CPU's time.
    static constexpr double kPaceGain = 2e-5;
    static constexpr double kMaxTrim = 0.02;
    // The fill is averaged over about 16 frames: the host takes its samples
    // in bursts of its own, so one frame's fill says little.
    static constexpr double kFillSmoothing = 1.0 / 16.0;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // The sound generator's sink: pushes into the current output, if any.
    static void pushSample(float sample);
    // The process's current output: the newest one, until it is destroyed.
    static AudioOutput *current();
    // Installs the platform layer used by every later queue creation.
    static void setQueueFactory(AudioQueueFactory factory);

    // Producer side (emulation thread). A full ring drops the new sample.
    void push(float sample)
    {
        std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
        std::uint32_t next = (w + 1) & kRingMask;
        if (next == readIndex.load(std::memory_order_acquire)) return;
        ring[w] = sample;
        writeIndex.store(next, std::memory_order_release);
    }

    // Consumer side (the host queue's thread): fills count slots, from the
    // ring scaled by the volume, then silence once the ring runs dry.
    void fillBuffer(float *out, std::size_t count);
    // The same on a byte buffer; a trailing partial sample is left alone
    // unless the output is muted, which silences every byte.
    void fillBytes(void *data, std::size_t bytes);
    // Consumer side, before a fill: when more than kStaleFill samples wait,
    // the oldest go and kTargetFill are left, so what plays is current
    // again. Returns how many went.
    std::size_t skipStale();

    // Samples waiting in the ring.
    std::size_t available() const
    {
        std::uint32_t w = writeIndex.load(std::memory_order_acquire);
        std::uint32_t r = readIndex.load(std::memory_order_acquire);
        return (w - r) & kRingMask;
    }

    // Producer side, once a frame: the trim of the sound's pace (samples per
    // frame over the emulated clock's share) that holds the ring near
    // kTargetFill while the host plays it; 1 while it does not.
    double pace();

    bool start();
    void stop();
    bool isRunning() const { return running.load(); }
    bool hasQueue() const { return queue != nullptr; }

    std::atomic<bool> enabled{true};
    // Gain applied while draining; set from the UI thread, read by the audio thread.
    std::atomic<float> volume{0.5f};

    std::atomic<std::uint32_t> writeIndex{0};
    std::atomic<std::uint32_t> readIndex{0};

    // The audio thread must never wait on the emulation thread.
    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free);

private:
    bool createQueue();

    AudioQueue *queue = nullptr;
    std::atomic<bool> running{false};
    bool silenceLogged = false;
    // Producer side: the fill averaged over frames, none while the host
    // does not play or after a skip, which the consumer counts.
    double fillAverage = -1.0;
    std::uint32_t skipsSeen = 0;
    std::atomic<std::uint32_t> skips{0};
    float ring[kRingSize] = {};
};

} // namespace zelvor
