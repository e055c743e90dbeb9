// MFP 68901: GPIP, the sixteen prioritised interrupt channels and timers A-D.
// Timer expiry is timed by the scheduler; the MFP keeps the registers, the
// counters and the channel logic. The USART registers only store values.
#pragma once

#include <bit>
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
    static constexpr std::uint8_t kSpuriousVector = 24;

    struct Timer {
        std::uint8_t control = 0; // mode nibble (C and D: three bits)
        std::uint8_t data = 0;    // reload value last written
        std::int32_t count = 0;   // current count, 1-256 (256 for a data value of 0)
    };

    explicit MFP68901(Scheduler *scheduler);
    ~MFP68901();
    MFP68901(const MFP68901 &) = delete;
    MFP68901 &operator=(const MFP68901 &) = delete;

    void reset();
    void setMonitorType(bool colour);

    std::uint8_t readRegister(std::uint32_t addr);
    void writeRegister(std::uint32_t addr, std::uint8_t value);

    void timerAExpired() { timerExpired(0); }
    void timerBExpired() { timerExpired(1); }
    void timerCExpired() { timerExpired(2); }
    void timerDExpired() { timerExpired(3); }
    // One pulse on the Timer B event input (display enable from the video chip).
    void timerBEvent();

    // Asked after every clock charge, so it lives here to be inlined.
    bool hasPendingInterrupt() const
    {
        unsigned pa = regs[IPRA] & regs[IMRA];
        unsigned pb = regs[IPRB] & regs[IMRB];
        if (!(pa | pb)) [[likely]] return false;
        if (!(regs[VR] & 0x08) || !(regs[ISRA] | regs[ISRB])) return true;
        // Software end-of-interrupt: only a channel above the highest one in
        // service may interrupt.
        int inService = regs[ISRA] ? std::bit_width(unsigned(regs[ISRA])) + 7
                                   : std::bit_width(unsigned(regs[ISRB])) - 1;
        int top = pa ? std::bit_width(pa) + 7 : std::bit_width(pb) - 1;
        return top > inService;
    }
    std::uint8_t acknowledge();

    // An input line changes; the active edge chosen by the AER raises its channel.
    void setGpipInput(int line, bool level);
    // Level only, no edge processing.
    void setGpipBit(int line, bool level);
    // Pending only while enabled; an already pending channel stays as it is.
    void raiseChannel(int bit, bool inRegisterA);
    void clearChannel(int bit, bool inRegisterA);
    // Channel number 0-15 form of raiseChannel.
    void raise(int channel) { raiseChannel(channel & 7, (channel & 15) >= 8); }

    std::uint8_t timerData(int t) const { return (t >= 0 && t < 4) ? timers[t].data : 0; }
    std::uint8_t timerControl(int t) const { return (t >= 0 && t < 4) ? timers[t].control : 0; }
    const Timer &timer(int t) const { return timers[t & 3]; }
    std::uint8_t reg(Reg r) const { return regs[r]; }
    static int prescale(int control) { return kPrescale[control & 7]; }
    // Whether timer t counts the prescaled clock (A and B also have event and
    // pulse modes; C and D run whenever their control is non-zero).
    bool delayMode(int t) const
    {
        int control = timers[t].control;
        return t >= 2 ? control != 0 : (control & 0x07) && !(control & 0x08);
    }
    void dumpState() const;

    Scheduler *scheduler;
    std::uint8_t regs[kRegCount] = {};
    Timer timers[4];

private:
    // The pending, mask, in-service or vector registers may have changed:
    // the scheduler works the interrupt level out again.
    void levelInputsChanged();
    static constexpr int kPrescale[8] = {0, 4, 10, 16, 50, 64, 100, 200};

    void timerExpired(int t);
    void reload(int t) { timers[t].count = timers[t].data ? timers[t].data : 256; }
    std::uint8_t readTimerData(int t) const;
    void rearm(int t);
};

} // namespace zelvor
