// The ACIA and IKBD on a machine: command responses, mode commands and their
// log lines, mouse packets in each mode, joystick reports, the clock, byte
// delivery through MFP channel 6, the mouse synchronisation, and bytes posted
// from another thread.
#include "chips/IKBD.h"
#include "chips/MFP68901.h"
#include "chips/VideoChip.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/CpuHooks.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "../machine/TestRom.h"
#include "ikbd_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using zelvor::MFP68901;
using zelvor::Scheduler;
using zelvor::ikbd::IKBD;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint64_t kNever = Scheduler::kNever;
constexpr std::uint32_t kLineA = 0x20000; // where the tests put the Line-A variables

std::uint32_t g_base = 0;
std::uint32_t testLineABase() { return g_base; }

std::string body(const std::string &line) { return line.substr(line.find("] ") + 2); }

class Ikbd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.selectMonitor(0);
        std::string path = testrom::loopRom().write("ikbd.img");
        ASSERT_TRUE(m.loadRom(path.c_str()));
        std::remove(path.c_str());
        core().clock = 1000;
        s().reset();
        m.mfp->reset();
        g_base = 0;
        kb().lineABase = testLineABase;
        kb().setClockSource(ikbdtest::fixedClock);
        kb().reset();
    }
    void TearDown() override
    {
        kb().lineABase = zelvor::getLineABase;
        kb().setClockSource(nullptr);
        m.selectMonitor(0);
    }
    IKBD &kb() { return *m.ikbd; }
    MFP68901 &mfp() { return *m.mfp; }
    Scheduler &s() { return *m.sched; }
    zelvor::quarn::Quarn &core() { return *m.cpuController->core; }
    void send(const Bytes &bytes)
    {
        for (std::uint8_t b : bytes) kb().aciaWriteData(b);
    }
    // Everything queued, in order, as the CPU would read it.
    Bytes drain()
    {
        Bytes out;
        while (kb().outputPending()) out.push_back(kb().aciaReadData());
        return out;
    }
    void putWord(std::uint32_t addr, int v)
    {
        m.ram[addr] = std::uint8_t(v >> 8);
        m.ram[addr + 1] = std::uint8_t(v);
    }
    // Screen size and guest pointer as Line-A variables.
    void guestScreen(int w, int h)
    {
        g_base = kLineA;
        putWord(kLineA - 692, w - 1);
        putWord(kLineA - 690, h - 1);
    }
    void guestPointer(int x, int y)
    {
        putWord(kLineA - 344, x);
        putWord(kLineA - 342, y);
    }
    std::string lastLog()
    {
        std::vector<std::string> lines = zelvor::Logger::instance().lastLines(1);
        return lines.empty() ? std::string() : lines.back();
    }
    zelvor::AtariST m;
};

