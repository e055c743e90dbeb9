/*
 * Emulates an ACSI hard disk on top of an image file. The guest hands over a command byte by byte
 * through writeCommandByte, which runs it once the last byte is in; the data phase then happens
 * separately in startDmaTransfer. Commands that return data fill a buffer and set transferLength,
 * while a write only notes its file offset and lets the DMA step fetch the bytes and store them in
 * the image. The outcome stays in status, with senseKey and senseLba kept for a later REQUEST
 * SENSE. GPIP bit 5, active low, is the interrupt that tells the guest a byte was taken or a
 * transfer has ended.
 */
#include "ACSI.h"

#include "DMAController.h"
#include "../chips/MFP68901.h"
#include "../machine/AtariST.h"
#include "../machine/Logger.h"
#include "../machine/Scheduler.h"
#include "../machine/atarist_bridge.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace zelvor {

namespace {

void log(const std::string &text) { Logger::instance().log("HDD", text); }

// Template only: inquiry() copies at most these 36 bytes and then overwrites byte 0 according to
// the LUN addressed.
constexpr std::uint8_t kInquiryData[36] = {0x00, 0x00, 0x01, 0x00, 0x1F, 0x00, 0x00, 0x00,
                                           'K',  'o',  'r',  'v',  'a',  'l',  'd',  'e',
                                           'n',  ' ',  'A',  'C',  'S',  'I',  ' ',  'H',
                                           'a',  'r',  'd',  'D',  'i',  's',  'k',  ' ',
                                           '1',  '.',  '0',  '0'};

// Sector fields and replies are big-endian whatever the host is: 512 becomes 00 00 02 00.
void putBE32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

} // namespace

ACSI::ACSI(AtariST *machine) : machine(machine), data(512) {}

ACSI::~ACSI() { unmountImage(); }

