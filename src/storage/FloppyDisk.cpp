#include "FloppyDisk.h"

#include "../machine/Logger.h"

#include <fstream>
#include <iterator>

namespace zelvor {

FloppyDisk::FloppyDisk() = default;
FloppyDisk::~FloppyDisk() = default;

static bool plausible(int spt, int sides, int tracks)
{
    return spt >= 8 && spt <= 11 && (sides == 1 || sides == 2) && tracks >= 40 && tracks <= 86;
}

bool FloppyDisk::load(const char *file)
{
    auto fail = [&](const std::string &why) {
        Logger::instance().log("FDC", why + ": " + (file ? file : "(null)"));
        return false;
    };
    if (!file) return fail("No disk image path");
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("Cannot open disk image");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 512 || bytes.size() % 512) return fail("Not a sector image");

    int totalSectors = int(bytes.size() / 512);
    int spt = bytes[0x18] | bytes[0x19] << 8;
    int sd = bytes[0x1A] | bytes[0x1B] << 8;
    int bpbSectors = bytes[0x13] | bytes[0x14] << 8;
    int trk = (spt && sd) ? bpbSectors / (spt * sd) : 0;
    if (!plausible(spt, sd, trk)) {
        // No usable BPB: the common layouts by size.
        sd = totalSectors > 900 ? 2 : 1;
        spt = 9;
        for (int s : {9, 10, 11}) {
            if (totalSectors % (s * sd) == 0 && plausible(s, sd, totalSectors / (s * sd))) {
                spt = s;
                break;
            }
        }
        trk = totalSectors / (spt * sd);
        if (!plausible(spt, sd, trk)) return fail("Unknown disk geometry");
    }
    data = std::move(bytes);
    tracks = trk;
    sides = sd;
    sectorsPerTrack = spt;
    path = file;
    imagePresent = true;
    loaded = 1;
    return true;
}

void FloppyDisk::eject()
{
    data.clear();
    path.clear();
    imagePresent = false;
    loaded = 0;
    tracks = sides = sectorsPerTrack = 0;
}

} // namespace zelvor
