// The sample ring between two threads, built with ThreadSanitizer: the
// emulation thread pushes, the audio thread drains, the UI thread turns the
// volume. Every sample must arrive once and in order, and no access may race.
#include "chips/AudioOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using zelvor::AudioOutput;

TEST(AudioRingThreads, SamplesCrossInOrderWhileTheVolumeChanges)
{
    AudioOutput out;
    // The knob only ever sets 1 or 2; start at 1 so samples drained before it
    // first turns are not scaled by the default volume.
    out.volume.store(1.0f);
    constexpr int kTotal = 100000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= kTotal;) {
            if (out.available() < AudioOutput::kRingSize - 1) out.push(float(i++));
            else std::this_thread::yield();
        }
    });
    std::thread knob([&] {
        for (int i = 0; !done.load(); i++) {
            out.volume.store((i & 1) ? 2.0f : 1.0f);
            out.enabled.store(true);
            std::this_thread::yield();
        }
    });
    std::vector<float> got;
    got.reserve(kTotal);
    std::vector<float> buf(AudioOutput::kBufferSamples);
    while (int(got.size()) < kTotal) {
        out.fillBuffer(buf.data(), buf.size());
        for (float s : buf)
            if (s != 0.0f) got.push_back(s);
    }
    done.store(true);
    producer.join();
    knob.join();
    for (int i = 0; i < kTotal; i++) {
        float v = float(i + 1);
        ASSERT_TRUE(got[i] == v || got[i] == 2.0f * v) << "sample " << i << " is " << got[i];
    }
    EXPECT_EQ(out.available(), 0u);
}
