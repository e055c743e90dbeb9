#include "IKBD.h"

#include "../machine/AtariST.h"
#include "../machine/CpuHooks.h"
#include "../machine/Logger.h"
#include "../machine/Scheduler.h"
#include "MFP68901.h"
#include "VideoChip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelvor::ikbd {

namespace {

constexpr int kAciaLine = 4;    // GPIP line of the ACIA interrupt, active low
constexpr int kAciaChannel = 6; // its bit in the B registers

// Offsets of the Line-A variables the mouse synchronisation reads.
constexpr std::uint32_t kScreenMaxX = 692;  // width - 1
constexpr std::uint32_t kScreenMaxY = 690;  // height - 1
constexpr std::uint32_t kPointerX = 344;
constexpr std::uint32_t kPointerY = 342;
// The VDI's own place of the pointer: it puts it in the middle of the screen
// when it opens its workstation, and the mouse handler moves it before the
// pair above, which reads 0, 0 until GEM has drawn a first motion.
constexpr std::uint32_t kVdiPointerX = 602;
constexpr std::uint32_t kVdiPointerY = 600;
// The height of a character cell of the screen's system font.
constexpr std::uint32_t kCellHeight = 46;

std::uint8_t bcd(int v) { return std::uint8_t((v / 10) << 4 | (v % 10)); }

} // namespace

IKBD::IKBD() : IKBD(nullptr, nullptr) {}

IKBD::IKBD(MFP68901 *mfp) : IKBD(mfp, nullptr) {}

IKBD::IKBD(MFP68901 *mfp, Scheduler *scheduler) : mfp(mfp), scheduler(scheduler), lineABase(getLineABase) {}

IKBD::~IKBD() = default;

void IKBD::log(const std::string &text) const { Logger::instance().log("IKBD", text); }

void IKBD::resetModes()
{
    pendingX = pendingY = 0;
    buttons = lastButtons = 0;
    mouseMode = kRelative;
    mouseEnabled = true;
    yInverted = false;
    joystickMode = kJoyEvent;
    joystick0 = joystick1 = lastJoystick0 = lastJoystick1 = 0;
    buttonsWaitingCount = 0;
    output.clear();
}

void IKBD::resetSteering()
{
    syncCounter = 0;
    heldVbls = 0;
    guestPointerSet = false;
    unsetAsks = 0;
    mouseSyncEngaged = false;
    lastGuestX = lastGuestY = 0;
    sentX = sentY = 0;
    targetX = targetY = 0;
    targetValid = false;
    // Whatever the hand did before, the OS that comes up has not seen it.
    restingPoint = true;
    handMovedSincePoint = false;
}

void IKBD::reset()
{
    resetModes();
    absX = absY = 0;
    resetSteering();
    input.clear();
    {
        std::lock_guard<std::mutex> guard(inboxMutex);
        inbox.clear();
        inboxCount.store(0, std::memory_order_release);
    }
    if (mfp) mfp->setGpipBit(kAciaLine, true);
}

void IKBD::armDelivery()
{
    if (scheduler) scheduler->scheduleIkbdEvent();
}

void IKBD::queueByte(std::uint8_t byte) { send({byte}); }

void IKBD::send(std::initializer_list<std::uint8_t> bytes)
{
    output.insert(output.end(), bytes);
    armDelivery();
}

void IKBD::postByte(std::uint8_t byte)
{
    std::lock_guard<std::mutex> guard(inboxMutex);
    // A stalled emulation thread must not let the inbox grow without bound.
    if (inbox.size() >= kInboxLimit) return;
    inbox.push_back(byte);
    inboxCount.store(inbox.size(), std::memory_order_release);
}

void IKBD::takeInbox()
{
    // The lock is taken only when another thread has posted something.
    if (inboxCount.load(std::memory_order_acquire) == 0) return;
    std::deque<std::uint8_t> posted;
    {
        std::lock_guard<std::mutex> guard(inboxMutex);
        posted.swap(inbox);
        inboxCount.store(0, std::memory_order_release);
    }
    if (posted.empty()) return;
    output.insert(output.end(), posted.begin(), posted.end());
    armDelivery();
}

