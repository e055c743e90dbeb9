/*
 * Turns raw chip values into the labels, texts and flags that the hardware panel shows.
 * readChips() takes one snapshot, and most of the other functions are pure conversions of that
 * snapshot or of a single register from it, so they keep no state and can be called in any order.
 * The bit lists run from the highest bit to the lowest, and the row labels double as the keys by
 * which the panel finds its rows, so both order and spelling matter to the caller.
 */
#include "HardwareModel.h"

#include "DebuggerModel.h"

namespace zelvor::ui::inspector {

// All ones in cycle means nothing is scheduled, so that test must precede the comparison, which
// would otherwise call it active. At current cycle 1000, an event at 1500 is 500 away and reads
// "Active (soon)", one at 2000 is exactly 1000 away and reads "Active", and one at 1000 is already
// "Pending".
TimerStatus timerStatus(std::uint64_t cycle, std::uint64_t currentCycle)
{
    if (cycle == ~std::uint64_t(0)) return {"Inactive", StatusColour::Secondary};
    if (cycle > currentCycle) return {cycle - currentCycle < 1000 ? "Active (soon)" : "Active", StatusColour::Green};
    return {"Pending", StatusColour::Orange};
}

atarist_chip_snapshot readChips(atarist_handle h)
{
    atarist_chip_snapshot s{};
    if (h) atarist_get_chip_snapshot(h, &s);
    return s;
}

MemoryRows memoryRows(std::uint64_t ramBytes, bool cartridgeInserted, std::uint64_t romBytes)
{
    // A size other than the three tested falls back to 1 MB, here and in the 1024 KB total below,
    // so the two texts agree. 2621440 bytes give "2.5 MB" and "2560 KB".
    const char *size = ramBytes == 524288    ? "512 KB"
                       : ramBytes == 2621440 ? "2.5 MB"
                       : ramBytes == 4194304 ? "4 MB"
                                             : "1 MB";
    std::uint64_t kb = ramBytes == 524288 || ramBytes == 2621440 || ramBytes == 4194304 ? ramBytes / 1024 : 1024;
    const std::string rom = romBytes ? format("%llu KB", (unsigned long long)(romBytes / 1024)) : "None";
    return {{{"RAM", size}, {"ROM", rom}, {"ROM Overlay", "Active"}},
            {{"Cartridge", cartridgeInserted ? "Loaded" : "None"}, {"Total", format("%llu KB", (unsigned long long)kb)}}};
}

std::string modelName(std::uint64_t ramBytes)
{
    if (ramBytes == 524288) return "Atari 520ST";
    if (ramBytes == 2621440) return "Atari ST, 2.5 MB";
    if (ramBytes == 4194304) return "Atari ST, 4 MB";
    return "Atari 1040ST";
}

std::string psgStatus(bool soundOn) { return soundOn ? "Sound on" : "Sound off"; }

namespace {

// The Glue's three frames: 50 Hz colour, 60 Hz colour, monochrome.
struct FrameGeometry {
    int cyclesPerLine, lines;
};
// The products identify the frames: 512 x 313 = 160256, 508 x 263 = 133604 and 224 x 501 = 112224
// cycles. They must stay distinct, since videoRates() takes the first match.
constexpr FrameGeometry kColour50{512, 313}, kColour60{508, 263}, kMono{224, 501};

VideoRates ratesOf(FrameGeometry g)
{
    return {format("%.2f kHz", ATARIST_CPU_CLOCK_HZ / g.cyclesPerLine / 1000.0),
            format("%.2f Hz", ATARIST_CPU_CLOCK_HZ / (g.cyclesPerLine * g.lines))};
}

} // namespace

VideoRates videoRates(int cyclesPerFrame)
{
    for (const FrameGeometry &g : {kColour50, kColour60, kMono})
        if (g.cyclesPerLine * g.lines == cyclesPerFrame) return ratesOf(g);
    // A count that matches no geometry, such as the 0 the panel passes without a machine, gives
    // dashes.
    return {"-", "-"};
}

std::vector<HardwareInfoRow> systemRowsRight(const atarist_chip_snapshot &s)
{
    return {{"Cycles", format("%llu", (unsigned long long)s.cycles)},
            {"Frames", format("%llu", (unsigned long long)s.frames)}};
}

std::string MfpRegister::text() const { return format("$%02X", value); }

int MfpTimer::prescaler() const
{
    // The low three control bits index the table: control 5 divides by 64. Control 8 gives 0 here
    // although active() counts it as running, because active() tests four bits.
    static const int kPrescalers[8] = {0, 4, 10, 16, 50, 64, 100, 200};
    return kPrescalers[control & 7];
}

std::string gpipText(std::uint8_t gpip)
{
    std::string bits;
    // Highest bit first, so $A5 becomes "$A5 = %10100101".
    for (int b = 7; b >= 0; b--) bits += ((gpip >> b) & 1) ? '1' : '0';
    return format("$%02X = %%%s", gpip, bits.c_str());
}

std::vector<MfpBit> gpipBits(std::uint8_t gpip)
{
    // Indexed by bit number, while the list is filled from bit 7 down: entry 0 is bit 7, "MNP".
    static const char *const kLabels[8] = {"PAR", "DCD", "CTS", "BLT", "KBD", "FDC", "RS", "MNP"};
    std::vector<MfpBit> bits;
    for (int b = 7; b >= 0; b--) bits.push_back({b, kLabels[b], ((gpip >> b) & 1) != 0});
    return bits;
}

MfpRegister mfpRegister(const atarist_chip_snapshot &s, const std::string &label)
{
    // The position of a name is its index in s.mfp, so the order is fixed: "TACR" is 12, the index
    // mfpTimerLine() reads directly. An unknown name yields the value 0 and no error.
    static const char *const kNames[24] = {"GPIP", "AER",  "DDR",  "IERA", "IERB", "IPRA", "IPRB", "ISRA",
                                           "ISRB", "IMRA", "IMRB", "VR",   "TACR", "TBCR", "TCDCR", "TADR",
                                           "TBDR", "TCDR", "TDDR", "SCR",  "UCR",  "RSR",  "TSR",  "UDR"};
    for (int r = 0; r < 24; r++)
        if (label == kNames[r]) return {label, s.mfp[r]};
    return {label, 0};
}

std::string mfpTimerLine(const atarist_chip_snapshot &s)
{
    return format("TACR: $%02X  TBCR: $%02X  TCDCR: $%02X", s.mfp[12], s.mfp[13], s.mfp[14]);
}

std::vector<MfpTimer> mfpTimers(const atarist_chip_snapshot &s)
{
    std::vector<MfpTimer> timers;
    for (int t = 0; t < 4; t++)
        timers.push_back({std::string(1, char('A' + t)), s.timer_control[t], s.timer_counter[t], s.timer_data[t]});
    return timers;
}

std::vector<HardwareInfoRow> dmaRows(const atarist_chip_snapshot &s)
{
    return {{"Mode", format("$%04X", s.dma_mode)},
            {"Status", format("$%04X", s.dma_status)},
            {"Sectors", format("$%04X", s.dma_sector_count)},
            {"Address", format("$%06X", s.dma_address)}};
}

std::string dmaTransferText(const atarist_chip_snapshot &s) { return s.dma_active ? "Active" : "Idle"; }

std::vector<DmaModeBit> dmaModeBits(std::uint16_t mode)
{
    // Each entry carries both texts, and text() picks one by the bit. Mode $0180 reads Write, FDC,
    // 0, 0.
    return {{"R/W", (mode & 0x0100) != 0, "Write", "Read"},
            {"DRQ", (mode & 0x0080) != 0, "FDC", "Sec"},
            {"A1", (mode & 0x0002) != 0, "1", "0"},
            {"A0", (mode & 0x0001) != 0, "1", "0"}};
}

std::vector<HardwareInfoRow> fdcRows(const atarist_chip_snapshot &s)
{
    return {{"Status", format("$%02X", s.fdc_status)},
            {"Track", format("$%02X", s.fdc_track)},
            {"Sector", format("$%02X", s.fdc_sector)},
            {"Data", format("$%02X", s.fdc_data)}};
}

std::vector<HardwareInfoRow> fdcDriveRows(const atarist_chip_snapshot &s)
{
    std::string drive = s.fdc_drive == 0 ? "A" : s.fdc_drive == 1 ? "B" : "-";
    return {{"Drive:", drive},
            {"Side:", format("%lld", (long long)s.fdc_side)},
            {"Head @:", format("Track %lld", (long long)s.fdc_head_track)}};
}

std::vector<FdcStatusBit> fdcStatusBits(std::uint8_t status)
{
    static const char *const kLabels[8] = {"BUSY", "DRQ", "LD", "CRC", "RNF", "SPIN", "WP", "MOTOR"};
    std::vector<FdcStatusBit> bits;
    // Every entry gets the whole status byte; isSet() shifts out its own bit. With $81, bits 7 and
    // 0 are set.
    for (int b = 7; b >= 0; b--) bits.push_back({b, kLabels[b], status});
    return bits;
}

std::optional<ShifterSectionSnapshot> readShifterSection(atarist_handle h, const atarist_chip_snapshot &s)
{
    if (!h) return std::nullopt;
    return ShifterSectionSnapshot{s.shifter_resolution, s.shifter_sync_mode};
}

ShifterRows shifterInfoRows(const std::optional<ShifterSectionSnapshot> &s)
{
    // Without a machine the texts of a low-resolution 60 Hz screen stand.
    std::uint8_t res = s ? s->resolution : 0;
    // The rates of the frame the two registers select, by the same clock as
    // the timing section's: a 60 Hz line is 508 cycles, not 512.
    const VideoRates rates = ratesOf(res == 2 ? kMono : s && s->syncMode == 1 ? kColour50 : kColour60);
    static const char *const kSize[3] = {"320 x 200", "640 x 200", "640 x 400"};
    static const char *const kColours[3] = {"16 colors", "4 colors", "Mono"};
    static const char *const kMode[3] = {"LOW", "MED", "HIGH"};
    // Guards the three-entry tables: resolution 3 shows "Unknown" and "?", while its rates are
    // still those of a colour frame.
    bool known = res < 3;
    return {{{"Resolution", known ? kSize[res] : "Unknown"},
             {"Colors", known ? kColours[res] : "Unknown"},
             {"V-Sync", rates.frame},
             {"H-Sync", rates.line}},
            {{"Mode", known ? kMode[res] : "?"}, {"Base", "FF8201"}, {"Sync", "FF820A"}, {"Res", "FF8260"}}};
}

} // namespace zelvor::ui::inspector
