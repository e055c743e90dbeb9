// The ST's DMA chip in front of the floppy controller and the ACSI bus.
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
    DMAController();
    ~DMAController();

    void reset();
    std::uint16_t readRegister(std::uint32_t addr);
    void writeRegister(std::uint32_t addr, std::uint16_t value);
    std::uint8_t readAddressByte(std::uint32_t addr) const;
    void writeAddressByte(std::uint32_t addr, std::uint8_t value);
    void fdcCompletion() {}

    WD1772 *fdc = nullptr;
    AtariST *bus = nullptr;
    MFP68901 *mfp = nullptr;
    ACSI *acsi = nullptr;
    Scheduler *scheduler = nullptr;

    std::uint16_t mode = 0, sectorCount = 0, status = 1;
    std::uint8_t addrHigh = 0, addrMid = 0, addrLow = 0;
    std::uint8_t transferActive = 0;
    std::uint8_t slowFdc = 1;
};

} // namespace zelvor