TEST_F(Ikbd, CommandResponses)
{
    struct Case {
        const char *what;
        Bytes command, reply;
    };
    const Bytes joy = {0xFD, 0x00, 0x00};
    const std::vector<Case> cases = {
        {"reset", {0x80, 0x01}, {0xF0}},
        {"reset needs its second byte to be 01", {0x80, 0x02}, {}},
        {"absolute mode, then interrogate", {0x09, 0x01, 0x40, 0x00, 0xC8, 0x0D}, {0xF7, 0x00, 0x00, 0xA0, 0x00, 0x64}},
        {"load position, then interrogate", {0x0E, 0x00, 0x01, 0x2C, 0x00, 0x32, 0x0D}, {0xF7, 0x00, 0x01, 0x2C, 0x00, 0x32}},
        {"zero the position", {0x0E, 0x00, 0x01, 0x2C, 0x00, 0x32, 0x01, 0x0D}, {0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"interrogate joystick", {0x16}, joy},
        {"button action takes a parameter", {0x07, 0x16, 0x16}, joy},
        {"threshold takes two", {0x0B, 0x16, 0x16, 0x16}, joy},
        {"scale takes two", {0x0C, 0x01, 0x02, 0x16}, joy},
        {"keycode mouse takes two", {0x0A, 0x16, 0x16, 0x16}, joy},
        {"monitor takes the rate", {0x17, 0x16, 0x16}, joy},
        {"joystick keycode takes six", {0x19, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16}, joy},
        {"set clock takes six", {0x1B, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16}, joy},
        {"unknown commands take one byte", {0x55, 0x00, 0x16}, joy},
        {"mouse off, then interrogate", {0x12, 0x0D}, {0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"clock in BCD", {0x1C}, {0xFC, 0x26, 0x12, 0x23, 0x10, 0x05, 0x09}},
    };
    for (const Case &c : cases) {
        kb().reset();
        send(c.command);
        EXPECT_EQ(drain(), c.reply) << c.what;
        EXPECT_EQ(kb().inputSize(), 0u) << c.what;
    }

    // The reset answer replaces whatever was waiting.
    kb().reset();
    kb().queueByte(0x1E);
    kb().queueByte(0x9E);
    kb().mouseButton(true, false);
    send({0x80, 0x01});
    EXPECT_EQ(drain(), Bytes{0xF0});
    EXPECT_EQ(kb().buttons, 0);
}

TEST_F(Ikbd, RepliesAreDeliveredWithoutOtherInput)
{
    // Every command that answers arms the delivery itself: with nothing else
    // queued its first byte reaches channel 6 10240 cycles later.
    struct Case {
        Bytes command;
        std::uint8_t first;
    };
    const std::vector<Case> cases = {
        {{0x80, 0x01}, 0xF0}, {{0x0D}, 0xF7}, {{0x16}, 0xFD}, {{0x1C}, 0xFC},
    };
    mfp().writeRegister(0xFFFA09, 0x40); // IERB: ACIA
    mfp().writeRegister(0xFFFA15, 0x40); // IMRB
    for (const Case &c : cases) {
        kb().reset();
        core().clock = 5000;
        s().dispatch();
        s().scheduleIkbdEvent();
        ASSERT_EQ(s().ikbdTime, kNever);
        send(c.command);
        EXPECT_EQ(s().ikbdTime, 5000u + 10240) << int(c.command[0]);
        core().clock = 5000 + 10240;
        s().dispatch();
        EXPECT_EQ(mfp().regs[MFP68901::IPRB], 0x40) << int(c.command[0]);
        EXPECT_EQ(m.read8(0xFFFC02), c.first);
        drain();
    }
}

TEST_F(Ikbd, ModeCommandsAndTheirLogLines)
{
    struct Case {
        Bytes command;
        int mouseMode, joystickMode;
        bool yInverted;
        const char *log; // nullptr: the command logs nothing
    };
    const std::vector<Case> cases = {
        {{0x08}, IKBD::kRelative, IKBD::kJoyEvent, false, "Mouse mode: RELATIVE"},
        {{0x09, 0x01, 0x40, 0x00, 0xC8}, IKBD::kAbsolute, IKBD::kJoyEvent, false, "Mouse mode: ABSOLUTE (max=320x200)"},
        {{0x0A, 0x01, 0x01}, IKBD::kKeycode, IKBD::kJoyEvent, false, "Mouse mode: KEYCODE"},
        {{0x0E, 0x00, 0x00, 0x05, 0x00, 0x06}, IKBD::kRelative, IKBD::kJoyEvent, false, "Load mouse position: (5,6)"},
        {{0x0F}, IKBD::kRelative, IKBD::kJoyEvent, true, "Mouse Y orientation: Y=0 at BOTTOM (inverted)"},
        {{0x0F, 0x10}, IKBD::kRelative, IKBD::kJoyEvent, false, "Mouse Y orientation: Y=0 at TOP (default)"},
        {{0x15, 0x14}, IKBD::kRelative, IKBD::kJoyEvent, false, "Joystick mode: EVENT"},
        {{0x15}, IKBD::kRelative, IKBD::kJoyInterrogate, false, "Joystick mode: INTERROGATION"},
        {{0x17, 0x0A}, IKBD::kRelative, IKBD::kJoyMonitor, false, "Joystick mode: MONITOR (rate=10)"},
        {{0x18}, IKBD::kRelative, IKBD::kJoyFireButton, false, "Joystick mode: FIRE BUTTON"},
        {{0x19, 1, 2, 3, 4, 5, 6}, IKBD::kRelative, IKBD::kJoyKeycode, false, "Joystick mode: KEYCODE"},
        {{0x1A}, IKBD::kRelative, IKBD::kJoyOff, false, "Joystick mode: OFF"},
        {{0x1B, 1, 2, 3, 4, 5, 6}, IKBD::kRelative, IKBD::kJoyEvent, false, "Set clock: ignored (using system time)"},
        {{0x16}, IKBD::kRelative, IKBD::kJoyEvent, false, "Interrogate joystick: joy0=0x0 joy1=0x0"},
        {{0x1C}, IKBD::kRelative, IKBD::kJoyEvent, false, "Interrogate clock: 2026-12-23 10:5:9"},
        {{0x12}, IKBD::kRelative, IKBD::kJoyEvent, false, nullptr},
        {{0x0B, 1, 1}, IKBD::kRelative, IKBD::kJoyEvent, false, nullptr},
    };
    for (const Case &c : cases) {
        kb().reset();
        zelvor::Logger::instance().clear();
        send(c.command);
        EXPECT_EQ(kb().mouseMode, c.mouseMode) << int(c.command[0]);
        EXPECT_EQ(kb().joystickMode, c.joystickMode) << int(c.command[0]);
        EXPECT_EQ(kb().yInverted, c.yInverted) << int(c.command[0]);
        if (c.log) {
            std::string line = lastLog();
            EXPECT_EQ(body(line), c.log);
            EXPECT_NE(line.find("[IKBD]"), std::string::npos);
        } else {
            EXPECT_EQ(zelvor::Logger::instance().count(), 0u) << int(c.command[0]);
        }
    }
    kb().reset();
    send({0x12});
    EXPECT_FALSE(kb().mouseEnabled);
    send({0x08});
    EXPECT_TRUE(kb().mouseEnabled) << "relative mode enables the mouse again";
}

TEST_F(Ikbd, CommandWaitsForItsParameters)
{
    kb().aciaWriteData(0x09);
    EXPECT_EQ(kb().inputSize(), 1u);
    EXPECT_EQ(kb().mouseMode, IKBD::kRelative);
    for (std::uint8_t b : {0x01, 0x40, 0x00}) {
        kb().aciaWriteData(b);
        EXPECT_EQ(kb().mouseMode, IKBD::kRelative) << "still waiting";
    }
    EXPECT_EQ(kb().inputSize(), 4u);
    kb().aciaWriteData(0xC8);
    EXPECT_EQ(kb().inputSize(), 0u);
    EXPECT_EQ(kb().mouseMode, IKBD::kAbsolute);
    EXPECT_EQ(kb().absMaxX, 320);
    EXPECT_EQ(kb().absMaxY, 200);
    EXPECT_EQ(kb().absX, 160);
    EXPECT_EQ(kb().absY, 100);
    // Odd maxima halve toward zero.
    send({0x09, 0x00, 0x07, 0x00, 0x03});
    EXPECT_EQ(kb().absX, 3);
    EXPECT_EQ(kb().absY, 1);
}

TEST_F(Ikbd, RelativePacketsSplitLargeMotion)
{
    // A motion too large for one packet goes on in the next ones, each sent
    // once the one before has been read, with no more host input. What the
    // host adds before the rest has gone adds to the rest.
    struct Step {
        int dx, dy;
        bool read; // whether the guest reads everything after the step
        Bytes packets;
    };
    struct Case {
        const char *what;
        Bytes setup;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"300 right", {}, {{300, 0, true, {0xF8, 0x7F, 0x00, 0xF8, 0x7F, 0x00, 0xF8, 0x2E, 0x00}}, {0, 0, true, {}}}},
        {"300 left, 5 down", {}, {{-300, 5, true, {0xF8, 0x80, 0x05, 0xF8, 0x80, 0x00, 0xF8, 0xD4, 0x00}}}},
        {"-128 fits one packet", {}, {{-128, -127, true, {0xF8, 0x80, 0x81}}, {0, 0, true, {}}}},
        {"motion before the rest adds to it", {}, {{200, 0, false, {}}, {10, -3, true, {0xF8, 0x7F, 0x00, 0xF8, 0x53, 0xFD}}}},
        {"inverted Y", {0x0F}, {{0, 5, true, {0xF8, 0x00, 0xFB}}, {3, -200, true, {0xF8, 0x03, 0x7F, 0xF8, 0x00, 0x49}}}},
        {"mouse off", {0x12}, {{50, 50, true, {}}}},
        {"keycode mode", {0x0A, 0x01, 0x01}, {{50, 50, true, {}}}},
    };
    for (const Case &c : cases) {
        kb().reset();
        send(c.setup);
        for (const Step &st : c.steps) {
            kb().mouseMove(st.dx, st.dy);
            if (st.read) {
                EXPECT_EQ(drain(), st.packets) << c.what << " " << st.dx << "," << st.dy;
            }
        }
    }

    // The rest is delivered like any byte: once the last byte of a packet
    // is read, the next packet's delivery is armed.
    kb().reset();
    kb().mouseMove(0, 400);
    for (int i = 0; i < 3; i++) kb().aciaReadData();
    EXPECT_TRUE(kb().outputPending());
    EXPECT_NE(s().ikbdTime, kNever) << "the rest waits for no host input";
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x00, 0x7F, 0xF8, 0x00, 0x7F, 0xF8, 0x00, 0x13}));
    EXPECT_EQ(kb().pendingY, 0);
}

