// The application object on the offscreen platform: the menu bar's items,
// shortcuts and states as they follow the model, the reset confirmations
// the commands ask for, and the delegate's window sizing. The window and the
// menus are saved as PNG files in the build folder.
#include "AppDelegate.h"
#include "AppTestSupport.h"
#include "AppNotifications.h"
#include "AtariSTApp.h"
#include "AtariSTEmulator.h"
#include "Settings.h"
#include "FilePanel.h"
#include "ui/AboutDialog.h"
#include "ui/ContentView.h"
#include "ui/DebuggerPanel.h"
#include "ui/HardwarePanel.h"
#include "ui/LogPanel.h"
#include "ui/EmulatorInputView.h"
#include "ui/EmulatorView.h"
#include "ui/MainWindowOverlays.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QFileDialog>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <cstdlib>
#include <sys/stat.h>

using zelvor::app::AppDelegate;
using zelvor::app::AtariSTApp;
using zelvor::app::AtariSTEmulator;
namespace settings = zelvor::app::settings;

namespace {

using apptest::logText;
using apptest::pump;

QString outputPath(const char *name) { return QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/") + QLatin1String(name); }

class AppMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        // The update check goes to a closed local port, not the network.
        settings::write(settings::kUpdateManifestURL, QStringLiteral("http://127.0.0.1:9/version.json"));
        app = std::make_unique<AtariSTApp>(argc, argv);
        model = app->emulator();
    }
    void TearDown() override
    {
        app.reset();
        QSettings().clear();
    }

    // A new start with the settings as they stand: its window shown and the
    // start finished. Its content, which showed nothing before that.
    zelvor::ui::ContentView *startAgain()
    {
        app = std::make_unique<AtariSTApp>(argc, argv);
        model = app->emulator();
        auto *content = qobject_cast<zelvor::ui::ContentView *>(app->mainWindow()->centralWidget());
        if (!content) return nullptr;
        EXPECT_TRUE(content->notice()->isHidden()) << "nothing is shown before the window is up";
        app->mainWindow()->show();
        app->delegate()->applicationDidFinishLaunching(app->mainWindow());
        pump(300);
        return content;
    }

    QAction *action(const char *text)
    {
        QAction *a = app->findAction(QString::fromUtf8(text));
        EXPECT_NE(a, nullptr) << text;
        return a;
    }

    QMenu *menu(const char *title)
    {
        for (QAction *a : app->menuBar()->actions())
            if (a->text() == QString::fromUtf8(title)) return a->menu();
        return nullptr;
    }

    void saveMenu(const char *title, const char *file)
    {
        QMenu *m = menu(title);
        ASSERT_NE(m, nullptr);
        m->popup(QPoint(0, 0));
        pump(50);
        m->grab().save(outputPath(file));
        m->hide();
    }

    int argc = 1;
    char name[10] = "korvalden";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<AtariSTApp> app;
    AtariSTEmulator *model = nullptr;
};

TEST_F(AppMenus, MenuBarHasTheItemsAndShortcuts)
{
    QStringList titles;
    for (QAction *a : app->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Korvalden"), QStringLiteral("File"), QStringLiteral("View"),
                                   QStringLiteral("Emulator")}));
    struct Shortcut {
        const char *item;
        QKeySequence keys;
    };
    // Meta, the Super key, which the ST keyboard lacks: Control and
    // Alternate combinations stay the ST's.
    const Shortcut shortcuts[] = {
        {"Preferences...", QKeySequence(Qt::META | Qt::Key_Comma)},
        {"Load TOS ROM...", QKeySequence(Qt::META | Qt::Key_O)},
        {"A: Insert Disk...", QKeySequence(Qt::META | Qt::Key_1)},
        {"B: Insert Disk...", QKeySequence(Qt::META | Qt::Key_2)},
        {"Load External...", QKeySequence(Qt::META | Qt::Key_3)},
        {"Run", QKeySequence(Qt::META | Qt::Key_S)},
        {"Pause", QKeySequence(Qt::META | Qt::Key_P)},
        {"Soft Reset", QKeySequence(Qt::META | Qt::Key_R)},
        {"Hard Reset (Power Cycle)", QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_R)},
        {"Capture Mouse", QKeySequence(Qt::META | Qt::Key_G)},
        {"Joystick", QKeySequence(Qt::META | Qt::Key_J)},
        {"Debugger", QKeySequence(Qt::META | Qt::Key_D)},
        {"Hardware", QKeySequence(Qt::META | Qt::Key_H)},
        {"Log", QKeySequence(Qt::META | Qt::Key_L)},
        {"System Vectors", QKeySequence()},
        {"Quit", QKeySequence(Qt::META | Qt::Key_Q)},
        {"Enter Full Screen", QKeySequence(Qt::META | Qt::Key_F)},
    };
    for (const Shortcut &s : shortcuts) {
        QAction *a = action(s.item);
        if (!a) continue;
        // Run shows the key of the window's Run/Pause toggle, which owns it.
        QAction *owner = QByteArrayView(s.item) == "Run" ? app->runPauseAction() : a;
        ASSERT_NE(owner, nullptr) << s.item;
        EXPECT_EQ(owner->shortcut().toString(), s.keys.toString()) << s.item;
        const QString shown = a->shortcut().isEmpty() ? a->text().section(QLatin1Char('\t'), 1) : a->shortcut().toString();
        EXPECT_EQ(shown, s.keys.toString()) << s.item << " shows its keys";
        // From every window of the application, not the main one alone.
        if (!s.keys.isEmpty()) {
            EXPECT_EQ(owner->shortcutContext(), Qt::ApplicationShortcut) << s.item;
        }
    }
    EXPECT_TRUE(action("Run")->shortcut().isEmpty()) << "one owner of Meta-S";
    EXPECT_EQ(app->runPauseAction()->associatedObjects(), QList<QObject *>{app->mainWindow()}) << "in no menu";
    // No other item has a shortcut, and none sits on Control or Alternate.
    int withShortcut = 0;
    for (QAction *a : app->mainWindow()->findChildren<QAction *>()) {
        if (a->shortcut().isEmpty()) continue;
        withShortcut++;
        EXPECT_TRUE(a->shortcut()[0].keyboardModifiers().testFlag(Qt::MetaModifier)) << a->text().toStdString();
        EXPECT_FALSE(a->shortcut()[0].keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier))
            << a->text().toStdString();
    }
    EXPECT_EQ(withShortcut, int(std::size(shortcuts)) - 1);
    for (const char *item : {"About Korvalden", "Skip Boot Sector", "Enable Shared Folder", "Enable ACSI", "Mount...",
                             "Create New Image...", "Color", "Monochrome", "VDI (640×400 16 colors)", "Autostart",
                             "Full Speed", "Sound", "Mouse Sync", "512 KB", "1 MB", "2.5 MB", "4 MB", "Blitter"})
        action(item);
    EXPECT_EQ(action("Skip Boot Sector")->statusTip(), QStringLiteral("Neutralize boot sector code (anti-virus)"));

    app->mainWindow()->show();
    pump(200);
    app->mainWindow()->grab().save(outputPath("app-main-window.png"));
    saveMenu("File", "app-file-menu.png");
    saveMenu("Emulator", "app-emulator-menu.png");
}

