// The application's delegate: the main window's first size, its
// aspect-locked resizing (the emulated screen plus the 50-pixel toolbar),
// the remembered frame, the resize on a monitor change, and the request to
// stop the emulation when the application ends.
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
    // The size the window snaps to for a proposed width (the height follows
    // the screen's aspect ratio); extra is what the window adds around the
    // content besides the toolbar (its menu bar).
    QSize lockedSize(int proposedWidth, int extra) const;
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
    bool adjusting = false;
    QWidget *window = nullptr;
};

} // namespace zelvor::app
