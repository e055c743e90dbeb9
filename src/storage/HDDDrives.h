// Hard-disk drives C and D on flat FAT12/FAT16 partition images, served to
// the built-in driver cartridge's BIOS hooks through the register window.
#pragma once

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
    bool loaded = false;
    bool readOnly = false;
    // A new image since TOS last asked for the BPB: Mediach reports a change.
    bool changed = false;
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

    // Fills a BPB record from a 512-byte boot sector.
    static HddBpb bpbFromBootSector(const std::uint8_t *sector);

    AtariST *machine;
    bool enabled = true;
    std::uint16_t firstDrive = 3;

private:
    bool load(int n, const char *path);
    void eject(int n);
    void readBootSector(HddUnit &u);
    HddUnit *select(std::uint16_t dev);
    bool isOurDrive(std::uint16_t dev) const { return dev == firstDrive || dev == firstDrive + 1; }
    void bpbCall();
    void sectorCall();
    void mediaChangeCall();

    HddUnit units[2];
};

} // namespace zelvor
