// How the screen view lays the emulated frame into its area: the frame's own
// aspect (square frame pixels), centred on black, filling the area as far as
// that aspect allows, at a whole-number scale where one fills it nearly as
// well (every ST pixel the same number of screen pixels), else scaled by the
// fraction: sharply above one to one (each screen pixel the average of the
// ST pixels it covers, so every ST line keeps its weight and a one-pixel
// dither its shade), smoothly reduced below. With whole steps only, the
// largest whole scale that fits. Checked on the fitting rule as a table, on
// drawn pictures of test patterns, and on the frames of a real machine
// booted to EmuTOS in every monitor mode, whose GEM pointer goes to the ST
// pixel under the host pointer in a picture scaled by a fraction.
#include "app/AtariSTEmulator.h"
#include "machine/atarist_bridge.h"
#include "ui/ContentView.h"
#include "ui/EmulatorInputView.h"
#include "ui/EmulatorView.h"

#include "../machine/TestRom.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using zelvor::app::AtariSTEmulator;
using zelvor::ui::ContentView;
using zelvor::ui::EmulatorInputView;
using zelvor::ui::EmulatorView;

namespace {

QString outputPath(const QString &name) { return QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/") + name; }

constexpr QSize kColour50(832, 552), kColour60(832, 516), kHigh(640, 400);

struct FitCase {
    QSize frame, area;
    bool wholeStepsOnly;
    QRect rect;
    int wholeScale;
};

TEST(ScreenPicture, FitKeepsTheAspectAndFillsTheAreaOrGrowsByWholeSteps)
{
    const FitCase cases[] = {
        // The window the delegate opens, for each mode's frame.
        {kColour50, {832, 552}, false, {0, 0, 832, 552}, 1},
        {kColour60, {832, 552}, false, {0, 18, 832, 516}, 1},
        {kHigh, {832, 552}, false, {0, 16, 832, 520}, 0},
        {kHigh, {640, 400}, false, {0, 0, 640, 400}, 1},
        // Maximized on a 1600 x 1000 screen (the toolbar and menus take the rest): the height filled.
        {kColour50, {1600, 900}, false, {122, 0, 1356, 900}, 0},
        {kColour60, {1600, 900}, false, {74, 0, 1451, 900}, 0},
        {kHigh, {1600, 900}, false, {80, 0, 1440, 900}, 0},
        // Up to 5 % short of filling, the whole scale below stays; beyond, the area is filled.
        {kColour50, {860, 570}, false, {14, 9, 832, 552}, 1},
        {kColour50, {880, 590}, false, {0, 3, 880, 583}, 0},
        {kHigh, {1340, 840}, false, {30, 20, 1280, 800}, 2},
        {kHigh, {1360, 860}, false, {0, 5, 1360, 850}, 0},
        {kHigh, {2000, 1300}, false, {40, 50, 1920, 1200}, 3},
        {kHigh, {1919, 1300}, false, {0, 50, 1919, 1199}, 0},
        {kColour50, {1664, 1104}, false, {0, 0, 1664, 1104}, 2},
        // Whole steps only: the largest whole scale that fits.
        {kColour50, {832, 552}, true, {0, 0, 832, 552}, 1},
        {kColour60, {832, 552}, true, {0, 18, 832, 516}, 1},
        {kHigh, {832, 552}, true, {96, 76, 640, 400}, 1},
        {kHigh, {640, 400}, true, {0, 0, 640, 400}, 1},
        {kColour50, {1600, 900}, true, {384, 174, 832, 552}, 1},
        {kColour60, {1600, 900}, true, {384, 192, 832, 516}, 1},
        {kHigh, {1600, 900}, true, {160, 50, 1280, 800}, 2},
        {kColour50, {1664, 1104}, true, {0, 0, 1664, 1104}, 2},
        {kColour60, {1664, 1104}, true, {0, 36, 1664, 1032}, 2},
        {kHigh, {2000, 1300}, true, {40, 50, 1920, 1200}, 3},
        {kHigh, {1919, 1300}, true, {319, 250, 1280, 800}, 2},
        // Smaller than one to one, either way: reduced to fill the limiting side.
        {kColour50, {416, 276}, true, {0, 0, 416, 276}, 0},
        {kColour50, {600, 500}, true, {0, 51, 600, 398}, 0},
        {kColour50, {600, 500}, false, {0, 51, 600, 398}, 0},
        {kHigh, {320, 300}, true, {0, 50, 320, 200}, 0},
        {kColour60, {831, 516}, true, {0, 0, 831, 515}, 0},
        {kColour60, {831, 516}, false, {0, 0, 831, 515}, 0},
        // Nothing to show or no room.
        {kColour50, {0, 0}, false, {}, 0},
        {QSize(), {832, 552}, false, {}, 0},
        {QSize(), {832, 552}, true, {}, 0},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " in " << c.area.width() << "x"
                                        << c.area.height() << (c.wholeStepsOnly ? ", whole steps only" : ""));
        const auto fit = EmulatorInputView::fitPicture(c.area, c.frame, c.wholeStepsOnly);
        EXPECT_EQ(fit.rect, c.rect);
        EXPECT_EQ(fit.wholeScale, c.wholeScale);
        if (fit.rect.isEmpty()) continue;
        EXPECT_TRUE(QRect(QPoint(0, 0), c.area).contains(fit.rect));
        // Centred (within the odd pixel), and the frame's aspect within a pixel's rounding.
        EXPECT_LE(std::abs(fit.rect.left() - (c.area.width() - fit.rect.right() - 1)), 1);
        EXPECT_LE(std::abs(fit.rect.top() - (c.area.height() - fit.rect.bottom() - 1)), 1);
        const double aspect = double(c.frame.width()) / c.frame.height();
        EXPECT_NEAR(double(fit.rect.width()) / fit.rect.height(), aspect, aspect / std::min(fit.rect.width(), fit.rect.height()) * 1.01);
        // A fraction fills one side; a whole scale leaves at most 5 % of it in the default mode.
        const bool filled = fit.rect.width() == c.area.width() || fit.rect.height() == c.area.height();
        if (!fit.wholeScale) {
            EXPECT_TRUE(filled);
        } else if (!c.wholeStepsOnly) {
            EXPECT_TRUE(fit.rect.width() * 1.05 >= c.area.width() || fit.rect.height() * 1.05 >= c.area.height());
        }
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
        bool wholeStepsOnly;
    } cases[] = {
        {kColour50, {832, 552}, false},  {kColour60, {832, 552}, false},   {kHigh, {640, 400}, false},
        {kColour50, {860, 570}, false},  {kHigh, {1340, 840}, false},      {kHigh, {2000, 1300}, false},
        {kColour50, {1700, 1150}, false}, {kColour60, {1700, 1150}, false},
        // Whole steps only, also where the default would fill the view.
        {kColour50, {832, 552}, true},   {kColour60, {832, 552}, true},    {kHigh, {832, 552}, true},
        {kColour50, {1700, 1150}, true}, {kColour60, {1700, 1150}, true},  {kHigh, {1700, 1150}, true},
        {kHigh, {1950, 1230}, true},     {kColour50, {1600, 900}, true},   {kHigh, {1600, 900}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " in " << c.view.width() << "x"
                                        << c.view.height() << (c.wholeStepsOnly ? ", whole steps only" : ""));
        view.setWholeStepsOnly(c.wholeStepsOnly);
        view.frame() = patternFrame(c.frame);
        view.frameUpdated();
        const QImage shown = drawn(view, c.view);
        const auto fit = EmulatorInputView::fitPicture(c.view, c.frame, c.wholeStepsOnly);
        ASSERT_GE(fit.wholeScale, 1);
        EXPECT_EQ(view.pictureRect(), fit.rect) << "painting and the pointer share one rectangle";
        EXPECT_EQ(wholeScaleFault(shown, view.frame(), fit.rect, fit.wholeScale), QString());
    }
}

// Single-pixel white lines on black, one in every four rows (across) or
// columns (down), so that the host pixels of neighbouring lines never meet.
QImage linesFrame(QSize size, bool across)
{
    QImage frame(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); y++)
        for (int x = 0; x < size.width(); x++) frame.setPixel(x, y, ((across ? y : x) & 3) == 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return frame;
}

// How a picture of linesFrame shows its lines: along one host column (or
// row), each line's weight (the sum of its host pixels' brightness, in whole
// pixels) and how many of them are partly lit.
struct LineProfile {
    std::vector<double> weights;
    int mostPartlyLit = 0;
};

LineProfile lineProfile(const QImage &picture, bool across, int at)
{
    LineProfile p;
    const int length = across ? picture.height() : picture.width();
    double weight = 0;
    int partly = 0;
    for (int i = 0; i <= length; i++) {
        const int value = i < length ? qGray(across ? picture.pixel(at, i) : picture.pixel(i, at)) : 0;
        if (value) {
            weight += value / 255.0;
            partly += value < 255;
            continue;
        }
        if (weight > 0) {
            p.weights.push_back(weight);
            p.mostPartlyLit = std::max(p.mostPartlyLit, partly);
        }
        weight = 0, partly = 0;
    }
    return p;
}

// The largest distance of a line's weight from the scale: 0 when every ST
// line is drawn with the same weight, that of the scale.
double worstWeight(const LineProfile &p, double scale)
{
    double worst = 0;
    for (double w : p.weights) worst = std::max(worst, std::abs(w - scale));
    return worst;
}

// How far the average shade (0..1) of any host row and of any host column
// of the picture strays from one half: a checkerboard whose columns and
// rows keep equal weights averages to a half along every line.
double worstLineShade(const QImage &picture)
{
    double worst = 0;
    for (int y = 0; y < picture.height(); y++) {
        double sum = 0;
        for (int x = 0; x < picture.width(); x++) sum += qGray(picture.pixel(x, y));
        worst = std::max(worst, std::abs(sum / picture.width() / 255.0 - 0.5));
    }
    for (int x = 0; x < picture.width(); x++) {
        double sum = 0;
        for (int y = 0; y < picture.height(); y++) sum += qGray(picture.pixel(x, y));
        worst = std::max(worst, std::abs(sum / picture.height() / 255.0 - 0.5));
    }
    return worst;
}

TEST(ScreenPicture, AFractionAboveOneToOneIsSharpAndWithoutBeat)
{
    EmulatorInputView view;
    view.show();
    for (QSize frame : {kHigh, kColour60})
        for (double scale : {1.37, 1.5, 1.93, 2.25, 2.6}) {
            SCOPED_TRACE(testing::Message() << frame.width() << "x" << frame.height() << " at " << scale);
            const QSize area = (QSizeF(frame) * scale).toSize();
            const auto fit = EmulatorInputView::fitPicture(area, frame);
            ASSERT_EQ(fit.wholeScale, 0);
            const double exact = double(fit.rect.height()) / frame.height();
            ASSERT_NEAR(exact, scale, 0.01);
            auto picture = [&](const QImage &content) {
                view.frame() = content;
                view.frameUpdated();
                const QImage shown = drawn(view, area);
                EXPECT_EQ(view.pictureRect(), fit.rect);
                return shown.copy(fit.rect);
            };
            // Pixel repetition, the measure's foil: rows and columns one or two
            // host pixels apart; and bilinear enlargement: lines smeared.
            auto repeated = [&](const QImage &content) {
                return content.scaled(fit.rect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .convertToFormat(QImage::Format_RGB32);
            };
            auto bilinear = [&](const QImage &content) {
                return content.scaled(fit.rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32);
            };

            // Every ST line has the weight of the scale, and its two edges are
            // blended over one host pixel each at most.
            for (bool across : {true, false}) {
                SCOPED_TRACE(across ? "lines across" : "lines down");
                const QImage lines = linesFrame(frame, across);
                const QImage shown = picture(lines);
                for (int at : {0, (across ? fit.rect.width() : fit.rect.height()) / 2}) {
                    const LineProfile p = lineProfile(shown, across, at);
                    EXPECT_EQ(p.weights.size(), std::size_t((across ? frame.height() : frame.width()) / 4));
                    EXPECT_LT(worstWeight(p, exact), 0.03) << "every ST line of the same weight";
                    EXPECT_LE(p.mostPartlyLit, 2) << "an edge blended over more than one host pixel";
                }
                EXPECT_GT(worstWeight(lineProfile(repeated(lines), across, 0), exact), 0.2);
                EXPECT_GT(lineProfile(bilinear(lines), across, 0).mostPartlyLit, 2);
            }

            // The one-pixel dither keeps its shade along every host row and column.
            const QImage dither = ditherFrame(frame);
            EXPECT_LT(worstLineShade(picture(dither)), 0.02) << "moiré";
            // Where repetition makes the pixels 2, 1, 2, 1 or 2, 2, 2, 3 host
            // pixels wide, the dither turns lighter and darker along whole rows.
            if (scale == 1.5 || scale == 2.25) {
                EXPECT_GT(worstLineShade(repeated(dither)), 0.04);
            }
        }
}

// A new frame of the same size is painted into the same memory, at a whole
// scale and at a fraction alike: no frame allocates.
TEST(ScreenPicture, NewFramesOfOneSizeReuseThePaintedPicture)
{
    EmulatorInputView view;
    view.show();
    for (QSize area : {QSize(1280, 800), QSize(960, 600), QSize(1600, 900)}) {
        SCOPED_TRACE(testing::Message() << area.width() << "x" << area.height());
        view.resize(area);
        const uchar *memory = nullptr;
        QImage last;
        for (int n = 0; n < 3; n++) {
            view.frame() = n % 2 ? ditherFrame(kHigh) : patternFrame(kHigh);
            view.frame().setPixel(n, 0, qRgb(255, 0, 0));
            view.frameUpdated();
            const QImage &painted = view.paintedPicture();
            ASSERT_EQ(painted.size(), EmulatorInputView::fitPicture(area, kHigh).rect.size());
            if (memory) {
                EXPECT_EQ(painted.constBits(), memory) << "frame " << n;
            }
            EXPECT_NE(painted, last) << "the new frame is shown";
            memory = painted.constBits();
            last = painted.copy();
        }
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
    // The machine in the mode, from no stored settings, reset into EmuTOS.
    void SetUp() override
    {
        QSettings().clear();
        model = std::make_unique<AtariSTEmulator>();
        h = model->handle();
        ASSERT_TRUE(h);
        atarist_set_monitor_type(h, int(GetParam().monitor));
        ASSERT_TRUE(model->loadROM(romFor(GetParam())));
        atarist_hard_reset(h);
        atarist_resume(h);
    }
    void TearDown() override
    {
        if (h) atarist_set_monitor_type(h, 0);
    }
    // The image as shipped is the US one (60 Hz); a copy asks for 50 Hz.
    static QString romFor(const Mode &m)
    {
        if (!m.pal) return QStringLiteral(KORVALDEN_TEST_ROM);
        const QString path = outputPath(QStringLiteral("picture-etos-pal.img"));
        return testrom::writePalCopy(KORVALDEN_TEST_ROM, path.toStdString()) ? path : QString();
    }

    std::unique_ptr<AtariSTEmulator> model;
    atarist_handle h = nullptr;
};

// The mean of each colour channel over a picture, 0..255.
std::array<double, 3> meanColour(const QImage &picture)
{
    std::array<double, 3> sum{};
    for (int y = 0; y < picture.height(); y++)
        for (int x = 0; x < picture.width(); x++) {
            const QRgb c = picture.pixel(x, y);
            sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c);
        }
    for (double &v : sum) v /= double(picture.width()) * picture.height();
    return sum;
}

TEST_P(EmuTosPicture, FramesReachTheWindowWholeOrSharplyScaled)
{
    const Mode &m = GetParam();
    ContentView content(model.get());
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
    const QImage frame = view->frame().convertToFormat(QImage::Format_RGB32);

    for (bool wholeSteps : {true, false}) {
        // As the preferences window sets it.
        model->setWholeStepsOnly(wholeSteps);
        ASSERT_EQ(view->wholeStepsOnly(), wholeSteps);
        const QSize large = wholeSteps ? QSize(1700, 1150) : QSize(1600, 900);
        for (QSize area : {QSize(832, 552), large, QSize(m.frame * 3)}) {
            SCOPED_TRACE(testing::Message() << area.width() << "x" << area.height()
                                            << (wholeSteps ? ", whole steps only" : ""));
            const QImage shown = drawn(*view, area);
            const auto fit = EmulatorInputView::fitPicture(area, m.frame, wholeSteps);
            EXPECT_EQ(view->pictureRect(), fit.rect);
            if (area == large)
                shown.save(outputPath(QStringLiteral("picture-%1%2.png").arg(QLatin1String(m.name), wholeSteps ? "" : "-filled")));
            if (fit.wholeScale) {
                EXPECT_EQ(wholeScaleFault(shown, view->frame(), fit.rect, fit.wholeScale), QString());
                continue;
            }
            // Scaled by a fraction: the picture fills a side and keeps the
            // frame's colours in their shares, its edge the frame's own.
            EXPECT_TRUE(fit.rect.width() == area.width() || fit.rect.height() == area.height());
            const QImage picture = shown.copy(fit.rect);
            const auto want = meanColour(frame), got = meanColour(picture);
            for (int c = 0; c < 3; c++) EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], 0.5) << "channel " << c;
            EXPECT_EQ(picture.pixel(0, 0), frame.pixel(0, 0));
            EXPECT_EQ(picture.pixel(picture.width() - 1, picture.height() - 1), frame.pixel(frame.width() - 1, frame.height() - 1));
        }
    }
}

