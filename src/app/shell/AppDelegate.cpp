#include "AppDelegate.h"

#include "AppNotifications.h"
#include "AtariSTEmulator.h"
#include "Settings.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

namespace zelvor::app {

namespace placement = ui::placement;

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    setScreen(settings::read(settings::kMonitorType));
    connect(&AppNotifications::instance(), &AppNotifications::monitorTypeChanged, this,
            &AppDelegate::monitorTypeChanged);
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

QSize AppDelegate::oneToOneSize() const
{
    return QSize(int(screenWidth), int(screenHeight + kToolbarHeight) + chromeHeight());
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
    if (savedFrame.isEmpty() || !window->restoreGeometry(QByteArray::fromBase64(savedFrame.toLatin1()))) {
        // Centred in the screen's free area, and smaller where it would not fit.
        window->resize(oneToOneSize());
        placement::centre(window);
    } else {
        // A frame saved on a larger screen comes back inside this one.
        placement::keepOnScreen(window);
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
    if (watched == window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) saveFrame();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::monitorTypeChanged(int type)
{
    if (type < 0 || type > 2 || type == monitorType) return;
    setScreen(type);
    // A maximized or full-screen window keeps the whole area; the picture
    // is letterboxed in it.
    if (!window || window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const int w = window->width();
    const int h = int(w * screenHeight / screenWidth + kToolbarHeight) + chromeHeight();
    // The top edge stays where it was, and the window on the screen.
    window->setGeometry(window->geometry().x(), window->geometry().y(), w, h);
    placement::keepOnScreen(window);
}

void AppDelegate::applicationWillTerminate()
{
    // The model's stop joins its thread, so no wait is needed after this.
    emit AppNotifications::instance().stopEmulator();
}

} // namespace zelvor::app
