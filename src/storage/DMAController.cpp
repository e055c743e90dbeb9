/*
 * Routes CPU accesses to the register window to the floppy controller, the ACSI controller or the
 * chip's own sector count, and moves floppy data between disk image and memory. The mode register
 * selects where a data-register access lands, so the mode must be written first. A floppy command
 * is executed by the controller first, its block then moves within the same register write, and
 * the end-of-command interrupt comes last, at once or through the scheduler. ACSI bytes are passed
 * on as they come, and their block starts when a mode write leaves the command phase.
 */
#include "DMAController.h"

#include "ACSI.h"
#include "FloppyDisk.h"
#include "WD1772.h"
#include "../chips/MFP68901.h"
#include "../machine/AtariST.h"
#include "../machine/Logger.h"
#include "../machine/Scheduler.h"
#include "../machine/atarist_bridge.h"
#include "../cpu/QuarnTypes.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace zelvor {

namespace {

constexpr int kSector = 512;
constexpr std::uint32_t kIoPage = 0xFF0000;

void log(const char *module, const std::string &text) { Logger::instance().log(module, text); }

} // namespace

DMAController::DMAController() = default;
DMAController::~DMAController() = default;

// Leaves the wiring pointers and slowFDC alone. Clearing completionPending also disarms a floppy
// event that is already scheduled: when it fires, fdcCompletion finds nothing pending and returns.
void DMAController::reset()
{
    modeReg = previousMode = 0;
    sectorCount = 0;
    status = 1;
    addrHigh = addrMid = addrLow = 0;
    transferActive = false;
    completionPending = false;
    log("DMA", "Reset");
}

std::uint8_t DMAController::readAddressByte(std::uint32_t addr) const
{
    // The 68000 has 24 address lines, so the sign-extended form 0xFFFF8609 must reach the same
    // register as 0xFF8609.
    switch (addr & 0xFFFFFF) {
    case kAddressHigh: return addrHigh;
    case kAddressMid: return addrMid;
    case kAddressLow: return addrLow;
    default: return 0xFF;
    }
}

void DMAController::writeAddressByte(std::uint32_t addr, std::uint8_t value)
{
    switch (addr & 0xFFFFFF) {
    case kAddressHigh: addrHigh = value; break;
    case kAddressMid: addrMid = value; break;
    case kAddressLow: addrLow = value & 0xFE; break; // the chip moves words
    default: break;
    }
}

// Bits above 23 fall away in the casts: 0xFFFFFE + 6 = 0x1000004 is stored as 0x000004. Bit 0 is
// dropped as in writeAddressByte.
void DMAController::setAddress(std::uint32_t addr)
{
    addrHigh = std::uint8_t(addr >> 16);
    addrMid = std::uint8_t(addr >> 8);
    addrLow = std::uint8_t(addr & 0xFE);
}

std::uint16_t DMAController::readRegister(std::uint32_t addr)
{
    // Folds the odd byte address onto its word register; addr itself keeps bit 0, which the floppy
    // status read below still needs.
    switch (addr & 0xFFFFFE) {
    case kModeRegister:
        // Bit 0: no DMA error; bit 1: sector count not yet zero.
        status = sectorCount ? 3 : 1;
        return status;
    case kDataRegister:
        // Tested before the ACSI bit, so with both bits set the access goes to the sector count.
        // writeRegister keeps the same order.
        if (modeReg & kModeSectorCount) return sectorCount;
        if (modeReg & kModeAcsi) {
            if (!acsi || !acsi->acsiEnabled) {
                log("HDD", "DMA: Read ACSI status - ACSI disabled/null");
                return 0xFF;
            }
            std::uint16_t s = acsi->getStatus();
            log("HDD", "DMA: Read ACSI status = 0x" + hex(s, true) + " modeReg=0x" + hex(modeReg, true));
            return s;
        }
        if (!fdc) return 0xFF;
        // Mode bits 1-2 become a register number 0-3: mode 0x84 gives 0x04 >> 1 = 2, the sector
        // register.
        switch ((modeReg & kModeRegSelect) >> 1) {
        case 0: {
            // Of the two byte reads that make up a CPU word read, just the odd one goes through
            // readStatusRegister, so one word read counts as one read of the register.
            std::uint8_t s = (addr & 1) ? fdc->readStatusRegister() : fdc->readStatus();
            // Reading the status register ends the interrupt request, unless
            // FORCE INTERRUPT $D8 holds it.
            if (!fdc->fdcInt) releaseFdcLine();
            return s;
        }
        case 1: return fdc->track;
        case 2: return fdc->sector;
        default: return fdc->data;
        }
    default:
        return 0xFFFF;
    }
}

