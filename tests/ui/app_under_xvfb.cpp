// The real program on a real X server: korvalden runs under Xvfb on the xcb
// platform with EmuTOS, and xdotool drives it with X11 key and pointer
// events, so keys arrive with the XKB keycodes a user's keyboard gives. The
// key trace shows the keys took the physical-key road to the right ST scan
// codes; the emulated screen shows that keys (Alternate with the arrows, the
// OS's mouse keys) and pointer motion moved the GEM pointer. Control and
// Alternate combinations are the ST's, Super (Meta) ones the application's.
// With mouse synchronisation, as by default, GEM's pointer (read through the
// mouse trace) sits under the host pointer in colour at 60 and 50 Hz and in
// monochrome, before and after a soft reset, a click made right after a
// jump of the host pointer lands where it was made, the first jump after a
// reset or a TOS load with the host pointer resting in the window drops no
// menu on its way, and GEM's arrow steered to a host pointer at rest (the
// window opening or resized under it, a TOS load, the ST's own reset)
// drops none either and ends under it. The windows are saved as
// PNG in the build folder, the pointer tests' with the host arrow drawn in.
#include "SmallScreen.h"
#include "XvfbSession.h"

#include "../machine/AutoFloppy.h"
#include "../machine/TestRom.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace xvfb;

// The file panel that Load TOS ROM opens takes the ROM's path typed into its
// name field; false when no panel came.
bool typeIntoTheTosPanel(const std::string &rom)
{
    const QString panel = App::findWindow(QStringLiteral("^Select TOS ROM file$"), kAnswerMs);
    if (panel.isEmpty()) return false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), panel});
    xdotool({QStringLiteral("type"), QString::fromStdString(rom)});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    return true;
}

// The environment with one of the program's developer switches on.
QProcessEnvironment switchedOn(const char *variable)
{
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    return extra;
}

// The program up on the EmuTOS desktop, the screen clicked into as a user
// would (on the empty desktop, away from the icons).
struct Desktop {
    explicit Desktop(const QProcessEnvironment &extra = {}, const QByteArray &settings = {}) : app(extra, settings) {}
    bool start()
    {
        if (!app.started()) return false;
        window = App::findWindow(QStringLiteral("^Korvalden$"), kBootMs);
        if (window.isEmpty()) return false;
        id = WId(window.toULongLong());
        if (!awaitDesktop(id)) return false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // In a few steps, as a hand moves: the desktop may still be busy
        // with the first of them.
        for (int i = 5; i >= 0; i--) {
            moveTo(420 - 6 * i, 300 - 4 * i);
            QThread::msleep(50);
        }
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(300);
        return true;
    }
    void moveTo(int x, int y)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
        last = QPoint(x, y);
    }
    // GEM's pointer as the mouse trace last gave it, or empty.
    QList<int> gemPointer()
    {
        return lastNumbers(app.out(), QStringLiteral("\\[Mouse\\] GEM pointer: x=(-?\\d+) y=(-?\\d+)"));
    }
    // Moves the host pointer to the window point as a hand does, in a few
    // steps, until GEM's pointer is within one pixel of st; a hand that
    // sees it lag moves a little more (GEM takes no motion while it sets up
    // its desktop). GEM's pointer at the end.
    QList<int> pointAt(QPoint at, QPoint st)
    {
        const QPoint from = last;
        for (int i = 1; i <= 4; i++) {
            moveTo(from.x() + (at.x() - from.x()) * i / 4, from.y() + (at.y() - from.y()) * i / 4);
            QThread::msleep(30);
        }
        QList<int> gem;
        auto there = [&] {
            gem = gemPointer();
            return gem.size() == 2 && std::abs(gem[0] - st.x()) <= 1 && std::abs(gem[1] - st.y()) <= 1;
        };
        for (int round = 0; !waitFor(there, 5000) && round < 4; round++) {
            moveTo(at.x() + 3, at.y() + 2);
            QThread::msleep(30);
            moveTo(at.x(), at.y());
        }
        return gem;
    }
    // Waits until the program's standard output holds the text from the
    // offset on; where it starts, or -1.
    qsizetype find(const QString &text, qsizetype from = 0, int limitMs = kAnswerMs)
    {
        qsizetype at = -1;
        waitFor([&] { return (at = app.out().indexOf(text, from)) >= 0; }, limitMs);
        return at;
    }
    bool saw(const QString &text, int limitMs = kAnswerMs) { return find(text, 0, limitMs) >= 0; }
    App app;
    QString window;
    WId id = 0;
    QPoint last;
};

// Where GEM's pixels lie in the window, learnt from the mouse trace: the
// screen reports the picture's rectangle and the frame with each position
// it maps.
struct ScreenMap {
    // Learns from the last position line in out (a motion's, or the one a
    // new frame brings under a still pointer), brought by the host pointer
    // at the window point (x, y); false when there is none.
    bool read(const QString &out, int x, int y)
    {
        const QString position = QStringLiteral("\\[Mouse\\] (?:position|picture moved): x=(-?\\d+) y=(-?\\d+) "
                                                "picture=(-?\\d+),(-?\\d+) (\\d+)x(\\d+) frame=(\\d+)x(\\d+)");
        const QList<int> seen = lastNumbers(out, position);
        if (seen.size() != 8) return false;
        offset = QPoint(x - (seen[0] + seen[2]), y - (seen[1] + seen[3]));
        picture = QRect(seen[2], seen[3], seen[4], seen[5]);
        frameW = seen[6];
        frameH = seen[7];
        return true;
    }
    // Moves the host pointer to the window point and learns from the
    // position line it brings; false when none came.
    bool learn(Desktop &d, int x, int y)
    {
        const qsizetype mark = d.app.out().size();
        d.moveTo(x, y);
        return waitFor([&] { return read(d.app.out().mid(mark), x, y); }, kAnswerMs);
    }
    // Learns until the frame is the one of frameHeight lines with the
    // desktop shown in it: a boot passes through other frames. The pointer
    // goes back and forth by a few pixels, as only motion brings a line.
    bool learnTheDesktop(Desktop &d, int frameHeight)
    {
        return waitFor([&] {
            return learn(d, 400 + 4 * (step++ % 2), 280) && frameH == frameHeight &&
                   desktopShown(screenPart(grabWindow(d.id)));
        }, kBootMs);
    }
    // Where GEM's screen lies in the frame: inside the colour borders.
    QRectF gemScreen() const { return frameW == 832 ? QRectF(96, 58, 640, 400) : QRectF(0, 0, frameW, frameH); }
    // The window point over the centre of GEM's pixel st, on a screen of
    // gemWidth x gemHeight.
    QPoint windowPoint(QPoint st, int gemWidth, int gemHeight) const
    {
        const QRectF screen = gemScreen();
        const double fx = screen.x() + (st.x() + 0.5) * screen.width() / gemWidth;
        const double fy = screen.y() + (st.y() + 0.5) * screen.height() / gemHeight;
        return QPoint(int(picture.x() + fx * picture.width() / frameW) + offset.x(),
                      int(picture.y() + fy * picture.height() / frameH) + offset.y());
    }
    // GEM's pixel under the window point.
    QPoint stPoint(QPoint at, int gemWidth, int gemHeight) const
    {
        const QRectF screen = gemScreen();
        const double fx = (at.x() - offset.x() - picture.x() + 0.5) * frameW / picture.width();
        const double fy = (at.y() - offset.y() - picture.y() + 0.5) * frameH / picture.height();
        return QPoint(int(std::floor((fx - screen.x()) * gemWidth / screen.width())),
                      int(std::floor((fy - screen.y()) * gemHeight / screen.height())));
    }
    QPoint offset;
    QRect picture;
    int frameW = 0, frameH = 0;
    int step = 0;
};

