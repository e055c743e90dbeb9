// The Qt Multimedia layer: the ring read as a byte stream by the sink, and
// the queue made for an output, or none when the host has no audio device.
#include "QtAudioQueue.h"
#include "chips/AudioOutput.h"
#include "machine/AtariST.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "../machine/TestRom.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using zelvor::AudioOutput;
using zelvor::app::RingDevice;

namespace {

// The log is one instance shared by the whole process, so a caller takes a count beforehand and
// compares the difference.
int countLines(const std::string &text)
{
    auto lines = zelvor::Logger::instance().lines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string &l) { return l.find(text) != std::string::npos; }));
}

// Reads through QIODevice and hands back the whole floats received; got keeps the raw byte count,
// which may be 0 or -1.
std::vector<float> readFloats(RingDevice &dev, qint64 bytes, qint64 *got)
{
    // Bytes the device counts but never writes stay 0x55 and decode as a large non-zero float, so
    // they cannot pass for silence.
    std::vector<char> raw(std::size_t(bytes) + 4, '\x55');
    *got = dev.read(raw.data(), bytes);
    // A failed read gives -1, which would turn into a huge size if it were not raised to 0 first.
    std::vector<float> out(std::size_t(std::max<qint64>(*got, 0)) / 4);
    if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

TEST(RingDeviceTest, ReadsTheRingScaledThenSilence)
{
    AudioOutput out;
    out.volume.store(0.5f);
    for (int i = 0; i < 100; i++) out.push(float(i + 1));
    RingDevice dev(out);
    ASSERT_TRUE(dev.open(QIODevice::ReadOnly));
    EXPECT_TRUE(dev.isSequential());
    EXPECT_GE(dev.bytesAvailable(), qint64(AudioOutput::kBufferBytes)) << "never looks empty to the sink";

    qint64 got = 0;
    // 1000 bytes are 250 floats: 100 from the ring at half volume, then 150 zeros.
    std::vector<float> s = readFloats(dev, 1000, &got);
    ASSERT_EQ(got, 1000);
    for (int i = 0; i < 100; i++) ASSERT_EQ(s[i], 0.5f * float(i + 1)) << i;
    for (std::size_t i = 100; i < s.size(); i++) ASSERT_EQ(s[i], 0.0f) << i;
    EXPECT_EQ(out.available(), 0u);

    out.push(3.0f);
    // Seven bytes have room for one float, and 3.0 at volume 0.5 reads as 1.5.
    s = readFloats(dev, 7, &got);
    EXPECT_EQ(got, 4) << "only whole samples";
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], 1.5f);
    s = readFloats(dev, 3, &got);
    EXPECT_EQ(got, 0);

    out.enabled.store(false);
    out.push(2.0f);
    s = readFloats(dev, 16, &got);
    EXPECT_EQ(got, 16);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(out.available(), 1u) << "muted, the sample waits";
    EXPECT_EQ(dev.write("abcd", 4), -1) << "the ring is read-only to the sink";
}

TEST(QtAudioQueueTest, DeviceOrNone)
{
    AudioOutput out;
    zelvor::AudioQueue *queue = zelvor::app::createQtAudioQueue(out);
    // The test asks Qt for the default device itself, so one branch holds on either kind of host.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        EXPECT_EQ(queue, nullptr) << "no device: no queue";
    } else {
        ASSERT_NE(queue, nullptr);
        EXPECT_TRUE(queue->start());
        queue->stop();
        EXPECT_TRUE(queue->start()) << "a stopped queue starts again";
        queue->stop();
    }
    // The caller owns the queue and deletes it while the output it was made for still exists;
    // deleting the null of a host without a device does nothing.
    delete queue;
}

// The machine with the Qt layer installed: where the host has no device it
// runs silent and says so once; with one, its output runs while resumed.
TEST(QtAudioQueueTest, MachineRunsWithTheQtLayer)
{
    zelvor::app::installQtAudio();
    const std::string line = "No audio output device: running silent";
    int before = countLines(line);
    {
        zelvor::AtariST m;
        m.selectMonitor(0);
        std::string path = testrom::loopRom().write("audio_qt.img");
        ASSERT_TRUE(m.loadRom(path.c_str()));
        std::remove(path.c_str());
        m.reset(true);
        m.resume();
        bool device = !QMediaDevices::defaultAudioOutput().isNull();
        EXPECT_EQ(m.audio->isRunning(), device);
        for (int i = 0; i < 3; i++) m.runFrame();
        m.pause();
        // A second resume tries the output again, so the count below also shows that a repeated
        // failure adds no second line.
        m.resume();
        m.pause();
        EXPECT_FALSE(m.audio->isRunning());
        EXPECT_EQ(countLines(line), before + (device ? 0 : 1));
        EXPECT_GT(m.sched->frameCount, 0u);
    }
    // The factory is process-wide: it is cleared once the machine is gone, so that later tests do
    // not inherit it.
    AudioOutput::setQueueFactory(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's application object has to exist before the tests use the multimedia classes, and it
    // lives until they have all run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
