// Resets with their confirmation step, the double-fault recovery, and the
// stored settings: loaded at construction, pushed into the core, saved when
// the user changes them.
#include "AtariSTEmulator.h"

#include "AppNotifications.h"
#include "EmulatorStatus.h"
#include "KeyNames.h"
#include "Settings.h"

namespace zelvor::app {

namespace {

QString onOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

} // namespace

// A size outside the four enumerators, such as one cast from a stored number, leaves the switch
// and is named 1 MB; only the name falls back, the value is untouched.
QString ramSizeName(AtariSTEmulator::RAMSize size)
{
    switch (size) {
    case AtariSTEmulator::RAMSize::ram512K: return QStringLiteral("512 KB");
    case AtariSTEmulator::RAMSize::ram1MB: return QStringLiteral("1 MB");
    case AtariSTEmulator::RAMSize::ram2_5MB: return QStringLiteral("2.5 MB");
    case AtariSTEmulator::RAMSize::ram4MB: return QStringLiteral("4 MB");
    }
    return QStringLiteral("1 MB");
}

QString monitorTypeName(AtariSTEmulator::MonitorType type)
{
    switch (type) {
    case AtariSTEmulator::MonitorType::color: return QStringLiteral("Color");
    case AtariSTEmulator::MonitorType::mono: return QStringLiteral("Monochrome");
    case AtariSTEmulator::MonitorType::vdi: return QStringLiteral("VDI (640×400 16 colors)");
    }
    return QStringLiteral("Color");
}

// Mono gives 640 by 400; color and VDI both give 832 by 552.
QSize monitorScreenSize(AtariSTEmulator::MonitorType type)
{
    return type == AtariSTEmulator::MonitorType::mono ? QSize(640, 400) : QSize(832, 552);
}

// Keeps the action until confirmReset runs it or cancelReset drops it; there is one slot, so a
// later request replaces an action still waiting.
void AtariSTEmulator::requestReset(const QString &message, std::function<void()> action)
{
    publish(this, confirmationMessage, message, &AtariSTEmulator::resetConfirmationMessageChanged);
    pendingResetAction = std::move(action);
    // Has to be read before the cursor is shown below, because cancelReset uses it to decide
    // whether to hide the cursor again.
    cursorWasHiddenBeforeDialog = cursorHidden;
    if (cursorHidden) {
        cursorHidden = false;
        emit AppNotifications::instance().cursorVisibilityChanged();
    }
    // Published last, so a slot called directly by this signal already finds the message, the
    // action and the cursor state in place.
    publish(this, confirmationShown, true, &AtariSTEmulator::showResetConfirmationChanged);
}

void AtariSTEmulator::confirmReset()
{
    publish(this, confirmationShown, false, &AtariSTEmulator::showResetConfirmationChanged);
    // Taken out first: the action may ask for another confirmation.
    std::function<void()> action = std::move(pendingResetAction);
    // A moved-from std::function holds an unspecified value, so it is emptied explicitly. This
    // also has to precede the call, or it would wipe out an action that the call itself requested.
    pendingResetAction = nullptr;
    if (action) action();
}

// Drops the action without running it. Only this path hides the cursor again; after a confirmation
// it stays visible.
void AtariSTEmulator::cancelReset()
{
    publish(this, confirmationShown, false, &AtariSTEmulator::showResetConfirmationChanged);
    if (cursorWasHiddenBeforeDialog) {
        cursorHidden = true;
        emit AppNotifications::instance().cursorVisibilityChanged();
    }
    pendingResetAction = nullptr;
}

// Common end of the resets. The caller passes whether the machine should run, having read that
// before stop() cleared the running state.
void AtariSTEmulator::restartAfterReset(bool restart)
{
    // The FPS timer subtracts this from the core's frame count, so counting begins at zero again
    // with the reset machine.
    lastFrameCount = 0;
    toggleDebuggerNeedsUpdate();
    if (restart) startRunning();
    else setIsStepping(true);
}

void AtariSTEmulator::reset()
{
    if (!machine) return;
    const bool wasRunning = running;
    // stop() joins the emulation thread, so the core is not reset in the middle of a frame or a
    // debugger batch.
    if (wasRunning) stop();
    atarist_soft_reset(machine);
    restartAfterReset(wasRunning);
}

void AtariSTEmulator::hardReset()
{
    if (!machine) return;
    const bool wasRunning = running;
    if (wasRunning) stop();
    atarist_hard_reset(machine);
    // A stopped machine is also started here if the core reports a TOS version other than 0 and
    // autostart is on. With version 0 it stays stopped and is marked as stepping.
    restartAfterReset(wasRunning || (atarist_get_tos_version(machine) != 0 && autostartOn));
}

void AtariSTEmulator::recoverFromDoubleFault()
{
    publish(this, doubleFault, false, &AtariSTEmulator::doubleFaultOccurredChanged);
    publish(this, doubleFaultAt, quint32(0), &AtariSTEmulator::doubleFaultPCChanged);
    hardReset();
    // onDoubleFault has already cleared the running state, so hardReset starts the machine only
    // through autostart. This call starts it in the other case; if the loop is already up, start()
    // returns at once because shouldRun is set.
    startRunning();
}

// Without a machine nothing is changed or saved. Choosing the current size again emits no change
// signal but still resets the machine.
void AtariSTEmulator::setRAMSize(RAMSize size)
{
    if (!machine) return;
    const bool wasRunning = running;
    if (wasRunning) stop();
    publish(this, ramSize, size, &AtariSTEmulator::currentRAMSizeChanged);
    // The enumerator's own number is handed to the core and also written to the settings, so
    // renumbering RAMSize would change the meaning of stored values.
    atarist_set_ram_size(machine, std::size_t(size));
    settings::write(settings::kRAMSize, int(size));
    status(QStringLiteral("RAM size saved: ") + ramSizeName(size));
    // Calls the core directly instead of hardReset(), so autostart has no say: a machine that was
    // stopped stays stopped after the change of size.
    atarist_hard_reset(machine);
    restartAfterReset(wasRunning);
}

// Unlike setRAMSize this works without a machine: the type is published, saved and announced, and
// hardReset then returns early. With a machine, the core gets the type before the reset, which may
// start a stopped machine through autostart.
void AtariSTEmulator::setMonitorType(MonitorType type)
{
    publish(this, monitor, type, &AtariSTEmulator::monitorTypeChanged);
    settings::write(settings::kMonitorType, int(type));
    status(QStringLiteral("Monitor type saved: ") + monitorTypeName(type));
    if (machine) atarist_set_monitor_type(machine, int(type));
    emit AppNotifications::instance().monitorTypeChanged(int(type));
    hardReset();
}

void AtariSTEmulator::toggleAutostart()
{
    publish(this, autostartOn, !autostartOn, &AtariSTEmulator::autostartChanged);
    // publish has already assigned the field, so this writes the flipped value.
    settings::write(settings::kAutostart, autostartOn);
    status(QStringLiteral("Autostart saved: ") + yesNo(autostartOn));
}

void AtariSTEmulator::setAudioEnabled(bool on)
{
    publish(this, audioOn, on, &AtariSTEmulator::audioEnabledChanged);
    settings::write(settings::kAudioEnabled, on);
    // The call carries no argument, so audioOn is set before it.
    pushAudioSwitch();
    status(QStringLiteral("Audio saved: ") + yesNo(on));
}

// The switch has no field here: it goes straight to the core and the settings. Without a machine
// it returns before writing, so the stored choice stays as it was.
void AtariSTEmulator::setSkipBootSector(bool on)
{
    status(QStringLiteral("setSkipBootSector(") + onOff(on) + QStringLiteral(") called"));
    if (!machine) {
        status(QStringLiteral("setSkipBootSector: handle is nil!"));
        return;
    }
    atarist_set_skip_boot_sector(machine, on);
    settings::write(settings::kSkipBootSector, on);
    status(QStringLiteral("Skip Boot Sector saved: ") + onOff(on));
}

void AtariSTEmulator::saveBlitterSetting()
{
    settings::write(settings::kBlitterEnabled, blitter);
    status(QStringLiteral("Blitter preference saved: ") + yesNo(blitter));
}

// These savers write whatever the field holds at the moment, so the field must be changed before
// the call.
void AtariSTEmulator::saveMouseSyncSetting() { settings::write(settings::kMouseSync, mouseSync); }
void AtariSTEmulator::saveExtendedBusErrorsSetting() { settings::write(settings::kExtendedBusErrors, extendedBusErrorsOn); }
void AtariSTEmulator::saveSpec512Setting() { settings::write(settings::kSpectrum512, spec512); }
void AtariSTEmulator::saveBusErrorModeSetting() { settings::write(settings::kBusErrorMode, busErrors); }
void AtariSTEmulator::saveSlowFDCSetting() { settings::write(settings::kSlowFDC, slowFdc); }
void AtariSTEmulator::saveKorvaldenHDDDriverSetting() { settings::write(settings::kHDDDriverDisabled, driverDisabled); }
void AtariSTEmulator::saveWholeStepsOnlySetting() { settings::write(settings::kPictureWholeStepsOnly, wholeSteps); }

void AtariSTEmulator::saveJoystickKeys()
{
    for (int i = 0; i < 5; i++) settings::write(settings::kJoystickKeys[i], joystickKeys[i]);
}

// A direction outside 0 to 4 is taken as 0 and so reassigns the first input. The other inputs keep
// their keys, even if one of them has the same key.
void AtariSTEmulator::setJoystickKey(int direction, int keyCode)
{
    if (direction < 0 || direction > 4) direction = 0;
    // Keeps the low 16 bits, the width joystickKeyName passes on: 0x10041 is stored as 0x41.
    joystickKeys[direction] = keyCode & 0xFFFF;
    emit joystickKeysChanged();
    saveJoystickKeys();
}

void AtariSTEmulator::resetJoystickKeys()
{
    for (int i = 0; i < 5; i++) joystickKeys[i] = settings::kJoystickKeys[i].fallback;
    emit joystickKeysChanged();
    saveJoystickKeys();
}

QString AtariSTEmulator::joystickKeyName(int direction) const
{
    if (direction < 0 || direction > 4) direction = 0;
    return keyName(quint16(joystickKeys[direction]));
}

namespace {
// Same index as joystickKeys: inputs 0 to 3 use bits 0 to 3, input 4 uses bit 7. The two arrays
// must keep the same order.
constexpr int kJoystickBits[5] = {1, 2, 4, 8, 128};
}

// Collects the bits of every input assigned to the key: one assigned to inputs 0 and 4 gives 1 |
// 128 = 129, an unassigned key gives 0.
int AtariSTEmulator::joystickBits(int keyCode) const
{
    int bits = 0;
    for (int i = 0; i < 5; i++)
        if (joystickKeys[i] == keyCode) bits |= kJoystickBits[i];
    return bits;
}

QHash<int, int> AtariSTEmulator::joystickKeyMap() const
{
    // A key assigned to two inputs drives both.
    QHash<int, int> map;
    // QHash creates a missing entry as 0, so the first OR simply sets the bit. Shared keys leave
    // the map with fewer than five entries.
    for (int i = 0; i < 5; i++) map[joystickKeys[i]] |= kJoystickBits[i];
    return map;
}

// Assigns the fields directly instead of through publish, so loading emits no change signals. The
// machine may be null: the fields are still filled and the calls to the core are skipped.
void AtariSTEmulator::loadPreferences()
{
    monitor = MonitorType(settings::read(settings::kMonitorType));
    status(QStringLiteral("Monitor type loaded: ") + monitorTypeName(monitor));
    autostartOn = settings::read(settings::kAutostart);
    status(QStringLiteral("Autostart loaded: ") + yesNo(autostartOn));
    audioOn = settings::read(settings::kAudioEnabled);
    status(QStringLiteral("Audio loaded: ") + yesNo(audioOn));

    // Not kept in a field, so the setting is read into a local for both the core and the status
    // line.
    const bool skip = settings::read(settings::kSkipBootSector);
    if (machine) atarist_set_skip_boot_sector(machine, skip);
    status(QStringLiteral("Skip Boot Sector loaded: ") + onOff(skip));

    mouseSync = settings::read(settings::kMouseSync);
    if (machine) atarist_set_mouse_sync(machine, mouseSync);

    if (machine) atarist_set_hdd_enabled(machine, settings::read(settings::kHDDEnabled));

    acsiOn = settings::read(settings::kACSIEnabled);
    if (machine) atarist_set_acsi_enabled(machine, acsiOn);
    status(QStringLiteral("ACSI enabled preference loaded: ") + yesNo(acsiOn));

    ramSize = RAMSize(settings::read(settings::kRAMSize));
    if (machine) atarist_set_ram_size(machine, std::size_t(ramSize));
    status(QStringLiteral("RAM size loaded: ") + ramSizeName(ramSize));

    blitter = settings::read(settings::kBlitterEnabled);
    if (machine) atarist_set_blitter_enabled(machine, blitter);
    status(QStringLiteral("Blitter enabled: ") + yesNo(blitter));

    extendedBusErrorsOn = settings::read(settings::kExtendedBusErrors);
    if (machine) atarist_set_extended_bus_errors(machine, extendedBusErrorsOn);
    busErrors = settings::read(settings::kBusErrorMode);
    if (machine) atarist_set_bus_error_mode(machine, busErrors);
    spec512 = settings::read(settings::kSpectrum512);
    if (machine) atarist_set_spec512(machine, spec512);
    slowFdc = settings::read(settings::kSlowFDC);
    if (machine) atarist_set_slow_fdc(machine, slowFdc);

    driverDisabled = settings::read(settings::kHDDDriverDisabled);
    status(QStringLiteral("loadKorvaldenHDDDriverPreference: disabled = ") + yesNo(driverDisabled));

    for (int i = 0; i < 5; i++) joystickKeys[i] = settings::read(settings::kJoystickKeys[i]);
    wholeSteps = settings::read(settings::kPictureWholeStepsOnly);
}

} // namespace zelvor::app
