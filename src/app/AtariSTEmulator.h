// The emulator model: owns the machine handle, runs the emulation thread,
// keeps the user's settings and media, and publishes every piece of state the
// views show as a Qt property with a change signal. Every method runs on the
// GUI thread; only the run loop runs on the emulation thread.
#pragma once

#include "machine/atarist_bridge.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

class QTimer;

namespace zelvor::app {

class AtariSTEmulator : public QObject {
    Q_OBJECT

public:
    enum class MonitorType { color = 0, mono = 1, vdi = 2 };
    Q_ENUM(MonitorType)
    enum class DiskActivity { idle = 0, reading = 1, writing = 2 };
    Q_ENUM(DiskActivity)
    enum class JoystickMode { none, arrows };
    Q_ENUM(JoystickMode)
    enum class RAMSize { ram512K = 524288, ram1MB = 1048576, ram2_5MB = 2621440, ram4MB = 4194304 };
    Q_ENUM(RAMSize)

    // Published state, in declaration order of the model.
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isStepping READ isStepping WRITE setIsStepping NOTIFY isSteppingChanged)
    Q_PROPERTY(bool debuggerNeedsUpdate READ debuggerNeedsUpdate NOTIFY debuggerNeedsUpdateChanged)
    Q_PROPERTY(MonitorType monitorType READ monitorType NOTIFY monitorTypeChanged)
    Q_PROPERTY(bool autostart READ autostart NOTIFY autostartChanged)
    Q_PROPERTY(bool diskAInserted READ diskAInserted NOTIFY diskAInsertedChanged)
    Q_PROPERTY(bool diskBInserted READ diskBInserted NOTIFY diskBInsertedChanged)
    Q_PROPERTY(QString diskAPath READ diskAPath NOTIFY diskAPathChanged)
    Q_PROPERTY(QString diskBPath READ diskBPath NOTIFY diskBPathChanged)
    Q_PROPERTY(bool cartridgeInserted READ cartridgeInserted NOTIFY cartridgeInsertedChanged)
    Q_PROPERTY(QString cartridgePath READ cartridgePath NOTIFY cartridgePathChanged)
    Q_PROPERTY(bool hddCInserted READ hddCInserted NOTIFY hddCInsertedChanged)
    Q_PROPERTY(bool hddDInserted READ hddDInserted NOTIFY hddDInsertedChanged)
    Q_PROPERTY(QString hddCPath READ hddCPath NOTIFY hddCPathChanged)
    Q_PROPERTY(QString hddDPath READ hddDPath NOTIFY hddDPathChanged)
    Q_PROPERTY(QString acsiPath READ acsiPath NOTIFY acsiPathChanged)
    Q_PROPERTY(QString sharedFolderPath READ sharedFolderPath NOTIFY sharedFolderPathChanged)
    Q_PROPERTY(bool sharedFolderEnabled READ sharedFolderEnabled NOTIFY sharedFolderEnabledChanged)
    Q_PROPERTY(QString tosPath READ tosPath NOTIFY tosPathChanged)
    Q_PROPERTY(DiskActivity diskAActivity READ diskAActivity NOTIFY diskAActivityChanged)
    Q_PROPERTY(DiskActivity diskBActivity READ diskBActivity NOTIFY diskBActivityChanged)
    Q_PROPERTY(DiskActivity acsiActivity READ acsiActivity NOTIFY acsiActivityChanged)
    Q_PROPERTY(DiskActivity sharedFolderActivity READ sharedFolderActivity NOTIFY sharedFolderActivityChanged)
    Q_PROPERTY(JoystickMode joystickMode READ joystickMode WRITE setJoystickMode NOTIFY joystickModeChanged)
    Q_PROPERTY(int joystickKeyUp READ joystickKeyUp NOTIFY joystickKeysChanged)
    Q_PROPERTY(int joystickKeyDown READ joystickKeyDown NOTIFY joystickKeysChanged)
    Q_PROPERTY(int joystickKeyLeft READ joystickKeyLeft NOTIFY joystickKeysChanged)
    Q_PROPERTY(int joystickKeyRight READ joystickKeyRight NOTIFY joystickKeysChanged)
    Q_PROPERTY(int joystickKeyFire READ joystickKeyFire NOTIFY joystickKeysChanged)
    Q_PROPERTY(bool mouseSyncEnabled READ mouseSyncEnabled WRITE setMouseSyncEnabled NOTIFY mouseSyncEnabledChanged)
    Q_PROPERTY(double currentFPS READ currentFPS WRITE setCurrentFPS NOTIFY currentFPSChanged)
    Q_PROPERTY(int frameRateHz READ frameRateHz NOTIFY frameRateHzChanged)
    Q_PROPERTY(bool debuggerOpen READ debuggerOpen WRITE setDebuggerOpen NOTIFY debuggerOpenChanged)
    Q_PROPERTY(bool doubleFaultOccurred READ doubleFaultOccurred NOTIFY doubleFaultOccurredChanged)
    Q_PROPERTY(quint32 doubleFaultPC READ doubleFaultPC NOTIFY doubleFaultPCChanged)
    Q_PROPERTY(bool showResetConfirmation READ showResetConfirmation NOTIFY showResetConfirmationChanged)
    Q_PROPERTY(QString resetConfirmationMessage READ resetConfirmationMessage NOTIFY resetConfirmationMessageChanged)
    Q_PROPERTY(bool fullSpeed READ fullSpeed WRITE setFullSpeed NOTIFY fullSpeedChanged)
    Q_PROPERTY(RAMSize currentRAMSize READ currentRAMSize NOTIFY currentRAMSizeChanged)
    Q_PROPERTY(bool blitterEnabled READ blitterEnabled WRITE setBlitterEnabled NOTIFY blitterEnabledChanged)
    Q_PROPERTY(bool extendedBusErrors READ extendedBusErrors WRITE setExtendedBusErrors NOTIFY extendedBusErrorsChanged)
    Q_PROPERTY(bool spec512Enabled READ spec512Enabled WRITE setSpec512Enabled NOTIFY spec512EnabledChanged)
    Q_PROPERTY(int busErrorMode READ busErrorMode WRITE setBusErrorMode NOTIFY busErrorModeChanged)
    Q_PROPERTY(bool slowFDC READ slowFDC WRITE setSlowFDC NOTIFY slowFDCChanged)
    Q_PROPERTY(bool korvaldenHDDDriverDisabled READ korvaldenHDDDriverDisabled WRITE setKorvaldenHDDDriverDisabled
                   NOTIFY korvaldenHDDDriverDisabledChanged)
    Q_PROPERTY(bool acsiEnabled READ acsiEnabled NOTIFY acsiEnabledChanged)
    Q_PROPERTY(bool audioEnabled READ audioEnabled NOTIFY audioEnabledChanged)
    Q_PROPERTY(float audioVolume READ audioVolume WRITE setAudioVolume NOTIFY audioVolumeChanged)
    Q_PROPERTY(bool wholeStepsOnly READ wholeStepsOnly WRITE setWholeStepsOnly NOTIFY wholeStepsOnlyChanged)
    // Derived, read-only.
    Q_PROPERTY(QString diskADisplayName READ diskADisplayName NOTIFY diskAPathChanged)
    Q_PROPERTY(QString diskBDisplayName READ diskBDisplayName NOTIFY diskBPathChanged)
    Q_PROPERTY(QString cartridgeDisplayName READ cartridgeDisplayName NOTIFY cartridgePathChanged)
    Q_PROPERTY(QString acsiImageName READ acsiImageName NOTIFY acsiPathChanged)
    Q_PROPERTY(QString tosVersionString READ tosVersionString NOTIFY tosPathChanged)