TEST_F(AppMenus, ShortcutsActFromEveryWindowAndLeaveControlToTheSt)
{
    QMainWindow *w = app->mainWindow();
    w->show();
    zelvor::ui::EmulatorInputView *screen = app->screenInput();
    w->activateWindow();
    screen->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ASSERT_TRUE(screen->hasFocus());
    auto shown = [](QWidget *panel) { return panel && panel->isVisible(); };
    // Meta with the key, in the window, once it has the keyboard.
    auto meta = [](QWidget *window, Qt::Key key) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, key, Qt::MetaModifier);
        pump(100);
    };

    // Control with R, D and H is the ST's: make and break codes, no reset,
    // no window. The same with Alternate.
    for (Qt::Key modifier : {Qt::Key_Control, Qt::Key_Alt}) {
        const int stModifier = modifier == Qt::Key_Control ? 0x1d : 0x38;
        const Qt::KeyboardModifier flag = modifier == Qt::Key_Control ? Qt::ControlModifier : Qt::AltModifier;
        atarist_log_clear();
        QTest::keyPress(screen, modifier);
        for (Qt::Key key : {Qt::Key_R, Qt::Key_D, Qt::Key_H}) QTest::keyClick(screen, key, flag);
        QTest::keyRelease(screen, modifier, flag);
        pump(50);
        const QString log = logText();
        for (const char *line : {"Key down: 0x13", "Key up: 0x13", "Key down: 0x20", "Key up: 0x20",
                                 "Key down: 0x23", "Key up: 0x23"})
            EXPECT_TRUE(log.contains(QLatin1String(line))) << line << " " << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Key down: 0x%1").arg(stModifier, 0, 16)));
        EXPECT_TRUE(log.contains(QStringLiteral("Key up: 0x%1").arg(stModifier, 0, 16)));
        EXPECT_FALSE(log.contains(QStringLiteral("reset"))) << log.toStdString();
        EXPECT_FALSE(shown(app->debuggerPanel()->panel()));
        EXPECT_FALSE(shown(app->hardwarePanel()->panel()));
        EXPECT_TRUE(screen->hasFocus());
    }

    // Meta with D opens the debugger; the ST hears neither the press nor the
    // release of D.
    atarist_log_clear();
    meta(screen, Qt::Key_D);
    ASSERT_TRUE(shown(app->debuggerPanel()->panel()));
    EXPECT_FALSE(logText().contains(QStringLiteral("Key "))) << logText().toStdString();

    // Meta with G captures the pointer for the screen and lets it go again;
    // the menu item follows, and mouse synchronisation is off while captured
    // (relative motion only).
    for (bool captured : {true, false}) {
        meta(screen, Qt::Key_G);
        EXPECT_EQ(screen->isMouseCaptured(), captured);
        EXPECT_EQ(action("Capture Mouse")->isChecked(), captured);
        EXPECT_EQ(atarist_get_mouse_sync(model->handle()), !captured);
    }

    // From the debugger's window, Meta with H opens the hardware window, and
    // Meta with D from there closes the debugger again.
    meta(app->debuggerPanel()->panel(), Qt::Key_H);
    ASSERT_TRUE(shown(app->hardwarePanel()->panel()));
    meta(app->hardwarePanel()->panel(), Qt::Key_D);
    EXPECT_FALSE(shown(app->debuggerPanel()->panel()));
}

// After every insert the drive items show each drive as it is: a file the
// other drive holds (by any name) is refused and both drives stay; a file the
// drive refuses took the old disk's place, so the drive shows empty.
TEST_F(AppMenus, DriveItemsShowEachDriveAsItIsAfterARefusal)
{
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("games.st")), link = dir.filePath(QStringLiteral("same.st"));
    const QString broken = dir.filePath(QStringLiteral("broken.st"));
    ASSERT_TRUE(apptest::writeBlankFloppy(disk));
    ASSERT_TRUE(QFile::link(disk, link));
    ASSERT_TRUE(apptest::writeFile(broken, QByteArray(1000, '\x11')));
    QStringList notices;
    QObject::connect(model, &AtariSTEmulator::mediumRefused, [&](const QString &text) { notices << text; });
    ASSERT_TRUE(model->insertDiskA(disk));

    for (const QString &name : {disk, link}) {
        EXPECT_FALSE(model->insertDiskB(name)) << name.toStdString();
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.takeLast(), QStringLiteral("Could not insert \"%1\" in drive B: Drive A holds this image already")
                                          .arg(QFileInfo(name).fileName()));
        EXPECT_FALSE(model->diskBInserted());
        EXPECT_NE(app->findAction(QStringLiteral("B: Insert Disk...")), nullptr);
        EXPECT_NE(app->findAction(QStringLiteral("A: games.st")), nullptr) << "drive A keeps its disk";
    }

    EXPECT_FALSE(model->insertDiskA(broken));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.takeLast(), QStringLiteral("Could not insert \"broken.st\" in drive A: Cannot detect disk geometry"));
    EXPECT_FALSE(atarist_disk_a_inserted(model->handle()));
    EXPECT_FALSE(model->diskAInserted());
    EXPECT_TRUE(model->diskAPath().isEmpty());
    EXPECT_NE(app->findAction(QStringLiteral("A: Insert Disk...")), nullptr);
    EXPECT_FALSE(action("A: Eject")->isVisible());
    EXPECT_TRUE(settings::readPath(settings::kDiskABookmark).isEmpty()) << "nothing to restore into drive A";
    EXPECT_TRUE(model->insertDiskB(disk)) << "the file is free again";
}