// The pixels that differ between two grabs of one size, within the area.
int changedWithin(const QImage &a, const QImage &b, const QRect &area)
{
    return changedPixels(a.copy(area), b.copy(area));
}

// Where the program's open menu is on the screen (the one window of it the
// window manager leaves alone), or a null rectangle.
QRect openMenu(const QProcess &program)
{
    const QString pid = QString::number(program.processId());
    for (const QString &w : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString info = x11Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), w});
        if (info.contains(QLatin1String("Override Redirect State: yes")) && info.contains(QLatin1String("IsViewable")))
            return windowPlace(w).client;
    }
    return {};
}

// Where a window opened between two grabs of one size: the rows and the
// columns in which at least half as many pixels differ as in the row or
// column with the most. Smaller changes beside it (an icon selected, the
// pointer a pixel off) stay out.
QRect openedArea(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) return {};
    std::vector<int> rows(std::size_t(a.height())), columns(std::size_t(a.width()));
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                rows[std::size_t(y)]++;
                columns[std::size_t(x)]++;
            }
    // The first and the last index whose count is at least half the most.
    auto span = [](const std::vector<int> &counts) {
        const int most = *std::max_element(counts.begin(), counts.end());
        int first = -1, last = -1;
        for (int i = 0; most > 0 && i < int(counts.size()); i++)
            if (2 * counts[std::size_t(i)] >= most) {
                if (first < 0) first = i;
                last = i;
            }
        return std::pair{first, last};
    };
    const auto [top, bottom] = span(rows);
    const auto [left, right] = span(columns);
    if (top < 0 || left < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST(AppUnderXvfb, XKeysAndPointerReachTheMachine)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    // Relative motion, the way it went before mouse synchronisation became the default.
    Desktop d(switchedOn("KORVALDEN_KEY_TRACE"), "MouseSync=false\n");
    ASSERT_TRUE(d.start()) << "no desktop: " << d.app.out().toStdString();

    // Keys: z, and keypad 5 (the XKB keycodes 52 and 84).
    xdotool({QStringLiteral("key"), QStringLiteral("z"), QStringLiteral("KP_5")});
    ASSERT_TRUE(d.saw(QStringLiteral("[Keyboard] keyUp: macKey=87 -> ST scancode=0x6B"))) << d.app.out().toStdString();
    const QString &out = d.app.out();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyDown: macKey=6 -> ST scancode=0x2C (joystickMode=none)")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyUp: macKey=6 -> ST scancode=0x2C")));
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyDown: macKey=87 -> ST scancode=0x6B")));

    // The machine got them: Alternate with Right arrow moves the GEM pointer.
    QImage before = stableScreen(d.id);
    xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
    for (int i = 0; i < 8; i++) xdotool({QStringLiteral("key"), QStringLiteral("Right")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
    EXPECT_TRUE(waitFor([&] { return d.app.out().count(QStringLiteral("[Keyboard] keyUp: macKey=124 -> ST scancode=0x4D")) == 8; },
                        kAnswerMs))
        << d.app.out().toStdString();
    EXPECT_TRUE(d.app.out().contains(QStringLiteral("[Keyboard] modifier DOWN: 58 -> ST 0x38")));
    // Alternate goes up after the last arrow's break.
    EXPECT_TRUE(d.saw(QStringLiteral("[Keyboard] modifier UP: 58 -> ST 0x38"))) << d.app.out().toStdString();
    EXPECT_TRUE(waitFor([&] { return changedPixels(before, screenPart(grabWindow(d.id))) > 20; }, kAnswerMs))
        << "the OS's mouse keys did not move the pointer";

    // Pointer motion moves it too.
    before = stableScreen(d.id);
    for (int i = 1; i <= 15; i++) {
        d.moveTo(420 - 8 * i, 300 + 6 * i);
        QThread::msleep(20);
    }
    EXPECT_TRUE(waitFor([&] { return changedPixels(before, screenPart(grabWindow(d.id))) > 20; }, kAnswerMs))
        << "pointer motion did not move the GEM pointer";

    stableScreen(d.id);
    EXPECT_TRUE(grabWindow(d.id).save(outputPath(QStringLiteral("app-under-xvfb.png"))));
}

TEST(AppUnderXvfb, ControlKeysAreTheStsAndSuperKeysTheApplications)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    Desktop d(switchedOn("KORVALDEN_KEY_TRACE"));
    ASSERT_TRUE(d.start()) << "no desktop: " << d.app.out().toStdString();
    const QImage desktop = stableScreen(d.id);

    // Control with R, D and H (reset, debugger and hardware window on the
    // host's own keys) reaches the ST: Control down, each key's make and
    // break, Control up. The desktop answers Control+R with its alert
    // "Switch resolution?".
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+r")});
    EXPECT_TRUE(waitFor([&] { return changedPixels(desktop, screenPart(grabWindow(d.id))) > 5000; }, kAnswerMs))
        << "the desktop did not answer Control+R";
    // One after the other, each once its break has come.
    for (auto [key, up] : {std::pair{"ctrl+d", "macKey=2 -> ST scancode=0x20"},
                           std::pair{"ctrl+h", "macKey=4 -> ST scancode=0x23"}}) {
        xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        ASSERT_TRUE(d.saw(QStringLiteral("[Keyboard] keyUp: ") + QLatin1String(up)))
            << key << ": " << d.app.out().toStdString();
    }
    // The last Control goes up after the last key's break.
    waitFor([&] { return d.app.out().count(QStringLiteral("[Keyboard] modifier UP: 59 -> ST 0x1D")) >= 3; }, kAnswerMs);
    const QString out = d.app.out();
    EXPECT_EQ(out.count(QStringLiteral("[Keyboard] modifier DOWN: 59 -> ST 0x1D")), 3) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("[Keyboard] modifier UP: 59 -> ST 0x1D")), 3);
    for (const char *line : {"keyDown: macKey=15 -> ST scancode=0x13", "keyUp: macKey=15 -> ST scancode=0x13",
                             "keyDown: macKey=2 -> ST scancode=0x20", "keyUp: macKey=2 -> ST scancode=0x20",
                             "keyDown: macKey=4 -> ST scancode=0x23", "keyUp: macKey=4 -> ST scancode=0x23"})
        EXPECT_EQ(out.count(QStringLiteral("[Keyboard] ") + QLatin1String(line)), 1) << line;
    // No reset (it stops the run loop, which says so) and no window.
    QThread::msleep(1000);
    EXPECT_FALSE(d.app.out().contains(QStringLiteral("Run loop exited"))) << d.app.out().toStdString();
    EXPECT_TRUE(App::findWindow(QStringLiteral("^Debugger$"), 500).isEmpty());
    EXPECT_TRUE(App::findWindow(QStringLiteral("^Hardware$"), 500).isEmpty());
    EXPECT_TRUE(desktopShown(screenPart(grabWindow(d.id)))) << "the desktop is still up";

    // Each Shift is its own ST key (by keycode: xdotool types the keysym
    // Shift_R with Shift_L held).
    xdotool({QStringLiteral("key"), QStringLiteral("50")});
    xdotool({QStringLiteral("key"), QStringLiteral("62")});
    ASSERT_TRUE(d.saw(QStringLiteral("[Keyboard] modifier UP: 60 -> ST 0x36"))) << d.app.out().toStdString();
    const QString shifts = d.app.out().mid(out.size());
    EXPECT_EQ(shifts.count(QStringLiteral("[Keyboard] modifier DOWN: 56 -> ST 0x2A")), 1) << shifts.toStdString();
    EXPECT_EQ(shifts.count(QStringLiteral("[Keyboard] modifier UP: 56 -> ST 0x2A")), 1);
    EXPECT_EQ(shifts.count(QStringLiteral("[Keyboard] modifier DOWN: 60 -> ST 0x36")), 1);
    EXPECT_EQ(shifts.count(QStringLiteral("ST 0x")), 4) << "no Shift key sends the other";

    // Super with D opens the debugger; the ST hears nothing of the D.
    const qsizetype mark = d.app.out().size();
    xdotool({QStringLiteral("key"), QStringLiteral("super+d")});
    const QString debugger = App::findWindow(QStringLiteral("^Debugger$"), kAnswerMs);
    EXPECT_FALSE(debugger.isEmpty()) << "Super+D opened no debugger";
    QThread::msleep(300);
    EXPECT_FALSE(d.app.out().mid(mark).contains(QStringLiteral("ST scancode=0x20"))) << d.app.out().mid(mark).toStdString();
    EXPECT_FALSE(d.app.out().contains(QStringLiteral("Run loop exited")));
    EXPECT_TRUE(grabWindow(d.id).save(outputPath(QStringLiteral("app-under-xvfb-keys.png"))));

    // Super with Q quits from whichever window has the keyboard.
    xdotool({QStringLiteral("key"), QStringLiteral("super+q")});
    ASSERT_TRUE(d.app.process().waitForFinished(kAnswerMs)) << "Super+Q did not quit";
    EXPECT_EQ(d.app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(d.app.process().exitCode(), 0);
}

