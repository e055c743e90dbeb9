// ROM and cartridge files: the first byte picks the loader and how the
// input is padded to a file, the rest is the file. An accepted ROM is then
// reset into and run for a few thousand cycles.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint8_t how = in.u8();
    fuzz::Bytes file = in.rest();
    // ROMs are 192 or 256 KB: pad small inputs up to either, or leave them short.
    static const std::size_t kPad[4] = {0, 0x30000, 0x40000, 0x20000};
    std::size_t pad = kPad[(how >> 1) & 3];
    if (file.size() < pad) file.resize(pad, std::uint8_t(how & 0x80 ? 0xFF : 0));
    std::filesystem::path path = fuzz::scratch() / (how & 0x40 ? "image.rom" : "image.stc");
    fuzz::writeFile(path, file);

    zelvor::AtariST &m = fuzz::machine();
    m.ejectCartridge();
    if (how & 1) {
        if (m.loadCartridge(path.c_str())) {
            // A second load over the first, then the drive's own driver over both.
            m.loadCartridge(path.c_str());
            m.ejectCartridge();
        }
        return 0;
    }
    if (!m.loadRom(path.c_str())) return 0;
    m.reset(true);
    fuzz::guest([&] { m.cpuController->runCycles(4000); });
    return 0;
}
