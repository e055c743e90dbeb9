// Helpers of the table builders: pattern strings and the expansion of opcode
// fields into the opcodes a registration covers.
#pragma once

#include "QuarnTypes.h"

namespace zelvor::quarn {

// "1101 ---0 ---- ----": blanks are skipped, '1' shifts in a one, '0' and '-'
// shift in a zero; any other character ends the scan.
constexpr u16 parsePattern(const char *s)
{
    u32 v = 0;
    for (; *s; s++) {
        if (*s == ' ') continue;
        if (*s == '1') v = (v << 1) | 1;
        else if (*s == '0' || *s == '-') v = v << 1;
        else break;
    }
    return u16(v);
}
static_assert(parsePattern("1101 ---0 ---- ----") == 0xD000);
static_assert(parsePattern("0100 1110 0111 0001") == 0x4E71);

// Effective-address bits (5-0) of mode M with register j.
template <Mode M> constexpr u16 eaBits(int j)
{
    constexpr int m = int(M);
    if constexpr (m <= 6) return u16(m << 3 | j);
    else if constexpr (m <= 11) return u16(0b111000 | (m - 7));
    else return 0;
}

// Calls f(opcode) for every opcode of mode M in base: eight registers for
// modes 0-6, one opcode for modes 7-11, the base itself for mode 12.
template <Mode M, class F> inline void forEachEa(u16 base, F &&f)
{
    if constexpr (int(M) <= 6) {
        for (int j = 0; j < 8; j++) f(u16(base | eaBits<M>(j)));
    } else {
        f(u16(base | eaBits<M>(0)));
    }
}

// Calls f.template operator()<M>(opcode) for every opcode of every listed mode.
template <Mode... Ms, class F> inline void forModes(u16 base, F &&f)
{
    (forEachEa<Ms>(base, [&](u16 op) { f.template operator()<Ms>(op); }), ...);
}

// Calls f(opcode) for the eight values of a 3-bit field at the given shift.
template <class F> inline void forRegs(u16 base, int shift, F &&f)
{
    for (int i = 0; i < 8; i++) f(u16(base | i << shift));
}

// Calls f(opcode) for every value of a field of the given width at the given shift.
template <class F> inline void forField(u16 base, int shift, int width, F &&f)
{
    for (int i = 0; i < (1 << width); i++) f(u16(base | i << shift));
}

// Size code in bits 7-6 (00 byte, 01 word, 10 long).
template <Size S> constexpr u16 sizeBits() { return S == Byte ? 0x00 : S == Word ? 0x40 : 0x80; }
// The size in bit 8 of ADDA, SUBA, CMPA, CHK (set: long).
template <Size S> constexpr u16 sizeBit8() { return S == Long ? 0x100 : 0; }

// Calls f.template operator()<S>() for byte, word and long.
template <class F> inline void forSizes(F &&f)
{
    f.template operator()<Byte>();
    f.template operator()<Word>();
    f.template operator()<Long>();
}

// Mode lists the registrations use.
#define QUARN_MODES_ALL Mode::DN, Mode::AN, Mode::AI, Mode::PI, Mode::PD, Mode::DI, Mode::IX, \
    Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC, Mode::IM
#define QUARN_MODES_DATA Mode::DN, Mode::AI, Mode::PI, Mode::PD, Mode::DI, Mode::IX, \
    Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC, Mode::IM
#define QUARN_MODES_MEM_ALT Mode::AI, Mode::PI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL
#define QUARN_MODES_CONTROL Mode::AI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC
#define QUARN_MODES_LOOP Mode::AI, Mode::PI, Mode::PD

} // namespace zelvor::quarn
