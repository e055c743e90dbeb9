// The tool windows as a user meets them: korvalden under openbox on a
// 1600 x 1000 Xvfb screen (with Super+D left to the program, as a desktop
// that keeps no Super key does), driven by xdotool. A window the window
// manager minimized, or minimized and then closed, comes back with its menu
// command, no longer minimized, in front and with the keyboard; every tool
// window opens with its whole frame inside the screen's work area, wherever
// the main window stands; Super+S runs and pauses from every one of them;
// the log keeps its place through a close and a new start; while the mouse
// is captured the toolbar says so.
// Screenshots of each go into the build folder.
#include "XvfbSession.h"

#include <xcb/xcb.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

namespace {

using namespace xvfb;

// openbox's own settings less its Super+D (show the desktop).
QString openboxConfigWithoutSuperD(const QTemporaryDir &dir)
{
    QFile in(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    if (!in.open(QIODevice::ReadOnly)) return {};
    QString rc = QString::fromUtf8(in.readAll());
    rc.remove(QRegularExpression(QStringLiteral("<keybind key=\"W-d\">.*?</keybind>"),
                                 QRegularExpression::DotMatchesEverythingOption));
    const QString path = dir.filePath(QStringLiteral("rc.xml"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(rc.toUtf8()) < 0) return {};
    return path;
}

// The window the window manager has given the keyboard, as a decimal id.
QString activeWindow()
{
    const QString line = x11Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    return QString::number(line.section(QLatin1Char('#'), 1).trimmed().toULong(nullptr, 16));
}

// Whether the window manager has the window among its clients (a closed
// one it has let go).
bool managed(const QString &window)
{
    const QString list = x11Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    for (const QString &id : list.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (id.trimmed().toULong(nullptr, 16) == window.toULong()) return true;
    return false;
}

bool viewable(const QString &window)
{
    return x11Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains(QLatin1String("IsViewable"));
}

// What a taskbar's close does: asks the window manager to close the window.
bool closeByWindowManager(const QString &window)
{
    xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    bool sent = false;
    if (atom) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window.toULong());
        message.type = atom->atom;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2; // from a pager or taskbar
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_send_event_checked(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                      reinterpret_cast<const char *>(&message)));
        sent = !error;
        std::free(error);
        std::free(atom);
    }
    xcb_disconnect(c);
    return sent;
}

// Where the window stands once it stands still: openbox animates a window
// that it minimizes or brings back.
WindowPlace settled(const QString &window)
{
    WindowPlace last = windowPlace(window), now;
    waitFor([&] {
        QThread::msleep(250);
        now = windowPlace(window);
        const bool still = now.frame == last.frame && !now.frame.isEmpty();
        last = now;
        return still;
    }, kAnswerMs);
    return now;
}

// Gives the window the keyboard through the window manager; whether it has it.
bool focus(const QString &window)
{
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    const bool active = waitFor([&] { return activeWindow() == window; }, kAnswerMs);
    settled(window);
    return active;
}

// A window of the program and how the user gives its command: its shortcut,
// or the Emulator menu's item that many places from the menu's end.
struct ToolWindow {
    const char *name;
    const char *title; // a pattern
    const char *key;
    int fromMenuEnd;
    // Floats over the main window: openbox minimizes the two together.
    bool overMain;
};

const ToolWindow kLog{"log", "^Log$", "super+l", 0, false};
const ToolWindow kPreferences{"preferences", "^Preferences$", "super+comma", 0, false};
const ToolWindow kHardware{"hardware", "^Hardware$", "super+h", 0, true};
const ToolWindow kDebugger{"debugger", "^Debugger$", "super+d", 0, true};
const ToolWindow kVectors{"vectors", "^System Vectors", nullptr, 1, true};
const ToolWindow kAll[] = {kDebugger, kHardware, kVectors, kLog, kPreferences};

// openbox on the test's display, with its settings less Super+D.
class OpenboxUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(display.isEmpty()) << "no X server";
        ASSERT_FALSE(rc.isEmpty()) << "no openbox configuration to start from";
        ASSERT_TRUE(wm.ready()) << "openbox did not start (is the openbox package installed?)";
    }

    QTemporaryDir config;
    const QString rc = openboxConfigWithoutSuperD(config);
    WindowManager wm{rc};
};