TEST_F(AppMenus, DriveItemsFollowTheModel)
{
    EXPECT_TRUE(action("A: Insert Disk...")->isVisible());
    EXPECT_FALSE(action("A: Eject")->isVisible());
    EXPECT_FALSE(action("A: Write Protected")->isVisible());
    EXPECT_FALSE(action("Enable Shared Folder")->isEnabled()) << "no folder chosen yet";

    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("games.st"));
    ASSERT_TRUE(apptest::writeBlankFloppy(disk));
    ASSERT_TRUE(model->insertDiskA(disk));
    QAction *insert = app->findAction(QStringLiteral("A: games.st"));
    ASSERT_NE(insert, nullptr) << "the drive item shows the disk's name";
    EXPECT_TRUE(action("A: Eject")->isVisible());
    QAction *protect = action("A: Write Protected");
    EXPECT_TRUE(protect->isVisible());
    protect->trigger();
    EXPECT_TRUE(atarist_get_write_protect_a(model->handle()));
    action("A: Eject")->trigger();
    EXPECT_FALSE(model->diskAInserted());
    EXPECT_NE(app->findAction(QStringLiteral("A: Insert Disk...")), nullptr);

    model->setSharedFolder(dir.path());
    EXPECT_TRUE(action("Enable Shared Folder")->isEnabled());
}

// The shared folder item's help text shows when the pointer rests on it, in
// the menu as a user sees it, greyed (with where the folder is chosen) and
// not; every menu shows its items' help texts.
TEST_F(AppMenus, SharedFolderItemShowsItsHelpOnHover)
{
    const QString help = QStringLiteral("Map a host folder as an Atari ST hard drive (GEMDOS)");
    for (QMenu *m : app->mainWindow()->findChildren<QMenu *>()) {
        EXPECT_TRUE(m->toolTipsVisible()) << m->title().toStdString();
    }
    app->mainWindow()->show();
    QMenu *file = menu("File");
    ASSERT_NE(file, nullptr);
    QAction *item = action("Enable Shared Folder");
    QTemporaryDir dir;
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "folder chosen" : "no folder yet");
        if (chosen) model->setSharedFolder(dir.path());
        file->popup(QPoint(40, 40));
        ASSERT_TRUE(apptest::pumpUntil(2000, [&] { return file->isVisible(); }));
        EXPECT_EQ(item->isEnabled(), chosen);
        const QRect at = file->actionGeometry(item);
        ASSERT_FALSE(at.isEmpty());
        QTest::mouseMove(file, at.center());
        QHelpEvent hover(QEvent::ToolTip, at.center(), file->mapToGlobal(at.center()));
        QCoreApplication::sendEvent(file, &hover);
        EXPECT_TRUE(apptest::pumpUntil(2000, [] { return !QToolTip::text().isEmpty(); }));
        const QString shown = QToolTip::text();
        EXPECT_TRUE(shown.startsWith(help)) << shown.toStdString();
        EXPECT_EQ(shown.contains(QStringLiteral("Preferences > Files")), !chosen) << shown.toStdString();
        EXPECT_EQ(item->statusTip(), shown);
        if (!chosen) {
            // The menu with the tip where it shows, below the pointer.
            QWidget *tip = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
            ASSERT_NE(tip, nullptr);
            const QImage menuShot = file->grab().toImage(), tipShot = tip->grab().toImage();
            const QPoint tipAt(at.center().x(), at.bottom() + 4);
            QImage shot(std::max(menuShot.width(), tipAt.x() + tipShot.width()),
                        std::max(menuShot.height(), tipAt.y() + tipShot.height()), QImage::Format_RGB32);
            shot.fill(Qt::white);
            QPainter painter(&shot);
            painter.drawImage(0, 0, menuShot);
            painter.drawImage(tipAt, tipShot);
            painter.end();
            shot.save(outputPath("app-file-menu-shared-folder-help.png"));
        }
        QToolTip::hideText();
        file->hide();
    }
}

// Enabling the shared folder where the machine cannot serve it (an external
// cartridge in the port, the built-in driver turned off, the port empty after
// an eject) is refused: no reset asked, the item unticked, the reason at the
// top of the window and in the log.
TEST_F(AppMenus, EnablingTheSharedFolderWhereItCannotWorkSaysWhy)
{
    QTemporaryDir dir;
    const QString cartridge = dir.filePath(QStringLiteral("game.stc"));
    ASSERT_TRUE(apptest::writeFile(cartridge, QByteArray(4096, '\x4e')));
    const struct {
        const char *name;
        const char *reason;
    } cases[] = {{"cartridge", "an external cartridge is loaded"},
                 {"driver off", "the built-in hard-disk driver it needs is turned off (the setting KorvaldenHDDDriverDisabled)"},
                 {"ejected", "the cartridge port is empty since the cartridge was ejected"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool driverOff = QByteArrayView(c.name) == "driver off";
        app.reset();
        QSettings().clear();
        settings::write(settings::kUpdateManifestURL, QStringLiteral("http://127.0.0.1:9/version.json"));
        if (driverOff) settings::write(settings::kHDDDriverDisabled, true);
        app = std::make_unique<AtariSTApp>(argc, argv);
        model = app->emulator();
        if (!driverOff) {
            ASSERT_TRUE(model->loadCartridge(cartridge, false));
            if (QByteArrayView(c.name) == "ejected") model->ejectCartridge();
        }
        model->setSharedFolder(dir.path());
        app->mainWindow()->show();
        atarist_log_clear();
        action("Enable Shared Folder")->trigger();
        EXPECT_FALSE(model->showResetConfirmation()) << "no reset for nothing";
        EXPECT_FALSE(model->sharedFolderEnabled());
        EXPECT_FALSE(settings::read(settings::kSharedFolderEnabled));
        EXPECT_FALSE(action("Enable Shared Folder")->isChecked());
        auto *content = qobject_cast<zelvor::ui::ContentView *>(app->mainWindow()->centralWidget());
        ASSERT_NE(content, nullptr);
        EXPECT_TRUE(content->notice()->isVisible());
        const QString notice = content->notice()->message();
        EXPECT_TRUE(notice.startsWith(QStringLiteral("The shared folder is not mapped as a drive: "))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QString::fromUtf8(c.reason))) << notice.toStdString();
        EXPECT_TRUE(logText().contains(QStringLiteral("[GEMDOS] ") + notice)) << logText().toStdString();
        if (QByteArrayView(c.name) == "cartridge") {
            pump(100);
            app->mainWindow()->grab().save(outputPath("app-shared-folder-refused.png"));
        }
    }
    app.reset();
    QSettings().clear();
}

