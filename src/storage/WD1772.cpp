#include "WD1772.h"

#include "FloppyDisk.h"

namespace zelvor {

WD1772::WD1772() = default;
WD1772::~WD1772() = default;

void WD1772::reset()
{
    track = 0;
    sector = 1;
    data = 0;
    status = 0;
}

void WD1772::attachDisk(int slot, FloppyDisk *drive)
{
    if (slot == 0 || slot == 1) drives[slot] = drive;
}

std::uint8_t WD1772::readStatus() const
{
    FloppyDisk *d = selectedDrive >= 0 ? disk(unsigned(selectedDrive)) : nullptr;
    if (!d || !d->loaded) return 0x4C;
    return std::uint8_t((status & ~0x40) | (d->writeProtect ? 0x40 : 0));
}

} // namespace zelvor