// The Line-A variables of the running TOS, found by what lies around their
// base: the screen's maxima (DEV_TAB) 692 and 690 bytes below it, its planes
// and bytes per line at it. 0 when not found.
std::uint32_t lineABase(atarist_handle h)
{
    for (std::uint32_t a = 0x800; a < 0x40000; a += 2) {
        const int planes = atarist_peek_word(h, a);
        const int width = atarist_peek_word(h, a - 692) + 1, height = atarist_peek_word(h, a - 690) + 1;
        if ((planes == 1 || planes == 2 || planes == 4) && (width == 320 || width == 640) &&
            (height == 200 || height == 400) && atarist_peek_word(h, a + 2) == width * planes / 8)
            return a;
    }
    return 0;
}

// With mouse synchronisation, the GEM pointer goes to the ST pixel under the
// host pointer, wherever the picture lies in the view and at whatever scale.
class EmuTosPointer : public EmuTosPicture {};

TEST_P(EmuTosPointer, LandsOnTheStPixelUnderTheHostPointer)
{
    const Mode &m = GetParam();
    for (int f = 0; f < 700; f++) atarist_run_frame(h);
    const std::uint32_t base = lineABase(h);
    ASSERT_NE(base, 0u) << "no Line-A variables";
    atarist_set_mouse_sync(h, true);
    model->setMouseSyncEnabled(true);

    EmulatorView screen(model.get());
    EmulatorInputView *view = screen.inputView();
    // The picture 1.37 times the frame, with bars on both sides.
    screen.resize((QSizeF(m.frame) * 1.37).toSize() + QSize(40, 0));
    screen.show();
    QApplication::processEvents();
    auto run = [&](int frames, const std::function<void()> &each) {
        for (int f = 0; f < frames; f++) {
            each();
            atarist_run_frame(h);
            screen.refreshFrame();
            QApplication::processEvents();
        }
    };
    run(2, [] {});
    const QRect at = view->pictureRect();
    ASSERT_EQ(at, EmulatorInputView::fitPicture(view->size(), m.frame).rect);
    ASSERT_EQ(at.x(), 20);
    auto move = [&](QPointF to) {
        QMouseEvent e(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    };
    QEnterEvent enter(at.center(), at.center(), view->mapToGlobal(QPointF(at.center())));
    QCoreApplication::sendEvent(view, &enter);
    // A few moves, so that the machine sees the pointer follow and engages.
    int step = 0;
    run(20, [&] {
        step = (step + 1) % 5;
        move(QPointF(at.center()) + QPointF(3 * step, 2 * step));
    });

    // The 640 x 400 area lies inside the colour frame's borders; an ST pixel
    // is 2 x 2 of its pixels in low resolution, 1 x 2 in medium.
    const QPointF area = m.monitor == AtariSTEmulator::MonitorType::color ? QPointF(96, 58) : QPointF(0, 0);
    const QSize screenSize(atarist_peek_word(h, base - 692) + 1, atarist_peek_word(h, base - 690) + 1);
    const QSizeF pixel(640.0 / screenSize.width(), 400.0 / screenSize.height());
    for (QPointF share : {QPointF(0.3, 0.2), QPointF(0.8, 0.75), QPointF(0.06, 0.9), QPointF(0.95, 0.05)}) {
        const QPoint st(int(share.x() * screenSize.width()), int(share.y() * screenSize.height()));
        SCOPED_TRACE(testing::Message() << "ST pixel " << st.x() << "," << st.y());
        // The middle of the ST pixel in the frame, and where the view shows it.
        const QPointF inFrame(area.x() + (st.x() + 0.5) * pixel.width(), area.y() + (st.y() + 0.5) * pixel.height());
        const QPointF host(at.x() + inFrame.x() * at.width() / m.frame.width(),
                           at.y() + inFrame.y() * at.height() / m.frame.height());
        run(30, [&] { move(host); });
        EXPECT_NEAR(std::int16_t(atarist_peek_word(h, base - 344)), st.x(), 1) << "x";
        EXPECT_NEAR(std::int16_t(atarist_peek_word(h, base - 342)), st.y(), 1) << "y";
    }
}

const Mode kModes[] = {{"colour50", AtariSTEmulator::MonitorType::color, true, kColour50},
                       {"colour60", AtariSTEmulator::MonitorType::color, false, kColour60},
                       {"mono", AtariSTEmulator::MonitorType::mono, false, kHigh},
                       {"vdi", AtariSTEmulator::MonitorType::vdi, false, kHigh}};
std::string modeName(const testing::TestParamInfo<Mode> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Modes, EmuTosPicture, ::testing::ValuesIn(kModes), modeName);
INSTANTIATE_TEST_SUITE_P(Modes, EmuTosPointer, ::testing::ValuesIn(kModes), modeName);

} // namespace

