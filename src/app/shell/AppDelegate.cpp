#include "AppDelegate.h"

#include "AppNotifications.h"
#include "AtariSTEmulator.h"
#include "Settings.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if KORVALDEN_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace zelvor::app {

namespace placement = ui::placement;

namespace {

// The picture's aspect in the window manager's size hints (an X11
// window's WM_NORMAL_HINTS), taken after the base (the bars), or none for
// an empty aspect. Qt keeps the hints' other fields (the minimum) and
// writes them anew at each of its own resizes, without these: they go in
// again after each. Elsewhere than on X11, nothing.
void hintAspect(QWidget *window, QSize aspect, QSize base)
{
#if KORVALDEN_XCB
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || !window->windowHandle()) return;
    const auto id = xcb_window_t(window->winId());
    // flags, x, y, width, height, minimum, maximum, increment, minimum and
    // maximum aspect, base size, gravity: 18 words.
    constexpr std::uint32_t kAspectFlags = 1u << 7 | 1u << 8, kWords = 18;
    std::uint32_t hints[kWords] = {};
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kWords), nullptr);
    if (reply && reply->format == 32) {
        const int n = std::min<int>(xcb_get_property_value_length(reply) / 4, int(kWords));
        std::copy_n(static_cast<const std::uint32_t *>(xcb_get_property_value(reply)), n, hints);
    }
    std::free(reply);
    const bool on = !aspect.isEmpty();
    std::uint32_t wanted[kWords];
    std::copy_n(hints, kWords, wanted);
    wanted[0] = on ? hints[0] | kAspectFlags : hints[0] & ~kAspectFlags;
    for (int i : {11, 13}) wanted[i] = on ? std::uint32_t(aspect.width()) : 0;
    for (int i : {12, 14}) wanted[i] = on ? std::uint32_t(aspect.height()) : 0;
    wanted[15] = on ? std::uint32_t(base.width()) : 0;
    wanted[16] = on ? std::uint32_t(base.height()) : 0;
    if (std::equal(wanted, wanted + kWords, hints)) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, kWords, wanted);
    xcb_flush(c);
#else
    (void)window;
    (void)aspect;
    (void)base;
#endif
}

// Whether the window's frame covers the screen's free area, as a
// maximized or full-screen one does.
bool fillsArea(QWidget *window)
{
    const QRect frame = window->geometry().marginsAdded(placement::frameMargins(window));
    return frame.contains(placement::availableArea(window));
}

} // namespace

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    setScreen(settings::read(settings::kMonitorType));
    connect(&AppNotifications::instance(), &AppNotifications::monitorTypeChanged, this,
            &AppDelegate::monitorTypeChanged);
    aspectAnswer.setSingleShot(true);
    connect(&aspectAnswer, &QTimer::timeout, this, &AppDelegate::keepAspect);
}

void AppDelegate::setScreen(int type)
{
    monitorType = type >= 0 && type <= 2 ? type : 0;
    const QSize size = monitorScreenSize(AtariSTEmulator::MonitorType(monitorType));
    screenWidth = size.width();
    screenHeight = size.height();
}

int AppDelegate::chromeHeight() const
{
    // Qt's window geometry leaves the title bar to the window manager; the
    // menu bar is inside it, so it counts where the title bar would.
    auto *main = qobject_cast<QMainWindow *>(window);
    return main && main->menuBar() ? main->menuBar()->sizeHint().height() : 0;
}

int AppDelegate::barsHeight() const { return int(kToolbarHeight) + chromeHeight(); }

QSize AppDelegate::sizeForWidth(int width) const
{
    // Rounded down, as window managers that keep an aspect do.
    return QSize(width, int(width * screenHeight / screenWidth) + barsHeight());
}

QSize AppDelegate::oneToOneSize() const { return sizeForWidth(int(screenWidth)); }

QSize AppDelegate::room() const
{
    const QRect area = placement::availableArea(window);
    if (area.isEmpty()) return {};
    // What the window manager adds around the window is inside the area too.
    const QMargins margins = placement::frameMargins(window);
    return QSize(std::max(1, area.width() - margins.left() - margins.right()),
                 std::max(1, area.height() - margins.top() - margins.bottom()));
}

int AppDelegate::widestWidth() const
{
    const QSize r = room();
    if (r.isEmpty()) return int(screenWidth);
    const int height = r.height() - barsHeight();
    return std::max(1, std::min(r.width(), int(height * screenWidth / screenHeight)));
}

int AppDelegate::leastWidth() const
{
    // The toolbar's controls need their room whatever the picture's size,
    // but the window stays on its screen.
    const int controls = window ? window->minimumSizeHint().width() : 0;
    const int least = std::max(controls, std::min(int(screenWidth), widestWidth()));
    const QSize r = room();
    return r.isEmpty() ? least : std::min(least, r.width());
}

