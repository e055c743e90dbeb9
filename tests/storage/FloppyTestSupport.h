// What the floppy tests share: a scratch folder, raw images with a BPB
// and a byte pattern that tells every sector apart, file helpers, and the
// floppy controller and DMA chip driven through their registers.
#pragma once

#include "../machine/TestRom.h"
#include "machine/AtariST.h"
#include "machine/Logger.h"
#include "storage/DMAController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace floppytest {

// A folder under TMPDIR that goes away with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        const char *base = std::getenv("TMPDIR");
        std::string t = std::string(base ? base : "/tmp") + "/korvalden_floppy_XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) dir_ = buf.data();
    }
    ~ScratchDir()
    {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

inline std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void putLe16(std::vector<std::uint8_t> &b, std::size_t off, unsigned v)
{
    b[off] = std::uint8_t(v);
    b[off + 1] = std::uint8_t(v >> 8);
}

// Byte i of linear sector n.
inline std::uint8_t patternByte(std::size_t n, std::size_t i) { return std::uint8_t(n * 7 + i * 3 + (n >> 5)); }

// tracks x sides x spt sectors of pattern with a BPB in sector 0 that
// declares bpbTotal sectors (the real count when 0) and bpbHeads heads.
inline std::vector<std::uint8_t> patternImage(int tracks, int sides, int spt, int bpbTotal = 0, int bpbHeads = 0)
{
    std::size_t sectors = std::size_t(tracks) * sides * spt;
    std::vector<std::uint8_t> b(sectors * 512);
    for (std::size_t n = 0; n < sectors; n++)
        for (std::size_t i = 0; i < 512; i++) b[n * 512 + i] = patternByte(n, i);
    putLe16(b, 11, 512);
    putLe16(b, 19, unsigned(bpbTotal ? bpbTotal : int(sectors)));
    putLe16(b, 24, unsigned(spt));
    putLe16(b, 26, unsigned(bpbHeads ? bpbHeads : sides));
    return b;
}

inline bool logged(const std::string &text)
{
    for (const std::string &l : zelvor::Logger::instance().lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The machine reset and running the test ROM's endless loop, which leaves
// the drives alone; false when the ROM was refused.
inline bool startLoopRom(zelvor::AtariST &m, const std::string &name)
{
    const std::string rom = testrom::loopRom().write(name);
    const bool ok = m.loadRom(rom.c_str());
    std::remove(rom.c_str());
    if (!ok) return false;
    m.reset(true);
    m.resume();
    return true;
}

// The floppy controller and the DMA chip of a machine, driven through
// their registers as TOS drives them.
class FloppyRegisters {
public:
    explicit FloppyRegisters(zelvor::AtariST &m) : m_(m) {}
    // Port A of the sound chip: the drive and side lines, active low
    // (0x05 drive A side 0, 0x04 drive A side 1, 0x03 drive B side 0).
    void portA(std::uint8_t v)
    {
        m_.write8(0xFF8800, 14);
        m_.write8(0xFF8802, v);
    }
    void setAddress(std::uint32_t a)
    {
        m_.write8(0xFF8609, std::uint8_t(a >> 16));
        m_.write8(0xFF860B, std::uint8_t(a >> 8));
        m_.write8(0xFF860D, std::uint8_t(a));
    }
    void fdcRegister(int reg, std::uint8_t v, bool write = false)
    {
        std::uint16_t dir = write ? 0x100 : 0;
        m_.write16(0xFF8606, std::uint16_t(dir | 0x80 | reg << 1));
        m_.write16(0xFF8604, v);
    }
    void command(std::uint8_t c) { fdcRegister(0, c); }
    void sectorCount(std::uint16_t n, bool write = false)
    {
        m_.write16(0xFF8606, std::uint16_t((write ? 0x190 : 0x90)));
        m_.write16(0xFF8604, n);
    }
    // RESTORE, then SEEK to track t, the way the system does it, each
    // completed at once.
    void seek(int t)
    {
        fdcRegister(0, 0x00);
        m_.dma->fdcCompletion();
        fdcRegister(3, std::uint8_t(t));
        fdcRegister(0, 0x10);
        m_.dma->fdcCompletion();
    }
    std::uint8_t fdcStatus()
    {
        m_.write16(0xFF8606, 0x80);
        return std::uint8_t(m_.read16(0xFF8604));
    }

private:
    zelvor::AtariST &m_;
};

// A test that starts with a clear log and writes its images into a scratch
// folder.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { zelvor::Logger::instance().clear(); }
    // The image file name in the scratch folder, holding bytes; returns its path.
    std::string image(const std::string &name, const std::vector<std::uint8_t> &bytes)
    {
        std::string p = scratch.path(name);
        writeFile(p, bytes);
        return p;
    }
    ScratchDir scratch;
};

} // namespace floppytest
