// Construction, teardown and the published values of the emulator model.
#include "AtariSTEmulator.h"

#include "AppNotifications.h"
#include "EmulatorStatus.h"
#include "HostPath.h"
#include "Settings.h"
#include "audio/QtAudioQueue.h"

#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace zelvor::app {

namespace {

// Set by the constructor and cleared by the destructor, both on the GUI thread; instance() returns
// null before the first model and after the last.
AtariSTEmulator *g_model = nullptr;

QString fileName(const QString &path) { return path.isEmpty() ? QString() : QFileInfo(path).fileName(); }

} // namespace

AtariSTEmulator *AtariSTEmulator::instance() { return g_model; }

// The order matters: the refusal listener is connected before anything can be refused, preferences
// are loaded before their values go to the machine, and media go in after that.
AtariSTEmulator::AtariSTEmulator(QObject *parent) : QObject(parent)
{
    // What is refused before the window takes the refusals (the restore
    // below) waits for it.
    connect(this, &AtariSTEmulator::mediumRefused, this, [this](const QString &text) {
        if (!refusalsHeard) unheardRefusals.append(text);
    });
    // A running machine plays its sound chip through Qt Multimedia; without
    // an audio device the output logs once and runs silent.
    installQtAudio();
    machine = atarist_create();
    if (!machine) status(QStringLiteral("atarist_create failed: the machine could not be built"));
    stepping = true;
    running = false;
    // Set before the activity callback is installed, so a callback that looks up instance() finds
    // this model.
    g_model = this;

    connect(&AppNotifications::instance(), &AppNotifications::stopEmulator, this, &AtariSTEmulator::stop);
    connect(
        this, &AtariSTEmulator::writeBackFailuresWaiting, this,
        [this] {
            // Cleared before the failures are read: one that arrives during the telling can then
            // queue another signal instead of being left waiting.
            failuresQueued.store(false);
            tellWriteBackFailures();
        },
        Qt::QueuedConnection);
    atarist_set_activity_callback(&AtariSTEmulator::activityCallback);
    // A machine that stands still writes its changed disks back at once.
    stillTimer = new QTimer(this);
    stillTimer->setInterval(250);
    connect(stillTimer, &QTimer::timeout, this, &AtariSTEmulator::writeBackWhileStill);
    stillTimer->start();

    // The settings' troubles are told once the window shows what is told.
    auto tell = [this](const QString &line) {
        status(line);
        // Queued, so the signal goes out from the event loop after the constructor has returned.
        // With this model as context, the call is dropped if the model is destroyed first.
        QMetaObject::invokeMethod(this, [this, line] { emit mediumRefused(line); }, Qt::QueuedConnection);
    };
    const QString kept = settings::keepUnreadableFile();
    if (!kept.isEmpty()) tell(kept);
    // The handler holds a pointer to this model, which is why the destructor takes it out again.
    settings::onStoreProblem([tell](const QString &why) {
        tell(QStringLiteral("Settings cannot be saved: %1; what is chosen now is forgotten at the next start").arg(why));
    });
    loadPreferences();
    applyMonitorVariable();
    if (machine) {
        atarist_set_monitor_type(machine, int(monitor));
        pushAudioSwitch();
    }
    loadMedia();
    applyAutomation();

    // Version 0 means no TOS is loaded, so there is nothing to start.
    if (autostartOn && machine && atarist_get_tos_version(machine) != 0) {
        QTimer::singleShot(500, this, [this] {
            if (!stepping) startRunning();
        });
    }
}

AtariSTEmulator::~AtariSTEmulator()
{
    // The run has to end before the timers and the machine it works with are taken away below.
    stop();
    stopFPSTimer();
    fps = 0;
    for (QTimer *&t : activityTimers) {
        delete t;
        t = nullptr;
    }
    // With several models, the newest owns the pointer and both handlers; an older one that goes
    // must leave them alone.
    if (g_model == this) {
        g_model = nullptr;
        atarist_set_activity_callback(nullptr);
        settings::onStoreProblem(nullptr);
    }
    // The process keeps one model; a model that goes (tests make several)
    // takes its machine with it instead of leaking it.
    if (machine) atarist_destroy(machine);
    machine = nullptr;
}

QStringList AtariSTEmulator::takeUnheardRefusals()
{
    refusalsHeard = true;
    // Hands the list over and leaves it empty. As the flag is already set, nothing is added again
    // and a second call returns an empty list.
    return std::exchange(unheardRefusals, {});
}

QString AtariSTEmulator::diskADisplayName() const { return fileName(diskAFile); }
QString AtariSTEmulator::diskBDisplayName() const { return fileName(diskBFile); }
QString AtariSTEmulator::cartridgeDisplayName() const { return fileName(cartridgeFile); }