void DMAController::writeRegister(std::uint32_t addr, std::uint16_t value)
{
    switch (addr & 0xFFFFFE) {
    case kModeRegister: {
        // The old mode is kept because the ACSI block starts on a change, not on a value: 0x88
        // followed by 0x00 clears the last of kModeStartBits and starts it, while a second 0x00
        // finds them clear already and starts nothing.
        previousMode = modeReg;
        modeReg = value;
        // Leaving the command phase for a plain mode starts the ACSI data block.
        if ((previousMode & kModeStartBits) && !(value & kModeStartBits) && acsi && acsi->acsiEnabled) {
            log("HDD", "DMA: Mode transition 0x" + hex(previousMode, true) + " -> 0x" + hex(value, true) +
                           ", triggering ACSI DMA");
            acsi->startDmaTransfer();
        }
        return;
    }
    case kDataRegister: {
        if (modeReg & kModeSectorCount) {
            sectorCount = value;
            return;
        }
        std::uint8_t b = std::uint8_t(value);
        if (modeReg & kModeAcsi) {
            bool present = acsi != nullptr, enabled = present && acsi->acsiEnabled;
            log("HDD", "DMA: ACSI write 0x" + hex(b, true) + " modeReg=0x" + hex(modeReg, true) + " acsi=" +
                           (present ? "yes" : "no") + " enabled=" + (enabled ? "yes" : "no"));
            if (enabled) acsi->writeCommandByte(modeReg & 7, b);
            return;
        }
        if (!fdc) return;
        switch ((modeReg & kModeRegSelect) >> 1) {
        case 0:
            // Must run before the transfers below: they act on the record-not-found and
            // write-protect bits it leaves in the status, and READ ADDRESS sends the ID field held
            // by the controller.
            fdc->executeCommand(b);
            // 0x80-0xBF are the sector reads and writes, 0xC0-0xCF is READ ADDRESS. Other commands
            // move no data here.
            if (b >= 0x80 && b <= 0xBF) sectorTransfer(b);
            else if (b >= 0xC0 && b <= 0xCF) readAddressTransfer();
            break;
        case 1: fdc->track = b; break;
        case 2: fdc->sector = b; break;
        default: fdc->data = b; break;
        }
        return;
    }
    default:
        return;
    }
}

// The line is active low: true is idle, false requests the interrupt.
void DMAController::releaseFdcLine()
{
    if (mfp) mfp->setGpipBit(kFdcLine, true);
}

void DMAController::assertFdcLine()
{
    if (mfp) mfp->setGpipInput(kFdcLine, false);
}

void DMAController::requestFdcInterrupt(int delay)
{
    // A new command ends the previous request first, so every command gives
    // the MFP a falling edge.
    releaseFdcLine();
    if (slowFDC) {
        // Marks the event as expected; fdcCompletion ignores one that arrives without this flag.
        completionPending = true;
        if (scheduler) scheduler->scheduleFdcEvent(delay);
        return;
    }
    assertFdcLine();
}

// Ends a command in slowFDC mode. The mask 0x7E clears bits 7 and 0 and keeps the result bits, so
// 0x91 becomes 0x10 and a record-not-found still reaches the program.
void DMAController::fdcCompletion()
{
    if (!completionPending) return;
    completionPending = false;
    // BUSY and MOT drop at the end of the command.
    if (fdc) fdc->status = std::uint8_t(fdc->readStatus() & 0x7E);
    assertFdcLine();
}

// Ends a data command. With slowFDC maskStatus has no effect, since fdcCompletion clears the bits
// later, and the line is not released here: callers must have done so, or the later assert gives
// no falling edge.
void DMAController::complete(bool maskStatus)
{
    if (slowFDC) {
        completionPending = true;
        if (scheduler) scheduler->scheduleFdcEvent(WD1772::kCompletionDelay);
        return;
    }
    if (maskStatus && fdc) fdc->status = std::uint8_t(fdc->readStatus() & 0x7E);
    // Released first so that the assert is an edge even if the line was still low from an earlier
    // command.
    releaseFdcLine();
    assertFdcLine();
}

