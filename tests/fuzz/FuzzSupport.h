// Helpers shared by the fuzz targets: a reader over the input bytes, a
// scratch folder for the files a target hands the loaders, and the guest's
// register accesses on a whole machine.
#pragma once

#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Scheduler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// Takes values from the front of the input; past its end every value is 0.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : p(data), n(size) {}
    bool empty() const { return n == 0; }
    std::size_t left() const { return n; }
    std::uint8_t u8()
    {
        if (!n) return 0;
        n--;
        return *p++;
    }
    std::uint16_t u16() { return std::uint16_t(u8() << 8 | u8()); }
    std::uint32_t u32() { return std::uint32_t(u16()) << 16 | u16(); }
    Bytes bytes(std::size_t count)
    {
        if (count > n) count = n;
        Bytes b(p, p + count);
        p += count;
        n -= count;
        return b;
    }
    Bytes rest() { return bytes(n); }

private:
    const std::uint8_t *p;
    std::size_t n;
};

// One folder per process, removed at exit.
inline const std::filesystem::path &scratch()
{
    static const std::filesystem::path dir = [] {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base ? base : "/tmp") + "/korvalden_fuzz_XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) std::abort();
        std::filesystem::path p(name.data());
        static struct Remover {
            std::filesystem::path p;
            ~Remover()
            {
                std::error_code ec;
                std::filesystem::remove_all(p, ec);
            }
        } remover{p};
        return p;
    }();
    return dir;
}

inline void writeFile(const std::filesystem::path &p, const Bytes &b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

inline Bytes readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    Bytes b(in ? std::size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char *>(b.data()), std::streamsize(b.size()));
    b.resize(std::size_t(in.gcount()));
    return b;
}

// One machine per process, hard reset by each target: building a machine
// costs more than most inputs. Never destroyed, so nothing is written back
// into a scratch folder already gone.
inline zelvor::AtariST &machine()
{
    static zelvor::AtariST *m = new zelvor::AtariST;
    return *m;
}

// A guest access: a bus error it raises ends that access only, as the CPU's
// exception would.
template <typename F> bool guest(F &&access)
{
    try {
        access();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Time passing for the chips: the CPU clock moves and the scheduler fires
// what became due.
inline void advance(zelvor::AtariST &m, std::uint32_t cycles)
{
    m.cpuController->core->clock += cycles;
    guest([&] { m.sched->dispatch(); });
}

// The DMA chip's registers as a driver reaches them, decoded from the
// input: mode and data words, the address bytes, sector count, status
// reads, drive and side through the sound chip's port A, and time passing.
inline void dmaStep(zelvor::AtariST &m, Input &in)
{
    std::uint8_t op = in.u8();
    switch (op % 8) {
    case 0: { // a floppy controller register: mode selects it, then the data word
        std::uint8_t reg = in.u8() & 3;
        std::uint8_t value = in.u8();
        guest([&] {
            m.write16(0xFF8606, std::uint16_t(0x80 | reg << 1 | (op & 0x80 ? 0x100 : 0)));
            m.write16(0xFF8604, value);
        });
        break;
    }
    case 1: {
        std::uint16_t mode = in.u16();
        guest([&] { m.write16(0xFF8606, mode); });
        break;
    }
    case 2: {
        // Every controller takes the low byte; only the sector count would
        // take 16 bits, and 65535 sectors with no disk clear 16 MB: slow
        // work, not a fault, so the count stays within 8 bits here.
        std::uint16_t value = in.u8();
        guest([&] { m.write16(0xFF8604, value); });
        break;
    }
    case 3: { // DMA address, kept mostly in RAM so the transfers land somewhere
        std::uint32_t addr = in.u32();
        if (!(op & 0x80)) addr &= 0x0FFFFE;
        guest([&] {
            m.write8(0xFF8609, std::uint8_t(addr >> 16));
            m.write8(0xFF860B, std::uint8_t(addr >> 8));
            m.write8(0xFF860D, std::uint8_t(addr));
        });
        break;
    }
    case 4: { // sector count
        std::uint8_t count = in.u8();
        guest([&] {
            m.write16(0xFF8606, std::uint16_t(0x90 | (op & 0x80 ? 0x100 : 0)));
            m.write16(0xFF8604, count);
        });
        break;
    }
    case 5:
        guest([&] {
            m.read16(0xFF8604);
            m.read16(0xFF8606);
        });
        break;
    case 6: { // port A of the sound chip: side and drive select lines
        std::uint8_t v = in.u8();
        guest([&] {
            m.write8(0xFF8800, 14);
            m.write8(0xFF8802, v);
        });
        break;
    }
    default:
        advance(m, std::uint32_t(in.u16()) * 4);
        break;
    }
}

} // namespace fuzz
