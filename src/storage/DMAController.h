// The ST's DMA chip: the register window at $FF8604-$FF860D in front of the
// floppy controller and the ACSI bus. Floppy sector transfers run whole
// inside the command write, byte by byte over the bus; the end-of-command
// interrupt reaches the MFP on GPIP line 5 at once or, with slowFDC, after a
// fixed delay through the scheduler.
#pragma once

#include <cstdint>

namespace zelvor {

class ACSI;
class AtariST;
class MFP68901;
class Scheduler;
class WD1772;

class DMAController {
public:
    static constexpr std::uint32_t kDataRegister = 0xFF8604;
    static constexpr std::uint32_t kModeRegister = 0xFF8606;
    static constexpr std::uint32_t kAddressHigh = 0xFF8609, kAddressMid = 0xFF860B, kAddressLow = 0xFF860D;
    // Mode register bits.
    static constexpr std::uint16_t kModeRegSelect = 0x06, kModeAcsi = 0x08, kModeSectorCount = 0x10,
                                   kModeStartBits = 0xC0;
    static constexpr int kFdcLine = 5;

    DMAController();
    ~DMAController();

    void reset();
    std::uint8_t readAddressByte(std::uint32_t addr) const;
    void writeAddressByte(std::uint32_t addr, std::uint8_t value);
    // A word read of the CPU arrives as its two bytes: the floppy
    // controller's register is read at the low one (odd addr), which carries it.
    std::uint16_t readRegister(std::uint32_t addr);
    void writeRegister(std::uint32_t addr, std::uint16_t value);

    // End-of-command interrupt for the floppy controller, delay cycles ahead
    // with slowFDC, else now.
    void requestFdcInterrupt(int delay);
    // The scheduler's floppy event.
    void fdcCompletion();

    std::uint32_t address() const { return std::uint32_t(addrHigh) << 16 | std::uint32_t(addrMid) << 8 | addrLow; }
    void dumpState() const;
    // Memory as the chip reaches it, for floppy and ACSI blocks alike.
    std::uint8_t readMemory(std::uint32_t addr);
    void writeMemory(std::uint32_t addr, std::uint8_t value);

    WD1772 *fdc = nullptr;
    ACSI *acsi = nullptr;
    AtariST *bus = nullptr;
    MFP68901 *mfp = nullptr;
    Scheduler *scheduler = nullptr;

    std::uint16_t modeReg = 0;
    std::uint16_t previousMode = 0;
    std::uint16_t sectorCount = 0;
    std::uint16_t status = 1;
    std::uint8_t addrHigh = 0, addrMid = 0, addrLow = 0;
    std::uint8_t sectorBuffer[512] = {};
    bool transferActive = false;
    bool completionPending = false;
    bool slowFDC = true;

private:
    void setAddress(std::uint32_t addr);
    void releaseFdcLine();
    void assertFdcLine();
    void complete(bool maskStatus);
    void sectorTransfer(std::uint8_t command);
    void readAddressTransfer();
};

} // namespace zelvor
