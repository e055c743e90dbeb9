// Hard-disk drives C and D on flat FAT12/FAT16 partition images, served to
// the built-in driver cartridge's BIOS hooks through the register window.
#pragma once

#include "../machine/HostFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelvor {

class AtariST;

// The nine words TOS expects from a BPB call, in its order.
struct HddBpb {
    std::uint16_t recsiz = 0;
    std::uint16_t clsiz = 0;
    std::uint16_t clsizb = 0;
    std::uint16_t rdlen = 0;
    std::uint16_t fsiz = 0;
    std::uint16_t fatrec = 0;
    std::uint16_t datrec = 0;
    std::uint16_t numcl = 0;
    std::uint16_t bflags = 0;
};

struct HddUnit {
    std::FILE *file = nullptr;
    std::string path;
    hostfile::FileId id;
    bool loaded = false;
    bool readOnly = false;
    // A new image since TOS last asked for the BPB: Mediach reports a change.
    bool changed = false;
    // Whole 512-byte sectors in the image file.
    std::uint64_t imageSectors = 0;
    HddBpb bpb;
};

class HDDDrives {
public:
    // The BPB handed to TOS lives in the cartridge area the driver keeps free.
    static constexpr std::uint32_t kBpbAddress = 0xFA0300;
    // BIOS results: a drive without its image is not ready; Mediach's answers.
    static constexpr std::int32_t kDriveNotReady = -2;
    static constexpr std::uint32_t kMediaUnchanged = 0, kMediaChanged = 2;
    // The BPB's bytes per cluster is one word: no larger cluster fits it.
    static constexpr std::uint32_t kMaxClusterBytes = 32768;
    // FAT16's cluster numbers end below the reserved values; more is FAT32.
    static constexpr std::uint32_t kMaxClusters = 65524;

    explicit HDDDrives(AtariST *machine);
    ~HDDDrives();
    HDDDrives(const HDDDrives &) = delete;
    HDDDrives &operator=(const HDDDrives &) = delete;

    bool loadDriveC(const char *path) { return load(0, path); }
    bool loadDriveD(const char *path) { return load(1, path); }
    void ejectDriveC() { eject(0); }
    void ejectDriveD() { eject(1); }
    bool isLoaded(int unit) const { return unit >= 0 && unit < 2 && units[unit].loaded; }
    const HddUnit &unit(int n) const { return units[n & 1]; }
    void setFirstDrive(int drive);
    void command(std::uint8_t value);

    // Fills a BPB record from a 512-byte boot sector, in the 512-byte
    // sectors every call is served in whatever the file system's own size.
    static HddBpb bpbFromBootSector(const std::uint8_t *sector);
    // Why TOS could not be served the file system of this boot sector in an
    // image of imageBytes bytes; empty when it can.
    static std::string unusableLayout(const std::uint8_t *sector, std::uint64_t imageBytes);

    AtariST *machine;
    bool enabled = true;
    std::uint16_t firstDrive = 3;

private:
    bool load(int n, const char *path);
    void eject(int n);
    HddUnit *select(std::uint16_t dev);
    bool isOurDrive(std::uint16_t dev) const { return dev == firstDrive || dev == firstDrive + 1; }
    void bpbCall();
    void sectorCall();
    void mediaChangeCall();

    HddUnit units[2];
};

} // namespace zelvor
