// The small helpers of the desktop layer: joystick key names, Qt keys to
// host key codes, one file panel at a time, and the sound output the model
// attaches (silent, with one log line, where there is no audio device), and
// the tests' guard of an environment variable.
#include "AppTestSupport.h"
#include "AtariSTEmulator.h"
#include "FilePanel.h"
#include "HostPath.h"
#include "KeyNames.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QDir>
#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSettings>
#include <QTimer>

#include <cstdlib>
#include <functional>

using namespace zelvor::app;

namespace {

// Checks both directions: keyName turns a host code into a label, and hostKeyCode turns a Qt key,
// with its keypad flag, into a host code.
TEST(KeyNames, KnownCodesHaveLabelsAndUnknownOnesTheirNumber)
{
    struct Case {
        quint16 code;
        const char *label;
    };
    // The last two rows have no label and fall back to their number; 65535 is the largest quint16,
    // so the fallback is tried at the very end of the range.
    const Case cases[] = {{0, "A"}, {126, "↑"}, {125, "↓"}, {123, "←"}, {124, "→"}, {49, "Space"}, {36, "Return"},
                          {53, "Escape"}, {122, "F1"}, {82, "Keypad 0"}, {200, "Key 200"}, {65535, "Key 65535"}};
    for (const Case &c : cases) EXPECT_EQ(keyName(c.code), QString::fromUtf8(c.label)) << c.code;

    EXPECT_EQ(hostKeyCode(Qt::Key_Up, false), 126);
    // Zero is a real code, that of A, so it cannot stand for "no key"; a caller has to compare
    // with -1, as the last check here does.
    EXPECT_EQ(hostKeyCode(Qt::Key_A, false), 0);
    EXPECT_EQ(hostKeyCode(Qt::Key_Space, false), 49);
    // The flag alone tells the two 5 keys apart: the same Qt key gives 87 on the keypad and 23 on
    // the main block.
    EXPECT_EQ(hostKeyCode(Qt::Key_5, true), 87);
    EXPECT_EQ(hostKeyCode(Qt::Key_5, false), 23);
    EXPECT_EQ(hostKeyCode(Qt::Key_Up, true), 126) << "a keypad key without a code of its own is the main key";
    EXPECT_EQ(hostKeyCode(Qt::Key_Launch0, false), -1);
}

TEST(FilePanel, OnlyOnePanelAtATimeAndTheFlagClearsFirst)
{
    auto *first = new QFileDialog();
    int results = 0;
    // Starts true so that the check below fails both when the completion never runs and when it
    // runs with the flag still set.
    bool openDuringCompletion = true;
    ASSERT_TRUE(presentFilePanel(first, [&](int result) {
        results++;
        EXPECT_EQ(result, int(QDialog::Rejected));
        openDuringCompletion = filePanelOpen();
    }));
    EXPECT_TRUE(filePanelOpen());
    // Adding 100 makes a wrong call recognisable: if the refused panel's completion ran, the count
    // would end at 101 instead of 1.
    EXPECT_FALSE(presentFilePanel(new QFileDialog(), [&](int) { results += 100; })) << "a second panel is refused";
    first->reject();
    // Lets whatever the rejection left in the event queue run before the results are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(results, 1);
    EXPECT_FALSE(openDuringCompletion);
    EXPECT_FALSE(filePanelOpen());
    auto *next = new QFileDialog();
    // An empty completion is allowed, and a panel without one must still clear the flag when it
    // closes.
    EXPECT_TRUE(presentFilePanel(next, {}));
    next->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(filePanelOpen());
}

// A panel outlives the box that was active when it opened (a size box, an
// About box): its parent is the window that lasts, a tool window stays one,
// and the panel stays open when the box goes.
TEST(FilePanel, OutlivesTheBoxThatWasActiveWhenItOpened)
{
    QWidget main;
    main.show();
    struct Case {
        const char *what;
        // A factory rather than a ready box, so that each box exists only during its own pass and
        // cannot be the active window in another one.
        std::function<QDialog *()> make;
        bool panelOnBox; // a tool window is the panel's parent itself
    };
    const Case cases[] = {
        {"a message box on the window", [&] { return new QMessageBox(QMessageBox::Question, "Size", "?", QMessageBox::Ok, &main); }, false},
        {"a message box of its own", [] { return new QMessageBox(QMessageBox::Question, "Size", "?", QMessageBox::Ok); }, false},
        {"a dialog on the window", [&] { return new QDialog(&main); }, false},
        {"a tool window", [&] { return new QDialog(&main, Qt::Tool); }, true},
    };
    for (const Case &c : cases) {
        QDialog *box = c.make();
        box->show();
        box->activateWindow();
        // Activation arrives through the event loop, and the panel's parent depends on which
        // window is active, so the panel must not be presented before the box really is.
        ASSERT_TRUE(apptest::pumpUntil(5000, [&] { return QApplication::activeWindow() == box; })) << c.what;
        auto *panel = new QFileDialog();
        // Turns null when the panel is destroyed, so its survival can be tested without touching a
        // dangling pointer.
        const QPointer<QFileDialog> alive(panel);
        int results = 0;
        ASSERT_TRUE(presentFilePanel(panel, [&](int) { results++; })) << c.what;
        // Even the message box without a parent must lead to the main window; only the tool window
        // becomes the parent itself.
        EXPECT_EQ(panel->parentWidget(), c.panelOnBox ? static_cast<QWidget *>(box) : &main) << c.what;
        // A QObject deletes its children, so deleting the tool window here would take the panel
        // with it. That row closes the panel first and deletes its box at the end of the pass.
        if (c.panelOnBox) {
            panel->reject();
        } else {
            delete box;
            QCoreApplication::processEvents();
            // Stops the test here on failure, as the lines after it dereference the panel.
            ASSERT_TRUE(alive) << c.what << ": the panel went with the box";
            EXPECT_TRUE(panel->isVisible()) << c.what;
            EXPECT_TRUE(filePanelOpen()) << c.what;
            panel->reject();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(results, 1) << c.what;
        EXPECT_FALSE(filePanelOpen()) << c.what;
        // The other boxes were already deleted while their panel was open; a second delete would
        // be undefined behaviour.
        if (c.panelOnBox) delete box;
    }
}

// A panel whose window is destroyed while it is open ends with it: no
// choice comes of it, and the next panel opens.
TEST(FilePanel, EndsWithItsWindowAndTheNextOneOpens)
{
    auto *window = new QWidget();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(apptest::pumpUntil(5000, [&] { return QApplication::activeWindow() == window; }));
    auto *panel = new QFileDialog();
    const QPointer<QFileDialog> alive(panel);
    // Counts acceptances only, so the test holds whether the completion is called with a rejection
    // or not at all when the window goes.
    int accepted = 0;
    ASSERT_TRUE(presentFilePanel(panel, [&](int result) { accepted += result == QDialog::Accepted; }));
    // The rest depends on this: the panel is destroyed with the window because it is the window's
    // child.
    ASSERT_EQ(panel->parentWidget(), window);
    delete window;
    QCoreApplication::processEvents();
    EXPECT_FALSE(alive);
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(filePanelOpen()) << "the flag outlived its panel";
    auto *next = new QFileDialog();
    ASSERT_TRUE(presentFilePanel(next, {})) << "the next panel was refused";
    next->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(filePanelOpen());
}

// The panel presentOpenPanel made, while it is open.
QFileDialog *openPanel()
{
    // Looks at each top-level widget itself and then at its descendants, so the panel is found
    // whether or not it is listed as a top-level window.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Visibility rules out a panel that was closed but not yet deleted, such as the one from
        // the call before.
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) return dialog;
        for (QFileDialog *dialog : w->findChildren<QFileDialog *>())
            if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(FilePanel, EachPurposeOpensWhereItsLastFileWasChosen)
{
    // The first panel is expected in the home folder, which holds only when no folder is
    // remembered from an earlier run.
    QSettings().clear();
    QTemporaryDir roms, disks;
    const QString rom = roms.filePath(QStringLiteral("etos.img")), disk = disks.filePath(QStringLiteral("a.st"));
    ASSERT_TRUE(apptest::writeFile(rom, "rom") && apptest::writeFile(disk, "disk"));
    // Opens the purpose's panel, checks where, and chooses the file (or cancels).
    auto choose = [](FilePurpose purpose, const QString &file) {
        // The completion writes to this local by reference, so the panel has to be finished,
        // events included, before the lambda returns.
        QString chosen;
        EXPECT_TRUE(presentOpenPanel(purpose, QStringLiteral("Pick"), QStringLiteral("Open"), {},
                                     [&](const QString &path) { chosen = path; }));
        QFileDialog *panel = openPanel();
        EXPECT_TRUE(panel);
        // An ASSERT returns void and cannot be used in a lambda that returns a pair, hence the
        // check by hand; the empty pair then fails the caller's comparison.
        if (!panel) return std::make_pair(QString(), QString());
        // Read before the file is selected, since selecting a full path moves the dialog to that
        // file's folder.
        const QString folder = panel->directory().absolutePath();
        if (file.isEmpty()) {
            panel->reject();
        } else {
            panel->selectFile(file);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
            // still runs the file dialog's own version.
            static_cast<QDialog *>(panel)->accept(); // as the Open button does
        }
        QCoreApplication::processEvents();
        return std::make_pair(folder, chosen);
    };
    // The calls from here on build on each other through the settings, so their order matters:
    // each choice sets the folder that a later call expects.
    EXPECT_EQ(choose(FilePurpose::tosRom, rom), std::make_pair(QDir::homePath(), rom)) << "the home folder at first";
    EXPECT_EQ(choose(FilePurpose::tosRom, {}).first, roms.path()) << "then where the last ROM was chosen";
    // This call also chooses the disk, which is what the next line relies on.
    EXPECT_EQ(choose(FilePurpose::floppy, disk).first, QDir::homePath()) << "each purpose has its own";
    EXPECT_EQ(choose(FilePurpose::floppy, {}).first, disks.path());
    EXPECT_EQ(choose(FilePurpose::tosRom, {}).first, roms.path()) << "a cancelled panel changes nothing";
    // The remembered choice is itself a folder here, so the panel is expected in its parent: for
    // /tmp/x that is /tmp.
    rememberChoice(FilePurpose::sharedFolder, disks.path());
    EXPECT_EQ(panelFolder(FilePurpose::sharedFolder), QFileInfo(disks.path()).absolutePath()) << "a folder opens beside itself";
    // The setting still names this folder; only the folder itself is gone, so the fallback to home
    // must come from a check on the disk.
    roms.remove();
    EXPECT_EQ(panelFolder(FilePurpose::tosRom), QDir::homePath()) << "a folder that went away";
    QSettings().clear();
}

int logCount(const char *needle) { return int(apptest::logText().count(QString::fromUtf8(needle))); }

TEST(ModelSound, RunsWithTheQtOutputOrSilentlyWithOneLine)
{
    QSettings().clear();
    // The lines are counted over the whole log, so those of earlier tests must go before the model
    // is made.
    atarist_log_clear();
    AtariSTEmulator m;
    ASSERT_TRUE(m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    m.hardReset();
    // The second round shows that a restart works and that it does not log the silent line again.
    for (int round = 0; round < 2; round++) {
        m.start();
        apptest::pump(200);
        EXPECT_GT(atarist_get_frame_count(m.handle()), 0u);
        m.stop();
    }
    const int silent = logCount("No audio output device: running silent");
    // The expected count depends on the host running the test, so both outcomes are covered: one
    // line without a device, none with one.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        EXPECT_EQ(silent, 1) << "one line, however often it starts";
    } else {
        EXPECT_EQ(silent, 0);
    }
    QSettings().clear();
}

// Full speed runs silent: the core's output is muted while it lasts and
// follows the sound switch again after, whichever of the two changes first.
TEST(ModelSound, FullSpeedIsSilent)
{
    QSettings().clear();
    AtariSTEmulator m;
    // heard is expected to be sound and not fullSpeed.
    struct Step { bool sound, fullSpeed, heard; };
    // One model goes through all rows, so each row also tests the change from the one before. Rows
    // three to five turn the sound on during full speed, where it stays muted, and then leave full
    // speed, where it is heard.
    const Step steps[] = {
        {true, false, true}, {true, true, false}, {false, true, false},
        {true, true, false}, {true, false, true}, {false, false, false},
    };
    for (const Step &s : steps) {
        m.setAudioEnabled(s.sound);
        m.setFullSpeed(s.fullSpeed);
        EXPECT_EQ(atarist_get_audio_enabled(m.handle()), s.heard) << "sound " << s.sound << ", full speed " << s.fullSpeed;
        EXPECT_EQ(m.audioEnabled(), s.sound) << "the switch itself is the user's";
    }
    QSettings().clear();
}

// A file name as the system gives it comes back to the same bytes; one that
// is UTF-8 reads as its text, as Qt reads it.
struct HostName {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *label;
    QByteArray bytes;
    bool utf8;
};

// GoogleTest finds this by argument type and prints the label in place of a dump of the struct's
// bytes.
void PrintTo(const HostName &c, std::ostream *os) { *os << c.label; }

class HostPathNames : public ::testing::TestWithParam<HostName> {};

TEST_P(HostPathNames, ComeBackToTheSameBytes)
{
    const HostName &c = GetParam();
    const QString text = hostpath::fromHost(c.bytes);
    // Must hold for every row, valid UTF-8 or not: a name that came back changed would no longer
    // open its file.
    EXPECT_EQ(hostpath::toHost(text), c.bytes);
    // Valid names must match Qt's own decoding. For the others a replacement character is the sign
    // of loss, as different bytes would all become that one character.
    if (c.utf8) EXPECT_EQ(text, QString::fromUtf8(c.bytes));
    else EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << "a byte was lost";
}

// The rows that are not UTF-8 each break it in a different way; the same letter is valid as
// \xc3\xa9 and invalid as a lone \xe9.
INSTANTIATE_TEST_SUITE_P(
    Table, HostPathNames,
    ::testing::Values(HostName{"ascii", "/tmp/disk.st", true}, HostName{"utf8", "/tmp/disqu\xc3\xa9.st", true},
                      HostName{"four_bytes", "/tmp/\xf0\x9f\x92\xbe.st", true},
                      HostName{"latin1", "/tmp/disqu\xe9.st", false},
                      HostName{"latin1_beside_utf8", "/tmp/\xc3\xa9\xe9.st", false},
                      HostName{"cut_short", "/tmp/\xe2\x82.st", false}, HostName{"overlong", "/tmp/\xc0\xaf.st", false},
                      HostName{"encoded_surrogate", "/tmp/\xed\xb3\xa9.st", false},
                      HostName{"above_unicode", "/tmp/\xf4\x90\x80\x80.st", false},
                      HostName{"lone_continuation_and_ff", "/tmp/\x80\xff", false}),
    [](const ::testing::TestParamInfo<HostName> &info) { return std::string(info.param.label); });

// A test's environment variable is put back as it was, set, empty or unset,
// however the guards nest.
TEST(ScopedEnv, PutsBackWhatWasThere)
{
    const char *name = "KORVALDEN_SCOPED_ENV_TEST";
    // The flag is kept beside the value because qgetenv gives an empty array both for an unset
    // variable and for an empty one.
    struct State {
        bool set;
        QByteArray value;
    };
    auto now = [&] { return State{qEnvironmentVariableIsSet(name), qgetenv(name)}; };
    for (const State &before : {State{false, {}}, State{true, {}}, State{true, "caller"}}) {
        if (before.set) qputenv(name, before.value);
        else qunsetenv(name);
        {
            apptest::ScopedEnv outer(name, "outer");
            EXPECT_EQ(qgetenv(name), "outer");
            {
                // Without a value the guard removes the variable for its lifetime.
                apptest::ScopedEnv removed(name);
                EXPECT_FALSE(qEnvironmentVariableIsSet(name));
                // Shares the scope with the guard above and is destroyed first: it restores
                // "unset", then the other restores "outer". In the opposite order the variable
                // would end up unset.
                apptest::ScopedEnv inner(name, QByteArray("inner"));
                EXPECT_EQ(qgetenv(name), "inner");
            }
            EXPECT_EQ(qgetenv(name), "outer");
        }
        // Tells the first two starting states apart, as their values are both empty.
        EXPECT_EQ(now().set, before.set) << before.value.constData();
        EXPECT_EQ(now().value, before.value);
    }
    // The last pass leaves "caller" in the process environment, which later tests and child
    // processes would otherwise see.
    qunsetenv(name);
}

} // namespace
