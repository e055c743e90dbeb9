// Partition images for drives C and D: images built from the input, then
// BPB and sector calls as the driver cartridge makes them, with fuzzed
// device numbers, directions, buffers, counts and sectors on a fuzzed
// stack. No image changes its size, a write reported done is in the file,
// and no step logs more than a few lines: a call's or a blit's accesses that
// find nothing are one line for all of them, never one each.
#include "FuzzSupport.h"

#include "machine/Logger.h"
#include "storage/HDDDrives.h"

#include <cstdio>
#include <system_error>

namespace {

void poke16(zelvor::AtariST &m, std::uint32_t a, std::uint16_t v)
{
    fuzz::guest([&] { m.write16(a, v); });
}

fuzz::Bytes fileRange(const std::filesystem::path &p, std::uint64_t offset, std::size_t n)
{
    fuzz::Bytes b(n);
    std::FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) return {};
    bool ok = std::fseek(f, long(offset), SEEK_SET) == 0 && std::fread(b.data(), 1, n, f) == n;
    std::fclose(f);
    return ok ? b : fuzz::Bytes{};
}

// The harness's own 13 accesses of a step, a line each at most, the calls'
// few lines, and a line for each transfer; a line per word of a blit or per
// byte of a sector is thousands.
constexpr std::uint64_t kMostLinesPerStep = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint8_t how = in.u8();
    std::error_code ec;
    std::filesystem::path paths[2] = {fuzz::scratch() / "c.img", fuzz::scratch() / "d.img"};
    std::uintmax_t sizes[2] = {};
    zelvor::AtariST &m = fuzz::machine();
    m.reset(true);
    m.hdd->firstDrive = 3;
    if (how & 0x80) m.hdd->setFirstDrive(how & 0x1F);
    for (int n = 0; n < 2; n++) {
        std::uint32_t sectors = in.u16() & 0x3FFF;
        fuzz::Bytes content = in.bytes(in.u16() & 0x3FFF);
        fuzz::writeFile(paths[n], content);
        if (std::uintmax_t(sectors) * 512 > content.size())
            std::filesystem::resize_file(paths[n], std::uintmax_t(sectors) * 512, ec);
        sizes[n] = std::filesystem::file_size(paths[n], ec);
        if (how & (1 << n)) {
            if (n == 0) m.hdd->loadDriveC(paths[n].c_str());
            else m.hdd->loadDriveD(paths[n].c_str());
        }
    }

    zelvor::Logger &log = zelvor::Logger::instance();
    for (int step = 0; step < 64 && !in.empty(); step++) {
        const std::uint64_t linesBefore = log.version();
        std::uint8_t op = in.u8();
        std::uint32_t sp = (std::uint32_t(in.u16()) << 2) & 0x3FFFE;
        sp = op & 0x80 ? in.u32() : sp + 0x800;
        bool sector = op & 1;
        std::uint16_t rwflag = 0, count = 0, first = 0, dev = std::uint16_t(in.u8() & 0x1F);
        std::uint32_t buffer = 0;
        if (sector) {
            rwflag = op & 0x40 ? in.u16() : std::uint16_t(op >> 1 & 1);
            buffer = op & 0x20 ? in.u32() : 0x10000 + (std::uint32_t(in.u16()) << 1);
            count = in.u8();
            first = in.u16();
        }
        poke16(m, sp + 4, sector ? rwflag : dev);
        poke16(m, sp + 6, std::uint16_t(buffer >> 16));
        poke16(m, sp + 8, std::uint16_t(buffer));
        poke16(m, sp + 10, count);
        poke16(m, sp + 12, first);
        poke16(m, sp + 14, dev);
        zelvor::setAddressRegister(7, sp);
        zelvor::setDataRegister(0, 0xDEADBEEF);
        fuzz::guest([&] { m.write8(0xFFF701, sector ? 'E' : 'F'); });

        // A write reported done is in the image, sector for sector.
        if (sector && rwflag == 1 && count && zelvor::getDataRegister(0) == 0) {
            std::uint32_t b = buffer & 0xFFFFFF;
            if (b >= 8 && b + count * 512u <= m.ramSize) {
                int n = dev == m.hdd->firstDrive ? 0 : 1;
                fuzz::Bytes want(m.ram.get() + b, m.ram.get() + b + count * 512u);
                if (fileRange(paths[n], std::uint64_t(first) * 512, want.size()) != want) std::abort();
            }
        }
        if (log.version() - linesBefore > kMostLinesPerStep) std::abort();
    }
    m.hdd->ejectDriveC();
    m.hdd->ejectDriveD();
    for (int n = 0; n < 2; n++)
        if (std::filesystem::file_size(paths[n], ec) != sizes[n]) std::abort();
    return 0;
}
