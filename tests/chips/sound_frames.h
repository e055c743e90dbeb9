// The samples the sound generator yields over whole frames: 44100 an
// emulated second of 8010613 cycles, the fractions carried from frame to
// frame (882.24 a frame at 50 Hz, 735.52 at 60 Hz, 617.82 at 71 Hz).
#pragma once

#include <cstdint>

namespace soundtest {

inline std::int64_t samplesIn(std::int64_t frames, std::int64_t cyclesPerFrame = 160256)
{
    return frames * 44100 * cyclesPerFrame / 8010613;
}

} // namespace soundtest
