// The emulated screen in the main window: one EmulatorInputView that shows
// the picture and takes the input, fed by a 16 ms poll of the machine for
// finished frames. A new frame is copied once, straight into the picture.
#pragma once

#include "app/AtariSTEmulator.h"

#include <QPointer>
#include <QWidget>

class QTimer;

namespace zelvor::ui {

class EmulatorInputView;

class EmulatorView : public QWidget {
    Q_OBJECT

public:
    explicit EmulatorView(app::AtariSTEmulator *emulator, QWidget *parent = nullptr);

    EmulatorInputView *inputView() const { return input; }

    // Takes a finished frame, if there is one, into the picture. The timer
    // calls it; the main window calls it too when the model changes.
    void refreshFrame();

private:
    QPointer<app::AtariSTEmulator> emulator;
    EmulatorInputView *input = nullptr;
    QTimer *timer = nullptr;
};

} // namespace zelvor::ui
