// Where windows go on the screen: always fully inside the screen's
// available area (the part no panel or dock of the desktop takes), whatever
// size and place they were asked for or remembered from a larger screen;
// and how a window the menus open comes back in front of the user.
#pragma once

#include <QMargins>
#include <QRect>

class QString;
class QWidget;

namespace zelvor::ui::placement {

// The frame moved, and shrunk where it is larger, so that it lies inside area.
QRect fitInside(QRect frame, QRect area);

// A tool window's frame of the given size beside the main window's: right of
// it with its top and height, else left of it; where neither fits, moved
// inside the area, over the main window if it must.
QRect besideMainWindow(QRect mainFrame, QSize size, QRect area);

// The available area of the screen a window is on (the primary screen's when
// it has none yet); empty without any screen.
QRect availableArea(const QWidget *window);

// What the window manager adds around a window's contents. A window not yet
// shown has none known; the reference window's (if given) stand in for it,
// since one window manager decorates both.
QMargins frameMargins(const QWidget *window, const QWidget *reference = nullptr);

// Gives a top-level window this frame inside area: its contents the frame
// less margins, or larger where its contents need more, moved to stay inside.
void setFrame(QWidget *window, QRect frame, QMargins margins, QRect area);

// Puts a window in the middle of the available area of the reference's
// screen (its own without one), inside it.
void centre(QWidget *window, const QWidget *reference = nullptr);

// Moves (and if need be shrinks) a window in its normal state inside the
// available area of its screen; a maximized or full-screen one is left to
// the window manager.
void keepOnScreen(QWidget *window, const QWidget *reference = nullptr);

// Watches a window the menus open: from each time it is shown until the
// window manager has put its frame around it (a few seconds at most), moves
// it inside the available area if that real frame reaches out of it (a
// window placed before it was shown had only an estimate of its frame); and
// keeps where it was last seen, for bringToFront.
void watchPlace(QWidget *window);

// Keeps the window's frame in the settings under key each time the window
// is hidden, however that happens: its title bar's close, its command, the
// end of the program.
void autosaveFrame(QWidget *window, const QString &key);

// Gives the window the frame kept under key, moved (and if need be shrunk)
// inside the available area of the reference's screen, as one remembered
// from a larger screen needs; false, the window unchanged, when none is kept.
bool restoreFrame(QWidget *window, const QString &key, const QWidget *reference = nullptr);

// Whether the user sees the window: shown and not minimized (on X11 a
// window the window manager minimized is still visible to Qt).
bool isShown(const QWidget *window);

// Brings a hidden or minimized window back: no longer minimized (maximized
// or full screen as it was), where it was last seen when it was closed
// while minimized, raised, and with the keyboard.
void bringToFront(QWidget *window);

// What a menu command that toggles a window does: hides a window the user
// sees, brings back one hidden or minimized. Whether it is shown now.
bool toggleShown(QWidget *window);

} // namespace zelvor::ui::placement
