#include "HDDDrives.h"

#include "../machine/AtariST.h"
#include "../machine/CpuController.h"
#include "../machine/Logger.h"
#include "../machine/atarist_bridge.h"

#include <algorithm>
#include <sys/stat.h>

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

namespace {

// A FAT12/FAT16 boot sector's layout in 512-byte sectors, whatever its own
// sector size: TOS's buffers hold 512 bytes (a hard-disk driver of its own
// would have to enlarge them), and a file system whose sectors are larger
// lies at the same bytes when every count is scaled.
struct Layout {
    std::uint32_t sectorSize = 0, clusterSectors = 0, fats = 0, rootEntries = 0;
    std::uint32_t reserved = 0, fatSectors = 0, rootSectors = 0, dataStart = 0, total = 0, clusters = 0;
};

Layout layoutOf(const std::uint8_t *s)
{
    Layout l;
    l.sectorSize = le16(s + 11);
    l.fats = s[16] ? s[16] : 2;
    l.rootEntries = le16(s + 17);
    if (l.sectorSize < 512 || (l.sectorSize & (l.sectorSize - 1))) return l;
    const std::uint32_t scale = l.sectorSize / 512;
    l.clusterSectors = s[13] * scale;
    // mkfs.fat reserves more than the boot sector (4 sectors for FAT16); TOS
    // finds the FATs and the data only through fatrec and datrec. A count
    // of 0 is taken as the one boot sector, as old Atari boot sectors have.
    l.reserved = (le16(s + 14) ? le16(s + 14) : 1) * scale;
    l.fatSectors = le16(s + 22) * scale;
    // The root directory's own sectors, 32 bytes an entry.
    l.rootSectors = (l.rootEntries * 32 + l.sectorSize - 1) / l.sectorSize * scale;
    l.dataStart = l.reserved + 2 * l.fatSectors + l.rootSectors;
    l.total = le16(s + 19);
    if (l.total == 0) l.total = le32(s + 32);
    l.total = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(l.total) * scale, 0xFFFFFFFF));
    // Clusters cover only the data area, after the boot sector, both FATs and
    // the root directory. A cluster size of 0 leaves the count at 0.
    if (l.clusterSectors && l.total > l.dataStart) l.clusters = (l.total - l.dataStart) / l.clusterSectors;
    return l;
}

} // namespace

HddBpb HDDDrives::bpbFromBootSector(const std::uint8_t *s)
{
    const Layout l = layoutOf(s);
    HddBpb b;
    if (!l.clusterSectors) return b;
    b.recsiz = 512;
    b.clsiz = std::uint16_t(l.clusterSectors);
    b.clsizb = std::uint16_t(512 * l.clusterSectors);
    b.rdlen = std::uint16_t(l.rootSectors);
    b.fsiz = std::uint16_t(l.fatSectors);
    b.fatrec = std::uint16_t(l.reserved + l.fatSectors);
    b.datrec = std::uint16_t(l.dataStart);
    b.numcl = std::uint16_t(l.clusters);
    // The FAT's entry size follows from the cluster count alone, as every FAT
    // driver decides it; judging by the FAT's length would take a small FAT12
    // volume, whose one FAT sector holds more than its clusters, for FAT16.
    b.bflags = l.clusters >= 4085 ? 1 : 0;
    return b;
}

