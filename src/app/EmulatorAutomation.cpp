// The model's timers (drive activity, delayed starts) and the environment
// variables that script a launch: boot a TOS and a disk, swap the disk,
// warm-reset and quit at given times. A bad value schedules nothing and
// says why on standard error; in a run that KORVALDEN_RUN_SECONDS ends, it
// also ends the run with exit status 1.
#include "AtariSTEmulator.h"

#include "AppNotifications.h"
#include "EmulatorStatus.h"
#include "HostPath.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <limits>

namespace zelvor::app {

namespace {

// The longest delay taken, in whole seconds: a timer takes at most
// 2147483647 ms.
constexpr int kMaxDelaySeconds = std::numeric_limits<int>::max() / 1000;

// As the system gives it: a path in it names the file whatever its bytes.
QString variable(const char *name) { return hostpath::fromHost(qgetenv(name)); }

// A delay in milliseconds from a decimal number of seconds above 0 (digits
// with at most one point, such as 2.5, and a sign), or -1 with the reason in
// why. Nothing else is one: no blanks, exponent, hexadecimal, "inf" or
// trailing text. Read in the C locale, whatever the user's.
int delayMs(const char *name, const QString &text, QString &why)
{
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)\\z"));
    if (!decimal.match(text).hasMatch()) {
        why = QStringLiteral("%1: '%2' is no number of seconds (a decimal number such as 2.5)").arg(QLatin1String(name), text);
        return -1;
    }
    const double seconds = QLocale::c().toDouble(text);
    if (!(seconds > 0) || seconds > kMaxDelaySeconds) {
        why = QStringLiteral("%1: %2 s is out of range (above 0, at most %3)").arg(QLatin1String(name), text).arg(kMaxDelaySeconds);
        return -1;
    }
    return int(std::llround(seconds * 1000.0));
}

// Why a ROM or disk image at path did not go in, as far as the host can tell.
QString whyNotLoaded(const char *name, const QString &path)
{
    const QString why = !hostpath::exists(path)       ? QStringLiteral("no such file")
                        : hostpath::isDir(path)       ? QStringLiteral("a folder, not an image")
                        : !hostpath::isFile(path)     ? QStringLiteral("not a regular file")
                        : !hostpath::isReadable(path) ? QStringLiteral("not readable")
                                                      : QStringLiteral("the machine does not take this image");
    return QStringLiteral("%1: %2: %3").arg(QLatin1String(name), path, why);
}

// A run that KORVALDEN_RUN_SECONDS ends is a script's, often on a machine
// without a display: a value it refuses ends that run at once with exit
// status 1, so that the script learns of it instead of timing a machine that
// runs nothing. Elsewhere the refusal is only said.
void refuse(const QString &why, bool scripted)
{
    bootLine(why + (scripted ? QStringLiteral("; quitting with exit status 1") : QStringLiteral("; ignored")));
    // Before the event loop runs, exit() would be lost: it goes in as an event.
    if (scripted) QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
}

} // namespace

void AtariSTEmulator::applyMonitorVariable()
{
    const QString text = variable("KORVALDEN_MONITOR");
    if (text.isEmpty() || !machine) return;
    const bool mono = text.toLower().startsWith(QStringLiteral("mono"));
    // For this run only, in place of the stored choice, which stays as it
    // is. It comes before the remembered ROM goes in, as an ST is switched
    // on with its monitor plugged in: the load resets the machine for the
    // monitor it has, and one changed after it without a reset leaves the
    // machine set up for the old one (a garbled picture). The toolbar and
    // the windows show it.
    publish(this, monitor, mono ? MonitorType::mono : MonitorType::color, &AtariSTEmulator::monitorTypeChanged);
    emit AppNotifications::instance().monitorTypeChanged(int(monitor));
    status(QStringLiteral("Monitor type for this run (KORVALDEN_MONITOR): ") + monitorTypeName(monitor));
    bootLine(QStringLiteral("moniteur ") + (mono ? QStringLiteral("MONO") : QStringLiteral("COULEUR")));
}

