// What the tests of the real program on a real X server share: an Xvfb of
// their own, xdotool as the user's hands, the program started with its
// automation variables and private settings, and grabs of its window.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfb {

// The display the tests run on, set by runTests().
inline QString display;

// Deadlines of the waits. A sanitizer build on a loaded machine runs the
// program many times slower than alone; every wait ends as soon as its
// condition holds, so only a failing run pays for them.
constexpr int kAnswerMs = 30000; // the program's or the window manager's answer to one step
constexpr int kBootMs = 120000;  // from a start or a reset to the EmuTOS desktop

inline QString outputPath(const QString &name) { return QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/") + name; }

// Runs an X client (xdotool, xprop, xwininfo) on the test's display with the
// arguments; its standard output, trimmed.
inline QString x11Tool(const QString &program, const QStringList &args, int timeoutMs = kAnswerMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList &args, int timeoutMs = kAnswerMs)
{
    return x11Tool(QStringLiteral("xdotool"), args, timeoutMs);
}

// Asks a program of the test to end, and ends it when it does not.
inline void endProcess(QProcess &process, int waitMs)
{
    process.terminate();
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
    }
}

// Waits, with the event loop running, until ready() holds or the limit passes.
template <class F> bool waitFor(F ready, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

inline QImage grabWindow(WId window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// The emulated screen's part of the window: everything above the 50-point toolbar.
inline QImage screenPart(const QImage &window) { return window.copy(0, 0, window.width(), window.height() - 50); }

// The pixels of the EmuTOS desktops' backgrounds: the colour one's green
// pattern, and the monochrome one's black-and-white dither, which scaling
// leaves as pixels that change from dark to light at every step or as an
// even grey (a dither pixel is seen with its right-hand neighbour).
inline bool desktopGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100; }
inline bool desktopDither(QRgb c, QRgb next)
{
    const int grey = qGray(c);
    const bool neutral = std::abs(qRed(c) - qBlue(c)) < 16 && std::abs(qGreen(c) - qBlue(c)) < 16;
    return neutral && ((grey > 60 && grey < 195) || std::abs(grey - qGray(next)) > 128);
}

// Whether the GEM desktop is up: its background (the boot screens are
// white and black) covers a good part of the window however the picture is
// scaled or placed.
inline bool desktopShown(const QImage &screen)
{
    if (screen.isNull()) return false;
    qint64 green = 0, dither = 0, samples = 0;
    for (int y = 0; y < screen.height(); y += 2)
        for (int x = 0; x + 1 < screen.width(); x += 2) {
            green += desktopGreen(screen.pixel(x, y));
            dither += desktopDither(screen.pixel(x, y), screen.pixel(x + 1, y));
            samples++;
        }
    return green * 10 > samples || dither * 4 > samples;
}

// Whether the desktop has drawn its icons too, which come well after its
// background: the trash's label, at the bottom left of both EmuTOS
// desktops, is a white bar in the lower fifth of the background that the
// background goes on after, far longer than any white run of its dither.
// The background is where the green pixels are, or on the monochrome
// desktop the dither's (whose black border holds no white); one drawn in
// part is not yet the desktop.
inline bool desktopDrawn(const QImage &screen)
{
    if (!desktopShown(screen)) return false;
    auto green = [&](int x, int y) { return desktopGreen(screen.pixel(x, y)); };
    auto dither = [&](int x, int y) { return desktopDither(screen.pixel(x, y), screen.pixel(x + 1, y)); };
    QRect greens, dithers;
    qint64 greenCount = 0;
    for (int y = 0; y < screen.height(); y++)
        for (int x = 0; x + 1 < screen.width(); x++) {
            if (green(x, y)) {
                greens |= QRect(x, y, 1, 1);
                greenCount++;
            } else if (dither(x, y)) {
                dithers |= QRect(x, y, 1, 1);
            }
        }
    const bool colour = greenCount * 10 > qint64(screen.width()) * screen.height();
    const QRect area = colour ? greens : dithers;
    if (area.height() * 2 < screen.height()) return false;
    auto background = [&](int x, int y) { return colour ? green(x, y) : dither(x, y); };
    for (int y = area.bottom() - area.height() / 5; y <= area.bottom(); y++) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); x++) {
            const QRgb c = screen.pixel(x, y);
            if (qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230) {
                run++;
            } else {
                if (run * 16 > area.width() && background(x, y)) return true;
                run = 0;
            }
        }
    }
    return false;
}

