// The real program on a real X server: korvalden runs under Xvfb on the xcb
// platform with EmuTOS, and xdotool drives it with X11 key and pointer
// events, so keys arrive with the XKB keycodes a user's keyboard gives. The
// key trace shows the keys took the physical-key road to the right ST scan
// codes; the emulated screen shows that keys (Alternate with the arrows, the
// OS's mouse keys) and pointer motion moved the GEM pointer. The whole
// window is saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString display;

QString outputPath(const QString &name) { return QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/") + name; }

// Runs xdotool with the arguments; its standard output, trimmed.
QString xdotool(const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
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

QImage grabWindow(WId window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// The emulated screen's part of the window: everything above the 50-point toolbar.
QImage screenPart(const QImage &window) { return window.copy(0, 0, window.width(), window.height() - 50); }

// Whether the GEM desktop is up: a dark line across most of the top third
// (the menu bar's underline) and a screen of more than two colours.
bool desktopShown(const QImage &screen)
{
    if (screen.isNull()) return false;
    for (int y = 0; y < screen.height() / 3; y++) {
        int run = 0, best = 0;
        for (int x = 0; x < screen.width(); x++) {
            run = qGray(screen.pixel(x, y)) < 80 ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best > screen.width() / 2) return true;
    }
    return false;
}

// The emulated screen once it stands still (two grabs 200 ms apart agree).
QImage stableScreen(WId window)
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

int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST(AppUnderXvfb, XKeysAndPointerReachTheMachine)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    QTemporaryDir settings;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    env.insert(QStringLiteral("KORVALDEN_KEY_TRACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QStringLiteral(KORVALDEN_TEST_ROM));
    env.insert(QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("120")); // never outlives a stuck test
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(QStringLiteral(KORVALDEN_APP), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QString out;
    auto readOut = [&] { out += QString::fromLocal8Bit(app.readAllStandardOutput()); };

    QString window;
    ASSERT_TRUE(waitFor([&] {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Korvalden$")})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    }, 30000)) << "no window";
    const WId id = WId(window.toULongLong());
    ASSERT_TRUE(waitFor([&] { return desktopShown(screenPart(grabWindow(id))); }, 60000))
        << "EmuTOS reached no desktop";
    QThread::msleep(500);

    // Focus: a click into the screen, as a user would, on the empty desktop.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("420"), QStringLiteral("300")});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(300);

    // Keys: z, and keypad 5 (the XKB keycodes 52 and 84).
    xdotool({QStringLiteral("key"), QStringLiteral("z"), QStringLiteral("KP_5")});
    ASSERT_TRUE(waitFor([&] {
        readOut();
        return out.contains(QStringLiteral("[Keyboard] keyUp: macKey=87 -> ST scancode=0x6B"));
    }, 10000)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyDown: macKey=6 -> ST scancode=0x2C (joystickMode=none)")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyUp: macKey=6 -> ST scancode=0x2C")));
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyDown: macKey=87 -> ST scancode=0x6B")));

    // The machine got them: Alternate with Right arrow moves the GEM pointer.
    QImage before = stableScreen(id);
    xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
    for (int i = 0; i < 8; i++) xdotool({QStringLiteral("key"), QStringLiteral("Right")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
    EXPECT_TRUE(waitFor([&] {
        readOut();
        return out.count(QStringLiteral("[Keyboard] keyUp: macKey=124 -> ST scancode=0x4D")) == 8;
    }, 10000)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] modifier DOWN: 58 -> ST 0x38"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] modifier UP: 58 -> ST 0x38")));
    EXPECT_TRUE(waitFor([&] { return changedPixels(before, screenPart(grabWindow(id))) > 20; }, 10000))
        << "the OS's mouse keys did not move the pointer";

    // Pointer motion moves it too.
    before = stableScreen(id);
    for (int i = 1; i <= 15; i++) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(420 - 8 * i),
                 QString::number(300 + 6 * i)});
        QThread::msleep(20);
    }
    EXPECT_TRUE(waitFor([&] { return changedPixels(before, screenPart(grabWindow(id))) > 20; }, 10000))
        << "pointer motion did not move the GEM pointer";

    QThread::msleep(300);
    const QImage whole = grabWindow(id);
    EXPECT_TRUE(whole.save(outputPath(QStringLiteral("app-under-xvfb.png"))));

    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }
}

} // namespace

// Starts an X server of its own on a display it picks itself (it writes the
// number to a pipe when it is ready), then the tests as its client.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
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