    explicit AtariSTEmulator(QObject *parent = nullptr);
    ~AtariSTEmulator() override;
    AtariSTEmulator(const AtariSTEmulator &) = delete;
    AtariSTEmulator &operator=(const AtariSTEmulator &) = delete;

    // The machine; null when it could not be made (every operation is then a no-op).
    atarist_handle handle() const { return machine; }
    // The one model of the process, for the core's activity callback; null when none.
    static AtariSTEmulator *instance();

    // Published getters.
    bool isRunning() const { return running; }
    bool isStepping() const { return stepping; }
    bool debuggerNeedsUpdate() const { return needsUpdate; }
    MonitorType monitorType() const { return monitor; }
    bool autostart() const { return autostartOn; }
    bool diskAInserted() const { return diskAIn; }
    bool diskBInserted() const { return diskBIn; }
    QString diskAPath() const { return diskAFile; }
    QString diskBPath() const { return diskBFile; }
    bool cartridgeInserted() const { return cartridgeIn; }
    QString cartridgePath() const { return cartridgeFile; }
    bool hddCInserted() const { return false; }
    bool hddDInserted() const { return false; }
    QString hddCPath() const { return {}; }
    QString hddDPath() const { return {}; }
    QString acsiPath() const { return acsiFile; }
    QString sharedFolderPath() const { return sharedFolder; }
    bool sharedFolderEnabled() const { return sharedFolderOn; }
    QString tosPath() const { return tosFile; }
    DiskActivity diskAActivity() const { return activity[0]; }
    DiskActivity diskBActivity() const { return activity[1]; }
    DiskActivity acsiActivity() const { return activity[2]; }
    DiskActivity sharedFolderActivity() const { return activity[3]; }
    JoystickMode joystickMode() const { return joystick; }
    int joystickKeyUp() const { return joystickKeys[0]; }
    int joystickKeyDown() const { return joystickKeys[1]; }
    int joystickKeyLeft() const { return joystickKeys[2]; }
    int joystickKeyRight() const { return joystickKeys[3]; }
    int joystickKeyFire() const { return joystickKeys[4]; }
    bool mouseSyncEnabled() const { return mouseSync; }
    double currentFPS() const { return fps; }
    int frameRateHz() const { return frameRate.load(); }
    bool debuggerOpen() const { return debuggerIsOpen.load(); }
    bool doubleFaultOccurred() const { return doubleFault; }
    quint32 doubleFaultPC() const { return doubleFaultAt; }
    bool showResetConfirmation() const { return confirmationShown; }
    QString resetConfirmationMessage() const { return confirmationMessage; }
    bool fullSpeed() const { return fullSpeedOn.load(); }
    RAMSize currentRAMSize() const { return ramSize; }
    bool blitterEnabled() const { return blitter; }
    bool extendedBusErrors() const { return extendedBusErrorsOn; }
    bool spec512Enabled() const { return spec512; }
    int busErrorMode() const { return busErrors; }
    bool slowFDC() const { return slowFdc; }
    bool korvaldenHDDDriverDisabled() const { return driverDisabled; }
    bool acsiEnabled() const { return acsiOn; }
    bool audioEnabled() const { return audioOn; }
    float audioVolume() const { return volume; }
    bool wholeStepsOnly() const { return wholeSteps; }
    QString diskADisplayName() const;
    QString diskBDisplayName() const;
    QString cartridgeDisplayName() const;
    QString acsiImageName() const;
    QString tosVersionString() const;