QString AtariSTEmulator::acsiImageName() const
{
    if (!machine) return {};
    const char *path = atarist_acsi_image_path(machine);
    // A null path and an empty one both give an empty name.
    return path && *path ? fileName(hostpath::fromHost(path)) : QString();
}

QString AtariSTEmulator::tosVersionString() const
{
    // The number is read digit by digit. Below 100 it has one decimal: 20 gives "TOS 2.0". From
    // 100 on it has two: 206 gives 2, 0 and 6, so "TOS 2.06". No machine counts as version 0.
    const int v = machine ? atarist_get_tos_version(machine) : 0;
    if (v == 0) return QStringLiteral("No TOS");
    if (v < 100) return QStringLiteral("TOS %1.%2").arg(v / 10).arg(v % 10);
    return QStringLiteral("TOS %1.%2%3").arg(v / 100).arg((v / 10) % 10).arg(v % 10);
}

void AtariSTEmulator::setIsRunning(bool on) { publish(this, running, on, &AtariSTEmulator::isRunningChanged); }
void AtariSTEmulator::setIsStepping(bool on) { publish(this, stepping, on, &AtariSTEmulator::isSteppingChanged); }
void AtariSTEmulator::setJoystickMode(JoystickMode mode)
{
    publish(this, joystick, mode, &AtariSTEmulator::joystickModeChanged);
}
void AtariSTEmulator::setMouseSyncEnabled(bool on)
{
    publish(this, mouseSync, on, &AtariSTEmulator::mouseSyncEnabledChanged);
}
void AtariSTEmulator::setCurrentFPS(double value) { publish(this, fps, value, &AtariSTEmulator::currentFPSChanged); }

void AtariSTEmulator::setDebuggerOpen(bool on)
{
    // The exchange returns the previous value, so the signal goes out just when the state really
    // changed, with no gap between test and store.
    if (debuggerIsOpen.exchange(on) != on) emit debuggerOpenChanged();
}

void AtariSTEmulator::setFullSpeed(bool on)
{
    if (fullSpeedOn.exchange(on) == on) return;
    // Done before the signal, so listeners find the sound switch already matching the new speed.
    pushAudioSwitch();
    emit fullSpeedChanged();
}

void AtariSTEmulator::pushAudioSwitch()
{
    if (machine) atarist_set_audio_enabled(machine, audioOn && !fullSpeedOn.load());
}

void AtariSTEmulator::setBlitterEnabled(bool on)
{
    publish(this, blitter, on, &AtariSTEmulator::blitterEnabledChanged);
    // Outside the publishing call, so the machine is told even when the value is the one already
    // held.
    if (machine) atarist_set_blitter_enabled(machine, on);
}
void AtariSTEmulator::setExtendedBusErrors(bool on)
{
    publish(this, extendedBusErrorsOn, on, &AtariSTEmulator::extendedBusErrorsChanged);
    if (machine) atarist_set_extended_bus_errors(machine, on);
}
void AtariSTEmulator::setSpec512Enabled(bool on)
{
    publish(this, spec512, on, &AtariSTEmulator::spec512EnabledChanged);
    if (machine) atarist_set_spec512(machine, on);
}
void AtariSTEmulator::setBusErrorMode(int mode)
{
    // Any mode but 2 becomes 1, so 0 or 7 is stored as 1. The machine is given the stored value,
    // not the argument.
    publish(this, busErrors, mode == 2 ? 2 : 1, &AtariSTEmulator::busErrorModeChanged);
    if (machine) atarist_set_bus_error_mode(machine, busErrors);
}
void AtariSTEmulator::setSlowFDC(bool on)
{
    publish(this, slowFdc, on, &AtariSTEmulator::slowFDCChanged);
    if (machine) atarist_set_slow_fdc(machine, on);
}
void AtariSTEmulator::setKorvaldenHDDDriverDisabled(bool on)
{
    // Just the published value changes here; unlike the settings above, nothing is passed to the
    // machine.
    publish(this, driverDisabled, on, &AtariSTEmulator::korvaldenHDDDriverDisabledChanged);
}
void AtariSTEmulator::setAudioVolume(float value)
{
    publish(this, volume, value, &AtariSTEmulator::audioVolumeChanged);
}
void AtariSTEmulator::setWholeStepsOnly(bool on) { publish(this, wholeSteps, on, &AtariSTEmulator::wholeStepsOnlyChanged); }

void AtariSTEmulator::toggleDebuggerNeedsUpdate()
{
    // The value itself means nothing; flipping it makes every call a visible change of the
    // property.
    needsUpdate = !needsUpdate;
    emit debuggerNeedsUpdateChanged();
}

} // namespace zelvor::app
