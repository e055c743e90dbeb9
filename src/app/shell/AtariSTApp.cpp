/*
 * Puts the application together and carries it from launch to exit status. The constructor makes
 * the model, the window and the menus; run() shows the window and enters the event loop; endRun()
 * turns what could not be written back into the status. Menu commands act on the model, some
 * through its reset question, and refreshMenus() copies the model's state back into the items, so
 * a check mark follows the model and not the click. Closing the main window leads through
 * eventFilter() to confirmQuit(), and the flags quitting and quitWithoutSaving carry that decision
 * on to the end.
 */
#include "AtariSTApp.h"

#include "AppDelegate.h"
#include "AppNotifications.h"
#include "AtariSTEmulator.h"
#include "EmulatorStatus.h"
#include "FilePanel.h"
#include "HDDImageCreator.h"
#include "HostPath.h"
#include "QuitSignals.h"
#include "UpdateCheck.h"
#include "ui/AboutDialog.h"
#include "ui/ContentView.h"
#include "ui/DebuggerPanel.h"
#include "ui/EmulatorInputView.h"
#include "ui/EmulatorView.h"
#include "ui/HardwarePanel.h"
#include "ui/LogPanel.h"
#include "ui/PreferencesPanel.h"
#include "ui/SystemVectorsPanel.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace zelvor::app {

using Monitor = AtariSTEmulator::MonitorType;
using RAM = AtariSTEmulator::RAMSize;

// The items refreshMenus() writes to once the menus are built, with runPause kept for
// runPauseAction(). Qt's parents own the actions; these are plain pointers, null until
// buildMenus() has filled them, so refreshMenus() may run only after that.
struct AtariSTApp::Actions {
    QAction *diskA[3] = {}; // insert, eject, write protect
    QAction *diskB[3] = {};
    QAction *skipBootSector = nullptr, *sharedFolder = nullptr, *acsi = nullptr;
    QAction *cartridgeSeparator = nullptr, *cartridgeName = nullptr, *cartridgeEject = nullptr;
    QAction *acsiMount = nullptr, *acsiChange = nullptr, *acsiUnmount = nullptr;
    QAction *run = nullptr, *pause = nullptr, *runPause = nullptr;
    QAction *monitors[3] = {};
    QAction *autostart = nullptr, *fullSpeed = nullptr, *sound = nullptr, *mouseSync = nullptr, *captureMouse = nullptr;
    QAction *ram[4] = {};
    QAction *blitter = nullptr, *joystick = nullptr;
    QAction *fullScreen = nullptr;
    QList<QMenu *> menus;
};

namespace {

// Index i here is index i in Actions::monitors, and the same holds for the RAM sizes and
// Actions::ram: an item is ticked by comparing the model's value with the entry at its own index,
// so both must change together.
constexpr Monitor kMonitors[3] = {Monitor::color, Monitor::mono, Monitor::vdi};
constexpr RAM kRamSizes[4] = {RAM::ram512K, RAM::ram1MB, RAM::ram2_5MB, RAM::ram4MB};
const QString kSharedFolderHelp = QStringLiteral("Map a host folder as an Atari ST hard drive (GEMDOS)");

// Qt flips a checkable item's mark on the click, before triggered() is sent. A handler whose
// change may not go through therefore calls refreshMenus() to put the mark back to the model's
// value.
QAction *checkBox(QMenu *menu, const QString &text, const QString &help = {})
{
    QAction *a = menu->addAction(text);
    a->setCheckable(true);
    if (!help.isEmpty()) {
        a->setStatusTip(help);
        a->setToolTip(help);
    }
    return a;
}

} // namespace

// Each slot is empty until its panel is first asked for; made() fills it then.
struct AtariSTApp::Panels {
    std::unique_ptr<ui::DebuggerPanelController> debugger;
    std::unique_ptr<ui::HardwarePanelController> hardware;
    std::unique_ptr<ui::LogPanelController> log;
    std::unique_ptr<ui::PreferencesPanelController> preferences;
    std::unique_ptr<ui::SystemVectorsPanelController> systemVectors;
};

// The order counts: widgets need a QApplication, the ContentView needs the model, and buildMenus()
// needs the central widget in place, since the emulator menu connects to the screen's input view.
AtariSTApp::AtariSTApp(int &argc, char **argv) : actions(new Actions), panels(new Panels)
{
    // An application object that already exists is used and not owned. One made here keeps the
    // reference to argc, so the caller's variable must outlive this object, as main()'s does.
    if (!QApplication::instance()) ownApplication = std::make_unique<QApplication>(argc, argv);
    // Qt derives its default settings and data locations from these two names, so they come before
    // AppDelegate, whose constructor already reads a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalden"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvalden"));
    QCoreApplication::setApplicationVersion(AppVersion::current().text());

    appDelegate = new AppDelegate(this);
    model = new AtariSTEmulator(this);
    updateCheck = new UpdateCheck(this);
    connect(updateCheck, &UpdateCheck::updateAvailable, this,
            [](const QString &version, const QUrl &url) { showUpdateAlert(version, url); });
    // aboutToQuit is sent before exec() returns, so the request to stop the emulator goes out
    // ahead of endRun()'s last write-back.
    connect(qApp, &QCoreApplication::aboutToQuit, appDelegate, &AppDelegate::applicationWillTerminate);

    // Has no parent, so the destructor deletes it by hand.
    window = new QMainWindow();
    window->setObjectName(QStringLiteral("main"));
    window->setWindowTitle(QStringLiteral("Korvalden"));
    window->setCentralWidget(new ui::ContentView(model, window));
    // Closing the main window ends the application, tool windows and all.
    window->installEventFilter(this);
    buildMenus();
    quitSignals = new QuitSignals(this);
    connect(quitSignals, &QuitSignals::quitRequested, this, &AtariSTApp::quitOnSignal);
    updateCheck->start(UpdateCheck::configuredManifestUrl());
}

