// SIGTERM, SIGHUP and SIGINT (a kill, a desktop logout, Ctrl-C) end the
// program as File > Quit does, so that every disk is written back. The
// handler only writes the signal's number into a pipe; the event loop reads
// it and announces it. Signals that come together are that one request; one
// that comes well after the first ends the program at once, for a quit that
// hangs (the rule is in QuitSignals.cpp).
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zelvor::app {

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // Takes the three signals for this object's life; one at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // False when the signals could not be taken (another one holds them).
    bool active() const { return notifier != nullptr; }

signals:
    // On the GUI thread: the program was asked to end by this signal.
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *notifier = nullptr;
};

} // namespace zelvor::app
