// Host audio over Qt Multimedia: the platform queue behind the core's
// AudioOutput. A QAudioSink in pull mode, on a thread of its own, reads the
// sample ring through a QIODevice; the core's side has no Qt in it.
#pragma once

#include "chips/AudioOutput.h"

#include <QIODevice>

namespace zelvor::app {

// The ring as a byte stream of 44100 Hz mono 32-bit floats. An empty ring
// reads as silence, so the sink never runs dry and never stops on its own.
class RingDevice : public QIODevice {
public:
    explicit RingDevice(AudioOutput &output, QObject *parent = nullptr);
    // Always unbuffered: a read-ahead would drain the ring early and add latency.
    bool open(OpenMode mode) override { return QIODevice::open(mode | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    AudioOutput &output;
};

// The host queue for one output, or null when there is no audio device (or
// no QCoreApplication to reach one through).
AudioQueue *createQtAudioQueue(AudioOutput &output);

// Makes every output that starts from now on play through Qt Multimedia.
void installQtAudio();

} // namespace zelvor::app