AtariSTApp::~AtariSTApp()
{
    // Everything Qt goes before the QApplication this object may own.
    model->stop();
    // The tool windows go while the model and the main window they were opened with still exist.
    panels.reset();
    delete window;
    // These three are children of this object, but a QObject deletes its children in the base
    // destructor, which runs after the members are gone, ownApplication among them. The explicit
    // deletes bring them forward.
    delete model;
    delete updateCheck;
    delete appDelegate;
    model = nullptr;
}

int AtariSTApp::run()
{
    window->show();
    // Comes after show(), which creates the native window: 0.1 s later the delegate's timer sizes
    // the window and needs that handle to follow the screen it is on.
    appDelegate->applicationDidFinishLaunching(window);
    return endRun(QApplication::exec());
}

// Runs after the event loop has ended, so it reports on stderr and not in a box. A status of 0
// becomes 1 when changes were lost or only rescued; a status that is already non-zero passes
// through. With one disk unsaved, endRun(0) gives 1 and endRun(3) gives 3.
int AtariSTApp::endRun(int exitStatus)
{
    bool lost = false;
    for (const QString &line : keptAtQuit) std::fprintf(stderr, "Korvalden: %s\n", hostpath::toHost(line).constData());
    keptAtQuit.clear();
    // The last chance for changes a file cannot take, unless the user
    // dropped them in the quit box.
    const auto step = quitWithoutSaving ? AtariSTEmulator::QuitStep::end : AtariSTEmulator::QuitStep::lastChance;
    for (const AtariSTEmulator::DiskWriteBack &f : model->writeBackForQuit(step)) {
        // Not in their own file: the run did not end as it should.
        lost = lost || f.kept.isEmpty() || f.kind == ATARIST_WRITE_BACK_RESCUED;
        // An empty kept means no file holds the changes, so the line gives the disk's path and the
        // reason; otherwise keptText() words where they went.
        const QString line = f.kept.isEmpty()
                                 ? QStringLiteral("the changes to %1 could not be saved: %2").arg(f.path, f.reason)
                                 : AtariSTEmulator::keptText(f);
        std::fprintf(stderr, "Korvalden: %s\n", hostpath::toHost(line).constData());
    }
    std::fflush(stderr);
    return lost && exitStatus == 0 ? 1 : exitStatus;
}

// Returns whether the quit may go on. Each round has the model write back the changed disks and
// sorts what it reports: a disk with a kept file goes to elsewhere, one without goes to lines.
// With lines empty the answer is yes, after a note if elsewhere has entries. Otherwise Try Again
// starts another round, Quit Without Saving goes on, and Cancel returns false.
bool AtariSTApp::confirmQuit()
{
    // Read before the first write-back: when Cancel is pressed the machine may stand still, and
    // only this value tells whether to start it again.
    const bool wasRunning = model->isRunning();
    // Disks whose changes went to other files (beside them or in the data
    // folder): the user learns which files hold them before the end.
    QStringList elsewhere;
    for (;;) {
        // Rebuilt in each round, while elsewhere lives across them. If disk A went to another file
        // in round one and disk B is saved in round two after Try Again, the closing note still
        // names A's file.
        QStringList lines;
        QList<AtariSTEmulator::DiskWriteBack> unsaved;
        // The machine stays where it stopped until the quit goes on: the
        // end lets the guest finish its disk call (a Cancel leaves it as it was).
        for (const AtariSTEmulator::DiskWriteBack &f : model->writeBackForQuit(AtariSTEmulator::QuitStep::asking)) {
            if (!f.kept.isEmpty()) {
                const QString line = AtariSTEmulator::keptText(f);
                // endRun() prints these lines again on stderr, so the place of the changes is also
                // on record after the box is gone.
                keptAtQuit << line;
                elsewhere << line;
            } else {
                lines << QStringLiteral("%1: %2").arg(f.path, f.reason);
                unsaved << f;
            }
        }
        if (lines.isEmpty()) {
            if (!elsewhere.isEmpty()) {
                QMessageBox told(QMessageBox::Information, QStringLiteral("Korvalden"),
                                 QStringLiteral("The machine's changes to these disks are kept in other files:"),
                                 QMessageBox::Ok, window);
                told.setInformativeText(elsewhere.join(QLatin1Char('\n')));
                told.exec();
            }
            return true;
        }
        status(QStringLiteral("Quit: asking about %1 disk(s) whose changes could not be saved").arg(lines.size()));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvalden"),
                        QStringLiteral("The changes to these disks could not be saved:"), QMessageBox::NoButton, window);
        QString text = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + AtariSTEmulator::advice(unsaved);
        if (!elsewhere.isEmpty()) text += QStringLiteral("\n\n") + elsewhere.join(QLatin1Char('\n'));
        box.setInformativeText(text);
        QPushButton *retry = box.addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
        QPushButton *quit = box.addButton(QStringLiteral("Quit Without Saving"), QMessageBox::DestructiveRole);
        // The only button with the reject role, so Qt also takes Escape and the box's close button
        // as Cancel. An empty clickedButton() therefore means that nobody answered.
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Enter presses the default button, so a hasty key repeats the attempt and drops nothing.
        box.setDefaultButton(retry);
        box.exec();
        // No button: the event loops were ended under the box (a signal, the
        // script's time), and the end names what is lost.
        if (!box.clickedButton()) return true;
        if (box.clickedButton() == retry) continue;
        if (box.clickedButton() == quit) {
            // Makes endRun() pass QuitStep::end in place of lastChance. On the other ways out of
            // this loop the flag stays as it was, and the last attempt is still made.
            quitWithoutSaving = true;
            return true;
        }
        if (wasRunning) model->startRunning();
        return false;
    }
}

