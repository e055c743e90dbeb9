// How the screen view lays the emulated frame into its area: the frame's own
// aspect (square frame pixels), centred on black, at the largest whole-number
// scale that fits, so that every ST pixel is the same number of screen
// pixels; below one to one a smooth reduction that averages the one-pixel
// dithers instead of leaving a moiré. Checked on the fitting rule as a
// table, on drawn pictures of test patterns, and on the frames of a real
// machine booted to EmuTOS in every monitor mode.
#include "app/AtariSTEmulator.h"
#include "machine/atarist_bridge.h"
#include "ui/ContentView.h"
#include "ui/EmulatorInputView.h"
#include "ui/EmulatorView.h"

#include "../machine/TestRom.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <ostream>

using zelvor::app::AtariSTEmulator;
using zelvor::ui::ContentView;
using zelvor::ui::EmulatorInputView;

void PrintTo(const QRect &r, std::ostream *os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }
void PrintTo(const QSize &s, std::ostream *os) { *os << s.width() << "x" << s.height(); }

namespace {

QString outputPath(const QString &name) { return QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/") + name; }

constexpr QSize kColour50(832, 552), kColour60(832, 516), kHigh(640, 400);

struct FitCase {
    QSize frame, area;
    QRect rect;
    int wholeScale;
};

TEST(ScreenPicture, FitKeepsTheAspectAndGrowsByWholeSteps)
{
    const FitCase cases[] = {
        // The window the delegate opens, for each mode's frame.
        {kColour50, {832, 552}, {0, 0, 832, 552}, 1},
        {kColour60, {832, 552}, {0, 18, 832, 516}, 1},
        {kHigh, {832, 552}, {96, 76, 640, 400}, 1},
        {kHigh, {640, 400}, {0, 0, 640, 400}, 1},
        // Maximized on a 1600 x 1000 screen (the toolbar and menus take the rest).
        {kColour50, {1600, 900}, {384, 174, 832, 552}, 1},
        {kColour60, {1600, 900}, {384, 192, 832, 516}, 1},
        {kHigh, {1600, 900}, {160, 50, 1280, 800}, 2},
        // Exactly twice and three times, and just short of three times.
        {kColour50, {1664, 1104}, {0, 0, 1664, 1104}, 2},
        {kColour60, {1664, 1104}, {0, 36, 1664, 1032}, 2},
        {kHigh, {2000, 1300}, {40, 50, 1920, 1200}, 3},
        {kHigh, {1919, 1300}, {319, 250, 1280, 800}, 2},
        // Smaller than one to one: reduced to fill the limiting side.
        {kColour50, {416, 276}, {0, 0, 416, 276}, 0},
        {kColour50, {600, 500}, {0, 51, 600, 398}, 0},
        {kHigh, {320, 300}, {0, 50, 320, 200}, 0},
        {kColour60, {831, 516}, {0, 0, 831, 515}, 0},
        // Nothing to show or no room.
        {kColour50, {0, 0}, {}, 0},
        {QSize(), {832, 552}, {}, 0},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " in " << c.area.width() << "x"
                                        << c.area.height());
        const auto fit = EmulatorInputView::fitPicture(c.area, c.frame);
        EXPECT_EQ(fit.rect, c.rect);
        EXPECT_EQ(fit.wholeScale, c.wholeScale);
        if (fit.rect.isEmpty()) continue;
        EXPECT_TRUE(QRect(QPoint(0, 0), c.area).contains(fit.rect));
        // Centred (within the odd pixel), and the frame's aspect within a pixel's rounding.
        EXPECT_LE(std::abs(fit.rect.left() - (c.area.width() - fit.rect.right() - 1)), 1);
        EXPECT_LE(std::abs(fit.rect.top() - (c.area.height() - fit.rect.bottom() - 1)), 1);
        const double aspect = double(c.frame.width()) / c.frame.height();
        EXPECT_NEAR(double(fit.rect.width()) / fit.rect.height(), aspect, aspect / std::min(fit.rect.width(), fit.rect.height()) * 1.01);
    }
}

// A frame whose every pixel differs from its neighbours: any row or column
// drawn twice too often, or lost, shows.
QImage patternFrame(QSize size)
{
    QImage frame(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); y++)
        for (int x = 0; x < size.width(); x++) frame.setPixel(x, y, qRgb(x * 7 & 0xFF, y * 13 & 0xFF, (x ^ y) & 0xFF));
    return frame;
}

