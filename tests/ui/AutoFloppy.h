// A floppy for EmuTOS to boot from, made with mtools, whose AUTO folder
// holds one of the fixture programs (a flat binary of tests/ui/fixtures,
// given its GEMDOS program header here): the OS runs it while it boots,
// and again after every reset.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace autofloppy {

inline bool shell(const std::string &command)
{
    return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes dir/boot.st with AUTO/<program> made from fixtureBinary; the image's
// path, or empty when a step failed. dir is made afresh.
inline std::string make(const std::string &dir, const std::string &fixtureBinary, const std::string &program)
{
    if (!shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'")) return {};
    std::ifstream in(fixtureBinary, std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return {};
    // The program header: magic, text length, no data, bss or symbols.
    std::vector<char> prg(28, 0);
    prg[0] = 0x60, prg[1] = 0x1A;
    for (int i = 0; i < 4; i++) prg[std::size_t(2 + i)] = char(text.size() >> (24 - 8 * i));
    prg.insert(prg.end(), text.begin(), text.end());
    prg.insert(prg.end(), 4, 0); // no relocation
    const std::string file = dir + "/" + program;
    if (!std::ofstream(file, std::ios::binary).write(prg.data(), std::streamsize(prg.size()))) return {};
    const std::string image = dir + "/boot.st";
    if (!shell("mformat -i '" + image + "' -C -f 720 ::") || !shell("mmd -i '" + image + "' ::/AUTO") ||
        !shell("mcopy -i '" + image + "' '" + file + "' ::/AUTO/" + program))
        return {};
    return image;
}

} // namespace autofloppy