// Ends the application without a question. The exit status of 0 given here is not final: endRun()
// still raises it to 1 when changes are lost.
void AtariSTApp::quitOnSignal(int signalNumber)
{
    status(QStringLiteral("Quitting on signal %1: every disk is written back").arg(signalNumber));
    // A logout waits for no answer: what cannot be saved is said at the end.
    quitting = true;
    // eventFilter() finds quitting set and skips confirmQuit(), so this closes the tool windows
    // without asking. Setting the flag after the close would bring up the box.
    window->close();
    // Ends every event loop, a box's too, and any box opened after it
    // returns at once: whatever was open, the end comes next.
    QCoreApplication::exit(0);
}

QMenuBar *AtariSTApp::menuBar() const { return window->menuBar(); }

// Null when the central widget is missing or of another type, which is why the menu handlers test
// the result.
ui::ContentView *AtariSTApp::content() const { return qobject_cast<ui::ContentView *>(window->centralWidget()); }

// Watches two objects, the menu bar and the main window, and tells them apart by watched. It
// returns true in one case, a close the user cancelled, so that the window never sees that event;
// the rest is passed on.
bool AtariSTApp::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *bar = qobject_cast<QMenuBar *>(watched); bar && event->type() == QEvent::FocusIn) {
        // A menu closed with Escape leaves the bar holding the keys, with
        // nothing highlighted, until a second Escape: the keys are the ST
        // screen's, as they were before the menu opened.
        QTimer::singleShot(0, bar, [this, bar] {
            // Asked again once the event loop has turned: while a menu is open its popup is active
            // and the keys stay with it. Only a bar that still has the focus with no popup open
            // hands it to the screen.
            if (QApplication::focusWidget() == bar && !QApplication::activePopupWidget())
                screenInput()->setFocus(Qt::OtherFocusReason);
        });
    }
    if (watched == window && event->type() == QEvent::Close) {
        // The flag keeps the question from coming twice: a signal sets it beforehand, and an
        // accepted close leaves it set for any close event that follows during the shutdown.
        if (!quitting && !confirmQuit()) {
            event->ignore();
            return true;
        }
        quitting = true;
        // Each tool window closes as its close button would close it (the
        // debugger's leaves debugger mode), then the event loop ends.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != window && w->isVisible()) w->close();
        // Makes exec() return in run(), which hands the status to endRun().
        QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}

// Flips the one flag and leaves the others, so a window that was maximized before going full
// screen is maximized again afterwards.
void AtariSTApp::toggleFullScreen()
{
    window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}

// Uses content() without a test, so it may be called only once the central widget is set.
ui::EmulatorInputView *AtariSTApp::screenInput() const { return content()->screen()->inputView(); }

// Compares the part before the first tab: the Run item's text is "Run", a tab and its key, and it
// is found as "Run". Labels that refreshMenus() rewrites are matched as they read at the moment,
// so "A: Insert Disk..." is found only while drive A is empty. Null when nothing matches.
QAction *AtariSTApp::findAction(const QString &text) const
{
    // A label may carry the keys it shows after a tab.
    for (QAction *a : window->findChildren<QAction *>())
        if (a->text().section(QLatin1Char('\t'), 0, 0) == text) return a;
    return nullptr;
}

QAction *AtariSTApp::runPauseAction() const { return actions->runPause; }

QWidget *AtariSTApp::parentWindow() const
{
    // Never a box: what opens over one would go with it.
    if (QWidget *w = lastingActiveWindow()) return w;
    return window;
}