// Puts an image in the drive and returns whether it was taken. The old image goes first, so a
// refused file leaves the drive empty rather than with its previous disk.
bool ACSI::mountImage(const char *file)
{
    unmountImage();
    if (!file) {
        log("ACSI: Failed to open image (null)");
        return false;
    }
    // Opened without blocking and kept only as a regular file: a named pipe
    // would hold the caller in open(2) for good.
    std::string why;
    bool ro = false;
    std::FILE *f = hostfile::fopenRegularWritable(file, ro, &why);
    if (!f) {
        log("ACSI: Cannot open image, " + why + ": " + file);
        return false;
    }
    // Everything is checked before the blank-image test may write sector 0.
    auto refuse = [f](const std::string &reason) {
        // Until the assignment to image below, f belongs to this function alone, so each refusal
        // has to close it here.
        log(reason);
        std::fclose(f);
        return false;
    };
    struct stat st {};
    // A failed fstat counts as size 0 and is refused by the next check. That check also guarantees
    // at least one whole sector, so sectors - 1 cannot wrap elsewhere.
    const std::uint64_t size = ::fstat(::fileno(f), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    if (size < 1 || size % 512 != 0) return refuse("ACSI: Invalid image size");
    if (size / 512 > kMaxSectors)
        return refuse("ACSI: Image too large, " + std::to_string(size / 512) + " sectors; the controller addresses " +
                      std::to_string(kMaxSectors) + ": " + file);
    const hostfile::FileId fileId = hostfile::fileId(::fileno(f));
    // The question is put with the identity of the open file rather than its path. Without a
    // machine there is nobody to ask and the check is skipped.
    if (const std::string holder = machine ? machine->driveHolding(fileId) : std::string(); !holder.empty())
        return refuse("ACSI: Image already in use as " + holder + ": " + file);
    image = f;
    readOnly = ro;
    id = fileId;
    sectors = std::uint32_t(size / 512);
    path = file;
    mounted = true;
    // Sense data from the previous image must not be reported for this one.
    senseLba = 0;
    senseKey = kSenseNone;
    senseAddressValid = false;
    if (readOnly) log("ACSI: Image " + path + " opened read-only");
    // Needs image, sectors and readOnly already set. Its outcome does not affect the mount: an
    // image whose table could not be written stays mounted.
    initialiseEmptyImage();
    log("ACSI: Mounted image " + path + " (" + std::to_string(sectors) + " sectors, " +
        std::to_string(size / 1048576) + " MB" + (readOnly ? ", read-only)" : ")"));
    return true;
}

// A blank image gets an AHDI root sector naming one partition over the rest of
// the disk, so an Atari hard-disk tool can format it; nothing else is written.
void ACSI::initialiseEmptyImage()
{
    std::uint8_t sector[512];
    // An unreadable first sector is left alone, since it cannot be shown to be blank.
    if (std::fseek(image, 0, SEEK_SET) != 0 || std::fread(sector, 1, 512, image) != 512) return;
    if (std::any_of(sector, sector + 512, [](std::uint8_t b) { return b != 0; })) {
        log("ACSI: Disk already has data, not initializing");
        return;
    }
    if (readOnly) {
        log("ACSI: Empty disk detected, read-only: no partition table written");
        return;
    }
    log("ACSI: Empty disk detected, creating minimal partition table");
    std::uint32_t length = sectors - 1;
    // The partition id depends on the size: 20480 sectors leave a length of 20479, below 0x8000,
    // giving GEM; 65536 sectors leave 65535, giving BGM.
    const char *id = length < 0x8000 ? "GEM" : "BGM";
    std::memset(sector, 0, sizeof sector);
    putBE32(sector + 0x1C2, sectors);
    sector[0x1C6] = 0x81;
    std::memcpy(sector + 0x1C7, id, 3);
    // The partition starts at sector 1, right after this root sector, which is why its length is
    // one less than the disk.
    putBE32(sector + 0x1CA, 1);
    putBE32(sector + 0x1CE, length);
    bool ok = std::fseek(image, 0, SEEK_SET) == 0 && std::fwrite(sector, 1, 512, image) == 512 &&
              std::fflush(image) == 0;
    if (ok)
        log(std::string("ACSI: Created partition table: ") + id + " partition, " + std::to_string(length) +
            " sectors");
    else {
        log("ACSI: Failed to write partition table");
        std::clearerr(image);
    }
}

// Also runs with nothing mounted, as mountImage and the destructor rely on. Dropping writePending
// keeps a write accepted for this image from reaching the next one.
void ACSI::unmountImage()
{
    writePending = false;
    if (image) std::fclose(image);
    image = nullptr;
    mounted = false;
    readOnly = false;
    id = {};
    path.clear();
}

void ACSI::clearIRQ()
{
    if (!mfp) return;
    std::uint8_t before = mfp->regs[MFP68901::GPIP];
    mfp->setGpipBit(5, true);
    log("ACSI: clearIRQ - GPIP5 high, GPIP: 0x" + hex(before) + " -> 0x" + hex(mfp->regs[MFP68901::GPIP]));
}

void ACSI::setIRQ()
{
    if (!mfp) return;
    std::uint8_t before = mfp->regs[MFP68901::GPIP];
    mfp->setGpipInput(5, false);
    log("ACSI: setIRQ - GPIP5 low, GPIP: 0x" + hex(before) + " -> 0x" + hex(mfp->regs[MFP68901::GPIP]));
}

// The opcode's range decides how many bytes make a command: 0x08 takes 6, 0x28 takes 10, and from
// 0x60 on 12. Opcodes above 0x1E can only arrive behind the ICD marker.
std::uint32_t ACSI::commandLength() const
{
    if (opcode <= 0x1F) return 6;
    if (opcode <= 0x5F) return 10;
    return 12;
}

// Sector count or byte count, depending on the command. Six-byte commands give at most 255, longer
// ones at most 65535.
std::uint32_t ACSI::lengthField() const
{
    if (opcode <= 0x1F) return cdb[4];
    return std::uint32_t(cdb[7]) << 8 | cdb[8];
}

// In six-byte commands the top three bits of cdb[1] are the LUN and are masked off. Bytes 08 01 02
// 03 give sector 0x010203, or 66051.
std::uint32_t ACSI::lbaField() const
{
    if (opcode <= 0x1F) return std::uint32_t(cdb[1] & 0x1F) << 16 | std::uint32_t(cdb[2]) << 8 | cdb[3];
    return std::uint32_t(cdb[2]) << 24 | std::uint32_t(cdb[3]) << 16 | std::uint32_t(cdb[4]) << 8 | cdb[5];
}

// Collects one command byte and acknowledges it by interrupt. Bit 1 of lines clear marks a first
// byte, except when exactly one byte is held: then the byte is taken as the second one of that
// command.
void ACSI::writeCommandByte(int lines, std::uint8_t byte)
{
    log("ACSI: writeCommandByte addr=" + std::to_string(lines) + " byte=0x" + hex(byte) +
        " byteCount=" + std::to_string(byteCount) + " acsiEnabled=" + (acsiEnabled ? "1" : "0"));
    if (!acsiEnabled) {
        log("ACSI: Disabled, ignoring command");
        return;
    }
    // Releasing the line before each byte lets the setIRQ at the end produce a new falling edge.
    clearIRQ();
    if (!(lines & 2) && byteCount != 1) {
        byteCount = 0;
        icd = false;
        // The top three bits of a first byte select the target. Returning here skips setIRQ, so
        // this drive does not answer for another target.
        if (byte >= 0x20) {
            log("ACSI: Ignoring command for target " + std::to_string(byte >> 5) + " (only target 0 supported)");
            return;
        }
        log("ACSI: New command");
        if (byte == 0x1F) {
            // byteCount stays 0, so the next byte, sent with bit 1 set, becomes the real opcode.
            // This makes the ten-byte commands such as 0x25 and 0x28 reachable.
            icd = true;
            dmaError = false;
            log("ACSI: ICD extended command marker");
        } else {
            opcode = byte;
            cdb[0] = byte;
            byteCount = 1;
            dmaError = false;
            log("ACSI: Opcode=0x" + hex(opcode));
        }
    } else {
        if (byteCount == 0 && icd) {
            opcode = byte;
            cdb[0] = byte;
            byteCount = 1;
            log("ACSI: ICD opcode=0x" + hex(opcode));
        } else {
            // Surplus bytes are counted but not stored, and the count stops at its maximum instead
            // of overflowing.
            if (byteCount <= 15) cdb[byteCount] = byte;
            if (byteCount < INT32_MAX) byteCount++;
        }
        // Equality, not "at least", makes a command run once: a seventh byte after a six-byte
        // command does not run it again.
        if (std::uint32_t(byteCount) == commandLength()) {
            // INQUIRY passes for any LUN because its reply itself says that a LUN is absent. For
            // other commands a cdb[1] of 0x40 means LUN 2 and fails.
            if (!mounted) status = 2;
            else if (opcode == 0x12 || cdb[1] < 0x20) executeCommand();
            else {
                log("ACSI: Access to non-existing LUN " + std::to_string(cdb[1] >> 5));
                status = 2;
                senseKey = kSenseBadLun;
            }
        }
    }
    // With no image the line stays released, so the guest gets no acknowledgement.
    if (mounted) setIRQ();
}

// The buffer only grows, and old bytes survive in it when it is reused. Callers must therefore
// clear or overwrite all of the bytes they announce; transferLength, not data.size(), is the valid
// length.
void ACSI::prepareBlock(std::uint32_t bytes)
{
    transferLength = bytes;
    if (data.size() < bytes) data.assign(bytes, 0);
}

bool ACSI::seekImage(std::uint32_t lba)
{
    return image && std::fseek(image, long(std::uint64_t(lba) * 512), SEEK_SET) == 0;
}

void ACSI::executeCommand()
{
    // Zero makes startDmaTransfer do nothing, so commands without data, and those failing before
    // prepareBlock, move no memory.
    transferLength = 0;
    // A new command abandons a WRITE whose data never came: its block must not
    // land later at wherever this command leaves the file.
    writePending = false;
    log("ACSI: Execute command 0x" + hex(opcode));
    switch (opcode) {
    case 0x00:
        log("ACSI: TEST UNIT READY");
        status = 0;
        break;
    case 0x03: requestSense(); break;
    case 0x04:
        log("ACSI: FORMAT DRIVE (ignored)");
        status = 0;
        senseKey = kSenseNone;
        senseAddressValid = false;
        break;
    case 0x08: case 0x28: readSectors(); break;
    case 0x0A: case 0x2A: writeSectors(); break;
    case 0x0B: seek(); break;
    case 0x12: inquiry(); break;
    case 0x15:
        // Accepted without effect: transferLength stays 0, so no parameter data is fetched from
        // the guest.
        status = 0;
        senseKey = kSenseNone;
        break;
    case 0x1A: modeSense(); break;
    case 0x25:
        log("ACSI: READ CAPACITY");
        prepareBlock(8);
        // The reply holds the last sector number, not the count: 20480 sectors answer 00 00 4F FF,
        // followed by the sector size 00 00 02 00.
        putBE32(data.data(), sectors - 1);
        putBE32(data.data() + 4, 512);
        status = 0;
        senseKey = kSenseNone;
        senseAddressValid = false;
        break;
    default:
        log("ACSI: Unsupported command 0x" + hex(opcode));
        status = 2;
        senseKey = kSenseInvalidOpcode;
        break;
    }
}

// Reports the result of an earlier command in one of two layouts. Up to 4 bytes give the short
// form, the code with bit 7 set when an address follows; longer requests give the extended form.
void ACSI::requestSense()
{
    std::uint32_t n = lengthField();
    log("ACSI: REQUEST SENSE (count=" + std::to_string(n) + ")");
    // A count of 0 means 4 bytes, and anything above 22 is cut to 22.
    std::uint32_t len = n == 0 ? 4 : std::min<std::uint32_t>(n, 22);
    prepareBlock(len);
    std::fill(data.begin(), data.begin() + len, 0);
    std::uint8_t a2 = std::uint8_t(senseLba >> 16), a1 = std::uint8_t(senseLba >> 8), a0 = std::uint8_t(senseLba);
    if (len <= 4) {
        data[0] = senseAddressValid ? std::uint8_t(senseKey | 0x80) : senseKey;
        if (senseAddressValid) {
            if (len > 1) data[1] = a2;
            if (len > 2) data[2] = a1;
            if (len > 3) data[3] = a0;
        }
    } else {
        data[0] = senseAddressValid ? 0xF0 : 0x70;
        if (senseAddressValid) {
            data[4] = a2;
            if (len > 5) data[5] = a1;
            if (len > 6) data[6] = a0;
        }
        data[2] = senseKeyOf(senseKey);
        // 14 more bytes follow byte 7, which makes up the 22-byte maximum.
        if (len > 7) data[7] = 0x0E;
        if (len > 12) data[12] = senseKey;
    }
    status = 0;
}

void ACSI::inquiry()
{
    std::uint32_t n = lengthField();
    log("ACSI: INQUIRY (count=" + std::to_string(n) + ")");
    prepareBlock(n);
    std::fill(data.begin(), data.begin() + n, 0);
    std::memcpy(data.data(), kInquiryData, std::min<std::uint32_t>(n, sizeof kInquiryData));
    if (n > 0) data[0] = cdb[1] < 0x20 ? 0x00 : 0x7F;
    status = 0;
    senseKey = kSenseNone;
    senseAddressValid = false;
}

void ACSI::modeSense()
{
    std::uint8_t page = cdb[2];
    log("ACSI: MODE SENSE (page=0x" + hex(page) + ")");
    // Cleared before the page check, so a refused page does not report the address of an older
    // command.
    senseAddressValid = false;
    if (page != 0x00 && page != 0x3F) {
        log("ACSI: Unsupported MODE SENSE page 0x" + hex(page));
        status = 2;
        senseKey = kSenseInvalidField;
        return;
    }
    prepareBlock(16);
    // Byte 2 bit 7 is the write-protect flag; the block descriptor's count
    // has 24 bits and says at most that many, never a wrapped count.
    const std::uint32_t count = std::min<std::uint32_t>(sectors, 0xFFFFFF);
    // With 20480 sectors, 0x005000, bytes 5 to 7 become 00 50 00.
    const std::uint8_t block[16] = {0x00, 0x0E, std::uint8_t(readOnly ? 0x80 : 0x00), 0x08, 0x00,
                                    std::uint8_t(count >> 16), std::uint8_t(count >> 8), std::uint8_t(count),
                                    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(data.data(), block, sizeof block);
    status = 0;
    senseKey = kSenseNone;
}

void ACSI::seek()
{
    std::uint32_t lba = lbaField();
    log("ACSI: SEEK lba=" + std::to_string(lba));
    // Recorded before the range check, so a failed seek still reports the address it was asked
    // for.
    senseLba = lba;
    senseAddressValid = true;
    if (lba >= sectors || !seekImage(lba)) {
        status = 2;
        senseKey = kSenseBadAddress;
    } else {
        status = 0;
        senseKey = kSenseNone;
    }
}

// What READ and WRITE share: the sense address, the activity light, the
// range check, the seek and the block; false with the error status set.
bool ACSI::startSectors(bool write, std::uint32_t lba, std::uint32_t count)
{
    const std::string name = write ? "ACSI: WRITE SECTOR" : "ACSI: READ SECTOR";
    log(name + " lba=" + std::to_string(lba) + " count=" + std::to_string(count));
    senseLba = lba;
    senseAddressValid = true;
    atarist_notify_activity(2, write);
    // The sum is taken in 64 bits so it cannot wrap. On 100 sectors, lba 98 with count 2 ends at
    // 100 and passes; count 3 ends at 101 and fails.
    if (lba >= sectors || std::uint64_t(lba) + count > sectors) {
        log(name + " out of bounds");
        status = 2;
        senseKey = kSenseBadAddress;
        return false;
    }
    if (!seekImage(lba)) {
        log(name + " seek failed");
        status = 2;
        senseKey = kSenseBadAddress;
        return false;
    }
    // Last on purpose: every failure above leaves transferLength at 0. The largest count, 65535,
    // gives 33553920 bytes, which fits 32 bits.
    prepareBlock(count * 512);
    return true;
}

// The whole block is read from the file now; the DMA step later only copies it to guest memory, so
// a read error is known before any byte moves.
void ACSI::readSectors()
{
    std::uint32_t count = lengthField();
    if (!startSectors(false, lbaField(), count)) return;
    if (count && std::fread(data.data(), 512, count, image) != count) {
        log("ACSI: READ SECTOR read failed");
        std::clearerr(image);
        // startSectors has already announced the block, so it must be withdrawn or stale buffer
        // contents would be transferred.
        transferLength = 0;
        status = 2;
        senseKey = kSenseReadFailure;
        return;
    }
    status = 0;
    senseKey = kSenseNone;
}

void ACSI::writeSectors()
{
    std::uint32_t lba = lbaField();
    if (!startSectors(true, lba, lengthField())) return;
    // Refused before the data phase, as a write-protected drive does, so
    // the host's driver reports the failure instead of a lost block.
    if (readOnly) {
        log("ACSI: WRITE SECTOR refused, the image is read-only");
        transferLength = 0;
        status = 2;
        senseKey = kSenseWriteProtected;
        return;
    }
    // The image is untouched until startDmaTransfer has the guest's data. Status 0 here means only
    // that the command was accepted.
    writePending = true;
    writeOffset = std::uint64_t(lba) * 512;
    status = 0;
    senseKey = kSenseNone;
}

// The block goes through the DMA chip's own memory path: it never reaches the
// I/O page, where it could restart this transfer or replace the data block
// half-way through the loop, and a refused address never becomes a CPU bus
// error at the register write that started the transfer.
std::uint8_t ACSI::fetch(std::uint32_t addr) { return dma ? dma->readMemory(addr) : machine->read8(addr); }

// Counterpart of fetch. Both use machine unchecked when there is no DMA controller, relying on the
// null test at the top of startDmaTransfer.
void ACSI::store(std::uint32_t addr, std::uint8_t value)
{
    if (dma) dma->writeMemory(addr, value);
    else machine->write8(addr, value);
}

// Moves the block prepared by the last command between guest memory and the buffer, then reports
// the end by interrupt. writePending chooses the direction, and bit 8 of the DMA mode must agree
// with it: set for a write to disk, clear for a read.
void ACSI::startDmaTransfer()
{
    if (!machine) return;
    std::uint32_t addr = std::uint32_t(machine->read8(0xFF8609)) << 16 |
                         std::uint32_t(machine->read8(0xFF860B)) << 8 | machine->read8(0xFF860D);
    // Without a DMA controller the mode counts as 0, which passes the test below and means disk to
    // memory.
    std::uint16_t mode = dma ? dma->modeReg : 0;
    if (mode & 0xC0) return;
    if (transferLength == 0) return;
    log("ACSI: DMA transfer addr=0x" + hex(addr) + " len=" + std::to_string(transferLength) + " mode=0x" +
        hex(mode));
    // Lives until the function returns, so it spans the copy and the address register writes after
    // it.
    BusTransfer transfer(*machine, "ACSI");
    if (!writePending) {
        if (mode & 0x100) {
            log("ACSI: DMA direction mismatch for read");
            // The prepared block is kept, so another start with bit 8 clear can still deliver it.
            dmaError = true;
            return;
        }
        for (std::uint32_t i = 0; i < transferLength; i++) store(addr + i, data[i]);
    } else {
        if (!(mode & 0x100)) {
            log("ACSI: DMA direction mismatch for write");
            dmaError = true;
            writePending = false;
            return;
        }
        for (std::uint32_t i = 0; i < transferLength; i++) data[i] = fetch(addr + i);
        // Stays 0 when the seek fails; transferLength is not 0 here, so that case also ends in the
        // failure branch.
        std::size_t written = 0;
        if (std::fseek(image, long(writeOffset), SEEK_SET) == 0)
            written = std::fwrite(data.data(), 1, transferLength, image);
        // A failed flush loses the data as surely as a short write.
        if (std::fflush(image) != 0 || written != transferLength) {
            log("ACSI: Write to image failed");
            std::clearerr(image);
            // The transfer still completes as usual, address and interrupt included; the guest
            // learns of the failure from status and the sense code.
            status = 2;
            senseKey = kSenseWriteFailure;
        }
        writePending = false;
    }
    std::uint32_t end = addr + transferLength;
    // The registers are left just past the block: 1024 bytes at 0x010000 end with 01, 04 and 00.
    machine->write8(0xFF8609, std::uint8_t(end >> 16));
    machine->write8(0xFF860B, std::uint8_t(end >> 8));
    machine->write8(0xFF860D, std::uint8_t(end));
    // A second start without a new command then finds nothing to move.
    transferLength = 0;
    clearIRQ();
    // Set before the event is scheduled, because transferComplete ignores calls while nothing is
    // pending. With a scheduler the interrupt comes only after kCompletionDelay; without one it is
    // raised at once.
    transferPending = true;
    if (scheduler) scheduler->scheduleDmaEvent(kCompletionDelay);
    else {
        setIRQ();
        transferPending = false;
    }
}

// Ends a transfer that startDmaTransfer left pending. The flag is cleared first, so each transfer
// raises its completion interrupt once and a stray call does nothing.
void ACSI::transferComplete()
{
    if (!transferPending) return;
    transferPending = false;
    log("ACSI: Transfer complete, setting IRQ");
    setIRQ();
}

} // namespace zelvor