void IKBD::deliverByte()
{
    takeInbox();
    if (output.empty()) return;
    if (mfp) {
        mfp->setGpipBit(kAciaLine, false);
        mfp->raiseChannel(kAciaChannel, false);
    }
}

std::uint8_t IKBD::aciaReadData()
{
    takeInbox();
    if (!output.empty()) {
        lastRead = output.front();
        output.pop_front();
    }
    if (mfp) {
        mfp->setGpipBit(kAciaLine, true);
        mfp->clearChannel(kAciaChannel, false);
    }
    if (!output.empty()) armDelivery();
    else sendRemainder();
    return lastRead;
}

void IKBD::sendRemainder()
{
    // The keyboard processor goes on with the motion by itself: the rest
    // must not wait for the host's next event, which may never come.
    if (mouseMode == kRelative && mouseEnabled && (pendingX != 0 || pendingY != 0)) sendRelativePacket();
}

void IKBD::sendRelativePacket()
{
    int dx = pendingX, dy = pendingY;
    if (dx == 0 && dy == 0 && buttons == lastButtons) return;
    lastButtons = buttons;
    // One packet carries at most 127 (or -128) per axis; the rest goes in
    // the next packets, once this one has been read.
    int sx = std::clamp(dx, -128, 127);
    // Inverted, the Y byte is the negated delta: limit it so that the byte
    // still holds it (-(-128) would turn an upward move into a downward one).
    int sy = yInverted ? std::clamp(dy, -127, 128) : std::clamp(dy, -128, 127);
    pendingX = dx - sx;
    pendingY = dy - sy;
    send({std::uint8_t(0xF8 | buttons), std::uint8_t(sx), std::uint8_t(yInverted ? -sy : sy)});
}

void IKBD::sendStepThereAndBack(int gx)
{
    const std::uint8_t header = std::uint8_t(0xF8 | buttons);
    const std::uint8_t step = gx > 0 ? 0xFF : 0x01;
    lastButtons = buttons;
    send({header, step, 0, header, std::uint8_t(-step), 0});
}

void IKBD::mouseMove(int dx, int dy)
{
    if (dx != 0 || dy != 0) {
        restingPoint = false;
        handMovedSincePoint = true;
    }
    if (!mouseEnabled) return;
    // A change the steering held and no longer holds (sync turned off or let
    // go meanwhile) goes before this motion: after it, it would land where
    // the motion took the pointer.
    sendButtonsNoLongerHeld();
    switch (mouseMode) {
    case kRelative:
        if (mouseSync && guestLineABase()) {
            // While synchronised the pointer follows the host position only:
            // host motion is dropped, and what waits is the steering's own.
            if (mouseSyncEngaged) return;
            sentX += dx;
            sentY += dy;
        }
        pendingX += dx;
        pendingY += dy;
        sendRelativePacket();
        break;
    case kAbsolute: {
        // The guest sets the maxima; one that reads negative here leaves no
        // room above 0 (and must not reach clamp as a bound below its floor).
        int maxX = std::max(0, int(absMaxX)), maxY = std::max(0, int(absMaxY));
        absX = std::int16_t(std::clamp(absX + dx, 0, maxX));
        absY = std::int16_t(std::clamp(yInverted ? absY - dy : absY + dy, 0, maxY));
        break;
    }
    default: break;
    }
}

void IKBD::mouseButton(bool left, bool right)
{
    if (!mouseEnabled) return;
    const std::uint8_t state = std::uint8_t((left ? 2 : 0) | (right ? 1 : 0));
    // Changes held before go first: sent later, they would undo this one.
    sendButtonsNoLongerHeld();
    if (mouseMode != kRelative) {
        buttons = state;
        return;
    }
    int gx = 0, gy = 0;
    const bool away = buttonsMayWait() && targetValid && guestPointer(gx, gy) && (gx != targetX || gy != targetY);
    if (buttonsWaitingCount == 0 && !away) {
        buttons = state;
        if (buttons != lastButtons) sendRelativePacket();
        return;
    }
    // On its way, or behind a change that is: it waits its turn, so that
    // presses and releases reach the guest in the order they were made.
    const WaitingButtons *last = buttonsWaitingCount > 0 ? &buttonsWaiting[std::size_t(buttonsWaitingCount - 1)] : nullptr;
    if (state == (last ? last->state : buttons)) return;
    WaitingButtons change{state, targetX, targetY, vblCount};
    if (!targetValid && last) change = {state, last->x, last->y, vblCount};
    if (buttonsWaitingCount == kButtonsWaitingMax) sendWaitingButtons();
    buttonsWaiting[std::size_t(buttonsWaitingCount++)] = change;
}

