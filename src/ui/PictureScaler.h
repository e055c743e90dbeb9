// Enlarges the screen's frame (QImage::Format_RGB32) to the size it is shown
// at. The target image and the scaler's own buffers keep their memory while
// the sizes stay, so a new frame of the same size allocates nothing.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace zelvor::ui {

class PictureScaler {
public:
    // Each pixel n times across and n times down: every ST pixel the same size.
    static void whole(const QImage &from, int n, QImage &to);

    // Up by a fraction (size at least the frame's on both sides), as a screen
    // of square pixels would show it: every host pixel is the average of the
    // frame pixels it covers, weighted by how much of it each covers. Every
    // frame pixel thus has the same weight, its edges are blended over at
    // most one host pixel, and a one-pixel dither keeps its shade everywhere.
    void sharp(const QImage &from, QSize size, QImage &to);

private:
    // A host pixel along one axis: the first frame pixel it covers and that
    // pixel's share of it in 256ths; the rest is the next frame pixel's.
    struct Tap {
        int first;
        std::uint32_t weight;
    };
    static void makeTaps(int frameLength, int hostLength, std::vector<Tap> &taps);

    std::vector<Tap> columns, rows;
    QSize tapsFrame, tapsHost;
    // The frame's rows, already widened to the host width.
    std::vector<std::uint32_t> widened;
};

} // namespace zelvor::ui