    // Published setters the views and menus write directly. The machine
    // settings among them (Blitter, bus errors, Spectrum 512, slow FDC) reach
    // the core at once; storing them is the save...Setting call's job.
    void setIsRunning(bool on);
    void setIsStepping(bool on);
    void setJoystickMode(JoystickMode mode);
    void setMouseSyncEnabled(bool on);
    void setCurrentFPS(double value);
    void setDebuggerOpen(bool on);
    void setFullSpeed(bool on);
    void setBlitterEnabled(bool on);
    void setExtendedBusErrors(bool on);
    void setSpec512Enabled(bool on);
    void setBusErrorMode(int mode);
    void setSlowFDC(bool on);
    void setKorvaldenHDDDriverDisabled(bool on);
    void setAudioVolume(float value);
    void setWholeStepsOnly(bool on);
    // Flips debuggerNeedsUpdate so that inspector views read the machine again.
    void toggleDebuggerNeedsUpdate();
    bool isCursorHidden() const { return cursorHidden; }
    void setCursorHidden(bool hidden) { cursorHidden = hidden; }

    // Emulation thread and debugger.
    // Leaves stepping and runs, with the FPS counter: the "Run" of the menus.
    void startRunning();
    void start();
    void stop();
    void step();
    void stepOver();
    QPair<quint32, QString> traceHistory(int index) const;
    // count instructions from the address on, with their addresses.
    QList<QPair<quint32, QString>> disassemble(quint32 address, int count) const;

