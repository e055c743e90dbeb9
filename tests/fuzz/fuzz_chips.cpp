// Chip registers from a guest: the input is decoded into register writes and
// reads of the keyboard processor's ACIA (its command stream), the MFP, the
// sound chip, the Blitter and the video chip, with the CPU running a small
// loop in between for a fuzzed number of cycles so the writes land at
// fuzzed times. Host keyboard and mouse events come in among them.
#include "FuzzSupport.h"

#include "../machine/TestRom.h"

namespace {

const std::string &romPath()
{
    static const std::string path = [] {
        std::string p = (fuzz::scratch() / "loop.img").string();
        const testrom::Rom rom = testrom::loopRom();
        fuzz::writeFile(p, rom.bytes);
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    zelvor::AtariST &m = fuzz::machine();
    static const bool loaded = m.loadRom(romPath().c_str());
    if (!loaded) std::abort();
    m.reset(true);

    for (int step = 0; step < 256 && !in.empty(); step++) {
        std::uint8_t op = in.u8();
        std::uint8_t reg = in.u8();
        std::uint8_t value = in.u8();
        switch (op % 10) {
        case 0: fuzz::guest([&] { m.write8(0xFFFC02, value); }); break; // IKBD command byte
        case 1: fuzz::guest([&] { m.write8(0xFFFC00 + (reg & 2), value); }); break;
        case 2:
            fuzz::guest([&] {
                m.read8(0xFFFC00);
                m.read8(0xFFFC02);
            });
            break;
        case 3: fuzz::guest([&] { m.write8(0xFFFA01 + 2u * (reg % 24), value); }); break;
        case 4: fuzz::guest([&] { m.read8(0xFFFA01 + 2u * (reg % 24)); }); break;
        case 5:
            fuzz::guest([&] {
                m.write8(0xFF8800, reg);
                m.write8(0xFF8802, value);
            });
            break;
        case 6: {
            std::uint16_t word = std::uint16_t(value << 8 | in.u8());
            fuzz::guest([&] { m.write16(0xFF8A00 + (reg % 0x3E & ~1u), word); });
            break;
        }
        case 7: fuzz::guest([&] { m.write8(0xFF8200 + (reg & 0x7F), value); }); break;
        case 8:
            switch (reg & 3) {
            case 0: m.keyDown(value); break;
            case 1: m.keyUp(value); break;
            case 2: m.mouseMove(std::int8_t(value), std::int8_t(in.u8())); break;
            default: m.mouseButton(value & 1, value & 2); break;
            }
            m.drainInput();
            break;
        default:
            // Time passes: the loop runs, the chips' events fire on the way.
            fuzz::guest([&] { m.cpuController->runCycles(int(reg) << 8 | value); });
            break;
        }
    }
    fuzz::guest([&] { m.cpuController->runCycles(20000); });
    return 0;
}
