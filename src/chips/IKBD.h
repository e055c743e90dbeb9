// ACIA and IKBD keyboard processor: the output queue of bytes to the host
// side, delivered one at a time on the scheduler's IKBD event.
#pragma once

#include <cstdint>
#include <deque>

namespace zelvor {
class MFP68901;
class Scheduler;
}

namespace zelvor::ikbd {

class IKBD {
public:
    IKBD(MFP68901 *mfp, Scheduler *scheduler);
    virtual ~IKBD();
    IKBD(const IKBD &) = delete;
    IKBD &operator=(const IKBD &) = delete;

    virtual void reset();

    void queueByte(std::uint8_t byte);
    bool outputPending() const { return !queue.empty(); }
    void deliverByte(std::uint64_t clock);
    bool hasOutput() const { return dataFull; }
    std::uint8_t aciaReadData();
    void aciaWriteData(std::uint8_t value);

    void mouseMove(int dx, int dy);
    void mousePosition(int x, int y, int viewWidth, int viewHeight, double scale);
    void mouseButton(bool left, bool right);
    void setJoystick1(std::uint8_t bits) { joystick1 = bits; }
    void syncMouse() {}

    MFP68901 *mfp;
    Scheduler *scheduler;

    std::uint8_t emulatorStarted = 0;
    std::uint8_t emulatorPaused = 0;
    std::uint8_t mouseSync = 0;
    std::uint8_t mouseSyncEngaged = 0;
    std::uint8_t joystick1 = 0;
    bool leftButton = false, rightButton = false;
    int mouseX = 0, mouseY = 0;
    std::uint8_t lastCommand = 0;

private:
    void setAciaIrq(bool active);

    std::deque<std::uint8_t> queue;
    std::uint8_t data = 0;
    bool dataFull = false;
};

} // namespace zelvor::ikbd
