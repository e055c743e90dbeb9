// Tool windows open fully inside the screen's available area: beside the
// main window where there is room (right of it, else left of it), else moved
// inside the screen over the main window, and a frame remembered from a
// larger screen comes back inside this one. The rule as a table of screens,
// main windows and panel sizes; then the real panels on the offscreen
// screen, which ctest also runs at 1600 x 1000 and 1024 x 600.
#include "AtariSTEmulator.h"
#include "ui/DebuggerPanel.h"
#include "ui/HardwarePanel.h"
#include "ui/InspectorWidgets.h"
#include "ui/LogPanel.h"
#include "ui/PreferencesPanel.h"
#include "ui/SystemVectorsPanel.h"
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QSettings>

#include <functional>
#include <tuple>
#include <vector>
#include <ostream>

using zelvor::app::AtariSTEmulator;
using namespace zelvor::ui;

namespace {

struct Placement {
    const char *what;
    QRect area, main;
    QSize panel;
    QRect frame;
};

TEST(WindowPlacement, BesideTheMainWindowWhereItFitsElseInsideTheScreen)
{
    const QRect big(0, 0, 1600, 1000), laptop(0, 0, 1280, 800), small(0, 0, 1024, 600);
    const QRect second(1600, 0, 1280, 1024); // a screen right of a 1600-wide one
    const Placement cases[] = {
        {"room on the right", big, {100, 100, 850, 650}, {420, 700}, {950, 100, 420, 650}},
        {"the issue's vectors window: no room either side", big, {386, 150, 832, 650}, {420, 700}, {1180, 150, 420, 650}},
        {"room on the left only", big, {900, 100, 650, 600}, {420, 700}, {480, 100, 420, 600}},
        {"debugger beside a window at the left edge", big, {0, 0, 840, 660}, {750, 700}, {840, 0, 750, 660}},
        {"debugger over a centred window", laptop, {224, 60, 832, 660}, {750, 700}, {530, 60, 750, 660}},
        {"main window taller than the screen", small, {0, 0, 832, 640}, {420, 700}, {604, 0, 420, 600}},
        {"main window partly below the screen", laptop, {100, 500, 600, 500}, {380, 600}, {700, 300, 380, 500}},
        {"main window partly off the left edge", laptop, {-300, 50, 700, 500}, {380, 600}, {400, 50, 380, 500}},
        {"on a second screen", second, {1700, 50, 832, 650}, {420, 700}, {2460, 50, 420, 650}},
        {"panel wider than the screen", small, {0, 0, 600, 400}, {1200, 700}, {0, 0, 1024, 400}},
    };
    for (const Placement &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect frame = placement::besideMainWindow(c.main, c.panel, c.area);
        EXPECT_EQ(frame, c.frame);
        EXPECT_TRUE(c.area.contains(frame));
    }
}

TEST(WindowPlacement, FramesFromALargerScreenComeBackInside)
{
    const QRect laptop(0, 0, 1280, 800);
    const struct {
        QRect frame, fitted;
    } cases[] = {
        {{2000, 900, 420, 700}, {860, 100, 420, 700}},
        {{1218, 100, 420, 700}, {860, 100, 420, 700}},
        {{-50, -20, 300, 200}, {0, 0, 300, 200}},
        {{100, 100, 1600, 1000}, {0, 0, 1280, 800}},
        {{100, 100, 300, 200}, {100, 100, 300, 200}}, // already inside: untouched
    };
    for (const auto &c : cases) EXPECT_EQ(placement::fitInside(c.frame, laptop), c.fitted);
}

// A menu command's toggle: a window the user does not see (hidden, minimized,
// or closed while minimized, which leaves the state) comes back shown, not
// minimized, as large as before; a shown one goes. One closed while
// minimized comes back where it was seen, wherever the window manager let
// go of it, and so does one Qt saw below the screen, where the minimize
// animation took it.
TEST(WindowPlacement, ToggleBringsBackWhatTheUserDoesNotSee)
{
    const struct {
        const char *what;
        Qt::WindowStates before;
        bool closed;
        // Qt is told of the window below the screen, where the window
        // manager's minimize animation ends, before it is told of the minimize.
        bool takenBelow = false;
    } cases[] = {
        {"shown", Qt::WindowNoState, false},
        {"closed", Qt::WindowNoState, true},
        {"minimized", Qt::WindowMinimized, false},
        {"minimized and closed", Qt::WindowMinimized, true},
        {"maximized, then minimized", Qt::WindowMaximized | Qt::WindowMinimized, false},
        {"taken below the screen and minimized", Qt::WindowMinimized, false, true},
        {"taken below the screen, minimized and closed", Qt::WindowMinimized, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        placement::watchPlace(&window);
        window.setGeometry(100, 120, 300, 200);
        window.show();
        const QPoint seenAt = window.pos();
        if (c.takenBelow) window.move(window.x() + 250, placement::availableArea(&window).bottom() + 600);
        window.setWindowState(c.before);
        if (c.closed) {
            if (c.before & Qt::WindowMinimized) window.move(3000, 4000);
            window.close();
        }
        const bool seen = window.isVisible() && !(c.before & Qt::WindowMinimized);
        EXPECT_EQ(placement::isShown(&window), seen);
        EXPECT_EQ(placement::toggleShown(&window), !seen) << "shown now";
        if (seen) {
            EXPECT_FALSE(window.isVisible());
            continue;
        }
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
        EXPECT_EQ(bool(window.windowState() & Qt::WindowMaximized), bool(c.before & Qt::WindowMaximized));
        EXPECT_TRUE(placement::isShown(&window));
        if (c.closed || c.takenBelow) {
            EXPECT_EQ(window.pos(), seenAt);
        }
    }
}

// The four tool windows, each opened beside the main window by its controller.
struct ToolWindows {
    ToolWindows(AtariSTEmulator *model, QWidget *main)
    {
        debugger.toggle(model, main);
        hardware.toggle(model, main);
        vectors.toggle(model, main);
        log.toggle(main);
    }
    ~ToolWindows() { atarist_set_debugger_active(false); }
    // Each with its name and whether it goes beside the main window (the log goes below).
    std::vector<std::tuple<const char *, QWidget *, bool>> all() const
    {
        return {{"Debugger", debugger.panel(), true},
                {"Hardware", hardware.panel(), true},
                {"System Vectors", vectors.panel(), true},
                {"Log", log.panel(), false}};
    }
    DebuggerPanelController debugger;
    HardwarePanelController hardware;
    SystemVectorsPanelController vectors;
    LogPanelController log;
};

// The real panels on the screen the platform gives this run.
class ToolWindowsOnTheScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        area = QGuiApplication::primaryScreen()->availableGeometry();
    }
    void TearDown() override { QSettings().clear(); }
    // Where the main window stands: at each corner and edge of the screen and in its middle.
    std::vector<QRect> mainWindows() const
    {
        const QSize size(std::min(840, area.width() * 2 / 3), std::min(660, area.height() - 40));
        std::vector<QRect> places;
        for (double fx : {0.0, 0.5, 1.0})
            for (double fy : {0.0, 1.0}) {
                const int x = area.x() + int((area.width() - size.width()) * fx);
                const int y = area.y() + int((area.height() - size.height()) * fy);
                places.emplace_back(QPoint(x, y), size);
            }
        places.emplace_back(QPoint(area.x(), area.y()), QSize(300, size.height())); // a narrow one leaves room
        return places;
    }
    // The panel's frame, which must lie inside the screen's free area.
    QRect frameInside(const char *name, const QWidget *panel) const
    {
        EXPECT_TRUE(panel) << name;
        if (!panel) return {};
        const QRect frame = panel->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << name << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height();
        return frame;
    }
    QRect area;
};