// The emulated screen once it stands still (two grabs 200 ms apart agree).
inline QImage stableScreen(WId window)
{
    QImage last = screenPart(grabWindow(window)), now;
    waitFor([&] {
        QThread::msleep(200);
        now = screenPart(grabWindow(window));
        const bool same = now == last;
        last = now;
        return same;
    }, 10000);
    return now;
}

// Waits until the desktop has drawn its icons and the screen stands still
// (the menu titles and the last icon follow the first); false when no
// desktop came in time.
inline bool awaitDesktop(WId window, int limitMs = kBootMs)
{
    if (!waitFor([&] { return desktopDrawn(screenPart(grabWindow(window))); }, limitMs)) return false;
    stableScreen(window);
    return true;
}

// Where xdotool says the host pointer is, in screen coordinates.
inline QPoint pointerLocation()
{
    const QString shell = xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    const QRegularExpressionMatch x = QRegularExpression(QStringLiteral("X=(\\d+)")).match(shell);
    const QRegularExpressionMatch y = QRegularExpression(QStringLiteral("Y=(\\d+)")).match(shell);
    return x.hasMatch() && y.hasMatch() ? QPoint(x.captured(1).toInt(), y.captured(1).toInt()) : QPoint(-1, -1);
}

// The host arrow drawn into a grab at its hot spot, since X grabs leave the
// pointer out: the outline of an arrow in red, so that what lies under it
// (the ST's own pointer) still shows.
inline void drawHostPointer(QImage &image, QPoint at)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF arrow({QPointF(0, 0), QPointF(0, 17), QPointF(4, 13), QPointF(7, 20), QPointF(10, 19),
                           QPointF(7, 12), QPointF(12, 12)});
    painter.translate(at);
    painter.setPen(QPen(Qt::red, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(arrow);
}

// The numbers of the last line of out that the pattern matches, or empty.
inline QList<int> lastNumbers(const QString &out, const QString &pattern)
{
    QRegularExpressionMatch last;
    for (auto it = QRegularExpression(pattern).globalMatch(out); it.hasNext();) last = it.next();
    QList<int> numbers;
    for (int i = 1; i <= last.lastCapturedIndex(); i++) numbers << last.captured(i).toInt();
    return numbers;
}

inline int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// A window manager on the test's display (openbox, as a light one a user
// may run), from construction until the object goes: it decorates,
// maximizes and makes full screen as a desktop does. A configuration file
// given stands in for openbox's own.
class WindowManager {
public:
    explicit WindowManager(const QString &configFile = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        process_.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--sm-disable")};
        if (!configFile.isEmpty()) args << QStringLiteral("--config-file") << configFile;
        process_.start(QStringLiteral("openbox"), args);
        // Ready once it names itself on the root window.
        ready_ = process_.waitForStarted(10000) && waitFor([] {
            return x11Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
        }, kAnswerMs);
    }
    ~WindowManager() { endProcess(process_, 5000); }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

// A window as the window manager has it: its contents, its frame with the
// decorations, and its states (the _NET_WM_STATE atoms, such as
// "_NET_WM_STATE_MAXIMIZED_VERT").
struct WindowPlace {
    QRect client, frame;
    QStringList states;
    bool has(const char *state) const { return states.contains(QLatin1String(state)); }
};

inline WindowPlace windowPlace(const QString &window)
{
    WindowPlace place;
    const QString info = x11Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    auto number = [&](const char *label) {
        const int at = info.indexOf(QLatin1String(label));
        return at < 0 ? 0 : info.mid(at + int(qstrlen(label))).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    place.client = QRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                         number("Height:"));
    const QString extents = x11Tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")})
                                .section(QLatin1Char('='), 1);
    const QStringList e = extents.split(QLatin1Char(','), Qt::SkipEmptyParts); // left, right, top, bottom
    const QMargins margins = e.size() == 4 ? QMargins(e[0].toInt(), e[2].toInt(), e[1].toInt(), e[3].toInt()) : QMargins();
    place.frame = place.client.marginsAdded(margins);
    const QString states = x11Tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
                               .section(QLatin1Char('='), 1);
    for (const QString &state : states.split(QLatin1Char(','), Qt::SkipEmptyParts)) place.states << state.trimmed();
    return place;
}

// A double-click on the middle of the window's title bar, which maximizes
// the window or restores it.
inline void doubleClickTitle(const WindowPlace &place)
{
    const int titleY = place.frame.top() + (place.client.top() - place.frame.top()) / 2;
    xdotool({QStringLiteral("mousemove"), QString::number(place.client.center().x()), QString::number(titleY)});
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
}

// Where a program's open menus are: its windows on the screen that the
// window manager leaves alone (override-redirect), by their left edges.
inline QList<int> openMenus(const QProcess &program)
{
    QList<int> menus;
    const QString pid = QString::number(program.processId());
    for (const QString &w : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString info = x11Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), w});
        if (info.contains(QLatin1String("Override Redirect State: yes")) && info.contains(QLatin1String("IsViewable")))
            menus << windowPlace(w).client.x();
    }
    return menus;
}

