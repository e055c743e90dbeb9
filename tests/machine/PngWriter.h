// A small PNG writer for test output: 8-bit RGB, uncompressed deflate blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testpng {

// Builds a whole PNG in memory from raw RGB bytes and writes it to disk, with no compression
// library. The writer puts a filter byte before each row, wraps the result in a zlib stream of
// stored blocks, and sends header, pixels and end marker out as chunks closed by a CRC. The
// checksum complements its value on entry and exit, so one call's result can be passed as crc to
// continue over more bytes.
inline std::uint32_t crc32(const std::uint8_t *p, std::size_t n, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; i++) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; i++) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// rgb: width * height * 3 bytes, rows top first.
inline bool write(const std::string &path, int width, int height, const std::vector<std::uint8_t> &rgb)
{
    // Widening before the multiplication keeps large dimensions from overflowing int. A bad size
    // returns before the file is opened, so an existing one stays untouched.
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3) return false;
    std::vector<std::uint8_t> raw;
    raw.reserve(rgb.size() + std::size_t(height));
    for (int y = 0; y < height; y++) {
        // Filter type 0: the row's bytes follow unchanged.
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + std::ptrdiff_t(y) * width * 3,
                   rgb.begin() + std::ptrdiff_t(y + 1) * width * 3);
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length field has 16 bits, hence steps of 65535: 65536 raw bytes give one
    // block of 65535 and a last one of 1.
    for (std::size_t off = 0; off < raw.size() || off == 0; off += 65535) {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - off);
        bool last = off + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        // The length is repeated complemented, low byte first, as the format demands.
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(off), raw.begin() + std::ptrdiff_t(off + n));
        if (last) break;
    }
    std::uint32_t adler = b << 16 | a;
    for (int s = 24; s >= 0; s -= 8) z.push_back(std::uint8_t(adler >> s));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.put(char(v >> s));
    };
    auto chunk = [&](const char *type, const std::vector<std::uint8_t> &data) {
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        be32(std::uint32_t(data.size()));
        out.write(reinterpret_cast<const char *>(body.data()), std::streamsize(body.size()));
        // The CRC covers type and data but not the length written before them.
        be32(crc32(body.data(), body.size()));
    };
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.write(reinterpret_cast<const char *>(kSignature), 8);
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {std::uint32_t(width), std::uint32_t(height)})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return bool(out);
}

} // namespace testpng
