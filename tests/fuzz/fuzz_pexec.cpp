// Program loading: a program file made of a fuzzed header, sections and
// relocation table is started through Pexec from the host folder, and the
// second phase loads it into a basepage as TOS would have made it. Nothing
// is written past the end of the program's memory.
#include "GemdosHarness.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint8_t how = in.u8();
    fuzz::Bytes program = in.rest();
    // Most inputs keep the magic word so the fuzzer works on the rest.
    if (!(how & 0x80) && program.size() >= 2) {
        program[0] = 0x60;
        program[1] = 0x1A;
    }
    fuzz::GemdosMachine g;
    fuzz::writeFile(g.root / "PROG.PRG", program);

    // The program's memory: a basepage and a TPA end inside RAM, the rest of
    // RAM above it marked.
    std::uint32_t basepage = 0x10000 + (std::uint32_t(how & 0x0F) << 12);
    std::uint32_t high = 0x20000 + (std::uint32_t(how & 0x30) << 12);
    constexpr std::uint32_t kGuard = 0x60000;
    std::fill(g.m.ram.get() + kGuard, g.m.ram.get() + g.m.ramSize, std::uint8_t(0xA5));
    g.poke32(basepage, basepage + 256);
    g.poke32(basepage + 4, high);

    static const std::uint16_t kModes[4] = {0, 3, 0, 3};
    std::uint16_t mode = how & 0x40 ? std::uint16_t(how & 7) : kModes[how & 3];
    std::uint32_t name = fuzz::kStrings;
    g.putString(name, (how & 8) ? "C:\\prog.prg" : "C:\\PROG.PRG");
    fuzz::Bytes args = {std::uint8_t(mode >> 8), std::uint8_t(mode), std::uint8_t(name >> 24),
                        std::uint8_t(name >> 16), std::uint8_t(name >> 8), std::uint8_t(name),
                        0, 0, 0x50, 0, 0, 0, 0x51, 0};
    if (g.call(0x4B, args) == 2) g.pexecLoad(basepage);

    if (std::any_of(g.m.ram.get() + kGuard, g.m.ram.get() + g.m.ramSize, [](std::uint8_t b) { return b != 0xA5; }))
        std::abort();
    return 0;
}