// The ST's one-pixel dither: a checkerboard of two colours.
QImage ditherFrame(QSize size)
{
    QImage frame(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); y++)
        for (int x = 0; x < size.width(); x++) frame.setPixel(x, y, (x + y) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return frame;
}

QImage drawn(EmulatorInputView &view, QSize size)
{
    view.resize(size);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Every screen pixel of the picture is the frame pixel n times smaller, and
// everything around the picture is black. Returns the first fault, or empty.
QString wholeScaleFault(const QImage &shown, const QImage &frame, QRect at, int n)
{
    if (at.size() != frame.size() * n) return QStringLiteral("the picture is not %1 times the frame").arg(n);
    for (int y = 0; y < shown.height(); y++)
        for (int x = 0; x < shown.width(); x++) {
            const QRgb got = shown.pixel(x, y) & 0xFFFFFF;
            const QRgb want =
                at.contains(x, y) ? frame.pixel((x - at.left()) / n, (y - at.top()) / n) & 0xFFFFFF : 0;
            if (got != want) return QStringLiteral("pixel %1,%2 is %3, not %4").arg(x).arg(y).arg(got, 6, 16).arg(want, 6, 16);
        }
    return {};
}

// How far the shade of any 2 x 2 block of the picture strays from the
// picture's mean shade (0..1): a dither averaged to its shade stays close,
// one reduced by dropping rows and columns has blocks of one colour.
double worstBlockShade(const QImage &picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height(); y++)
        for (int x = 0; x < picture.width(); x++) sum += qGray(picture.pixel(x, y));
    const double mean = sum / (double(picture.width()) * picture.height()) / 255.0;
    double worst = 0;
    for (int y = 0; y + 1 < picture.height(); y += 2)
        for (int x = 0; x + 1 < picture.width(); x += 2) {
            const double block = (qGray(picture.pixel(x, y)) + qGray(picture.pixel(x + 1, y)) + qGray(picture.pixel(x, y + 1)) +
                                  qGray(picture.pixel(x + 1, y + 1))) / 4.0 / 255.0;
            worst = std::max(worst, std::abs(block - mean));
        }
    return worst;
}

TEST(ScreenPicture, EveryStPixelIsTheSameSizeAtAWholeScale)
{
    EmulatorInputView view;
    view.show();
    const struct {
        QSize frame, view;
    } cases[] = {
        {kColour50, {832, 552}}, {kColour60, {832, 552}},  {kHigh, {832, 552}}, {kColour50, {1700, 1150}},
        {kColour60, {1700, 1150}}, {kHigh, {1700, 1150}}, {kHigh, {1950, 1230}}, {kColour50, {1600, 900}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " in " << c.view.width() << "x"
                                        << c.view.height());
        view.frame() = patternFrame(c.frame);
        view.frameUpdated();
        const QImage shown = drawn(view, c.view);
        const auto fit = EmulatorInputView::fitPicture(c.view, c.frame);
        ASSERT_GE(fit.wholeScale, 1);
        EXPECT_EQ(view.pictureRect(), fit.rect) << "painting and the pointer share one rectangle";
        EXPECT_EQ(wholeScaleFault(shown, view.frame(), fit.rect, fit.wholeScale), QString());
    }
}