TEST(AppUnderXvfb, CaptureHoldsThePointerAndSuperGLetsGo)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    Desktop d(switchedOn("KORVALDEN_MOUSE_TRACE"));
    ASSERT_TRUE(d.start()) << "no desktop: " << d.app.out().toStdString();
    // GEM's pointer under the host's in the middle of the 60 Hz desktop
    // (the window's 416, 295 is its 160, 100 of 320 x 200), away from the menus.
    const QList<int> before = d.pointAt(QPoint(416, 295), QPoint(160, 100));
    ASSERT_EQ(before.size(), 2) << d.app.out().right(2000).toStdString();
    EXPECT_LE(std::abs(before[0] - 160), 1);
    EXPECT_LE(std::abs(before[1] - 100), 1);

    // Captured, the host pointer's motion reaches GEM as relative motion,
    // one ST pixel per host pixel, and the pointer itself never gets far:
    // after 400 pixels to the right it is still over the window. The
    // capture is on once motion comes as such: a hand nudges the pointer
    // until it does, and waits for GEM's pointer to settle.
    const qsizetype capturing = d.app.out().size();
    xdotool({QStringLiteral("key"), QStringLiteral("super+g")});
    ASSERT_TRUE(waitFor([&] {
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("1"), QStringLiteral("0")});
        QThread::msleep(100);
        return d.app.out().mid(capturing).contains(QStringLiteral("[Mouse] captured motion"));
    }, kAnswerMs)) << "Super+G captured nothing: " << d.app.out().right(2000).toStdString();
    QList<int> base = d.gemPointer();
    waitFor([&] {
        QThread::msleep(300);
        const QList<int> now = d.gemPointer();
        return std::exchange(base, now) == now;
    }, kAnswerMs);
    ASSERT_EQ(base.size(), 2);
    const QPoint start = pointerLocation();
    for (int i = 0; i < 8; i++) {
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("10"), QStringLiteral("0")});
        QThread::msleep(60);
    }
    QList<int> gem;
    EXPECT_TRUE(waitFor([&] {
        gem = d.gemPointer();
        return gem.size() == 2 && gem[0] >= base[0] + 78;
    }, kAnswerMs)) << "GEM x " << (gem.isEmpty() ? -1 : gem[0]) << " from " << base[0];
    for (int i = 0; i < 8; i++) {
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("40"), QStringLiteral("0")});
        QThread::msleep(60);
    }
    QPoint held;
    EXPECT_TRUE(waitFor([&] {
        held = pointerLocation();
        return std::abs(held.x() - start.x()) < 300;
    }, kAnswerMs)) << "the pointer ran away: " << held.x() << " from " << start.x();

    // Super+G again lets go (the screen maps the host pointer again): the
    // pointer moves freely, and GEM's follows it to where it is, as mouse
    // synchronisation has it.
    const qsizetype releasing = d.app.out().size();
    xdotool({QStringLiteral("key"), QStringLiteral("super+g")});
    ASSERT_TRUE(waitFor([&] { return d.app.out().mid(releasing).contains(QStringLiteral("[Mouse] position:")); }, kAnswerMs))
        << "Super+G did not let go";
    const QPoint freed = pointerLocation();
    xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("-250"), QStringLiteral("0")});
    QPoint moved;
    EXPECT_TRUE(waitFor([&] { return std::abs((moved = pointerLocation()).x() - (freed.x() - 250)) <= 2; }, kAnswerMs))
        << "the pointer is not free: " << moved.x() << " from " << freed.x();
    QList<int> afterRelease;
    EXPECT_TRUE(waitFor([&] {
        afterRelease = d.gemPointer();
        return afterRelease.size() == 2 && afterRelease[0] < gem[0];
    }, kAnswerMs)) << "GEM's pointer did not follow the host's to the left";
}

