// The application's delegate: the main window's size (the emulated screen
// one to one plus the bars at least, and in the normal state the picture's
// aspect, inside the screen's free area), the remembered frame, the resize
// on a monitor change, and the request to stop the emulation when the
// application ends. Maximized and full screen, the window takes the whole
// area the desktop gives, and the screen view letterboxes the picture.
#pragma once

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QTimer>

class QWidget;

namespace zelvor::app {

class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr double kToolbarHeight = 50.0;

    explicit AppDelegate(QObject *parent = nullptr);

    // Once the main window exists: sizes it (or restores its saved frame)
    // 0.1 s later, and from then on saves its frame on every move or resize.
    void applicationDidFinishLaunching(QWidget *mainWindow);
    // Posts "stop the emulator" before the process ends.
    void applicationWillTerminate();

    int currentMonitorType() const { return monitorType; }
    QSize screenSize() const { return QSize(int(screenWidth), int(screenHeight)); }
    bool windowInitialized() const { return initialized; }
    // The window's size for the emulated screen at one to one: the screen,
    // the toolbar and what the window adds around them (its menu bar).
    QSize oneToOneSize() const;
    // The window's size in the normal state with a picture of this width:
    // the height follows at the screen's aspect, plus the bars.
    QSize sizeForWidth(int width) const;
    // The widths the window takes in the normal state: from the picture one
    // to one (or what the toolbar needs, if more) to the widest whose
    // frame fits the screen's free area; on a screen too small for one to
    // one, the least is the widest that fits, or what the toolbar needs
    // where that is more (the height is then what fits). Never wider than
    // the free area.
    int leastWidth() const;
    int widestWidth() const;
    void monitorTypeChanged(int type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void configureWindow(const QString &savedFrame);
    void setScreen(int type);
    int chromeHeight() const;
    int barsHeight() const;
    // The window's largest size inside the screen's free area, its frame
    // included; empty while it has no screen.
    QSize room() const;
    // The size for this width at the picture's aspect, no higher than the room.
    QSize fittedSize(int width) const;
    // The size for the window's width, within the widths it takes.
    QSize normalSize() const;
    bool inNormalState() const;
    // The minimum for the screen the window is on and the monitor shown.
    void applyMinimum();
    // Follows the screen the window is on and its free area.
    void watchScreen();
    // The size the window has in the normal state answered with the one of
    // its width (within the widths it takes) at the picture's aspect.
    void keepAspect();
    void saveFrame();

    double screenWidth = 832, screenHeight = 552;
    int monitorType = 0;
    bool initialized = false;
    QWidget *window = nullptr;
    // The answer to a resize, given once the window manager's events of
    // the moment are in: a maximize reports its new size before its state.
    QTimer aspectAnswer;
    static constexpr int kStateWaitMs = 250;
    bool fillWait = false;
    // Back from maximized or full screen, the old state's size stays until
    // the window manager's restored size comes, which may follow the new
    // state and a move: no answer until that resize (or the deadline).
    static constexpr int kRestoreWaitMs = 2000;
    bool restoreWait = false;
    QDeadlineTimer restoreDeadline;
    QMetaObject::Connection screenWatch;
};

} // namespace zelvor::app
