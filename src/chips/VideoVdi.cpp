// The extended 640x400x16 mode: the built-in driver asks, through its
// register window, to reshape TOS's Line-A variables and screen memory.
#include "VideoChip.h"

#include "../machine/AtariST.h"
#include "../machine/CpuHooks.h"
#include "../machine/Logger.h"

#include <cstdio>
#include <string>

namespace zelvor {

namespace {

// Switches an emulated machine to a four-plane 640x400 screen by writing straight into its memory
// through the bus. init_linea works in one pass: it activates the mode on the video chip, stores
// the screen geometry, derives the text grid from the current font, then places the screen near
// the top of RAM and points the video base there. The font step reads pointers the machine must
// already have set up, and falls back to fixed cell sizes when they are unusable.
std::string hexText(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

void vdiLog(const std::string &text) { Logger::instance().log("VDI", text); }
void debugLog(const std::string &text) { Logger::instance().log("Debug", text); }

// Four bits per pixel over 256000 pixels is 128000 bytes, or 0x1F400.
constexpr std::uint32_t kScreenBytes = 640 * 400 * 4 / 8;

} // namespace

void getlinea() { debugLog("VDI getlinea called, g_lineABase = 0x" + hexText(getLineABase())); }

void init_linea(AtariST *bus)
{
    if (!bus) return;
    if (g_monitorType != 2) {
        debugLog("VDI init_linea called but not in VDI mode");
        return;
    }
    const std::uint32_t A = getLineABase();
    // Several variables lie below the base, down to A - 692, so a zero base would wrap those
    // addresses to the top of the 32-bit range.
    if (A == 0) {
        debugLog("VDI init_linea: g_lineABase is 0, cannot initialize");
        return;
    }
    vdiLog("[VDI] init_linea: Initializing VDI mode 640x400x4 at lineA base 0x" + hexText(A));
    vdiReady = true;
    if (bus->video) bus->video->activateVdiMode();

    auto w16 = [bus](std::uint32_t at, std::uint32_t v) { bus->write16(at, std::uint16_t(v)); };
    auto r16 = [bus](std::uint32_t at) { return std::uint32_t(bus->read16(at)); };
    w16(A + 0, 4);
    // Bytes per scan line: 640 pixels at 4 bits each make 320.
    w16(A + 2, 320);
    w16(A - 2, 320);
    w16(A + 60, 640);
    w16(A + 62, 400);
    w16(A - 4, 400);
    w16(A - 12, 640);

    std::uint32_t F = r16(A - 460) << 16 | r16(A - 458);
    bool validFont = F != 0 && F < bus->ramSize;
    int cellW = 8, cellH = 16;
    if (validFont) {
        int w = int(r16(F + 52)), h = int(r16(F + 82));
        // Both sizes must be at least 1 before either replaces the default, which also keeps the
        // divisions below from dividing by zero.
        if (w >= 1 && h >= 1) cellW = w, cellH = h;
        vdiLog("[VDI] Font at 0x" + hexText(F) + ": cell " + std::to_string(cellW) + "x" + std::to_string(cellH));
    } else {
        vdiLog("[VDI] No valid font pointer (0x" + hexText(F) + "), using defaults 8x16");
    }
    w16(A - 46, std::uint32_t(cellH));
    // Columns and rows are stored as the highest index, not as a count: an 8x16 cell gives 79 and
    // 24, and a text row then spans 16 * 320 = 5120 bytes.
    w16(A - 44, std::uint32_t(640 / cellW - 1));
    w16(A - 42, std::uint32_t(400 / cellH - 1));
    w16(A - 40, std::uint32_t(cellH * 320));
    if (validFont) {
        w16(A - 22, r16(F + 76));
        w16(A - 20, r16(F + 78));
        w16(A - 18, r16(F + 38));
        w16(A - 16, r16(F + 36));
        w16(A - 14, r16(F + 80));
        w16(A - 10, r16(F + 72));
        w16(A - 8, r16(F + 74));
        vdiLog("[VDI] Font vars: fnt_ad=0x" + hexText(r16(A - 22) << 16 | r16(A - 20)) + " off_ad=0x" +
               hexText(r16(A - 10) << 16 | r16(A - 8)));
    }
    std::uint32_t table = r16(A + 16) << 16 | r16(A + 18);
    if (table != 0) {
        w16(table + 0, 639);
        w16(table + 2, 399);
        w16(table + 26, 16);
        w16(table + 70, 1);
        w16(table + 78, 512);
    }
    w16(A - 692, 639);
    w16(A - 690, 399);
    w16(A - 664, 16);

    // The screen moves below the top of RAM, and TOS's memory top with it.
    vdiLog("[VDI] init_mem: Reallocating screen memory");
    vdiLog("[VDI]   PHYSTOP = 0x" + hexText(std::uint32_t(bus->ramSize)));
    vdiLog("[VDI]   mem_wanted = " + std::to_string(kScreenBytes) + " bytes");
    // Rounding RAM down to 1 KB and subtracting 125 KB leaves the low byte zero, which the two
    // base registers need because they hold only the upper bytes. With 0x400000 bytes of RAM the
    // result is 0x3E0C00.
    std::uint32_t top = std::uint32_t(bus->ramSize & ~std::uint64_t(0x3FF)) - kScreenBytes;
    vdiLog("[VDI]   new_top = 0x" + hexText(top));
    std::uint32_t value = top & 0xFFFFFF00u;
    // Each long is stored high byte first, so 0x3E0C00 goes out as 00 3E 0C 00. Memory top,
    // physical top and logical screen base all get the same address.
    for (std::uint32_t at : {0x436u, 0x42Eu, 0x44Eu})
        for (int i = 0; i < 4; i++) bus->write8(at + std::uint32_t(i), std::uint8_t(value >> (24 - 8 * i)));
    bus->write8(0xFF8201, std::uint8_t(top >> 16));
    bus->write8(0xFF8203, std::uint8_t(top >> 8));
    vdiLog("[VDI] Video base set to 0x" + hexText(top));

    for (int i = 0; i < 16; i++) bus->write16(0xFF8240 + std::uint32_t(2 * i), VideoChip::kDefaultPalette[i]);
    vdiLog("[VDI] Forced GEM default palette");
    debugLog("VDI init_linea: Line-A variables configured for 640x400x4");
}

} // namespace zelvor