TEST(ScreenPicture, BelowOneToOneTheDitherIsAveragedNotDropped)
{
    EmulatorInputView view;
    view.show();
    for (QSize frame : {kHigh, kColour50})
        for (double scale : {0.5, 0.6, 0.75, 0.9}) {
            SCOPED_TRACE(testing::Message() << frame.width() << "x" << frame.height() << " at " << scale);
            const QSize area(int(frame.width() * scale), int(frame.height() * scale));
            view.frame() = ditherFrame(frame);
            view.frameUpdated();
            const QImage shown = drawn(view, area);
            const QRect at = view.pictureRect();
            EXPECT_EQ(at, EmulatorInputView::fitPicture(area, frame).rect);
            EXPECT_LE(std::abs(double(at.width()) / at.height() - double(frame.width()) / frame.height()), 0.01);
            const QImage picture = shown.copy(at);
            EXPECT_LT(worstBlockShade(picture), 0.2) << "moiré";
            // The measure tells: a reduction that drops rows and columns fails it.
            const QImage dropped = view.frame().scaled(at.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
            if (scale != 0.5) {
                EXPECT_GT(worstBlockShade(dropped.convertToFormat(QImage::Format_RGB32)), 0.4);
            }
        }
}

// EmuTOS on the real machine in each monitor mode, shown by the main window.
struct Mode {
    const char *name;
    AtariSTEmulator::MonitorType monitor;
    bool pal; // the ROM's configuration word asks for 50 Hz
    QSize frame;
};

void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

class EmuTosPicture : public ::testing::TestWithParam<Mode> {
protected:
    // The image as shipped is the US one (60 Hz); a copy asks for 50 Hz.
    QString romFor(const Mode &m)
    {
        if (!m.pal) return QStringLiteral(KORVALDEN_TEST_ROM);
        const QString path = outputPath(QStringLiteral("picture-etos-pal.img"));
        return testrom::writePalCopy(KORVALDEN_TEST_ROM, path.toStdString()) ? path : QString();
    }
};

TEST_P(EmuTosPicture, FramesReachTheWindowAtWholeScales)
{
    const Mode &m = GetParam();
    QSettings().clear();
    AtariSTEmulator model;
    atarist_handle h = model.handle();
    ASSERT_TRUE(h);
    atarist_set_monitor_type(h, int(m.monitor));
    ASSERT_TRUE(model.loadROM(romFor(m)));
    atarist_hard_reset(h);
    atarist_resume(h);
    ContentView content(&model);
    content.resize(content.sizeHint());
    content.show();
    EmulatorInputView *view = content.screen()->inputView();
    for (int f = 0; f < 700; f++) {
        atarist_run_frame(h);
        if (f % 50 == 49) content.screen()->refreshFrame();
    }
    atarist_run_frame(h);
    content.screen()->refreshFrame();
    QApplication::processEvents();
    EXPECT_EQ(view->frame().size(), m.frame);

    for (QSize area : {QSize(832, 552), QSize(1700, 1150), QSize(m.frame * 3)}) {
        SCOPED_TRACE(testing::Message() << area.width() << "x" << area.height());
        const QImage shown = drawn(*view, area);
        const auto fit = EmulatorInputView::fitPicture(area, m.frame);
        EXPECT_EQ(view->pictureRect(), fit.rect);
        EXPECT_EQ(wholeScaleFault(shown, view->frame(), fit.rect, fit.wholeScale), QString());
        if (area == QSize(1700, 1150)) shown.save(outputPath(QStringLiteral("picture-%1.png").arg(QLatin1String(m.name))));
    }
    atarist_set_monitor_type(h, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EmuTosPicture,
                         ::testing::Values(Mode{"colour50", AtariSTEmulator::MonitorType::color, true, kColour50},
                                           Mode{"colour60", AtariSTEmulator::MonitorType::color, false, kColour60},
                                           Mode{"mono", AtariSTEmulator::MonitorType::mono, false, kHigh},
                                           Mode{"vdi", AtariSTEmulator::MonitorType::vdi, false, kHigh}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
