#include "QtAudioQueue.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

namespace zelvor::app {

RingDevice::RingDevice(AudioOutput &out, QObject *parent) : QIODevice(parent), output(out) {}

qint64 RingDevice::bytesAvailable() const
{
    // There is always something to play: samples, else silence.
    return qint64(AudioOutput::kBufferBytes) + QIODevice::bytesAvailable();
}

qint64 RingDevice::readData(char *data, qint64 maxSize)
{
    if (maxSize < qint64(sizeof(float))) return 0;
    qint64 bytes = maxSize - maxSize % qint64(sizeof(float));
    // A stream that starts takes nothing for a while (a second or two with
    // PulseAudio) while frames go on: the sink goes on with current sound.
    output.skipStale();
    output.fillBytes(data, std::size_t(bytes));
    return bytes;
}

qint64 RingDevice::writeData(const char *, qint64) { return -1; }

namespace {

// The sink's buffer, asked for explicitly on every new stream: Qt would
// otherwise ask each new stream for what the previous one was granted, a
// quarter less every time (70, 52, 39 ms with PulseAudio) until it runs dry
// between two of its 20 ms writes. Of 6144 samples asked for (139 ms) the
// server keeps 40-60 ms queued and the device 2-20 ms; a smaller request
// leaves the queue under 30 ms and short of data on a busy host. With the
// ring's 50 ms a register write reaches the speaker in about 100 ms.
constexpr qsizetype kSinkBufferBytes = 6 * qsizetype(AudioOutput::kBufferBytes);

QAudioFormat sampleFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioOutput::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

// The sink and its device live on a private thread with its own event loop;
// the emulation or UI thread reaches them through blocking calls.
class QtAudioQueue final : public AudioQueue {
public:
    explicit QtAudioQueue(AudioOutput &out) : output(out)
    {
        context = new QObject();
        context->moveToThread(&thread);
        thread.setObjectName(QStringLiteral("Korvalden audio"));
        thread.start(QThread::TimeCriticalPriority);
    }

    ~QtAudioQueue() override
    {
        onWorker([this] {
            if (sink) sink->stop();
            delete sink;
            delete device;
            sink = nullptr;
            device = nullptr;
            return true;
        });
        thread.quit();
        thread.wait();
        delete context;
    }

    QtAudioQueue(const QtAudioQueue &) = delete;
    QtAudioQueue &operator=(const QtAudioQueue &) = delete;

    // Finds the default device and makes the sink; false without a device.
    bool open()
    {
        return onWorker([this] {
            QAudioDevice dev = QMediaDevices::defaultAudioOutput();
            QAudioFormat format = sampleFormat();
            if (dev.isNull() || !dev.isFormatSupported(format)) return false;
            device = new RingDevice(output);
            device->open(QIODevice::ReadOnly);
            sink = new QAudioSink(dev, format);
            return true;
        });
    }

    // The stream is opened once and then only suspended and resumed: a reset
    // or a pause keeps it, with its buffer, and what it holds plays on.
    bool start() override
    {
        return onWorker([this] {
            if (!sink) return false;
            if (sink->state() == QAudio::SuspendedState) {
                sink->resume();
                if (sink->error() == QAudio::NoError) return true;
                sink->stop(); // a stream that would not go on is opened anew
            }
            sink->setBufferSize(kSinkBufferBytes);
            sink->start(device); // pulls at once: the buffers are primed from the ring
            return sink->error() == QAudio::NoError;
        });
    }

    // Playback stops at once; what the stream holds is neither played nor dropped.
    void stop() override
    {
        onWorker([this] {
            if (sink && (sink->state() == QAudio::ActiveState || sink->state() == QAudio::IdleState)) sink->suspend();
            return true;
        });
    }

private:
    template <typename F> bool onWorker(F f)
    {
        bool result = false;
        if (QThread::currentThread() == &thread) return f();
        QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection, &result);
        return result;
    }

    AudioOutput &output;
    QThread thread;
    QObject *context = nullptr;
    QAudioSink *sink = nullptr;
    RingDevice *device = nullptr;
};

} // namespace

AudioQueue *createQtAudioQueue(AudioOutput &output)
{
    if (!QCoreApplication::instance()) return nullptr;
    auto *queue = new QtAudioQueue(output);
    if (!queue->open()) {
        delete queue;
        return nullptr;
    }
    return queue;
}

void installQtAudio() { AudioOutput::setQueueFactory(createQtAudioQueue); }

} // namespace zelvor::app