TEST_F(Ikbd, ButtonsInRelativeAndAbsoluteMode)
{
    struct Step {
        bool left, right;
        Bytes packet;
    };
    const Step steps[] = {
        {true, false, {0xFA, 0x00, 0x00}}, {true, false, {}}, {true, true, {0xFB, 0x00, 0x00}},
        {false, true, {0xF9, 0x00, 0x00}}, {false, false, {0xF8, 0x00, 0x00}}, {false, false, {}},
    };
    for (const Step &st : steps) {
        kb().mouseButton(st.left, st.right);
        EXPECT_EQ(drain(), st.packet) << st.left << st.right;
    }
    // A button change rides along with motion in one packet.
    kb().buttons = 2;
    kb().mouseMove(1, 1);
    EXPECT_EQ(drain(), (Bytes{0xFA, 0x01, 0x01}));

    // Absolute mode keeps the state for the interrogation only; motion is clamped.
    kb().reset();
    send({0x09, 0x01, 0x40, 0x00, 0xC8});
    kb().mouseButton(true, false);
    kb().mouseMove(200, -150);
    EXPECT_EQ(drain(), Bytes{});
    send({0x0D});
    EXPECT_EQ(drain(), (Bytes{0xF7, 0x02, 0x01, 0x40, 0x00, 0x00}));
    send({0x0F});
    kb().mouseMove(-20, -30);
    send({0x0D});
    EXPECT_EQ(drain(), (Bytes{0xF7, 0x02, 0x01, 0x2C, 0x00, 0x1E})) << "inverted: Y grows when the mouse moves up";
    kb().mouseMove(-1000, 1000);
    send({0x0D});
    EXPECT_EQ(drain(), (Bytes{0xF7, 0x02, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(Ikbd, AbsoluteMotionStaysWithinTheMaxima)
{
    struct Case {
        Bytes maxima; // the four parameter bytes of $09
        int dx, dy;
        Bytes report; // $0D's answer afterwards
    };
    const std::vector<Case> cases = {
        {{0x00, 0x0A, 0x00, 0x0A}, 3, -2, {0xF7, 0x00, 0x00, 0x08, 0x00, 0x03}},
        {{0x00, 0x0A, 0x00, 0x0A}, 100, 100, {0xF7, 0x00, 0x00, 0x0A, 0x00, 0x0A}},
        {{0x00, 0x00, 0x00, 0x00}, 5, 5, {0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}},
        // Maxima above $7FFF: no room above 0, and no crash.
        {{0xFF, 0xFF, 0x80, 0x00}, 5, 5, {0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {{0xFF, 0xFF, 0x80, 0x00}, -5, -5, {0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        kb().reset();
        Bytes command = {0x09};
        command.insert(command.end(), c.maxima.begin(), c.maxima.end());
        send(command);
        kb().mouseMove(c.dx, c.dy);
        send({0x0D});
        EXPECT_EQ(drain(), c.report) << int(c.maxima[0]) << " " << c.dx << "," << c.dy;
    }
}

TEST_F(Ikbd, JoystickReports)
{
    zelvor::Logger::instance().clear();
    kb().setJoystick1(0x81);
    EXPECT_EQ(drain(), (Bytes{0xFF, 0x81}));
    EXPECT_EQ(body(lastLog()), "Joy1 state: 0x81 (U=1 D=0 L=0 R=0 F=1)");
    kb().setJoystick1(0x81);
    EXPECT_EQ(drain(), Bytes{}) << "unchanged";
    kb().setJoystick1(0x0C);
    EXPECT_EQ(drain(), (Bytes{0xFF, 0x0C}));
    EXPECT_EQ(body(lastLog()), "Joy1 state: 0xc (U=0 D=0 L=1 R=1 F=0)");
    kb().setJoystick1(0x00);
    EXPECT_EQ(drain(), (Bytes{0xFF, 0x00}));

    // Interrogation mode reports only when asked.
    send({0x15});
    kb().setJoystick1(0x02);
    EXPECT_EQ(drain(), Bytes{});
    send({0x16});
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x02}));
    EXPECT_EQ(body(lastLog()), "Interrogate joystick: joy0=0x0 joy1=0x2");
    send({0x1A});
    kb().setJoystick1(0x08);
    EXPECT_EQ(drain(), Bytes{}) << "joystick off";
}

TEST_F(Ikbd, DeliveryThroughTheAciaAndChannel6)
{
    mfp().writeRegister(0xFFFA09, 0x40); // IERB: ACIA
    mfp().writeRegister(0xFFFA15, 0x40); // IMRB
    EXPECT_EQ(m.read8(0xFFFC00), 0x02) << "nothing to read";
    core().clock = 2000;
    s().dispatch();
    kb().queueByte(0x1E);
    kb().queueByte(0x9E);
    EXPECT_EQ(s().ikbdTime, 2000u + 10240);
    EXPECT_EQ(m.read8(0xFFFC00), 0x83);
    EXPECT_FALSE(mfp().hasPendingInterrupt()) << "not delivered yet";
    EXPECT_EQ(mfp().regs[MFP68901::GPIP] & 0x10, 0x10);

    core().clock = 2000 + 10240;
    s().dispatch();
    EXPECT_EQ(mfp().regs[MFP68901::GPIP] & 0x10, 0) << "the ACIA pulls its line low";
    EXPECT_EQ(mfp().regs[MFP68901::IPRB], 0x40);
    EXPECT_TRUE(mfp().hasPendingInterrupt());

    EXPECT_EQ(m.read8(0xFFFC02), 0x1E);
    EXPECT_EQ(mfp().regs[MFP68901::GPIP] & 0x10, 0x10);
    EXPECT_EQ(mfp().regs[MFP68901::IPRB], 0);
    EXPECT_EQ(s().ikbdTime, s().clock + 10240) << "one byte left: armed again";
    EXPECT_EQ(m.read8(0xFFFC00), 0x83);

    core().clock = std::int64_t(s().ikbdTime);
    s().dispatch();
    EXPECT_EQ(mfp().regs[MFP68901::IPRB], 0x40);
    EXPECT_EQ(m.read8(0xFFFC02), 0x9E);
    EXPECT_EQ(m.read8(0xFFFC00), 0x02);
    // An empty queue gives the last byte again and leaves channel 6 clear.
    EXPECT_EQ(m.read8(0xFFFC02), 0x9E);
    EXPECT_EQ(mfp().regs[MFP68901::IPRB], 0);
    // The event still armed finds nothing to deliver and is not armed again.
    core().clock = std::int64_t(s().ikbdTime);
    s().dispatch();
    EXPECT_EQ(mfp().regs[MFP68901::IPRB], 0);
    EXPECT_EQ(s().ikbdTime, kNever);

    // With the channel disabled the line still falls but nothing is pending.
    mfp().writeRegister(0xFFFA09, 0x00);
    kb().queueByte(0x39);
    kb().deliverByte();
    EXPECT_EQ(mfp().regs[MFP68901::GPIP] & 0x10, 0);
    EXPECT_EQ(mfp().regs[MFP68901::IPRB], 0);
    // Delivery with an empty queue does nothing.
    kb().aciaReadData();
    kb().deliverByte();
    EXPECT_EQ(mfp().regs[MFP68901::GPIP] & 0x10, 0x10);
}

TEST_F(Ikbd, HostPositionMapsToTheGuestScreen)
{
    // The host point is one of a picture that shows the whole frame, at any
    // size; GEM's screen is the 640 x 400 area inside the colour borders
    // (96 left, 58 top, also in the shorter 60 Hz frame), the whole mono frame.
    enum Frame { k50Hz, k60Hz, kMono };
    struct Case {
        Frame frame;
        int screenW, screenH;
        int x, y, viewW, viewH;
        int targetX, targetY;
    };
    const Case cases[] = {
        {k50Hz, 640, 400, 96 + 320, 58 + 200, 832, 552, 320, 200},
        {k50Hz, 640, 400, 832, 516, 1664, 1104, 320, 200}, // a view twice the size
        {k50Hz, 320, 200, 96 + 320, 58 + 200, 832, 552, 160, 100},
        {k50Hz, 320, 200, 10, 10, 832, 552, 0, 0},       // in the left border
        {k50Hz, 320, 200, 831, 551, 832, 552, 319, 199}, // bottom right corner
        {k50Hz, 640, 200, 96 + 101, 58 + 101, 832, 552, 101, 50},
        {k60Hz, 320, 200, 96 + 320, 58 + 200, 832, 516, 160, 100},
        {k60Hz, 320, 200, 96 + 639, 58 + 399, 832, 516, 319, 199}, // GEM's last pixel
        {k60Hz, 320, 200, 831, 515, 832, 516, 319, 199},
        {k60Hz, 640, 400, 96 + 320, 276, 832, 552, 320, 200},     // the 516 rows drawn 552 tall
        {k60Hz, 320, 200, 294, 162, 1248, 774, 50, 25},           // one and a half times
        {kMono, 640, 400, 100, 300, 640, 400, 100, 300},
        {kMono, 640, 400, 100, 300, 1280, 800, 50, 150},
        {kMono, 640, 400, 639, 399, 640, 400, 639, 399},
    };
    for (const Case &c : cases) {
        m.selectMonitor(c.frame == kMono ? 1 : 0);
        m.video->setFrameRate(c.frame == k60Hz);
        kb().reset();
        guestScreen(c.screenW, c.screenH);
        // Brought by the hand's motion: a resting point's target keeps below the menu bar.
        kb().mouseMove(1, 1);
        kb().mousePosition(c.x, c.y, c.viewW, c.viewH, 1.0);
        const std::string what = std::to_string(c.frame) + ": " + std::to_string(c.x) + "," + std::to_string(c.y);
        EXPECT_TRUE(kb().targetValid) << what;
        EXPECT_EQ(kb().targetX, c.targetX) << what;
        EXPECT_EQ(kb().targetY, c.targetY) << what;
    }
    m.video->setFrameRate(false);
    m.selectMonitor(0);

    // No target without the Line-A base, the sync option, relative mode, or a view.
    struct Off {
        const char *what;
        std::uint32_t base;
        bool sync;
        Bytes command;
        int viewW;
    };
    const Off offs[] = {
        {"no Line-A base", 0, true, {}, 832},
        {"sync off", kLineA, false, {}, 832},
        {"absolute mode", kLineA, true, {0x09, 0x01, 0x40, 0x00, 0xC8}, 832},
        {"mouse off", kLineA, true, {0x12}, 832},
        {"empty view", kLineA, true, {}, 0},
    };
    for (const Off &o : offs) {
        kb().reset();
        kb().hostWidth = kb().hostHeight = 0; // no position from an earlier case
        guestScreen(640, 400);
        g_base = o.base;
        kb().mouseSync = o.sync;
        send(o.command);
        kb().mousePosition(400, 300, o.viewW, 552, 1.0);
        EXPECT_FALSE(kb().targetValid) << o.what;
    }
    kb().mouseSync = true;
}

TEST_F(Ikbd, MouseSynchronisationEngagesAndLetsGo)
{
    guestScreen(640, 400);
    guestPointer(100, 100);
    kb().syncMouse(); // learns where the pointer is
    EXPECT_FALSE(kb().mouseSyncEngaged);

    // Motion sent and followed by the guest pointer: sync engages. Motion
    // the guest has not read yet is not judged: a move just before a VBL
    // counts at the next one.
    kb().mouseMove(10, 0);
    kb().syncMouse();
    EXPECT_FALSE(kb().mouseSyncEngaged);
    EXPECT_EQ(kb().sentX, 10);
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x0A, 0x00}));
    guestPointer(110, 100);
    kb().syncMouse();
    EXPECT_TRUE(kb().mouseSyncEngaged);
    EXPECT_EQ(kb().sentX, 0);

    // While engaged host deltas send nothing.
    kb().mouseMove(5, 5);
    EXPECT_EQ(drain(), Bytes{});
    // A click while engaged lands where the pointer is: no held-back motion.
    kb().mouseButton(true, false);
    EXPECT_EQ(drain(), (Bytes{0xFA, 0x00, 0x00}));
    kb().mouseButton(false, false);
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x00, 0x00}));

    // The host position steers the guest pointer at each VBL until it is
    // there, with no more host motion; a guest that takes in every packet
    // is played here.
    int gx = 110, gy = 100;
    auto vbl = [&] {
        kb().syncMouse();
        Bytes packets = drain();
        for (std::size_t i = 0; i + 2 < packets.size(); i += 3) {
            gx += std::int8_t(packets[i + 1]);
            gy += std::int8_t(packets[i + 2]);
        }
        guestPointer(gx, gy);
        return packets;
    };
    // The whole way at once, in packets of at most 127 that follow each
    // other.
    kb().mousePosition(96 + 600, 58 + 110, 832, 552, 1.0); // target (600, 110)
    EXPECT_EQ(vbl(), (Bytes{0xF8, 0x7F, 0x0A, 0xF8, 0x7F, 0x00, 0xF8, 0x7F, 0x00, 0xF8, 0x6D, 0x00}));
    EXPECT_EQ(gx, 600);
    EXPECT_EQ(gy, 110);
    EXPECT_EQ(vbl(), Bytes{}) << "there";
    EXPECT_TRUE(kb().mouseSyncEngaged);

    // The frame changes under a still host pointer (50 to 60 Hz, 552 to 516
    // rows in the same picture): the target moves with it.
    m.video->setFrameRate(true);
    EXPECT_EQ(vbl(), (Bytes{0xF8, 0x00, 0xF5}));
    EXPECT_EQ(gy, 99);
    EXPECT_EQ(vbl(), Bytes{});
    m.video->setFrameRate(false);
    EXPECT_EQ(vbl(), (Bytes{0xF8, 0x00, 0x0B}));

    // So does a new resolution: 320 x 200 halves it.
    guestScreen(320, 200);
    EXPECT_EQ(vbl(), (Bytes{0xF8, 0x80, 0xC9, 0xF8, 0x80, 0x00, 0xF8, 0xD4, 0x00}));
    EXPECT_EQ(gx, 300);
    EXPECT_EQ(gy, 55);
    guestScreen(640, 400);

    // A reset lets go, but keeps where the host pointer is. GEM's pointer
    // reads 0, 0 until GEM takes in a motion (it draws the arrow in the
    // middle meanwhile): the steering has it take one, a step there and
    // back. Once it shows its pointer, the steering itself asks whether it
    // follows, and it gets there with no host motion at all.
    const Bytes stepRight = {0xF8, 0x01, 0x00, 0xF8, 0xFF, 0x00};
    kb().reset();
    EXPECT_FALSE(kb().mouseSyncEngaged);
    guestPointer(gx = 0, gy = 0);
    kb().syncMouse();
    EXPECT_EQ(drain(), stepRight) << "asked to take a motion in";
    guestPointer(gx = 320, gy = 200);
    EXPECT_EQ(vbl(), (Bytes{0xF8, 0x7F, 0xA6, 0xF8, 0x7F, 0x00, 0xF8, 0x1A, 0x00}));
    EXPECT_FALSE(kb().mouseSyncEngaged);
    EXPECT_EQ(vbl(), Bytes{});
    EXPECT_TRUE(kb().mouseSyncEngaged) << "it followed";
    EXPECT_EQ(gx, 600);
    EXPECT_EQ(gy, 110);

    // GEM busy: it holds the steering back and takes it in with a later
    // packet. Meanwhile the guest gets a step of one pixel there and back at
    // each VBL, and no new motion.
    const Bytes step = {0xF8, 0xFF, 0x00, 0xF8, 0x01, 0x00};
    kb().mousePosition(96 + 500, 58 + 110, 832, 552, 1.0);
    kb().syncMouse();
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x9C, 0x00}));
    for (int v = 1; v <= 2; v++) {
        kb().syncMouse();
        EXPECT_EQ(drain(), step) << v;
        EXPECT_EQ(kb().heldVbls, v);
    }
    guestPointer(gx = 500, gy);
    EXPECT_EQ(vbl(), Bytes{}) << "taken in: there";
    EXPECT_EQ(kb().heldVbls, 0);
    EXPECT_TRUE(kb().mouseSyncEngaged);

    // A guest that never follows (a program that reads the mouse itself):
    // after the steps of a while, sync lets go.
    kb().mousePosition(96 + 100, 58 + 110, 832, 552, 1.0);
    kb().syncMouse();
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x80, 0x00, 0xF8, 0x80, 0x00, 0xF8, 0x80, 0x00, 0xF8, 0xF0, 0x00}));
    for (int v = 1; v <= IKBD::kSyncPatience; v++) {
        kb().syncMouse();
        EXPECT_EQ(drain(), step) << v;
        EXPECT_TRUE(kb().mouseSyncEngaged) << v;
    }
    kb().syncMouse();
    EXPECT_EQ(drain(), Bytes{});
    EXPECT_FALSE(kb().mouseSyncEngaged);
    EXPECT_EQ(kb().syncCounter, 5);
    kb().syncMouse();
    EXPECT_EQ(drain(), Bytes{}) << "no steering once let go";
    kb().mouseMove(-3, 0);
    EXPECT_EQ(drain(), (Bytes{0xF8, 0xFD, 0x00})) << "host deltas flow again";
    kb().syncMouse();
    EXPECT_EQ(drain(), Bytes{}) << "and no steps for a guest known not to follow";

    // Motion into the screen's edge that the pointer cannot follow says
    // nothing about the guest: no letting go.
    kb().reset();
    kb().hostWidth = kb().hostHeight = 0; // no host position to steer to
    guestPointer(0, 50);
    kb().syncMouse();
    kb().mouseMove(-20, 0);
    EXPECT_EQ(drain(), (Bytes{0xF8, 0xEC, 0x00}));
    for (int v = 0; v <= IKBD::kSyncPatience; v++) {
        kb().syncMouse();
        drain();
    }
    EXPECT_EQ(kb().syncCounter, 0);
    EXPECT_EQ(kb().sentX, 0);

    // GEM reports its pointer at 0, 0 until it takes in its first motion,
    // and that motion can take the pointer from the middle of the screen
    // into the top left corner: at 0, 0 still, it is set there all the
    // same, and once the guest has had its patience the steering takes it
    // to the host pointer.
    kb().reset();
    guestPointer(0, 0);
    kb().mousePosition(96 + 8, 58 + 6, 832, 552, 1.0); // target (8, 6)
    kb().syncMouse();
    int inX = 320, inY = 200; // where GEM has its pointer
    bool taken = false;
    auto take = [&](const Bytes &packets) {
        for (std::size_t i = 0; i + 2 < packets.size(); i += 3) {
            inX = std::clamp(inX + std::int8_t(packets[i + 1]), 0, 639);
            inY = std::clamp(inY + std::int8_t(packets[i + 2]), 0, 399);
            taken = true;
        }
        if (taken) guestPointer(inX, inY);
    };
    kb().mouseMove(-400, -300);
    take(drain());
    ASSERT_EQ(inX, 0);
    ASSERT_EQ(inY, 0);
    for (int v = 0; v < IKBD::kSyncPatience + 5 && (inX != 8 || inY != 6); v++) {
        kb().syncMouse();
        take(drain());
    }
    EXPECT_EQ(inX, 8);
    EXPECT_EQ(inY, 6);
    kb().syncMouse();
    EXPECT_EQ(drain(), Bytes{});
    EXPECT_TRUE(kb().mouseSyncEngaged) << "it followed";

    // A target on the guest pointer sends nothing.
    kb().mouseSyncEngaged = true;
    guestPointer(320, 200);
    kb().mousePosition(96 + 320, 58 + 200, 832, 552, 1.0);
    kb().syncMouse();
    EXPECT_EQ(drain(), Bytes{});
    EXPECT_TRUE(kb().targetValid);

    // A guest that never shows its pointer (a program that reads the mouse
    // itself) is asked for a while only, and again once the host pointer
    // comes to another point.
    kb().reset();
    guestPointer(0, 0);
    auto asked = [&](int vbls) {
        int n = 0;
        for (int v = 0; v < vbls; v++) {
            kb().syncMouse();
            const Bytes packets = drain();
            EXPECT_TRUE(packets.empty() || packets == stepRight) << v;
            n += packets == stepRight;
        }
        return n;
    };
    EXPECT_EQ(asked(IKBD::kSyncPatience + 10), IKBD::kSyncPatience);
    kb().mousePosition(96 + 330, 58 + 200, 832, 552, 1.0);
    EXPECT_EQ(asked(3), 3);
    kb().hostWidth = kb().hostHeight = 0;
    kb().reset();
    EXPECT_EQ(asked(3), 0) << "no host point, nothing to aim at";

    // Without the Line-A base the synchronisation stays out of the way.
    kb().reset();
    g_base = 0;
    kb().mouseMove(4, 4);
    EXPECT_EQ(kb().sentX, 0);
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x04, 0x04}));
    kb().syncMouse();
    EXPECT_EQ(drain(), Bytes{});
}

