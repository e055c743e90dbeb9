// WD1772 floppy controller: registers, drive and side selection.
#pragma once

#include <cstdint>

namespace zelvor {

class AtariST;
class DMAController;
class FloppyDisk;
class MFP68901;

class WD1772 {
public:
    WD1772();
    ~WD1772();

    void reset();
    void attachDisk(int slot, FloppyDisk *drive);
    void selectDrive(int drive) { selectedDrive = drive; }
    void selectSide(int side) { selectedSide = side & 1; }
    std::uint8_t readStatus() const;
    FloppyDisk *disk(unsigned drive) const { return drive < 2 ? drives[drive] : nullptr; }

    AtariST *bus = nullptr;
    MFP68901 *mfp = nullptr;
    DMAController *dma = nullptr;

    std::uint8_t track = 0, sector = 1, data = 0, status = 0;
    int selectedDrive = -1;
    int selectedSide = 0;
    int headTrack[2] = {0, 0};

private:
    FloppyDisk *drives[2] = {nullptr, nullptr};
};

} // namespace zelvor
