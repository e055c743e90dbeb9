// Small pieces the desktop-layer tests share: running the GUI event loop for
// a while, writing test files, a blank floppy image, the core's log text and
// environment variables set for one test.
#pragma once

#include "machine/atarist_bridge.h"

#include "../RealTime.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <cstdlib>

namespace apptest {

// Runs the GUI event loop for about ms milliseconds, or until done() holds.
template <typename Done> bool pumpUntil(int ms, Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

inline void pump(int ms)
{
    pumpUntil(ms, [] { return false; });
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A blank 720 KB double-sided floppy image with its boot sector's geometry:
// 512 bytes a sector, 2 a cluster, 1 reserved, 2 FATs, 112 root entries,
// 1440 sectors, 9 a track, 2 sides.
inline bool writeBlankFloppy(const QString &path)
{
    QByteArray image(737280, '\0');
    const unsigned char bpb[] = {0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70, 0x00, 0xA0,
                                 0x05, 0xF9, 0x05, 0x00, 0x09, 0x00, 0x02, 0x00};
    for (std::size_t i = 0; i < sizeof bpb; i++) image[qsizetype(11 + i)] = char(bpb[i]);
    return writeFile(path, image);
}

inline QString logText()
{
    char *text = atarist_log_get_text();
    const QString s = QString::fromUtf8(text ? text : "");
    std::free(text);
    return s;
}

// Sets an environment variable, or removes it, for as long as it lives, then
// puts back what was there before: the automation variables one test sets
// never reach the tests after it in the same program, whatever their order.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : ScopedEnv(name) { qputenv(name, value); }
    ScopedEnv(const char *name, const char *value) : ScopedEnv(name, QByteArray(value)) {}
    // Removes the variable.
    explicit ScopedEnv(const char *name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_) qputenv(name_.constData(), old_);
        else qunsetenv(name_.constData());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray name_;
    bool had_;
    QByteArray old_;
};

} // namespace apptest
