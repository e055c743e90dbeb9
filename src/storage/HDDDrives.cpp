#include "HDDDrives.h"

#include "../machine/AtariST.h"
#include "../machine/CpuController.h"
#include "../machine/Logger.h"
#include "../machine/atarist_bridge.h"


namespace zelvor {

namespace {

void logDma(const std::string &text) { Logger::instance().log("DMA", text); }
void logHdd(const std::string &text) { Logger::instance().log("HDD", text); }

std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t *p) { return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16; }

} // namespace

HDDDrives::HDDDrives(AtariST *machine) : machine(machine) {}

HDDDrives::~HDDDrives()
{
    for (HddUnit &u : units)
        if (u.file) std::fclose(u.file);
}

HddBpb HDDDrives::bpbFromBootSector(const std::uint8_t *s)
{
    HddBpb b;
    b.recsiz = le16(s + 11);
    b.clsiz = s[13];
    b.clsizb = std::uint16_t(b.recsiz * b.clsiz);
    b.rdlen = std::uint16_t(le16(s + 17) / 16);
    b.fsiz = le16(s + 22);
    // mkfs.fat reserves more than the boot sector (4 sectors for FAT16); TOS
    // finds the FATs and the data only through fatrec and datrec. A count
    // of 0 is taken as the one boot sector, as old Atari boot sectors have.
    std::uint16_t reserved = le16(s + 14) ? le16(s + 14) : 1;
    b.fatrec = std::uint16_t(reserved + b.fsiz);
    b.datrec = std::uint16_t(reserved + b.rdlen + 2 * b.fsiz);
    std::uint32_t total = le16(s + 19);
    if (total == 0) total = le32(s + 32);
    // Clusters cover only the data area, after the boot sector, both FATs and
    // the root directory. A cluster size of 0 leaves the count at 0 and the
    // drive is refused at the BPB call.
    if (b.clsiz && total > b.datrec) b.numcl = std::uint16_t((total - b.datrec) / b.clsiz);
    // The FAT's entry size follows from the cluster count alone, as every FAT
    // driver decides it; judging by the FAT's length would take a small FAT12
    // volume, whose one FAT sector holds more than its clusters, for FAT16.
    b.bflags = b.numcl >= 4085 ? 1 : 0;
    return b;
}

void HDDDrives::readBootSector(HddUnit &u)
{
    std::uint8_t sector[512];
    if (std::fseek(u.file, 0, SEEK_SET) != 0 || std::fread(sector, 1, 512, u.file) != 512) {
        logDma("Warning: Could not read boot sector");
        std::clearerr(u.file);
        return;
    }
    u.bpb = bpbFromBootSector(sector);
    // TOS moves recsiz bytes per sector and keeps two FATs; any other layout
    // would make it read and write the wrong sectors, so the drive is refused.
    int fats = sector[16] ? sector[16] : 2;
    if (u.bpb.recsiz != 512 || fats != 2) {
        logDma("Warning: boot sector gives " + std::to_string(u.bpb.recsiz) + " bytes per sector and " +
               std::to_string(fats) + " FATs; TOS needs 512 and 2");
        u.bpb = HddBpb{};
    }
}

bool HDDDrives::load(int n, const char *file)
{
    HddUnit &u = units[n];
    const char *letter = n ? "D" : "C";
    if (u.file) std::fclose(u.file);
    u = HddUnit{};
    std::FILE *f = file ? std::fopen(file, "r+b") : nullptr;
    bool readOnly = false;
    if (!f && file) {
        f = std::fopen(file, "rb");
        readOnly = f != nullptr;
    }
    if (!f) {
        logDma(std::string("Failed to open drive ") + letter + ": " + (file ? file : "(null)"));
        return false;
    }
    long size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    u.file = f;
    u.path = file;
    u.loaded = true;
    u.changed = true;
    u.readOnly = readOnly;
    u.imageSectors = size > 0 ? std::uint64_t(size) / 512 : 0;
    readBootSector(u);
    logDma(std::string("Drive ") + letter + " loaded: " + u.path);
    if (n == 0)
        logDma("C: " + std::to_string(u.bpb.numcl) + " clusters, " + std::to_string(u.bpb.clsizb) +
               " bytes/cluster, " + (u.bpb.bflags ? "FAT16" : "FAT12"));
    return true;
}

