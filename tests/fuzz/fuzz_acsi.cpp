// ACSI hard disk: an image built from the input is mounted, then a stream
// of command blocks (with the ICD marker when the opcode needs it), DMA
// blocks in both directions, status reads, raw DMA register writes and time
// passing runs through the DMA chip. The image never changes its size.
#include "FuzzSupport.h"

#include "storage/ACSI.h"

#include <system_error>

namespace {

void command(zelvor::AtariST &m, const fuzz::Bytes &cdb, bool icd)
{
    if (icd) {
        fuzz::guest([&] {
            m.write16(0xFF8606, 0x88);
            m.write16(0xFF8604, 0x1F);
        });
    }
    for (std::size_t i = 0; i < cdb.size(); i++) {
        fuzz::guest([&] {
            m.write16(0xFF8606, i == 0 && !icd ? 0x88 : 0x8A);
            m.write16(0xFF8604, cdb[i]);
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint32_t sectors = in.u16();
    std::size_t length = in.u16();
    fuzz::Bytes content = in.bytes(length);
    std::filesystem::path path = fuzz::scratch() / "hd.img";
    fuzz::writeFile(path, content);
    std::error_code ec;
    // The image ends where the input says, or where its bytes end when longer.
    std::uintmax_t bytes = std::uintmax_t(sectors) * 512;
    if (bytes > content.size()) std::filesystem::resize_file(path, bytes, ec);
    std::uintmax_t before = std::filesystem::file_size(path, ec);

    zelvor::AtariST &m = fuzz::machine();
    m.reset(true);
    m.acsi->acsiEnabled = true;
    if (!m.acsi->mountImage(path.c_str())) return 0;
    before = std::filesystem::file_size(path, ec); // the mount may give an empty image its first sector

    for (int step = 0; step < 128 && !in.empty(); step++) {
        std::uint8_t op = in.u8();
        switch (op % 4) {
        case 0: { // a command block of 6, 10 or 12 bytes
            static const std::size_t kLength[4] = {6, 10, 6, 12};
            fuzz::Bytes cdb = in.bytes(kLength[(op >> 2) & 3]);
            command(m, cdb, !cdb.empty() && (op & 0x10 || cdb[0] >= 0x20));
            break;
        }
        case 1: { // leave the command phase: the block moves
            std::uint32_t addr = (std::uint32_t(in.u16()) << 4) & 0x0FFFFE;
            bool toDevice = op & 0x80;
            fuzz::guest([&] {
                m.write8(0xFF8609, std::uint8_t(addr >> 16));
                m.write8(0xFF860B, std::uint8_t(addr >> 8));
                m.write8(0xFF860D, std::uint8_t(addr));
                if (op & 0x40) {
                    m.write16(0xFF8606, toDevice ? 0x198 : 0x98);
                    m.write16(0xFF8604, std::uint16_t(op & 0x0F));
                }
                m.write16(0xFF8606, toDevice ? 0x10A : 0x0A);
            });
            fuzz::advance(m, zelvor::ACSI::kCompletionDelay * 2u);
            break;
        }
        case 2:
            fuzz::guest([&] {
                m.write16(0xFF8606, 0x8A);
                m.read16(0xFF8604);
            });
            break;
        default:
            fuzz::dmaStep(m, in);
            break;
        }
    }
    m.acsi->unmountImage();
    if (std::filesystem::file_size(path, ec) != before) std::abort();
    return 0;
}