// After a reset the host pointer rests in the window while the OS boots:
// the Line-A base is known well before GEM's VDI opens, and the asks for a
// first motion find no pointer to move. The VDI then puts its pointer in
// the middle of the screen while the copy the steering reads first
// stays at 0, 0 until a motion is drawn. The steering starts from the
// middle: GEM's arrow goes to the resting host point, and the first jump
// after, up towards the menu bar, never takes it into the bar (rows 0-18,
// where hovering over a title drops its menu) on its way.
TEST_F(Ikbd, AfterAResetTheSteeringStartsWhereTheVdiPutThePointer)
{
    const struct {
        const char *name;
        int monitor, width, height;    // GEM's screen
        int frameW, frameH, left, top; // the frame, and GEM's screen in it
        int scale;                     // frame pixels per GEM pixel
    } screens[] = {{"colour", 0, 320, 200, 832, 552, 96, 58, 2}, {"mono", 1, 640, 400, 640, 400, 0, 0, 1}};
    constexpr int kBarRows = 19;
    for (const auto &c : screens) {
        SCOPED_TRACE(c.name);
        m.selectMonitor(c.monitor);
        kb().reset();
        guestScreen(c.width, c.height);
        guestPointer(0, 0);
        putWord(kLineA - 602, 0);
        putWord(kLineA - 600, 0);
        // GEM as it takes packets once its VDI is open: the pointer moves
        // and stops at the screen's edges, and both copies follow.
        bool open = false;
        int x = 0, y = 0, lowestY = c.height;
        auto vbl = [&] {
            kb().syncMouse();
            const Bytes packets = drain();
            for (std::size_t i = 0; open && i + 2 < packets.size(); i += 3) {
                x = std::clamp(x + std::int8_t(packets[i + 1]), 0, c.width - 1);
                y = std::clamp(y + std::int8_t(packets[i + 2]), 0, c.height - 1);
                lowestY = std::min(lowestY, y);
                guestPointer(x, y);
                putWord(kLineA - 602, x);
                putWord(kLineA - 600, y);
            }
        };
        // The host pixel over GEM's pixel (gx, gy), in a view the frame's size.
        auto hostAt = [&](int gx, int gy) {
            kb().mousePosition(c.left + gx * c.scale, c.top + gy * c.scale, c.frameW, c.frameH, 1.0);
        };
        const int restX = c.width / 2, restY = c.height * 85 / 100;
        hostAt(restX, restY);
        for (int v = 0; v < 2 * IKBD::kSyncPatience; v++) vbl();
        open = true;
        x = c.width / 2 - 1;
        y = c.height / 2 - 1;
        putWord(kLineA - 602, x);
        putWord(kLineA - 600, y);
        for (int v = 0; v < 5; v++) vbl();
        EXPECT_EQ(x, restX) << "GEM's arrow goes to the resting host pointer";
        EXPECT_EQ(y, restY);
        EXPECT_TRUE(kb().mouseSyncEngaged);

        // The jump as the screen sends it: its motion in host pixels, then
        // the new point.
        const int toX = c.width * 3 / 10, toY = c.height * 15 / 100;
        lowestY = c.height;
        kb().mouseMove((toX - restX) * c.scale, (toY - restY) * c.scale);
        vbl();
        hostAt(toX, toY);
        for (int v = 0; v < 5; v++) vbl();
        EXPECT_EQ(x, toX);
        EXPECT_EQ(y, toY);
        EXPECT_GE(lowestY, kBarRows) << "the arrow passed over the menu bar";
    }
}