// With the driver in the port, the item asks for the reset and maps the
// folder: after it, EmuTOS has drive C: and asks the host folder for files;
// a cartridge loaded then, which unmaps it, is told.
TEST_F(AppMenus, EnabledSharedFolderIsDriveCAfterTheReset)
{
    QTemporaryDir dir;
    ASSERT_TRUE(apptest::writeFile(dir.filePath(QStringLiteral("HELLO.TXT")), "hello\r\n"));
    ASSERT_TRUE(model->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    model->hardReset();
    model->setSharedFolder(dir.path());
    action("Enable Shared Folder")->trigger();
    ASSERT_TRUE(model->showResetConfirmation());
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Changing Shared Folder setting requires a reset."));
    atarist_log_clear();
    model->confirmReset();
    EXPECT_TRUE(model->sharedFolderEnabled());
    EXPECT_TRUE(action("Enable Shared Folder")->isChecked());
    ASSERT_TRUE(model->isRunning());
    // The driver sets C:'s bit in _drvbits; EmuTOS then boots from C: and
    // looks for its AUTO folder there, which the host folder answers.
    const QString autoSearch = QStringLiteral("[GEMDOS] Fsfirst: dir='%1/AUTO' pattern='*.PRG'").arg(dir.path());
    EXPECT_TRUE(apptest::pumpUntil(120000, [&] { // a boot, on a loaded machine in a sanitizer build
        return (atarist_peek_long(model->handle(), 0x4C2) & 4) && logText().contains(autoSearch);
    })) << logText().right(3000).toStdString();
    // The desktop shows the drive's icon, the toolbar the folder as C:.
    app->mainWindow()->show();
    auto *content = qobject_cast<zelvor::ui::ContentView *>(app->mainWindow()->centralWidget());
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->sharedFolderIndicator->isVisible());
    EXPECT_EQ(content->sharedFolderIndicator->text(), QStringLiteral("C:"));
    pump(3000);
    app->mainWindow()->grab().save(outputPath("app-shared-folder-drive.png"));

    // A cartridge loaded later takes the driver's place: that is said too.
    const QString cartridge = dir.filePath(QStringLiteral("game.stc"));
    ASSERT_TRUE(apptest::writeFile(cartridge, QByteArray(4096, '\x4e')));
    ASSERT_TRUE(model->loadCartridge(cartridge, false));
    EXPECT_TRUE(content->notice()->isVisible());
    EXPECT_TRUE(content->notice()->message().contains(QStringLiteral("an external cartridge is loaded")))
        << content->notice()->message().toStdString();
    EXPECT_FALSE(content->sharedFolderIndicator->isVisible()) << "the folder is no longer served";
}

// What the restore at start-up refuses (a broken floppy, and the shared
// folder behind an external cartridge) shows at the top of the window once
// it is up, as the same refusal from the menus does; the toolbar shows no
// drive letter for the folder the machine does not serve.
TEST_F(AppMenus, RefusalsAtStartUpShowOnceTheWindowIsUp)
{
    QTemporaryDir dir;
    const QString cartridge = dir.filePath(QStringLiteral("game.stc"));
    const QString broken = dir.filePath(QStringLiteral("broken.st"));
    ASSERT_TRUE(apptest::writeFile(cartridge, QByteArray(4096, '\x4e')));
    ASSERT_TRUE(apptest::writeFile(broken, QByteArray(100, '\0')));
    app.reset();
    settings::writePath(settings::kCartridgeBookmark, cartridge);
    settings::writePath(settings::kDiskABookmark, broken);
    settings::writePath(settings::kSharedFolderBookmark, dir.path());
    settings::write(settings::kSharedFolderEnabled, true);
    zelvor::ui::ContentView *content = startAgain();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->notice()->isVisible());
    const QStringList told = content->notice()->message().split(QLatin1Char('\n'));
    ASSERT_EQ(told.size(), 2) << content->notice()->message().toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The shared folder is not mapped as a drive: an external cartridge is loaded")))
        << told[0].toStdString();
    EXPECT_FALSE(content->sharedFolderIndicator->isVisible()) << "TOS has no drive C:";
    app->mainWindow()->grab().save(outputPath("app-startup-refusals.png"));

    content->notice()->hide();
    EXPECT_FALSE(model->insertDiskA(broken));
    EXPECT_EQ(content->notice()->message(), told[1]) << "the same words as the menu's refusal";
    EXPECT_TRUE(model->takeUnheardRefusals().isEmpty());
}

// Every remembered file the restore at start-up cannot put back, gone or
// not one its drive takes, is named with its reason at the top of the
// window once it is up, once, and the medium stays empty.
struct RememberedFile {
    const char *name;
    const char *key;
    const char *file;     // its name in the test's folder
    qsizetype size;       // its bytes (zeros); -1: the file is gone; -2: a named pipe
    const char *told;     // the command's words for it
    const char *reason;   // what the notice gives as the reason
};

void PrintTo(const RememberedFile &r, std::ostream *os) { *os << r.name; }

class RefusedAtStartUp : public AppMenus, public ::testing::WithParamInterface<RememberedFile> {};

