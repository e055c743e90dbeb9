#include "ui/WindowPlacement.h"

#include "app/Settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace zelvor::ui::placement {

QRect fitInside(QRect frame, QRect area)
{
    if (area.isEmpty()) return frame;
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.x(), area.left(), area.right() + 1 - size.width());
    const int y = std::clamp(frame.y(), area.top(), area.bottom() + 1 - size.height());
    return {QPoint(x, y), size};
}

QRect besideMainWindow(QRect mainFrame, QSize size, QRect area)
{
    const QSize wanted(size.width(), mainFrame.height());
    const QRect right(QPoint(mainFrame.right() + 1, mainFrame.top()), wanted);
    if (area.isEmpty() || area.contains(right)) return right;
    const QRect left(QPoint(mainFrame.left() - wanted.width(), mainFrame.top()), wanted);
    if (area.contains(left)) return left;
    return fitInside(right, area);
}

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget *window, const QWidget *reference)
{
    auto of = [](const QWidget *w) {
        const QRect frame = w->frameGeometry(), inner = w->geometry();
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    };
    const QMargins own = window ? of(window) : QMargins();
    if (!own.isNull() || !reference) return own;
    return of(reference->window());
}

void setFrame(QWidget *window, QRect frame, QMargins margins, QRect area)
{
    // A window is never smaller than its contents allow: the place is found
    // for the size it will really have.
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QSize inner = frame.size().shrunkBy(margins).expandedTo(least);
    const QRect placed = fitInside(QRect(frame.topLeft(), inner.grownBy(margins)), area);
    window->resize(placed.size().shrunkBy(margins).expandedTo(least));
    window->move(placed.topLeft());
}

void keepOnScreen(QWidget *window, const QWidget *reference)
{
    if (!window || window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QMargins margins = frameMargins(window, reference);
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect area = availableArea(reference ? reference : window);
    if (!area.contains(frame)) setFrame(window, frame, margins, area);
}

namespace {

// Where a window was last seen, as a property of the window itself.
const char *const kShownGeometry = "korvaldenShownGeometry";

// Whether the window's frame reaches into the available area of its screen.
// A window manager's minimize animation can end with the frame below the
// screen (openbox's does), and a position Qt takes then, as it catches up
// with events on a busy host, is that one: no place the user saw.
bool onScreen(const QWidget *window)
{
    const QRect area = availableArea(window);
    return area.isEmpty() || area.intersects(window->geometry().marginsAdded(frameMargins(window)));
}

// A window that comes back where Qt saw no screen goes where it was last
// seen; pulled inside from there, it would stand far from it.
void returnToWhereSeen(QWidget *window)
{
    const QRect shown = window->property(kShownGeometry).toRect();
    if (shown.isValid() && !onScreen(window)) window->setGeometry(shown);
}

// The watch of watchPlace. A window manager that draws no frame never makes
// one known: the watch for it ends after a while, so that a window the user
// later drags partly off the screen stays there.
class PlaceWatch : public QObject {
public:
    explicit PlaceWatch(QWidget *window) : QObject(window), window_(window)
    {
        deadline_.setSingleShot(true);
        deadline_.setInterval(5000);
        deadline_.callOnTimeout(this, [this] { watching_ = false; });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched != window_ || (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize))
            return QObject::eventFilter(watched, event);
        if (type == QEvent::Show) {
            watching_ = true;
            deadline_.start();
        }
        // The window manager's decoration shows as a move of the contents.
        if (watching_ && !frameMargins(window_).isNull()) {
            watching_ = false;
            deadline_.stop();
            if (!(window_->windowState() & Qt::WindowMinimized)) {
                returnToWhereSeen(window_);
                keepOnScreen(window_);
            }
        }
        if (isShown(window_) && onScreen(window_)) window_->setProperty(kShownGeometry, window_->geometry());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window_;
    QTimer deadline_;
    bool watching_ = false;
};

// The keeper of autosaveFrame: a hide, whatever its cause, is the one moment
// every way of putting a window away passes through.
class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget *window, const QString &key) : QObject(window), window_(window), key_(key)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Hide) app::settings::setValue(key_, window_->saveGeometry());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window_;
    QString key_;
};

} // namespace

void watchPlace(QWidget *window)
{
    if (window) new PlaceWatch(window);
}

void autosaveFrame(QWidget *window, const QString &key)
{
    if (window) new FrameKeeper(window, key);
}

bool restoreFrame(QWidget *window, const QString &key, const QWidget *reference)
{
    const QByteArray saved = app::settings::value(key).toByteArray();
    if (!window || saved.isEmpty() || !window->restoreGeometry(saved)) return false;
    keepOnScreen(window, reference);
    return true;
}

bool isShown(const QWidget *window)
{
    return window && window->isVisible() && !(window->windowState() & Qt::WindowMinimized);
}

void bringToFront(QWidget *window)
{
    if (!window) return;
    if (window->windowState() & Qt::WindowMinimized) {
        // A window closed while minimized keeps that state, and would be
        // mapped minimized again; leaving it maps a minimized one back.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        // The window manager let go of a closed one where its minimizing
        // had taken it, which may be anywhere.
        const QRect shown = window->property(kShownGeometry).toRect();
        if (!window->isVisible() && shown.isValid()) window->setGeometry(shown);
    }
    returnToWhereSeen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

bool toggleShown(QWidget *window)
{
    if (!window) return false;
    if (isShown(window)) {
        window->hide();
        return false;
    }
    bringToFront(window);
    return true;
}

void centre(QWidget *window, const QWidget *reference)
{
    const QRect area = availableArea(reference ? reference : window);
    const QMargins margins = frameMargins(window, reference);
    QRect frame(QPoint(), window->size().grownBy(margins));
    frame.moveCenter(area.center());
    setFrame(window, frame, margins, area);
}

} // namespace zelvor::ui::placement
