/*
 * A timer polls the machine and pulls finished frames into the picture that the input view holds,
 * then tells that view to update. The constructor hands the model to the input view and keeps the
 * whole-step setting following the model's signal. A poll ends without touching the picture when
 * there is no machine, no new frame or no usable size.
 */
#include "ui/EmulatorView.h"

#include "app/AtariSTEmulator.h"
#include "machine/atarist_bridge.h"
#include "ui/EmulatorInputView.h"

#include <QTimer>
#include <QVBoxLayout>

namespace zelvor::ui {

EmulatorView::EmulatorView(app::AtariSTEmulator *model, QWidget *parent)
    : QWidget(parent), emulator(model), input(new EmulatorInputView(this)), timer(new QTimer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(input);
    input->setEmulator(model);
    if (model) {
        input->setWholeStepsOnly(model->wholeStepsOnly());
        connect(model, &app::AtariSTEmulator::wholeStepsOnlyChanged, input,
                [this] { input->setWholeStepsOnly(emulator->wholeStepsOnly()); });
    }
    // Focus given to this widget goes on to the input view, which handles the keys.
    setFocusProxy(input);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, &EmulatorView::refreshFrame);
    timer->start();
}

void EmulatorView::refreshFrame()
{
    atarist_handle h = emulator ? emulator->handle() : nullptr;
    if (!h || !atarist_take_frame_ready(h)) return;
    int width = 0, height = 0;
    if (!atarist_get_framebuffer(h, &width, &height) || width <= 0 || height <= 0) return;
    // The core's pixels are bytes red, green, blue, alpha: RGBA8888 as they
    // stand. The picture is made again only when the frame size changes.
    QImage &picture = input->frame();
    if (picture.width() != width || picture.height() != height) {
        picture = QImage(width, height, QImage::Format_RGBA8888);
        if (picture.isNull()) return;
    }
    // The size check above has to come first: sizeInBytes() covers width x height pixels of 4
    // bytes each.
    if (!atarist_copy_framebuffer(h, picture.bits(), std::size_t(picture.sizeInBytes()), &width, &height)) return;
    input->frameUpdated();
}

} // namespace zelvor::ui
