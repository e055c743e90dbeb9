// Audio output: the 8192-entry sample ring between the sound generator and
// the host audio queue, with the enabled switch and volume.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zelvor {

class AudioOutput {
public:
    static constexpr std::size_t kRingSize = 8192;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    void start();
    void stop();
    bool isRunning() const { return running.load(); }
    void push(float sample);
    std::size_t available();

    std::atomic<std::uint8_t> enabled{1};
    std::atomic<float> volume{1.0f};

private:
    std::atomic<bool> running{false};
    std::mutex ringMutex;
    std::array<float, kRingSize> ring{};
    std::size_t readPos = 0, writePos = 0, fill = 0;
};

AudioOutput *audioSink();

} // namespace zelvor