// A menu of the menu bar, opened with a click on its title and closed with
// Escape, with a click outside it or by choosing an item (Emulator > Sound,
// from the keyboard), gives the keys back to the ST screen at once: the
// letters and Return typed next reach the machine, and open no menu.
TEST(AppUnderXvfb, KeysReachTheStAfterAMenuCloses)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    Desktop d(switchedOn("KORVALDEN_KEY_TRACE"));
    ASSERT_TRUE(d.start()) << "no desktop: " << d.app.out().toStdString();
    auto key = [](const char *name) { xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    auto menusOpen = [&] { return !openMenus(d.app.process()).isEmpty(); };
    const struct {
        const char *how;
        std::function<void()> close;
    } ways[] = {
        {"Escape", [&] { key("Escape"); }},
        {"a click outside it", [&] {
             d.moveTo(420, 300);
             xdotool({QStringLiteral("click"), QStringLiteral("1")});
         }},
        {"an item chosen", [&] {
             // Left goes round to the last menu, Emulator, and opens it at
             // its first enabled item (Pause, as the machine runs); Sound
             // is the sixth after it.
             key("Left");
             for (int i = 0; i < 6; i++) key("Down");
             key("Return");
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        d.moveTo(30, 10);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(waitFor(menusOpen, kAnswerMs)) << "the click opened no menu";
        way.close();
        ASSERT_TRUE(waitFor([&] { return !menusOpen(); }, kAnswerMs)) << "the menu stayed open";
        if (QByteArrayView(way.how) == "an item chosen") {
            EXPECT_TRUE(d.saw(QStringLiteral("Audio saved: false"))) << "Sound was not chosen";
        }
        const qsizetype mark = d.app.out().size();
        for (const char *typed : {"z", "f", "Return"}) key(typed);
        EXPECT_GE(d.find(QStringLiteral("[Keyboard] keyUp: macKey=36 -> ST scancode=0x1C"), mark), 0)
            << "Return did not reach the ST: " << d.app.out().mid(mark).toStdString();
        const QString typed = d.app.out().mid(mark);
        for (const char *line : {"keyDown: macKey=6 -> ST scancode=0x2C", "keyDown: macKey=3 -> ST scancode=0x21",
                                 "keyDown: macKey=36 -> ST scancode=0x1C"})
            EXPECT_TRUE(typed.contains(QStringLiteral("[Keyboard] ") + QLatin1String(line))) << line;
        EXPECT_FALSE(menusOpen()) << "the keys opened a menu";
        if (menusOpen()) key("Escape");
    }
    EXPECT_TRUE(grabWindow(d.id).save(outputPath(QStringLiteral("app-under-xvfb-after-menus.png"))));
}

// A click made right after a jump of the host pointer lands where it was
// made, as GEM's pointer gets there only a frame or two later: the
// desktop's window for drive A closes with a click on its close box (the
// jump and the click in one xdotool command, as a tablet or a quick hand
// gives them), and opens again with a double-click on the drive's icon.
// Under a window manager, with the program's own placement of its window.
TEST(AppUnderXvfb, ClickAfterAJumpLandsWhereItWasMade)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    const std::string dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/xvfb-jump-" + std::to_string(getpid());
    const std::string image = dir + "/a.st", note = dir + "/note.txt";
    ASSERT_TRUE(autofloppy::freshFolder(dir) && autofloppy::sh("echo note > '" + note + "'") &&
                autofloppy::sh("mformat -i '" + image + "' -C -f 720 ::") &&
                autofloppy::sh("mcopy -i '" + image + "' '" + note + "' ::/NOTE.TXT"))
        << "no floppy (are mtools installed?)";
    QProcessEnvironment extra = switchedOn("KORVALDEN_MOUSE_TRACE");
    extra.insert(QStringLiteral("KORVALDEN_BOOT_DISK"), QString::fromStdString(image));
    Desktop d(extra);
    ASSERT_TRUE(d.start()) << "no desktop: " << d.app.out().toStdString();
    ScreenMap map;
    ASSERT_TRUE(map.learnTheDesktop(d, 516)) << "not the 60 Hz colour frame: " << map.frameW << "x" << map.frameH;
    // The places on EmuTOS's 320 x 200 desktop: drive A's icon, a spot the
    // window leaves free, and the far corner the jumps start from.
    auto at = [&](QPoint st) { return map.windowPoint(st, 320, 200); };
    const QPoint iconA(35, 29), aside(160, 180), corner(300, 190);
    // The host pointer moved there by hand, until GEM's pointer rests there.
    auto park = [&](QPoint st) {
        const QList<int> gem = d.pointAt(at(st), st);
        return gem.size() == 2 && std::abs(gem[0] - st.x()) <= 1 && std::abs(gem[1] - st.y()) <= 1;
    };
    // A double-click as a hand gives it, in the one xdotool command: the
    // desktop takes no double-click from presses of a few milliseconds.
    const QStringList doubleClick = {QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                                     QStringLiteral("0.06"), QStringLiteral("mouseup"), QStringLiteral("1"),
                                     QStringLiteral("sleep"), QStringLiteral("0.08"), QStringLiteral("mousedown"),
                                     QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.06"),
                                     QStringLiteral("mouseup"), QStringLiteral("1")};
    // The host pointer's jump to a window point, then what follows.
    auto jump = [&](QPoint to, const QStringList &then) {
        xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), d.window, QString::number(to.x()),
                            QString::number(to.y())} + then);
        d.last = to;
    };

    // The window, found as what opening it changes on the desktop. The
    // desktop takes a double-click where GEM's pointer is once the
    // double-click time has run out, so the pointer stays on the icon until
    // the window is there.
    ASSERT_TRUE(park(aside)) << d.app.out().right(2000).toStdString();
    const QImage desktop = stableScreen(d.id);
    ASSERT_TRUE(park(iconA));
    xdotool(doubleClick);
    const bool opened =
        waitFor([&] { return changedPixels(desktop, screenPart(grabWindow(d.id))) > 20000; }, kAnswerMs);
    QImage shot = grabWindow(d.id);
    drawHostPointer(shot, at(iconA));
    EXPECT_TRUE(shot.save(outputPath(QStringLiteral("app-under-xvfb-jump-open.png"))));
    ASSERT_TRUE(opened) << "the drive's window did not open: " << d.app.out().right(2000).toStdString();
    ASSERT_TRUE(park(aside));
    const QImage open = stableScreen(d.id);
    const QRect window = openedArea(desktop, open);
    ASSERT_GT(window.width(), 200) << "the window: " << window.x() << "," << window.y() << " " << window.width();
    ASSERT_GT(window.height(), 100);
    const int area = window.width() * window.height();
    auto changed = [&] { return changedWithin(desktop, screenPart(grabWindow(d.id)), window); };
    auto isOpen = [&] { return changed() > area / 2; };
    auto isClosed = [&] { return changed() < area / 20; };
    ASSERT_TRUE(isOpen());
    // The close box is the title bar's first few pixels.
    const QPoint closeBox = window.topLeft() + QPoint(8, 8);

    // From rest (GEM's pointer where the host's is), the jump onto the close
    // box with the click.
    ASSERT_TRUE(park(corner));
    jump(closeBox, {QStringLiteral("click"), QStringLiteral("1")});
    const bool closed = waitFor(isClosed, kAnswerMs);
    // The shot once GEM's closing outlines are gone.
    if (closed) stableScreen(d.id);
    shot = grabWindow(d.id);
    drawHostPointer(shot, closeBox);
    EXPECT_TRUE(shot.save(outputPath(QStringLiteral("app-under-xvfb-jump-click.png"))));
    ASSERT_TRUE(closed) << "the window stayed open; GEM pointer " << d.gemPointer().value(0, -1) << ","
                        << d.gemPointer().value(1, -1) << ", " << changed() << " of " << area << " changed";

    // A double-click right after a jump onto the drive's icon opens it again.
    ASSERT_TRUE(park(corner));
    const QPoint icon = at(iconA);
    jump(icon, doubleClick);
    const bool reopened = waitFor(isOpen, kAnswerMs);
    shot = grabWindow(d.id);
    drawHostPointer(shot, icon);
    EXPECT_TRUE(shot.save(outputPath(QStringLiteral("app-under-xvfb-jump-double-click.png"))));
    EXPECT_TRUE(reopened) << "the double-click did not open the drive";
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A colour or monochrome machine whose desktop the pointer test walks.
struct PointerSetup {
    const char *name;
    const char *monitor;   // KORVALDEN_MONITOR
    bool at50Hz;           // boots a floppy whose AUTO program switches to 50 Hz
    int frameHeight;       // of the frame the machine hands out
    int gemWidth, gemHeight;
};

