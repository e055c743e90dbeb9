// Helpers of the disassembler registrations: the family files store handler
// instances into Quarn::dasm with these, over the same pattern strings and
// opcode-field expansions as the execution tables (cpu/QuarnTable.h).
//
// A family file (disassembler/QuarnDasm<Family>.cpp) looks like
//
//     #include "QuarnDasmTable.h"
//     template <Instr I, Mode M, Size S> void Quarn::dasmFoo(StrWriter &str, u32 &addr, u16 op) const { ... }
//     void Quarn::registerDasmFoo(int model)
//     {
//         dasmreg::forSizes([&]<Size S>() {
//             forModes<QUARN_MODES_DATA>(u16(parsePattern("0100 0010 ---- ----") | dasmreg::sizeBits<S>()),
//                 [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmFoo<Instr::FOO, M, S>; });
//         });
//     }
//
// and is called once from registerDasmInstructions (QuarnDasm.cpp). Forms
// that not every model has are registered when isAvailable (cpu/QuarnAvailability.h)
// says the model has them.
#pragma once

#include "../cpu/Quarn.h"
#include "../cpu/QuarnTable.h"

namespace zelvor::quarn::dasmreg {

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

// The register field in bits 11-9 of an opcode.
constexpr int regX(u16 op) { return (op >> 9) & 7; }
// The register field in bits 2-0 of an opcode.
constexpr int regY(u16 op) { return op & 7; }

} // namespace zelvor::quarn::dasmreg