// The host point at rest where no motion of the hand took it (the pointer's
// entry, the picture moved under it, a reset since): its target keeps below
// GEM's menu bar, a line of the system font and its frame, whose titles drop
// their menus under the arrow. The hand's motion onto the bar takes the
// arrow there. The steering itself goes there in one packet, so that a path
// from the bar to a point below it leaves the bar at once.
TEST_F(Ikbd, ARestingPointsTargetKeepsBelowTheMenuBar)
{
    constexpr int kTopLeft = 0; // host pixel of the frame's top left corner
    struct Case {
        const char *what;
        int cellHeight;       // of the system font, in the Line-A variables
        bool hand;            // the hand's motion brought the point
        bool thenStill;       // then a new point without motion (the picture moved)
        bool thenReset;       // then the machine's reset or the reset command
        int hostX, hostY;     // in a view of the 50 Hz frame's size
        int targetX, targetY; // on a 320 x 200 screen
    };
    const Case cases[] = {
        {"entered over the bar, 8-pixel font", 8, false, false, false, 96 + 60, 58 + 4, 30, 11},
        {"entered over the bar, 16-pixel font", 16, false, false, false, 96 + 60, 58 + 4, 30, 19},
        {"a font not yet set: the taller bar", 0, false, false, false, 96 + 60, 58 + 4, 30, 19},
        {"over the border above the screen", 8, false, false, false, 96 + 60, kTopLeft, 30, 11},
        {"below the bar, at rest", 8, false, false, false, 96 + 60, 58 + 40, 30, 20},
        {"moved onto the bar by the hand", 8, true, false, false, 96 + 60, 58 + 4, 30, 2},
        {"then the picture moved under it", 8, true, true, false, 96 + 60, 58 + 4, 32, 11},
        {"then a reset", 8, true, false, true, 96 + 60, 58 + 4, 30, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kb().reset();
        guestScreen(320, 200);
        putWord(kLineA - 46, c.cellHeight);
        if (c.hand) kb().mouseMove(-3, -2);
        kb().mousePosition(c.hostX, c.hostY, 832, 552, 1.0);
        if (c.thenStill) kb().mousePosition(c.hostX + 4, c.hostY, 832, 552, 1.0);
        if (c.thenReset) {
            send({0x80, 0x01});
            drain();
            kb().mousePosition(c.hostX, c.hostY, 832, 552, 1.0);
        }
        EXPECT_TRUE(kb().targetValid);
        EXPECT_EQ(kb().targetX, c.targetX);
        EXPECT_EQ(kb().targetY, c.targetY);
    }

    // Steered from the bar (where the hand left GEM's arrow before the
    // reset) to a resting point over it: out of the bar with the first
    // packet, and along no title.
    kb().reset();
    guestScreen(320, 200);
    putWord(kLineA - 46, 8);
    kb().mouseSyncEngaged = true;
    guestPointer(20, 3);
    kb().mousePosition(96 + 2 * 200, 58 + 2 * 2, 832, 552, 1.0); // over the bar at 200, 2
    kb().syncMouse();
    const Bytes packets = drain();
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(std::int8_t(packets[2]), 8) << "to row 11 in the first packet";
    EXPECT_EQ(std::int8_t(packets[5]), 0);
}

// The OS resets the keyboard processor as it boots, after the ST's own
// Control+Alternate+Delete too, which resets no chip: the steering starts
// over as at the machine's reset, so that a guest judged not to follow while
// it booted is asked again, and GEM's arrow goes to the resting host
// pointer from where the VDI puts it.
TEST_F(Ikbd, TheResetCommandStartsTheSteeringOver)
{
    guestScreen(320, 200);
    guestPointer(35, 29);
    kb().mousePosition(96 + 70, 58 + 58, 832, 552, 1.0); // on 35, 29
    kb().syncCounter = 5;                               // let go while the OS booted
    kb().mouseSyncEngaged = false;
    kb().guestPointerSet = true;
    send({0x80, 0x01});
    EXPECT_EQ(drain(), (Bytes{0xF0}));
    EXPECT_EQ(kb().syncCounter, 0);
    EXPECT_FALSE(kb().mouseSyncEngaged);
    EXPECT_FALSE(kb().guestPointerSet);
    // GEM comes up with its arrow in the middle: the steering asks it over.
    guestPointer(0, 0);
    putWord(kLineA - 602, 159);
    putWord(kLineA - 600, 99);
    kb().syncMouse();
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x84, 0xBA})) << "from the middle to the resting point";
}

