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
//         forSizes([&]<Size S>() {
//             forModes<QUARN_MODES_DATA>(u16(parsePattern("0100 0010 ---- ----") | sizeBits<S>()),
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

// The alternative Motorola syntax, whose forms differ from the other three in places.
inline bool isAlt(const StrWriter &str) { return str.syntax() == DasmSyntax::MOTOROLA_ALT; }

// The register field in bits 11-9 of an opcode.
constexpr int regX(u16 op) { return (op >> 9) & 7; }
// The register field in bits 2-0 of an opcode.
constexpr int regY(u16 op) { return op & 7; }

} // namespace zelvor::quarn::dasmreg