bool IKBD::buttonsMayWait() const
{
    return mouseSync && mouseSyncEngaged && mouseEnabled && mouseMode == kRelative && guestLineABase() != 0;
}

void IKBD::sendButtonsNoLongerHeld()
{
    if (buttonsWaitingCount > 0 && !buttonsMayWait()) sendWaitingButtons();
}

void IKBD::sendButtons(std::uint8_t state)
{
    buttons = state;
    if (mouseMode != kRelative || !mouseEnabled || state == lastButtons) return;
    lastButtons = state;
    // A packet of its own, without motion: the change lands where the
    // pointer is, and a release never shares the press's packet.
    send({std::uint8_t(0xF8 | state), 0, 0});
}

void IKBD::sendWaitingButtons()
{
    for (int i = 0; i < buttonsWaitingCount; i++) sendButtons(buttonsWaiting[std::size_t(i)].state);
    buttonsWaitingCount = 0;
}

void IKBD::sendFrontButtons()
{
    const WaitingButtons front = buttonsWaiting[0];
    int n = 0;
    while (n < buttonsWaitingCount && buttonsWaiting[std::size_t(n)].x == front.x &&
           buttonsWaiting[std::size_t(n)].y == front.y)
        sendButtons(buttonsWaiting[std::size_t(n++)].state);
    std::copy(buttonsWaiting.begin() + n, buttonsWaiting.begin() + buttonsWaitingCount, buttonsWaiting.begin());
    buttonsWaitingCount -= n;
}

std::uint32_t IKBD::guestLineABase() const { return lineABase ? lineABase() : 0; }

std::int16_t IKBD::guestWord(std::uint32_t addr) const
{
    // Side-effect free: a wrong base must never reach a chip or fault the guest.
    if (!bus) return 0;
    return std::int16_t(bus->peek8(addr & 0xFFFFFF) << 8 | bus->peek8((addr + 1) & 0xFFFFFF));
}

void IKBD::mousePosition(int x, int y, int viewWidth, int viewHeight, double)
{
    if (viewWidth <= 0 || viewHeight <= 0) return;
    if (x != hostX || y != hostY || viewWidth != hostWidth || viewHeight != hostHeight) {
        unsetAsks = 0;
        // A new point that no motion of the hand came with rests there.
        if (!handMovedSincePoint) restingPoint = true;
    }
    handMovedSincePoint = false;
    hostX = x;
    hostY = y;
    hostWidth = viewWidth;
    hostHeight = viewHeight;
    updateTarget();
}

bool IKBD::updateTarget()
{
    targetValid = false;
    std::uint32_t base = guestLineABase();
    if (hostWidth <= 0 || hostHeight <= 0 || !mouseEnabled || mouseMode != kRelative || !mouseSync || !base)
        return false;
    float w = float(guestWord(base - kScreenMaxX)) + 1.0f;
    float h = float(guestWord(base - kScreenMaxY)) + 1.0f;
    if (w < 1.0f || h < 1.0f) return false;
    // Without a video chip the picture is taken to show GEM's screen alone.
    VideoChip::ScreenArea area = video ? video->screenArea()
                                       : VideoChip::ScreenArea{hostWidth, hostHeight, 0, 0, hostWidth, hostHeight};
    if (area.width <= 0 || area.height <= 0) return false;
    // The centre of the host pixel, in frame pixels, then in GEM's pixels.
    float fx = (float(hostX) + 0.5f) * float(area.frameWidth) / float(hostWidth);
    float fy = (float(hostY) + 0.5f) * float(area.frameHeight) / float(hostHeight);
    float gx = (fx - float(area.left)) * w / float(area.width);
    float gy = (fy - float(area.top)) * h / float(area.height);
    targetX = std::clamp(int(std::floor(gx)), 0, int(w) - 1);
    targetY = std::clamp(int(std::floor(gy)), 0, int(h) - 1);
    // A menu drops when the user moves the pointer onto the bar, never as
    // the steering takes GEM's arrow to a resting host point: that point's
    // target stays below the bar, and the path there with it (GEM's arrow
    // leaves the bar with the first packet, which moves up to 127 rows).
    if (restingPoint) targetY = std::min(std::max(targetY, menuBarRows(base)), int(h) - 1);
    targetValid = true;
    return true;
}