    // Resets, confirmations and settings.
    void requestReset(const QString &message, std::function<void()> action);
    void confirmReset();
    void cancelReset();
    void reset();
    void hardReset();
    void recoverFromDoubleFault();
    void setRAMSize(RAMSize size);
    void setMonitorType(MonitorType type);
    void toggleAutostart();
    void setAudioEnabled(bool on);
    void setSkipBootSector(bool on);
    void saveBlitterSetting();
    void saveMouseSyncSetting();
    void saveExtendedBusErrorsSetting();
    void saveSpec512Setting();
    void saveBusErrorModeSetting();
    void saveSlowFDCSetting();
    void saveKorvaldenHDDDriverSetting();
    void saveWholeStepsOnlySetting();
    void saveJoystickKeys();
    void setJoystickKey(int direction, int keyCode);
    void resetJoystickKeys();
    QString joystickKeyName(int direction) const;
    // Host key code -> joystick bits (up 1, down 2, left 4, right 8, fire
    // 128): every input the key is assigned to.
    QHash<int, int> joystickKeyMap() const;
    // The bits of one key, 0 when it drives none.
    int joystickBits(int keyCode) const;

    // Timers.
    void startFPSTimer();
    void stopFPSTimer();

    // Media.
    bool loadROM(const QString &path);
    bool insertDiskA(const QString &path);
    bool insertDiskB(const QString &path);
    void ejectDiskA();
    void ejectDiskB();
    bool loadCartridge(const QString &path, bool saveBookmark);
    void ejectCartridge();
    void installBuiltinHDDDriver();
    bool mountACSIImage(const QString &path);
    // An image the user chose: mounted, ACSI turned on if it was off (an image
    // on a switched-off controller shows no drive), and a hard reset; false,
    // with nothing changed, when the image is refused.
    bool useACSIImage(const QString &path);
    void unmountACSI();
    void setACSIEnabled(bool on);
    void updateHDDFirstDrive();
    void setSharedFolderEnabled(bool on);
    void setSharedFolder(const QString &path);
    void clearSharedFolder();
    // Why the machine cannot serve the shared folder now, or empty when it
    // can: the folder is reached through the built-in hard-disk driver,
    // which needs the cartridge port to itself.
    QString sharedFolderBlocker() const;
    // Whether the machine serves the shared folder as a drive: it is
    // chosen and enabled, and nothing blocks it.
    bool sharedFolderServed() const;
    // The refusals told before the window took them (those of the restore
    // at start-up, before it exists), oldest first; from this call on none
    // is kept.
    QStringList takeUnheardRefusals();
    // Says why the shared folder is not mapped, as a refused file is told:
    // at the top of the window, in the log and on standard output.
    void tellSharedFolderBlocked();
    void clearTOSBookmark();
    // A floppy's changes that did not reach its file as they were to: the
    // file and why, and what became of them (kind, one of the core's
    // ATARIST_WRITE_BACK_*): still held (in the drive, or by the machine
    // once the disk left it), lost, or in the new file kept
    // because the file changed on the host or could not take them.
    struct DiskWriteBack {
        QString path, reason, kept;
        int kind = ATARIST_WRITE_BACK_NOT_SAVED;
    };
    // What became of changes that went to another file (kept set), with
    // full paths, as the end of the program says it.
    static QString keptText(const DiskWriteBack &failure);
    // What the user may do about changes that could not be saved, for
    // the question at the end.
    static QString advice(const QList<DiskWriteBack> &failures);
    // For the end of the program: stops the machine and writes every changed
    // floppy back. What did not go as it should, one entry a file (with
    // those not yet taken); empty when every change is in its file. A drive
    // whose changes went beside its file goes on with that file, and so
    // does the next start. While the quit box asks, the machine stays where
    // it stopped; at the end the guest's disk call in progress runs to its
    // end first, and the last chance (nothing comes after it) puts what a
    // file cannot take in the user's data folder.
    enum class QuitStep { asking, end, lastChance };
    QList<DiskWriteBack> writeBackForQuit(QuitStep step = QuitStep::end);
    // Says at the top of the window, after first (a refusal) when it is
    // given, each write-back failure waiting in the machine, with the file,
    // the reason and whether the changes are still in the drive or lost.
    void tellWriteBackFailures(const QString &first = QString());
    void addBreakpoint(quint32 address);
    QList<quint32> breakpoints() const;

signals:
    void isRunningChanged();
    void isSteppingChanged();
    void debuggerNeedsUpdateChanged();
    void monitorTypeChanged();
    void autostartChanged();
    void diskAInsertedChanged();
    void diskBInsertedChanged();
    void diskAPathChanged();
    void diskBPathChanged();
    void cartridgeInsertedChanged();
    void cartridgePathChanged();
    void hddCInsertedChanged();
    void hddDInsertedChanged();
    void hddCPathChanged();
    void hddDPathChanged();
    void acsiPathChanged();
    void sharedFolderPathChanged();
    void sharedFolderEnabledChanged();
    void tosPathChanged();
    void diskAActivityChanged();
    void diskBActivityChanged();
    void acsiActivityChanged();
    void sharedFolderActivityChanged();
    void joystickModeChanged();
    void joystickKeysChanged();
    void mouseSyncEnabledChanged();
    void currentFPSChanged();
    void frameRateHzChanged();
    void debuggerOpenChanged();
    void doubleFaultOccurredChanged();
    void doubleFaultPCChanged();
    void showResetConfirmationChanged();
    void resetConfirmationMessageChanged();
    void fullSpeedChanged();
    void currentRAMSizeChanged();
    void blitterEnabledChanged();
    void extendedBusErrorsChanged();
    void spec512EnabledChanged();
    void busErrorModeChanged();
    void slowFDCChanged();
    void korvaldenHDDDriverDisabledChanged();
    void acsiEnabledChanged();
    void audioEnabledChanged();
    void audioVolumeChanged();
    void wholeStepsOnlyChanged();
    // A medium the user chose was refused, or a disk's changes could not be
    // saved: a short text naming the file (or the shared folder) and the
    // reason, a line for each.
    void mediumRefused(const QString &message);
    // From the emulation thread: a write-back between frames failed. At most
    // one waits in the GUI thread's queue.
    void writeBackFailuresWaiting();
    // The run loop ran the machine on (a frame, or a batch of instructions
    // under the debugger): what the inspectors show has changed. At most one
    // waits in the GUI thread's queue, however fast the machine runs.
    void machineAdvanced();

private:
    friend class EmulatorAutomation;

