// Developer switches and traces of the video chip. Tuning switches are read
// by the chip's constructor; trace switches once per process.
#pragma once

#include <chrono>
#include <cstdint>

namespace zelvor {

class VideoChip;
struct SpecEntry;

namespace videoenv {
// Off when the value begins with '0', on otherwise, the fallback when unset.
bool flag(const char *name, bool fallback);
int number(const char *name, int fallback);
bool present(const char *name);
} // namespace videoenv

namespace videotrace {

struct Switches {
    bool state = false;
    bool syncTrace = false;
    int replayArm = 50;
    bool glueSnap = false;
    bool snapTrace = false;
    bool s512Diag = false;
    bool replayCost = false;
    bool palCount = false;
    int palCountThreshold = 200;
    bool vcTrace = false;
    const char *shotBase = nullptr;
    const char *shotPath = nullptr;
};

const Switches &switches();

inline std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

void stateDump(const VideoChip &v);
void syncWrite(const VideoChip &v, bool isRes, std::uint8_t value, int line, int cycle);
void counterRead(const VideoChip &v, int frameTime, int line, int cycle, std::uint32_t addr, std::uint32_t reg,
                 int dsLine);
void lineStatistics(const VideoChip &v, int line, const SpecEntry *list, int count);
void glueLine(const VideoChip &v);
void paletteCount(const VideoChip &v);
void replayCost(std::chrono::steady_clock::duration spent);
void snapshot(const VideoChip &v, int line, std::uint32_t addr, int bytes);

} // namespace videotrace
} // namespace zelvor