void HDDDrives::eject(int n)
{
    HddUnit &u = units[n];
    // Every write was flushed when it was made; a failure here is still news.
    if (u.file && std::fclose(u.file) != 0)
        logDma(std::string("Drive ") + (n ? "D" : "C") + ": closing the image failed");
    u.file = nullptr;
    u.loaded = false;
    u.path.clear();
    logDma(n ? "Drive D ejected" : "Drive C ejected");
}

void HDDDrives::setFirstDrive(int drive)
{
    if (drive < 2 || drive > 24) return;
    firstDrive = std::uint16_t(drive);
    logDma("HDD: First drive set to " + std::string(1, char('A' + drive)) + " (number " + std::to_string(drive) +
           ")");
}

HddUnit *HDDDrives::select(std::uint16_t dev)
{
    if (dev == firstDrive && units[0].loaded) return &units[0];
    if (dev == firstDrive + 1 && units[1].loaded) return &units[1];
    return nullptr;
}

void HDDDrives::command(std::uint8_t value)
{
    if (!enabled) {
        logHdd("cmd 0x" + hex(value) + " - DISABLED");
        return;
    }
    if (!machine) return;
    // The guest's buffer may lie anywhere: one line for what finds nothing there.
    BusTransfer transfer(*machine, "HDD");
    if (value == 'F') bpbCall();
    else if (value == 'E') sectorCall();
    else if (value == 'M') mediaChangeCall();
    else logHdd("unknown cmd 0x" + hex(value));
}

// Entered at the driver's BPB routine: A7 holds the BIOS call's return address.
void HDDDrives::bpbCall()
{
    std::uint32_t sp = getAddressRegister(7);
    std::uint16_t dev = machine->read16(sp + 4);
    HddUnit *u = select(dev);
    if (!u) {
        setDataRegister(0, 0);
        logHdd("BPB drv=" + std::to_string(dev) + " NOT PRESENT");
        return;
    }
    if (u->bpb.clsiz == 0 || u->bpb.recsiz == 0) {
        setDataRegister(0, 0);
        logHdd("BPB drv=" + std::to_string(dev) + " refused: boot sector gives no cluster size");
        return;
    }
    u->changed = false;
    const HddBpb &b = u->bpb;
    const std::uint16_t words[9] = {b.recsiz, b.clsiz, b.clsizb, b.rdlen, b.fsiz,
                                    b.fatrec, b.datrec, b.numcl, b.bflags};
    for (int i = 0; i < 9; i++) machine->write16(kBpbAddress + 2 * i, words[i]);
    setDataRegister(0, kBpbAddress);
    logHdd("BPB drv=" + std::to_string(dev) + " numcl=" + std::to_string(b.numcl));
}

