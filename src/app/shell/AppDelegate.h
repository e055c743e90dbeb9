// The application's delegate: the main window's first size (the emulated
// screen one to one plus the 50-pixel toolbar, inside the screen's free
// area), the remembered frame, the resize on a monitor change, and the
// request to stop the emulation when the application ends. The window is
// free in size above half scale: the screen view letterboxes the picture,
// so maximizing and full screen take the whole area the desktop gives.
#pragma once

#include <QObject>
#include <QSize>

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
    void monitorTypeChanged(int type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void configureWindow(const QString &savedFrame);
    void setScreen(int type);
    int chromeHeight() const;
    void saveFrame();

    double screenWidth = 832, screenHeight = 552;
    int monitorType = 0;
    bool initialized = false;
    QWidget *window = nullptr;
};

} // namespace zelvor::app