class PointerUnderXvfb : public ::testing::TestWithParam<PointerSetup> {};

TEST_P(PointerUnderXvfb, GemPointerSitsUnderTheHostPointer)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    const PointerSetup setup = GetParam();
    QProcessEnvironment extra = switchedOn("KORVALDEN_MOUSE_TRACE");
    extra.insert(QStringLiteral("KORVALDEN_MONITOR"), QString::fromLatin1(setup.monitor));
    const std::string dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/xvfb-auto-" + std::to_string(getpid());
    if (setup.at50Hz) {
        const std::string floppy = autofloppy::make(dir, KORVALDEN_FIXTURE_DIR "/sync50hz.bin", "SYNC50HZ.PRG");
        ASSERT_FALSE(floppy.empty()) << "no boot floppy (are mtools installed?)";
        extra.insert(QStringLiteral("KORVALDEN_BOOT_DISK"), QString::fromStdString(floppy));
    }
    Desktop d(extra);
    ASSERT_TRUE(d.start()) << "no desktop: " << d.app.out().toStdString();

    // Where the picture is in the window, learnt again after the reset.
    ScreenMap map;
    auto learnTheDesktop = [&] { return map.learnTheDesktop(d, setup.frameHeight); };
    // With the floppy the machine boots twice (TOS alone, then 0.5 s later
    // with the disk).
    ASSERT_TRUE(learnTheDesktop()) << setup.name << ": frame " << map.frameW << "x" << map.frameH;
    ASSERT_TRUE(awaitDesktop(d.id)) << setup.name << ": the desktop drew no icons";
    auto windowPoint = [&](QPoint st) { return map.windowPoint(st, setup.gemWidth, setup.gemHeight); };

    const int w = setup.gemWidth, h = setup.gemHeight;
    const QPoint points[] = {{w / 2 + 40, h / 2 + 30}, {w - 12, h - 9}, {17, h - 14}, {w / 3, h / 4}};
    QPoint host;
    for (bool afterReset : {false, true}) {
        if (afterReset) {
            // Super with R: the soft reset, which the desktop comes back from.
            // The old desktop, still in RAM, stays on the screen for the
            // first frames of the warm boot (with the floppy in the 60 Hz
            // frame the US EmuTOS boots in) until the OS clears it; its
            // first Line-A call, well after that, puts GEM's pointer in the
            // trace again.
            const qsizetype mark = d.app.out().size();
            xdotool({QStringLiteral("key"), QStringLiteral("super+r")});
            const qsizetype reset = d.find(QStringLiteral("Run loop exited"), mark);
            ASSERT_GE(reset, 0) << "Super+R did not reset";
            ASSERT_GE(d.find(QStringLiteral("[Mouse] GEM pointer:"), reset, kBootMs), 0) << "no boot";
            ASSERT_TRUE(learnTheDesktop())
                << setup.name << " after the reset: frame " << map.frameW << "x" << map.frameH;
            // The desktop draws its menu bar and icons after its background.
            ASSERT_TRUE(awaitDesktop(d.id)) << setup.name << ": no icons after the reset";
        }
        for (QPoint st : points) {
            const QPoint at = windowPoint(st);
            const QList<int> gem = d.pointAt(at, st);
            const std::string where = std::string(setup.name) + (afterReset ? " after a reset" : "") + ", ST (" +
                                      std::to_string(st.x()) + "," + std::to_string(st.y()) + ")";
            ASSERT_EQ(gem.size(), 2) << where << ": no GEM pointer in the trace";
            EXPECT_LE(std::abs(gem[0] - st.x()), 1) << where << ": GEM x " << gem[0];
            EXPECT_LE(std::abs(gem[1] - st.y()), 1) << where << ": GEM y " << gem[1];
            host = at;
        }
    }

    // The last point with the host arrow drawn where it is.
    stableScreen(d.id);
    QImage shot = grabWindow(d.id);
    drawHostPointer(shot, host);
    const QString name = QStringLiteral("app-under-xvfb-pointer-%1").arg(QString::fromLatin1(setup.name));
    EXPECT_TRUE(shot.save(outputPath(name + QStringLiteral(".png"))));
    // And the two pointers four times as large.
    const QImage close = shot.copy(QRect(host - QPoint(30, 20), QSize(70, 50)));
    EXPECT_TRUE(close.scaled(close.size() * 4).save(outputPath(name + QStringLiteral("-close.png"))));
    std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Screens, PointerUnderXvfb,
                         ::testing::Values(PointerSetup{"colour60", "colour", false, 516, 320, 200},
                                           PointerSetup{"colour50", "colour", true, 552, 320, 200},
                                           PointerSetup{"mono", "mono", false, 400, 640, 400}),
                         [](const ::testing::TestParamInfo<PointerSetup> &info) { return std::string(info.param.name); });

// The host pointer kept outside the window while EmuTOS boots, then moved
// into it with one motion event (the jump of a hand that comes back to the
// window): GEM's pointer goes to where the host's is, as after any later
// motion; after a boot and after a soft reset, in colour and monochrome.
class FirstJumpUnderXvfb : public ::testing::TestWithParam<PointerSetup> {};

