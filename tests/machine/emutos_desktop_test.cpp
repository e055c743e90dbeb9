// EmuTOS on the whole machine, through the bridge only: it reaches the GEM
// desktop, and mouse and keyboard input reach the OS. The screen is judged
// by properties of the OS's own screen memory that a broken boot does not
// have (the menu bar with its separator line, the patterned desktop with the
// named drive icons on it), and the last video frame must show that screen
// memory; desktops spoilt from it (no icons, or not where the drives go) are
// refused. The frame and the screen memory are saved as PNG files in the
// build folder.
#include "machine/atarist_bridge.h"
#include "DesktopJudge.h"
#include "MachineView.h"
#include "TestRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace desktopjudge;
using namespace machineview;

std::string outputPath(const std::string &name) { return std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/" + name; }

// The box around the pixels that differ between two pictures of one size;
// maxX is -1 when none does.
struct Box {
    int minX, maxX, minY, maxY;
};

template <class Picture> Box changedBox(const Picture &before, const Picture &after)
{
    Box b{after.width, -1, after.height, -1};
    for (int y = 0; y < after.height; y++)
        for (int x = 0; x < after.width; x++)
            if (before.at(x, y) != after.at(x, y)) {
                b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
            }
    return b;
}

std::string logText()
{
    char *text = atarist_log_get_text();
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

struct Config {
    const char *name;
    std::size_t ram;
    int monitor;
    bool pal;      // the ROM's configuration word asks for 50 Hz
    int frameRate; // what the OS leaves the video chip at
};

// The image as shipped is the US one, which runs its colour screen at 60 Hz;
// bit 0 of the OS header's configuration word ($1C) makes it a 50 Hz one.
std::string romFor(const Config &c)
{
    if (!c.pal) return KORVALDEN_TEST_ROM;
    std::string path = outputPath(std::string("etos-pal-") + c.name + ".img"); // one per test: they run at once
    return testrom::writePalCopy(KORVALDEN_TEST_ROM, path) ? path : KORVALDEN_TEST_ROM;
}

void PrintTo(const Config &c, std::ostream *os) { *os << c.name; }

class EmuTosDesktop : public ::testing::TestWithParam<Config> {
protected:
    void SetUp() override
    {
        h = atarist_create();
        ASSERT_NE(h, nullptr);
        const Config &c = GetParam();
        atarist_set_ram_size(h, c.ram);
        atarist_set_monitor_type(h, c.monitor);
        ASSERT_TRUE(atarist_load_rom(h, romFor(c).c_str()));
        atarist_clear_stop_request();
        atarist_hard_reset(h);
        atarist_resume(h);
    }
    void TearDown() override
    {
        atarist_set_monitor_type(h, 0);
        atarist_destroy(h);
    }
    void frames(int n)
    {
        for (int i = 0; i < n && !atarist_stop_requested(); i++) atarist_run_frame(h);
    }
    // Runs until the desktop is on the screen; the frame count, or -1.
    int bootToDesktop(int limit)
    {
        for (int f = 0; f < limit; f += 25) {
            frames(25);
            if (judgeDesktop(readScreen(h)).ok) return f + 25;
        }
        return -1;
    }
    atarist_handle h = nullptr;
};

TEST_P(EmuTosDesktop, ReachesTheDesktopAndTakesMouseAndKeyboard)
{
    const std::string name = GetParam().name;
    atarist_log_clear();
    int reached = bootToDesktop(3000);
    Screen screen = readScreen(h);
    saveScreen(screen, outputPath("emutos-" + name + "-screen.png"));
    saveFrame(readFrame(h), outputPath("emutos-" + name + "-frame.png"));
    ASSERT_GE(reached, 0) << judgeDesktop(screen).why << "; PC=" << std::hex << atarist_cpu_get_pc(h)
                          << "; see " << outputPath("emutos-" + name + "-screen.png");
    EXPECT_FALSE(atarist_stop_requested()) << "double fault at " << std::hex << atarist_stop_reason();
    std::string log = logText();
    EXPECT_EQ(log.find("DOUBLE FAULT"), std::string::npos);
    EXPECT_NE(atarist_peek_long(h, 0x380), kCrashMagic) << "an exception the OS did not expect reached its crash handler";
    EXPECT_EQ(atarist_get_frame_rate(h), GetParam().frameRate);
    frames(50);

    // The mouse: relative moves reach the OS, which draws its pointer elsewhere.
    Screen before = readScreen(h);
    Frame beforeFrame = readFrame(h);
    for (int i = 0; i < 20; i++) {
        atarist_mouse_move(h, 4, 3);
        frames(2);
    }
    frames(20);
    Screen after = readScreen(h);
    const Box moved = changedBox(before, after);
    ASSERT_GE(moved.maxX, 0) << "the screen did not change after the mouse moved";
    EXPECT_GE(moved.maxX - moved.minX, 30) << "the pointer moved right";
    EXPECT_GE(moved.maxY - moved.minY, 25) << "the pointer moved down";
    EXPECT_TRUE(judgeDesktop(after).ok) << "the desktop stays";
    // And the pointer moved in the picture the video chip hands out.
    Frame afterFrame = readFrame(h);
    ASSERT_EQ(afterFrame.width, beforeFrame.width);
    ASSERT_EQ(afterFrame.height, beforeFrame.height);
    const Box movedInFrame = changedBox(beforeFrame, afterFrame);
    ASSERT_GE(movedInFrame.maxX, 0) << "the frame did not change after the mouse moved";
    EXPECT_GE(movedInFrame.maxX - movedInFrame.minX, 30) << "the pointer moved right in the frame";
    EXPECT_GE(movedInFrame.maxY - movedInFrame.minY, 25) << "the pointer moved down in the frame";

    // The keyboard: the BIOS code of 'z' (scan code $2C, ASCII $7A) lands in RAM.
    auto countCode = [&] {
        int n = 0;
        const std::uint32_t top = std::uint32_t(atarist_peek_long(h, 0x42E));
        for (std::uint32_t a = 0x400; a + 4 <= top; a += 2) n += atarist_peek_long(h, a) == 0x002C007Au;
        return n;
    };
    int codesBefore = countCode();
    atarist_key_down(h, 0x2C);
    frames(3);
    atarist_key_up(h, 0x2C);
    frames(10);
    EXPECT_GT(countCode(), codesBefore) << "the key press reached the keyboard buffer";
    EXPECT_FALSE(atarist_stop_requested());

    // The last frame shows that desktop.
    frames(50);
    Screen last = readScreen(h);
    Frame frame = readFrame(h);
    saveScreen(last, outputPath("emutos-" + name + "-screen.png"));
    saveFrame(frame, outputPath("emutos-" + name + "-frame.png"));
    const DesktopVerdict seen = judgeDesktop(last);
    EXPECT_TRUE(seen.ok) << seen.why;
    EXPECT_EQ(frameShowsScreen(frame, last), "") << "see " << outputPath("emutos-" + name + "-frame.png");
    EXPECT_NE(atarist_peek_long(h, 0x380), kCrashMagic);

    // Desktops made from this one without the drive icons in their place are refused.
    if (!seen.ok) return;
    auto paint = [&](Screen &s, int x0, int y0, int x1, int y1, const std::function<int(int, int)> &colour) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) s.set(x, y, colour(x, y));
    };
    auto pattern = [&](int x, int y) { return seen.pattern.at(x, y); };
    const Icon first = *std::min_element(seen.icons.begin(), seen.icons.end(), [](const Icon &a, const Icon &b) {
        return std::make_pair(a.y0, a.x0) < std::make_pair(b.y0, b.x0);
    });
    struct Spoil {
        const char *what;
        std::function<void(Screen &)> apply;
    };
    const Spoil spoils[] = {
        {"a plain 50% dither",
         [&](Screen &s) { paint(s, 0, seen.top, s.width, s.height, [](int x, int y) { return (x + y) & 1; }); }},
        {"noise",
         [&](Screen &s) {
             std::uint32_t seed = 1;
             auto bit = [&](int, int) { return int((seed = seed * 1103515245u + 12345u) >> 30 & 1); };
             paint(s, 0, seen.top, s.width, s.height, bit);
         }},
        {"the pattern over the icons",
         [&](Screen &s) {
             for (const Icon &i : seen.icons) paint(s, i.x0, i.y0, i.x1, i.y1, pattern);
         }},
        {"the icons as solid blocks",
         [&](Screen &s) {
             for (const Icon &i : seen.icons) paint(s, i.x0, i.y0, i.x1, i.y1, [](int, int) { return 1; });
         }},
        {"the names without pictures",
         [&](Screen &s) {
             for (const Icon &i : seen.icons) paint(s, i.x0, i.y0, i.x1, i.nameTop, pattern);
         }},
        {"the icons on the right",
         [&](Screen &s) {
             paint(s, 0, seen.top, s.width, s.height, [&](int x, int y) { return last.at(s.width - 1 - x, y); });
         }},
        {"one drive icon",
         [&](Screen &s) {
             for (const Icon &i : seen.icons)
                 if (i.x0 != first.x0 || i.y0 != first.y0) paint(s, i.x0, i.y0, i.x1, i.y1, pattern);
         }},
    };
    for (const Spoil &spoil : spoils) {
        Screen spoilt = last;
        spoil.apply(spoilt);
        EXPECT_FALSE(judgeDesktop(spoilt).ok) << spoil.what;
    }
}