// A guest that takes in every packet, as GEM does: its pointer moves by each
// packet's motion, and it notes each change of the buttons with where its
// pointer is when the change arrives.
struct PlayedGuest {
    struct Change {
        std::uint8_t buttons;
        int x, y;
        bool operator==(const Change &) const = default;
    };
    int x = 0, y = 0;
    std::uint8_t buttons = 0;
    std::vector<Change> changes;
    void take(const Bytes &packets)
    {
        for (std::size_t i = 0; i + 2 < packets.size(); i += 3) {
            ASSERT_EQ(packets[i] & 0xFC, 0xF8) << "not a relative packet at " << i;
            x += std::int8_t(packets[i + 1]);
            y += std::int8_t(packets[i + 2]);
            const std::uint8_t now = packets[i] & 3;
            if (now != buttons) changes.push_back({now, x, y});
            buttons = now;
        }
    }
};

void PrintTo(const PlayedGuest::Change &c, std::ostream *os)
{
    *os << "buttons " << int(c.buttons) << " at " << c.x << "," << c.y;
}

TEST_F(Ikbd, ButtonChangesWaitForTheSteeredPointer)
{
    using Change = PlayedGuest::Change;
    guestScreen(640, 400);
    PlayedGuest guest;
    auto vbl = [&] {
        kb().syncMouse();
        Bytes packets = drain();
        guest.take(packets);
        guestPointer(guest.x, guest.y);
        return packets;
    };
    // The host point over GEM's pixel (x, y), sent through the machine's
    // input queue as the screen sends it.
    auto hostAt = [&](int x, int y) { m.mousePosition(96 + x, 58 + y, 832, 552, 1.0); };
    auto engage = [&](int x, int y) {
        kb().reset();
        guest = PlayedGuest{x, y, 0, {}};
        guestPointer(x, y);
        hostAt(x, y);
        m.drainInput();
        kb().syncMouse();
        kb().mouseMove(1, 0);
        vbl();
        vbl();
        ASSERT_TRUE(kb().mouseSyncEngaged);
        hostAt(x, y);
        m.drainInput();
        vbl();
        ASSERT_EQ(guest.x, x);
        guest.changes.clear();
    };

    // A jump, then a click at once: both changes wait for the pointer, then
    // go in their own packets, the press at the point, then the release.
    engage(20, 380);
    hostAt(600, 30);
    m.mouseButton(true, false);
    m.mouseButton(false, false);
    m.drainInput();
    EXPECT_EQ(kb().buttonsWaitingCount, 2);
    EXPECT_EQ(drain(), Bytes{}) << "nothing before the pointer is on its way";
    EXPECT_EQ(vbl(), (Bytes{0xF8, 0x7F, 0x80, 0xF8, 0x7F, 0x80, 0xF8, 0x7F, 0xA2, 0xF8, 0x7F, 0x00, 0xF8, 0x48, 0x00}));
    EXPECT_TRUE(guest.changes.empty()) << "the buttons stay up on the way";
    EXPECT_EQ(vbl(), (Bytes{0xFA, 0x00, 0x00, 0xF8, 0x00, 0x00})) << "there: the click";
    EXPECT_EQ(guest.changes, (std::vector<Change>{{2, 600, 30}, {0, 600, 30}}));
    EXPECT_EQ(kb().buttonsWaitingCount, 0);

    // Several changes of both buttons keep their order; a change made once
    // the pointer is there goes at once.
    guest.changes.clear();
    hostAt(100, 200);
    for (auto [left, right] : {std::pair{true, false}, {true, true}, {false, true}, {false, false}})
        m.mouseButton(left, right);
    m.drainInput();
    vbl();
    vbl();
    EXPECT_EQ(guest.changes, (std::vector<Change>{{2, 100, 200}, {3, 100, 200}, {1, 100, 200}, {0, 100, 200}}));
    m.mouseButton(true, false);
    m.drainInput();
    EXPECT_EQ(drain(), (Bytes{0xFA, 0x00, 0x00})) << "on the point: no wait";
    m.mouseButton(false, false);
    m.drainInput();
    EXPECT_EQ(drain(), (Bytes{0xF8, 0x00, 0x00}));

    // A drag after a jump: the press lands where it was made, the pointer
    // then goes on with the button down, and the release lands at its end.
    guest.changes.clear();
    hostAt(500, 50);
    m.mouseButton(true, false);
    hostAt(300, 300);
    m.mouseButton(false, false);
    m.drainInput();
    vbl();
    EXPECT_EQ(guest.x, 500) << "to the press's point first";
    EXPECT_EQ(guest.y, 50);
    vbl();
    vbl();
    EXPECT_EQ(guest.changes, (std::vector<Change>{{2, 500, 50}, {0, 300, 300}}));

    // A guest that does not take the motion in (busy, or stuck): what was
    // made goes anyway, kButtonWaitVbls VBLs after it was made, in order,
    // each change in a packet of its own: a click at one point, and a drag
    // whose release was made at another point than its press.
    const struct {
        const char *what;
        int releaseX, releaseY;
    } stuck[] = {{"a click", 10, 10}, {"a drag", 200, 300}};
    for (const auto &c : stuck) {
        engage(300, 200);
        hostAt(10, 10);
        m.mouseButton(true, false);
        hostAt(c.releaseX, c.releaseY);
        m.mouseButton(false, false);
        m.drainInput();
        for (int v = 1; v < IKBD::kButtonWaitVbls; v++) {
            kb().syncMouse();
            const Bytes packets = drain();
            for (std::size_t i = 0; i < packets.size(); i += 3) EXPECT_EQ(packets[i], 0xF8) << c.what << ", VBL " << v;
        }
        kb().syncMouse();
        const Bytes late = drain();
        const Bytes first(late.begin(), late.begin() + std::ptrdiff_t(std::min<std::size_t>(late.size(), 6)));
        EXPECT_EQ(first, (Bytes{0xFA, 0x00, 0x00, 0xF8, 0x00, 0x00})) << c.what;
        EXPECT_EQ(kb().buttonsWaitingCount, 0) << c.what;
    }

    // Nothing waits where the synchronisation does not steer: let go (a
    // program that reads the mouse itself), switched off (as the capture
    // does), or turned off while a change waits (it goes first, in order).
    struct Off {
        const char *what;
        std::function<void()> letGo;
        bool beforeThePress;
    };
    const Off offs[] = {
        {"let go", [&] { kb().mouseSyncEngaged = false; }, true},
        {"sync off", [&] { kb().mouseSync = false; }, true},
        {"sync off while waiting", [&] { kb().mouseSync = false; }, false},
        {"no Line-A base", [&] { g_base = 0; }, true},
    };
    for (const Off &o : offs) {
        engage(300, 200);
        hostAt(10, 10);
        m.drainInput();
        if (o.beforeThePress) o.letGo();
        kb().mouseButton(true, false);
        if (!o.beforeThePress) {
            EXPECT_EQ(drain(), Bytes{}) << o.what;
            o.letGo();
        }
        kb().mouseButton(false, false);
        EXPECT_EQ(drain(), (Bytes{0xFA, 0x00, 0x00, 0xF8, 0x00, 0x00})) << o.what;
        EXPECT_EQ(kb().buttonsWaitingCount, 0) << o.what;
        kb().mouseSync = true;
        guestScreen(640, 400);
    }
    // Waiting, then the synchronisation lets go at a VBL: the change goes then.
    engage(300, 200);
    hostAt(10, 10);
    m.drainInput();
    kb().mouseButton(true, false);
    kb().mouseSync = false;
    kb().syncMouse();
    EXPECT_EQ(drain(), (Bytes{0xFA, 0x00, 0x00}));
    kb().mouseSync = true;
    // Waiting, then sync turned off and the host pointer moved on before
    // the VBL: the change goes first, where it was made, then the motion.
    engage(300, 200);
    hostAt(10, 10);
    m.drainInput();
    kb().mouseButton(true, false);
    kb().mouseSync = false;
    kb().mouseMove(40, 0);
    EXPECT_EQ(drain(), (Bytes{0xFA, 0x00, 0x00, 0xFA, 0x28, 0x00})) << "the press, then the motion with the button down";
    kb().mouseSync = true;

    // The guest takes the mouse in absolute mode while a press waits: the
    // release made after the switch is the state it reads, not the press.
    engage(300, 200);
    hostAt(10, 10);
    m.mouseButton(true, false);
    m.drainInput();
    send({0x09, 0x01, 0x40, 0x00, 0xC8});
    m.mouseButton(false, false);
    m.drainInput();
    kb().syncMouse();
    EXPECT_EQ(drain(), Bytes{});
    send({0x0D});
    const Bytes report = drain();
    ASSERT_EQ(report.size(), 6u);
    EXPECT_EQ(report[1], 0x00) << "the buttons the absolute report gives";

    // A reset forgets what waits.
    engage(300, 200);
    hostAt(10, 10);
    m.drainInput();
    kb().mouseButton(true, false);
    send({0x80, 0x01});
    EXPECT_EQ(kb().buttonsWaitingCount, 0);
    EXPECT_EQ(drain(), (Bytes{0xF0}));
}

