// ACIA and IKBD keyboard processor: host keys, mouse and joystick become
// IKBD bytes in an output queue that the scheduler hands to the ACIA one at a
// time (MFP channel 6); the CPU writes IKBD commands to the ACIA data port.
// A per-VBL mouse synchronisation steers the guest pointer to the host one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>

namespace zelvor {
class MFP68901;
class Mmu;
class Scheduler;
class VideoChip;
}

namespace zelvor::ikbd {

class IKBD {
public:
    enum MouseMode { kRelative = 0, kAbsolute = 1, kKeycode = 2 };
    enum JoystickMode { kJoyOff = 0, kJoyEvent = 1, kJoyInterrogate = 2, kJoyMonitor = 3,
                        kJoyFireButton = 4, kJoyKeycode = 5 };
    // Bound on bytes posted from other threads and not yet taken in.
    static constexpr std::size_t kInboxLimit = 4096;

    IKBD();
    explicit IKBD(MFP68901 *mfp);
    IKBD(MFP68901 *mfp, Scheduler *scheduler);
    virtual ~IKBD();
    IKBD(const IKBD &) = delete;
    IKBD &operator=(const IKBD &) = delete;

    virtual void reset();
    virtual void idle() {}
    virtual void dumpState();

    // Emulation thread: the keyboard processor's side.
    void queueByte(std::uint8_t byte);
    bool outputPending() const { return !output.empty(); }
    bool hasOutput() const { return !output.empty(); }
    std::size_t outputSize() const { return output.size(); }
    std::size_t inputSize() const { return input.size(); }
    void deliverByte();
    // The scheduler's form; delivery needs no time stamp.
    void deliverByte(std::uint64_t) { deliverByte(); }
    std::uint8_t aciaReadData();
    void aciaWriteData(std::uint8_t value);
    void syncMouse();
    // GEM's pointer from its Line-A variables: where it was last drawn, or
    // before a first motion where the VDI put it; false while the base is
    // not known.
    bool guestPointer(int &x, int &y) const;

    // Emulation thread: host input handed over by the machine.
    void mouseMove(int dx, int dy);
    void mouseButton(bool left, bool right);
    void mousePosition(int x, int y, int viewWidth, int viewHeight, double scale);
    void setJoystick1(std::uint8_t bits);

    // Any thread: a byte (a key code) for the output queue. It is taken in
    // on the emulation thread at the next delivery, ACIA access or VBL.
    void postByte(std::uint8_t byte);

    // Host clock of the clock commands; the tests give a fixed one.
    void setClockSource(std::time_t (*source)()) { clockSource = source ? source : defaultClock; }

    MFP68901 *mfp = nullptr;
    Scheduler *scheduler = nullptr;
    // Guest memory for the Line-A variables of the mouse synchronisation.
    const Mmu *bus = nullptr;
    std::uint32_t (*lineABase)() = nullptr;
    // The frames the host shows, for where GEM's screen lies in them.
    const VideoChip *video = nullptr;

    std::int32_t pendingX = 0, pendingY = 0;
    std::uint8_t buttons = 0;     // bit 1 left, bit 0 right
    std::uint8_t lastButtons = 0; // as last reported
    std::int32_t mouseMode = kRelative;
    bool mouseEnabled = true;
    std::int16_t absX = 0, absY = 0;
    std::int16_t absMaxX = 320, absMaxY = 200;
    bool yInverted = false;
    std::int32_t joystickMode = kJoyEvent;
    std::uint8_t joystick0 = 0, joystick1 = 0;
    std::uint8_t lastJoystick0 = 0, lastJoystick1 = 0;

    bool emulatorStarted = false;
    bool emulatorPaused = false;

