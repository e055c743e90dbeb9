// Developer switches and traces of the video chip. Tuning switches are read
// by the chip's constructor; trace switches once per process.
#pragma once

#include <chrono>
#include <cstdint>

namespace zelvor {

class VideoChip;
struct SpecEntry;
struct LineGeometry;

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
    bool fetchTrace = false;
    bool palLines = false;
    int palFrames = 4;
    int idxLine = -1;
    bool palAlt = false;
    int palAltLines = 400;
    int palLine = -1;
    int palLineFrames = 12;
    bool replayTrace = false;
    int replayFrames = 20;
    bool replayLines = false;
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
void overscanTopSet(int line, int cycle);
void fetchLine(const VideoChip &v, int line, const LineGeometry &g, std::uint32_t addr);
void paletteFrame(const VideoChip &v);
void paletteLine(const VideoChip &v, int line, const SpecEntry *list, int count);
// True when it printed (the render lines follow only then).
bool replayComparison(const VideoChip &v);
void renderFrame(const VideoChip &v);
void renderLine(int line, int ds, int de, std::uint32_t flags, int pixels, std::uint32_t addr);
void indexLine(const VideoChip &v, int line, int ds, int pixels, const std::uint8_t *columns120to189);

} // namespace videotrace
} // namespace zelvor