TEST_F(Ikbd, ResetKeepsMaximaAndOptions)
{
    mfp().setGpipBit(4, false);
    send({0x09, 0x00, 0x64, 0x00, 0x32, 0x0F, 0x1A});
    kb().mouseSync = false;
    kb().emulatorStarted = true;
    kb().queueByte(0x01);
    kb().aciaWriteData(0x09);
    kb().reset();
    EXPECT_EQ(kb().mouseMode, IKBD::kRelative);
    EXPECT_EQ(kb().joystickMode, IKBD::kJoyEvent);
    EXPECT_FALSE(kb().yInverted);
    EXPECT_EQ(kb().absX, 0);
    EXPECT_EQ(kb().absMaxX, 100);
    EXPECT_EQ(kb().absMaxY, 50);
    EXPECT_FALSE(kb().mouseSync);
    EXPECT_TRUE(kb().emulatorStarted);
    EXPECT_FALSE(kb().outputPending());
    EXPECT_EQ(kb().inputSize(), 0u);
    EXPECT_EQ(mfp().regs[MFP68901::GPIP] & 0x10, 0x10);
}

TEST_F(Ikbd, BytesPostedFromAnotherThread)
{
    // Another thread posts while this one delivers and reads: every byte
    // arrives once, in order.
    constexpr int kBytes = 3000;
    std::atomic<bool> finished{false};
    std::thread poster([&] {
        for (int i = 0; i < kBytes; i++) kb().postByte(std::uint8_t(i * 7));
        finished = true;
    });
    Bytes got;
    for (int spins = 0; !finished; spins++) {
        if (spins % 3 == 0) kb().syncMouse();
        kb().deliverByte();
        while (kb().outputPending()) got.push_back(kb().aciaReadData());
    }
    poster.join();
    kb().syncMouse();
    while (kb().outputPending()) got.push_back(kb().aciaReadData());
    ASSERT_EQ(got.size(), std::size_t(kBytes));
    for (int i = 0; i < kBytes; i++) ASSERT_EQ(got[std::size_t(i)], std::uint8_t(i * 7)) << i;

    // Taken in at the VBL and armed for delivery.
    s().scheduleIkbdEvent();
    ASSERT_EQ(s().ikbdTime, kNever);
    kb().postByte(0x2A);
    EXPECT_FALSE(kb().outputPending()) << "not yet taken in";
    kb().syncMouse();
    EXPECT_TRUE(kb().outputPending());
    EXPECT_EQ(s().ikbdTime, s().clock + 10240);
    drain();

    // A stalled emulation thread keeps the inbox bounded.
    for (std::size_t i = 0; i < IKBD::kInboxLimit + 100; i++) kb().postByte(0x11);
    kb().syncMouse();
    EXPECT_EQ(kb().outputSize(), IKBD::kInboxLimit);
    kb().postByte(0x22);
    kb().reset();
    kb().syncMouse();
    EXPECT_FALSE(kb().outputPending()) << "reset empties the inbox too";
}