TEST_P(RefusedAtStartUp, IsNamedOnceTheWindowIsUp)
{
    const RememberedFile &r = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(r.file));
    const bool folder = QByteArray(r.key) == settings::kSharedFolderBookmark;
    if (r.size >= 0) {
        ASSERT_TRUE(apptest::writeFile(path, QByteArray(r.size, '\0')));
    } else if (r.size == -2) {
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    app.reset();
    settings::writePath(r.key, path);
    if (folder) settings::write(settings::kSharedFolderEnabled, true);
    if (QByteArray(r.key) == settings::kACSIBookmark) settings::write(settings::kACSIEnabled, true);
    zelvor::ui::ContentView *content = startAgain();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(content->notice()->isVisible()) << "nothing told";
    const QString told = content->notice()->message();
    const QString words = QString::fromUtf8(r.told).arg(QString::fromUtf8(r.file));
    EXPECT_TRUE(told.startsWith(words)) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromUtf8(r.reason))) << told.toStdString();
    EXPECT_EQ(told.count(words), 1) << "once: " << told.toStdString();
    EXPECT_FALSE(told.contains(QLatin1Char('\n'))) << "nothing else: " << told.toStdString();
    EXPECT_TRUE(model->takeUnheardRefusals().isEmpty());
    // Nothing took the file's place.
    atarist_handle h = model->handle();
    EXPECT_FALSE(model->diskAInserted());
    EXPECT_FALSE(model->diskBInserted());
    EXPECT_FALSE(model->cartridgeInserted());
    EXPECT_FALSE(atarist_acsi_mounted(h));
    EXPECT_EQ(atarist_get_tos_version(h), 0);
    EXPECT_TRUE(content->noTOSCard()->isVisible());
    if (folder) {
        EXPECT_TRUE(model->sharedFolderPath().isEmpty());
        EXPECT_FALSE(content->sharedFolderIndicator->isVisible());
    }
}

constexpr const char *kGone = "the file remembered from the last run no longer exists";
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAtStartUp,
    ::testing::Values(
        RememberedFile{"rom_gone", settings::kTOSBookmark, "tos.img", -1, "Could not load \"%1\" as the TOS ROM", kGone},
        RememberedFile{"rom_not_a_tos", settings::kTOSBookmark, "tos.img", 196608, "Could not load \"%1\" as the TOS ROM",
                       "no TOS header"},
        RememberedFile{"disk_a_gone", settings::kDiskABookmark, "a.st", -1, "Could not insert \"%1\" in drive A", kGone},
        RememberedFile{"disk_a_cut_short", settings::kDiskABookmark, "a.st", 100, "Could not insert \"%1\" in drive A",
                       "too small"},
        RememberedFile{"disk_a_a_named_pipe", settings::kDiskABookmark, "a.st", -2, "Could not insert \"%1\" in drive A",
                       "named pipe"},
        RememberedFile{"disk_b_gone", settings::kDiskBBookmark, "b.st", -1, "Could not insert \"%1\" in drive B", kGone},
        RememberedFile{"disk_b_cut_short", settings::kDiskBBookmark, "b.st", 100, "Could not insert \"%1\" in drive B",
                       "too small"},
        RememberedFile{"cartridge_gone", settings::kCartridgeBookmark, "game.stc", -1,
                       "Could not load \"%1\" as the cartridge", kGone},
        RememberedFile{"cartridge_too_large", settings::kCartridgeBookmark, "game.stc", 200000,
                       "Could not load \"%1\" as the cartridge", "too large"},
        RememberedFile{"acsi_gone", settings::kACSIBookmark, "hd.img", -1, "Could not mount \"%1\" as the ACSI hard disk",
                       kGone},
        RememberedFile{"acsi_empty", settings::kACSIBookmark, "hd.img", 0, "Could not mount \"%1\" as the ACSI hard disk",
                       "Invalid image size"},
        RememberedFile{"shared_folder_gone", settings::kSharedFolderBookmark, "host-files", -1,
                       "The shared folder \"%1\" is not mapped as a drive", "it no longer exists"},
        RememberedFile{"shared_folder_a_file", settings::kSharedFolderBookmark, "host-files", 10,
                       "The shared folder \"%1\" is not mapped as a drive", "it is no longer a folder"}),
    [](const ::testing::TestParamInfo<RememberedFile> &info) { return std::string(info.param.name); });

TEST_F(AppMenus, RunAndPauseFollowTheThread)
{
    ASSERT_TRUE(model->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    model->stop();
    EXPECT_TRUE(action("Run")->isEnabled());
    EXPECT_FALSE(action("Pause")->isEnabled());
    model->hardReset();
    action("Run")->trigger();
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(action("Run")->isEnabled()) << "disabled while running";
    EXPECT_TRUE(action("Pause")->isEnabled());
    action("Pause")->trigger();
    EXPECT_FALSE(model->isRunning());
    EXPECT_TRUE(model->isStepping());
    EXPECT_EQ(model->currentFPS(), 0.0);
    EXPECT_TRUE(action("Run")->isEnabled());
    EXPECT_FALSE(action("Pause")->isEnabled());
}

// Qt's word for a key that two enabled shortcuts share, which then runs neither.
int ambiguousShortcuts = 0;
void countAmbiguous(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QStringLiteral("Ambiguous shortcut"))) ambiguousShortcuts++;
}

