// The host's disk tools (dosfstools, mtools) as the image tests call them,
// and a look at what an image file holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace storagetest {

// What the shell command writes to its standard output.
inline std::string run(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// An ACSI disk image at disk: an Atari root sector with one GEM partition
// from sector 1 on, holding the partition image part. Returns its sectors.
inline std::uint32_t writeGemDisk(const std::string &part, const std::string &disk)
{
    std::uint32_t sectors = std::uint32_t(std::filesystem::file_size(part) / 512);
    std::vector<std::uint8_t> root(512, 0);
    auto be = [&root](int at, std::uint32_t v) {
        for (int i = 0; i < 4; i++) root[std::size_t(at + i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    be(0x1C2, sectors + 1);
    root[0x1C6] = 0x81;
    root[0x1C7] = 'G';
    root[0x1C8] = 'E';
    root[0x1C9] = 'M';
    be(0x1CA, 1);
    be(0x1CE, sectors);
    std::ofstream out(disk, std::ios::binary);
    out.write(reinterpret_cast<const char *>(root.data()), 512);
    std::ifstream in(part, std::ios::binary);
    out << in.rdbuf();
    return sectors + 1;
}

// n bytes of the file from offset on; zeros where the file ends first.
inline std::vector<std::uint8_t> readImage(const std::filesystem::path &p, std::uint64_t offset, std::size_t n)
{
    std::ifstream in(p, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<std::uint8_t> b(n);
    in.read(reinterpret_cast<char *>(b.data()), std::streamsize(n));
    return b;
}

} // namespace storagetest
