// The sixteen conditions of Bcc, DBcc, Scc and TRAPcc, written from the flag
// formulas of the programmer's manual: the oracle the tests check the core
// and the disassembler against.
#pragma once

#include "QuarnTypes.h"

namespace zelvor::quarn::test {

// Whether the condition of field (opcode bits 11-8) holds for the flags in
// the low five bits of ccr (X N Z V C).
inline bool conditionHolds(int field, u16 ccr)
{
    const bool n = ccr & 8, z = ccr & 4, v = ccr & 2, c = ccr & 1;
    switch (field & 15) {
    case 0: return true;       // T
    case 1: return false;      // F
    case 2: return !c && !z;   // HI
    case 3: return c || z;     // LS
    case 4: return !c;         // CC
    case 5: return c;          // CS
    case 6: return !z;         // NE
    case 7: return z;          // EQ
    case 8: return !v;         // VC
    case 9: return v;          // VS
    case 10: return !n;        // PL
    case 11: return n;         // MI
    case 12: return n == v;    // GE
    case 13: return n != v;    // LT
    case 14: return n == v && !z; // GT
    default: return z || n != v;  // LE
    }
}

} // namespace zelvor::quarn::test
