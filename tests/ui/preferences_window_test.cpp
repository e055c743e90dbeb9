// The preferences window on a real model: each General control changes the
// model, the machine (read back through the bridge) and the stored setting;
// the settings come back in a new model, unreadable ones as their defaults;
// the joystick key capture stores the physical key; the Files tab's actions.
#include "AtariSTEmulator.h"
#include "machine/atarist_bridge.h"
#include "ui/PreferencesPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

using zelvor::app::AtariSTEmulator;
using namespace zelvor::ui;

namespace {

// Runs the event loop, then writes the widget to a PNG named after the caller's word in the test
// output directory. Tests also lean on the event handling, since a geometry check made after a
// screenshot sees a settled layout.
void screenshot(QWidget *w, const char *name)
{
    // Handling one event can post others, such as layout requests and repaints, so the queue is
    // run several times before the picture is taken.
    for (int i = 0; i < 5; i++) QApplication::processEvents();
    w->grab().save(QString(KORVALDEN_TEST_OUTPUT_DIR) + "/" + name + ".png");
}

// Each test gets an emptied settings store, its own model and its own window. The store is the
// application's default QSettings, shared by all the tests, which is why it is cleared on both
// sides of a test.
class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the model is built: the model reads the stored settings as it is
        // constructed, so leftovers would replace the defaults the tests expect.
        QSettings().clear();
        model = new AtariSTEmulator;
        // A fatal failure here makes the test framework skip the test body, yet TearDown still
        // runs.
        ASSERT_NE(model->handle(), nullptr);
        controller.show(model);
        view = controller.view();
        ASSERT_TRUE(view);
    }
    void TearDown() override
    {
        // The window goes before the model, because its controls follow that model. The controller
        // is a member of the fixture and is destroyed after both.
        delete controller.window();
        delete model;
        QSettings().clear();
    }
    // Finds the tab by its title, not its position. A name that matches no title leaves the
    // current tab as it is.
    void showTab(const char *name)
    {
        for (int i = 0; i < view->tabs()->count(); i++)
            if (view->tabs()->tabText(i) == name) view->tabs()->setCurrentIndex(i);
        QApplication::processEvents();
    }
    // A key as the platform delivers it: its Qt key and, when given, its physical key.
    static bool press(QWidget *target, Qt::Key key, const QString &text = {}, quint32 scanCode = 0)
    {
        // The three numbers are the native scan code, virtual key and modifiers. With scan code 0
        // the capture has only the Qt key to go by: Key_Space alone ends up stored as 49.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, scanCode, 0, 0, text);
        // sendEvent delivers at once and leaves the event on this stack, so its accepted flag can
        // be read afterwards. It also passes through application event filters before it reaches
        // the target.
        QApplication::sendEvent(target, &event);
        QApplication::processEvents();
        return event.isAccepted();
    }
    AtariSTEmulator *model = nullptr;
    PreferencesPanelController controller;
    PreferencesView *view = nullptr;
};

TEST_F(Preferences, OneWindowOfItsSize)
{
    QWidget *w = controller.window();
    EXPECT_EQ(w->windowTitle(), "Preferences");
    EXPECT_EQ(w->size(), QSize(450, 500));
    EXPECT_EQ(w->minimumSize(), QSize(450, 400));
    EXPECT_EQ(view->tabs()->count(), 3);
    EXPECT_EQ(view->tabs()->tabText(0), "General");
    EXPECT_EQ(view->tabs()->tabText(1), "Joystick");
    EXPECT_EQ(view->tabs()->tabText(2), "Files");
    w->close();
    // The same pointer must come back, so closing may hide the window but not delete it.
    controller.show(model);
    EXPECT_EQ(controller.window(), w) << "closing keeps the window for the next show";
    EXPECT_TRUE(w->isVisible());
    screenshot(w, "preferences_general");
}

