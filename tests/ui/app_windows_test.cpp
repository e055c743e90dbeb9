// The application's commands open the log, preferences and inspector
// windows through their controllers, made on first use; a second command
// hides an inspector again. Closing the main window, or File > Quit, ends
// the application with every tool window and the emulation.
#include "AtariSTApp.h"
#include "AtariSTEmulator.h"
#include "ui/DebuggerPanel.h"
#include "ui/HardwarePanel.h"
#include "ui/LogPanel.h"
#include "ui/PreferencesPanel.h"
#include "ui/SystemVectorsPanel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>

using zelvor::app::AtariSTApp;

namespace {

TEST(AppWindows, MenuCommandsOpenTheWindows)
{
    QSettings().clear();
    int argc = 1;
    char name[] = "app_windows_test";
    char *argv[] = {name, nullptr};
    AtariSTApp app(argc, argv);
    app.mainWindow()->show();
    QApplication::processEvents();

    ASSERT_TRUE(app.findAction("Debugger"));
    app.findAction("Debugger")->trigger();
    ASSERT_TRUE(app.debuggerPanel()->panel());
    EXPECT_TRUE(app.debuggerPanel()->panel()->isVisible());
    EXPECT_TRUE(app.emulator()->debuggerOpen());
    app.findAction("Debugger")->trigger();
    EXPECT_FALSE(app.debuggerPanel()->panel()->isVisible());
    EXPECT_FALSE(app.emulator()->debuggerOpen());

    for (const char *command : {"Hardware", "System Vectors"}) {
        ASSERT_TRUE(app.findAction(command)) << command;
        app.findAction(command)->trigger();
    }
    EXPECT_TRUE(app.hardwarePanel()->panel()->isVisible());
    EXPECT_TRUE(app.systemVectorsPanel()->panel()->isVisible());
    app.findAction("Hardware")->trigger();
    EXPECT_FALSE(app.hardwarePanel()->panel()->isVisible());

    app.findAction("Log")->trigger();
    EXPECT_TRUE(app.logPanel()->panel()->isVisible());
    app.findAction("Preferences...")->trigger();
    ASSERT_TRUE(app.preferencesPanel()->window());
    EXPECT_TRUE(app.preferencesPanel()->window()->isVisible());
    QWidget *prefs = app.preferencesPanel()->window();
    app.findAction("Preferences...")->trigger();
    EXPECT_EQ(app.preferencesPanel()->window(), prefs) << "one window";
}

// The event loop of a whole run: the machine runs, every tool window is
// open, then the main window goes by the way given.
TEST(AppWindows, ClosingTheMainWindowQuitsWithEveryToolWindow)
{
    for (const bool byMenu : {false, true}) {
        SCOPED_TRACE(byMenu ? "File > Quit" : "the window's close button");
        QSettings().clear();
        int argc = 1;
        char name[] = "app_windows_test";
        char *argv[] = {name, nullptr};
        AtariSTApp app(argc, argv);
        ASSERT_TRUE(app.emulator()->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
        app.emulator()->hardReset();
        ASSERT_TRUE(app.emulator()->isRunning());
        QList<QWidget *> tools;
        bool closed = false;
        QTimer::singleShot(300, [&] {
            for (const char *command : {"Debugger", "Hardware", "System Vectors", "Log", "Preferences..."})
                app.findAction(command)->trigger();
            tools = {app.debuggerPanel()->panel(), app.hardwarePanel()->panel(), app.systemVectorsPanel()->panel(),
                     app.logPanel()->panel(), app.preferencesPanel()->window()};
            if (byMenu) {
                QAction *quit = app.findAction("Quit");
                ASSERT_TRUE(quit);
                EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::META | Qt::Key_Q));
                quit->trigger();
            } else {
                app.mainWindow()->close();
            }
            closed = true;
        });
        // A run that does not end fails here instead of hanging.
        QTimer::singleShot(20000, [] { QCoreApplication::exit(7); });
        EXPECT_EQ(app.run(), 0);
        ASSERT_TRUE(closed);
        ASSERT_EQ(tools.size(), 5);
        for (QWidget *w : tools) {
            ASSERT_TRUE(w);
            EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
        }
        EXPECT_FALSE(app.mainWindow()->isVisible());
        EXPECT_FALSE(app.emulator()->debuggerOpen()) << "the debugger window left debugger mode as it closed";
        EXPECT_FALSE(app.emulator()->isRunning()) << "the emulation stopped with the application";
    }
}

} // namespace