    void runLoop();
    bool endOnBreakpoint(bool frameMode);
    bool endOnStopRequest();
    void announceAdvance();
    void tellWaitingFailures();
    void writeBackWhileStill();
    void onBreakpoint(bool printLine);
    void onDoubleFault(quint32 pc);
    void onLoopEnded();
    void restartAfterReset(bool restart);

    void loadPreferences();
    // The core plays sound when the user's switch is on and the run is paced:
    // at full speed the frames outrun the host's audio clock many times over.
    void pushAudioSwitch();
    void loadMedia();
    void loadLastCartridge();
    void loadLastACSI();
    void loadLastSharedFolder();
    void loadLastTOS();
    void loadLastDisk(int drive);
    bool insertDisk(int drive, const QString &path);
    void refused(const QString &message, const QString &path);
    QList<DiskWriteBack> takeWriteBackFailures();
    // The drive (0 A, 1 B) whose disk is the file at path, or -1.
    int driveHolding(const QString &path) const;
    QString describe(const DiskWriteBack &failure);
    void followKeptFile(int drive, const QString &file);
    void ejectDisk(int drive);
    // The drive shows no disk: its path, flag, activity and remembered file go.
    void showDriveEmpty(int drive);
    // KORVALDEN_MONITOR, before the remembered media go in; the others after.
    void applyMonitorVariable();
    void applyAutomation();