TEST_F(Preferences, GeneralControlsReachTheModelTheMachineAndTheStore)
{
    atarist_handle h = model->handle();
    // click() toggles the box and emits its signals as a user's click would. The three checks that
    // follow look at the model, the machine and the store separately.
    view->extendedBusErrorsBox()->click();
    EXPECT_TRUE(model->extendedBusErrors());
    EXPECT_TRUE(atarist_get_extended_bus_errors(h));
    EXPECT_TRUE(QSettings().value("ExtendedBusErrors").toBool());

    QComboBox *mode = view->busErrorModeBox();
    EXPECT_EQ(mode->itemText(1), QStringLiteral("v2 \u2014 function code (FC)"));
    mode->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand. The mode is the index plus one: index 1 gives mode 2, index 0 gives mode
    // 1.
    emit mode->activated(1);
    EXPECT_EQ(model->busErrorMode(), 2);
    EXPECT_EQ(atarist_get_bus_error_mode(h), 2);
    EXPECT_EQ(QSettings().value("BusErrorMode").toInt(), 2);
    mode->setCurrentIndex(0);
    emit mode->activated(0);
    EXPECT_EQ(atarist_get_bus_error_mode(h), 1);
    EXPECT_EQ(QSettings().value("BusErrorMode").toInt(), 1);

    // A click toggles, so the starting state is checked first: this setting is on by default and
    // the click turns it off.
    ASSERT_TRUE(view->spec512Box()->isChecked());
    view->spec512Box()->click();
    EXPECT_FALSE(model->spec512Enabled());
    EXPECT_FALSE(atarist_get_spec512(h));
    EXPECT_FALSE(QSettings().value("Spectrum512").toBool());
    ASSERT_TRUE(view->slowFDCBox()->isChecked());
    view->slowFDCBox()->click();
    EXPECT_FALSE(atarist_get_slow_fdc(h));
    EXPECT_FALSE(QSettings().value("SlowFDC").toBool());
    // The picture's scaling is the window's, not the machine's.
    ASSERT_FALSE(view->wholeStepsBox()->isChecked());
    EXPECT_EQ(view->wholeStepsBox()->text(), "Scale the picture in whole steps only");
    view->wholeStepsBox()->click();
    EXPECT_TRUE(model->wholeStepsOnly());
    EXPECT_TRUE(QSettings().value("PictureWholeStepsOnly").toBool());

    // A new model, as after a restart, restores them; the controls follow the model.
    AtariSTEmulator again;
    // The four settings checked here were left at the opposite of their defaults, so they can only
    // have come from the store. The bus error mode is back at 1, its default, and would prove
    // nothing.
    EXPECT_TRUE(again.extendedBusErrors());
    EXPECT_TRUE(atarist_get_extended_bus_errors(again.handle()));
    EXPECT_FALSE(again.spec512Enabled());
    EXPECT_FALSE(again.slowFDC());
    EXPECT_TRUE(again.wholeStepsOnly());
    // The other direction: the change is made on the model, and the open window has to pick it up.
    model->setSlowFDC(true);
    EXPECT_TRUE(view->slowFDCBox()->isChecked());
    model->setWholeStepsOnly(false);
    EXPECT_FALSE(view->wholeStepsBox()->isChecked());

    // In the window's size the General tab scrolls down to its last group.
    auto *scroll = qobject_cast<QScrollArea *>(view->tabs()->widget(0));
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    screenshot(controller.window(), "preferences_general_display");
    QWidget *display = view->wholeStepsBox()->parentWidget();
    // mapTo gives the group's top left corner in viewport coordinates. The whole rectangle must
    // lie inside, so a group cut off at the bottom edge fails.
    EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(display->mapTo(scroll->viewport(), QPoint(0, 0)), display->size())));
}

TEST_F(Preferences, UnreadableStoredValuesFallBackToTheirDefaults)
{
    QSettings s;
    // The fixture's model has already read its settings, so these values matter only to the model
    // built below.
    s.setValue("BusErrorMode", "fast");
    s.setValue("Spectrum512", "maybe");
    // Too large for 16 bits: cut down to them it would become 70000 - 65536 = 4464. The expected
    // 126 shows the value is dropped for the default, neither kept nor truncated.
    s.setValue("JoystickKeyUp", 70000);
    s.sync();
    AtariSTEmulator fresh;
    EXPECT_EQ(fresh.busErrorMode(), 1);
    EXPECT_TRUE(fresh.spec512Enabled());
    EXPECT_EQ(fresh.joystickKeyUp(), 126);
}

