// What the hardware panel shows, as texts built from one chip snapshot read
// through the bridge. No user-interface toolkit here.
#pragma once

#include "machine/atarist_bridge.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvor::ui::inspector {

struct HardwareInfoRow {
    std::string label;
    std::string value;
};

enum class StatusColour { Secondary, Green, Orange, Red, Primary };

struct TimerStatus {
    std::string text;
    StatusColour colour;
};

// "Inactive" when not armed, "Active"/"Active (soon)" before it is due, "Pending" after.
TimerStatus timerStatus(std::uint64_t cycle, std::uint64_t currentCycle);

// All zeros without a handle (and no bridge call).
atarist_chip_snapshot readChips(atarist_handle h);

// Memory section from the model's RAM size in bytes, its cartridge flag and
// the size of the mapped ROM (0: none).
struct MemoryRows {
    std::vector<HardwareInfoRow> left, right;
};
MemoryRows memoryRows(std::uint64_t ramBytes, bool cartridgeInserted, std::uint64_t romBytes);
// The machine a RAM size makes: "Atari 520ST" (512 KB), "Atari 1040ST"
// (1 MB); the larger sizes are upgraded machines, named by their memory.
std::string modelName(std::uint64_t ramBytes);
std::vector<HardwareInfoRow> systemRowsRight(const atarist_chip_snapshot &s);

// The sound chip's status: emulated always, heard or muted; the keyboard is
// emulated, MIDI is not.
std::string psgStatus(bool soundOn);
inline constexpr const char *kKeyboardStatus = "Emulated";
inline constexpr const char *kMidiStatus = "Not emulated";

// The line and frame rates of the frame geometry the machine runs, known by
// its cycles per frame ("15.65 kHz", "49.99 Hz" at 50 Hz); "-" for others.
struct VideoRates {
    std::string line, frame;
};
VideoRates videoRates(int cyclesPerFrame);

// MFP section.
struct MfpBit {
    int bit;
    std::string label;
    bool isSet;
};
struct MfpRegister {
    std::string label;
    std::uint8_t value;
    std::string text() const;
};
struct MfpTimer {
    std::string label; // "A" .. "D"
    std::uint8_t control, counter, data;
    bool active() const { return (control & 0x0F) != 0; }
    int prescaler() const;
    std::string title() const { return "T" + label; }
};
std::string gpipText(std::uint8_t gpip);
std::vector<MfpBit> gpipBits(std::uint8_t gpip);
// The registers by name ("AER", "IERA", ..., "UDR") from the snapshot.
MfpRegister mfpRegister(const atarist_chip_snapshot &s, const std::string &label);
std::string mfpTimerLine(const atarist_chip_snapshot &s);
std::vector<MfpTimer> mfpTimers(const atarist_chip_snapshot &s);

// DMA section.
struct DmaModeBit {
    std::string label;
    bool isSet;
    std::string activeText, inactiveText;
    const std::string &text() const { return isSet ? activeText : inactiveText; }
};
std::vector<HardwareInfoRow> dmaRows(const atarist_chip_snapshot &s); // Mode, Status, Sectors, Address
std::string dmaTransferText(const atarist_chip_snapshot &s);
std::vector<DmaModeBit> dmaModeBits(std::uint16_t mode);

// FDC section.
struct FdcStatusBit {
    int bit;
    std::string label;
    std::uint8_t value;
    bool isSet() const { return bit < 8 && ((value >> bit) & 1); }
};
std::vector<HardwareInfoRow> fdcRows(const atarist_chip_snapshot &s);   // Status, Track, Sector, Data
std::vector<HardwareInfoRow> fdcDriveRows(const atarist_chip_snapshot &s); // Drive:, Side:, Head @:
std::vector<FdcStatusBit> fdcStatusBits(std::uint8_t status);

// Shifter section: left and right columns; no snapshot without a handle.
// V-Sync and H-Sync are the rates of the frame the resolution and sync
// registers select, as videoRates gives them ("59.96 Hz", "15.77 kHz" at 60 Hz).
struct ShifterSectionSnapshot {
    std::uint8_t resolution;
    std::uint8_t syncMode;
};
struct ShifterRows {
    std::vector<HardwareInfoRow> left, right;
};
std::optional<ShifterSectionSnapshot> readShifterSection(atarist_handle h, const atarist_chip_snapshot &s);
ShifterRows shifterInfoRows(const std::optional<ShifterSectionSnapshot> &s);

} // namespace zelvor::ui::inspector
