// TOS ROM and cartridge images, and the built-in driver cartridge.
#include "Mmu.h"

#include "HddDriverImage.h"
#include "HostFile.h"
#include "Logger.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelvor {

static std::string hexBytes(const std::uint8_t *bytes, int n)
{
    std::string text;
    char b[4];
    for (int i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02X ", bytes[i]);
        text += b;
    }
    return text;
}

static void mmuLog(const std::string &text) { Logger::instance().log("MMU", text); }

// Opens a user's ROM or cartridge file without blocking: a named pipe, a
// folder or a device is refused for what it is. -1 with why set to
// " is not a regular file (...)" for those, empty for a file that cannot
// be opened.
static int openImage(const char *path, std::string &why)
{
    std::string reason;
    const int fd = hostfile::openRegular(path, O_RDONLY, &reason);
    why = fd < 0 && !hostfile::kindOf(path).empty() ? " is " + reason : std::string();
    return fd;
}

// Up to limit bytes from the start of the file.
static std::vector<std::uint8_t> readUpTo(int fd, std::size_t limit)
{
    std::vector<std::uint8_t> bytes(limit);
    bytes.resize(hostfile::readAt(fd, bytes.data(), limit, 0));
    return bytes;
}

bool Mmu::loadRom(const char *path)
{
    if (!path) return false;
    std::string why;
    const int fd = openImage(path, why);
    if (fd < 0) {
        mmuLog(std::string("ROM rejected (cannot open file): ") + path + why);
        return false;
    }
    // Only the mapped part is ever used: read no more than the ROM window,
    // whatever the size of the file the user picked.
    std::vector<std::uint8_t> image = readUpTo(fd, kRomBufferSize);
    close(fd);

    // A bad file must not replace a working ROM: check it before touching the buffer.
    if (image.empty()) {
        mmuLog(std::string("ROM rejected (empty file): ") + path);
        return false;
    }
    if (image.size() < 0x30000) {
        mmuLog("ROM rejected (" + std::to_string(image.size()) + " bytes, at least 196608 needed): " + path);
        return false;
    }
    // Every TOS starts with a BRA over its header and names its own base address.
    std::uint32_t osBase = std::uint32_t(image[9] << 16 | image[10] << 8 | image[11]);
    if (image[0] != 0x60 || (osBase != 0xFC0000 && osBase != 0xE00000)) {
        mmuLog(std::string("ROM rejected (no TOS header): ") + path);
        return false;
    }

    int version = (image[2] & 0xF) * 100 + (image[3] >> 4) * 10 + (image[3] & 0xF);
    if (version < 105) romSize = 0x30000, romBase = 0xFC0000;
    else romSize = 0x40000, romBase = 0xE00000;
    romWordSpan = romSize - 1;
    tosVersion = version;
    // EmuTOS marks its header with "ETOS" at offset 44 whatever version it
    // claims (its 256 KB image says 2.06); the 1.02 images are known by the 'E'.
    emuTos = image[44] == 'E' && (version == 102 || std::memcmp(&image[44], "ETOS", 4) == 0);

    std::memset(rom.get(), 0, kRomBufferSize);
    std::size_t n = image.size() < romSize ? image.size() : std::size_t(romSize);
    std::memcpy(rom.get(), image.data(), n);

    mmuLog("ROM loaded: " + std::to_string(n) + " bytes");
    std::string line = "TOS version: " + std::to_string(version / 10) + "." + std::to_string(version % 10);
    if (version >= 100)
        line += " (" + std::to_string(version / 100) + "." + std::to_string((version / 10) % 10) +
                std::to_string(version % 10) + ")";
    if (emuTos) line += " [EmuTOS]";
    mmuLog(line);
    mmuLog("ROM mapped at 0x" + hex(romBase) + ", size 0x" + hex(romSize));
    return true;
}

bool Mmu::loadCartridge(const char *path)
{
    std::string why;
    const int fd = path ? openImage(path, why) : -1;
    if (fd < 0) {
        mmuLog(std::string("Failed to open cartridge: ") + (path ? path : "(null)") + why);
        return false;
    }
    struct stat st {};
    const long long size = fstat(fd, &st) == 0 ? (long long)st.st_size : 0;
    if (size > (long long)kCartridgeSize) {
        close(fd);
        mmuLog("Cartridge too large: " + std::to_string(size) + " bytes (max 128KB)");
        return false;
    }
    if (size <= 0) {
        close(fd);
        mmuLog(std::string("Cartridge rejected (empty file): ") + path);
        return false;
    }
    const std::vector<std::uint8_t> bytes = readUpTo(fd, std::size_t(size));
    close(fd);
    const std::size_t got = bytes.size();

    std::uint8_t *c = cartridge.get();
    std::memset(c, 0xFF, kCartridgeSize);
    std::memcpy(c, bytes.data(), got);
    cartridgeSize = got;

    static constexpr std::uint8_t kMagic[4] = {0xAB, 0xCD, 0xEF, 0x42};
    bool shifted = got >= 32 && std::memcmp(c + 28, kMagic, 4) == 0;
    if (shifted) {
        // A cartridge packaged as a TOS program: drop the 28-byte program header
        // from the cartridge header; the code keeps its place.
        Logger::instance().log("HDD", "HDD driver format detected - shifting header by 28 bytes");
        for (int i = 0; i < 40; i++) c[i] = c[i + 28];
    }
    bool autoExec = std::memcmp(c, kMagic, 4) == 0;
    mmuLog("Cartridge loaded: " + std::to_string(cartridgeSize) + " bytes" +
           (autoExec ? " [Auto-executable]" : "") + (shifted ? " [HDD Driver]" : ""));
    mmuLog("Cartridge mapped at 0xFA0000-0xFBFFFF");
    Logger::instance().log("Debug", "Cartridge header (after shift): " + hexBytes(c, 32));
    return true;
}

void Mmu::ejectCartridge()
{
    std::memset(cartridge.get(), 0xFF, kCartridgeSize);
    cartridgeSize = 0;
    mmuLog("Cartridge ejected");
}

void Mmu::installHddDriver()
{
    std::uint8_t *c = cartridge.get();
    std::memset(c, 0xFF, kCartridgeSize);
    std::memcpy(c, kHddDriverImage, kHddDriverImageSize);
    cartridgeSize = kHddDriverImageSize;
    Logger::instance().log("HDD", "HDD Driver: routprin ends at 0x18e");
    Logger::instance().log("HDD", "Built-in Korvalden Hardware Driver installed at 0xFA0000 (with VDI trap #2)");
    Logger::instance().log("Debug", "Header (0x00-0x1F): " + hexBytes(c, 32));
    Logger::instance().log("HDD", "routprin (0x110-0x12F): " + hexBytes(c + 0x110, 32));
    std::uint32_t init = std::uint32_t((c[8] & 0xF) << 24 | c[9] << 16 | c[10] << 8 | c[11]);
    Logger::instance().log("HDD", "CA_INIT points to: 0x" + hex(init));
}

} // namespace zelvor