class ToolWindowsUnderXvfb : public OpenboxUnderXvfb {
protected:
    void SetUp() override
    {
        OpenboxUnderXvfb::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(app.started());
        main = App::findWindow(QStringLiteral("^Korvalden$"), kAnswerMs);
        ASSERT_FALSE(main.isEmpty()) << "no window";
        // The main window is placed once the event loop runs: where it ends up.
        settled(main);
        area = workArea();
    }

    // The screen less what panels take, as the window manager has it.
    static QRect workArea()
    {
        const QStringList n = x11Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")})
                                  .section(QLatin1Char('='), 1)
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
        return n.size() >= 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
    }

    QList<int> openMenus() { return xvfb::openMenus(app.process()); }

    // The command as the user gives it in the window that has the keyboard:
    // the shortcut, or the menu item through the menu bar of the main window
    // (a click on its first title, Left to the last, Emulator, whose first
    // item is then chosen; Up from there goes round to the end).
    void command(const ToolWindow &tool)
    {
        if (tool.key) {
            xdotool({QStringLiteral("key"), QString::fromLatin1(tool.key)});
            return;
        }
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("30"), QStringLiteral("10")});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QList<int> first;
        const bool opened = waitFor([&] { return !(first = openMenus()).isEmpty(); }, kAnswerMs);
        if (!opened) grabWindow(0).save(outputPath(QStringLiteral("xvfb-tool-no-menu.png")));
        ASSERT_TRUE(opened) << "no menu";
        xdotool({QStringLiteral("key"), QStringLiteral("Left")});
        ASSERT_TRUE(waitFor([&] {
            const QList<int> now = openMenus();
            return now.size() == 1 && now != first;
        }, kAnswerMs)) << "no Emulator menu";
        for (int i = 0; i < tool.fromMenuEnd; i++) xdotool({QStringLiteral("key"), QStringLiteral("Up")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // The tool's window, once the command has brought it in front: shown,
    // not minimized, with the keyboard. Empty when it did not come.
    QString inFront(const ToolWindow &tool)
    {
        QString window;
        waitFor([&] {
            window = App::findWindow(QString::fromLatin1(tool.title), 100);
            return !window.isEmpty() && viewable(window) && !windowPlace(window).has("_NET_WM_STATE_HIDDEN") &&
                   activeWindow() == window;
        }, kAnswerMs);
        if (window.isEmpty()) return window;
        const WindowPlace place = settled(window);
        EXPECT_TRUE(viewable(window)) << tool.name;
        EXPECT_FALSE(place.has("_NET_WM_STATE_HIDDEN")) << tool.name << " still minimized";
        EXPECT_EQ(activeWindow(), window) << tool.name << " has not the keyboard";
        return window;
    }

    // Opens the tool's window from the main window.
    QString open(const ToolWindow &tool)
    {
        if (!focus(main)) return {};
        command(tool);
        return inFront(tool);
    }

    App app;
    QString main;
    QRect area;
};

class ToolWindowComesBack : public ToolWindowsUnderXvfb, public ::testing::WithParamInterface<ToolWindow> {};

void PrintTo(const ToolWindow &tool, std::ostream *os) { *os << tool.name; }

// The window minimized by the window manager, then minimized and closed,
// each time followed by its command from the window that has the keyboard:
// the main window, or for a window that floats over it (minimized with it)
// the log. The System Vectors command is in the menu alone, which goes with
// the main window: that window is only closed, after which the main window
// comes back by the window manager. One program run a window, so that the
// windows are tried side by side.
TEST_P(ToolWindowComesBack, MinimizedWindowsComeBackWithTheirCommand)
{
    const ToolWindow &tool = GetParam();
    const bool onlyClosed = tool.overMain && !tool.key;
    ASSERT_FALSE(open(kLog).isEmpty()) << "no log";
    for (const bool closed : {false, true}) {
        if (onlyClosed && !closed) continue;
        SCOPED_TRACE(testing::Message() << tool.name << (closed ? ", minimized and closed" : ", minimized"));
        QString window = App::findWindow(QString::fromLatin1(tool.title), 100);
        if (window.isEmpty()) window = open(tool);
        ASSERT_FALSE(window.isEmpty()) << "not opened";
        const QRect shown = settled(window).frame;

        xdotool({QStringLiteral("windowminimize"), window});
        ASSERT_TRUE(waitFor([&] { return windowPlace(window).has("_NET_WM_STATE_HIDDEN") && !viewable(window); }, kAnswerMs))
            << "not minimized";
        if (tool.overMain) {
            EXPECT_TRUE(windowPlace(main).has("_NET_WM_STATE_HIDDEN")) << "the main window went with it";
        }
        if (closed) {
            ASSERT_TRUE(closeByWindowManager(window));
            ASSERT_TRUE(waitFor([&] { return !managed(window); }, kAnswerMs)) << "not closed";
        }
        const bool fromMain = !tool.overMain || !tool.key;
        const QString from = fromMain ? main : App::findWindow(QString::fromLatin1(kLog.title), kAnswerMs);
        ASSERT_TRUE(focus(from)) << (fromMain ? "the main window did not come back" : "no log");
        command(tool);
        const QString back = inFront(tool);
        ASSERT_FALSE(back.isEmpty()) << "it did not come back";
        // The window manager may take the window through other places
        // first (its placement, its animation) on a loaded machine.
        QRect frame;
        waitFor([&] { return (frame = windowPlace(back).frame) == shown; }, kAnswerMs);
        EXPECT_EQ(frame, shown) << "where it was: " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                << frame.height() << ", not " << shown.x() << "," << shown.y();
        EXPECT_TRUE(grabWindow(0).save(
            outputPath(QStringLiteral("xvfb-tool-back-%1%2.png").arg(QLatin1String(tool.name), closed ? "-closed" : ""))));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ToolWindowComesBack, ::testing::ValuesIn(kAll),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the main window stands when the tool windows open.
struct MainPlace {
    const char *name;
    enum { asOpened, bottomRight, topLeft, maximized, fullScreen } how;
};

void PrintTo(const MainPlace &p, std::ostream *os) { *os << p.name; }

class ToolWindowFrames : public ToolWindowsUnderXvfb, public ::testing::WithParamInterface<MainPlace> {
protected:
    // Moves the main window so that its frame touches the corner of the
    // work area that lies that way, as the user may have left it.
    void moveMainToward(QPoint corner)
    {
        const WindowPlace now = windowPlace(main);
        const int dx = corner.x() < area.center().x() ? area.left() - now.frame.left() : area.right() - now.frame.right();
        const int dy = corner.y() < area.center().y() ? area.top() - now.frame.top() : area.bottom() - now.frame.bottom();
        const QPoint to = now.client.topLeft() + QPoint(dx, dy);
        xdotool({QStringLiteral("windowmove"), main, QString::number(to.x()), QString::number(to.y())});
        EXPECT_TRUE(waitFor([&] { return windowPlace(main).frame == now.frame.translated(dx, dy); }, kAnswerMs))
            << "the main window did not move";
    }
};

// Each tool window opened from the main window, the frame with the window
// manager's decorations inside the work area once it has settled there.
TEST_P(ToolWindowFrames, EveryFrameInsideTheWorkArea)
{
    const MainPlace place = GetParam();
    ASSERT_TRUE(focus(main));
    switch (place.how) {
    case MainPlace::asOpened: break;
    case MainPlace::bottomRight: moveMainToward(area.bottomRight()); break;
    case MainPlace::topLeft: moveMainToward(area.topLeft()); break;
    case MainPlace::maximized:
        doubleClickTitle(windowPlace(main));
        ASSERT_TRUE(waitFor([&] { return windowPlace(main).has("_NET_WM_STATE_MAXIMIZED_VERT"); }, kAnswerMs));
        break;
    case MainPlace::fullScreen:
        xdotool({QStringLiteral("key"), QStringLiteral("super+f")});
        ASSERT_TRUE(waitFor([&] { return windowPlace(main).has("_NET_WM_STATE_FULLSCREEN"); }, kAnswerMs));
        break;
    }
    for (const ToolWindow &tool : kAll) {
        SCOPED_TRACE(tool.name);
        const QString window = open(tool);
        ASSERT_FALSE(window.isEmpty()) << "not opened";
        WindowPlace at;
        waitFor([&] {
            at = windowPlace(window);
            return at.frame != at.client && area.contains(at.frame);
        }, kAnswerMs);
        EXPECT_NE(at.frame, at.client) << "the window manager put no frame around it";
        EXPECT_TRUE(area.contains(at.frame)) << "frame " << at.frame.x() << "," << at.frame.y() << " "
                                             << at.frame.width() << "x" << at.frame.height() << " in " << area.width()
                                             << "x" << area.height();
    }
    EXPECT_TRUE(grabWindow(0).save(outputPath(QStringLiteral("xvfb-tool-frames-%1.png").arg(QLatin1String(place.name)))));
}

INSTANTIATE_TEST_SUITE_P(MainWindow, ToolWindowFrames,
                         ::testing::Values(MainPlace{"as_opened", MainPlace::asOpened},
                                           MainPlace{"bottom_right", MainPlace::bottomRight},
                                           MainPlace{"top_left", MainPlace::topLeft},
                                           MainPlace{"maximized", MainPlace::maximized},
                                           MainPlace{"full_screen", MainPlace::fullScreen}),
                         [](const auto &info) { return std::string(info.param.name); });

// How many pixels of the grab have the hint's orange.
int orangePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++) n += image.pixel(x, y) == qRgb(255, 149, 0);
    return n;
}

// What the toolbar's Run/Pause button shows, the first control at its left
// end: a green pause sign while the machine runs, an orange play sign while
// it is paused.
enum class RunState { running, paused, unknown };

RunState runState(WId window)
{
    const QImage grab = grabWindow(window);
    const QImage button = grab.copy(0, grab.height() - 50, 44, 50);
    int green = 0, orange = 0;
    for (int y = 0; y < button.height(); y++)
        for (int x = 0; x < button.width(); x++) {
            // Near the two colours, as the symbol's smoothed edges leave them.
            const QColor c = button.pixelColor(x, y);
            green += c.green() > c.red() + 80 && c.green() > c.blue() + 60;
            orange += c.red() > 200 && c.green() > 90 && c.green() < 190 && c.blue() < 80;
        }
    if (green > 20 && orange == 0) return RunState::running;
    if (orange > 20 && green == 0) return RunState::paused;
    return RunState::unknown;
}

// Super+S runs and pauses as the button does, running or paused, from the
// main window and from each tool window while it has the keyboard; the
// pause goes all the way (the run loop ends).
TEST_F(ToolWindowsUnderXvfb, SuperSTogglesRunAndPauseFromEveryWindow)
{
    const WId id = WId(main.toULongLong());
    const bool started = waitFor([&] { return runState(id) == RunState::running; }, kBootMs);
    if (!started) grabWindow(id).save(outputPath(QStringLiteral("xvfb-super-s-not-started.png")));
    ASSERT_TRUE(started) << "the machine did not start";
    auto toggleFrom = [&](const char *where) {
        for (const RunState want : {RunState::paused, RunState::running}) {
            const qsizetype mark = app.out().size();
            xdotool({QStringLiteral("key"), QStringLiteral("super+s")});
            RunState now = RunState::unknown;
            EXPECT_TRUE(waitFor([&] { return (now = runState(id)) == want; }, kAnswerMs))
                << where << ": Super+S did not " << (want == RunState::paused ? "pause" : "run");
            if (want == RunState::paused) {
                EXPECT_TRUE(waitFor([&] { return app.out().indexOf(QStringLiteral("Run loop exited"), mark) >= 0; },
                                    kAnswerMs))
                    << where << ": the run loop went on";
                EXPECT_TRUE(grabWindow(0).save(outputPath(QStringLiteral("xvfb-super-s-paused-%1.png").arg(QLatin1String(where)))));
            }
        }
    };
    ASSERT_TRUE(focus(main));
    toggleFrom("main");
    for (const ToolWindow &tool : kAll) {
        SCOPED_TRACE(tool.name);
        const QString window = open(tool);
        ASSERT_FALSE(window.isEmpty()) << "not opened";
        // The button is read off the screen: a window over it (the log, kept
        // on the screen below the main window) goes to the top of the screen.
        const WindowPlace at = windowPlace(window), mainAt = windowPlace(main);
        const QRect toolbar(mainAt.client.left(), mainAt.client.bottom() - 50, mainAt.client.width(), 51);
        if (at.frame.intersects(toolbar)) {
            xdotool({QStringLiteral("windowmove"), window, QString::number(at.client.x()),
                     QString::number(area.top() + at.client.top() - at.frame.top())});
            ASSERT_TRUE(waitFor([&] { return !windowPlace(window).frame.intersects(toolbar); }, kAnswerMs))
                << "it stayed over the toolbar";
        }
        toggleFrom(tool.name);
        EXPECT_EQ(activeWindow(), window) << "the keyboard stayed with the tool window";
    }
}

// While the mouse is captured the toolbar shows the hint, a tag of some
// thousand orange pixels (the frame rate's orange text has a few dozen);
// it goes with Super+G, and with the keyboard going to another window.
TEST_F(ToolWindowsUnderXvfb, CaptureHintShowsWhileCaptured)
{
    const WId id = WId(main.toULongLong());
    auto toolbar = [&] {
        const QImage window = grabWindow(id);
        return window.copy(0, window.height() - 50, window.width(), 50);
    };
    ASSERT_TRUE(waitFor([&] { return desktopShown(screenPart(grabWindow(id))); }, kBootMs)) << "EmuTOS reached no desktop";
    ASSERT_TRUE(focus(main));
    const int before = orangePixels(toolbar());
    const struct {
        const char *how;
        const char *key;
    } endings[] = {{"Super+G again", "super+g"}, {"the log taking the keyboard", "super+l"}};
    for (const auto &e : endings) {
        SCOPED_TRACE(e.how);
        ASSERT_TRUE(focus(main));
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("400"), QStringLiteral("300")});
        xdotool({QStringLiteral("key"), QStringLiteral("super+g")});
        int during = 0;
        EXPECT_TRUE(waitFor([&] { return (during = orangePixels(toolbar())) > before + 1500; }, kAnswerMs))
            << "no hint: " << during << " orange pixels, " << before << " before";
        EXPECT_TRUE(grabWindow(0).save(outputPath(QStringLiteral("xvfb-mouse-captured.png"))));
        xdotool({QStringLiteral("key"), QString::fromLatin1(e.key)});
        int after = 0;
        EXPECT_TRUE(waitFor([&] { return (after = orangePixels(toolbar())) < before + 200; }, kAnswerMs))
            << "the hint stayed: " << after << " orange pixels, " << before << " before";
    }
    EXPECT_TRUE(grabWindow(0).save(outputPath(QStringLiteral("xvfb-mouse-released.png"))));
}

