#include "AudioOutput.h"

#include "../machine/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelvor {

namespace {
constexpr const char *kSilentLine = "No audio output device: running silent";
std::atomic<AudioOutput *> g_currentOutput{nullptr};
std::atomic<AudioQueueFactory> g_queueFactory{nullptr};
} // namespace

AudioQueue::~AudioQueue() = default;

AudioOutput::AudioOutput() { g_currentOutput.store(this); }

AudioOutput::~AudioOutput()
{
    stop();
    delete queue;
    queue = nullptr;
    // The sink is a plain function: it must never find a destroyed output.
    AudioOutput *self = this;
    g_currentOutput.compare_exchange_strong(self, nullptr);
}

AudioOutput *AudioOutput::current() { return g_currentOutput.load(std::memory_order_acquire); }

void AudioOutput::pushSample(float sample)
{
    if (AudioOutput *out = current()) out->push(sample);
}

void AudioOutput::setQueueFactory(AudioQueueFactory factory) { g_queueFactory.store(factory); }

void AudioOutput::fillBuffer(float *out, std::size_t count)
{
    if (!enabled.load(std::memory_order_relaxed)) {
        // Muted: the ring is left alone, so what waits there plays on unmute.
        std::memset(out, 0, count * sizeof(float));
        return;
    }
    std::uint32_t r = readIndex.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; i++) {
        // The write index is read afresh per slot: samples pushed during the
        // fill are taken at once.
        if (r == writeIndex.load(std::memory_order_acquire)) {
            out[i] = 0.0f;
            continue;
        }
        out[i] = ring[r] * volume.load(std::memory_order_relaxed);
        r = (r + 1) & kRingMask;
        readIndex.store(r, std::memory_order_release);
    }
}

void AudioOutput::fillBytes(void *data, std::size_t bytes)
{
    std::size_t n = bytes / sizeof(float);
    if (n == 0) return;
    if (!enabled.load(std::memory_order_relaxed)) {
        // Muted, the whole buffer is silence, a trailing partial slot included.
        std::memset(data, 0, bytes);
        return;
    }
    float buffer[kBufferSamples];
    auto *dst = static_cast<unsigned char *>(data);
    while (n > 0) {
        std::size_t chunk = n < kBufferSamples ? n : kBufferSamples;
        fillBuffer(buffer, chunk);
        std::memcpy(dst, buffer, chunk * sizeof(float));
        dst += chunk * sizeof(float);
        n -= chunk;
    }
}

double AudioOutput::pace()
{
    if (!running.load(std::memory_order_relaxed)) {
        fillAverage = -1.0;
        return 1.0;
    }
    // A skip emptied what the average remembers.
    const std::uint32_t skipped = skips.load(std::memory_order_acquire);
    if (skipped != skipsSeen) {
        skipsSeen = skipped;
        fillAverage = -1.0;
    }
    const double fill = double(available());
    fillAverage = fillAverage < 0.0 ? fill : fillAverage + (fill - fillAverage) * kFillSmoothing;
    const double trim = (double(kTargetFill) - fillAverage) * kPaceGain;
    return 1.0 + std::clamp(trim, -kMaxTrim, kMaxTrim);
}

std::size_t AudioOutput::skipStale()
{
    // Muted, the ring is left as it is; the first fill after it catches up.
    if (!enabled.load(std::memory_order_relaxed)) return 0;
    const std::size_t waiting = available();
    if (waiting <= kStaleFill) return 0;
    const std::uint32_t w = writeIndex.load(std::memory_order_acquire);
    readIndex.store((w - std::uint32_t(kTargetFill)) & kRingMask, std::memory_order_release);
    skips.fetch_add(1, std::memory_order_release);
    return waiting - kTargetFill;
}

bool AudioOutput::createQueue()
{
    AudioQueueFactory factory = g_queueFactory.load();
    queue = factory ? factory(*this) : nullptr;
    if (!queue && !silenceLogged) {
        silenceLogged = true;
        // The log window may not be open yet: the terminal hears of it too.
        Logger::instance().log("YM", kSilentLine);
        std::fprintf(stderr, "[AUDIO] %s\n", kSilentLine);
    }
    return queue != nullptr;
}

bool AudioOutput::start()
{
    if (running.load()) return true;
    if (!queue && !createQueue()) return false;
    if (!queue->start()) return false;
    running.store(true);
    return true;
}

void AudioOutput::stop()
{
    if (!running.exchange(false)) return;
    if (queue) queue->stop();
}

} // namespace zelvor
