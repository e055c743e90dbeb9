// The main window's content: the emulated screen with the toolbar below it,
// the No-TOS card over the screen while no TOS ROM is loaded, and the double
// fault and reset confirmation cards over everything while the model asks
// for them. It keeps no state of its own: every change of a published
// property of the model refreshes it, and every control acts on the model.
#pragma once

#include "app/AtariSTEmulator.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace zelvor::ui {

class CaptureHint;
class DoubleFaultOverlay;
class EmulatorView;
class NoTOSOverlay;
class NoticeBanner;
class ResetConfirmationOverlay;

class ContentView : public QWidget {
    Q_OBJECT

public:
    explicit ContentView(app::AtariSTEmulator *emulator, QWidget *parent = nullptr);

    EmulatorView *screen() const { return screenView; }
    NoTOSOverlay *noTOSCard() const { return noTOS; }
    DoubleFaultOverlay *doubleFaultCard() const { return doubleFault; }
    ResetConfirmationOverlay *resetCard() const { return resetConfirmation; }
    // Why a chosen file was refused (or the shared folder is not mapped),
    // along the top of the screen.
    NoticeBanner *notice() const { return noticeBanner; }
    static constexpr int kToolbarHeight = 50;
    // The monitor's screen one to one, and the toolbar.
    QSize sizeHint() const override;

    // A file opened with the application: floppy images go into drive A.
    void handleOpenURL(const QString &path);

    // The toolbar's actions, for the menus and shortcuts as well.
    void toggleRunPause();
    void resetMachine();
    void requestACSIImage();
    void requestTOSLoad();
    void selectMonitorType(int type);
    void openDiskPanel(int drive);

    // The toolbar's controls, in their order; tests press them.
    QToolButton *runButton = nullptr;
    QToolButton *resetButton = nullptr;
    QToolButton *driveAButton = nullptr;
    QToolButton *driveBButton = nullptr;
    QToolButton *acsiButton = nullptr;
    QToolButton *sharedFolderIndicator = nullptr;
    QPushButton *fpsButton = nullptr;
    QLabel *fpsText = nullptr;
    QLabel *rateText = nullptr;
    QToolButton *mouseSyncButton = nullptr;
    QToolButton *joystickButton = nullptr;
    QToolButton *soundButton = nullptr;
    QToolButton *tosButton = nullptr;
    QToolButton *monitorButton = nullptr;
    QMenu *monitorMenu = nullptr;
    // In the Mouse Sync button's place while the screen holds the pointer captured.
    CaptureHint *captureHint = nullptr;

public slots:
    // Reads the model again: texts, colours, help texts and which items show.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void tickMonitorItems();
    void createUi();
    void connectModel();
    void openACSIPanel();
    void openTOSPanel();
    void toggleMouseSync();
    void updateDrive(QToolButton *button, const char *icon, const QString &letter, int activity, bool hasImage, bool floppy,
                     const QString &help);

    QPointer<app::AtariSTEmulator> emulator;
    EmulatorView *screenView = nullptr;
    NoTOSOverlay *noTOS = nullptr;
    DoubleFaultOverlay *doubleFault = nullptr;
    ResetConfirmationOverlay *resetConfirmation = nullptr;
    QWidget *body = nullptr;
    QWidget *screenArea = nullptr;
    NoticeBanner *noticeBanner = nullptr;
};

} // namespace zelvor::ui