// The log keeps its frame whenever it goes away: moved, closed by the window
// manager and the program quit, it opens where it was at the next start with
// the same settings; moved again and left open at Super+Q, it comes back
// there too. Each start has a screenshot.
// The log's tests start the program themselves, under openbox.
using LogWindowUnderXvfb = OpenboxUnderXvfb;

TEST_F(LogWindowUnderXvfb, KeepsItsPlaceAcrossCloseAndQuit)
{
    QTemporaryDir home; // the settings every start shares
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    const struct {
        const char *how;
        QPoint to;          // where the log's contents go
        bool closedByTheWm; // else open at the quit
    } runs[] = {{"closed by the window manager", {102, 140}, true}, {"open at the quit", {260, 90}, false}};
    QRect kept;
    for (int run = 0; run <= int(std::size(runs)); run++) {
        SCOPED_TRACE(testing::Message() << "start " << run + 1);
        App app(extra);
        ASSERT_TRUE(app.started());
        const QString main = App::findWindow(QStringLiteral("^Korvalden$"), kAnswerMs);
        ASSERT_FALSE(main.isEmpty()) << "no window";
        settled(main);
        ASSERT_TRUE(focus(main));
        xdotool({QStringLiteral("key"), QStringLiteral("super+l")});
        const QString log = App::findWindow(QStringLiteral("^Log$"), kAnswerMs);
        ASSERT_FALSE(log.isEmpty()) << "Super+L opened no log";
        QRect opened = settled(log).frame;
        // The window manager may take it through other places first on a
        // loaded machine.
        if (run > 0) waitFor([&] { return (opened = windowPlace(log).frame) == kept; }, kAnswerMs);
        EXPECT_TRUE(grabWindow(0).save(outputPath(QStringLiteral("xvfb-log-place-start%1.png").arg(run + 1))));
        if (run > 0) {
            EXPECT_EQ(opened, kept) << runs[run - 1].how << ": at " << opened.x() << "," << opened.y() << " "
                                    << opened.width() << "x" << opened.height() << ", not " << kept.x() << ","
                                    << kept.y();
        }
        if (run == int(std::size(runs))) break;

        const QPoint to = runs[run].to;
        xdotool({QStringLiteral("windowmove"), log, QString::number(to.x()), QString::number(to.y())});
        ASSERT_TRUE(waitFor([&] { return windowPlace(log).frame.topLeft() != opened.topLeft(); }, kAnswerMs))
            << "the log did not move";
        kept = settled(log).frame;
        if (runs[run].closedByTheWm) {
            ASSERT_TRUE(closeByWindowManager(log));
            ASSERT_TRUE(waitFor([&] { return !viewable(log); }, kAnswerMs)) << "not closed";
            ASSERT_TRUE(focus(main));
        }
        xdotool({QStringLiteral("key"), QStringLiteral("super+q")});
        ASSERT_TRUE(app.process().waitForFinished(kAnswerMs)) << "Super+Q did not quit";
        EXPECT_EQ(app.process().exitCode(), 0);
    }
}