// The two sweeps over findChildren() near the end set the shortcuts' context and hook up the
// menus, so items and menus must be added before them; one added later gets neither. The first
// sweep also reaches runPause, which is in no menu but is a child of the window.
void AtariSTApp::buildMenus()
{
    QMenuBar *bar = window->menuBar();
    bar->installEventFilter(this);
    QMenu *appMenu = bar->addMenu(QStringLiteral("Korvalden"));
    QAction *about = appMenu->addAction(QStringLiteral("About Korvalden"), this, &AtariSTApp::showAboutPanel);
    about->setMenuRole(QAction::AboutRole);
    QAction *prefs = appMenu->addAction(QStringLiteral("Preferences..."), this, &AtariSTApp::showPreferencesWindow);
    prefs->setMenuRole(QAction::PreferencesRole);
    prefs->setShortcut(QKeySequence(Qt::META | Qt::Key_Comma));

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    buildFileMenu(file);
    // The full-screen command the desktop's window menus do not offer here.
    QMenu *view = bar->addMenu(QStringLiteral("View"));
    actions->fullScreen = view->addAction(QStringLiteral("Enter Full Screen"), this, &AtariSTApp::toggleFullScreen);
    actions->fullScreen->setShortcut(QKeySequence(Qt::META | Qt::Key_F));
    QMenu *emulatorMenu = bar->addMenu(QStringLiteral("Emulator"));
    buildEmulatorMenu(emulatorMenu);

    // The shortcuts sit on Meta, a key the ST keyboard lacks, so they may act
    // from every window of the application without taking an ST key.
    for (QAction *a : window->findChildren<QAction *>())
        if (!a->shortcut().isEmpty()) a->setShortcutContext(Qt::ApplicationShortcut);

    for (QMenu *m : window->findChildren<QMenu *>()) {
        // Write protection, the boot sector setting and the full-screen label have no signal in
        // the list below, so they are read anew as a menu opens.
        connect(m, &QMenu::aboutToShow, this, &AtariSTApp::refreshMenus);
        // An item's help text shows when the pointer rests on it, a greyed
        // one's too: there is no status bar to show it in.
        m->setToolTipsVisible(true);
    }
    // The menus follow every published value they show.
    const auto signals_ = {&AtariSTEmulator::isRunningChanged,        &AtariSTEmulator::diskAInsertedChanged,
                           &AtariSTEmulator::diskBInsertedChanged,     &AtariSTEmulator::diskAPathChanged,
                           &AtariSTEmulator::diskBPathChanged,         &AtariSTEmulator::sharedFolderPathChanged,
                           &AtariSTEmulator::cartridgeInsertedChanged, &AtariSTEmulator::cartridgePathChanged,
                           &AtariSTEmulator::acsiPathChanged,          &AtariSTEmulator::monitorTypeChanged,
                           &AtariSTEmulator::currentRAMSizeChanged,    &AtariSTEmulator::autostartChanged,
                           &AtariSTEmulator::fullSpeedChanged,         &AtariSTEmulator::audioEnabledChanged,
                           &AtariSTEmulator::mouseSyncEnabledChanged,  &AtariSTEmulator::blitterEnabledChanged,
                           &AtariSTEmulator::joystickModeChanged,      &AtariSTEmulator::sharedFolderEnabledChanged,
                           &AtariSTEmulator::acsiEnabledChanged};
    // The list compiles only while its member pointers share one type, so a signal with other
    // parameters needs a connect of its own.
    for (auto s : signals_) connect(model, s, this, &AtariSTApp::refreshMenus);
    // The first fill: until here the drive items, the cartridge's name and the ACSI change item
    // have no text.
    refreshMenus();
}

