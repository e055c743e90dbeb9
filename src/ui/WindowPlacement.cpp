#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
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

void centre(QWidget *window, const QWidget *reference)
{
    const QRect area = availableArea(reference ? reference : window);
    const QMargins margins = frameMargins(window, reference);
    QRect frame(QPoint(), window->size().grownBy(margins));
    frame.moveCenter(area.center());
    setFrame(window, frame, margins, area);
}

} // namespace zelvor::ui::placement