// Meta-S toggles as the toolbar's button, running or paused, from the main
// window and from a tool window; Meta-P pauses and does nothing while paused;
// the Run and Pause items keep their states; Qt finds no key shared.
TEST_F(AppMenus, MetaSTogglesRunAndPauseInEveryStateAndWindow)
{
    ASSERT_TRUE(model->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    model->hardReset();
    if (!model->isRunning()) action("Run")->trigger();
    ASSERT_TRUE(model->isRunning());
    QMainWindow *w = app->mainWindow();
    w->show();
    app->toggleLogWindow();
    QWidget *log = app->logPanel()->panel();
    ASSERT_TRUE(log && log->isVisible());
    ambiguousShortcuts = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countAmbiguous);
    auto press = [](QWidget *window, Qt::Key key) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key, Qt::MetaModifier);
    };
    for (QWidget *from : {static_cast<QWidget *>(app->screenInput()), log}) {
        const char *where = from == log ? "from the log" : "from the screen";
        for (const bool running : {false, true, false, true}) {
            press(from->window(), Qt::Key_S);
            EXPECT_TRUE(apptest::pumpUntil(5000, [&] { return model->isRunning() == running; })) << where;
            EXPECT_EQ(model->isStepping(), !running) << where;
            EXPECT_EQ(action("Run")->isEnabled(), !running) << where;
            EXPECT_EQ(action("Pause")->isEnabled(), running) << where;
        }
        press(from->window(), Qt::Key_P);
        EXPECT_TRUE(apptest::pumpUntil(5000, [&] { return !model->isRunning(); })) << where << ": Meta-P pauses";
        press(from->window(), Qt::Key_P);
        apptest::pump(200);
        EXPECT_FALSE(model->isRunning()) << where << ": Meta-P leaves a paused machine paused";
        press(from->window(), Qt::Key_S);
        EXPECT_TRUE(apptest::pumpUntil(5000, [&] { return model->isRunning(); })) << where;
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(ambiguousShortcuts, 0);
    saveMenu("Emulator", "app-emulator-menu-running.png");
}

TEST_F(AppMenus, CommandsThatNeedAResetAskFirst)
{
    // The ticked monitor or RAM size asks nothing and changes nothing.
    action("Color")->trigger();
    action("1 MB")->trigger();
    EXPECT_FALSE(model->showResetConfirmation());
    EXPECT_TRUE(action("Color")->isChecked());

    // Another one asks; cancelling keeps every state and tick.
    action("Monochrome")->trigger();
    ASSERT_TRUE(model->showResetConfirmation());
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Changing monitor type requires a reset."));
    EXPECT_TRUE(action("Color")->isChecked());
    EXPECT_FALSE(action("Monochrome")->isChecked());
    model->cancelReset();
    EXPECT_EQ(model->monitorType(), AtariSTEmulator::MonitorType::color);

    action("4 MB")->trigger();
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Changing RAM size requires a reset."));
    model->confirmReset();
    EXPECT_EQ(model->currentRAMSize(), AtariSTEmulator::RAMSize::ram4MB);
    EXPECT_TRUE(action("4 MB")->isChecked());
    EXPECT_FALSE(action("1 MB")->isChecked());

    action("Blitter")->trigger();
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Changing Blitter setting requires a reset."));
    EXPECT_TRUE(action("Blitter")->isChecked()) << "unchanged until confirmed";
    model->cancelReset();
    EXPECT_TRUE(model->blitterEnabled());
    action("Blitter")->trigger();
    model->confirmReset();
    EXPECT_FALSE(model->blitterEnabled());
    EXPECT_FALSE(atarist_get_blitter_enabled(model->handle()));
    EXPECT_FALSE(settings::read(settings::kBlitterEnabled));
    EXPECT_FALSE(action("Blitter")->isChecked());

    action("Enable ACSI")->trigger();
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Changing ACSI setting requires a reset."));
    model->confirmReset();
    EXPECT_TRUE(model->acsiEnabled());
    EXPECT_TRUE(action("Enable ACSI")->isChecked());

    action("Monochrome")->trigger();
    model->confirmReset();
    EXPECT_EQ(model->monitorType(), AtariSTEmulator::MonitorType::mono);
    EXPECT_EQ(app->delegate()->screenSize(), QSize(640, 400)) << "the delegate heard of the change";
}

// "Load TOS ROM..." asks for the reset only when a TOS would be replaced;
// with none loaded the picker opens at once.
TEST_F(AppMenus, LoadTosAsksOnlyWhenATosWouldBeReplaced)
{
    auto closePanel = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            for (QFileDialog *d : w->findChildren<QFileDialog *>(QString(), Qt::FindChildrenRecursively))
                if (d->isVisible()) d->reject();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) d->reject();
        pump(20);
    };
    action("Load TOS ROM...")->trigger();
    EXPECT_FALSE(model->showResetConfirmation()) << "nothing to reset";
    EXPECT_TRUE(zelvor::app::filePanelOpen()) << "the picker opened at once";
    closePanel();
    ASSERT_FALSE(zelvor::app::filePanelOpen());

    ASSERT_TRUE(model->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    action("Load TOS ROM...")->trigger();
    EXPECT_TRUE(model->showResetConfirmation());
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Loading a new TOS ROM requires a reset."));
    EXPECT_FALSE(zelvor::app::filePanelOpen()) << "the picker waits for the answer";
    model->confirmReset();
    EXPECT_TRUE(zelvor::app::filePanelOpen());
    closePanel();
}

TEST_F(AppMenus, AboutBoxHasTheDesktopsSizeAndCloseButton)
{
    app->mainWindow()->show();
    action("About Korvalden")->trigger();
    zelvor::ui::AboutDialog *about = app->aboutPanel();
    ASSERT_TRUE(about);
    pump(100);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal()) << "like the desktop's about boxes, it blocks nothing";
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Korvalden"));
    EXPECT_GE(about->width(), 400);
    EXPECT_GE(about->width(), about->fontMetrics().horizontalAdvance(about->windowTitle()) + 200) << "room for the title";
    ASSERT_TRUE(about->buttons());
    QPushButton *close = about->buttons()->button(QDialogButtonBox::Close);
    ASSERT_TRUE(close);
    about->grab().save(outputPath("app-about.png"));
    action("About Korvalden")->trigger();
    EXPECT_EQ(app->aboutPanel(), about) << "one box";
    close->click();
    pump(50);
    EXPECT_FALSE(app->aboutPanel()) << "closed and gone";
}

// What a command opens goes over a window that lasts, never over a box that
// happens to be active: with the About box up, over the main window, and so
// does the size box of a new ACSI image.
TEST_F(AppMenus, CommandsOpenOverTheMainWindowWhileTheAboutBoxIsActive)
{
    app->mainWindow()->show();
    action("About Korvalden")->trigger();
    ASSERT_TRUE(apptest::pumpUntil(5000, [&] { return app->aboutPanel() && QApplication::activeWindow() == app->aboutPanel(); }));
    EXPECT_EQ(app->parentWindow(), app->mainWindow());
    QWidget *sizeBoxParent = nullptr;
    QTimer::singleShot(0, [&] {
        apptest::pumpUntil(5000, [] { return QApplication::activeModalWidget() != nullptr; });
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            sizeBoxParent = box->parentWidget();
            box->reject();
        }
    });
    app->createACSIImage();
    EXPECT_EQ(sizeBoxParent, app->mainWindow());
    app->aboutPanel()->close();
}

