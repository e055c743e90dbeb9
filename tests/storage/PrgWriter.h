// Writes a GEMDOS executable (header $601A, text, data, symbols, relocation
// table) from a big-endian m68k ELF file linked at 0 with its relocations
// kept (ld -q): the absolute longs named by its R_68K_32 entries are the
// ones the loader must fix.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace prgtest {

// Turns a linked ELF file into the bytes of a GEMDOS program in two steps: fromElf fills a Prg,
// then file() lays it out as header, text, data, symbol filler and relocation table. Data follows
// text without a break, so a fixup offset past the end of the text points into the data. The table
// is coded as gaps between neighbours, so fixups must be in ascending order without duplicates;
// fromElf sorts them, and a Prg filled by hand has to do the same.
struct Prg {
    std::vector<std::uint8_t> text, data;
    std::uint32_t bss = 0;
    std::vector<std::uint32_t> fixups; // offsets from the start of the text

    // The relocation table in the file's form.
    std::vector<std::uint8_t> relocationTable() const
    {
        std::vector<std::uint8_t> out;
        auto put32 = [&out](std::uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
        };
        if (fixups.empty()) {
            put32(0);
            return out;
        }
        // The first offset is a whole long and the later ones are byte gaps. A first long of 0
        // stands for "nothing to fix", which is why the empty case ends after it.
        put32(fixups[0]);
        for (std::size_t i = 1; i < fixups.size(); i++) {
            std::uint32_t gap = fixups[i] - fixups[i - 1];
            // A byte of 1 moves on by 254 without fixing anything. A gap of 600 becomes 1, 1, 92,
            // while a gap of 254 still fits in one byte. A gap of 0 would read as the end of the
            // table.
            for (; gap > 254; gap -= 254) out.push_back(1);
            out.push_back(std::uint8_t(gap));
        }
        out.push_back(0);
        return out;
    }
    std::vector<std::uint8_t> file(std::uint32_t symbols = 0, std::uint16_t flags = 0, bool absolute = false) const
    {
        std::vector<std::uint8_t> out;
        auto put16 = [&out](std::uint32_t v) {
            out.push_back(std::uint8_t(v >> 8));
            out.push_back(std::uint8_t(v));
        };
        auto put32 = [&](std::uint32_t v) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        };
        put16(0x601A);
        put32(std::uint32_t(text.size()));
        put32(std::uint32_t(data.size()));
        put32(bss);
        put32(symbols);
        put32(0);
        put32(flags);
        // This word ends the 28-byte header. A nonzero value tells GEMDOS not to relocate, but the
        // table is appended all the same.
        put16(absolute ? 1 : 0);
        out.insert(out.end(), text.begin(), text.end());
        out.insert(out.end(), data.begin(), data.end());
        // The symbols are filler of the length given in the header, so a loader finds the table by
        // skipping that many bytes.
        out.insert(out.end(), symbols, 0xEE);
        auto table = relocationTable();
        out.insert(out.end(), table.begin(), table.end());
        return out;
    }
};

// There is no bounds check: at + 3 must lie inside b.
inline std::uint32_t be32(const std::vector<std::uint8_t> &b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline std::uint16_t be16(const std::vector<std::uint8_t> &b, std::size_t at)
{
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}

// false when the file is no ELF32 big-endian m68k object with .text.
inline bool fromElf(const std::string &path, Prg &prg)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> e((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 52 bytes is the size of an ELF32 header, so the fixed header fields read below exist. Byte 4
    // is the class, byte 5 the byte order, and machine 4 is the 68000 family.
    if (e.size() < 52 || e[0] != 0x7F || e[1] != 'E' || e[4] != 1 || e[5] != 2 || be16(e, 18) != 4) return false;
    std::uint32_t shoff = be32(e, 32);
    std::uint16_t shsize = be16(e, 46), shnum = be16(e, 48), shstr = be16(e, 50);
    struct Section {
        std::string name;
        std::uint32_t type, addr, offset, size, info;
    };
    std::vector<Section> sec;
    for (std::uint16_t i = 0; i < shnum; i++) {
        std::size_t h = shoff + std::size_t(i) * shsize;
        sec.push_back({{}, be32(e, h + 4), be32(e, h + 12), be32(e, h + 16), be32(e, h + 20), be32(e, h + 28)});
        // The name is held as a decimal offset for now, because the string table is itself a
        // section that may come later in the list. The next loop turns it into text.
        sec.back().name = std::to_string(be32(e, h));
    }
    for (Section &s : sec) s.name = reinterpret_cast<const char *>(&e[sec[shstr].offset + std::stoul(s.name)]);
    auto find = [&sec](const std::string &n) -> const Section * {
        for (const Section &s : sec)
            if (s.name == n) return &s;
        return nullptr;
    };
    // These pointers lead into sec, which must not grow from here on.
    const Section *text = find(".text"), *data = find(".data"), *bss = find(".bss");
    // Relocation entries hold addresses; with the text at 0 they are usable as offsets unchanged.
    if (!text || text->addr != 0) return false;
    // The text is stretched to where the data was linked and the hole filled with zeros. Text of
    // $102 bytes with data at $104 gets two zero bytes, so addresses in the data still hold.
    std::uint32_t textEnd = data ? data->addr : text->size;
    prg.text.assign(textEnd, 0);
    std::copy_n(e.begin() + text->offset, text->size, prg.text.begin());
    std::uint32_t dataEnd = textEnd;
    if (data) {
        prg.data.assign(e.begin() + data->offset, e.begin() + data->offset + data->size);
        dataEnd = data->addr + data->size;
    }
    // Any hole between data and bss is counted in. With the data ending at $200 and 16 bytes of
    // bss at $204, bss is 20.
    prg.bss = bss ? bss->addr + bss->size - dataEnd : 0;
    for (const Section &s : sec) {
        if (s.type != 4) continue; // SHT_RELA
        // An entry has 12 bytes: address, info, addend. The low byte of info is the relocation
        // type.
        for (std::uint32_t at = s.offset; at + 12 <= s.offset + s.size; at += 12)
            if ((be32(e, at + 4) & 0xFF) == 1) prg.fixups.push_back(be32(e, at)); // R_68K_32
    }
    // Several sections may bring entries, in no common order, and relocationTable needs them
    // ascending.
    std::sort(prg.fixups.begin(), prg.fixups.end());
    return true;
}

} // namespace prgtest
