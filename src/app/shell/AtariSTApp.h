// The application object: owns the QApplication (or uses the one that
// exists), the delegate, the emulator model, the main window and its menu
// bar. Every menu action reads or writes the model; the menus hold no state.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QApplication;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace zelvor::ui {
class AboutDialog;
class ContentView;
class DebuggerPanelController;
class EmulatorInputView;
class HardwarePanelController;
class LogPanelController;
class PreferencesPanelController;
class SystemVectorsPanelController;
} // namespace zelvor::ui

namespace zelvor::app {

class AppDelegate;
class AtariSTEmulator;
class QuitSignals;
class UpdateCheck;

class AtariSTApp : public QObject {
    Q_OBJECT

public:
    // Makes the QApplication when there is none yet.
    AtariSTApp(int &argc, char **argv);
    ~AtariSTApp() override;

    // Shows the main window and runs the event loop; the exit status.
    int run();
    // The end of a run however it was asked for (the menu, the window, a
    // signal, KORVALDEN_RUN_SECONDS): every changed disk written back. Each
    // disk whose changes could not be saved is named on standard error, and
    // then the exit status is 1 where it would have been 0.
    int endRun(int exitStatus);

    AtariSTEmulator *emulator() const { return model; }
    AppDelegate *delegate() const { return appDelegate; }
    QMainWindow *mainWindow() const { return window; }
    QMenuBar *menuBar() const;
    // The main window's screen, which takes the keyboard and the pointer.
    ui::EmulatorInputView *screenInput() const;
    // The menu action with this label (its text as shown, without the keys
    // a label may show after a tab), or null.
    QAction *findAction(const QString &label) const;
    // The window's Run/Pause toggle, which owns Meta-S; in no menu.
    QAction *runPauseAction() const;
    // The window a panel opens over: the active one, else the first visible
    // one, else the main window; never a passing box (lastingWindow).
    QWidget *parentWindow() const;

    // The windows the menus open; each command has one method here.
    void showAboutPanel();
    ui::AboutDialog *aboutPanel() const;
    void showPreferencesWindow();
    void toggleDebuggerWindow();
    void toggleHardwareWindow();
    void toggleLogWindow();
    void toggleSystemVectorsWindow();
    // The main window into full screen and back.
    void toggleFullScreen();
    // The windows' controllers, each made on its first command.
    ui::DebuggerPanelController *debuggerPanel();
    ui::HardwarePanelController *hardwarePanel();
    ui::LogPanelController *logPanel();
    ui::PreferencesPanelController *preferencesPanel();
    ui::SystemVectorsPanelController *systemVectorsPanel();

    // The pickers of the file menu (its TOS ROM and ACSI items are the toolbar's).
    void chooseDisk(int drive);
    void chooseCartridge();
    void createACSIImage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ui::ContentView *content() const;
    // Before the window closes: the disks are written back, and when one
    // cannot be the user chooses to try again, quit without its changes or
    // stay; false to stay.
    bool confirmQuit();
    void quitOnSignal(int signalNumber);
    void buildMenus();
    void buildFileMenu(QMenu *menu);
    void buildEmulatorMenu(QMenu *menu);
    void refreshMenus();

    std::unique_ptr<QApplication> ownApplication;
    AppDelegate *appDelegate = nullptr;
    AtariSTEmulator *model = nullptr;
    UpdateCheck *updateCheck = nullptr;
    QMainWindow *window = nullptr;
    struct Actions;
    std::unique_ptr<Actions> actions;
    struct Panels;
    std::unique_ptr<Panels> panels;
    QPointer<ui::AboutDialog> aboutDialog;
    QuitSignals *quitSignals = nullptr;
    // Set once the end is decided: the window then closes without asking.
    bool quitting = false;
    // The user chose Quit Without Saving: the end keeps nothing elsewhere.
    bool quitWithoutSaving = false;
    // Files changed on the host whose disks' changes went beside them,
    // learnt while the window closed, for the end of the run to name.
    QStringList keptAtQuit;
};

} // namespace zelvor::app
