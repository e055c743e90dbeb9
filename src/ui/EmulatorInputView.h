// The widget that shows the emulated screen and turns the host's keyboard,
// mouse and dropped floppy images into input for the machine: keys become
// ST scan codes (HostKeys), five chosen keys drive joystick 1 in the
// joystick mode, the mouse moves the ST mouse (relative and, for mouse
// synchronisation, absolute), and .st/.msa files go into drive A (B with
// Shift held). Control and Alternate combinations are the ST's; Meta (the
// Super key, which the ST keyboard lacks) is the application's shortcut
// modifier and never reaches the ST. Everything runs on the GUI thread.
#pragma once

#include "app/AtariSTEmulator.h"
#include "ui/HostKeys.h"
#include "ui/PictureScaler.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>

class QTimer;

namespace zelvor::ui {

class EmulatorInputView : public QWidget {
    Q_OBJECT

public:
    explicit EmulatorInputView(QWidget *parent = nullptr);

    void setEmulator(app::AtariSTEmulator *model);
    app::AtariSTEmulator *model() const { return emulator; }

    // The frame as the machine handed it out (RGBA8888); the screen view
    // fills it, then calls frameUpdated().
    QImage &frame() { return picture; }
    // Converts the frame for painting and repaints, only when it differs
    // from the one shown: a still desktop costs no repaint.
    void frameUpdated();

    // Where the picture is drawn, in widget coordinates. Painting and the
    // pointer mapping both go through it, so the ST pointer follows the
    // picture wherever it is placed and however it is scaled (virtual for
    // the tests, which place it where the widget's size would not).
    virtual QRect pictureRect() const;

    // How a frame lies in an area (both in device pixels): centred, with the
    // frame's own aspect (its pixels are square: a low-resolution pixel is
    // 2 x 2 of them, a medium one 1 x 2, a high one 1 x 1), black around it.
    // It fills the area as far as that aspect allows, except that a whole
    // number of times the frame is kept where it fills nearly as much (at
    // most 5 % less): wholeScale is then that number, every ST pixel the same
    // size. It is 0 where the frame is scaled by a fraction: sharply above
    // one to one, smoothly reduced below. With wholeStepsOnly the frame
    // grows only by whole steps, the largest that fits, and is reduced
    // only when not even one to one fits.
    struct PictureFit {
        QRect rect;
        int wholeScale = 0;
    };
    static PictureFit fitPicture(QSize area, QSize frame, bool wholeStepsOnly = false);
    // Whether the picture grows only by whole steps (off: it fills the view).
    void setWholeStepsOnly(bool on);
    bool wholeStepsOnly() const { return wholeSteps; }
    // The frame as painted: at the fitted size, in device pixels.
    const QImage &paintedPicture();

    bool isCursorHidden() const { return cursorHidden; }
    std::uint8_t joystickState() const { return joystick; }

    // Capture, for programs that read the mouse themselves: the host pointer
    // is grabbed and hidden and its motion reaches the ST as relative motion
    // only. Meta+G (the Emulator menu's Capture Mouse) lets go, and so does
    // losing the keyboard or a card coming up.
    void setMouseCaptured(bool on);
    bool isMouseCaptured() const { return captured; }

    // The joystick bits a host key drives: every input the key is assigned
    // to (one key may serve two), 0 when it drives none.
    static std::uint8_t joystickBits(const app::AtariSTEmulator &model, HostKeyCode key);

signals:
    void mouseCaptureChanged(bool captured);

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool overlayShown() const;
    bool joystickActive() const;
    void sendJoystick(const char *direction, HostKeyCode key, std::uint8_t bit);
    void modifierChanged(HostKeyCode key, bool down);
    void applyModifier(HostKeyCode key, bool down);
    void sendKey(HostKeyCode key, std::uint8_t scan, bool down);
    void handleMouseMotion(QPointF position);
    // Tells the machine where the host pointer is in the picture; the mouse
    // trace's line starts with traced.
    void sendPosition(const char *traced);
    // Sends the last position again if the picture has moved under it since.
    void remapPointer();
    void pollCapturedPointer();
    // Hides the host arrow while the ST pointer sits under it, shows it else.
    void updateCursor();
    void setCursorHidden(bool hidden);
    void applyCursor();
    void cursorVisibilityChanged();
    void releaseEverything();
    PictureFit currentFit() const;
    void traceGemPointer();

    QPointer<app::AtariSTEmulator> emulator;
    QImage picture;
    // The frame in the painter's own format, made again only when the size
    // changes; and shown at its fitted size, made again when either changes.
    QImage shown;
    QImage painted;
    PictureScaler scaler;
    bool paintedStale = true;
    bool wholeSteps = false;
    bool leftButtonDown = false, rightButtonDown = false;
    bool cursorHidden = false;
    bool isMouseInsideView = false;
    std::uint8_t joystick = 0, lastSentJoystick = 0;
    // The host modifier keys physically held, and the ST modifier keys as sent.
    std::array<bool, 128> modifierHeld{};
    std::array<bool, 128> modifierStates{};
    // Host keys whose make code was sent and whose break code was not.
    std::array<bool, 128> keyMade{};
    bool hasLastPosition = false;
    QPointF lastPosition;
    // Where the host pointer was last seen in the view, and the picture's
    // place it was last sent to the machine through, with the view's place
    // on the screen then.
    QPointF pointerAt;
    QRect sentPicture;
    QPoint sentOrigin;
    bool captured = false;
    QTimer *capturePoll = nullptr;
    QPoint capturedLast;
    QPoint lastGemPointer{-1, -1};
    // The floppy image of the drag over the view, named when it entered.
    QString draggedImage;
};

} // namespace zelvor::ui
