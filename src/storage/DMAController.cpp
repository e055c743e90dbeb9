#include "DMAController.h"

#include "WD1772.h"

namespace zelvor {

DMAController::DMAController() = default;
DMAController::~DMAController() = default;

void DMAController::reset()
{
    mode = 0;
    sectorCount = 0;
    status = 1;
    transferActive = 0;
}

std::uint16_t DMAController::readRegister(std::uint32_t addr)
{
    if ((addr & 0xFFFFFE) == 0xFF8606) return std::uint16_t(0xFFF0 | (status & 7));
    if (mode & 0x10) return sectorCount;
    if (!fdc) return 0xFF;
    switch ((mode >> 1) & 3) {
    case 0: return fdc->readStatus();
    case 1: return fdc->track;
    case 2: return fdc->sector;
    default: return fdc->data;
    }
}

void DMAController::writeRegister(std::uint32_t addr, std::uint16_t value)
{
    if ((addr & 0xFFFFFE) == 0xFF8606) {
        // Toggling the read/write bit clears the status and the sector count.
        if ((value ^ mode) & 0x100) status = 1, sectorCount = 0;
        mode = value;
        return;
    }
    if (mode & 0x10) {
        sectorCount = value & 0xFF;
        return;
    }
    if (!fdc) return;
    switch ((mode >> 1) & 3) {
    case 1: fdc->track = std::uint8_t(value); break;
    case 2: fdc->sector = std::uint8_t(value); break;
    case 3: fdc->data = std::uint8_t(value); break;
    default: break;
    }
}

std::uint8_t DMAController::readAddressByte(std::uint32_t addr) const
{
    switch (addr & 0xFFFFFF) {
    case 0xFF8609: return addrHigh;
    case 0xFF860B: return addrMid;
    case 0xFF860D: return addrLow;
    default: return 0xFF;
    }
}

void DMAController::writeAddressByte(std::uint32_t addr, std::uint8_t value)
{
    switch (addr & 0xFFFFFF) {
    case 0xFF8609: addrHigh = value; break;
    case 0xFF860B: addrMid = value; break;
    case 0xFF860D: addrLow = value & 0xFE; break;
    default: break;
    }
}

} // namespace zelvor