int IKBD::menuBarRows(std::uint32_t base) const
{
    // 8 or 16 rows; a value not yet set takes the taller.
    int cell = guestWord(base - kCellHeight);
    if (cell < 8 || cell > 16) cell = 16;
    return cell + 3;
}

bool IKBD::guestPointer(int &x, int &y) const
{
    std::uint32_t base = guestLineABase();
    if (!base) return false;
    x = guestWord(base - kPointerX);
    y = guestWord(base - kPointerY);
    // Before GEM has drawn a motion its arrow is where the VDI put it (the
    // middle), not at 0, 0: steering from 0, 0 would send it across the
    // menu bar. At 0, 0 indeed, the VDI's place is 0, 0 or newer.
    if (x == 0 && y == 0) {
        x = guestWord(base - kVdiPointerX);
        y = guestWord(base - kVdiPointerY);
    }
    return true;
}

void IKBD::syncMouse()
{
    takeInbox();
    vblCount++;
    int gx = 0, gy = 0;
    std::uint32_t base = guestLineABase();
    if (!mouseSync || !guestPointer(gx, gy)) {
        sendWaitingButtons();
        return;
    }
    sendButtonsNoLongerHeld();
    // The pointer is slow, or stuck: a change goes once it has waited its
    // time (the front one is the oldest).
    while (buttonsWaitingCount > 0 && vblCount - buttonsWaiting[0].madeAt >= std::uint32_t(kButtonWaitVbls))
        sendFrontButtons();
    // Motion still queued has not reached the guest: whether its pointer
    // follows is judged, and it is steered again, once the guest has read it
    // all. A move just before this VBL would else count as not followed.
    if (!output.empty()) return;
    if (sentX != 0 || sentY != 0) {
        // One axis that moved with its motion is enough: the other may have
        // run into the screen's edge.
        const bool followed = (sentX != 0 && gx != lastGuestX) || (sentY != 0 && gy != lastGuestY);
        if (followed) {
            heldVbls = 0;
            if (syncCounter-- <= 0) {
                syncCounter = 0;
                mouseSyncEngaged = true;
            }
        } else {
            // Motion sent but the pointer stood still: the guest does not
            // follow, or not yet. GEM holds back motion that comes while it
            // is busy (EmuTOS for up to nine frames while it opens a
            // drop-down menu or sets up its desktop) and takes it in with the
            // next packet after. So unless the guest is known not to follow,
            // it gets a step of one pixel there and back (away from an edge)
            // at each VBL, and no new motion, until it follows or is taken
            // to be a program that reads the mouse itself.
            if (syncCounter < 5 && ++heldVbls <= kSyncPatience) {
                sendStepThereAndBack(gx);
                return;
            }
            heldVbls = 0;
            // Motion into the screen's edge says nothing about the guest.
            const int maxX = guestWord(base - kScreenMaxX), maxY = guestWord(base - kScreenMaxY);
            auto intoEdge = [](int at, int sent, int max) {
                return sent == 0 || (sent < 0 && at <= 0) || (sent > 0 && at >= max);
            };
            if (!intoEdge(gx, sentX, maxX) || !intoEdge(gy, sentY, maxY)) {
                mouseSyncEngaged = false;
                syncCounter = 5;
            } else {
                // The edges hold the pointer where the motion took it: it is
                // set, even at 0, 0, where GEM keeps it before any motion.
                guestPointerSet = true;
            }
        }
        sentX = sentY = 0;
    }
    lastGuestX = std::int16_t(gx);
    lastGuestY = std::int16_t(gy);
    // 0, 0 until GEM's VDI has put its pointer in the middle of the screen.
    guestPointerSet = guestPointerSet || gx != 0 || gy != 0;
    // The guest has taken in all the motion: a button change waiting for
    // the pointer goes once it is at the point the change was made at.
    sendButtonsNoLongerHeld();
    if (buttonsWaitingCount > 0 && buttonsWaiting[0].x == gx && buttonsWaiting[0].y == gy) sendFrontButtons();
    // The pointer is steered the whole way at once, in as many packets as
    // the jump needs; while a button change waits, to that change's point
    // first. Before the guest has shown that it follows (after a reset, or
    // a host pointer that has not moved since the OS came up), the steering
    // itself asks it, once the guest has a pointer; a guest taken not to
    // follow is left alone.
    const bool ask = syncCounter < 5 && guestPointerSet;
    bool aimed = updateTarget();
    int toX = targetX, toY = targetY;
    if (buttonsWaitingCount > 0) {
        toX = buttonsWaiting[0].x;
        toY = buttonsWaiting[0].y;
        aimed = true;
    }
    // Until GEM's VDI has opened (or for a guest that keeps no pointer
    // there) the pointer reads 0, 0 and the steering has nothing to aim
    // from. A host point known (the first one after a start may come with
    // no motion at all, a jump into the window), a step there and back has
    // GEM take a motion in, at each VBL for a while, as it may be busy.
    if (!guestPointerSet && !mouseSyncEngaged && syncCounter < 5 && aimed && unsetAsks < kSyncPatience) {
        unsetAsks++;
        sendStepThereAndBack(gx);
        return;
    }
    if ((mouseSyncEngaged || ask) && aimed && (toX != gx || toY != gy)) {
        pendingX = sentX = toX - gx;
        pendingY = sentY = toY - gy;
        sendRelativePacket();
    }
}