TEST_F(Preferences, JoystickCaptureStoresThePhysicalKeyAndSwallowsIt)
{
    // A separate window that takes typed text. Its content shows whether a key was passed on or
    // swallowed, even though the key was not sent to the preferences window.
    QLineEdit elsewhere;
    elsewhere.show();
    showTab("Joystick");
    KeyCaptureMonitor *capture = view->captureMonitor();
    // Monitoring goes with the Joystick tab being open; editingKey is set only once a direction
    // has been clicked. A key is captured only when both hold.
    EXPECT_TRUE(capture->isMonitoring());
    EXPECT_EQ(view->keyCap(JoystickKey::up)->text(), QStringLiteral("\u2191"));

    // Nothing edited: keys pass.
    press(&elsewhere, Qt::Key_X, "x");
    EXPECT_EQ(elsewhere.text(), "x");

    view->keyCap(JoystickKey::up)->click();
    EXPECT_EQ(capture->editingKey(), JoystickKey::up);
    // isHidden reports the label's own state, whatever its parents are doing, where isVisible
    // would also depend on the tab and the window.
    EXPECT_FALSE(view->pressAKeyLabel(JoystickKey::up)->isHidden());
    screenshot(controller.window(), "preferences_joystick");
    press(&elsewhere, Qt::Key_Space, " ");
    EXPECT_EQ(elsewhere.text(), "x") << "the captured key goes no further";
    EXPECT_EQ(model->joystickKeyUp(), 49);
    EXPECT_EQ(QSettings().value("JoystickKeyUp").toInt(), 49);
    // One key ends the capture: editingKey is empty again, and the next key would pass through.
    EXPECT_FALSE(capture->editingKey());
    EXPECT_EQ(view->keyCap(JoystickKey::up)->text(), "Space");
    EXPECT_TRUE(view->pressAKeyLabel(JoystickKey::up)->isHidden());

    // Escape is a key like any other; the same key may serve two inputs.
    view->directionButton(JoystickKey::fire)->click();
    press(&elsewhere, Qt::Key_Escape);
    EXPECT_EQ(model->joystickKeyFire(), 53);
    view->keyCap(JoystickKey::down)->click();
    press(&elsewhere, Qt::Key_Escape);
    EXPECT_EQ(model->joystickKeyDown(), 53);
    EXPECT_EQ(view->keyCap(JoystickKey::down)->text(), view->keyCap(JoystickKey::fire)->text());

    // The physical key decides: the key where A sits on the reference layout,
    // whatever letter this host's layout puts on it.
    view->keyCap(JoystickKey::left)->click();
    // The Qt key and text say Q, but scan code 38 wins: the stored code is 0 and the cap reads
    // "A". Going by the Qt key would have stored Q.
    press(&elsewhere, Qt::Key_Q, "q", 38);
    // 0 is a real key code here, so it cannot be used to mean that no key is set.
    EXPECT_EQ(model->joystickKeyLeft(), 0);
    EXPECT_EQ(view->keyCap(JoystickKey::left)->text(), "A");

    // Leaving the tab removes the capture; the direction keeps waiting.
    view->keyCap(JoystickKey::right)->click();
    showTab("Files");
    EXPECT_FALSE(capture->isMonitoring());
    press(&elsewhere, Qt::Key_Y, "y");
    EXPECT_EQ(elsewhere.text(), "xy");
    // Still the default, as the Y went to the line edit while the Files tab was open.
    EXPECT_EQ(model->joystickKeyRight(), 124);
    showTab("Joystick");
    EXPECT_EQ(capture->editingKey(), JoystickKey::right);
    press(&elsewhere, Qt::Key_Return);
    EXPECT_EQ(model->joystickKeyRight(), 36);

    view->resetKeysButton()->click();
    // Listed in the numeric order of JoystickKey, since the loop casts 0 to 4 to it: up, down,
    // left, right, fire.
    const char *names[5] = {"\u2191", "\u2193", "\u2190", "\u2192", "A"};
    for (int i = 0; i < 5; i++) EXPECT_EQ(view->keyCap(JoystickKey(i))->text(), QString::fromUtf8(names[i])) << i;
    EXPECT_EQ(QSettings().value("JoystickKeyFire").toInt(), 0);
    EXPECT_EQ(joystickKeyFromRawValue("fire"), JoystickKey::fire);
    // Raw names are matched with their case, and an unknown one gives an empty result.
    EXPECT_FALSE(joystickKeyFromRawValue("Fire"));
}

