// Floppies for EmuTOS to start a test program from: a fixture assembled at
// build time (position-independent text) as a GEMDOS program, and a 720 KB
// floppy made with mtools that holds it in its AUTO folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace autofloppy {

// A quiet shell command; true when it succeeded. mtools skips its geometry
// check. The command is grouped, so that a list's last redirection (a file
// written by printf) is not replaced by the silencing one, and every mtools
// call in it has the setting.
inline bool sh(const std::string &cmd)
{
    return std::system(("export MTOOLS_SKIP_CHECK=1; { " + cmd + "\n} >/dev/null 2>&1").c_str()) == 0;
}

// What the shell command writes, its errors too, as mtools runs it in sh.
inline std::string output(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(("export MTOOLS_SKIP_CHECK=1; { " + cmd + "\n} 2>&1").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// The names in the image's root folder, one a line, as mtools reads the file.
inline std::string listing(const std::string &image) { return output("mdir -b -i '" + image + "' ::"); }

// dir, made afresh and empty; false when it could not be.
inline bool freshFolder(const std::string &dir) { return sh("rm -rf '" + dir + "' && mkdir -p '" + dir + "'"); }

// base/prefix<name of the running test>, made afresh, so that each test
// (each case of a table, too) works in a folder of its own; empty when it
// could not be made.
inline std::string testFolder(const std::string &base, const std::string &prefix)
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string dir = base + "/" + prefix + name;
    return freshFolder(dir) ? dir : std::string();
}

// The GEMDOS program of an assembled fixture: a header, the text, no relocations.
inline bool writeProgram(const std::string &bin, const std::string &path)
{
    std::ifstream in(bin, std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return false;
    std::vector<char> prg(28, 0);
    prg[0] = 0x60, prg[1] = 0x1A;
    for (int i = 0; i < 4; i++) prg[std::size_t(2 + i)] = char(text.size() >> (24 - 8 * i));
    prg.insert(prg.end(), text.begin(), text.end());
    prg.insert(prg.end(), 4, 0); // no fixups
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(prg.data(), std::streamsize(prg.size()));
    return bool(out);
}

// A double-density floppy at image with the program file as \AUTO\<name>.
inline bool makeFloppy(const std::string &image, const std::string &program, const std::string &name)
{
    return sh("mformat -i '" + image + "' -C -f 720 ::") && sh("mmd -i '" + image + "' ::/AUTO") &&
           sh("mcopy -i '" + image + "' '" + program + "' ::/AUTO/" + name);
}

// dir/boot.st, made afresh with dir, holding the fixture as \AUTO\<program>
// (the OS runs it while it boots, and again after every reset); the
// image's path, or empty when a step failed.
inline std::string make(const std::string &dir, const std::string &fixtureBinary, const std::string &program)
{
    const std::string file = dir + "/" + program, image = dir + "/boot.st";
    if (!freshFolder(dir) || !writeProgram(fixtureBinary, file) ||
        !makeFloppy(image, file, program))
        return {};
    return image;
}

} // namespace autofloppy
