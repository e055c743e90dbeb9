#include "ContentView.h"

#include "app/AtariSTEmulator.h"

#include <QMessageBox>
#include <QPainter>
#include <QTimer>

namespace zelvor::ui {

ContentView::ContentView(app::AtariSTEmulator *model, QWidget *parent) : QWidget(parent), emulator(model)
{
    setMinimumSize(320, 200);
    poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &ContentView::pollFrame);
    poll->start(16);
    connect(emulator, &app::AtariSTEmulator::showResetConfirmationChanged, this, [this] {
        if (emulator->showResetConfirmation()) QTimer::singleShot(0, this, &ContentView::askResetConfirmation);
    });
}

void ContentView::pollFrame()
{
    atarist_handle h = emulator->handle();
    if (!h || !atarist_take_frame_ready(h)) return;
    int w = 0, ht = 0;
    if (!atarist_get_framebuffer(h, &w, &ht) || w <= 0 || ht <= 0) return;
    if (image.width() != w || image.height() != ht) image = QImage(w, ht, QImage::Format_RGBX8888);
    if (!atarist_copy_framebuffer(h, image.bits(), std::size_t(image.sizeInBytes()), &w, &ht)) return;
    update();
}

void ContentView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image.isNull()) return;
    QSize target = image.size().scaled(size(), Qt::KeepAspectRatio);
    QRect r(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    p.drawImage(r, image);
}

void ContentView::askResetConfirmation()
{
    if (!emulator->showResetConfirmation()) return;
    const auto answer = QMessageBox::question(this, QStringLiteral("Korvalden"), emulator->resetConfirmationMessage(),
                                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer == QMessageBox::Ok) emulator->confirmReset();
    else emulator->cancelReset();
}

} // namespace zelvor::ui