void AtariSTEmulator::applyAutomation()
{
    const QString runFor = variable("KORVALDEN_RUN_SECONDS");
    const bool scripted = !runFor.isEmpty();
    bool refused = false;
    QString why;
    auto refuseNow = [&](const QString &text) {
        refuse(text, scripted);
        refused = true;
    };

    const QString tos = variable("KORVALDEN_BOOT_TOS");
    if (!tos.isEmpty()) {
        const bool ok = loadROM(tos);
        bootLine(QStringLiteral("TOS ") + tos + QStringLiteral(" → ") + yesNo(ok));
        // As after the TOS picker: the new ROM boots at once (with autostart on).
        if (ok) hardReset();
        else refuseNow(whyNotLoaded("KORVALDEN_BOOT_TOS", tos));
    }

    const QString disk = variable("KORVALDEN_BOOT_DISK");
    if (!disk.isEmpty()) {
        const bool ok = insertDiskA(disk);
        bootLine(QStringLiteral("disque A ") + disk + QStringLiteral(" → ") + yesNo(ok));
        // A disk that did not go in boots nothing.
        if (ok) {
            hardReset();
            QTimer::singleShot(500, this, &AtariSTEmulator::startRunning);
        } else {
            refuseNow(whyNotLoaded("KORVALDEN_BOOT_DISK", disk));
        }
    }

    const QString resetAt = variable("KORVALDEN_SOFT_RESET_AT");
    if (!resetAt.isEmpty()) {
        const int ms = delayMs("KORVALDEN_SOFT_RESET_AT", resetAt, why);
        if (ms >= 0) {
            QTimer::singleShot(ms, this, [this] {
                bootLine(QStringLiteral("reset DOUX"));
                reset();
            });
        } else {
            refuseNow(why);
        }
    }

    const QString disk2 = variable("KORVALDEN_DISK2");
    const QString disk2At = variable("KORVALDEN_DISK2_AT");
    if (!disk2.isEmpty() && !disk2At.isEmpty()) {
        const int ms = delayMs("KORVALDEN_DISK2_AT", disk2At, why);
        if (ms >= 0) {
            QPointer<AtariSTEmulator> model(this);
            // Not bound to the model: the line is written ("false") even when it is gone.
            QTimer::singleShot(ms, QCoreApplication::instance(), [model, disk2, scripted] {
                const bool ok = model && model->insertDiskA(disk2);
                bootLine(QStringLiteral("disque 2 ") + disk2 + QStringLiteral(" → ") + yesNo(ok));
                if (!ok) refuse(whyNotLoaded("KORVALDEN_DISK2", disk2), scripted);
            });
        } else {
            refuseNow(why);
        }
    } else if (!disk2.isEmpty() || !disk2At.isEmpty()) {
        refuseNow(QStringLiteral("KORVALDEN_DISK2 and KORVALDEN_DISK2_AT go together"));
    }

    if (scripted) {
        const int ms = delayMs("KORVALDEN_RUN_SECONDS", runFor, why);
        if (ms < 0) {
            refuseNow(why);
        } else if (!refused) {
            QTimer::singleShot(ms, QCoreApplication::instance(), [] {
                bootLine(QStringLiteral("fin de run"));
                // Not quit(), which asks the windows: a script's end asks
                // nothing, also under an open box, and the end of the run
                // names what could not be saved.
                QCoreApplication::exit(0);
            });
        }
    }
}

void AtariSTEmulator::activityCallback(uint64_t device, bool isWrite)
{
    AtariSTEmulator *model = instance();
    if (!model) return;
    // Called on the emulation thread: only the hand-over happens here.
    QMetaObject::invokeMethod(
        model,
        [device, isWrite] {
            AtariSTEmulator *m = instance();
            if (!m) return;
            const DiskActivity state = isWrite ? DiskActivity::writing : DiskActivity::reading;
            if (device == 0) m->showActivity(0, state);
            else if (device == 1) m->showActivity(1, state);
            else if (device == 2 && m->machine && atarist_acsi_mounted(m->machine) && m->acsiOn) m->showActivity(2, state);
            else if (m->sharedFolderOn) m->showActivity(3, state);
        },
        Qt::QueuedConnection);
}

void AtariSTEmulator::showActivity(int indicator, DiskActivity state)
{
    static constexpr void (AtariSTEmulator::*kSignals[4])() = {
        &AtariSTEmulator::diskAActivityChanged, &AtariSTEmulator::diskBActivityChanged,
        &AtariSTEmulator::acsiActivityChanged, &AtariSTEmulator::sharedFolderActivityChanged};
    publish(this, activity[indicator], state, kSignals[indicator]);
    delete activityTimers[indicator];
    activityTimers[indicator] = nullptr;
    if (state == DiskActivity::idle) return;
    // The indicator stays on until a second after the last access.
    QTimer *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, indicator] {
        publish(this, activity[indicator], DiskActivity::idle, kSignals[indicator]);
    });
    timer->start(1000);
    activityTimers[indicator] = timer;
}

} // namespace zelvor::app
