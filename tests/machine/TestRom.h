// Builds small TOS-like ROM images for machine tests: a header the loader
// accepts and a program at the reset address, written as 68000 words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace testrom {

inline std::string tempPath(const std::string &name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/korvalden_" + std::to_string(getpid()) + "_" + name;
}

struct Rom {
    std::vector<std::uint8_t> bytes;
    std::uint32_t base;

    // version as in the header word: 0x0104 for TOS 1.04.
    explicit Rom(std::uint16_t version = 0x0104, std::size_t size = 0x30000, std::uint32_t base = 0xFC0000)
        : bytes(size, 0), base(base)
    {
        put16(0, 0x602E);
        put16(2, version);
        put32(4, base + 0x30); // reset PC
        put32(8, base);        // os_base
    }
    void put16(std::size_t off, std::uint16_t v)
    {
        bytes[off] = std::uint8_t(v >> 8);
        bytes[off + 1] = std::uint8_t(v);
    }
    void put32(std::size_t off, std::uint32_t v)
    {
        put16(off, std::uint16_t(v >> 16));
        put16(off + 2, std::uint16_t(v));
    }
    // Words from ROM offset off on.
    void code(std::size_t off, const std::vector<std::uint16_t> &words)
    {
        for (std::uint16_t w : words) {
            put16(off, w);
            off += 2;
        }
    }
    std::string write(const std::string &name) const
    {
        std::string path = tempPath(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

inline std::string writeFile(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Writes to path a copy of a TOS image whose configuration word ($1C) asks
// for 50 Hz: bit 0 set makes the US EmuTOS a PAL one. False when the image
// cannot be read or the copy written.
inline bool writePalCopy(const std::string &rom, const std::string &path)
{
    std::ifstream in(rom, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 0x30000) return false;
    bytes[0x1D] = char(bytes[0x1D] | 1);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// The standard test program at $FC0030:
//   FC0030 lea $8000,a7 ; FC0036 move.b #1,$FF8001 (overlay off)
//   FC003E loop: moveq #1,d0 ; FC0040 bsr.s sub ; FC0042 addq.l #1,d1
//   FC0044 nop ; FC0046 bra.s loop ; FC0048 sub: addq.l #1,d2 ; FC004A rts
inline constexpr std::uint32_t kLoop = 0xFC003E, kBsr = 0xFC0040, kAfterBsr = 0xFC0042,
                               kSub = 0xFC0048;
inline Rom loopRom()
{
    Rom rom;
    rom.code(0x30, {0x4FF9, 0x0000, 0x8000, 0x13FC, 0x0001, 0x00FF, 0x8001, 0x7001, 0x6106, 0x5281,
                    0x4E71, 0x60F6, 0x5282, 0x4E75});
    return rom;
}

} // namespace testrom
