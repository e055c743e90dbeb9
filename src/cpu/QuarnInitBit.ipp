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

    // The additions of the 68020.
    if constexpr (C == C68020) {
        // Bit fields: 1110 1ttt 11ee eeee. The four that only read the field
        // also take the PC-relative modes.
        auto field = [&]<Instr I>(const char *pattern) {
            const u16 base = parsePattern(pattern);
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execBitFieldDn<C, I, M, Long>; });
            auto ea = [&]<Mode M>(u16 op) { exec[op] = &Quarn::execBitFieldEa<C, I, M, Long>; };
            constexpr bool reads = I == Instr::BFEXTS || I == Instr::BFEXTU || I == Instr::BFFFO || I == Instr::BFTST;
            if constexpr (reads) forModes<Mode::AI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC>(base, ea);
            else forModes<Mode::AI, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(base, ea);
        };
        field.template operator()<Instr::BFCHG>("1110 1010 11-- ----");
        field.template operator()<Instr::BFCLR>("1110 1100 11-- ----");
        field.template operator()<Instr::BFINS>("1110 1111 11-- ----");
        field.template operator()<Instr::BFSET>("1110 1110 11-- ----");
        field.template operator()<Instr::BFEXTS>("1110 1011 11-- ----");
        field.template operator()<Instr::BFEXTU>("1110 1001 11-- ----");
        field.template operator()<Instr::BFFFO>("1110 1101 11-- ----");
        field.template operator()<Instr::BFTST>("1110 1000 11-- ----");

        // CAS: 0000 1ss0 11ee eeee; CAS2 takes the immediate code of the word and long patterns.
        auto cas = [&]<Size S>(const char *pattern) {
            forModes<QUARN_MODES_MEM_ALT>(parsePattern(pattern), [&]<Mode M>(u16 op) {
                exec[op] = &Quarn::execCas<C, Instr::CAS, M, S>;
            });
        };
        cas.template operator()<Byte>("0000 1010 11-- ----");
        cas.template operator()<Word>("0000 1100 11-- ----");
        cas.template operator()<Long>("0000 1110 11-- ----");
        exec[parsePattern("0000 1100 1111 1100")] = &Quarn::execCas2<C, Instr::CAS2, Mode::IM, Word>;
        exec[parsePattern("0000 1110 1111 1100")] = &Quarn::execCas2<C, Instr::CAS2, Mode::IM, Long>;

        // CHK.L: 0100 rrr1 00ee eeee.
        forRegs(parsePattern("0100 ---1 00-- ----"), 9, [&](u16 base) {
            forModes<QUARN_MODES_DATA>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execChk<C, Instr::CHK, M, Long>; });
        });

        // CHK2 and CMP2: 0000 0ss0 11ee eeee, one handler that reads which from the extension word.
        auto chk2 = [&]<Size S>(const char *pattern) {
            forModes<QUARN_MODES_CONTROL>(parsePattern(pattern), [&]<Mode M>(u16 op) {
                exec[op] = &Quarn::execChkCmp2<C, Instr::CHK2, M, S>;
            });
        };
        chk2.template operator()<Byte>("0000 0000 11-- ----");
        chk2.template operator()<Word>("0000 0010 11-- ----");
        chk2.template operator()<Long>("0000 0100 11-- ----");

        // DIVU.L/DIVS.L: 0100 1100 01ee eeee; MULU.L/MULS.L: 0100 1100 00ee eeee.
        forModes<QUARN_MODES_DATA>(parsePattern("0100 1100 01-- ----"), [&]<Mode M>(u16 op) {
            exec[op] = &Quarn::execDivl<C, Instr::DIVL, M, Long>;
        });
        forModes<QUARN_MODES_DATA>(parsePattern("0100 1100 00-- ----"), [&]<Mode M>(u16 op) {
            exec[op] = &Quarn::execMull<C, Instr::MULL, M, Long>;
        });

        // PACK: 1000 yyy1 0100 rxxx; UNPK: 1000 yyy1 1000 rxxx.
        auto pairs = [&](const char *pattern, ExecHandler h) {
            forRegs(parsePattern(pattern), 9, [&](u16 base) { forRegs(base, 0, [&](u16 op) { exec[op] = h; }); });
        };
        pairs("1000 ---1 0100 0---", &Quarn::execPackDn<C, Instr::PACK, Mode::DN, Word>);
        pairs("1000 ---1 0100 1---", &Quarn::execPackPd<C, Instr::PACK, Mode::PD, Word>);
        pairs("1000 ---1 1000 0---", &Quarn::execUnpkDn<C, Instr::UNPK, Mode::DN, Word>);
        pairs("1000 ---1 1000 1---", &Quarn::execUnpkPd<C, Instr::UNPK, Mode::PD, Word>);
    }
}

} // namespace zelvor::quarn