// The DMA chip reaches memory only: the I/O page answers nothing to it, and
// an address the bus refuses costs the byte, not a CPU bus error. Either is
// counted in the transfer under way, which reports them once.
std::uint8_t DMAController::readMemory(std::uint32_t addr)
{
    addr &= 0xFFFFFF;
    if (addr >= kIoPage || bus->faultsAt(addr, false)) {
        bus->unmappedAccess(addr, false, 0);
        return 0xFF;
    }
    // A bus error raised in spite of the check above must end here: it would otherwise surface in
    // the CPU's register write that started the transfer.
    try {
        return bus->read8(addr);
    } catch (const quarn::BusError &) {
        return 0xFF;
    }
}

void DMAController::writeMemory(std::uint32_t addr, std::uint8_t value)
{
    addr &= 0xFFFFFF;
    if (addr >= kIoPage || bus->faultsAt(addr, true)) {
        bus->unmappedAccess(addr, true, value);
        return;
    }
    try {
        bus->write8(addr, value);
    } catch (const quarn::BusError &) {
    }
}

// Past the null check, each path ends in complete(), so a program waiting for the interrupt gets
// it whether or not data moved. The result is left in the controller's status.
void DMAController::sectorTransfer(std::uint8_t command)
{
    if (!fdc || !bus) return;
    BusTransfer transfer(*bus, "DMA");
    // Bit 5 tells the two apart: 0x80-0x9F read, 0xA0-0xBF write.
    bool write = command & 0x20;
    int drive = fdc->selectedDrive;
    FloppyDisk *image = fdc->selectedDisk();
    std::uint32_t addr = address();

    if (!image || !image->loaded) {
        log("DMA", "No disk in drive " + std::to_string(drive));
        fdc->status = std::uint8_t(fdc->readStatus() | WD1772::kRecordNotFound);
        if (!write && sectorCount) {
            // The largest count, 0xFFFF, gives 33,553,920 bytes, which fits in 32 bits but exceeds
            // the 16 MB span allowed below.
            std::uint32_t bytes = std::uint32_t(sectorCount) * kSector;
            // Up to 32 MB: past one pass over the 24-bit address space the
            // same zeros would only be written again.
            std::uint32_t span = std::min<std::uint32_t>(bytes, 0x1000000);
            for (std::uint32_t i = 0; i < span; i++) writeMemory(addr + i, 0);
            log("DMA", "Cleared " + std::to_string(bytes) + " bytes at 0x" + hex(addr, true) + " (no disk)");
        }
        status = 1;
        // complete() only schedules the event with slowFDC, so the line has to go idle here for
        // the later assert to be an edge.
        if (slowFDC) releaseFdcLine();
        complete(false);
        return;
    }

    // With no sectors to move, the command still ends with its interrupt, and the address stays
    // put.
    if (sectorCount == 0) {
        if (slowFDC) releaseFdcLine();
        complete(false);
        return;
    }

    releaseFdcLine();
    atarist_notify_activity(std::uint64_t(drive), write);
    // The track is where the head stands, not what the track register says; the two can differ.
    int track = fdc->headPosition(), side = fdc->side, first = fdc->sector;
    log("DMA", std::string(write ? "WRITE" : "READ") + " T" + std::to_string(track) + " S" + std::to_string(side) +
                   " N" + std::to_string(first) + " count=" + std::to_string(sectorCount) + " addr=0x" + hex(addr, true));

    int spt = int(image->sectorsPerTrack);
    // The first matching test decides the result. All branches meet at the common end below, where
    // addr has advanced only by the sectors that really moved.
    if (write && (fdc->status & WD1772::kWriteProtect)) {
        // The controller refused the write: nothing moves, and the status
        // says write-protected, not that a sector was missing.
    } else if (fdc->status & WD1772::kRecordNotFound) {
        // The command found no matching ID: nothing may move, least of all
        // a write onto the track the head happens to be on.
        log("DMA", "Record not found: track register " + std::to_string(fdc->track) + ", head on track " +
                       std::to_string(track));
    } else if (side >= int(image->sides)) {
        log("DMA", "Side " + std::to_string(side) + " >= disk sides " + std::to_string(image->sides) +
                       ", skipping (no error)");
    } else if (first > spt) {
        // No such sector on the track: the controller gives up with RNF
        // instead of reporting a transfer that never happened.
        log("DMA", "Sector " + std::to_string(first) + " beyond " + std::to_string(spt) + " sectors per track");
        fdc->status |= WD1772::kRecordNotFound;
    } else {
        // Stops at the count or at the end of the track, whichever comes first. With 9 sectors per
        // track, first = 8 and a count of 5, sectors 8 and 9 move, addr grows by 1024, and no
        // error is set.
        unsigned moved = 0;
        for (int s = first; moved < sectorCount && s <= spt; s++, moved++) {
            bool ok;
            if (write) {
                for (int i = 0; i < kSector; i++) sectorBuffer[i] = readMemory(addr + std::uint32_t(i));
                ok = image->writeSector(track, side, s, sectorBuffer);
            } else {
                ok = image->readSector(track, side, s, sectorBuffer);
                // A sector that failed to read leaves memory untouched.
                if (ok)
                    for (int i = 0; i < kSector; i++) writeMemory(addr + std::uint32_t(i), sectorBuffer[i]);
            }
            if (!ok) {
                log("DMA", std::string(write ? "Write error T" : "Read error T") + std::to_string(track) + " S" +
                               std::to_string(side) + " N" + std::to_string(s));
                fdc->status |= WD1772::kRecordNotFound;
                break;
            }
            addr = (addr + kSector) & 0xFFFFFF;
        }
    }
    // Registers are brought up to date before complete(), which may raise the interrupt at once;
    // two sectors from 0x10000 leave the address at 0x10400.
    setAddress(addr);
    sectorCount = 0;
    status = 1;
    complete(true);
}

