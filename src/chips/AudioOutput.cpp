#include "AudioOutput.h"

#include "../machine/Logger.h"

#include <cstring>

namespace zelvor {

namespace {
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

bool AudioOutput::createQueue()
{
    AudioQueueFactory factory = g_queueFactory.load();
    queue = factory ? factory(*this) : nullptr;
    if (!queue && !silenceLogged) {
        silenceLogged = true;
        Logger::instance().log("YM", "No audio output device: running silent");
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
