// The host-folder drive: a sequence of GEMDOS calls decoded from the input,
// with fuzzed names (built from pieces that reach the folder's edges: "..",
// drive letters, wildcards, the links out), handles, offsets, counts and
// buffers, against a scratch folder. The sentinel folder beside it must be
// unchanged at the end, and nothing may appear beside the two.
#include "GemdosHarness.h"

namespace {

enum Arg : char { W = 'w', L = 'l', S = 's', H = 'h', B = 'b', C = 'c' };

struct Call {
    std::uint16_t number;
    const char *args; // w word, l long, s name, h handle, b buffer, c count
};

// Every call the drive serves, with its arguments in stack order.
const Call kCalls[] = {
    {0x36, "bw"},  {0x39, "s"},    {0x3A, "s"},   {0x3B, "s"},   {0x3C, "sw"},  {0x3D, "sw"},
    {0x3E, "h"},   {0x3F, "hcb"},  {0x40, "hcb"}, {0x41, "s"},   {0x42, "lhw"}, {0x43, "sww"},
    {0x47, "bw"},  {0x4E, "sw"},   {0x4F, ""},    {0x56, "wss"}, {0x57, "bhw"}, {0x0E, "w"},
    {0x19, ""},    {0x1A, "b"},    {0x2F, ""},    {0x4C, "w"},
};

const char *const kPieces[] = {"C:", "\\", "..", ".", "A.TXT", "SUB", "B.TXT", "OUT", "LINK.TXT", "SECRET.TXT",
                               "*.*", "*", "?", "LONGHO~1.TEX", "NEW", "NEW.TXT", "/", "D:", "INNER", "sentinel"};

std::string name(fuzz::Input &in)
{
    std::string s;
    int parts = in.u8() % 8;
    for (int i = 0; i < parts; i++) {
        std::uint8_t p = in.u8();
        if (p < 0xC0) s += kPieces[p % std::size(kPieces)];
        else s += char(in.u8()); // any byte, the NUL included
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    fuzz::GemdosMachine g;
    const auto before = fuzz::GemdosMachine::snapshot(g.sentinel);
    std::uint16_t handles[4] = {0x40, 0x41, 0x42, 0x43};
    int nextHandle = 0;

    for (int step = 0; step < 48 && !in.empty(); step++) {
        const Call &c = kCalls[in.u8() % std::size(kCalls)];
        fuzz::Bytes args;
        std::uint32_t strings = fuzz::kStrings;
        auto word = [&](std::uint16_t v) {
            args.push_back(std::uint8_t(v >> 8));
            args.push_back(std::uint8_t(v));
        };
        auto longword = [&](std::uint32_t v) {
            word(std::uint16_t(v >> 16));
            word(std::uint16_t(v));
        };
        for (const char *a = c.args; *a; a++) {
            switch (*a) {
            case W: word(in.u16()); break;
            case L: longword(in.u32()); break;
            case S: {
                std::uint32_t at = strings;
                strings = g.putString(strings, name(in));
                longword(at);
                break;
            }
            case H: {
                std::uint8_t h = in.u8();
                word(h < 0xF0 ? handles[h & 3] : std::uint16_t(in.u16()));
                break;
            }
            case B: {
                std::uint8_t how = in.u8();
                longword(how < 0xF0 ? 0x10000 + (std::uint32_t(in.u16()) << 2) : in.u32());
                break;
            }
            default: {
                std::uint8_t how = in.u8();
                longword(how < 0xF0 ? in.u16() : in.u32());
                break;
            }
            }
        }
        std::uint16_t sr = in.u8() < 0xF8 ? 0x2000 : 0x0000;
        if (g.call(c.number, args, sr) == 1 && (c.number == 0x3C || c.number == 0x3D)) {
            std::int32_t d0 = std::int32_t(zelvor::getDataRegister(0));
            if (d0 >= 0) handles[nextHandle++ & 3] = std::uint16_t(d0);
        }
    }
    g.checkOutside(before);
    return 0;
}