TEST_F(Ikbd, StateDump)
{
    kb().mouseMove(3, -2);
    kb().mouseButton(true, false);
    kb().aciaWriteData(0x09);
    kb().emulatorStarted = true;
    zelvor::Logger::instance().clear();
    kb().dumpState();
    std::vector<std::string> lines = zelvor::Logger::instance().lines();
    ASSERT_EQ(lines.size(), 12u);
    std::string rule;
    for (int i = 0; i < 42; i++) rule += "─";
    const char *expect[11] = {nullptr, "│ IKBD STATE", nullptr, "│ Mouse Mode: RELATIVE",
                              "│ Pending Delta: (0, 0)", "│ Mouse Buttons: L=1 R=0",
                              "│ Output Buffer: 6 bytes", "│ Input Buffer: 1 bytes",
                              "│ Mouse Enabled: YES", "│ Emulator Started: YES", "│ Emulator Paused: NO"};
    EXPECT_EQ(body(lines[0]), "┌" + rule);
    EXPECT_EQ(body(lines[2]), "├" + rule);
    for (int i = 1; i < 11; i++) {
        if (expect[i]) {
            EXPECT_EQ(body(lines[std::size_t(i)]), expect[i]);
        }
    }
    EXPECT_EQ(body(lines[11]), "└" + rule);
    for (const std::string &l : lines) EXPECT_NE(l.find("[ACIA]"), std::string::npos);
}

} // namespace
