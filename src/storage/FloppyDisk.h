// A floppy drive with its image: raw ST sector images, geometry from the
// boot sector's BPB or, failing that, from the file size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvor {

class FloppyDisk {
public:
    FloppyDisk();
    ~FloppyDisk();

    bool load(const char *path);
    void eject();

    bool imagePresent = false;
    std::string path;
    int tracks = 0, sides = 0, sectorsPerTrack = 0;
    std::uint8_t loaded = 0;
    std::uint8_t writeProtect = 0;
    std::uint8_t skipBootSector = 0;
    std::vector<std::uint8_t> data;
};

} // namespace zelvor