std::string HDDDrives::unusableLayout(const std::uint8_t *s, std::uint64_t imageBytes)
{
    const Layout l = layoutOf(s);
    if (l.sectorSize < 512 || (l.sectorSize & (l.sectorSize - 1)))
        return "the boot sector gives " + std::to_string(l.sectorSize) + " bytes per sector";
    if (s[13] == 0 || (s[13] & (s[13] - 1)))
        return "the boot sector gives " + std::to_string(s[13]) + " sectors per cluster";
    const std::uint32_t clusterBytes = 512 * l.clusterSectors;
    if (clusterBytes > kMaxClusterBytes)
        return std::to_string(clusterBytes / 1024) + " KiB clusters; TOS takes at most " +
               std::to_string(kMaxClusterBytes / 1024) + " KiB";
    // TOS keeps two copies of the FAT and writes both; with one, the second
    // copy would be written over the root directory.
    if (l.fats != 2) return std::to_string(l.fats) + " FATs; TOS keeps 2";
    if (l.fatSectors == 0) return "a FAT32 file system; TOS reads FAT12 and FAT16";
    if (l.rootEntries == 0) return "no root directory";
    // The BPB gives the FAT's length and the start of the data in one word each.
    if (l.dataStart > 0xFFFF || l.clusters == 0) return "no data area after the FATs and the root directory";
    if (l.clusters > kMaxClusters)
        return std::to_string(l.clusters) + " clusters, more than FAT16 numbers (" + std::to_string(kMaxClusters) +
               ")";
    // The FAT must number every cluster, else TOS reads and writes past it.
    const std::uint64_t fatBytes = l.clusters >= 4085 ? 2 * (std::uint64_t(l.clusters) + 2)
                                                      : (3 * (std::uint64_t(l.clusters) + 2) + 1) / 2;
    if (std::uint64_t(l.fatSectors) * 512 < fatBytes)
        return "a FAT of " + std::to_string(l.fatSectors * 512) + " bytes, too small for its " +
               std::to_string(l.clusters) + " clusters";
    if (std::uint64_t(l.total) * 512 > imageBytes)
        return "the boot sector gives " + std::to_string(std::uint64_t(l.total) * 512) +
               " bytes, the image holds " + std::to_string(imageBytes);
    return {};
}

bool HDDDrives::load(int n, const char *file)
{
    HddUnit &u = units[n];
    const std::string drive = n ? "Drive D" : "Drive C";
    if (u.file) std::fclose(u.file);
    u = HddUnit{};
    if (!file) {
        logDma(std::string("Failed to open drive ") + (n ? "D" : "C") + ": (null)");
        return false;
    }
    // Opened without blocking and kept only as a regular file: a named pipe
    // would hold the caller in open(2) for good.
    std::string why;
    bool readOnly = false;
    std::FILE *f = hostfile::fopenRegularWritable(file, readOnly, &why);
    if (!f) {
        logDma(std::string("Failed to open drive ") + (n ? "D" : "C") + ", " + why + ": " + file);
        return false;
    }
    auto refuse = [&](const std::string &reason) {
        logDma(drive + " refused, " + reason + ": " + file);
        std::fclose(f);
        return false;
    };
    struct stat st {};
    const std::uint64_t size = ::fstat(::fileno(f), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    std::uint8_t sector[512];
    if (size < sizeof sector) return refuse("the image (" + std::to_string(size) + " bytes) holds no boot sector");
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(sector, 1, sizeof sector, f) != sizeof sector)
        return refuse("the boot sector cannot be read");
    if (const std::string problem = unusableLayout(sector, size); !problem.empty()) return refuse(problem);
    const hostfile::FileId id = hostfile::fileId(::fileno(f));
    if (const std::string holder = machine ? machine->driveHolding(id) : std::string(); !holder.empty())
        return refuse("the image is already in use as " + holder);
    u.file = f;
    u.path = file;
    u.id = id;
    u.loaded = true;
    u.changed = true;
    u.readOnly = readOnly;
    u.bpb = bpbFromBootSector(sector);
    u.imageSectors = size / 512;
    logDma(drive + " loaded: " + u.path + (readOnly ? " (read-only)" : ""));
    logDma(std::string(n ? "D: " : "C: ") + std::to_string(u.bpb.numcl) + " clusters, " +
           std::to_string(u.bpb.clsizb) + " bytes/cluster, " + (u.bpb.bflags ? "FAT16" : "FAT12"));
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