// The program on the X server with settings of its own, booting EmuTOS;
// `extra` adds or overrides environment variables, `settings` (lines of its
// settings file) starts it with stored settings. It quits by itself after
// four minutes (the tests' own limit), so a stuck test never leaves it behind.
class App {
public:
    explicit App(const QProcessEnvironment &extra = {}, const QByteArray &settings = {})
    {
        if (!settings.isEmpty()) {
            QDir(settings_.path()).mkpath(QStringLiteral("Korvalden"));
            QFile file(settings_.path() + QStringLiteral("/Korvalden/Korvalden.conf"));
            if (file.open(QIODevice::WriteOnly)) file.write("[General]\n" + settings);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings_.path());
        env.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QStringLiteral(KORVALDEN_TEST_ROM));
        env.insert(QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("240"));
        // The desktop's D-Bus library keeps a buffer past the program's end,
        // which the leak checker of a sanitizer build would report as ours.
        const QString suppressions = settings_.path() + QStringLiteral("/lsan.supp");
        QFile supp(suppressions);
        if (supp.open(QIODevice::WriteOnly | QIODevice::Truncate)) supp.write("leak:libdbus-1.so\n");
        const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) + QStringLiteral("suppressions=") + suppressions);
        for (const QString &key : extra.keys()) env.insert(key, extra.value(key));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(KORVALDEN_APP), {});
    }
    ~App() { endProcess(process_, 10000); }
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    bool started() { return process_.waitForStarted(10000); }
    QProcess &process() { return process_; }
    QString settingsPath() const { return settings_.path(); }

    // Everything the program wrote on standard output so far: what waits in
    // the pipe is taken in first (QProcess reads it only in the event loop).
    const QString &out()
    {
        QCoreApplication::processEvents();
        out_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        return out_;
    }

    // The first visible window whose title matches the pattern, or empty.
    static QString findWindow(const QString &titlePattern, int limitMs)
    {
        QString window;
        waitFor([&] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              titlePattern})
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        }, limitMs);
        return window;
    }

private:
    QTemporaryDir settings_;
    QProcess process_;
    QString out_;
};

// Starts an X server of its own on a display it picks itself (it writes the
// number to a pipe when it is ready), then the tests as its client. The
// main() of a test program under Xvfb is a call of this.
inline int runTests(int argc, char **argv, const char *screen = "1280x800x24")
{
    ::testing::InitGoogleTest(&argc, argv);
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c = 0;
    while (server > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    int rc = 1;
    if (!number.empty()) {
        const std::string name = ":" + number;
        display = QString::fromStdString(name);
        qputenv("DISPLAY", name.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        QGuiApplication client(argc, argv);
        rc = RUN_ALL_TESTS();
    } else {
        std::fprintf(stderr, "Xvfb did not start (is the xvfb package installed?)\n");
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return rc;
}

} // namespace xvfb
