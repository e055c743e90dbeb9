// The main window's content: the emulated screen, polled from the machine
// every 16 ms, and the reset confirmation the model asks for.
#pragma once

#include <QImage>
#include <QWidget>

class QTimer;

namespace zelvor::app {
class AtariSTEmulator;
}

namespace zelvor::ui {

class ContentView : public QWidget {
    Q_OBJECT

public:
    explicit ContentView(app::AtariSTEmulator *emulator, QWidget *parent = nullptr);

    // The last frame taken from the machine (null before the first one).
    const QImage &frame() const { return image; }
    QSize sizeHint() const override { return {832, 602}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pollFrame();
    void askResetConfirmation();

    app::AtariSTEmulator *emulator;
    QTimer *poll = nullptr;
    QImage image;
};

} // namespace zelvor::ui