TEST_F(AppMenus, UnmountResetsWithoutAskingAndTogglesNeedNoReset)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("hd.img"));
    ASSERT_TRUE(apptest::writeFile(image, QByteArray(8 * 1048576, '\0')));
    ASSERT_TRUE(model->mountACSIImage(image));
    QAction *change = app->findAction(QStringLiteral("hd.img - Change..."));
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->isVisible());
    EXPECT_FALSE(action("Mount...")->isVisible());
    atarist_log_clear();
    action("Unmount")->trigger();
    EXPECT_FALSE(model->showResetConfirmation());
    EXPECT_TRUE(model->acsiImageName().isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("atarist_hard_reset called")));
    EXPECT_TRUE(action("Mount...")->isVisible());

    action("Full Speed")->trigger();
    EXPECT_TRUE(model->fullSpeed());
    action("Sound")->trigger();
    EXPECT_FALSE(model->audioEnabled());
    action("Autostart")->trigger();
    EXPECT_FALSE(model->autostart());
    EXPECT_FALSE(settings::read(settings::kAutostart));
    EXPECT_TRUE(model->mouseSyncEnabled()) << "on by default";
    action("Mouse Sync")->trigger();
    EXPECT_FALSE(model->mouseSyncEnabled());
    EXPECT_FALSE(settings::read(settings::kMouseSync));
    EXPECT_FALSE(atarist_get_mouse_sync(model->handle()));
    action("Joystick")->trigger();
    EXPECT_EQ(model->joystickMode(), AtariSTEmulator::JoystickMode::arrows);
    action("Skip Boot Sector")->trigger();
    EXPECT_FALSE(atarist_get_skip_boot_sector(model->handle()));
    EXPECT_FALSE(action("Skip Boot Sector")->isChecked());
    EXPECT_FALSE(model->showResetConfirmation());
}