TEST_P(FirstJumpUnderXvfb, TheFirstPointerJumpReachesGem)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    const PointerSetup setup = GetParam();
    // The window manager gives the window the keyboard (for Super+R) with
    // the pointer outside it.
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    auto leaveTheWindow = [] { xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}); };
    leaveTheWindow();
    QProcessEnvironment extra = switchedOn("KORVALDEN_MOUSE_TRACE");
    extra.insert(QStringLiteral("KORVALDEN_MONITOR"), QString::fromLatin1(setup.monitor));
    Desktop d(extra);
    ASSERT_TRUE(d.app.started());
    d.window = App::findWindow(QStringLiteral("^Korvalden$"), kBootMs);
    ASSERT_FALSE(d.window.isEmpty()) << "no window";
    d.id = WId(d.window.toULongLong());
    ASSERT_TRUE(awaitDesktop(d.id)) << setup.name << ": no desktop";

    const struct {
        const char *when;
        QPoint at; // in the window
    } jumps[] = {{"after the boot", {500, 300}}, {"after a reset", {200, 150}}};
    for (const auto &jump : jumps) {
        SCOPED_TRACE(testing::Message() << setup.name << ", " << jump.when);
        if (&jump != jumps) {
            leaveTheWindow();
            const qsizetype mark = d.app.out().size();
            xdotool({QStringLiteral("key"), QStringLiteral("super+r")});
            const qsizetype reset = d.find(QStringLiteral("Run loop exited"), mark);
            ASSERT_GE(reset, 0) << "Super+R did not reset";
            ASSERT_GE(d.find(QStringLiteral("[Mouse] GEM pointer:"), reset, kBootMs), 0) << "no boot";
            ASSERT_TRUE(awaitDesktop(d.id)) << "no desktop after the reset";
        }
        const qsizetype mark = d.app.out().size();
        d.moveTo(jump.at.x(), jump.at.y());
        ScreenMap map;
        ASSERT_TRUE(waitFor([&] { return map.read(d.app.out().mid(mark), jump.at.x(), jump.at.y()); }, kAnswerMs))
            << "the jump into the window did not reach the machine: " << d.app.out().mid(mark).toStdString();
        EXPECT_EQ(map.frameH, setup.frameHeight);
        const QPoint st = map.stPoint(jump.at, setup.gemWidth, setup.gemHeight);
        QList<int> gem;
        EXPECT_TRUE(waitFor([&] {
            gem = d.gemPointer();
            return gem.size() == 2 && std::abs(gem[0] - st.x()) <= 1 && std::abs(gem[1] - st.y()) <= 1;
        }, kAnswerMs)) << "GEM's pointer at " << gem.value(0, -1) << "," << gem.value(1, -1) << ", not " << st.x() << ","
                       << st.y();
        stableScreen(d.id);
        QImage shot = grabWindow(d.id);
        drawHostPointer(shot, jump.at);
        EXPECT_TRUE(shot.save(outputPath(QStringLiteral("app-under-xvfb-first-jump-%1-%2.png")
                                             .arg(QLatin1String(setup.name), &jump == jumps ? "boot" : "reset"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstJumpUnderXvfb,
                         ::testing::Values(PointerSetup{"colour60", "colour", false, 516, 320, 200},
                                           PointerSetup{"mono", "mono", false, 400, 640, 400}),
                         [](const ::testing::TestParamInfo<PointerSetup> &info) { return std::string(info.param.name); });

// The host pointer resting in the window through the start (in as soon as
// the window shows, while the window takes its size), a hard reset
// (Super+Shift+R), a warm reset (Super+R) or a TOS loaded from the menu
// (Super+O, the reset asked for, the ROM typed into the file panel), then
// one jump up towards the menu bar: GEM's arrow goes to where the host
// pointer is without passing over the menu bar, so no menu drops down and
// nothing is selected. GEM draws its arrow in the middle of the screen at
// first; the jump, forwarded as it came (in host pixels, from there),
// would run the arrow into the top edge and the bar, where hovering over a
// title drops its menu. The screen before and after the jump may differ by
// the arrow's two places only. At 50 Hz with a ROM that asks for it, so
// that no frame change under the still pointer comes to help.
enum class Restart { start, hard, warm, tosLoad };

struct RestingSetup {
    const char *name;
    PointerSetup screen;
    bool pal; // the ROM's configuration word asks for 50 Hz
    Restart restarts[2]; // after the start
};

class RestingPointerUnderXvfb : public ::testing::TestWithParam<RestingSetup> {};

TEST_P(RestingPointerUnderXvfb, TheFirstMotionAfterAResetCrossesNoMenu)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    const RestingSetup setup = GetParam();
    const PointerSetup &screen = setup.screen;
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QProcessEnvironment extra = switchedOn("KORVALDEN_MOUSE_TRACE");
    extra.insert(QStringLiteral("KORVALDEN_MONITOR"), QString::fromLatin1(screen.monitor));
    const std::string dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/xvfb-resting-" + std::to_string(getpid());
    std::string rom = KORVALDEN_TEST_ROM;
    if (setup.pal) {
        rom = dir + "/etos-pal.img";
        ASSERT_TRUE(autofloppy::freshFolder(dir) && testrom::writePalCopy(KORVALDEN_TEST_ROM, rom));
        extra.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QString::fromStdString(rom));
    }
    Desktop d(extra);
    ASSERT_TRUE(d.app.started());
    d.window = App::findWindow(QStringLiteral("^Korvalden$"), kBootMs);
    ASSERT_FALSE(d.window.isEmpty()) << "no window";
    d.id = WId(d.window.toULongLong());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), d.window});

    // Where the pointer rests, and where it jumps to: GEM's pixels in the
    // lower middle and in the upper left, below the bar (rows 0-18).
    const int w = screen.gemWidth, h = screen.gemHeight, barRows = 19;
    const QPoint rest(w / 2, h * 85 / 100), target(w * 3 / 10, h * 15 / 100);
    // Into the window before GEM is up, by the frame the boot hands out first.
    ScreenMap map;
    ASSERT_TRUE(map.learn(d, 400, 300));
    d.moveTo(map.windowPoint(rest, w, h).x(), map.windowPoint(rest, w, h).y());
    auto restart = [&](Restart kind) {
        const qsizetype mark = d.app.out().size();
        switch (kind) {
        case Restart::start: return;
        case Restart::hard: xdotool({QStringLiteral("key"), QStringLiteral("super+shift+r")}); break;
        case Restart::warm: xdotool({QStringLiteral("key"), QStringLiteral("super+r")}); break;
        case Restart::tosLoad: {
            // The card asks for the reset; Return confirms it, and the file
            // panel takes the ROM's path typed into its name field.
            const QImage desktop = stableScreen(d.id);
            xdotool({QStringLiteral("key"), QStringLiteral("super+o")});
            ASSERT_TRUE(waitFor([&] {
                return changedPixels(desktop, screenPart(grabWindow(d.id))) > desktop.width() * desktop.height() / 8;
            }, kAnswerMs)) << "no card";
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            ASSERT_TRUE(typeIntoTheTosPanel(rom)) << "no file panel";
            break;
        }
        }
        ASSERT_GE(d.find(QStringLiteral("Run loop exited"), mark), 0) << "no reset";
        ASSERT_GE(d.find(QStringLiteral("[Mouse] GEM pointer:"), mark, kBootMs), 0) << "no boot";
    };
    for (Restart kind : {Restart::start, setup.restarts[0], setup.restarts[1]}) {
        const char *what[] = {"start", "hard-reset", "warm-reset", "tos-load"};
        const QString when = QLatin1String(what[int(kind)]);
        SCOPED_TRACE(testing::Message() << setup.name << ", after the " << when.toStdString());
        if (kind != Restart::start) {
            // To the resting place, where GEM's arrow follows it, and still
            // from there on.
            const QList<int> resting = d.pointAt(map.windowPoint(rest, w, h), rest);
            ASSERT_EQ(resting.size(), 2);
            ASSERT_LE(std::abs(resting[0] - rest.x()) + std::abs(resting[1] - rest.y()), 2) << "GEM's pointer did not rest";
            restart(kind);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(awaitDesktop(d.id)) << "no desktop";
        // The boot may have handed out another frame, and the window taken
        // another size and place, under the still pointer.
        d.last = pointerLocation() - windowPlace(d.window).client.topLeft();
        ASSERT_TRUE(map.read(d.app.out(), d.last.x(), d.last.y()));
        ASSERT_EQ(map.frameH, screen.frameHeight);
        const QImage before = stableScreen(d.id);

        const QPoint to = map.windowPoint(target, w, h);
        const qsizetype mark = d.app.out().size();
        d.moveTo(to.x(), to.y());
        QList<int> gem;
        const bool there = waitFor([&] {
            gem = d.gemPointer();
            return gem.size() == 2 && std::abs(gem[0] - target.x()) <= 1 && std::abs(gem[1] - target.y()) <= 1;
        }, kAnswerMs);
        const QImage after = stableScreen(d.id);
        QImage shot = grabWindow(d.id);
        drawHostPointer(shot, to);
        EXPECT_TRUE(shot.save(outputPath(QStringLiteral("app-under-xvfb-resting-%1-%2.png")
                                             .arg(QLatin1String(setup.name), when))));
        EXPECT_TRUE(there) << "GEM's pointer at " << gem.value(0, -1) << "," << gem.value(1, -1) << ", not "
                           << target.x() << "," << target.y();
        // On the way, as the trace saw it: never in the bar.
        const QRegularExpression seen(QStringLiteral("\\[Mouse\\] GEM pointer: x=(-?\\d+) y=(-?\\d+)"));
        for (auto it = seen.globalMatch(d.app.out().mid(mark)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            EXPECT_GE(m.captured(2).toInt(), barRows) << "GEM's pointer in the menu bar at " << m.captured(1).toStdString()
                                                      << "," << m.captured(2).toStdString();
        }
        // A menu down or an icon selected changes far more than the arrow
        // (16 x 16 of GEM's pixels) at its old and new places does.
        const QPoint origin = map.windowPoint({0, 0}, w, h), far = map.windowPoint({w - 1, h - 1}, w, h);
        const double pixel = double(far.x() - origin.x()) / (w - 1) * double(far.y() - origin.y()) / (h - 1);
        EXPECT_LE(changedPixels(before, after), int(2 * 16 * 16 * pixel)) << "more changed than the arrow: a menu dropped down";
        if (HasFailure()) return; // a menu left down spoils what follows
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RestingPointerUnderXvfb,
    ::testing::Values(RestingSetup{"colour60", {"colour60", "colour", false, 516, 320, 200}, false, {Restart::hard, Restart::tosLoad}},
                      RestingSetup{"colour50", {"colour50", "colour", false, 552, 320, 200}, true, {Restart::warm, Restart::hard}},
                      RestingSetup{"mono", {"mono", "mono", false, 400, 640, 400}, false, {Restart::tosLoad, Restart::warm}}),
    [](const ::testing::TestParamInfo<RestingSetup> &info) { return std::string(info.param.name); });


// The host pointer at rest where the user left it while the machine comes
// up or the window changes under it: GEM's arrow is steered there, drops no
// menu and ends under it (just below the menu bar where the pointer rests
// over the bar or the border above it; a menu drops when the hand moves
// onto the bar). The places: on drive A's icon when the window opens at
// the frame of the last run (moved, then quit), at 60 and 50 Hz; where the
// File menu's first item was, at the first TOS load by it; on drive A's
// icon through the ST's own Control+Alternate+Delete; on it again when
// another program asks the window of a 960 x 540 screen for 2000 x 2000,
// which it cannot take (openbox moves it under the pointer meanwhile).
enum class Rest { rememberedFrame, firstTosLoad, controlAlternateDelete, refusedResize };

struct RestingPlace {
    const char *name;
    Rest how;
    bool pal;     // a ROM that asks for 50 Hz
    QPoint place; // GEM's pixel the pointer rests over (but at the TOS load)
};

class RestingPlaceUnderXvfb : public ::testing::TestWithParam<RestingPlace> {};

TEST_P(RestingPlaceUnderXvfb, GemsArrowEndsUnderTheRestingPointerAndNoMenuDrops)
{
    const RestingPlace row = GetParam();
    std::optional<SmallScreen> small;
    if (row.how == Rest::refusedResize) {
        small.emplace("960x540x24");
        ASSERT_TRUE(small->ready()) << "the second X server did not start";
    }
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QProcessEnvironment extra = switchedOn("KORVALDEN_MOUSE_TRACE");
    const std::string dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/xvfb-resting-place-" + std::to_string(getpid());
    ASSERT_TRUE(autofloppy::freshFolder(dir));
    std::string rom = KORVALDEN_TEST_ROM;
    if (row.pal) {
        rom = dir + "/etos-pal.img";
        ASSERT_TRUE(testrom::writePalCopy(KORVALDEN_TEST_ROM, rom));
        extra.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QString::fromStdString(rom));
    }
    const int frameHeight = row.pal ? 552 : 516;
    // The rows of the menu bar of EmuTOS's 320 x 200 desktop: a line of the
    // 8-pixel font and its frame.
    constexpr int kBarRows = 11;
    auto client = [](const QString &window) { return windowPlace(window).client; };
    auto moveTo = [](QPoint onScreen) {
        xdotool({QStringLiteral("mousemove"), QString::number(onScreen.x()), QString::number(onScreen.y())});
    };
    auto quit = [](Desktop &run) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), run.window});
        xdotool({QStringLiteral("key"), QStringLiteral("super+q")});
        return run.app.process().waitForFinished(kAnswerMs);
    };
    // The settings file a run left, as the lines App takes.
    auto settingsOf = [](Desktop &run) {
        QFile file(run.app.settingsPath() + QStringLiteral("/Korvalden/Korvalden.conf"));
        QByteArray lines = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return lines.startsWith("[General]\n") ? lines.mid(10) : lines;
    };
    auto findWindow = [](Desktop &run) {
        run.window = App::findWindow(QStringLiteral("^Korvalden$"), kBootMs);
        run.id = WId(run.window.toULongLong());
        return !run.window.isEmpty();
    };
    // The window's rectangle once it has held still for a moment.
    auto settled = [&](Desktop &run) {
        QRect last = client(run.window), now;
        waitFor([&] {
            QThread::msleep(300);
            now = client(run.window);
            return std::exchange(last, now) == now;
        }, kAnswerMs);
        return now;
    };
    // The screen part of the window, through the server it is on.
    auto grab = [&](Desktop &run) { return screenPart(SmallScreen::grab(client(run.window))); };
    auto stable = [&](Desktop &run) {
        QImage last = grab(run), now;
        waitFor([&] {
            QThread::msleep(200);
            now = grab(run);
            return std::exchange(last, now) == now;
        }, 10000);
        return now;
    };
    ScreenMap map;

    // Where the pointer rests on the screen, before and through the start.
    QPoint rest(-1, -1);
    QByteArray settings;
    if (row.how == Rest::rememberedFrame) {
        // A first run learns where the picture lies in the window, which is
        // moved before File > Quit (its shortcut); a second, with the
        // pointer away, shows where that frame comes back, and leaves it.
        Desktop first(extra);
        ASSERT_TRUE(first.app.started() && findWindow(first)) << "no window";
        ASSERT_TRUE(map.learnTheDesktop(first, frameHeight)) << "frame " << map.frameW << "x" << map.frameH;
        const QRect opened = settled(first);
        xdotool({QStringLiteral("windowmove"), first.window, QString::number(opened.x() - 90), QString::number(opened.y() - 60)});
        ASSERT_TRUE(waitFor([&] { return client(first.window).topLeft() != opened.topLeft(); }, kAnswerMs)) << "not moved";
        settled(first);
        moveTo({0, 0});
        ASSERT_TRUE(quit(first)) << "the first run did not quit";
        Desktop second(extra, settingsOf(first));
        ASSERT_TRUE(second.app.started() && findWindow(second)) << "no window";
        QRect back;
        ASSERT_TRUE(waitFor([&] { return (back = settled(second)).size() == opened.size(); }, kAnswerMs))
            << "the frame did not come back";
        ASSERT_TRUE(quit(second)) << "the second run did not quit";
        settings = settingsOf(second);
        rest = back.topLeft() + map.windowPoint(row.place, 320, 200);
        moveTo(rest);
    }
    if (row.how == Rest::firstTosLoad) extra.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QString());

    Desktop d(extra, settings);
    ASSERT_TRUE(d.app.started() && findWindow(d)) << "no window";
    auto awaitTheDesktop = [&] {
        if (!waitFor([&] { return desktopDrawn(grab(d)); }, kBootMs)) return false;
        stable(d);
        return true;
    };
    // The hand moves the pointer to the place, and leaves it there.
    auto restOnThePlace = [&] {
        const QRect at = settled(d);
        if (!map.learn(d, at.width() / 2, at.height() / 3)) return false;
        const QList<int> gem = d.pointAt(map.windowPoint(row.place, 320, 200), row.place);
        rest = at.topLeft() + d.last;
        return gem.size() == 2 && std::abs(gem[0] - row.place.x()) <= 1 && std::abs(gem[1] - row.place.y()) <= 1;
    };
    switch (row.how) {
    case Rest::rememberedFrame: break;
    case Rest::firstTosLoad: {
        // No TOS: the card is up. The first title, then Right: the File
        // menu, whose first item the hand clicks; the file panel takes the
        // ROM's path typed into its name field.
        const QRect at = settled(d);
        d.moveTo(30, 10);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QRect firstMenu, fileMenu;
        ASSERT_TRUE(waitFor([&] { return !(firstMenu = openMenu(d.app.process())).isNull(); }, kAnswerMs)) << "no menu";
        xdotool({QStringLiteral("key"), QStringLiteral("Right")});
        ASSERT_TRUE(waitFor([&] {
            fileMenu = openMenu(d.app.process());
            return !fileMenu.isNull() && fileMenu.x() > firstMenu.x();
        }, kAnswerMs)) << "no File menu";
        // Over the picture's top border, above GEM's Desk title.
        rest = fileMenu.topLeft() + QPoint(90, 12);
        ASSERT_TRUE(at.contains(rest)) << "the item is not over the window";
        moveTo(rest);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(typeIntoTheTosPanel(rom)) << "no file panel";
        break;
    }
    case Rest::controlAlternateDelete: {
        ASSERT_TRUE(awaitTheDesktop()) << "no desktop";
        ASSERT_TRUE(restOnThePlace()) << "GEM's arrow did not come to the place";
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), d.window});
        // The keys as a hand presses them, and the warm boot's blank screen.
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("keydown"), QStringLiteral("alt"),
                 QStringLiteral("key"), QStringLiteral("Delete"), QStringLiteral("keyup"), QStringLiteral("alt"),
                 QStringLiteral("keyup"), QStringLiteral("ctrl")});
        ASSERT_TRUE(waitFor([&] { return !desktopShown(grab(d)); }, kAnswerMs)) << "no reset";
        break;
    }
    case Rest::refusedResize: {
        ASSERT_TRUE(awaitTheDesktop()) << "no desktop";
        ASSERT_TRUE(restOnThePlace()) << "GEM's arrow did not come to the place";
        const qsizetype mark = d.app.out().size();
        xdotool({QStringLiteral("windowsize"), d.window, QStringLiteral("2000"), QStringLiteral("2000")});
        ASSERT_TRUE(waitFor([&] { return d.app.out().indexOf(QStringLiteral("[Mouse] picture moved"), mark) >= 0; }, kAnswerMs))
            << "the window took no other size";
        settled(d);
        break;
    }
    }
    ASSERT_TRUE(awaitTheDesktop()) << "no desktop";

    // At rest: GEM's arrow, the picture it was steered through, the screen.
    const QList<int> gem = d.gemPointer();
    ASSERT_EQ(gem.size(), 2) << "no GEM pointer in the trace";
    const QList<int> picture = lastNumbers(d.app.out(), QStringLiteral("\\[Mouse\\] (?:position|picture moved): x=-?\\d+ y=-?\\d+ "
                                                                         "picture=(-?\\d+),(-?\\d+) (\\d+)x(\\d+) frame=\\d+x\\d+"));
    ASSERT_EQ(picture.size(), 4) << "no position reached the machine";
    const QRect at = client(d.window);
    const QImage resting = stable(d);
    QImage shot = SmallScreen::grab(at);
    drawHostPointer(shot, rest - at.topLeft());
    EXPECT_TRUE(shot.save(outputPath(QStringLiteral("app-under-xvfb-resting-place-%1.png").arg(QLatin1String(row.name)))));

    // Where the picture lies in the window, learnt from the hand's motion.
    ASSERT_TRUE(map.learn(d, at.width() / 2, at.height() / 2)) << "no position from the hand";
    ASSERT_EQ(map.picture, QRect(picture[0], picture[1], picture[2], picture[3])) << "the picture moved meanwhile";
    ASSERT_EQ(map.frameH, frameHeight);
    // A menu that is down hangs from the bar over the rows below it, which
    // the desktop's background alone fills (its icons start lower): GEM's
    // pixels of green and white by turns, however the picture is scaled. A
    // menu's box has white rows wider than the arrow (16 pixels), the
    // narrowest, Desk's, too.
    const QPoint origin = map.windowPoint({0, 0}, 320, 200), far = map.windowPoint({319, 199}, 320, 200);
    const double pixelWidth = double(far.x() - origin.x()) / 319;
    const QRect band(map.windowPoint({0, kBarRows}, 320, 200), map.windowPoint({319, kBarRows + 5}, 320, 200));
    int widest = 0;
    for (int y = band.top(); y <= band.bottom(); y++)
        for (int x = band.left(), run = 0; x <= band.right(); x++) {
            const QRgb c = resting.pixel(x, y);
            run = qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230 ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    EXPECT_LE(widest, int(16 * pixelWidth)) << "a white row below the bar wider than the arrow: a menu is down";

    QPoint under = map.stPoint(rest - at.topLeft(), 320, 200);
    under = QPoint(std::clamp(under.x(), 0, 319), std::clamp(under.y(), kBarRows, 199));
    EXPECT_LE(std::abs(gem[0] - under.x()), 1) << "GEM's arrow at " << gem[0] << "," << gem[1] << ", not under the pointer at "
                                               << under.x() << "," << under.y();
    EXPECT_LE(std::abs(gem[1] - under.y()), 1) << "GEM's arrow at " << gem[0] << "," << gem[1]
                                               << ", not under the pointer at " << under.x() << "," << under.y();
    if (HasFailure()) std::printf("The program's last lines:\n%s\n", d.app.out().right(3000).toLocal8Bit().constData());
    std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Places, RestingPlaceUnderXvfb,
                         ::testing::Values(RestingPlace{"colour60_remembered_frame", Rest::rememberedFrame, false, {35, 29}},
                                           RestingPlace{"colour50_remembered_frame", Rest::rememberedFrame, true, {35, 29}},
                                           RestingPlace{"first_tos_load", Rest::firstTosLoad, false, {}},
                                           RestingPlace{"control_alternate_delete", Rest::controlAlternateDelete, false, {35, 29}},
                                           RestingPlace{"refused_resize", Rest::refusedResize, false, {230, 40}}),
                         [](const ::testing::TestParamInfo<RestingPlace> &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv) { return xvfb::runTests(argc, argv); }
