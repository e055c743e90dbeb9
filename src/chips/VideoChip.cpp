#include "VideoChip.h"

#include "../machine/AtariST.h"
#include "../machine/CpuHooks.h"
#include "../machine/Logger.h"
#include "../machine/Scheduler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelvor {

VideoChip::VideoChip(AtariST *machine)
    : machine(machine), front(std::size_t(kMaxWidth) * kMaxHeight, 0xFF000000u),
      back(std::size_t(kMaxWidth) * kMaxHeight, 0xFF000000u)
{
    if (const char *v = std::getenv("KORVALDEN_TIMERB_POS")) timerBPosition = v[0] != '0';
    reset();
}

VideoChip::~VideoChip() = default;

void VideoChip::reset()
{
    resolution = 0;
    syncMode = 0;
    sixtyHz = false;
    screenHigh = screenMid = 0;
    videoCounter = 0;
    // TOS default palette: white background, black text.
    static constexpr std::uint16_t kDefault[16] = {0x777, 0x700, 0x070, 0x770, 0x007, 0x707,
                                                   0x077, 0x555, 0x333, 0x733, 0x373, 0x773,
                                                   0x337, 0x737, 0x377, 0x000};
    std::memcpy(palette, kDefault, sizeof palette);
}

void VideoChip::setDisplayWindow()
{
    if (g_monitorType != 1) {
        sixtyHz = false;
        if (scheduler) scheduler->setRefresh60Hz(false);
    }
}

void VideoChip::setPaletteEntry(int index, std::uint16_t value) { palette[index & 15] = value & 0x777; }

void VideoChip::writeResolution(std::uint8_t value) { resolution = value & 3; }

void VideoChip::onHBL() {}

void VideoChip::onVBL()
{
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        front.swap(back);
    }
    frameReady.store(true);
}

void VideoChip::clockTimerB() {}

std::uint8_t VideoChip::readRegister(std::uint32_t addr) const
{
    addr &= 0xFFFFFF;
    switch (addr) {
    case 0xFF8201: return screenHigh;
    case 0xFF8203: return screenMid;
    case 0xFF8205: return std::uint8_t(videoCounter >> 16);
    case 0xFF8207: return std::uint8_t(videoCounter >> 8);
    case 0xFF8209: return std::uint8_t(videoCounter);
    case 0xFF820A: return std::uint8_t(syncMode | 0xFC);
    case 0xFF8260: return std::uint8_t(resolution | 0xFC);
    default: break;
    }
    if (addr >= 0xFF8240 && addr < 0xFF8260) {
        std::uint16_t v = palette[(addr - 0xFF8240) >> 1];
        return (addr & 1) ? std::uint8_t(v) : std::uint8_t(v >> 8);
    }
    return 0;
}

void VideoChip::writeRegister(std::uint32_t addr, std::uint8_t value)
{
    addr &= 0xFFFFFF;
    switch (addr) {
    case 0xFF8201: screenHigh = value; return;
    case 0xFF8203: screenMid = value; return;
    case 0xFF820A:
        syncMode = value & 3;
        sixtyHz = !(value & 2);
        if (scheduler) scheduler->setRefresh60Hz(sixtyHz);
        return;
    case 0xFF8260: writeResolution(value); return;
    default: break;
    }
    if (addr >= 0xFF8240 && addr < 0xFF8260) {
        std::uint16_t &p = palette[(addr - 0xFF8240) >> 1];
        if (addr & 1) p = std::uint16_t((p & 0x700) | (value & 0x77));
        else p = std::uint16_t((p & 0x077) | ((value & 7) << 8));
    }
}

void VideoChip::frameSize(int *width, int *height) const
{
    int w = 832, h = sixtyHz ? 516 : 552;
    if (g_monitorType != 0) w = 640, h = 400;
    if (width) *width = w;
    if (height) *height = h;
}

const std::uint32_t *VideoChip::getFramebuffer(int *width, int *height)
{
    frameSize(width, height);
    return front.data();
}

bool VideoChip::copyFramebuffer(void *dst, std::size_t len, int *width, int *height)
{
    int w, h;
    frameSize(&w, &h);
    if (!dst || len < std::size_t(w) * std::size_t(h) * 4) return false;
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        std::memcpy(dst, front.data(), std::size_t(w) * std::size_t(h) * 4);
    }
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

int VideoChip::refreshRate() const
{
    if (g_monitorType == 1) return 71;
    return sixtyHz ? 60 : 50;
}

void init_linea(AtariST *) { vdiReady = true; }

void getlinea()
{
    char text[64];
    std::snprintf(text, sizeof text, "VDI getlinea called, g_lineABase = 0x%x", getLineABase());
    Logger::instance().log("Debug", text);
}

} // namespace zelvor