    bool mouseSync = true;
    std::int32_t syncCounter = 0; // hysteresis, 0-5; 5: the guest is taken not to follow
    // VBLs the guest pointer has stood still under sync's motion, and how
    // many it may before the synchronisation lets go.
    static constexpr int kSyncPatience = 25;
    std::int32_t heldVbls = 0;
    // Whether the guest pointer has left 0, 0 since the reset.
    bool guestPointerSet = false;
    // VBLs the steering has asked a guest pointer still at 0, 0 to show
    // itself since the host pointer last came to a new point.
    std::int32_t unsetAsks = 0;
    // Written at VBL, read by the host for its pointer without the machine's lock.
    std::atomic<bool> mouseSyncEngaged{false};
    // The guest pointer before the motion sent since, which the next VBL
    // after the guest has read it judges by.
    std::int16_t lastGuestX = 0, lastGuestY = 0;
    std::int32_t sentX = 0, sentY = 0;
    // The host pointer as last reported: a point of a picture hostWidth x
    // hostHeight that shows the whole frame. Host state, kept over resets.
    std::int32_t hostX = 0, hostY = 0, hostWidth = 0, hostHeight = 0;
    // Where that point lies on GEM's screen, made again at every VBL so that
    // it follows resolution, frame rate and reset without host motion.
    std::int32_t targetX = 0, targetY = 0;
    bool targetValid = false;
    // Whether the host point rests where no motion of the user's hand took
    // it (it came with the pointer's entry, a window moved or resized under
    // it, or a reset since): a target of a resting point stays below GEM's
    // menu bar, whose titles drop their menus under a pointer.
    bool restingPoint = true;
    bool handMovedSincePoint = false;

    // Button changes made while the synchronisation steers the guest pointer
    // wait, each with the point it was made at, until the pointer is there:
    // GEM takes a click where its pointer is when the press arrives. None
    // waits more than kButtonWaitVbls VBLs after it was made.
    static constexpr int kButtonWaitVbls = 6;
    static constexpr int kButtonsWaitingMax = 16;
    struct WaitingButtons {
        std::uint8_t state;
        std::int32_t x, y;
        std::uint32_t madeAt; // vblCount then
    };
    std::array<WaitingButtons, kButtonsWaitingMax> buttonsWaiting{};
    int buttonsWaitingCount = 0;
    std::uint32_t vblCount = 0; // syncMouse calls, for the waits

    std::uint8_t lastRead = 0;

private:
    static std::time_t defaultClock() { return std::time(nullptr); }

    // The modes, motion and queued output the reset command restores; a
    // machine reset restores these and more.
    void resetModes();
    void armDelivery();
    // Appends a reply or report to the output queue and arms its delivery.
    void send(std::initializer_list<std::uint8_t> bytes);
    void sendRelativePacket();
    // A step of one pixel there and back, away from the screen's left edge:
    // motion the guest takes in without its pointer moving.
    void sendStepThereAndBack(int gx);
    // Sends the rest of a motion too large for one packet once the last
    // packet has been read.
    void sendRemainder();
    // Whether button changes wait for the steered pointer: only while the
    // synchronisation has GEM's pointer.
    bool buttonsMayWait() const;
    // Sends the changes the steering no longer holds (the guest has taken
    // another mouse mode, or the synchronisation has let go), in order.
    void sendButtonsNoLongerHeld();
    void sendButtons(std::uint8_t state);
    void sendWaitingButtons();
    // Sends the front change and those after it made at the same point.
    void sendFrontButtons();
    void parseCommand();
    void takeInbox();
    std::uint32_t guestLineABase() const;
    bool updateTarget();
    // The steering's judgement of the guest and its pointer, made afresh.
    void resetSteering();
    // The rows of GEM's menu bar: a line of its system font and its frame.
    int menuBarRows(std::uint32_t base) const;
    std::int16_t guestWord(std::uint32_t addr) const;
    void log(const std::string &text) const;

    std::deque<std::uint8_t> output;
    std::deque<std::uint8_t> input;
    std::time_t (*clockSource)() = defaultClock;

    std::mutex inboxMutex;
    std::deque<std::uint8_t> inbox;
    std::atomic<std::size_t> inboxCount{0};
};

} // namespace zelvor::ikbd
