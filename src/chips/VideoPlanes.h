// Bit-plane decoding and pixel-pair stores shared by the line renderer and
// the frame replay: every frame passes through here several hundred
// thousand times, so the planes are spread by table, eight pixels at a time.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zelvor::videoplanes {

// For a plane byte, eight output bytes of 0 or 1, leftmost pixel (bit 7)
// first in memory.
constexpr std::array<std::uint64_t, 256> makeSpread()
{
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; v++) {
        std::uint64_t word = 0;
        for (unsigned i = 0; i < 8; i++) {
            std::uint64_t bit = (v >> (7 - i)) & 1;
            unsigned shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
            word |= bit << shift;
        }
        t[v] = word;
    }
    return t;
}
inline constexpr std::array<std::uint64_t, 256> kSpread = makeSpread();

// 16 palette indices from four plane words, bit 15 leftmost.
inline void decodeGroup(std::uint16_t p0, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3, std::uint8_t *out)
{
    std::uint64_t left = kSpread[p0 >> 8] | kSpread[p1 >> 8] << 1 | kSpread[p2 >> 8] << 2 | kSpread[p3 >> 8] << 3;
    std::uint64_t right =
        kSpread[p0 & 0xFF] | kSpread[p1 & 0xFF] << 1 | kSpread[p2 & 0xFF] << 2 | kSpread[p3 & 0xFF] << 3;
    std::memcpy(out, &left, 8);
    std::memcpy(out + 8, &right, 8);
}

// Writes one colour to the two horizontal pixels at out.
inline void storePair(std::uint32_t *out, std::uint32_t colour)
{
    std::uint64_t pair = std::uint64_t(colour) << 32 | colour;
    std::memcpy(out, &pair, 8);
}

} // namespace zelvor::videoplanes
