// The application-wide announcements that any window or the model may post
// and observe, as signals of one small object living on the GUI thread.
#pragma once

#include <QObject>

namespace zelvor::app {

class AppNotifications : public QObject {
    Q_OBJECT

public:
    static AppNotifications &instance();

signals:
    // Every emulation thread must stop: the application is ending.
    void stopEmulator();
    // The model changed isCursorHidden; the screen view shows or hides the pointer.
    void cursorVisibilityChanged();
    // The emulated monitor changed to this type (0 colour, 1 mono, 2 VDI).
    void monitorTypeChanged(int monitorType);
};

} // namespace zelvor::app
