// Glue/Shifter video model: register file, palette and the double-buffered
// frame. Rendering of lines and frame replay belong to the video chip's own
// work; this part keeps the state the machine and the bridge rely on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zelvor {

class AtariST;
class MFP68901;
class Scheduler;

class VideoChip {
public:
    static constexpr int kMaxWidth = 832;
    static constexpr int kMaxHeight = 552;

    explicit VideoChip(AtariST *machine);
    ~VideoChip();
    VideoChip(const VideoChip &) = delete;
    VideoChip &operator=(const VideoChip &) = delete;

    void reset();
    void setDisplayWindow();
    void setPaletteEntry(int index, std::uint16_t value);
    std::uint16_t paletteEntry(int index) const { return palette[index & 15]; }
    void writeResolution(std::uint8_t value);

    void onHBL();
    void onVBL();
    void clockTimerB();

    std::uint8_t readRegister(std::uint32_t addr) const;
    void writeRegister(std::uint32_t addr, std::uint8_t value);

    const std::uint32_t *getFramebuffer(int *width, int *height);
    bool copyFramebuffer(void *dst, std::size_t len, int *width, int *height);
    int refreshRate() const;
    bool takeFrameReady() { return frameReady.exchange(false); }

    AtariST *machine;
    MFP68901 *mfp = nullptr;
    Scheduler *scheduler = nullptr;

    bool timerBPosition = true;
    std::uint8_t resolution = 0;
    std::uint8_t syncMode = 0;
    // Read by the UI thread for the frame size while the emulation writes it.
    std::atomic<bool> sixtyHz{false};
    std::uint8_t spec512 = 0;
    std::uint8_t screenHigh = 0, screenMid = 0;
    std::uint32_t videoCounter = 0;
    std::uint16_t palette[16] = {};

private:
    void frameSize(int *width, int *height) const;

    std::mutex frameMutex;
    std::vector<std::uint32_t> front;
    std::vector<std::uint32_t> back;
    std::atomic<bool> frameReady{false};
};

// VDI mode helpers called through the driver's register window.
void init_linea(AtariST *machine);
void getlinea();

} // namespace zelvor