// Sends the six ID bytes (track, side, sector, size code and two CRC bytes) to memory. The sector
// count is neither consulted nor changed, and the address moves on by 6.
void DMAController::readAddressTransfer()
{
    if (!fdc || !bus) return;
    releaseFdcLine();
    FloppyDisk *image = fdc->selectedDisk();
    if (!image || !image->loaded) {
        fdc->status |= WD1772::kRecordNotFound;
        complete(false);
        return;
    }
    std::uint32_t addr = address();
    BusTransfer transfer(*bus, "DMA");
    const std::uint8_t *id = fdc->idField;
    log("FDC", "READ ADDRESS DMA transfer to 0x" + hex(addr, true) + " ID: T" + std::to_string(id[0]) + " S" +
                   std::to_string(id[1]) + " N" + std::to_string(id[2]) + " sz" + std::to_string(id[3]));
    for (std::uint32_t i = 0; i < 6; i++) writeMemory(addr + i, id[i]);
    setAddress(addr + 6);
    status = 1;
    complete(true);
}

// Reads the fields directly instead of through readRegister, so a dump neither ends an interrupt
// request nor recomputes the status.
void DMAController::dumpState() const
{
    std::string rule;
    for (int i = 0; i < 42; i++) rule += "─";
    std::ostringstream out;
    out << "┌" << rule << "\n│ DMA CONTROLLER STATE (sync)\n├" << rule << "\n"
        << "│ Mode:         0x" << hex(modeReg, true) << "\n"
        << "│   Direction:   " << ((modeReg & 0x100) ? "Write" : "Read") << "\n"
        << "│   Device:      " << ((modeReg & 0x80) ? "FDC" : "HDC") << "\n"
        << "│   Enabled:     " << ((modeReg & 0x40) ? "No" : "Yes") << "\n"
        << "│   Access:      " << ((modeReg & kModeSectorCount) ? "Sector Count" : "FDC Reg") << "\n"
        << "│ Address:      0x" << hex(address(), true) << "\n"
        << "│ Sector Count:  " << sectorCount << "\n"
        << "│ Status:       0x" << hex(status, true) << "\n"
        << "└" << rule;
    log("DMA", out.str());
}

} // namespace zelvor