void IKBD::setJoystick1(std::uint8_t bits)
{
    joystick1 = bits;
    if (joystickMode != kJoyEvent || bits == lastJoystick1) return;
    char text[80];
    std::snprintf(text, sizeof text, "Joy1 state: 0x%x (U=%d D=%d L=%d R=%d F=%d)", bits, bits & 1,
                  (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1, (bits >> 7) & 1);
    log(text);
    lastJoystick1 = bits;
    send({0xFF, bits});
}

void IKBD::aciaWriteData(std::uint8_t value)
{
    takeInbox();
    input.push_back(value);
    parseCommand();
}

void IKBD::parseCommand()
{
    if (input.empty()) return;
    std::uint8_t command = input.front();
    std::size_t length = 1;
    switch (command) {
    case 0x80: case 0x07: case 0x17: length = 2; break;
    case 0x0A: case 0x0B: case 0x0C: length = 3; break;
    case 0x09: length = 5; break;
    case 0x0E: length = 6; break;
    case 0x19: case 0x1B: length = 7; break;
    default: break;
    }
    // A command waits until all its parameter bytes have arrived.
    if (input.size() < length) return;
    std::uint8_t p[7] = {};
    for (std::size_t i = 0; i < length; i++) p[i] = input[i];
    input.erase(input.begin(), input.begin() + std::ptrdiff_t(length));
    auto word = [&](int i) { return std::int16_t(p[i] << 8 | p[i + 1]); };
    char text[96];

    switch (command) {
    case 0x80:
        if (p[1] != 0x01) break;
        resetModes();
        // The keyboard processor starts over, as at the machine's reset: so
        // does the steering, for the OS that resets it as it boots (the
        // ST's own Control+Alternate+Delete resets no chip).
        resetSteering();
        // The reset answer is sent like any other byte: a guest waiting for
        // it must not depend on a key or a mouse move to arm the delivery.
        send({0xF0});
        break;
    case 0x01:
        pendingX = pendingY = 0;
        absX = absY = 0;
        break;
    case 0x08:
        mouseMode = kRelative;
        mouseEnabled = true;
        log("Mouse mode: RELATIVE\n");
        break;
    case 0x09:
        absMaxX = word(1);
        absMaxY = word(3);
        mouseMode = kAbsolute;
        absX = std::int16_t(absMaxX / 2);
        absY = std::int16_t(absMaxY / 2);
        std::snprintf(text, sizeof text, "Mouse mode: ABSOLUTE (max=%dx%d)\n", absMaxX, absMaxY);
        log(text);
        break;
    case 0x0A:
        mouseMode = kKeycode;
        log("Mouse mode: KEYCODE\n");
        break;
    case 0x0D:
        send({0xF7, buttons, std::uint8_t(std::uint16_t(absX) >> 8), std::uint8_t(absX),
              std::uint8_t(std::uint16_t(absY) >> 8), std::uint8_t(absY)});
        break;
    case 0x0E:
        absX = word(2);
        absY = word(4);
        std::snprintf(text, sizeof text, "Load mouse position: (%d,%d)\n", absX, absY);
        log(text);
        break;
    case 0x0F:
        yInverted = true;
        log("Mouse Y orientation: Y=0 at BOTTOM (inverted)\n");
        break;
    case 0x10:
        yInverted = false;
        log("Mouse Y orientation: Y=0 at TOP (default)\n");
        break;
    case 0x12: mouseEnabled = false; break;
    case 0x14:
        joystickMode = kJoyEvent;
        log("Joystick mode: EVENT\n");
        break;
    case 0x15:
        joystickMode = kJoyInterrogate;
        log("Joystick mode: INTERROGATION\n");
        break;
    case 0x16:
        std::snprintf(text, sizeof text, "Interrogate joystick: joy0=0x%x joy1=0x%x\n", joystick0, joystick1);
        log(text);
        send({0xFD, joystick0, joystick1});
        break;
    case 0x17:
        joystickMode = kJoyMonitor;
        std::snprintf(text, sizeof text, "Joystick mode: MONITOR (rate=%d)\n", p[1]);
        log(text);
        break;
    case 0x18:
        joystickMode = kJoyFireButton;
        log("Joystick mode: FIRE BUTTON\n");
        break;
    case 0x19:
        joystickMode = kJoyKeycode;
        log("Joystick mode: KEYCODE\n");
        break;
    case 0x1A:
        joystickMode = kJoyOff;
        log("Joystick mode: OFF\n");
        break;
    case 0x1B: log("Set clock: ignored (using system time)\n"); break;
    case 0x1C: {
        std::time_t now = clockSource();
        std::tm t{};
        localtime_r(&now, &t);
        int year = t.tm_year + 1900, month = t.tm_mon + 1;
        std::snprintf(text, sizeof text, "Interrogate clock: %d-%d-%d %d:%d:%d\n", year, month, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        log(text);
        send({0xFC, bcd(year % 100), bcd(month), bcd(t.tm_mday), bcd(t.tm_hour), bcd(t.tm_min),
              bcd(t.tm_sec)});
        break;
    }
    default: break; // $07, $0B, $0C and unknown commands
    }
}

void IKBD::dumpState()
{
    static const char *kModes[3] = {"RELATIVE", "ABSOLUTE", "KEYCODE"};
    std::string dashes;
    for (int i = 0; i < 42; i++) dashes += "─";
    auto line = [](const std::string &text) { Logger::instance().log("ACIA", text); };
    line("┌" + dashes);
    line("│ IKBD STATE");
    line("├" + dashes);
    line(std::string("│ Mouse Mode: ") + kModes[std::clamp(mouseMode, 0, 2)]);
    line("│ Pending Delta: (" + std::to_string(pendingX) + ", " + std::to_string(pendingY) + ")");
    std::string mouseButtons = "│ Mouse Buttons: L=";
    mouseButtons += (buttons & 2) ? '1' : '0';
    mouseButtons += " R=";
    mouseButtons += (buttons & 1) ? '1' : '0';
    line(mouseButtons);
    line("│ Output Buffer: " + std::to_string(output.size()) + " bytes");
    line("│ Input Buffer: " + std::to_string(input.size()) + " bytes");
    line(std::string("│ Mouse Enabled: ") + (mouseEnabled ? "YES" : "NO"));
    line(std::string("│ Emulator Started: ") + (emulatorStarted ? "YES" : "NO"));
    line(std::string("│ Emulator Paused: ") + (emulatorPaused ? "YES" : "NO"));
    line("└" + dashes);
}

} // namespace zelvor::ikbd