// Creates the items once and leaves their changing texts, marks and visibility to refreshMenus().
// Settings that need a reset are changed inside the callback given to requestReset(), not in the
// click's own handler.
void AtariSTApp::buildFileMenu(QMenu *menu)
{
    Actions &a = *actions;
    QAction *tos = menu->addAction(QStringLiteral("Load TOS ROM..."));
    tos->setShortcut(QKeySequence(Qt::META | Qt::Key_O));
    // As the toolbar's button: a reset is asked for only when a TOS would be replaced.
    connect(tos, &QAction::triggered, this, [this] {
        if (ui::ContentView *c = content()) c->requestTOSLoad();
    });

    for (int drive = 0; drive < 2; drive++) {
        // Points into the drive's own array, so the slots filled here (0 insert, 1 eject, 2 write
        // protect) are the ones refreshMenus() updates by the same indices.
        QAction **d = drive == 0 ? a.diskA : a.diskB;
        const QString letter = drive == 0 ? QStringLiteral("A") : QStringLiteral("B");
        menu->addSeparator();
        d[0] = menu->addAction(QString());
        d[0]->setShortcut(QKeySequence(Qt::META | (drive == 0 ? Qt::Key_1 : Qt::Key_2)));
        // drive is captured by copy, since the loop's variable is gone by the time the item is
        // chosen.
        connect(d[0], &QAction::triggered, this, [this, drive] { chooseDisk(drive); });
        d[1] = menu->addAction(letter + QStringLiteral(": Eject"));
        connect(d[1], &QAction::triggered, this, [this, drive] { drive == 0 ? model->ejectDiskA() : model->ejectDiskB(); });
        d[2] = checkBox(menu, letter + QStringLiteral(": Write Protected"));
        connect(d[2], &QAction::triggered, this, [this, drive](bool on) {
            // Goes straight to the core, past the model and its signals, so the refresh has to be
            // called by hand. Without a handle nothing is set, and the refresh takes the new mark
            // off again.
            if (atarist_handle h = model->handle()) drive == 0 ? atarist_set_write_protect_a(h, on) : atarist_set_write_protect_b(h, on);
            refreshMenus();
        });
    }

    menu->addSeparator();
    a.skipBootSector = checkBox(menu, QStringLiteral("Skip Boot Sector"), QStringLiteral("Neutralize boot sector code (anti-virus)"));
    // Set at once, with no reset question, unlike the two items that follow.
    connect(a.skipBootSector, &QAction::triggered, this, [this](bool on) {
        model->setSkipBootSector(on);
        refreshMenus();
    });
    a.sharedFolder = checkBox(menu, QStringLiteral("Enable Shared Folder"), kSharedFolderHelp);
    connect(a.sharedFolder, &QAction::triggered, this, [this](bool on) {
        refreshMenus(); // shows the model's value until the reset is confirmed
        // Enabling what the machine cannot serve is refused with its reason,
        // as a refused file is, rather than reset for nothing.
        if (on && !model->sharedFolderBlocker().isEmpty()) {
            model->tellSharedFolderBlocked();
            return;
        }
        // on keeps what the click asked for, since the item itself shows the old value again by
        // now. Turning the folder on: the click ticks the item, on is true, the refresh unticks
        // it, and the tick returns once the callback has set the model.
        model->requestReset(QStringLiteral("Changing Shared Folder setting requires a reset."), [this, on] {
            model->setSharedFolderEnabled(on);
            model->hardReset();
        });
    });
    a.acsi = checkBox(menu, QStringLiteral("Enable ACSI"), QStringLiteral("Enable ACSI hard disk emulation (AHDI compatible)"));
    connect(a.acsi, &QAction::triggered, this, [this](bool on) {
        refreshMenus();
        model->requestReset(QStringLiteral("Changing ACSI setting requires a reset."), [this, on] {
            // The setting goes in before the reset, so that the machine comes up with it.
            model->setACSIEnabled(on);
            model->hardReset();
        });
    });

    menu->addSeparator();
    QMenu *cartridge = menu->addMenu(QStringLiteral("Cartridge"));
    QAction *external = cartridge->addAction(QStringLiteral("Load External..."));
    external->setShortcut(QKeySequence(Qt::META | Qt::Key_3));
    connect(external, &QAction::triggered, this, [this] {
        // Here the question comes before the picker, and the reset itself is left to
        // chooseCartridge(), which knows whether an image was loaded.
        model->requestReset(QStringLiteral("Loading a cartridge requires a reset."), [this] { chooseCartridge(); });
    });
    a.cartridgeSeparator = cartridge->addSeparator();
    a.cartridgeName = cartridge->addAction(QString());
    a.cartridgeName->setEnabled(false);
    a.cartridgeEject = cartridge->addAction(QStringLiteral("Eject"));
    connect(a.cartridgeEject, &QAction::triggered, this, [this] {
        model->requestReset(QStringLiteral("Ejecting cartridge requires a reset."), [this] {
            model->ejectCartridge();
            model->hardReset();
        });
    });

    menu->addSeparator();
    QMenu *acsiMenu = menu->addMenu(QStringLiteral("ACSI (AHDI)"));
    // As the toolbar's drive button: the reset question, then the picker.
    auto mount = [this] {
        if (ui::ContentView *c = content()) c->requestACSIImage();
    };
    a.acsiMount = acsiMenu->addAction(QStringLiteral("Mount..."));
    connect(a.acsiMount, &QAction::triggered, this, mount);
    // The same handler under a second label: refreshMenus() shows either this item, with the
    // image's name, or Mount..., not both.
    a.acsiChange = acsiMenu->addAction(QString());
    connect(a.acsiChange, &QAction::triggered, this, mount);
    a.acsiUnmount = acsiMenu->addAction(QStringLiteral("Unmount"));
    connect(a.acsiUnmount, &QAction::triggered, this, [this] {
        model->unmountACSI();
        model->hardReset();
    });
    acsiMenu->addSeparator();
    acsiMenu->addAction(QStringLiteral("Create New Image..."), this, &AtariSTApp::createACSIImage);

    menu->addSeparator();
    // Closes the window in place of quitting the application directly, so that Quit takes the same
    // way through eventFilter() and confirmQuit() as the window's close button.
    QAction *quit = menu->addAction(QStringLiteral("Quit"), window, &QWidget::close);
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence(Qt::META | Qt::Key_Q));
}

