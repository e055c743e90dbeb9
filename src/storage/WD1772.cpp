/*
 * Models the WD1772 floppy controller's registers, head positions and command results for two
 * drives. executeCommand() clears the status, tells the disk-change object about the command, then
 * sets the outcome from the selected disk, using typeOne() for head movement and readAddress() for
 * ID fields. Sector bytes are not moved here: those commands just get their status, and the DMA
 * side finishes them. The track register and the physical head position are separate state, and a
 * sector command fails when they disagree. Every look at a disk goes through selectedDisk(), so a
 * disk hidden during a change counts as absent.
 */
#include "WD1772.h"

#include "DMAController.h"
#include "DiskChange.h"
#include "FloppyDisk.h"
#include "../machine/AtariST.h"
#include "../machine/Logger.h"

#include <atomic>
#include <sstream>
#include <string>

namespace zelvor {

namespace {

// Shared by every controller and never reset, like the rotating disk the
// sector number stands in for.
std::atomic<std::uint32_t> g_readAddressCount{0};

void log(const std::string &text) { Logger::instance().log("FDC", text); }

} // namespace

// Processes the bits from the top down with polynomial 0x1021. Passing a returned value back in as
// crc continues the sum, so a block may be fed in pieces.
std::uint16_t wdCrc16(const std::uint8_t *bytes, std::size_t length, std::uint16_t crc)
{
    for (std::size_t i = 0; i < length; i++) {
        crc = std::uint16_t(crc ^ (bytes[i] << 8));
        for (int b = 0; b < 8; b++) crc = std::uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::uint32_t WD1772::readAddressCount() { return g_readAddressCount.load(); }

WD1772::WD1772() = default;
WD1772::~WD1772() = default;

// Attached disks stay attached; registers, head positions and the drive selection go back to their
// starting values.
void WD1772::reset()
{
    status = track = data = 0;
    sector = 1;
    selectedDrive = 0;
    side = 0;
    headTrack[0] = headTrack[1] = 0;
    stepDirection = 1;
    fdcInt = false;
    resultUnread = false;
    for (std::uint8_t &b : idField) b = 0;
    for (int n = 0; n < 2; n++) {
        if (drives[n])
            log("Reset - Drive " + std::to_string(n) + " skipBootSector=" + (drives[n]->skipBootSector ? "ON" : "OFF"));
    }
}

// Only the pointer is stored, so the disk must outlive its attachment. Other indexes are ignored.
void WD1772::attachDisk(int index, FloppyDisk *image)
{
    if (index == 0 || index == 1) drives[index] = image;
}

// -1 means that no drive is selected. Values outside -1 to 1 leave the current selection in place.
void WD1772::selectDrive(int drive)
{
    if (drive >= -1 && drive <= 1) selectedDrive = drive;
}

FloppyDisk *WD1772::selectedDisk() const
{
    FloppyDisk *d = disk(selectedDrive);
    return d && change && change->hidesDisk(selectedDrive) ? nullptr : d;
}

bool WD1772::isSelectedDiskLoaded() const
{
    FloppyDisk *d = selectedDisk();
    return d && d->loaded;
}

bool WD1772::isSelectedDiskWriteProtected() const
{
    FloppyDisk *d = selectedDisk();
    return d && d->isWriteProtected();
}

// Has no side effects, so it can be called at any time. Without a visible loaded disk the stored
// status is replaced altogether; otherwise write protection is taken from the disk at the moment
// of reading.
std::uint8_t WD1772::readStatus() const
{
    FloppyDisk *d = selectedDisk();
    if (!d || !d->loaded) return kNoDiskStatus;
    return std::uint8_t(status | (d->isWriteProtected() ? kWriteProtect : 0));
}

std::uint8_t WD1772::readStatusRegister()
{
    // While the completion is still pending, resultUnread stays set, so polling early does not use
    // up the one read reserved for the command's result. That read comes before the sensor view
    // below, else a disk going in could mask the result.
    if (dma && dma->completionPending) return readStatus();
    if (resultUnread) {
        resultUnread = false;
        return readStatus();
    }
    const int d = selectedDrive;
    if ((d == 0 || d == 1) && change && change->goingIn(d)) {
        if (change->looksCovered(d)) return kNoDiskStatus;
        // The sensor as it is now, not as the last command found it.
        const FloppyDisk *in = selectedDisk();
        if (in && in->loaded)
            return std::uint8_t((readStatus() & ~kWriteProtect) | (in->isWriteProtected() ? kWriteProtect : 0));
    }
    return readStatus();
}

void WD1772::executeCommand(std::uint8_t c)
{
    status = 0;
    resultUnread = true;
    // Must come before selectedDisk(), which asks the same object whether the disk is hidden: the
    // command then sees the state as it stands after this notice.
    if ((selectedDrive == 0 || selectedDrive == 1) && change) change->command(selectedDrive, c);
    FloppyDisk *image = selectedDisk();
    bool haveImage = image && image->loaded;
    if (c < 0x80) {
        // Head movement and the force interrupt commands are handled ahead of the disk check, as
        // they work on an empty drive too.
        typeOne(c);
    } else if (c >= 0xD0 && c <= 0xDF) {
        if (c == 0xD0) {
            fdcInt = false;
            log("FORCE INTERRUPT 0xD0 (fdcInt=0)");
        } else if (c == 0xD8) {
            fdcInt = true;
            log("FORCE INTERRUPT 0xD8 (fdcInt=1)");
        } else {
            log("FORCE INTERRUPT 0x" + hex(c, true));
        }
    } else if (!haveImage) {
        status = kRecordNotFound;
        log("No disk in drive " + std::to_string(selectedDrive));
    } else {
        switch (c >> 4) {
        case 0x8: case 0x9: case 0xA: case 0xB:
            // A write onto a protected disk ends as soon as the head is
            // loaded, before any ID is looked for: with WP alone.
            if ((c & 0x20) && image->isWriteProtected()) {
                status |= kWriteProtect;
                log("WRITE SECTOR refused: drive " + std::to_string(selectedDrive) + " is write-protected");
            }
            // The ID fields on the disk carry the physical track: a track
            // register that disagrees finds no sector.
            else if (headPosition() != track) status |= kRecordNotFound;
            break;
        case 0xC:
            readAddress(*image);
            break;
        case 0xE:
            log("READ TRACK (not implemented)");
            status |= kRecordNotFound;
            break;
        default:
            log("WRITE TRACK/FORMAT (not implemented)");
            status |= kRecordNotFound;
            break;
        }
    }
    // Set whatever the outcome above, including refused commands and an empty drive.
    status |= kMotorOn;
    // Sector reads, writes and READ ADDRESS complete through the DMA chip
    // once their bytes have moved.
    if ((c < 0x80 || c >= 0xD0) && dma) dma->requestFdcInterrupt(kCompletionDelay);
}

void WD1772::typeOne(std::uint8_t c)
{
    if (selectedDrive != 0 && selectedDrive != 1) {
        status = kRecordNotFound;
        return;
    }
    int &head = headTrack[selectedDrive];
    FloppyDisk *image = selectedDisk();
    int limit = (image && image->loaded) ? int(image->tracks) : 84;
    switch (c >> 4) {
    case 0x0:
        log("RESTORE drive " + std::to_string(selectedDrive));
        head = 0;
        track = 0;
        break;
    case 0x1:
        // The head moves by the difference between the registers, not to an absolute track. With
        // the head on 5, track 3 and data 10 it lands on 12 while the register says 10, so an
        // earlier mismatch survives until RESTORE sets both to 0.
        head += int(data) - int(track);
        track = data;
        if (head < 0 || head >= limit) head = 0;
        break;
    case 0x2: case 0x3:
        head += stepDirection;
        // Bit 0x10 asks for the track register to follow the step. Without it the head moves
        // alone, and a later sector command finds no sector until the two agree again.
        if (c & 0x10) track = std::uint8_t(track + stepDirection);
        log("STEP dir=" + std::to_string(stepDirection) + " -> track " + std::to_string(head));
        break;
    case 0x4: case 0x5:
        if (c & 0x10) track = std::uint8_t(track + 1);
        if (head < limit) head++;
        stepDirection = 1;
        log("STEP IN -> track " + std::to_string(head));
        break;
    default:
        if (c & 0x10) track = std::uint8_t(track - 1);
        if (head > 0) head--;
        stepDirection = -1;
        log("STEP OUT -> track " + std::to_string(head));
        break;
    }
    if (head == 0) status |= kTrack0;
    // Bit 0x04 requests a verify: the head must stand on the track the register names.
    if ((c & 0x04) && head != track) status |= kRecordNotFound;
    status |= kSpinUp;
}

void WD1772::readAddress(const FloppyDisk &image)
{
    // The incremented value is taken in one atomic step, so no two calls share a number, even
    // across controllers.
    std::uint32_t n = ++g_readAddressCount;
    // Successive calls see successive sectors, as on a turning disk: with 9 sectors per track,
    // count 8 gives sector 9 and count 9 gives sector 1. A sector count of 0 is treated as 1 to
    // avoid dividing by zero. The three 0xA1 bytes and 0xFE are not returned, but they belong to
    // the checksum; 0x02 is the size code for 512 bytes.
    std::uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, std::uint8_t(headPosition()), std::uint8_t(side),
                          std::uint8_t(n % (image.sectorsPerTrack ? image.sectorsPerTrack : 1) + 1), 0x02};
    std::uint16_t crc = wdCrc16(id, sizeof id);
    idField[0] = id[4];
    idField[1] = id[5];
    idField[2] = id[6];
    idField[3] = id[7];
    // The checksum follows the four ID bytes high byte first, completing the six bytes.
    idField[4] = std::uint8_t(crc >> 8);
    idField[5] = std::uint8_t(crc);
    // The controller leaves the track address of the ID in the sector register.
    sector = std::uint8_t(headPosition());
    status &= std::uint8_t(~kRecordNotFound);
    log("READ ADDRESS T" + std::to_string(idField[0]) + " S" + std::to_string(idField[1]) + " N" +
        std::to_string(idField[2]) + " sz=2");
}

void WD1772::dumpState() const
{
    std::string rule;
    for (int i = 0; i < 42; i++) rule += "─";
    // Uses readStatus() rather than readStatusRegister(), so that logging does not clear
    // resultUnread and change what the guest reads next.
    std::uint8_t s = readStatus();
    auto bit = [s](int b) { return (s >> b) & 1 ? "1" : "0"; };
    std::ostringstream out;
    out << "┌" << rule << "\n│ FDC WD1772 STATE (simplified)\n├" << rule << "\n"
        << "│ Status:  0x" << hex(s, true) << "\n"
        << "│ Track:    " << unsigned(track) << "\n"
        << "│ Sector:   " << unsigned(sector) << "\n"
        << "│ Data:    0x" << hex(data, true) << "\n"
        << "│ Drive:    " << selectedDrive << "\n"
        << "│ Side:     " << side << "\n"
        << "│ Head A:  Track " << headTrack[0] << "\n"
        << "│ Head B:  Track " << headTrack[1] << "\n"
        << "│ Status bits:\n"
        << "│   BUSY=" << bit(0) << " DRQ=" << bit(1) << " T0=" << bit(2) << " CRC=" << bit(3) << "\n"
        << "│   RNF=" << bit(4) << " SPIN=" << bit(5) << " WP=" << bit(6) << " MOT=" << bit(7) << "\n"
        << "└" << rule;
    log(out.str());
}

} // namespace zelvor
