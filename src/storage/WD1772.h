// WD1772 floppy controller, simplified: registers, drive and side selection,
// a head position per drive and command decoding. The DMA chip moves the
// sector data right after a command is decoded and raises the end-of-command
// interrupt; head motion and rotation take no time here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvor {

class AtariST;
class DMAController;
class DiskChange;
class FloppyDisk;
class MFP68901;

class WD1772 {
public:
    // Status bits.
    static constexpr std::uint8_t kBusy = 0x01, kDrq = 0x02, kTrack0 = 0x04, kCrcError = 0x08,
                                  kRecordNotFound = 0x10, kSpinUp = 0x20, kWriteProtect = 0x40,
                                  kMotorOn = 0x80;
    // Status of an absent or empty drive: write protect, CRC and track 0 lines float.
    static constexpr std::uint8_t kNoDiskStatus = 0x4C;
    static constexpr int kCompletionDelay = 2000;

    WD1772();
    ~WD1772();

    void reset();
    void attachDisk(int index, FloppyDisk *disk);
    FloppyDisk *disk(int index) const { return (index == 0 || index == 1) ? drives[index] : nullptr; }
    // The disk the access under way meets: none where a disk change hides it.
    FloppyDisk *selectedDisk() const;
    void selectDrive(int drive);
    void selectSide(int flag) { side = flag ? 1 : 0; }

    // The status register; an empty drive (or one a disk change hides)
    // reads as no disk, its write-protect line high.
    std::uint8_t readStatus() const;
    // The CPU's read of the status register. The first read after a command
    // has completed takes its result; a read with no command under way is a
    // look at the selected drive, as TOS's VBL sampler makes one to catch a
    // disk change by the write-protect line.
    std::uint8_t readStatusRegister();
    void executeCommand(std::uint8_t command);

    int headPosition() const { return (selectedDrive == 0 || selectedDrive == 1) ? headTrack[selectedDrive] : 0; }
    bool isSelectedDiskLoaded() const;
    bool isSelectedDiskWriteProtected() const;
    void dumpState() const;

    // READ ADDRESS commands given so far by any controller; picks the sector
    // the next one reports.
    static std::uint32_t readAddressCount();

    AtariST *bus = nullptr;
    MFP68901 *mfp = nullptr;
    // Sees every command, and hides a disk from some accesses during a change.
    DiskChange *change = nullptr;
    DMAController *dma = nullptr;

    std::uint8_t status = 0, track = 0, sector = 1, data = 0;
    int selectedDrive = 0;
    int side = 0;
    int headTrack[2] = {0, 0};
    int stepDirection = 1;
    bool fdcInt = false;
    // A command's status that no read has taken yet.
    bool resultUnread = false;
    // Track, side, sector, size code, CRC high, CRC low of the last READ ADDRESS.
    std::uint8_t idField[6] = {};

private:
    void typeOne(std::uint8_t command);
    void readAddress(const FloppyDisk &image);

    FloppyDisk *drives[2] = {nullptr, nullptr};
};

// CRC-16 of the WD1772's ID and data fields: polynomial $1021, most
// significant bit first, from crc.
std::uint16_t wdCrc16(const std::uint8_t *bytes, std::size_t length, std::uint16_t crc = 0xFFFF);

} // namespace zelvor
