// MFP 68901: GPIP, interrupt controller and the four timers. Timer expiry is
// timed by the scheduler; the MFP keeps the registers and the channel logic.
#pragma once

#include <cstdint>

namespace zelvor {

class Scheduler;

class MFP68901 {
public:
    // Register file order of the 68901 (register n at $FFFA01 + 2n).
    enum Reg {
        GPIP, AER, DDR, IERA, IERB, IPRA, IPRB, ISRA, ISRB, IMRA, IMRB, VR,
        TACR, TBCR, TCDCR, TADR, TBDR, TCDR, TDDR, SCR, UCR, RSR, TSR, UDR, kRegCount
    };
    // Interrupt channels (bit n of the B registers, n - 8 of the A registers).
    enum Channel {
        kCentronics = 0, kDcd = 1, kCts = 2, kBlitter = 3, kTimerD = 4, kTimerC = 5,
        kAcia = 6, kFdc = 7, kTimerB = 8, kTxError = 9, kTxEmpty = 10, kRxError = 11,
        kRxFull = 12, kTimerA = 13, kRing = 14, kMono = 15
    };

    struct Timer {
        std::uint8_t control = 0;
        std::uint32_t count = 0; // current count; its low byte is the counter register
        std::uint8_t data = 0;
    };

    explicit MFP68901(Scheduler *scheduler);
    ~MFP68901();

    void reset();
    void setMonitorType(bool colour);

    std::uint8_t readRegister(std::uint32_t addr);
    void writeRegister(std::uint32_t addr, std::uint8_t value);

    void timerAExpired() { timerExpired(0, kTimerA); }
    void timerBExpired() { timerExpired(1, kTimerB); }
    void timerCExpired() { timerExpired(2, kTimerC); }
    void timerDExpired() { timerExpired(3, kTimerD); }

    // Raises a channel when it is enabled (IER), as the chip's edge logic does.
    void raise(int channel);
    // GPIP input bit; an active edge raises the bit's channel.
    void setGpipInput(int bit, bool high);
    // GPIP input level only, no edge processing.
    void setGpipBit(int bit, bool high);

    bool hasPendingInterrupt() const;
    std::uint8_t acknowledge();
    std::uint8_t timerData(int t) const { return (t >= 0 && t < 4) ? timers[t].data : 0; }
    void dumpState() const;

    Scheduler *scheduler;
    std::uint8_t regs[kRegCount] = {};
    Timer timers[4];
    std::uint8_t gpipInput = 0xFF;

private:
    void timerExpired(int t, int channel);
    std::uint16_t pendingMask() const;
    void writeTimerControl(int t, std::uint8_t value);
    void rearm(int t);
};

} // namespace zelvor