// Entered at the driver's Rwabs routine with the BIOS arguments above A7.
void HDDDrives::sectorCall()
{
    std::uint32_t sp = getAddressRegister(7);
    std::uint16_t rwflag = machine->read16(sp + 4);
    std::uint32_t buffer = machine->read32(sp + 6);
    std::uint16_t count = machine->read16(sp + 10);
    std::uint32_t sector = machine->read16(sp + 12);
    std::uint16_t dev = machine->read16(sp + 14);
    // Sector -1 means the long sector number that follows, as the OS passes
    // sectors past 32767.
    if (sector == 0xFFFF) sector = machine->read32(sp + 16);
    // Bit 0 is the direction; bits 1 and 2 only waive the media-change check
    // and the retries, which an image file has no use for, so Rwabs(2) still
    // reads and Rwabs(3) still writes. Physical calls (bit 3) are never ours.
    const bool write = rwflag & 1;
    logHdd(std::string(write ? "WRITE" : "READ") + " drv=" + std::to_string(dev) + " sec=" +
           std::to_string(sector) + " cnt=" + std::to_string(count) + " @0x" + hex(buffer));
    HddUnit *u = select(dev);
    if (!u && isOurDrive(dev)) {
        logHdd("  -> ERROR: no image in the drive");
        setDataRegister(0, std::uint32_t(kDriveNotReady));
        return;
    }
    if (!u || !u->file) {
        logHdd("  -> ERROR: drive not present or file not open!");
        setDataRegister(0, std::uint32_t(-1));
        return;
    }
    if (rwflag & ~7u) {
        logHdd("  -> ERROR: unknown transfer flags " + std::to_string(rwflag));
        setDataRegister(0, std::uint32_t(-1));
        return;
    }
    if (count == 0) {
        setDataRegister(0, 0);
        return;
    }
    // A range past the image's end is refused before anything moves: a write
    // there would grow the user's image.
    if (std::uint64_t(sector) + count > u->imageSectors) {
        logHdd("  -> ERROR: sectors " + std::to_string(sector) + "-" + std::to_string(sector + count - 1) +
               " beyond the image (" + std::to_string(u->imageSectors) + " sectors)");
        setDataRegister(0, std::uint32_t(-1));
        return;
    }
    std::uint8_t block[512];
    if (!write) {
        atarist_notify_activity(dev, false);
        for (std::uint32_t i = 0; i < count; i++) {
            std::uint32_t s = sector + i;
            if (std::fseek(u->file, long(std::uint64_t(s) * 512), SEEK_SET) != 0 ||
                std::fread(block, 1, 512, u->file) != 512) {
                std::clearerr(u->file);
                logDma("hdd: ERROR - read failed at sector " + std::to_string(s));
                setDataRegister(0, std::uint32_t(-1));
                return;
            }
            for (std::uint32_t j = 0; j < 512; j++) machine->write8(buffer + i * 512 + j, block[j]);
        }
        setDataRegister(0, 0);
        return;
    }
    atarist_notify_activity(dev, true);
    for (std::uint32_t i = 0; i < count; i++) {
        std::uint32_t s = sector + i;
        for (std::uint32_t j = 0; j < 512; j++) block[j] = machine->read8(buffer + i * 512 + j);
        if (std::fseek(u->file, long(std::uint64_t(s) * 512), SEEK_SET) != 0 ||
            std::fwrite(block, 1, 512, u->file) != 512) {
            std::clearerr(u->file);
            logHdd("  -> ERROR: write failed at sector " + std::to_string(s));
            setDataRegister(0, std::uint32_t(-1));
            return;
        }
    }
    if (std::fflush(u->file) != 0) {
        std::clearerr(u->file);
        logHdd("  -> ERROR: flush failed after sector " + std::to_string(sector + count - 1));
        setDataRegister(0, std::uint32_t(-1));
        return;
    }
    setDataRegister(0, 0);
}

// Entered at the driver's Mediach routine: the drive number above A7. An
// ejected drive has no medium, which TOS learns as a change; its next BPB
// call then fails instead of TOS going on with what it had cached.
void HDDDrives::mediaChangeCall()
{
    std::uint32_t sp = getAddressRegister(7);
    std::uint16_t dev = machine->read16(sp + 4);
    HddUnit *u = select(dev);
    std::uint32_t answer = !u ? (isOurDrive(dev) ? kMediaChanged : kMediaUnchanged)
                              : u->changed ? kMediaChanged : kMediaUnchanged;
    setDataRegister(0, answer);
    logHdd("MEDIACH drv=" + std::to_string(dev) + " -> " + std::to_string(answer) + (u ? "" : " (no image)"));
}

} // namespace zelvor
