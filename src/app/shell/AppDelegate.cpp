#include "AppDelegate.h"

#include "AppNotifications.h"
#include "Settings.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace zelvor::app {

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    setScreen(settings::read(settings::kMonitorType));
    connect(&AppNotifications::instance(), &AppNotifications::monitorTypeChanged, this,
            &AppDelegate::monitorTypeChanged);
}

void AppDelegate::setScreen(int type)
{
    monitorType = type >= 0 && type <= 2 ? type : 0;
    screenWidth = monitorType == 1 ? 640 : 832;
    screenHeight = monitorType == 1 ? 400 : 552;
}

int AppDelegate::chromeHeight() const
{
    // Qt's window geometry leaves the title bar to the window manager; the
    // menu bar is inside it, so it counts where the title bar would.
    auto *main = qobject_cast<QMainWindow *>(window);
    return main && main->menuBar() ? main->menuBar()->sizeHint().height() : 0;
}

QSize AppDelegate::lockedSize(int proposedWidth, int extra) const
{
    const double w = std::max(double(proposedWidth), screenWidth);
    return QSize(int(w), int(screenHeight * w / screenWidth + kToolbarHeight) + extra);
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
    const int extra = chromeHeight();
    window->setMinimumSize(int(screenWidth), int(screenHeight + kToolbarHeight) + extra);
    if (savedFrame.isEmpty() || !window->restoreGeometry(QByteArray::fromBase64(savedFrame.toLatin1()))) {
        window->resize(int(screenWidth), int(screenHeight + kToolbarHeight) + extra);
        if (const QScreen *screen = window->screen()) {
            QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
        }
    }
    initialized = true;
}

void AppDelegate::saveFrame()
{
    if (!initialized || !window) return;
    settings::write(settings::kWindowFrame, QString::fromLatin1(window->saveGeometry().toBase64()));
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (event->type() == QEvent::Resize && !adjusting) {
            const QSize locked = lockedSize(window->width(), chromeHeight());
            if (locked != window->size()) {
                // Snapped after the event, so the window system's resize completes first.
                QTimer::singleShot(0, this, [this, locked] {
                    adjusting = true;
                    window->resize(locked);
                    adjusting = false;
                });
            }
        }
        saveFrame();
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::monitorTypeChanged(int type)
{
    if (type < 0 || type > 2 || type == monitorType) return;
    setScreen(type);
    if (!window) return;
    const int extra = chromeHeight();
    const int w = window->width();
    const int h = int(w * screenHeight / screenWidth + kToolbarHeight) + extra;
    window->setMinimumSize(int(screenWidth), int(screenHeight + kToolbarHeight) + extra);
    // The top edge stays where it was.
    window->setGeometry(window->geometry().x(), window->geometry().y(), std::max(w, int(screenWidth)), h);
}

void AppDelegate::applicationWillTerminate()
{
    // The model's stop joins its thread, so no wait is needed after this.
    emit AppNotifications::instance().stopEmulator();
}

} // namespace zelvor::app