// Whether a grab of the log window shows its newest lines: the handle of
// the text's scroll bar, at the window's right edge, lies below the groove
// (the column's most common colour under the toolbar), not above it.
bool showsTheNewestLines(const QImage &log)
{
    if (log.isNull()) return false;
    const int x = log.width() - 8, top = log.height() * 15 / 100;
    QHash<QRgb, int> counts;
    for (int y = top; y < log.height(); y++) counts[log.pixel(x, y)]++;
    QRgb groove = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), groove = it.key();
    int first = -1, last = -1;
    for (int y = top; y < log.height(); y++)
        if (log.pixel(x, y) == groove) {
            if (first < 0) first = y;
            last = y;
        }
    return first >= 0 && log.height() - 1 - last > first - top;
}

// The log's text less its scroll bar: what new lines change when it follows them.
QImage logText(const QImage &log) { return log.copy(0, log.height() * 15 / 100, log.width() - 20, log.height() * 85 / 100); }

// With Auto-scroll on (as it starts), the log shows its newest lines after
// every reopening, whether the window manager closed it or its command hid
// it, and follows the lines that come after: a soft reset logs a few dozen.
TEST_F(LogWindowUnderXvfb, FollowsTheNewestLinesAfterEveryReopening)
{
    App app;
    ASSERT_TRUE(app.started());
    const QString main = App::findWindow(QStringLiteral("^Korvalden$"), kAnswerMs);
    ASSERT_FALSE(main.isEmpty()) << "no window";
    settled(main);
    ASSERT_TRUE(waitFor([&] { return desktopShown(screenPart(grabWindow(WId(main.toULongLong())))); }, kBootMs))
        << "EmuTOS reached no desktop";
    // A soft reset, once it has been logged: the run loop stops for it.
    auto reset = [&] {
        const qsizetype mark = app.out().size();
        xdotool({QStringLiteral("key"), QStringLiteral("super+r")});
        return waitFor([&] { return app.out().indexOf(QStringLiteral("Run loop exited"), mark) >= 0; }, kAnswerMs);
    };
    auto openLog = [&] {
        if (!focus(main)) return QString();
        xdotool({QStringLiteral("key"), QStringLiteral("super+l")});
        QString log;
        waitFor([&] {
            log = App::findWindow(QStringLiteral("^Log$"), 100);
            return !log.isEmpty() && viewable(log);
        }, kAnswerMs);
        return log;
    };
    QString log = openLog();
    ASSERT_FALSE(log.isEmpty()) << "Super+L opened no log";
    EXPECT_TRUE(waitFor([&] { return showsTheNewestLines(grabWindow(WId(log.toULongLong()))); }, kAnswerMs))
        << "the first opening is not at the newest lines";
    const struct {
        const char *name;
        bool byTheWindowManager; // else by its command
    } ways[] = {{"closed", true}, {"toggled", false}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        if (way.byTheWindowManager) ASSERT_TRUE(closeByWindowManager(log));
        else xdotool({QStringLiteral("key"), QStringLiteral("super+l")});
        ASSERT_TRUE(waitFor([&] { return !viewable(log); }, kAnswerMs)) << "the log stayed";
        ASSERT_TRUE(focus(main));
        ASSERT_TRUE(reset()) << "no reset while the log was away";
        log = openLog();
        ASSERT_FALSE(log.isEmpty()) << "Super+L did not bring the log back";
        QImage shown;
        const bool newest = waitFor([&] { return showsTheNewestLines(shown = grabWindow(WId(log.toULongLong()))); },
                                    kAnswerMs);
        EXPECT_TRUE(shown.save(outputPath(QStringLiteral("xvfb-log-reopened-%1.png").arg(QLatin1String(way.name)))));
        EXPECT_TRUE(newest) << "reopened away from the newest lines";
        const QImage before = logText(shown);
        ASSERT_TRUE(reset()) << "no reset with the log shown";
        EXPECT_TRUE(waitFor([&] {
            const QImage now = grabWindow(WId(log.toULongLong()));
            return logText(now) != before && showsTheNewestLines(now);
        }, kAnswerMs)) << "the new lines did not come into view";
    }
}

} // namespace

int main(int argc, char **argv) { return xvfb::runTests(argc, argv, "1600x1000x24"); }