TEST_F(AppMenus, MainWindowShowsTheRunningMachine)
{
    QMainWindow *w = app->mainWindow();
    w->show();
    app->delegate()->applicationDidFinishLaunching(w);
    ASSERT_TRUE(model->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    model->hardReset();
    ASSERT_TRUE(model->isRunning());
    auto *view = qobject_cast<zelvor::ui::ContentView *>(w->centralWidget());
    ASSERT_NE(view, nullptr);
    // The desktop's colours are on the screen, not one flat colour: a tenth
    // of the picture has the colour desktop's green, and other colours are
    // drawn on it. EmuTOS gets there in about 7 s, later on a loaded machine.
    auto desktop = [&] {
        const QImage &frame = view->screen()->inputView()->frame();
        QSet<QRgb> colours;
        int green = 0, samples = 0;
        for (int y = 0; y < frame.height(); y += 7)
            for (int x = 0; x < frame.width(); x += 5, samples++) {
                const QRgb c = frame.pixel(x, y);
                colours.insert(c);
                green += qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100;
            }
        return green * 10 > samples && colours.size() >= 3;
    };
    EXPECT_TRUE(apptest::pumpUntil(120000, desktop)) << "EmuTOS reached no desktop";
    model->stop();
    pump(50);
    const QImage &frame = view->screen()->inputView()->frame();
    ASSERT_FALSE(frame.isNull()) << "no frame reached the view";
    EXPECT_EQ(frame.width(), 832);
    EXPECT_TRUE(desktop());
    w->grab().save(outputPath("app-window-emutos.png"));
}

// The window in its normal state: its height follows its width at the
// picture's aspect with the bars added, from the picture one to one up to
// the widest that fits the screen's free area; on the offscreen screen
// (800 wide), narrower than one to one, the least is that widest one too.
// Maximized it keeps the size it is given; a monitor change keeps the width.
TEST_F(AppMenus, DelegateSizesTheWindowAtThePicturesAspectInsideTheScreen)
{
    AppDelegate *d = app->delegate();
    QMainWindow *w = app->mainWindow();
    EXPECT_EQ(d->screenSize(), QSize(832, 552));
    EXPECT_FALSE(d->windowInitialized());
    w->show();
    d->applicationDidFinishLaunching(w);
    pump(300);
    ASSERT_TRUE(d->windowInitialized());
    const int bars = 50 + w->menuBar()->sizeHint().height();
    EXPECT_EQ(d->oneToOneSize(), QSize(832, 552 + bars));
    auto atAspect = [&](int width) { return QSize(width, width * 552 / 832 + bars); };
    const QRect area = w->screen()->availableGeometry();
    ASSERT_LT(area.width(), 832) << "a screen narrower than one to one";
    // The platform's frame around the window is inside the area too.
    const QSize frame = w->frameGeometry().size() - w->size();
    const int widest = std::min(area.width() - frame.width(), (area.height() - frame.height() - bars) * 832 / 552);
    EXPECT_EQ(d->widestWidth(), widest);
    EXPECT_EQ(d->leastWidth(), widest) << "the largest that fits";
    EXPECT_EQ(w->size(), atAspect(widest)) << "opened as large as fits";
    EXPECT_TRUE(area.contains(w->frameGeometry()));

    const struct {
        QSize asked;
        int width;
    } resizes[] = {{{300, 200}, widest}, {{2000, 2000}, widest}, {{700, 300}, widest}};
    for (const auto &r : resizes) {
        w->resize(r.asked);
        pump(100);
        EXPECT_EQ(w->size(), atAspect(r.width)) << r.asked.width() << "x" << r.asked.height();
    }
    EXPECT_FALSE(settings::read(settings::kWindowFrame).isEmpty()) << "the frame is saved once configured";

    // Monochrome: a 640-wide picture fits, so the least is the toolbar's
    // width or one to one; between it and the widest the height follows.
    emit zelvor::app::AppNotifications::instance().monitorTypeChanged(1);
    pump(100);
    EXPECT_EQ(d->screenSize(), QSize(640, 400));
    EXPECT_EQ(d->leastWidth(), std::max(640, w->minimumSizeHint().width()));
    const int top = w->geometry().top();
    EXPECT_EQ(w->size(), QSize(widest, widest * 400 / 640 + bars)) << "the width kept";
    EXPECT_EQ(w->geometry().top(), top) << "and the top edge";
    w->resize(d->leastWidth() + 20, 100);
    pump(100);
    EXPECT_EQ(w->size(), QSize(d->leastWidth() + 20, (d->leastWidth() + 20) * 400 / 640 + bars));
    emit zelvor::app::AppNotifications::instance().monitorTypeChanged(7); // ignored
    EXPECT_EQ(d->currentMonitorType(), 1);
    w->grab().save(outputPath("app-window-mono.png"));

    // Maximized, the window takes the area it is given.
    w->showMaximized();
    pump(300);
    EXPECT_EQ(w->frameGeometry().size(), area.size());
}

// A monitor change keeps the window's width and top edge, unless the new
// monitor's least width is more: a monochrome window at its least (the
// picture one to one, 640) grows to the colour one's (the widest that fits
// the 800 px offscreen screen), and keeps that going back.
TEST_F(AppMenus, AMonitorChangeKeepsTheWidthUnlessTheNewLeastIsMore)
{
    AppDelegate *d = app->delegate();
    QMainWindow *w = app->mainWindow();
    w->show();
    d->applicationDidFinishLaunching(w);
    pump(300);
    ASSERT_TRUE(d->windowInitialized());
    const int colourLeast = d->leastWidth();
    ASSERT_EQ(w->width(), colourLeast);
    const struct {
        int monitor;  // changed to
        bool atLeast; // resized to its least width before
        int width;    // 0: the width it had
    } steps[] = {{1, false, 0}, {0, true, colourLeast}, {1, false, 0}};
    for (const auto &step : steps) {
        SCOPED_TRACE("to monitor " + std::to_string(step.monitor) + (step.atLeast ? " from the least width" : ""));
        if (step.atLeast) {
            w->resize(1, 1);
            pump(100);
            ASSERT_EQ(w->width(), d->leastWidth());
            // Monochrome's least is its picture one to one: the toolbar closes up to it.
            ASSERT_EQ(d->leastWidth(), 640);
        }
        const int before = w->width(), top = w->geometry().top();
        emit zelvor::app::AppNotifications::instance().monitorTypeChanged(step.monitor);
        pump(100);
        EXPECT_EQ(w->width(), step.width ? step.width : before);
        EXPECT_EQ(w->height(), d->sizeForWidth(w->width()).height()) << "at the new picture's aspect";
        EXPECT_EQ(w->geometry().top(), top) << "the top edge kept";
    }
}

// Every drive shown and the machine running, the toolbar's controls at
// their usual spacing want more than the offscreen screen's 800 px: they
// close up, every one whole and apart, and the window stays on its screen
// at the picture's aspect.
TEST_F(AppMenus, AToolbarWiderThanTheScreenClosesUpAndTheWindowFits)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("hd.img"));
    ASSERT_TRUE(apptest::writeFile(image, QByteArray(8 * 1048576, '\0')));
    model->setACSIEnabled(true);
    ASSERT_TRUE(model->mountACSIImage(image));
    model->setSharedFolder(dir.path());
    model->setSharedFolderEnabled(true);
    model->setIsRunning(true); // the frame rate shows while running
    QMainWindow *w = app->mainWindow();
    auto *content = qobject_cast<zelvor::ui::ContentView *>(w->centralWidget());
    ASSERT_NE(content, nullptr);
    w->show();
    app->delegate()->applicationDidFinishLaunching(w);
    pump(300);
    ASSERT_TRUE(content->acsiButton->isVisible());
    ASSERT_TRUE(content->sharedFolderIndicator->isVisible());
    ASSERT_TRUE(content->fpsButton->isVisible());
    auto *toolbar = content->findChild<QWidget *>(QStringLiteral("toolbar"));
    ASSERT_NE(toolbar, nullptr);
    // The controls' own widths and the usual spacing of 12 (13 gaps and the
    // margins of 8) are more than the screen has.
    QList<QWidget *> controls;
    int wanted = 16;
    for (QWidget *c : toolbar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (c->isVisible()) {
            controls << c;
            wanted += std::max(c->minimumWidth(), c->sizeHint().width());
        }
    wanted += 12 * int(controls.size() - 1);
    const QRect area = w->screen()->availableGeometry();
    ASSERT_GT(wanted, area.width()) << "a toolbar wider than the screen";

    EXPECT_TRUE(area.contains(w->frameGeometry())) << "the window on its screen";
    const int bars = 50 + w->menuBar()->sizeHint().height();
    EXPECT_EQ(w->height(), w->width() * 552 / 832 + bars) << "at the picture's aspect";
    std::sort(controls.begin(), controls.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    for (qsizetype i = 0; i < controls.size(); i++) {
        QWidget *c = controls[i];
        const std::string name = (c->metaObject()->className() + (": " + c->toolTip().left(20))).toStdString();
        EXPECT_GE(c->width(), std::min(c->sizeHint().width(), c->minimumSizeHint().width())) << name;
        if (auto *button = qobject_cast<QToolButton *>(c)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        }
        EXPECT_TRUE(toolbar->rect().contains(c->geometry())) << name;
        if (i > 0) {
            EXPECT_GT(c->x(), controls[i - 1]->geometry().right() + 1) << "apart from the one before: " << name;
        }
    }
    for (QLabel *label : {content->fpsText, content->rateText})
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
    w->grab().save(outputPath("app-window-toolbar-closed-up.png"));
    model->setIsRunning(false);
}

TEST(AppDelegateAlone, StoredMonitorTypeChoosesTheScreen)
{
    for (auto [stored, size] : {std::pair{5, QSize(832, 552)}, std::pair{-1, QSize(832, 552)},
                                std::pair{1, QSize(640, 400)}, std::pair{2, QSize(832, 552)}}) {
        settings::write(settings::kMonitorType, stored);
        EXPECT_EQ(AppDelegate().screenSize(), size) << stored;
    }
    QSettings().clear();
}

} // namespace