// A move too large for one IKBD packet, as a quick hand gives the capture
// (no mouse synchronisation) in one poll, reaches GEM whole: the keyboard
// processor sends the rest in the packets after, with no more host input.
// With the program's driver cartridge, which tells where GEM keeps its
// pointer.
TEST_P(EmuTosDesktop, TakesAMoveTooLargeForOnePacketWhole)
{
    atarist_install_hdd_driver(h);
    atarist_hard_reset(h);
    atarist_resume(h);
    ASSERT_GE(bootToDesktop(3000), 0) << judgeDesktop(readScreen(h)).why;
    frames(50);
    atarist_set_mouse_sync(h, false);
    // Into the bottom left corner in small steps, each of one packet. The
    // moves stay below the menu bar: GEM holds back motion while it drops
    // down a menu the pointer passes over.
    const int bottom = readScreen(h).height - 1;
    for (int i = 0; i < 20; i++) {
        atarist_mouse_move(h, -50, 50);
        frames(2);
    }
    int x = -1, y = -1;
    ASSERT_TRUE(atarist_get_gem_pointer(h, &x, &y));
    ASSERT_EQ(x, 0);
    ASSERT_EQ(y, bottom);
    // In two packets and in three, on either axis and both ways.
    const std::pair<int, int> moves[] = {{300, -150}, {-290, 140}, {200, -130}, {-200, 0}};
    int toX = x, toY = y;
    for (const auto &[dx, dy] : moves) {
        atarist_mouse_move(h, dx, dy);
        toX += dx;
        toY += dy;
        frames(10);
        ASSERT_TRUE(atarist_get_gem_pointer(h, &x, &y));
        EXPECT_EQ(x, toX) << "after " << dx << "," << dy;
        EXPECT_EQ(y, toY) << "after " << dx << "," << dy;
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, EmuTosDesktop,
                         ::testing::Values(Config{"colour-1mb", 0x100000, 0, false, 60},
                                           Config{"colour-50hz-1mb", 0x100000, 0, true, 50},
                                           Config{"colour-50hz-4mb", 0x400000, 0, true, 50},
                                           Config{"colour-4mb", 0x400000, 0, false, 60},
                                           Config{"mono-1mb", 0x100000, 1, false, 71},
                                           Config{"mono-4mb", 0x400000, 1, false, 71}),
                         [](const ::testing::TestParamInfo<Config> &info) {
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

} // namespace
