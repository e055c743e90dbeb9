// The main window as a Linux user meets it: korvalden under a real window
// manager (openbox) on a 1600 x 1000 Xvfb screen, driven as a user would
// (double-clicks on the title bar, resizes by another client and a drag of
// the window's corner, the full-screen command, Alt+F4). Maximized and full
// screen, the window fits the screen with its toolbar on it; restored, it
// comes back to its size; resized, its height follows its width at the
// picture's aspect with the bars added, from the picture one to one up to
// the largest that fits the screen. In each state the picture keeps its
// aspect, centred on black, and fills the window as far as the aspect
// allows (one to one where that nearly fills it). Screenshots of every state
// go into the build folder.
#include "SmallScreen.h"
#include "XvfbSession.h"

#include <QFile>
#include <QMargins>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <utility>

namespace {

using namespace xvfb;

// EmuTOS's colour desktop at 60 Hz: the frame with its borders.
constexpr QSize kFrame(832, 516);
constexpr int kToolbar = 50;

// The picture's place in a screen area, centred: the frame scaled to fill
// the area with its aspect, or a whole number of times the frame where that
// fills it within 5 %.
QRect expectedPicture(QSize area)
{
    const int whole = std::min(area.width() / kFrame.width(), area.height() / kFrame.height());
    const double filling = std::min(double(area.width()) / kFrame.width(), double(area.height()) / kFrame.height());
    const QSize size = whole && filling <= whole * 1.05 ? kFrame * whole : kFrame.scaled(area, Qt::KeepAspectRatio);
    return {QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

bool black(QRgb c) { return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8; }

// Where the picture lies in the screen area of a window grab: the bounding
// box of everything that is not black (EmuTOS's border is white, so the
// picture's own edge shows).
QRect pictureIn(const QImage &area)
{
    int left = area.width(), right = -1, top = area.height(), bottom = -1;
    for (int y = 0; y < area.height(); y++)
        for (int x = 0; x < area.width(); x++)
            if (!black(area.pixel(x, y))) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

class WindowsUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(display.isEmpty()) << "no X server";
        ASSERT_TRUE(wm.ready()) << "openbox did not start (is the openbox package installed?)";
        ASSERT_TRUE(app.started());
        window = App::findWindow(QStringLiteral("^Korvalden$"), kBootMs);
        ASSERT_FALSE(window.isEmpty()) << "no window";
        id = WId(window.toULongLong());
        ASSERT_TRUE(awaitDesktop(id)) << "EmuTOS reached no desktop";
        screen = QGuiApplication::primaryScreen()->geometry();
        normal = windowPlace(window);
        // The window opens one to one: the 552 rows of the 50 Hz frame, the
        // toolbar and the menu bar, whose height this gives.
        menuBar = normal.client.height() - 552 - kToolbar;
    }

    // The window manager's view of the window once it satisfies done (its
    // states and its geometry, which may follow them a little later), else
    // the last one seen.
    WindowPlace waitPlace(const std::function<bool(const WindowPlace &)> &done)
    {
        WindowPlace place;
        waitFor([&] { return done(place = windowPlace(window)); }, kAnswerMs);
        return place;
    }
    // The window's screen area: below the menu bar, above the toolbar.
    QRect screenArea(const WindowPlace &place) const
    {
        return {0, menuBar, place.client.width(), place.client.height() - menuBar - kToolbar};
    }
    // The picture where it belongs in the window's screen area, on black,
    // once the window has repainted at its new size; the whole screen is
    // saved as name.png. Returns where the picture was seen.
    QRect expectPicture(const WindowPlace &place, const char *name)
    {
        const QRect areaRect = screenArea(place);
        const QRect want = expectedPicture(areaRect.size());
        QRect got;
        waitFor([&] {
            const QImage whole = grabWindow(id);
            got = whole.size() == place.client.size() ? pictureIn(whole.copy(areaRect)) : QRect();
            return got == want;
        }, kAnswerMs);
        EXPECT_EQ(got, want) << name << ": picture at " << got.x() << "," << got.y() << " " << got.width() << "x"
                             << got.height() << " in " << areaRect.width() << "x" << areaRect.height();
        EXPECT_NEAR(double(got.width()) / got.height(), double(kFrame.width()) / kFrame.height(), 0.01) << name;
        EXPECT_TRUE(grabWindow(0).save(outputPath(QStringLiteral("%1.png").arg(QLatin1String(name)))));
        return got;
    }

    WindowManager wm;
    App app;
    QString window;
    WId id = 0;
    QRect screen;
    WindowPlace normal;
    int menuBar = 0;
};

TEST_F(WindowsUnderXvfb, MaximizeRestoreSmallAndFullScreenFitTheScreen)
{
    EXPECT_EQ(screen.size(), QSize(1600, 1000));
    EXPECT_TRUE(screen.contains(normal.frame)) << "opened on the screen";
    EXPECT_EQ(normal.client.width(), 832);
    EXPECT_GT(menuBar, 10);
    expectPicture(normal, "xvfb-window-normal");

    // Maximized (a double-click on the title bar): the screen exactly, the
    // toolbar on it; restored: the size and place from before. Three times,
    // since a loaded machine may give the window manager's restore to the
    // program in steps (the new state, a move, then the size).
    auto isMaximized = [](const WindowPlace &p) {
        return p.has("_NET_WM_STATE_MAXIMIZED_VERT") && p.has("_NET_WM_STATE_MAXIMIZED_HORZ");
    };
    WindowPlace restored = normal;
    for (int round = 1; round <= 3; round++) {
        SCOPED_TRACE(testing::Message() << "maximized and restored, round " << round);
        doubleClickTitle(restored);
        const WindowPlace maximized =
            waitPlace([&](const WindowPlace &p) { return isMaximized(p) && p.frame == screen; });
        ASSERT_TRUE(isMaximized(maximized)) << "not maximized";
        EXPECT_EQ(maximized.frame, screen);
        EXPECT_LE(maximized.client.bottom(), screen.bottom()) << "the toolbar is on the screen";
        EXPECT_EQ(expectPicture(maximized, "xvfb-window-maximized").height(), screenArea(maximized).height())
            << "the picture fills the height";

        doubleClickTitle(maximized);
        restored = waitPlace([&](const WindowPlace &p) {
            return !p.has("_NET_WM_STATE_MAXIMIZED_VERT") && p.client == normal.client;
        });
        ASSERT_FALSE(restored.has("_NET_WM_STATE_MAXIMIZED_VERT")) << "not restored";
        ASSERT_EQ(restored.client, normal.client);
        expectPicture(restored, "xvfb-window-restored");
    }

    // Resized by another client (xdotool windowsize): the height follows
    // the width at the picture's aspect, the bars added, whatever height
    // was asked; narrower than the picture one to one it comes back to it.
    const int bars = kToolbar + menuBar;
    const struct {
        QSize asked;
        int width, pictureHeight; // what it becomes (within 3 pixels of height)
    } requests[] = {{{1248, 500}, 1248, 828}, {{1040, 1000}, 1040, 690}, {{600, 400}, 832, 552}};
    WindowPlace resized = restored;
    for (const auto &r : requests) {
        const QString name = QStringLiteral("%1x%2").arg(r.asked.width()).arg(r.asked.height());
        SCOPED_TRACE(name.toStdString());
        xdotool({QStringLiteral("windowsize"), window, QString::number(r.asked.width()), QString::number(r.asked.height())});
        resized = waitPlace([&](const WindowPlace &p) {
            return p.client.width() == r.width && std::abs(p.client.height() - (r.pictureHeight + bars)) <= 3;
        });
        EXPECT_EQ(resized.client.width(), r.width);
        EXPECT_NEAR(resized.client.height(), r.pictureHeight + bars, 3);
        EXPECT_TRUE(screen.contains(resized.frame)) << "on the screen";
        expectPicture(resized, qPrintable(QStringLiteral("xvfb-window-size-") + name));
    }
    // Asked for more than the screen holds: the largest that fits, at the aspect.
    xdotool({QStringLiteral("windowsize"), window, QStringLiteral("1600"), QStringLiteral("1000")});
    const WindowPlace largest =
        waitPlace([&](const WindowPlace &p) { return p.client.width() > 1248 && screen.contains(p.frame); });
    EXPECT_LE(largest.frame.height(), screen.height());
    EXPECT_TRUE(screen.contains(largest.frame)) << "the window never outgrows the screen";
    EXPECT_NEAR(largest.client.height(), largest.client.width() * 552 / 832 + bars, 3);
    expectPicture(largest, "xvfb-window-size-largest");

    // Dragged by its bottom right corner through the window manager, as a
    // hand does: the height follows the width all the way.
    xdotool({QStringLiteral("windowsize"), window, QStringLiteral("1100"), QStringLiteral("700")});
    const WindowPlace before = waitPlace([&](const WindowPlace &p) { return p.client.width() == 1100; });
    const QPoint corner = before.frame.bottomRight() - QPoint(1, 1);
    xdotool({QStringLiteral("mousemove"), QString::number(corner.x()), QString::number(corner.y())});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int i = 1; i <= 20; i++) {
        xdotool({QStringLiteral("mousemove"), QString::number(corner.x() - 10 * i), QString::number(corner.y() + 3 * i)});
        if (i == 10) {
            const WindowPlace midway = waitPlace([&](const WindowPlace &p) { return p.client.width() == 1000; });
            EXPECT_NEAR(midway.client.height(), 1000 * 552 / 832 + bars, 3) << "midway through the drag";
        }
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const WindowPlace dragged = waitPlace([&](const WindowPlace &p) { return p.client.width() == 900; });
    EXPECT_EQ(dragged.client.width(), 900);
    EXPECT_NEAR(dragged.client.height(), 900 * 552 / 832 + bars, 3) << "the proposed height is not taken";
    expectPicture(dragged, "xvfb-window-dragged");

    // Full screen (the View menu's command) and back.
    xdotool({QStringLiteral("key"), QStringLiteral("super+f")});
    const WindowPlace full = waitPlace([&](const WindowPlace &p) {
        return p.has("_NET_WM_STATE_FULLSCREEN") && p.client == screen;
    });
    ASSERT_TRUE(full.has("_NET_WM_STATE_FULLSCREEN")) << "not full screen";
    EXPECT_EQ(full.client, screen);
    EXPECT_EQ(expectPicture(full, "xvfb-window-full-screen").height(), screenArea(full).height())
        << "the picture fills the height";
    xdotool({QStringLiteral("key"), QStringLiteral("super+f")});
    const WindowPlace back = waitPlace([&](const WindowPlace &p) {
        return !p.has("_NET_WM_STATE_FULLSCREEN") && p.client.size() == dragged.client.size();
    });
    ASSERT_FALSE(back.has("_NET_WM_STATE_FULLSCREEN")) << "still full screen";
    EXPECT_EQ(back.client.size(), dragged.client.size()) << "back to its size";

    // Closed from the window manager (Alt+F4): the program ends.
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(app.process().waitForFinished(kAnswerMs)) << "still running after its window closed";
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
}

// A laptop at 2x scale offers about 960 x 540: the window opens there with
// its frame, title bar, menu bar and toolbar on the screen, the picture at
// its aspect, with the toolbar of the running machine alone and with every
// drive shown (whose controls need more width than the picture has at its
// aspect: the width wins, and the picture is letterboxed).
struct SmallScreenCase {
    const char *name;
    bool everyDrive;
};

void PrintTo(const SmallScreenCase &c, std::ostream *os) { *os << c.name; }

class SmallScreenUnderXvfb : public ::testing::TestWithParam<SmallScreenCase> {};

TEST_P(SmallScreenUnderXvfb, TheWindowFitsWithItsToolbarAndFrame)
{
    SmallScreen small("960x540x24");
    ASSERT_TRUE(small.ready()) << "the second X server did not start";
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    QTemporaryDir media;
    QByteArray settings;
    if (GetParam().everyDrive) {
        QFile image(media.filePath(QStringLiteral("hd.img")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly) && image.resize(8 * 1048576));
        ASSERT_TRUE(QDir(media.path()).mkdir(QStringLiteral("shared")));
        settings = "ACSIEnabled=true\nLastACSIBookmark=" + image.fileName().toUtf8() +
                   "\nSharedFolderEnabled=true\nSharedFolderBookmark=" + media.filePath(QStringLiteral("shared")).toUtf8() +
                   "\n";
    }
    App app({}, settings);
    ASSERT_TRUE(app.started());
    const QString window = App::findWindow(QStringLiteral("^Korvalden$"), kBootMs);
    ASSERT_FALSE(window.isEmpty()) << "no window";
    auto grabWindow = [&] { return SmallScreen::grab(windowPlace(window).client); };
    ASSERT_TRUE(waitFor([&] { return desktopDrawn(screenPart(grabWindow())); }, kBootMs)) << "EmuTOS reached no desktop";
    // Its menu titles and last icons follow: until two grabs agree.
    QImage last;
    waitFor([&] {
        QThread::msleep(200);
        const QImage now = screenPart(grabWindow());
        return std::exchange(last, now) == now;
    }, 10000);
    if (GetParam().everyDrive) {
        EXPECT_TRUE(app.out().contains(QStringLiteral("ACSI restored: hd.img"))) << app.out().right(2000).toStdString();
        EXPECT_TRUE(app.out().contains(QStringLiteral("Shared folder restored:"))) << app.out().right(2000).toStdString();
    }

    const QRect screen(0, 0, 960, 540);
    const WindowPlace place = windowPlace(window);
    EXPECT_TRUE(screen.contains(place.frame)) << "frame at " << place.frame.x() << "," << place.frame.y() << " "
                                              << place.frame.width() << "x" << place.frame.height();
    EXPECT_GT(place.frame.top(), place.client.top() - 60) << "a title bar";
    EXPECT_LT(place.frame.top(), place.client.top()) << "a title bar";
    EXPECT_LE(place.client.bottom(), screen.bottom()) << "the toolbar on the screen";
    // The screen area lies between the menu bar and the toolbar and starts
    // where black does (the picture is letterboxed one way or the other);
    // the picture in it keeps its aspect.
    const QImage whole = SmallScreen::grab(place.client);
    ASSERT_EQ(whole.size(), place.client.size());
    int top = 0;
    while (top < whole.height() / 2 && !black(whole.pixel(0, top))) top++;
    ASSERT_LT(top, whole.height() / 2) << "no black around the picture";
    const QRect area(0, top, whole.width(), whole.height() - kToolbar - top);
    const QRect picture = pictureIn(whole.copy(area));
    EXPECT_NEAR(double(picture.width()) / picture.height(), double(kFrame.width()) / kFrame.height(), 0.02)
        << picture.width() << "x" << picture.height() << " in " << area.width() << "x" << area.height();
    EXPECT_TRUE(picture.width() == area.width() || picture.height() == area.height()) << "it fills the area one way";
    EXPECT_TRUE(SmallScreen::grab().save(outputPath(QStringLiteral("xvfb-small-screen-%1.png").arg(QLatin1String(GetParam().name)))));
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenUnderXvfb,
                         ::testing::Values(SmallScreenCase{"running", false}, SmallScreenCase{"every_drive", true}),
                         [](const ::testing::TestParamInfo<SmallScreenCase> &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv) { return xvfb::runTests(argc, argv, "1600x1000x24"); }