    void showActivity(int indicator, DiskActivity state);
    static void activityCallback(uint64_t device, bool isWrite);

    atarist_handle machine = nullptr;
    bool running = false;
    bool stepping = false;
    bool needsUpdate = false;
    MonitorType monitor = MonitorType::color;
    bool autostartOn = true;
    bool diskAIn = false, diskBIn = false;
    QString diskAFile, diskBFile;
    bool cartridgeIn = false;
    QString cartridgeFile;
    QString acsiFile, sharedFolder;
    bool sharedFolderOn = false;
    QString tosFile;
    DiskActivity activity[4] = {DiskActivity::idle, DiskActivity::idle, DiskActivity::idle, DiskActivity::idle};
    QTimer *activityTimers[4] = {};
    JoystickMode joystick = JoystickMode::none;
    int joystickKeys[5] = {126, 125, 123, 124, 0};
    bool mouseSync = false;
    double fps = 0;
    std::atomic<int> frameRate{50};
    quint64 lastFrameCount = 0;
    QTimer *fpsTimer = nullptr;
    QTimer *stillTimer = nullptr;
    std::atomic<bool> debuggerIsOpen{false};
    bool doubleFault = false;
    quint32 doubleFaultAt = 0;
    bool confirmationShown = false;
    QString confirmationMessage;
    std::function<void()> pendingResetAction;
    QStringList unheardRefusals;
    bool refusalsHeard = false;
    bool cursorWasHiddenBeforeDialog = false;
    bool cursorHidden = false;
    std::atomic<bool> fullSpeedOn{false};
    RAMSize ramSize = RAMSize::ram1MB;
    std::thread runThread;
    std::atomic<bool> shouldRun{false};
    std::atomic<bool> advanceQueued{false};
    std::atomic<bool> failuresQueued{false};
    // The last failure told for each file whose changes are still held, so
    // that a write-back tried again after every idle spell is told once.
    QHash<QString, QString> toldFailures;
    bool blitter = true;
    bool extendedBusErrorsOn = false;
    bool spec512 = true;
    int busErrors = 1;
    bool slowFdc = true;
    bool driverDisabled = false;
    bool acsiOn = false;
    bool audioOn = true;
    float volume = 0.5f;
    bool wholeSteps = false;
};

// "Color", "Monochrome" or "VDI (640×400 16 colors)": the menu's and the log's name.
QString monitorTypeName(AtariSTEmulator::MonitorType type);
// The screen a monitor type shows one to one: the 50 Hz colour frame with its
// borders (832 x 552, which the VDI desktop's 640 x 400 fits in too) or the
// monochrome one (640 x 400).
QSize monitorScreenSize(AtariSTEmulator::MonitorType type);
// "512 KB", "1 MB", "2.5 MB" or "4 MB".
QString ramSizeName(AtariSTEmulator::RAMSize size);

} // namespace zelvor::app