TEST_F(Preferences, LongPathsHaveTheirMiddleElidedToTheRowsWidth)
{
    // A ROM path far longer than the row: set while the tab is hidden, then
    // shown, then the window narrowed.
    QTemporaryDir dir;
    const QString deep = dir.filePath(QString(90, QLatin1Char('d')));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString rom = deep + "/tos.img";
    ASSERT_TRUE(QFile::copy(KORVALDEN_TEST_ROM, rom));
    ASSERT_TRUE(model->loadROM(rom));
    showTab("Files");
    QLabel *label = view->pathLabel(PreferencesView::tosRow);
    // The second width is the window's minimum. The text has to be elided again on each resize, or
    // the one fitted at 600 would be too wide at 450.
    for (const int width : {600, 450}) {
        controller.window()->resize(width, 500);
        for (int i = 0; i < 5; i++) QApplication::processEvents();
        const QString shown = label->text();
        EXPECT_TRUE(shown.startsWith(rom.left(5))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("/tos.img")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        // Measured in pixels with the label's own font, as a character count says nothing about
        // the fit.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width()) << width;
    }
    // Only the label is shortened; rowText still gives the full path.
    EXPECT_EQ(view->rowText(PreferencesView::tosRow), model->tosPath());
    screenshot(controller.window(), "preferences_files_long_path");
}

TEST_F(Preferences, FilesTabActsAtOnceAndRefusesAFolderThatIsNotOne)
{
    showTab("Files");
    QTemporaryDir dir;
    for (auto row : {PreferencesView::tosRow, PreferencesView::diskARow, PreferencesView::acsiRow})
        EXPECT_EQ(view->rowText(row), "Not set");
    // A row offers its clear button only while something is set.
    EXPECT_TRUE(view->clearButton(PreferencesView::tosRow)->isHidden());
    EXPECT_FALSE(view->chooseFolderButton()->isHidden());

    ASSERT_TRUE(model->loadROM(KORVALDEN_TEST_ROM));
    EXPECT_FALSE(model->tosPath().isEmpty());
    EXPECT_EQ(view->rowText(PreferencesView::tosRow), model->tosPath());
    const QString image = dir.filePath("disk.st");
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 720 x 1024 zero bytes. The braces close the file, and so flush it, before the model
        // opens the image.
        f.write(QByteArray(737280, 0));
    }
    ASSERT_TRUE(model->insertDiskA(image));
    EXPECT_EQ(view->rowText(PreferencesView::diskARow), model->diskAPath());
    EXPECT_TRUE(model->diskAPath().endsWith("disk.st"));
    EXPECT_TRUE(view->isVisible());
    screenshot(controller.window(), "preferences_files");

    view->clearButton(PreferencesView::diskARow)->click();
    EXPECT_FALSE(atarist_disk_a_inserted(model->handle())) << "ejected at once, no confirmation";
    EXPECT_EQ(view->rowText(PreferencesView::diskARow), "Not set");
    view->clearButton(PreferencesView::tosRow)->click();
    EXPECT_EQ(view->rowText(PreferencesView::tosRow), "Not set");
    // Clearing the row forgets the path and the stored bookmark, but does not unload the ROM from
    // the machine.
    EXPECT_NE(atarist_get_tos_version(model->handle()), 0) << "the running machine keeps its ROM";
    EXPECT_FALSE(QSettings().contains("LastTOSBookmark"));

    // A file is not a folder: refused with a message, nothing changes.
    EXPECT_FALSE(view->chooseSharedFolder(image));
    ASSERT_TRUE(view->lastMessage());
    EXPECT_TRUE(view->lastMessage()->text().contains(image));
    EXPECT_TRUE(model->sharedFolderPath().isEmpty());
    // A path that does not exist is refused in the same way as a file.
    EXPECT_FALSE(view->chooseSharedFolder(dir.filePath("missing")));
    EXPECT_TRUE(model->sharedFolderPath().isEmpty());

    ASSERT_TRUE(view->chooseSharedFolder(dir.path()));
    EXPECT_EQ(view->rowText(PreferencesView::sharedFolderRow), model->sharedFolderPath());
    EXPECT_FALSE(model->sharedFolderPath().isEmpty());
    EXPECT_FALSE(model->sharedFolderEnabled()) << "choosing a folder leaves the drive switched off";
    // The choose button and the clear button's effect are tied: the first is hidden while a folder
    // is set and returns once it is cleared.
    EXPECT_TRUE(view->chooseFolderButton()->isHidden());
    screenshot(controller.window(), "preferences_files_shared_folder");
    view->clearButton(PreferencesView::sharedFolderRow)->click();
    EXPECT_TRUE(model->sharedFolderPath().isEmpty());
    EXPECT_FALSE(view->chooseFolderButton()->isHidden());
}

} // namespace
