#include "MFP68901.h"

#include "../machine/Logger.h"
#include "../machine/Scheduler.h"

#include <cstdio>
#include <string>

namespace zelvor {

namespace {

// Interrupt channel of each GPIP line.
constexpr int kGpipChannel[8] = {0, 1, 2, 3, 6, 7, 14, 15};
// Interrupt channel of timers A-D.
constexpr int kTimerChannel[4] = {MFP68901::kTimerA, MFP68901::kTimerB, MFP68901::kTimerC,
                                  MFP68901::kTimerD};

int highestBit(unsigned v) { return std::bit_width(v) - 1; }

std::string hexPadded(unsigned v, const char *format = "%02X")
{
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

} // namespace

MFP68901::MFP68901(Scheduler *scheduler) : scheduler(scheduler)
{
    regs[GPIP] = 0xFF;
    regs[VR] = 0x40;
}

MFP68901::~MFP68901() = default;

void MFP68901::levelInputsChanged()
{
    if (scheduler) scheduler->markIplDirty();
}

void MFP68901::reset()
{
    // Inputs 0-6 idle high; bit 7 (monochrome detect) keeps its level.
    std::uint8_t monitor = std::uint8_t(regs[GPIP] & 0x80);
    for (auto &r : regs) r = 0;
    for (auto &t : timers) t = Timer{};
    regs[GPIP] = std::uint8_t(0x7F | monitor);
    regs[VR] = 0x40;
    levelInputsChanged();
}

void MFP68901::setMonitorType(bool colour)
{
    std::uint8_t old = regs[GPIP];
    regs[GPIP] = std::uint8_t(colour ? (old | 0x80) : (old & 0x7F));
    Logger::instance().log("MFP", std::string("setMonitorType(") + (colour ? "COLOR" : "MONO") +
                                      ") GPIP bit7: " + std::to_string(old >> 7) + " -> " +
                                      std::to_string(regs[GPIP] >> 7) + " [GPIP=$" +
                                      hexPadded(regs[GPIP]) + "]");
}

std::uint8_t MFP68901::acknowledge()
{
    unsigned pa = regs[IPRA] & regs[IMRA];
    unsigned pb = regs[IPRB] & regs[IMRB];
    bool inA = pa != 0;
    unsigned pending = inA ? pa : pb;
    if (!pending) return kSpuriousVector;
    int n = highestBit(pending);
    std::uint8_t bit = std::uint8_t(1u << n);
    regs[inA ? IPRA : IPRB] &= std::uint8_t(~bit);
    if (regs[VR] & 0x08) regs[inA ? ISRA : ISRB] |= bit;
    levelInputsChanged();
    return std::uint8_t((regs[VR] & 0xF0) | (inA ? 8 + n : n));
}

void MFP68901::raiseChannel(int bit, bool inRegisterA)
{
    std::uint8_t mask = std::uint8_t(1u << (bit & 7));
    if (regs[inRegisterA ? IERA : IERB] & mask) regs[inRegisterA ? IPRA : IPRB] |= mask;
    levelInputsChanged();
}

void MFP68901::clearChannel(int bit, bool inRegisterA)
{
    regs[inRegisterA ? IPRA : IPRB] &= std::uint8_t(~(1u << (bit & 7)));
    levelInputsChanged();
}

void MFP68901::setGpipBit(int line, bool level)
{
    std::uint8_t mask = std::uint8_t(1u << (line & 7));
    regs[GPIP] = std::uint8_t(level ? (regs[GPIP] | mask) : (regs[GPIP] & ~mask));
}

void MFP68901::setGpipInput(int line, bool level)
{
    std::uint8_t mask = std::uint8_t(1u << (line & 7));
    bool was = (regs[GPIP] & mask) != 0;
    setGpipBit(line, level);
    if (was == level) return;
    // The AER bit chooses the active edge: 0 falling, 1 rising.
    bool rising = (regs[AER] & mask) != 0;
    if (level == rising) raise(kGpipChannel[line & 7]);
}

void MFP68901::timerExpired(int t)
{
    reload(t);
    raise(kTimerChannel[t]);
}

void MFP68901::timerBEvent()
{
    Timer &b = timers[1];
    if (!(b.control & 0x08)) return;
    if (b.count > 0) b.count--;
    if (b.count == 0) timerExpired(1);
}

void MFP68901::rearm(int t)
{
    if (!scheduler) return;
    switch (t) {
    case 0: scheduler->scheduleTimerA(); break;
    case 1: scheduler->scheduleTimerB(); break;
    case 2: scheduler->scheduleTimerC(); break;
    default: scheduler->scheduleTimerD(); break;
    }
}

std::uint8_t MFP68901::readTimerData(int t) const
{
    const Timer &timer = timers[t];
    if (!scheduler || !delayMode(t)) return std::uint8_t(timer.count);
    // In delay mode the count is derived from the time left to the next expiry.
    std::uint64_t event = scheduler->timerEventTime(t);
    std::uint64_t now = scheduler->clock;
    int perTick = Scheduler::cyclesPerTick(timer.control);
    if (event == Scheduler::kNever || event <= now || perTick == 0) return timer.data;
    std::uint64_t v = (event - now) / std::uint64_t(perTick);
    if (v < 2) v = 1;
    if (v > 255) v = 255;
    // Reads close to the reload value give the value written, as software
    // that writes and reads back a running timer expects. A data byte of 0
    // stands for a count of 256.
    int centre = timer.data ? timer.data : 256;
    if (int(v) >= centre - 16 && int(v) <= centre + 16) return timer.data;
    return std::uint8_t(v);
}

std::uint8_t MFP68901::readRegister(std::uint32_t addr)
{
    std::uint32_t offset = addr & 0x3F;
    if (!(offset & 1) || offset > 0x2F) return 0xFF;
    int r = int(offset >> 1);
    switch (r) {
    case TADR: case TBDR: case TCDR: case TDDR: return readTimerData(r - TADR);
    case TSR: return std::uint8_t(regs[TSR] | 0x80); // transmitter buffer always empty
    default: return regs[r];
    }
}

void MFP68901::writeRegister(std::uint32_t addr, std::uint8_t value)
{
    std::uint32_t offset = addr & 0x3F;
    if (!(offset & 1) || offset > 0x2F) return;
    int r = int(offset >> 1);
    levelInputsChanged();
    switch (r) {
    case GPIP: {
        std::uint8_t old = regs[GPIP];
        // Bits 0-6 take the value; the monitor line only when it is an output.
        std::uint8_t c = std::uint8_t((value & 0x7F) | (old & 0x80));
        regs[GPIP] = std::uint8_t(((value ^ c) & regs[DDR]) ^ c);
        char text[96];
        std::snprintf(text, sizeof text, "WRITE $FFFA01 (GPIP) val=$%x [old=$%x new=$%x bit7/mon=%s]",
                      value, old, regs[GPIP], (regs[GPIP] & 0x80) ? "COLOR" : "MONO");
        Logger::instance().log("MFP", text);
        break;
    }
    // Disabling a channel drops its pending bit. The enables only gate the
    // pending bits: the timers keep counting, so an enable write must not
    // restart them (a program that rewrites IERA more often than Timer A's
    // period would otherwise never see Timer A fire).
    case IERA:
        regs[IPRA] &= value;
        regs[IERA] = value;
        if (scheduler) scheduler->wakeEnabledTimers();
        break;
    case IERB:
        regs[IPRB] &= value;
        regs[IERB] = value;
        if (scheduler) scheduler->wakeEnabledTimers();
        // Waiting keyboard bytes get a delivery, but one already on its way
        // is not pushed back.
        if (scheduler && scheduler->ikbdTime == Scheduler::kNever) scheduler->scheduleIkbdEvent();
        break;
    // As on the chip, a 0 bit cancels that channel's pending interrupt and a
    // 1 bit leaves it alone: software clears a stale request this way before
    // it unmasks a channel. In the ISRs a 0 bit ends that channel's service.
    case IPRA: case IPRB:
    case ISRA: case ISRB: regs[r] &= value; break;
    case VR: {
        bool endsAutomatic = !(value & 0x08) && ((value ^ regs[VR]) & 0x08);
        regs[VR] = std::uint8_t(value & 0xF8);
        // Leaving software end-of-interrupt ends every service in progress.
        if (endsAutomatic) regs[ISRA] = regs[ISRB] = 0;
        break;
    }
    case TACR:
        regs[TACR] = timers[0].control = std::uint8_t(value & 0x0F);
        if (timers[0].control && !(value & 0x08)) reload(0);
        rearm(0);
        break;
    case TBCR:
        regs[TBCR] = timers[1].control = std::uint8_t(value & 0x0F);
        // Also in event-count mode: the count starts from the data value.
        if (timers[1].control) reload(1);
        rearm(1);
        break;
    case TCDCR:
        regs[TCDCR] = value;
        timers[2].control = std::uint8_t((value >> 4) & 7);
        timers[3].control = std::uint8_t(value & 7);
        rearm(2);
        rearm(3);
        break;
    case TADR: case TBDR: case TCDR: case TDDR: {
        int t = r - TADR;
        regs[r] = timers[t].data = value;
        // A running event count on B is kept; the new value is its next reload.
        if (r == TBDR && (timers[1].control & 0x08)) break;
        timers[t].count = value;
        if (timers[t].control) rearm(t);
        break;
    }
    default: regs[r] = value; break;
    }
}

void MFP68901::dumpState() const
{
    Logger &log = Logger::instance();
    std::string dashes;
    for (int i = 0; i < 66; i++) dashes += "─";
    auto line = [&](const std::string &text) { log.log("MFP", text); };
    auto pair = [&](const char *a, Reg ra, const char *b, Reg rb) {
        line(std::string("│   ") + a + ": $" + hexPadded(regs[ra]) + "  " + b + ": $" + hexPadded(regs[rb]));
    };

    line("┌" + dashes);
    line("│ MFP 68901 STATE");
    line("├" + dashes);
    std::string bits;
    for (int b = 7; b >= 0; b--) bits += char('0' + ((regs[GPIP] >> b) & 1));
    line("│ GPIP: $" + hexPadded(regs[GPIP]) + " = %" + bits);
    static const char *kLines[8] = {"PAR", "DCD", "CTS", "BLT", "KBD", "FDC", "RS", "MNP"};
    std::string names = "│      ";
    for (int b = 7; b >= 0; b--)
        names += std::string(" Bit") + char('0' + b) + "=" + kLines[b] + ":" + char('0' + ((regs[GPIP] >> b) & 1));
    line(names);
    line("│ AER:  $" + hexPadded(regs[AER]) + "  DDR: $" + hexPadded(regs[DDR]));
    line("├" + dashes);
    line("│ Interrupt Registers:");
    pair("IERA", IERA, "IERB", IERB);
    pair("IPRA", IPRA, "IPRB", IPRB);
    pair("IMRA", IMRA, "IMRB", IMRB);
    pair("ISRA", ISRA, "ISRB", ISRB);
    line("│   VR:   $" + hexPadded(regs[VR]));
    line("├" + dashes);
    line("│ Timers:");
    line("│   TACR: $" + hexPadded(regs[TACR]) + "  TBCR: $" + hexPadded(regs[TBCR]) + "  TCDCR: $" + hexPadded(regs[TCDCR]));
    for (int t = 0; t < 4; t++) {
        const Timer &timer = timers[t];
        std::string text = std::string("│   Timer ") + char('A' + t) + ": Ctrl=$" + hexPadded(timer.control) +
                           " Data=$" + hexPadded(timer.data) + " Cnt=$" + hexPadded(unsigned(timer.count), "%X");
        if (t == 0 && (timer.control & 0x08)) text += " [Event count]";
        else if (t == 1 && (timer.control & 0x08)) text += " [Event count/HBL]";
        else if (timer.control & 0x07) text += " [÷" + std::to_string(prescale(timer.control)) + "]";
        else text += " [Stopped]";
        line(text);
    }
    line("├" + dashes);
    line("│ USART:");
    line("│   SCR: $" + hexPadded(regs[SCR]) + "  UCR: $" + hexPadded(regs[UCR]) + "  RSR: $" + hexPadded(regs[RSR]) +
         "  TSR: $" + hexPadded(regs[TSR]) + "  UDR: $" + hexPadded(regs[UDR]));
    line("└" + dashes);
}

} // namespace zelvor