QSize AppDelegate::fittedSize(int width) const
{
    // Where the toolbar needs more width than the picture has at its aspect
    // (a small screen), the width wins and the height is what fits: the
    // picture is letterboxed.
    QSize size = sizeForWidth(width);
    const QSize r = room();
    if (!r.isEmpty()) size.setHeight(std::min(size.height(), r.height()));
    return size;
}

QSize AppDelegate::normalSize() const
{
    const int least = leastWidth();
    return fittedSize(std::clamp(window->width(), least, std::max(least, widestWidth())));
}

bool AppDelegate::inNormalState() const
{
    return window && !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void AppDelegate::applyMinimum()
{
    if (!window) return;
    window->setMinimumSize(fittedSize(leastWidth()));
}

void AppDelegate::applicationDidFinishLaunching(QWidget *mainWindow)
{
    window = mainWindow;
    const QString frame = settings::read(settings::kWindowFrame);
    QTimer::singleShot(100, this, [this, frame] { configureWindow(frame); });
}

void AppDelegate::configureWindow(const QString &savedFrame)
{
    if (!window) return;
    window->installEventFilter(this);
    watchScreen();
    applyMinimum();
    if (savedFrame.isEmpty() || !window->restoreGeometry(QByteArray::fromBase64(savedFrame.toLatin1()))) {
        // One to one where the screen's free area has room, centred in it.
        window->resize(fittedSize(leastWidth()));
        placement::centre(window);
    } else {
        // A frame saved on a larger screen comes back inside this one.
        placement::keepOnScreen(window);
    }
    initialized = true;
    keepAspect();
}

void AppDelegate::watchScreen()
{
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle) return;
    auto follow = [this](QScreen *screen) {
        disconnect(screenWatch);
        if (screen)
            screenWatch = connect(screen, &QScreen::availableGeometryChanged, this, [this] { aspectAnswer.start(0); });
        aspectAnswer.start(0);
    };
    connect(handle, &QWindow::screenChanged, this, follow);
    follow(handle->screen());
}

void AppDelegate::keepAspect()
{
    if (!window || !initialized) return;
    applyMinimum();
    if (!inNormalState()) {
        fillWait = restoreWait = false;
        hintAspect(window, {}, {});
        return;
    }
    if (restoreWait && !restoreDeadline.hasExpired()) {
        aspectAnswer.start(int(restoreDeadline.remainingTime()));
        return;
    }
    restoreWait = false;
    // A window manager that maximizes sends the new size a moment before
    // the new state: a frame over the whole free area waits for it a while,
    // since an answer then would be the size the window comes back to.
    if (!fillWait && fillsArea(window)) {
        fillWait = true;
        aspectAnswer.start(kStateWaitMs);
        return;
    }
    fillWait = false;
    const QSize wanted = normalSize();
    // A pixel of height either way is a window manager's rounding, not to be fought.
    if (window->width() != wanted.width() || std::abs(window->height() - wanted.height()) > 1) {
        window->resize(wanted);
        // Placed before the window manager's frame was known, the window
        // gets its size only now: it stays inside the screen's free area.
        placement::keepOnScreen(window);
    }
    // Through its own drags, a window manager that honours the hints keeps
    // the aspect itself: an answer to each step of a drag would fight it.
    // Where the width wins over the aspect, the size is the one size there is.
    if (leastWidth() > widestWidth()) hintAspect(window, {}, {});
    else hintAspect(window, screenSize(), QSize(0, barsHeight()));
}

void AppDelegate::saveFrame()
{
    if (!initialized || !window) return;
    settings::write(settings::kWindowFrame, QString::fromLatin1(window->saveGeometry().toBase64()));
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            saveFrame();
            if (event->type() == QEvent::Resize) restoreWait = false;
            // A move may bring the window manager's frame, whose size the
            // widest width depends on.
            if (!fillWait) aspectAnswer.start(0);
            break;
        case QEvent::WindowStateChange: {
            const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
            restoreWait = (old & (Qt::WindowMaximized | Qt::WindowFullScreen)) && inNormalState() && fillsArea(window);
            restoreDeadline.setRemainingTime(kRestoreWaitMs);
            aspectAnswer.start(0);
            break;
        }
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::monitorTypeChanged(int type)
{
    if (type < 0 || type > 2 || type == monitorType) return;
    setScreen(type);
    if (!window) return;
    applyMinimum();
    // A maximized or full-screen window keeps the whole area; the picture
    // is letterboxed in it.
    if (!inNormalState()) return;
    const QSize size = normalSize();
    // The top edge stays where it was, and the window on the screen.
    window->setGeometry(window->geometry().x(), window->geometry().y(), size.width(), size.height());
    placement::keepOnScreen(window);
}

void AppDelegate::applicationWillTerminate()
{
    // The model's stop joins its thread, so no wait is needed after this.
    emit AppNotifications::instance().stopEmulator();
}

} // namespace zelvor::app
