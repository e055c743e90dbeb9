// The main window on the offscreen platform with a real machine booted to
// the EmuTOS desktop: key events as X11 delivers them (with their XKB
// keycodes) land in the OS's keyboard buffer as the right ST keys, the
// modifier, joystick, repeat and focus rules hold, mouse motion moves the
// GEM pointer, which with mouse synchronisation sits under the host pointer
// (also where the picture is letterboxed), dropped images go into the right
// drive, and the cards appear and act. The frames run on the test's thread,
// one by one.
#include "UnpackedMsa.h"
#include "../machine/AutoFloppy.h"
#include "../storage/HostRestrictions.h"
#include "app/AtariSTEmulator.h"
#include "machine/atarist_bridge.h"
#include "ui/ContentView.h"
#include "ui/EmulatorInputView.h"
#include "ui/EmulatorView.h"
#include "ui/MainWindowOverlays.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

using zelvor::app::AtariSTEmulator;
using zelvor::ui::ContentView;
using zelvor::ui::EmulatorInputView;

namespace {

std::string logText()
{
    char *text = atarist_log_get_text();
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

QString outputPath(const QString &name) { return QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/") + name; }

// A blank 720 KB floppy image: raw, or packed as MSA (every track stored as it stands).
QString writeImage(const QString &name, bool msa)
{
    QFile f(outputPath(name));
    if (!f.open(QIODevice::WriteOnly)) return {};
    const QByteArray raw(160 * 9 * 512, '\0');
    f.write(msa ? unpackedMsa(raw) : raw);
    return f.fileName();
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from no stored settings or media.
        QSettings().clear();
        model = new AtariSTEmulator;
        h = model->handle();
        ASSERT_NE(h, nullptr);
        window = new QMainWindow;
        content = new ContentView(model, window);
        window->setCentralWidget(content);
        window->resize(content->sizeHint());
        window->show();
        input = content->screen()->inputView();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        model->stop();
        delete window;
        delete model;
    }

    // Loads EmuTOS and runs it on this thread until its desktop is up.
    void boot()
    {
        ASSERT_TRUE(model->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
        atarist_hard_reset(h);
        atarist_resume(h);
        kbshift = atarist_peek_long(h, 0xE00024); // the OS header's kbshift pointer
        for (int f = 0; f < 3000 && !menuBarShown(); f += 25) frames(25);
        ASSERT_TRUE(menuBarShown()) << "EmuTOS reached no desktop";
        frames(50);
        content->refresh();
        window->activateWindow();
        input->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(input->hasFocus());
        atarist_log_clear();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) {
            atarist_run_frame(h);
            QCoreApplication::processEvents();
        }
    }
    bool menuBarShown()
    {
        // The desktop's menu bar ends in a line of ink across the screen.
        const std::uint32_t base = atarist_peek_long(h, 0x44E) & 0xFFFFFF;
        const int bytesPerLine = atarist_peek_byte(h, 0x44C) == 0 ? 160 : atarist_peek_byte(h, 0x44C) == 1 ? 160 : 80;
        for (int y = 5; y < 30; y++) {
            bool full = true;
            for (int x = 0; x < bytesPerLine && full; x += 2) full = atarist_peek_word(h, base + std::uint32_t(y * bytesPerLine + x)) == 0xFFFF;
            if (full) return true;
        }
        return false;
    }
    std::vector<std::uint16_t> screenWords()
    {
        const std::uint32_t base = atarist_peek_long(h, 0x44E) & 0xFFFFFF;
        std::vector<std::uint16_t> words(16000);
        for (std::uint32_t i = 0; i < words.size(); i++) words[i] = atarist_peek_word(h, base + 2 * i);
        return words;
    }
    // How many times the BIOS's keyboard buffer entry for (scan, ascii) is in
    // RAM; its top byte may hold the shift state.
    int bufferEntries(int scan, int ascii)
    {
        const std::uint32_t entry = std::uint32_t(scan) << 16 | std::uint32_t(ascii);
        const std::uint32_t top = atarist_peek_long(h, 0x42E);
        int n = 0;
        for (std::uint32_t a = 0x400; a + 4 <= top; a += 2) n += (atarist_peek_long(h, a) & 0xFFFFFF) == entry;
        return n;
    }
    std::uint8_t shiftState() { return atarist_peek_byte(h, kbshift); }
    // A key as X11 delivers it: the Qt key, and the XKB keycode as the native scan code.
    void key(QEvent::Type type, std::uint32_t xkb, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier,
             bool repeat = false)
    {
        QKeyEvent e(type, qtKey, mods, xkb, 0, 0, QString(), repeat);
        QCoreApplication::sendEvent(input, &e);
    }
    void press(std::uint32_t xkb, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        key(QEvent::KeyPress, xkb, qtKey, mods);
    }
    void release(std::uint32_t xkb, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        key(QEvent::KeyRelease, xkb, qtKey, mods);
    }
    void moveMouse(QPointF to)
    {
        QMouseEvent e(QEvent::MouseMove, to, input->mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &e);
    }
    void screenshot(const QString &name)
    {
        QCoreApplication::processEvents(); // lets the layouts settle first
        window->grab().save(outputPath(name));
    }

    AtariSTEmulator *model = nullptr;
    atarist_handle h = nullptr;
    QMainWindow *window = nullptr;
    ContentView *content = nullptr;
    EmulatorInputView *input = nullptr;
    std::uint32_t kbshift = 0;
};

TEST_F(MainWindow, KeysByTheirPlaceReachTheKeyboardBuffer)
{
    boot();
    struct Key {
        const char *name;
        std::uint32_t xkb;
        int qtKey;
        Qt::KeyboardModifiers mods;
        int scan, ascii;
    };
    const Key keys[] = {
        {"z", 52, Qt::Key_Z, Qt::NoModifier, 0x2C, 'z'},
        {"the z place on a German layout (Y)", 52, Qt::Key_Y, Qt::NoModifier, 0x2C, 'z'},
        {"q", 24, Qt::Key_Q, Qt::NoModifier, 0x10, 'q'},
        {"1", 10, Qt::Key_1, Qt::NoModifier, 0x02, '1'},
        {"minus", 20, Qt::Key_Minus, Qt::NoModifier, 0x0C, '-'},
        {"Backspace", 22, Qt::Key_Backspace, Qt::NoModifier, 0x0E, 0x08},
        {"Tab", 23, Qt::Key_Tab, Qt::NoModifier, 0x0F, 0x09},
        {"keypad 5", 84, Qt::Key_5, Qt::KeypadModifier, 0x6B, '5'},
        {"keypad Enter", 104, Qt::Key_Enter, Qt::KeypadModifier, 0x72, 0x0D},
        {"F1", 67, Qt::Key_F1, Qt::NoModifier, 0x3B, 0},
        {"F12 is Help", 96, Qt::Key_F12, Qt::NoModifier, 0x62, 0},
        {"F11 is Undo", 95, Qt::Key_F11, Qt::NoModifier, 0x61, 0},
        {"Scroll Lock is keypad (", 78, Qt::Key_ScrollLock, Qt::NoModifier, 0x63, '('},
        {"Pause is keypad )", 127, Qt::Key_Pause, Qt::NoModifier, 0x64, ')'},
        {"Delete", 119, Qt::Key_Delete, Qt::NoModifier, 0x53, 0x7F},
    };
    for (const Key &k : keys) {
        const int before = bufferEntries(k.scan, k.ascii);
        press(k.xkb, k.qtKey, k.mods);
        frames(3);
        release(k.xkb, k.qtKey, k.mods);
        frames(5);
        EXPECT_GT(bufferEntries(k.scan, k.ascii), before) << k.name;
    }
    // Either Shift held gives the capital, and the OS sees that Shift key
    // alone down: left is bit 1 of its shift state, right bit 0.
    for (auto [xkb, bit] : {std::pair{50u, 0x02}, std::pair{62u, 0x01}}) {
        const int capitals = bufferEntries(0x1E, 'A');
        press(xkb, Qt::Key_Shift);
        frames(3);
        EXPECT_EQ(shiftState() & 0x03, bit) << "Shift with XKB keycode " << xkb;
        press(38, Qt::Key_A, Qt::ShiftModifier);
        frames(3);
        release(38, Qt::Key_A, Qt::ShiftModifier);
        release(xkb, Qt::Key_Shift, Qt::ShiftModifier);
        frames(5);
        EXPECT_GT(bufferEntries(0x1E, 'A'), capitals) << xkb;
    }

    EXPECT_EQ(shiftState() & 0x0F, 0);
    // Alternate with an arrow key is the OS's mouse key: the pointer moves.
    // Mouse Sync, which would keep it under the host pointer, is off for it.
    atarist_set_mouse_sync(h, false);
    const std::vector<std::uint16_t> pointerBefore = screenWords();
    press(64, Qt::Key_Alt);
    for (int i = 0; i < 6; i++) {
        press(114, Qt::Key_Right, Qt::AltModifier);
        frames(2);
        release(114, Qt::Key_Right, Qt::AltModifier);
        frames(2);
    }
    release(64, Qt::Key_Alt);
    frames(5);
    EXPECT_NE(screenWords(), pointerBefore) << "Alternate and Right arrow moved the pointer";
    atarist_set_mouse_sync(h, true);
    // The ISO key beside left Shift is the ST's, and Menu gives it too.
    atarist_log_clear();
    for (std::uint32_t xkb : {94u, 135u}) {
        press(xkb, 0);
        release(xkb, 0);
    }
    EXPECT_EQ(count(logText(), "Key down: 0x60"), 2) << logText();
    EXPECT_EQ(count(logText(), "Key up: 0x60"), 2) << logText();
    // The Windows keys, Print Screen and Num Lock have no ST key: nothing is sent.
    atarist_log_clear();
    for (std::uint32_t xkb : {133u, 134u, 107u, 77u}) {
        press(xkb, 0);
        release(xkb, 0);
    }
    EXPECT_EQ(count(logText(), "Key down"), 0) << logText();
    screenshot(QStringLiteral("main-window-desktop.png"));
}

TEST_F(MainWindow, AutoRepeatSendsOneMakeAndOneBreak)
{
    boot();
    press(52, Qt::Key_Z);
    for (int i = 0; i < 5; i++) {
        key(QEvent::KeyRelease, 52, Qt::Key_Z, Qt::NoModifier, true);
        key(QEvent::KeyPress, 52, Qt::Key_Z, Qt::NoModifier, true);
    }
    release(52, Qt::Key_Z);
    frames(5);
    const std::string log = logText();
    EXPECT_EQ(count(log, "Key down: 0x2c"), 1) << log;
    EXPECT_EQ(count(log, "Key up: 0x2c"), 1) << log;
}

TEST_F(MainWindow, ModifiersAndCapsLockAsOnTheStKeyboard)
{
    boot();
    struct Step {
        std::uint32_t xkb;
        int qtKey;
        bool down;
        int state; // kbshift's low five bits afterwards
        const char *sent;
    };
    const Step steps[] = {
        {62, Qt::Key_Shift, true, 0x01, "Key down: 0x36"},                // right Shift is the right one
        {50, Qt::Key_Shift, true, 0x03, "Key down: 0x2a"},                // and left the left one
        {62, Qt::Key_Shift, false, 0x02, "Key up: 0x36"},                 // each lets go alone
        {50, Qt::Key_Shift, false, 0x00, "Key up: 0x2a"},
        {105, Qt::Key_Control, true, 0x04, "Key down: 0x1d"},             // right Control is Control
        {105, Qt::Key_Control, false, 0x00, "Key up: 0x1d"},
        {108, Qt::Key_AltGr, true, 0x08, "Key down: 0x38"},               // AltGr is Alternate
        {108, Qt::Key_AltGr, false, 0x00, "Key up: 0x38"},
        {66, Qt::Key_CapsLock, true, 0x10, "Key down: 0x3a"},             // one make per press...
        {66, Qt::Key_CapsLock, false, 0x10, "Key up: 0x3a"},              // ...and one break
        {66, Qt::Key_CapsLock, true, 0x00, "Key down: 0x3a"},             // the next press turns it off
        {66, Qt::Key_CapsLock, false, 0x00, "Key up: 0x3a"},
        {133, Qt::Key_Meta, true, 0x00, ""},                              // the Windows key sends nothing
        {133, Qt::Key_Meta, false, 0x00, ""},
    };
    for (const Step &s : steps) {
        atarist_log_clear();
        if (s.down) press(s.xkb, s.qtKey);
        else release(s.xkb, s.qtKey);
        frames(4);
        std::string sent;
        for (std::size_t at = 0; (at = logText().find("Key ", at)) != std::string::npos; at++) {
            const std::string log = logText();
            sent += (sent.empty() ? "" : "\n") + log.substr(at, log.find('\n', at) - at);
        }
        EXPECT_EQ(sent, s.sent) << "keycode " << s.xkb << (s.down ? " down" : " up");
        EXPECT_EQ(shiftState() & 0x1F, s.state) << "keycode " << s.xkb << (s.down ? " down" : " up");
    }
}

TEST_F(MainWindow, JoystickKeysDriveJoystickOneAndNotTheKeyboard)
{
    boot();
    model->setJoystickMode(AtariSTEmulator::JoystickMode::arrows);
    struct Step {
        std::uint32_t xkb;
        int qtKey;
        bool down;
        int mask;
    };
    const Step steps[] = {
        {111, Qt::Key_Up, true, 0x01}, {113, Qt::Key_Left, true, 0x05}, {111, Qt::Key_Up, false, 0x04},
        {38, Qt::Key_A, true, 0x84},   {38, Qt::Key_A, false, 0x04},    {113, Qt::Key_Left, false, 0x00},
    };
    for (const Step &s : steps) {
        if (s.down) press(s.xkb, s.qtKey);
        else release(s.xkb, s.qtKey);
        frames(2);
        EXPECT_EQ(input->joystickState(), s.mask);
    }
    std::string log = logText();
    EXPECT_EQ(count(log, "Key down"), 0) << "the joystick keys never reach the ST keyboard";
    EXPECT_EQ(count(log, "Key up"), 0);
    EXPECT_NE(log.find("Joy1 state: 0x5 "), std::string::npos) << "the machine got the masks: " << log;

    // One host key on two inputs: it sets both bits and clears both.
    model->setJoystickKey(4, 126); // fire on the Up arrow as well
    press(111, Qt::Key_Up);
    frames(2);
    EXPECT_EQ(input->joystickState(), 0x81);
    release(111, Qt::Key_Up);
    frames(2);
    EXPECT_EQ(input->joystickState(), 0x00);
    model->resetJoystickKeys();

    // The mode switched off while a key is held: its release lets go of the
    // joystick, and the ST keyboard, which never heard the press, hears
    // nothing.
    atarist_log_clear();
    press(111, Qt::Key_Up);
    model->setJoystickMode(AtariSTEmulator::JoystickMode::none);
    release(111, Qt::Key_Up);
    frames(2);
    EXPECT_EQ(input->joystickState(), 0x00) << "no joystick bit stays set";
    log = logText();
    EXPECT_EQ(count(log, "Key up"), 0) << log;
    EXPECT_EQ(count(log, "Key down"), 0) << log;
    EXPECT_NE(log.find("Joy1 state: 0x0 "), std::string::npos) << log;

    // Switched on while a key or a modifier is held: their releases still
    // reach the ST keyboard, so that nothing stays down there.
    atarist_log_clear();
    model->setJoystickKey(4, 0x3B); // fire on left Control
    press(113, Qt::Key_Left);
    press(37, Qt::Key_Control);
    frames(2);
    model->setJoystickMode(AtariSTEmulator::JoystickMode::arrows);
    release(113, Qt::Key_Left);
    release(37, Qt::Key_Control);
    frames(4);
    log = logText();
    EXPECT_EQ(count(log, "Key down: 0x4b"), 1) << log;
    EXPECT_EQ(count(log, "Key up: 0x4b"), 1) << log;
    EXPECT_EQ(count(log, "Key up: 0x1d"), 1) << log;
    EXPECT_EQ(shiftState() & 0x04, 0) << "Control is up in the ST";
    EXPECT_EQ(input->joystickState(), 0x00) << "and the joystick did not hear them";
    // Now Control is fire.
    press(37, Qt::Key_Control);
    EXPECT_EQ(input->joystickState(), 0x80);
    release(37, Qt::Key_Control);
    model->resetJoystickKeys();
}

TEST_F(MainWindow, FocusLossReleasesWhatIsHeld)
{
    boot();
    press(52, Qt::Key_Z);
    press(50, Qt::Key_Shift);
    press(64, Qt::Key_Alt);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(100, 100), input->mapToGlobal(QPointF(100, 100)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &down);
    frames(4);
    EXPECT_EQ(shiftState() & 0x0B, 0x0A) << "left Shift and Alternate held";
    atarist_log_clear();
    input->clearFocus();
    frames(4);
    const std::string log = logText();
    for (const char *line : {"Key up: 0x2c", "Key up: 0x2a", "Key up: 0x38"})
        EXPECT_EQ(count(log, line), 1) << line << " in " << log;
    EXPECT_EQ(count(log, "Key up: 0x36"), 0) << "right Shift was never down";
    EXPECT_EQ(shiftState() & 0x0F, 0) << "no modifier stays down in the ST";
    // Nothing is left to release the second time.
    atarist_log_clear();
    input->setFocus();
    input->clearFocus();
    EXPECT_EQ(count(logText(), "Key up"), 0);
    // Another window taking the keyboard releases as well.
    input->setFocus();
    press(53, Qt::Key_X);
    frames(2);
    atarist_log_clear();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(count(logText(), "Key up: 0x2d"), 1) << logText();
}

TEST_F(MainWindow, MouseMotionMovesTheGemPointer)
{
    boot();
    EXPECT_TRUE(model->mouseSyncEnabled()) << "on by default";
    // Without mouse synchronisation the motion goes as it is.
    content->mouseSyncButton->click();
    ASSERT_FALSE(atarist_get_mouse_sync(h));
    QEnterEvent enter(QPointF(200, 200), QPointF(200, 200), input->mapToGlobal(QPointF(200, 200)));
    QCoreApplication::sendEvent(input, &enter);
    const std::vector<std::uint16_t> before = screenWords();
    for (int i = 1; i <= 20; i++) {
        moveMouse(QPointF(200 + 4 * i, 200 + 3 * i));
        frames(2);
    }
    frames(10);
    const std::vector<std::uint16_t> after = screenWords();
    const int bytesPerLine = atarist_peek_byte(h, 0x44C) == 2 ? 80 : 160;
    int minY = 1000, maxY = -1;
    for (std::size_t i = 0; i < after.size(); i++)
        if (before[i] != after[i]) minY = std::min(minY, int(2 * i) / bytesPerLine), maxY = std::max(maxY, int(2 * i) / bytesPerLine);
    ASSERT_GE(maxY, 0) << "the pointer did not move";
    EXPECT_GE(maxY - minY, 25) << "it moved down";
    EXPECT_FALSE(input->isCursorHidden()) << "without mouse synchronisation the host pointer stays";

    // With it on, the host arrow hides once the ST pointer follows it, and
    // shows outside the picture, on leaving and while a card is up.
    content->mouseSyncButton->click();
    EXPECT_TRUE(model->mouseSyncEnabled());
    EXPECT_TRUE(atarist_get_mouse_sync(h));
    for (int i = 0; i < 5; i++) {
        moveMouse(QPointF(300 + 9 * i, 300));
        frames(2);
    }
    EXPECT_TRUE(atarist_mouse_sync_engaged(h));
    EXPECT_TRUE(input->isCursorHidden());
    EXPECT_TRUE(model->isCursorHidden());
    moveMouse(QPointF(-1, 300));
    EXPECT_FALSE(input->isCursorHidden());
    moveMouse(QPointF(300, 300));
    EXPECT_TRUE(input->isCursorHidden());
    content->selectMonitorType(int(AtariSTEmulator::MonitorType::mono));
    ASSERT_TRUE(model->showResetConfirmation());
    moveMouse(QPointF(310, 300));
    EXPECT_FALSE(input->isCursorHidden()) << "the card needs the arrow";
    model->cancelReset();
    moveMouse(QPointF(300, 300));
    EXPECT_TRUE(input->isCursorHidden());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(input, &leave);
    EXPECT_FALSE(input->isCursorHidden());
    EXPECT_FALSE(model->isCursorHidden());
}

// A screen whose picture is drawn letterboxed, away from the widget's edges
// and at a scale of its own: the pointer must follow the picture, not the widget.
class LetterboxedInputView : public EmulatorInputView {
public:
    QRect pictureRect() const override { return QRect(83, 41, 1040, 645); }
};

TEST_F(MainWindow, GemPointerSitsUnderTheHostPointer)
{
    // Colour at 60 Hz (the US EmuTOS's own), at 50 Hz (a boot floppy whose
    // AUTO program switches to it) and monochrome; each through the main
    // window's screen (the 832x552 view, which a 60 Hz frame fills
    // stretched) and a letterboxed one, again after a soft reset.
    const std::string dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/pointer-auto-" + std::to_string(getpid());
    const std::string floppy = autofloppy::make(dir, KORVALDEN_FIXTURE_DIR "/sync50hz.bin", "SYNC50HZ.PRG");
    ASSERT_FALSE(floppy.empty()) << "no boot floppy (are mtools installed?)";
    LetterboxedInputView letterboxed;
    letterboxed.setEmulator(model);
    letterboxed.resize(1206, 727);
    struct Setup {
        const char *name;
        int monitor;
        bool floppy;
        int frameHeight, rate;
    };
    const Setup setups[] = {
        {"colour 60 Hz", 0, false, 516, 60},
        {"colour 50 Hz", 0, true, 552, 50},
        {"mono", 1, false, 400, 71},
    };
    for (const Setup &setup : setups) {
        atarist_set_monitor_type(h, setup.monitor);
        if (setup.floppy) ASSERT_TRUE(model->insertDiskA(QString::fromStdString(floppy)));
        else model->ejectDiskA();
        boot();
        for (bool afterReset : {false, true}) {
            if (afterReset) {
                // The old desktop stays in RAM until the OS draws again: up
                // once it has made its first Line-A call and drawn the menu bar.
                atarist_soft_reset(h);
                atarist_resume(h);
                int x = 0, y = 0;
                auto up = [&] { return atarist_get_gem_pointer(h, &x, &y) && menuBarShown(); };
                frames(25);
                for (int f = 0; f < 3000 && !up(); f += 25) frames(25);
                ASSERT_TRUE(up()) << setup.name << ": no desktop after the reset";
                frames(50);
            }
            int frameW = 0, frameH = 0;
            ASSERT_NE(atarist_get_framebuffer(h, &frameW, &frameH), nullptr);
            // A warm reset leaves the US EmuTOS at 50 Hz: the frame after it is
            // whichever the machine hands out.
            if (!afterReset) {
                ASSERT_EQ(frameH, setup.frameHeight) << setup.name;
                ASSERT_EQ(atarist_get_frame_rate(h), setup.rate) << setup.name;
            }
            const int shiftMode = atarist_peek_byte(h, 0x44C);
            const int stW = shiftMode == 0 ? 320 : 640, stH = shiftMode == 2 ? 400 : 200;
            // GEM's screen in the frame: inside the colour borders, the whole mono frame.
            const QRectF screen = frameW == 832 ? QRectF(96, 58, 640, 400) : QRectF(0, 0, frameW, frameH);
            for (EmulatorInputView *view : {input, static_cast<EmulatorInputView *>(&letterboxed)}) {
                const QRect picture = view->pictureRect();
                // The centre of an ST pixel, where the view draws it.
                auto hostPoint = [&](QPoint st) {
                    const double fx = screen.x() + (st.x() + 0.5) * screen.width() / stW;
                    const double fy = screen.y() + (st.y() + 0.5) * screen.height() / stH;
                    return QPointF(picture.x() + fx * picture.width() / frameW, picture.y() + fy * picture.height() / frameH);
                };
                QEnterEvent enter(hostPoint({stW / 2, stH / 2}), hostPoint({stW / 2, stH / 2}), QPointF());
                QCoreApplication::sendEvent(view, &enter);
                const QPoint points[] = {{8, 6}, {stW - 9, 12}, {stW / 2 + 3, stH / 2 - 5}, {15, stH - 7}};
                for (QPoint st : points) {
                    const QPointF at = hostPoint(st);
                    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(view, &move);
                    int x = -1, y = -1;
                    for (int f = 0; f < 60; f++) {
                        frames(1);
                        ASSERT_TRUE(atarist_get_gem_pointer(h, &x, &y)) << setup.name;
                        if (std::abs(x - st.x()) <= 1 && std::abs(y - st.y()) <= 1) break;
                    }
                    const std::string where = std::string(setup.name) + (view == input ? ", window" : ", letterboxed") +
                                              (afterReset ? ", after a reset" : "") + ": host (" +
                                              std::to_string(at.x()) + ", " + std::to_string(at.y()) + ")";
                    EXPECT_LE(std::abs(x - st.x()), 1) << where << " GEM x " << x << " for " << st.x();
                    EXPECT_LE(std::abs(y - st.y()), 1) << where << " GEM y " << y << " for " << st.y();
                }
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(view, &leave);
            }
        }
    }
    model->ejectDiskA();
    atarist_set_monitor_type(h, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(MainWindow, GemPointerStaysUnderAStillHostPointerWhenTheFrameChanges)
{
    // A resident program switches the video to 50 Hz while Alternate is held
    // and back to 60 Hz with Control: the picture changes between the 516-
    // and 552-row frames, and so its place in the view, while the host
    // pointer stands still near the top, where the two places put GEM's rows
    // furthest apart.
    const std::string dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/pointer-rate-" + std::to_string(getpid());
    const std::string floppy = autofloppy::make(dir, KORVALDEN_FIXTURE_DIR "/ratekeys.bin", "RATEKEYS.PRG");
    ASSERT_FALSE(floppy.empty()) << "no boot floppy (are mtools installed?)";
    ASSERT_TRUE(model->insertDiskA(QString::fromStdString(floppy)));
    boot();
    ASSERT_EQ(input->frame().height(), 516);
    // The ST pixel under a view point as the picture is drawn now: GEM's
    // 320 x 200 inside the colour borders.
    auto stUnder = [&](QPoint at) {
        const QRect picture = input->pictureRect();
        const double fx = (at.x() + 0.5 - picture.x()) * input->frame().width() / picture.width();
        const double fy = (at.y() + 0.5 - picture.y()) * input->frame().height() / picture.height();
        return QPoint(int(std::floor((fx - 96) / 2)), int(std::floor((fy - 58) / 2)));
    };
    auto gemReaches = [&](QPoint st) {
        int x = -1, y = -1;
        for (int f = 0; f < 100; f++) {
            frames(1);
            if (atarist_get_gem_pointer(h, &x, &y) && std::abs(x - st.x()) <= 1 && std::abs(y - st.y()) <= 1)
                return true;
        }
        ADD_FAILURE() << "GEM's pointer at " << x << ", " << y << " for " << st.x() << ", " << st.y() << " in the "
                      << input->frame().height() << "-row frame";
        return false;
    };
    const QPoint at = input->pictureRect().topLeft() + QPoint(300, 110);
    const QPoint from = at - QPoint(20, 15);
    QEnterEvent enter(from, from, QPointF());
    QCoreApplication::sendEvent(input, &enter);
    moveMouse(at);
    ASSERT_TRUE(gemReaches(stUnder(at)));
    ASSERT_TRUE(atarist_mouse_sync_engaged(h));

    // Alternate, then Control, held until the frame has changed.
    const struct {
        int scanCode, frameHeight;
    } switches[] = {{0x38, 552}, {0x1D, 516}};
    for (const auto &to : switches) {
        atarist_key_down(h, to.scanCode);
        for (int f = 0; f < 300 && input->frame().height() != to.frameHeight; f++) frames(1);
        atarist_key_up(h, to.scanCode);
        ASSERT_EQ(input->frame().height(), to.frameHeight);
        EXPECT_TRUE(gemReaches(stUnder(at)));
    }
    model->ejectDiskA();
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(MainWindow, DroppedImagesGoIntoTheirDrives)
{
    boot();
    const QString a = writeImage(QStringLiteral("dropped-a.ST"), false);
    const QString b = writeImage(QStringLiteral("dropped-b.msa"), true);
    const QString other = writeImage(QStringLiteral("dropped.img"), false);
    auto drop = [&](const QString &path, Qt::KeyboardModifiers mods) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::NoButton, mods);
        QCoreApplication::sendEvent(input, &enter);
        const bool entered = enter.isAccepted();
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::NoButton, mods);
        QCoreApplication::sendEvent(input, &dropped);
        return std::make_pair(entered, dropped.isAccepted());
    };
    EXPECT_EQ(drop(a, Qt::NoModifier), std::make_pair(true, true));
    EXPECT_EQ(model->diskAPath(), a);
    EXPECT_TRUE(atarist_disk_a_inserted(h));
    EXPECT_FALSE(atarist_disk_b_inserted(h));
    EXPECT_EQ(drop(b, Qt::ShiftModifier), std::make_pair(true, true));
    EXPECT_EQ(model->diskBPath(), b);
    EXPECT_TRUE(atarist_disk_b_inserted(h));
    EXPECT_EQ(model->diskAPath(), a);
    // Drive B's image is not taken into drive A as well.
    EXPECT_EQ(drop(b, Qt::NoModifier).second, false);
    EXPECT_EQ(model->diskAPath(), a);
    // Other files, and drags without a file, change nothing.
    EXPECT_EQ(drop(other, Qt::NoModifier), std::make_pair(false, false));
    QMimeData text;
    text.setText(QStringLiteral("disk.st"));
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &text, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(model->diskAPath(), a);
    EXPECT_EQ(model->diskBPath(), b);
    // The toolbar names the images.
    EXPECT_EQ(content->driveAButton->toolTip(), QStringLiteral("dropped-a.ST"));
    EXPECT_EQ(content->driveBButton->toolTip(), QStringLiteral("dropped-b.msa"));
    // A file opened with the application goes to drive A, by the same rule.
    const QString c = writeImage(QStringLiteral("dropped-c.st"), false);
    content->handleOpenURL(other);
    EXPECT_EQ(model->diskAPath(), a);
    content->handleOpenURL(c);
    EXPECT_EQ(model->diskAPath(), c);
    QFileOpenEvent opened(a);
    QCoreApplication::sendEvent(qApp, &opened);
    EXPECT_EQ(model->diskAPath(), a);
    // A dropped file the drive cannot load took the old disk's place: the
    // drive is shown empty, as it is.
    EXPECT_EQ(drop(QStringLiteral("/no/such/disk.st"), Qt::NoModifier).second, false);
    EXPECT_FALSE(atarist_disk_a_inserted(h));
    EXPECT_TRUE(model->diskAPath().isEmpty());
    EXPECT_EQ(content->driveAButton->toolTip(), QStringLiteral("Insert disk A"));
}

// A text file as the TOS ROM and an 8-byte floppy image: the window says
// which file and why, in a notice that blocks nothing and goes at a click;
// the log keeps the core's line.
TEST_F(MainWindow, RefusedFilesAreToldInTheWindow)
{
    boot();
    QFile notes(outputPath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some text\n");
    notes.close();
    QFile bad(outputPath(QStringLiteral("bad.st")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(8, '\0'));
    bad.close();
    zelvor::ui::NoticeBanner *notice = content->notice();
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());

    EXPECT_FALSE(model->loadROM(notes.fileName()));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->message(),
              QStringLiteral("Could not load \"notes.txt\" as the TOS ROM: ROM rejected (15 bytes, at least 196608 needed)"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog waits for an answer";
    EXPECT_NE(logText().find("ROM rejected (15 bytes, at least 196608 needed): " + notes.fileName().toStdString()),
              std::string::npos);
    EXPECT_NE(atarist_get_tos_version(h), 0) << "the running TOS stays";

    // A dropped image takes the same road.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(bad.fileName())});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &enter);
    QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &dropped);
    EXPECT_FALSE(dropped.isAccepted());
    EXPECT_EQ(notice->message(), QStringLiteral("Could not insert \"bad.st\" in drive A: File too small: 8 bytes"));
    EXPECT_NE(logText().find("File too small: 8 bytes"), std::string::npos);
    // A named pipe dropped as p.st: refused for what it is, at once (no
    // writer ever comes).
    const QString pipe = outputPath(QStringLiteral("p.st"));
    QFile::remove(pipe);
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    QMimeData pipeData;
    pipeData.setUrls({QUrl::fromLocalFile(pipe)});
    QDragEnterEvent pipeEnter(QPoint(50, 50), Qt::CopyAction, &pipeData, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &pipeEnter);
    QDropEvent pipeDropped(QPointF(50, 50), Qt::CopyAction, &pipeData, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &pipeDropped);
    EXPECT_FALSE(pipeDropped.isAccepted());
    EXPECT_EQ(notice->message(), QStringLiteral("Could not insert \"p.st\" in drive A: Cannot open file: %1 is not a regular "
                                                "file (a named pipe)")
                                     .arg(pipe));
    QFile::remove(pipe);
    // Along the top of the screen, inside it, over the picture.
    const QRect screen(content->screen()->mapTo(content, QPoint(0, 0)), content->screen()->size());
    EXPECT_TRUE(screen.contains(QRect(notice->mapTo(content, QPoint(0, 0)), notice->size())));
    EXPECT_LT(notice->y(), 20);
    screenshot(QStringLiteral("main-window-refused-file.png"));

    // Keys still reach the machine meanwhile, and a click puts the notice away.
    const int typed = bufferEntries(0x2C, 'z');
    press(52, Qt::Key_Z);
    frames(3);
    release(52, Qt::Key_Z);
    frames(5);
    EXPECT_GT(bufferEntries(0x2C, 'z'), typed);
    QTest::mouseClick(notice, Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
}

// An ACSI image that cannot be opened is named with its reason, a named pipe
// at once and without waiting for a writer; one that mounts read-only says
// so at the top of the window too, not only in the log.
TEST_F(MainWindow, HardDiskImagesThatCannotBeWrittenAreTold)
{
    boot();
    zelvor::ui::NoticeBanner *notice = content->notice();
    ASSERT_TRUE(notice);
    // A folder of its own: a read-only file left by an earlier run could not be written again.
    QTemporaryDir folder(outputPath(QStringLiteral("acsi-XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("acsi-pipe.img"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    EXPECT_FALSE(model->mountACSIImage(pipe));
    EXPECT_EQ(notice->message(), QStringLiteral("Could not mount \"acsi-pipe.img\" as the ACSI hard disk: ACSI: Cannot "
                                                "open image, not a regular file (a named pipe)"));
    QFile::remove(pipe);

    QFile image(folder.filePath(QStringLiteral("acsi-read-only.img")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly | QIODevice::Truncate));
    image.write(QByteArray(64 * 512, '\1'));
    image.close();
    ASSERT_TRUE(image.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
        storagetest::Unprivileged user;
        ASSERT_TRUE(user.ok());
        ASSERT_TRUE(model->mountACSIImage(image.fileName()));
    }
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->message(), QStringLiteral("\"acsi-read-only.img\" is mounted read-only, Korvalden may not write it: "
                                                "the ST's writes to the ACSI hard disk fail"));
    screenshot(QStringLiteral("main-window-read-only-acsi.png"));
    model->unmountACSI();
}

TEST_F(MainWindow, ResetCardAsksAndKeysWait)
{
    boot();
    // Choosing the monitor already selected asks nothing.
    content->selectMonitorType(int(AtariSTEmulator::MonitorType::color));
    EXPECT_FALSE(model->showResetConfirmation());
    // The toolbar menu's ticks stay the model's while a change is asked.
    QAction *colour = content->monitorMenu->actions().at(0);
    QAction *mono = content->monitorMenu->actions().at(1);
    colour->trigger();
    EXPECT_FALSE(model->showResetConfirmation());
    EXPECT_TRUE(colour->isChecked());
    mono->trigger();
    ASSERT_TRUE(model->showResetConfirmation());
    EXPECT_TRUE(colour->isChecked());
    EXPECT_FALSE(mono->isChecked());
    EXPECT_TRUE(content->resetCard()->isVisible());
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Changing monitor type requires a reset."));
    screenshot(QStringLiteral("main-window-reset-card.png"));
    // While the card is up a key-down is not sent, nor is its release: the
    // ST hears no break without its make.
    press(52, Qt::Key_Z);
    release(52, Qt::Key_Z);
    frames(2);
    EXPECT_EQ(count(logText(), "Key down: 0x2c"), 0);
    EXPECT_EQ(count(logText(), "Key up: 0x2c"), 0);
    // Escape cancels: nothing changes.
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_FALSE(model->showResetConfirmation());
    EXPECT_FALSE(content->resetCard()->isVisible());
    EXPECT_EQ(model->monitorType(), AtariSTEmulator::MonitorType::color);
    // Keys reach the ST again, and Escape is one of them.
    atarist_log_clear();
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_EQ(count(logText(), "Key down: 0x1"), 1) << logText();
    // Asked again, Return confirms and the monitor changes.
    mono->trigger();
    ASSERT_TRUE(content->resetCard()->isVisible());
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_FALSE(content->resetCard()->isVisible());
    EXPECT_EQ(model->monitorType(), AtariSTEmulator::MonitorType::mono);
    EXPECT_TRUE(mono->isChecked());
    EXPECT_FALSE(colour->isChecked());
    model->stop();
    model->setMonitorType(AtariSTEmulator::MonitorType::color);
    model->stop();
}

TEST_F(MainWindow, NoTosCardUntilARomIsLoaded)
{
    // The panel below is given this ROM: were it missing, the panel's own
    // "file not found" box would wait for a click that never comes.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(KORVALDEN_TEST_ROM)))
        << KORVALDEN_TEST_ROM << " is missing (the shared test material)";
    // The screen has the keyboard from the start.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(input->hasFocus());
    content->refresh();
    EXPECT_TRUE(content->noTOSCard()->isVisible());
    EXPECT_EQ(content->tosButton->text(), QStringLiteral("No TOS"));
    screenshot(QStringLiteral("main-window-no-tos.png"));
    // Its button opens the ROM panel at once: no TOS runs, so no reset is asked.
    content->noTOSCard()->loadButton->click();
    EXPECT_FALSE(model->showResetConfirmation());
    QFileDialog *panel = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) panel = d;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Select TOS ROM file"));
    panel->selectFile(QStringLiteral(KORVALDEN_TEST_ROM));
    static_cast<QDialog *>(panel)->accept();
    QCoreApplication::processEvents();
    EXPECT_GT(atarist_get_tos_version(h), 0);
    EXPECT_FALSE(content->noTOSCard()->isVisible());
    EXPECT_NE(content->tosButton->text(), QStringLiteral("No TOS"));
    model->stop();
    // With a TOS loaded, loading another asks first.
    content->requestTOSLoad();
    EXPECT_TRUE(model->showResetConfirmation());
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Loading a new TOS ROM requires a reset."));
    content->resetCard()->cancelButton->click();
    EXPECT_FALSE(model->showResetConfirmation());
}

// A floppy whose boot code puts the stack on an odd address and traps: the
// exception frame faults, and so does the address error's: a double fault.
QString doubleFaultDisk()
{
    const QString path = outputPath(QStringLiteral("double-fault.st"));
    QFile::remove(path);
    const std::string command = "mformat -i '" + path.toStdString() + "' -C -t 80 -h 2 -s 9 :: 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return {};
    QByteArray boot = f.read(512);
    // bra.s $1E; at $1E: movea.l #1,a7 ; illegal
    const unsigned char jump[] = {0x60, 0x1C};
    const unsigned char code[] = {0x2E, 0x7C, 0x00, 0x00, 0x00, 0x01, 0x4A, 0xFC};
    for (std::size_t i = 0; i < sizeof jump; i++) boot[qsizetype(i)] = char(jump[i]);
    for (std::size_t i = 0; i < sizeof code; i++) boot[qsizetype(0x1E + i)] = char(code[i]);
    unsigned sum = 0;
    for (int i = 0; i < 510; i += 2) sum += unsigned(std::uint8_t(boot[i]) << 8 | std::uint8_t(boot[i + 1]));
    const std::uint16_t fix = std::uint16_t(0x1234 - sum); // the checksum that makes it bootable
    boot[510] = char(fix >> 8);
    boot[511] = char(fix & 0xFF);
    f.seek(0);
    f.write(boot);
    return path;
}

TEST_F(MainWindow, DoubleFaultCardAppearsAndRecovers)
{
    const QString disk = doubleFaultDisk();
    ASSERT_FALSE(disk.isEmpty()) << "mformat (mtools) made no image";
    model->setSkipBootSector(false);
    ASSERT_TRUE(model->insertDiskA(disk));
    ASSERT_TRUE(model->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    model->hardReset(); // boots on the model's own thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->doubleFaultOccurred(); }, 30000)) << "no double fault";
    EXPECT_TRUE(content->doubleFaultCard()->isVisible());
    EXPECT_FALSE(content->resetCard()->isVisible());
    screenshot(QStringLiteral("main-window-double-fault.png"));
    // Key-downs wait while the card is up.
    atarist_log_clear();
    input->setFocus();
    press(52, Qt::Key_Z);
    release(52, Qt::Key_Z);
    EXPECT_EQ(count(logText(), "Key down"), 0);
    // Return on the card is its Hard Reset: the machine starts again.
    model->ejectDiskA();
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_FALSE(model->doubleFaultOccurred());
    EXPECT_FALSE(content->doubleFaultCard()->isVisible());
    EXPECT_TRUE(model->isRunning());
    model->stop();
}

TEST_F(MainWindow, DoubleFaultCardShowsThePcAndResets)
{
    zelvor::ui::DoubleFaultOverlay card;
    EXPECT_EQ(card.pcText(0x123), QStringLiteral("PC = $000123"));
    EXPECT_EQ(card.pcText(0xFFFFFF), QStringLiteral("PC = $FFFFFF"));
    EXPECT_EQ(card.pcText(0x1000000), QStringLiteral("PC = $1000000"));
    int resets = 0;
    card.onHardReset = [&] { resets++; };
    card.setPc(0xFC0030);
    card.resize(832, 602);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    card.grab().save(outputPath(QStringLiteral("double-fault-card.png")));
    card.hardResetButton->click();
    QTest::keyClick(&card, Qt::Key_Return);
    EXPECT_EQ(resets, 2);
}

TEST_F(MainWindow, ToolbarFollowsTheModelAndActs)
{
    boot();
    EXPECT_EQ(content->runButton->toolTip(), QStringLiteral("Run"));
    EXPECT_FALSE(content->fpsButton->isVisible());
    EXPECT_EQ(content->driveAButton->toolTip(), QStringLiteral("Insert disk A"));
    EXPECT_FALSE(content->acsiButton->isVisible());
    EXPECT_FALSE(content->sharedFolderIndicator->isVisible());
    EXPECT_EQ(content->joystickButton->toolTip(), QStringLiteral("Joystick: OFF"));
    content->joystickButton->click();
    EXPECT_EQ(model->joystickMode(), AtariSTEmulator::JoystickMode::arrows);
    EXPECT_EQ(content->joystickButton->toolTip(), QStringLiteral("Joystick: ON"));
    const bool audio = model->audioEnabled();
    content->soundButton->click();
    EXPECT_EQ(model->audioEnabled(), !audio);
    EXPECT_EQ(content->soundButton->toolTip(), audio ? QStringLiteral("Son: OFF") : QStringLiteral("Son: ON"));
    content->soundButton->click();
    EXPECT_EQ(content->monitorButton->toolTip(), QStringLiteral("Color"));

    // The shared folder is C: until an ACSI image is mounted, then D:.
    const QString folder = outputPath(QStringLiteral("shared-folder"));
    QDir().mkpath(folder);
    model->setSharedFolder(folder);
    model->setSharedFolderEnabled(true);
    EXPECT_TRUE(content->sharedFolderIndicator->isVisible());
    EXPECT_EQ(content->sharedFolderIndicator->text(), QStringLiteral("C:"));
    EXPECT_EQ(content->sharedFolderIndicator->toolTip(), QStringLiteral("Shared: shared-folder"));
    QFile image(outputPath(QStringLiteral("toolbar-acsi.img")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(1 << 20, '\0'));
    image.close();
    model->setACSIEnabled(true);
    ASSERT_TRUE(model->mountACSIImage(image.fileName()));
    content->refresh();
    EXPECT_TRUE(content->acsiButton->isVisible());
    EXPECT_EQ(content->acsiButton->text(), QStringLiteral("C:"));
    EXPECT_EQ(content->acsiButton->toolTip(), QStringLiteral("toolbar-acsi.img"));
    EXPECT_EQ(content->sharedFolderIndicator->text(), QStringLiteral("D:"));
    screenshot(QStringLiteral("main-window-drives.png"));
    // A new ACSI image asks for a reset first.
    content->acsiButton->click();
    EXPECT_EQ(model->resetConfirmationMessage(), QStringLiteral("Loading an ACSI image requires a reset."));
    content->resetCard()->cancelButton->click();
    model->setSharedFolderEnabled(false);
    EXPECT_FALSE(content->sharedFolderIndicator->isVisible());

    // The screen shows the machine's last frame, pixel for pixel.
    frames(2);
    content->screen()->refreshFrame();
    int w = 0, ht = 0;
    ASSERT_NE(atarist_get_framebuffer(h, &w, &ht), nullptr);
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(ht) * 4);
    ASSERT_TRUE(atarist_copy_framebuffer(h, pixels.data(), pixels.size(), &w, &ht));
    const QImage &shown = input->frame();
    ASSERT_EQ(shown.size(), QSize(w, ht));
    EXPECT_EQ(std::memcmp(shown.constBits(), pixels.data(), pixels.size()), 0);

    // Run, then pause: the frame-rate button shows only while running.
    content->runButton->click();
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->isStepping());
    EXPECT_TRUE(content->fpsButton->isVisible());
    EXPECT_EQ(content->runButton->toolTip(), QStringLiteral("Pause"));
    EXPECT_TRUE(content->fpsButton->toolTip().startsWith(QStringLiteral("Vitesse normale (clic = full speed)")));
    content->fpsButton->click();
    EXPECT_TRUE(model->fullSpeed());
    EXPECT_TRUE(content->fpsButton->toolTip().startsWith(QStringLiteral("Full speed (clic = vitesse normale)")));
    content->fpsButton->click();
    screenshot(QStringLiteral("main-window-running.png"));
    // Control-S is the ST's; Meta-S pauses, as the button does (a shortcut
    // clicks the button a moment later).
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    QTest::qWait(100);
    EXPECT_TRUE(model->isRunning());
    QTest::keyClick(input, Qt::Key_S, Qt::MetaModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }));
    EXPECT_FALSE(model->isRunning());
    EXPECT_TRUE(model->isStepping());
    EXPECT_FALSE(content->fpsButton->isVisible());
    EXPECT_EQ(model->currentFPS(), 0.0);

    // Where the window's menus have Meta-S, the button leaves it to them.
    EXPECT_EQ(content->runButton->shortcut(), QKeySequence(Qt::META | Qt::Key_S));
    QMainWindow withMenu;
    withMenu.menuBar()->addMenu(QStringLiteral("Emulator"))->addAction(QStringLiteral("Run"))->setShortcut(Qt::META | Qt::Key_S);
    auto *second = new ContentView(model, &withMenu);
    withMenu.setCentralWidget(second);
    withMenu.show();
    EXPECT_TRUE(second->runButton->shortcut().isEmpty());
}

} // namespace

namespace {

// Lines of the key trace on standard output: only while KORVALDEN_KEY_TRACE
// is set (CTest runs this test once with it and once without).
// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// The window at its smallest, the frame rate at five digits (full speed)
// and the VDI monitor: every toolbar text has its whole width, and the
// toolbar ends inside the window.
TEST_F(MainWindow, ToolbarTextsHaveRoomForTheirLongest)
{
    model->setMonitorType(AtariSTEmulator::MonitorType::vdi); // no TOS: nothing starts
    model->setIsRunning(true); // the frame-rate button shows while running
    model->setFullSpeed(true);
    model->setCurrentFPS(11281);
    window->resize(1, 1);
    for (int i = 0; i < 5; i++) QCoreApplication::processEvents();
    EXPECT_LT(window->width(), 832) << "smaller than one to one";
    ASSERT_TRUE(content->fpsButton->isVisible());
    EXPECT_EQ(content->fpsText->text(), QStringLiteral("11281 FPS"));
    for (QLabel *label : {content->fpsText, content->rateText}) {
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
        EXPECT_TRUE(content->fpsButton->rect().contains(label->geometry())) << label->text().toStdString();
    }
    for (QToolButton *button : {content->runButton, content->driveAButton, content->tosButton, content->monitorButton}) {
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->toolTip().toStdString();
        const QRect inWindow(button->mapTo(window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << button->toolTip().toStdString();
    }
    EXPECT_EQ(content->monitorButton->toolTip(), QStringLiteral("VDI (640×400 16 colors)"));
    screenshot(QStringLiteral("main-window-smallest-vdi.png"));
    model->setIsRunning(false);
}

// While the screen holds the pointer, the toolbar says so and how to let
// go, whole at the one-to-one size with the frame rate shown, in the place
// of Mouse Sync (suspended then); the hint goes as the capture ends, by
// the command or by the window losing the keyboard.
TEST_F(MainWindow, CaptureShowsItsHintUntilItEnds)
{
    boot();
    model->setIsRunning(true);
    model->setCurrentFPS(60);
    zelvor::ui::CaptureHint *hint = content->captureHint;
    ASSERT_TRUE(hint);
    QWidget other;
    const std::pair<const char *, std::function<void()>> endings[] = {
        {"the command again", [&] { input->setMouseCaptured(false); }},
        {"the keyboard going to another window", [&] {
             other.show();
             other.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
         }},
    };
    for (const auto &[how, end] : endings) {
        SCOPED_TRACE(how);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_FALSE(hint->isVisible());
        EXPECT_TRUE(content->mouseSyncButton->isVisible());
        input->setMouseCaptured(true);
        ASSERT_TRUE(input->isMouseCaptured());
        for (int i = 0; i < 5; i++) QCoreApplication::processEvents();
        EXPECT_TRUE(hint->isVisible());
        EXPECT_FALSE(content->mouseSyncButton->isVisible());
        EXPECT_EQ(hint->text(), QStringLiteral("Mouse captured\nSuper+G lets go"));
        EXPECT_GE(hint->width(), hint->sizeHint().width()) << "whole, not shortened";
        EXPECT_TRUE(window->rect().contains(QRect(hint->mapTo(window, QPoint(0, 0)), hint->size())));
        EXPECT_TRUE(content->fpsButton->isVisible());
        screenshot(QStringLiteral("main-window-mouse-captured.png"));
        end();
        EXPECT_FALSE(input->isMouseCaptured());
        EXPECT_FALSE(hint->isVisible());
        EXPECT_TRUE(content->mouseSyncButton->isVisible());
    }
    model->setIsRunning(false);
}

TEST_F(MainWindow, ScreenRepaintsOnlyForAChangedFrame)
{
    // A frame as the machine hands it out: bytes red, green, blue, alpha.
    QImage &frame = input->frame();
    frame = QImage(832, 552, QImage::Format_RGBA8888);
    frame.fill(QColor(0x20, 0x40, 0x60));
    auto settle = [] {
        for (int i = 0; i < 5; i++) QCoreApplication::processEvents();
    };
    settle();
    PaintCounter counter;
    input->installEventFilter(&counter);
    input->frameUpdated();
    settle();
    EXPECT_EQ(counter.paints, 1) << "a new frame is painted";
    input->frameUpdated();
    settle();
    EXPECT_EQ(counter.paints, 1) << "the same frame again is not";
    frame.setPixelColor(831, 551, QColor(0xF0, 0x00, 0x10));
    input->frameUpdated();
    settle();
    EXPECT_EQ(counter.paints, 2) << "one changed pixel is";
    input->removeEventFilter(&counter);

    // What is painted has the frame's colours.
    const QImage painted = input->grab().toImage();
    ASSERT_FALSE(painted.isNull());
    EXPECT_EQ(painted.pixelColor(painted.width() / 2, painted.height() / 2), QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(painted.pixelColor(painted.width() - 1, painted.height() - 1), QColor(0xF0, 0x00, 0x10));
}

TEST_F(MainWindow, KeyTraceOnlyUnderTheSwitch)
{
    testing::internal::CaptureStdout();
    press(52, Qt::Key_Z);
    release(52, Qt::Key_Z);
    press(95, Qt::Key_F11);
    release(95, Qt::Key_F11);
    press(107, Qt::Key_Print);
    release(107, Qt::Key_Print);
    press(50, Qt::Key_Shift);
    release(50, Qt::Key_Shift);
    model->setJoystickMode(AtariSTEmulator::JoystickMode::arrows);
    press(111, Qt::Key_Up);
    release(111, Qt::Key_Up);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string lines;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line.rfind("[Keyboard]", 0) == 0 || line.rfind("[Joystick]", 0) == 0) lines += line + "\n";
        at = end + 1;
    }
    if (!qEnvironmentVariableIsSet("KORVALDEN_KEY_TRACE")) {
        EXPECT_EQ(lines, "") << "what is typed never reaches standard output";
        return;
    }
    EXPECT_EQ(lines, "[Keyboard] keyDown: macKey=6 -> ST scancode=0x2C (joystickMode=none)\n"
                     "[Keyboard] keyUp: macKey=6 -> ST scancode=0x2C\n"
                     "[Keyboard] keyDown: macKey=103 -> ST scancode=0x61 (joystickMode=none)\n"
                     "[Keyboard] keyUp: macKey=103 -> ST scancode=0x61\n"
                     "[Keyboard] keyDown: macKey=105 -> NOT MAPPED (joystickMode=none)\n"
                     "[Keyboard] modifier DOWN: 56 -> ST 0x2A\n"
                     "[Keyboard] modifier UP: 56 -> ST 0x2A\n"
                     "[Joystick] keyDown: keyCode=126, bit=0x01, state=0x01\n"
                     "[Joystick] keyUp: keyCode=126, state=0x00\n");
}

} // namespace
