#include "MFP68901.h"

#include "../machine/Logger.h"
#include "../machine/Scheduler.h"

#include <cstdio>
#include <string>

namespace zelvor {

// GPIP bit of the interrupt channels that sit on the port.
static int gpipChannel(int bit)
{
    static constexpr int kMap[8] = {0, 1, 2, 3, 6, 7, 14, 15};
    return kMap[bit & 7];
}

MFP68901::MFP68901(Scheduler *scheduler) : scheduler(scheduler) { reset(); }

MFP68901::~MFP68901() = default;

void MFP68901::reset()
{
    for (auto &r : regs) r = 0;
    for (auto &t : timers) t = Timer{};
    regs[VR] = 0x40;
    // Inputs 0-6 idle high; bit 7 (monochrome detect) keeps its level.
    gpipInput = std::uint8_t(0x7F | (gpipInput & 0x80));
    regs[GPIP] = gpipInput;
}

void MFP68901::setMonitorType(bool colour)
{
    gpipInput = std::uint8_t(colour ? (gpipInput | 0x80) : (gpipInput & 0x7F));
    regs[GPIP] = std::uint8_t((regs[GPIP] & regs[DDR]) | (gpipInput & ~regs[DDR]));
}

std::uint16_t MFP68901::pendingMask() const
{
    return std::uint16_t(((regs[IPRA] & regs[IMRA]) << 8) | (regs[IPRB] & regs[IMRB]));
}

bool MFP68901::hasPendingInterrupt() const
{
    std::uint16_t pending = pendingMask();
    if (!pending) return false;
    std::uint16_t inService = std::uint16_t((regs[ISRA] << 8) | regs[ISRB]);
    int top = 15;
    while (!(pending & (1u << top))) top--;
    // A pending channel interrupts only above every channel in service.
    return !(inService >> top);
}

std::uint8_t MFP68901::acknowledge()
{
    std::uint16_t pending = pendingMask();
    if (!pending) return std::uint8_t(regs[VR] & 0xF0);
    int ch = 15;
    while (!(pending & (1u << ch))) ch--;
    if (ch >= 8) regs[IPRA] &= std::uint8_t(~(1u << (ch - 8)));
    else regs[IPRB] &= std::uint8_t(~(1u << ch));
    if (regs[VR] & 0x08) {
        if (ch >= 8) regs[ISRA] |= std::uint8_t(1u << (ch - 8));
        else regs[ISRB] |= std::uint8_t(1u << ch);
    }
    return std::uint8_t((regs[VR] & 0xF0) | ch);
}

void MFP68901::raise(int channel)
{
    if (channel >= 8) {
        std::uint8_t bit = std::uint8_t(1u << (channel - 8));
        if (regs[IERA] & bit) regs[IPRA] |= bit;
    } else {
        std::uint8_t bit = std::uint8_t(1u << channel);
        if (regs[IERB] & bit) regs[IPRB] |= bit;
    }
}

void MFP68901::setGpipInput(int bit, bool high)
{
    std::uint8_t mask = std::uint8_t(1u << (bit & 7));
    bool was = gpipInput & mask;
    gpipInput = std::uint8_t(high ? (gpipInput | mask) : (gpipInput & ~mask));
    bool risingActive = regs[AER] & mask;
    if (was != high && high == risingActive) raise(gpipChannel(bit));
    regs[GPIP] = std::uint8_t((regs[GPIP] & regs[DDR]) | (gpipInput & ~regs[DDR]));
}

void MFP68901::setGpipBit(int bit, bool high)
{
    std::uint8_t mask = std::uint8_t(1u << (bit & 7));
    gpipInput = std::uint8_t(high ? (gpipInput | mask) : (gpipInput & ~mask));
    regs[GPIP] = std::uint8_t((regs[GPIP] & regs[DDR]) | (gpipInput & ~regs[DDR]));
}

void MFP68901::timerExpired(int t, int channel)
{
    timers[t].count = timers[t].data ? timers[t].data : 256;
    raise(channel);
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

void MFP68901::writeTimerControl(int t, std::uint8_t value)
{
    bool wasStopped = (timers[t].control & 0x0F) == 0;
    timers[t].control = value;
    if (wasStopped && timers[t].count == 0) timers[t].count = timers[t].data ? timers[t].data : 256;
    rearm(t);
}

std::uint8_t MFP68901::readRegister(std::uint32_t addr)
{
    if (!(addr & 1)) return 0xFF;
    int r = int((addr & 0x3F) >> 1);
    if (r >= kRegCount) return 0xFF;
    switch (r) {
    case GPIP: return std::uint8_t((regs[GPIP] & regs[DDR]) | (gpipInput & ~regs[DDR]));
    case TADR: case TBDR: case TCDR: case TDDR:
        return std::uint8_t(timers[r - TADR].count);
    case TCDCR: return std::uint8_t((timers[2].control & 7) << 4 | (timers[3].control & 7));
    default: return regs[r];
    }
}

void MFP68901::writeRegister(std::uint32_t addr, std::uint8_t value)
{
    if (!(addr & 1)) return;
    int r = int((addr & 0x3F) >> 1);
    if (r >= kRegCount) return;
    switch (r) {
    case IERA: regs[IERA] = value; regs[IPRA] &= value; break;
    case IERB: regs[IERB] = value; regs[IPRB] &= value; break;
    // Pending and in-service bits are cleared by writing 0 to them.
    case IPRA: case IPRB: case ISRA: case ISRB: regs[r] &= value; break;
    case TACR: regs[r] = value & 0x1F; writeTimerControl(0, value & 0x0F); break;
    case TBCR: regs[r] = value & 0x1F; writeTimerControl(1, value & 0x0F); break;
    case TCDCR:
        regs[r] = value & 0x77;
        writeTimerControl(2, (value >> 4) & 7);
        writeTimerControl(3, value & 7);
        break;
    case TADR: case TBDR: case TCDR: case TDDR: {
        Timer &t = timers[r - TADR];
        regs[r] = value;
        t.data = value;
        // A stopped timer loads the new value at once.
        if ((t.control & 0x0F) == 0) t.count = value ? value : 256;
        break;
    }
    default: regs[r] = value; break;
    }
}

void MFP68901::dumpState() const
{
    static const char *kNames[kRegCount] = {"GPIP", "AER", "DDR", "IERA", "IERB", "IPRA",
                                            "IPRB", "ISRA", "ISRB", "IMRA", "IMRB", "VR",
                                            "TACR", "TBCR", "TCDCR", "TADR", "TBDR", "TCDR",
                                            "TDDR", "SCR", "UCR", "RSR", "TSR", "UDR"};
    std::string text = "╔══════════════════════════════╗\n║ MFP 68901 STATE              ║\n"
                       "╚══════════════════════════════╝\n";
    char line[64];
    for (int r = 0; r < kRegCount; r++) {
        std::snprintf(line, sizeof line, "  %-6s = $%02X\n", kNames[r], regs[r]);
        text += line;
    }
    Logger::instance().log("MFP", text);
}

} // namespace zelvor