void AtariSTApp::buildEmulatorMenu(QMenu *menu)
{
    Actions &a = *actions;
    // Meta-S runs and pauses as the toolbar's button does, in every state:
    // one action of the window owns the key, and the Run item only shows it.
    // Run greyed while running would hold the key to no effect, and Qt runs
    // neither of two enabled actions that share one.
    const QKeySequence runPauseKey(Qt::META | Qt::Key_S);
    a.runPause = new QAction(QStringLiteral("Run/Pause"), window);
    a.runPause->setShortcut(runPauseKey);
    window->addAction(a.runPause);
    connect(a.runPause, &QAction::triggered, this, [this] {
        if (ui::ContentView *c = content()) c->toggleRunPause();
    });
    // Qt draws the text after a tab in the shortcut column without binding a key to it.
    a.run = menu->addAction(QStringLiteral("Run\t") + runPauseKey.toString(QKeySequence::NativeText));
    connect(a.run, &QAction::triggered, model, &AtariSTEmulator::startRunning);
    a.pause = menu->addAction(QStringLiteral("Pause"));
    a.pause->setShortcut(QKeySequence(Qt::META | Qt::Key_P));
    // The timer is stopped before the figure is set to zero, so that no tick comes after the zero.
    // The last call tells the debugger to show the machine as it now stands.
    connect(a.pause, &QAction::triggered, this, [this] {
        model->stop();
        model->stopFPSTimer();
        model->setCurrentFPS(0);
        model->setIsStepping(true);
        model->toggleDebuggerNeedsUpdate();
    });
    menu->addSeparator();
    QAction *soft = menu->addAction(QStringLiteral("Soft Reset"));
    soft->setShortcut(QKeySequence(Qt::META | Qt::Key_R));
    connect(soft, &QAction::triggered, model, &AtariSTEmulator::reset);
    QAction *hard = menu->addAction(QStringLiteral("Hard Reset (Power Cycle)"));
    hard->setShortcut(QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_R));
    connect(hard, &QAction::triggered, model, &AtariSTEmulator::hardReset);
    menu->addSeparator();

    QMenu *monitorMenu = menu->addMenu(QStringLiteral("Monitor"));
    for (int i = 0; i < 3; i++) {
        a.monitors[i] = checkBox(monitorMenu, monitorTypeName(kMonitors[i]));
        // No action group makes these exclusive: the refresh ticks the item that equals the
        // model's value. A click on the current type unticks it, the refresh ticks it again, and
        // the equality test returns before any reset is asked for.
        connect(a.monitors[i], &QAction::triggered, this, [this, i] {
            refreshMenus();
            const Monitor type = kMonitors[i];
            if (model->monitorType() == type) return;
            model->requestReset(QStringLiteral("Changing monitor type requires a reset."),
                                [this, type] { model->setMonitorType(type); });
        });
    }
    // This item and the next two need no refresh in their handlers: the model's signals for these
    // values are connected to refreshMenus() in buildMenus().
    a.autostart = checkBox(menu, QStringLiteral("Autostart"));
    connect(a.autostart, &QAction::triggered, model, [this] { model->toggleAutostart(); });
    a.fullSpeed = checkBox(menu, QStringLiteral("Full Speed"));
    connect(a.fullSpeed, &QAction::triggered, model, &AtariSTEmulator::setFullSpeed);
    a.sound = checkBox(menu, QStringLiteral("Sound"));
    connect(a.sound, &QAction::triggered, model, &AtariSTEmulator::setAudioEnabled);
    a.mouseSync = checkBox(menu, QStringLiteral("Mouse Sync"), QStringLiteral("Synchronize ST mouse with host mouse position"));
    connect(a.mouseSync, &QAction::triggered, this, [this](bool on) {
        // The core, the model and the saved setting change together or not at all. Without a
        // handle none is touched, and the refresh puts the mark back.
        if (atarist_handle h = model->handle()) {
            atarist_set_mouse_sync(h, on);
            model->setMouseSyncEnabled(on);
            model->saveMouseSyncSetting();
        }
        refreshMenus();
    });
    a.captureMouse = checkBox(menu, QStringLiteral("Capture Mouse"),
                              QStringLiteral("Grab and hide the host pointer for programs that read the mouse themselves"));
    a.captureMouse->setShortcut(QKeySequence(Qt::META | Qt::Key_G));
    connect(a.captureMouse, &QAction::triggered, this, [this] {
        // After the menu has closed: its popup holds the pointer until then.
        ui::EmulatorInputView *view = screenInput();
        QTimer::singleShot(0, view, [this, view] {
            // Toggles from the view's own state as it is when the timer fires, not from the item's
            // mark. The view is also the timer's context, so the call is dropped if the view is
            // destroyed first.
            view->setMouseCaptured(!view->isMouseCaptured());
            refreshMenus(); // also when the screen could not take the pointer
        });
    });
    connect(screenInput(), &ui::EmulatorInputView::mouseCaptureChanged, this, &AtariSTApp::refreshMenus);
    menu->addSeparator();

    QMenu *ramMenu = menu->addMenu(QStringLiteral("RAM"));
    for (int i = 0; i < 4; i++) {
        a.ram[i] = checkBox(ramMenu, ramSizeName(kRamSizes[i]));
        // With 1 MB set (index 1), a click on the last item gives i = 3 and size = ram4MB. The
        // refresh moves the tick back to index 1, and only the callback sets the size and then
        // resets.
        connect(a.ram[i], &QAction::triggered, this, [this, i] {
            refreshMenus();
            const RAM size = kRamSizes[i];
            if (model->currentRAMSize() == size) return;
            model->requestReset(QStringLiteral("Changing RAM size requires a reset."), [this, size] {
                model->setRAMSize(size);
                model->hardReset();
            });
        });
    }
    a.blitter = checkBox(menu, QStringLiteral("Blitter"), QStringLiteral("Enable/disable Blitter chip"));
    connect(a.blitter, &QAction::triggered, this, [this](bool on) {
        refreshMenus();
        model->requestReset(QStringLiteral("Changing Blitter setting requires a reset."), [this, on] {
            // Model, core and saved setting are brought in line before the reset below. Without a
            // handle the setting stays as it was, but the reset is still made.
            if (atarist_handle h = model->handle()) {
                model->setBlitterEnabled(on);
                atarist_set_blitter_enabled(h, on);
                model->saveBlitterSetting();
            }
            model->hardReset();
        });
    });
    menu->addSeparator();

    a.joystick = checkBox(menu, QStringLiteral("Joystick"));
    a.joystick->setShortcut(QKeySequence(Qt::META | Qt::Key_J));
    connect(a.joystick, &QAction::triggered, this, [this](bool on) {
        // The item knows two of the modes only: ticked is arrows, unticked is none. refreshMenus()
        // compares with arrows alone, so it shows anything else as unticked.
        model->setJoystickMode(on ? AtariSTEmulator::JoystickMode::arrows : AtariSTEmulator::JoystickMode::none);
        std::printf("[Joystick] Mode changed to: %s\n", on ? "arrows" : "none");
        // Output to a pipe or a file is held in a buffer; the flush makes the line appear at once.
        std::fflush(stdout);
    });
    menu->addSeparator();

    QAction *debugger = menu->addAction(QStringLiteral("Debugger"), this, &AtariSTApp::toggleDebuggerWindow);
    debugger->setShortcut(QKeySequence(Qt::META | Qt::Key_D));
    QAction *hardware = menu->addAction(QStringLiteral("Hardware"), this, &AtariSTApp::toggleHardwareWindow);
    hardware->setShortcut(QKeySequence(Qt::META | Qt::Key_H));
    QAction *log = menu->addAction(QStringLiteral("Log"), this, &AtariSTApp::toggleLogWindow);
    log->setShortcut(QKeySequence(Qt::META | Qt::Key_L));
    menu->addAction(QStringLiteral("System Vectors"), this, &AtariSTApp::toggleSystemVectorsWindow);
}