TEST_F(ToolWindowsOnTheScreen, EveryPanelOpensInsideAndBesideWhereItFits)
{
    AtariSTEmulator model;
    for (const QRect &place : mainWindows()) {
        SCOPED_TRACE(testing::Message() << "main window at " << place.x() << "," << place.y() << " " << place.width()
                                        << "x" << place.height() << " on " << area.width() << "x" << area.height());
        QSettings().clear();
        QWidget main;
        main.setGeometry(place);
        main.show();
        const QRect mainFrame = main.frameGeometry();
        const ToolWindows tools(&model, &main);
        for (const auto &[name, panel, beside] : tools.all()) {
            const QRect frame = frameInside(name, panel);
            if (!beside) continue;
            const QRect right(QPoint(mainFrame.right() + 1, mainFrame.top()), QSize(frame.width(), mainFrame.height()));
            if (area.contains(right)) {
                EXPECT_EQ(frame, right) << name << " flush right where it fits";
            }
        }
    }
}

TEST_F(ToolWindowsOnTheScreen, RememberedFramesFromALargerScreenOpenInside)
{
    AtariSTEmulator model;
    QWidget main;
    main.setGeometry(area.x() + 20, area.y() + 20, 300, 300);
    main.show();
    // Frames saved where this screen has no room: far right and below, and too large.
    const QRect remembered[] = {QRect(area.right() + 400, area.bottom() + 100, 420, 700),
                                QRect(area.x() + 100, area.y() + 100, area.width() + 600, area.height() + 400)};
    for (const QRect &far : remembered) {
        SCOPED_TRACE(testing::Message() << far.x() << "," << far.y() << " " << far.width() << "x" << far.height());
        for (const char *key : {"SystemVectorsPanel", "HardwarePanel", "DebuggerPanel", "LogPanel"}) {
            QWidget stand;
            stand.setGeometry(far);
            QSettings().setValue(QLatin1String(key), stand.saveGeometry());
        }
        const ToolWindows tools(&model, &main);
        for (const auto &[name, panel, beside] : tools.all()) frameInside(name, panel);
    }
}

TEST_F(ToolWindowsOnTheScreen, PreferencesOpenCentredInside)
{
    AtariSTEmulator model;
    PreferencesPanelController preferences;
    preferences.show(&model);
    QWidget *w = preferences.window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(area.contains(w->frameGeometry()));
    EXPECT_LE(std::abs(w->frameGeometry().center().x() - area.center().x()), 4) << "centred, within the frame it was given";
}

} // namespace
