#include "AudioOutput.h"

namespace zelvor {

static std::atomic<AudioOutput *> g_audioSink{nullptr};

AudioOutput *audioSink() { return g_audioSink.load(); }

AudioOutput::AudioOutput() { g_audioSink.store(this); }

AudioOutput::~AudioOutput()
{
    stop();
    AudioOutput *self = this;
    g_audioSink.compare_exchange_strong(self, nullptr);
}

void AudioOutput::start() { running.store(true); }

void AudioOutput::stop() { running.exchange(false); }

void AudioOutput::push(float sample)
{
    std::lock_guard<std::mutex> lock(ringMutex);
    if (fill == kRingSize) return; // full: the newest sample is dropped
    ring[writePos] = sample;
    writePos = (writePos + 1) % kRingSize;
    fill++;
}

std::size_t AudioOutput::available()
{
    std::lock_guard<std::mutex> lock(ringMutex);
    return fill;
}

} // namespace zelvor
