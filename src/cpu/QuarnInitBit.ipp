// Registrations of the bit, Scc, TAS, CHK, multiply and divide instructions
// in the exec table. Included by the translation units that instantiate it,
// one per core. None of these instructions has a 68010 loop-mode twin.
#pragma once

#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecBit.ipp"
#include "QuarnConditions.h"

namespace zelvor::quarn {

template <Core C> void Quarn::registerBitInstructions(int)
{
    if constexpr (C == C68020) {
        // The 68020 registrations belong to its own table builder.
        return;
    } else {
        // Bit number in Dx: 0000 rrr1 ttee eeee. Mode 1 of these patterns is MOVEP.
        auto bitDx = [&]<Instr I>(const char *pattern) {
            forRegs(parsePattern(pattern), 9, [&](u16 base) {
                forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execBitDxDy<C, I, M, Byte>; });
                auto ea = [&]<Mode M>(u16 op) { exec[op] = &Quarn::execBitDxEa<C, I, M, Byte>; };
                if constexpr (I == Instr::BTST) forModes<QUARN_MODES_MEM_ALT, Mode::DIPC, Mode::IXPC, Mode::IM>(base, ea);
                else forModes<QUARN_MODES_MEM_ALT>(base, ea);
            });
        };
        // Immediate bit number: 0000 1000 ttee eeee.
        auto bitIm = [&]<Instr I>(const char *pattern) {
            const u16 base = parsePattern(pattern);
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execBitImDy<C, I, M, Byte>; });
            auto ea = [&]<Mode M>(u16 op) { exec[op] = &Quarn::execBitImEa<C, I, M, Byte>; };
            if constexpr (I == Instr::BTST) forModes<QUARN_MODES_MEM_ALT, Mode::DIPC, Mode::IXPC>(base, ea);
            else forModes<QUARN_MODES_MEM_ALT>(base, ea);
        };
        // CHK, DIVS, DIVU, MULS, MULU: rrr in bits 11-9, word source in every data mode.
        auto wordOp = [&]<auto H>(const char *pattern) {
            forRegs(parsePattern(pattern), 9, [&](u16 base) {
                forModes<QUARN_MODES_DATA>(base, [&]<Mode M>(u16 op) { exec[op] = H.template operator()<M>(); });
            });
        };
        // Scc: 0101 cccc 11ee eeee; mode 1 is DBcc.
        auto scc = [&]<int c>() {
            constexpr Instr I = cond::scc(c);
            const u16 base = u16(parsePattern("0101 ---- 11-- ----") | c << 8);
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execSccRg<C, I, M, Byte>; });
            forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execSccEa<C, I, M, Byte>; });
        };

        bitDx.template operator()<Instr::BCHG>("0000 ---1 01-- ----");
        bitDx.template operator()<Instr::BCLR>("0000 ---1 10-- ----");
        bitIm.template operator()<Instr::BCHG>("0000 1000 01-- ----");
        bitIm.template operator()<Instr::BCLR>("0000 1000 10-- ----");
        bitDx.template operator()<Instr::BSET>("0000 ---1 11-- ----");
        bitIm.template operator()<Instr::BSET>("0000 1000 11-- ----");
        bitDx.template operator()<Instr::BTST>("0000 ---1 00-- ----");
        bitIm.template operator()<Instr::BTST>("0000 1000 00-- ----");

        wordOp.template operator()<[]<Mode M>() { return &Quarn::execChk<C, Instr::CHK, M, Word>; }>("0100 ---1 10-- ----");
        wordOp.template operator()<[]<Mode M>() { return &Quarn::execDivs<C, Instr::DIVS, M, Word>; }>("1000 ---1 11-- ----");
        wordOp.template operator()<[]<Mode M>() { return &Quarn::execDivu<C, Instr::DIVU, M, Word>; }>("1000 ---0 11-- ----");
        wordOp.template operator()<[]<Mode M>() { return &Quarn::execMuls<C, Instr::MULS, M, Word>; }>("1100 ---1 11-- ----");
        wordOp.template operator()<[]<Mode M>() { return &Quarn::execMulu<C, Instr::MULU, M, Word>; }>("1100 ---0 11-- ----");

        cond::forConditionFields(scc);

        // TAS: 0100 1010 11ee eeee; 0x4AFC (ILLEGAL) is not a TAS mode.
        const u16 tas = parsePattern("0100 1010 11-- ----");
        forModes<Mode::DN>(tas, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execTasRg<C, Instr::TAS, M, Byte>; });
        forModes<QUARN_MODES_MEM_ALT>(tas, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execTasEa<C, Instr::TAS, M, Byte>; });
    }
}

} // namespace zelvor::quarn
