// The screen view's cost of showing a new frame at the sizes a user meets:
// the frame converted, scaled to the view (a whole scale, a fraction above
// one to one, a reduction) and drawn, on Qt's offscreen platform. Prints the
// milliseconds per frame of each; every frame differs from the one before,
// so none is skipped as unchanged.
//
//   screen-picture-bench [--frames N]
#include "ui/EmulatorInputView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using zelvor::ui::EmulatorInputView;

// An EmuTOS-like picture: a one-pixel dither with some lines through it.
QImage frameOf(QSize size, int shift)
{
    QImage frame(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); y++) {
        auto *row = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < size.width(); x++)
            row[x] = ((x + y + shift) & 1) || (y % 37 == 0) ? 0xFFFFFFFFu : 0xFF00C000u;
    }
    return frame;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int frames = 200;
    for (int i = 1; i + 1 < argc; i++)
        if (!std::strcmp(argv[i], "--frames")) frames = std::max(1, std::atoi(argv[i + 1]));

    const struct {
        const char *what;
        QSize frame, view;
        bool wholeSteps;
    } cases[] = {
        {"colour 60 Hz, one to one", {832, 516}, {832, 552}, false},
        {"colour 60 Hz, maximized 1600x900, whole steps only (1x)", {832, 516}, {1600, 900}, true},
        {"colour 60 Hz, maximized 1600x900, filled (1.74x)", {832, 516}, {1600, 900}, false},
        {"colour 50 Hz, maximized 1600x900, filled (1.63x)", {832, 552}, {1600, 900}, false},
        {"monochrome, maximized 1600x900, whole steps only (2x)", {640, 400}, {1600, 900}, true},
        {"monochrome, maximized 1600x900, filled (2.25x)", {640, 400}, {1600, 900}, false},
        {"colour 50 Hz, 2560x1340, filled (2.43x)", {832, 552}, {2560, 1340}, false},
        {"colour 50 Hz, reduced to 600x400", {832, 552}, {600, 400}, false},
    };
    QImage target(2560, 1340, QImage::Format_RGB32);
    for (const auto &c : cases) {
        EmulatorInputView view;
        view.setWholeStepsOnly(c.wholeSteps);
        view.resize(c.view);
        const QImage even = frameOf(c.frame, 0), odd = frameOf(c.frame, 1);
        QElapsedTimer clock;
        for (int pass = 0; pass < 2; pass++) { // the first pass warms the buffers up
            clock.start();
            for (int f = 0; f < frames; f++) {
                view.frame() = f & 1 ? odd : even;
                view.frameUpdated();
                QPainter painter(&target);
                view.render(&painter);
            }
        }
        std::printf("%-60s %7.3f ms/frame\n", c.what, double(clock.nsecsElapsed()) / 1e6 / frames);
    }
    return 0;
}