// Copies the state of the model, the core and the window into the items. It may run as often as
// wanted: setChecked() sends toggled() but not triggered(), and the handlers hang on triggered(),
// so a refresh never sets off a command.
void AtariSTApp::refreshMenus()
{
    Actions &a = *actions;
    // May be null. The core's getters below stand behind a test of it, and their marks then show
    // as off.
    atarist_handle h = model->handle();
    for (int drive = 0; drive < 2; drive++) {
        QAction **d = drive == 0 ? a.diskA : a.diskB;
        const bool in = drive == 0 ? model->diskAInserted() : model->diskBInserted();
        const QString letter = drive == 0 ? QStringLiteral("A: ") : QStringLiteral("B: ");
        const QString name = drive == 0 ? model->diskADisplayName() : model->diskBDisplayName();
        // With a disk displayed as "Game" in drive A the item reads "A: Game". A click opens the
        // picker in both cases, so the name also serves to change the disk.
        d[0]->setText(in ? letter + name : letter + QStringLiteral("Insert Disk..."));
        d[1]->setVisible(in);
        d[2]->setVisible(in);
        d[2]->setChecked(h && (drive == 0 ? atarist_get_write_protect_a(h) : atarist_get_write_protect_b(h)));
    }
    a.skipBootSector->setChecked(h && atarist_get_skip_boot_sector(h));
    const bool folderChosen = !model->sharedFolderPath().isEmpty();
    // Greyed until a folder is chosen, with the help text then saying where to choose it. The mark
    // still follows the setting.
    a.sharedFolder->setEnabled(folderChosen);
    const QString sharedHelp = folderChosen ? kSharedFolderHelp
                                            : kSharedFolderHelp + QStringLiteral("; choose the folder first in Preferences > Files");
    a.sharedFolder->setToolTip(sharedHelp);
    a.sharedFolder->setStatusTip(sharedHelp);
    a.sharedFolder->setChecked(model->sharedFolderEnabled());
    a.acsi->setChecked(model->acsiEnabled());

    // The separator, the name and Eject appear together or not at all. A cartridge without a
    // display name counts as none here, since its name item would be a blank line.
    const bool cartridge = model->cartridgeInserted() && !model->cartridgeDisplayName().isEmpty();
    a.cartridgeSeparator->setVisible(cartridge);
    a.cartridgeName->setVisible(cartridge);
    a.cartridgeName->setText(model->cartridgeDisplayName());
    a.cartridgeEject->setVisible(cartridge);

    const QString image = model->acsiImageName();
    // An empty name stands for no image: Mount... shows alone, otherwise the change item and
    // Unmount do. The change item's text is set in either case, which does no harm while it is
    // hidden.
    a.acsiMount->setVisible(image.isEmpty());
    a.acsiChange->setVisible(!image.isEmpty());
    a.acsiChange->setText(image + QStringLiteral(" - Change..."));
    a.acsiUnmount->setVisible(!image.isEmpty());

    // One of Run and Pause is enabled at a time. The runPause action is left out of this and keeps
    // its key in both states.
    a.run->setEnabled(!model->isRunning());
    a.pause->setEnabled(model->isRunning());
    for (int i = 0; i < 3; i++) a.monitors[i]->setChecked(model->monitorType() == kMonitors[i]);
    a.autostart->setChecked(model->autostart());
    a.fullSpeed->setChecked(model->fullSpeed());
    a.sound->setChecked(model->audioEnabled());
    a.mouseSync->setChecked(model->mouseSyncEnabled());
    a.captureMouse->setChecked(screenInput()->isMouseCaptured());
    for (int i = 0; i < 4; i++) a.ram[i]->setChecked(model->currentRAMSize() == kRamSizes[i]);
    a.blitter->setChecked(model->blitterEnabled());
    a.joystick->setChecked(model->joystickMode() == AtariSTEmulator::JoystickMode::arrows);
    a.fullScreen->setText(window->isFullScreen() ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen"));
}

ui::AboutDialog *AtariSTApp::aboutPanel() const { return aboutDialog; }

// While the box is open, a further call makes no second one and only brings it to the front.
void AtariSTApp::showAboutPanel()
{
    // One box, not modal, as the desktop's own about boxes.
    if (!aboutDialog) {
        aboutDialog = new ui::AboutDialog(AppVersion::current().text(), window);
        aboutDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    ui::placement::bringToFront(aboutDialog);
}

void AtariSTApp::chooseDisk(int drive)
{
    const QString message = drive == 0 ? QStringLiteral("Select disk image for Drive A: (.st or .msa)")
                                       : QStringLiteral("Select disk image for Drive B: (.st or .msa)");
    // The callback may come when the model is already gone. The QPointer is null by then, and the
    // chosen path is dropped.
    QPointer<AtariSTEmulator> m(model);
    presentOpenPanel(FilePurpose::floppy, message, QStringLiteral("Insert Disk"), {QStringLiteral("Disk images (*.st *.msa)")},
                     [m, drive](const QString &path) {
                         if (m) drive == 0 ? m->insertDiskA(path) : m->insertDiskB(path);
                     });
}

void AtariSTApp::chooseCartridge()
{
    QPointer<AtariSTEmulator> m(model);
    presentOpenPanel(FilePurpose::cartridge, QStringLiteral("Select cartridge image (.img or .stc)"),
                     QStringLiteral("Load Cartridge"), {QStringLiteral("Cartridge images (*.img *.stc)")},
                     [m](const QString &path) {
                         // Resets only after a successful load: an image that is refused leaves
                         // the machine as it was.
                         if (m && m->loadCartridge(path, true)) m->hardReset();
                     });
}

void AtariSTApp::createACSIImage() { runACSIImageCreator(model, parentWindow()); }

// Builds the controller on first use and returns that same one afterwards, so it lasts from one
// opening to the next until the destructor resets the panels. The slot keeps ownership; callers
// must not delete the pointer.
template <typename T> static T *made(std::unique_ptr<T> &slot)
{
    if (!slot) slot = std::make_unique<T>();
    return slot.get();
}

ui::DebuggerPanelController *AtariSTApp::debuggerPanel() { return made(panels->debugger); }
ui::HardwarePanelController *AtariSTApp::hardwarePanel() { return made(panels->hardware); }
ui::LogPanelController *AtariSTApp::logPanel() { return made(panels->log); }
ui::PreferencesPanelController *AtariSTApp::preferencesPanel() { return made(panels->preferences); }
ui::SystemVectorsPanelController *AtariSTApp::systemVectorsPanel() { return made(panels->systemVectors); }

void AtariSTApp::showPreferencesWindow() { preferencesPanel()->show(model); }

// The inspector commands do nothing without a window to open beside.
void AtariSTApp::toggleDebuggerWindow()
{
    // The window is looked up first, so without one the controller is not even created.
    if (QWidget *w = parentWindow()) debuggerPanel()->toggle(model, w);
}

void AtariSTApp::toggleHardwareWindow()
{
    if (QWidget *w = parentWindow()) hardwarePanel()->toggle(model, w);
}

// Unlike the three inspectors, the log is given no model, and it gets the main window whichever
// window is active.
void AtariSTApp::toggleLogWindow() { logPanel()->toggle(window); }

void AtariSTApp::toggleSystemVectorsWindow()
{
    if (QWidget *w = parentWindow()) systemVectorsPanel()->toggle(model, w);
}

} // namespace zelvor::app
