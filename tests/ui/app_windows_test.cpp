// The application's commands open the log, preferences and inspector
// windows through their controllers, made on first use; a second command
// hides an inspector again.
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

} // namespace
