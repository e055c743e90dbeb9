// Registrations of the arithmetic family in the exec and loop tables.
// Included by the translation units that instantiate it, one per core.
#pragma once

#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecArith.ipp"

namespace zelvor::quarn {

template <Core C> void Quarn::putArithHandlers(ExecHandler *table, bool pcRelativeCmpi)
{

    // ADD, SUB, CMP <ea>,Dn: 1101/1001/1011 rrr0 ssee eeee (no byte from An)
    auto eaRg = [&]<Instr I>(const char *pattern, auto &&store) {
        forSizes([&]<Size S>() {
            forRegs(u16(parsePattern(pattern) | sizeBits<S>()), 9, [&](u16 op) {
                auto put = [&]<Mode M>(u16 o) { table[o] = store.template operator()<I, M, S>(); };
                if constexpr (S == Byte) forModes<QUARN_MODES_DATA>(op, put);
                else forModes<QUARN_MODES_ALL>(op, put);
            });
        });
    };
    auto addEaRg = []<Instr I, Mode M, Size S>() -> ExecHandler { return &Quarn::execAddEaRg<C, I, M, S>; };
    auto cmp = []<Instr I, Mode M, Size S>() -> ExecHandler { return &Quarn::execCmp<C, I, M, S>; };
    eaRg.template operator()<Instr::ADD>("1101 ---0 ---- ----", addEaRg);
    eaRg.template operator()<Instr::SUB>("1001 ---0 ---- ----", addEaRg);
    eaRg.template operator()<Instr::CMP>("1011 ---0 ---- ----", cmp);

    // ADD, SUB Dn,<ea>: rrr1 ssee eeee, memory alterable
    auto rgEa = [&]<Instr I>(const char *pattern) {
        forSizes([&]<Size S>() {
            forRegs(u16(parsePattern(pattern) | sizeBits<S>()), 9, [&](u16 op) {
                forModes<QUARN_MODES_MEM_ALT>(op, [&]<Mode M>(u16 o) {
                    table[o] = &Quarn::execAddRgEa<C, I, M, S>;
                });
            });
        });
    };
    rgEa.template operator()<Instr::ADD>("1101 ---1 ---- ----");
    rgEa.template operator()<Instr::SUB>("1001 ---1 ---- ----");

    // ADDA, SUBA, CMPA: rrrs 11ee eeee
    auto adda = [&]<Instr I>(const char *pattern) {
        auto put = [&]<Size S>() {
            forRegs(u16(parsePattern(pattern) | sizeBit8<S>()), 9, [&](u16 op) {
                forModes<QUARN_MODES_ALL>(op, [&]<Mode M>(u16 o) {
                    if constexpr (I == Instr::CMPA) table[o] = &Quarn::execCmpa<C, I, M, S>;
                    else table[o] = &Quarn::execAdda<C, I, M, S>;
                });
            });
        };
        put.template operator()<Word>();
        put.template operator()<Long>();
    };
    adda.template operator()<Instr::ADDA>("1101 ---- 11-- ----");
    adda.template operator()<Instr::SUBA>("1001 ---- 11-- ----");
    adda.template operator()<Instr::CMPA>("1011 ---- 11-- ----");

    // ADDI, SUBI, CMPI: 0000 0110/0100/1100 ssee eeee
    auto imm = [&]<Instr I>(const char *pattern) {
        forSizes([&]<Size S>() {
            const u16 base = u16(parsePattern(pattern) | sizeBits<S>());
            if constexpr (I == Instr::CMPI) {
                forModes<Mode::DN>(base, [&]<Mode M>(u16 o) { table[o] = &Quarn::execCmpiRg<C, I, M, S>; });
                forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 o) {
                    table[o] = &Quarn::execCmpiEa<C, I, M, S>;
                });
                if (pcRelativeCmpi) {
                    forModes<Mode::DIPC, Mode::IXPC>(base, [&]<Mode M>(u16 o) {
                        table[o] = &Quarn::execCmpiEa<C, I, M, S>;
                    });
                }
            } else {
                forModes<Mode::DN>(base, [&]<Mode M>(u16 o) { table[o] = &Quarn::execAddiRg<C, I, M, S>; });
                forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 o) {
                    table[o] = &Quarn::execAddiEa<C, I, M, S>;
                });
            }
        });
    };
    imm.template operator()<Instr::ADDI>("0000 0110 ---- ----");
    imm.template operator()<Instr::SUBI>("0000 0100 ---- ----");
    imm.template operator()<Instr::CMPI>("0000 1100 ---- ----");

    // ADDQ, SUBQ: 0101 qqqd ssee eeee (no byte to An)
    auto quick = [&]<Instr I>(const char *pattern) {
        forSizes([&]<Size S>() {
            forRegs(u16(parsePattern(pattern) | sizeBits<S>()), 9, [&](u16 op) {
                forModes<Mode::DN>(op, [&]<Mode M>(u16 o) { table[o] = &Quarn::execAddqDn<C, I, M, S>; });
                if constexpr (S != Byte) {
                    forModes<Mode::AN>(op, [&]<Mode M>(u16 o) { table[o] = &Quarn::execAddqAn<C, I, M, S>; });
                }
                forModes<QUARN_MODES_MEM_ALT>(op, [&]<Mode M>(u16 o) {
                    table[o] = &Quarn::execAddqEa<C, I, M, S>;
                });
            });
        });
    };
    quick.template operator()<Instr::ADDQ>("0101 ---0 ---- ----");
    quick.template operator()<Instr::SUBQ>("0101 ---1 ---- ----");

    // ADDX, SUBX: rrr1 ss00 0yyy (Dy,Dx), rrr1 ss00 1yyy (-(Ay),-(Ax)); CMPM (Ay)+,(Ax)+
    auto pairs = [&](u16 base, auto &&f) {
        forRegs(base, 9, [&](u16 op) { forRegs(op, 0, f); });
    };
    auto extended = [&]<Instr I>(const char *rg, const char *ea) {
        forSizes([&]<Size S>() {
            pairs(u16(parsePattern(rg) | sizeBits<S>()), [&](u16 o) {
                table[o] = &Quarn::execAddxRg<C, I, Mode::DN, S>;
            });
            pairs(u16(parsePattern(ea) | sizeBits<S>()), [&](u16 o) {
                table[o] = &Quarn::execAddxEa<C, I, Mode::PD, S>;
            });
        });
    };
    extended.template operator()<Instr::ADDX>("1101 ---1 --00 0---", "1101 ---1 --00 1---");
    extended.template operator()<Instr::SUBX>("1001 ---1 --00 0---", "1001 ---1 --00 1---");
    forSizes([&]<Size S>() {
        pairs(u16(parsePattern("1011 ---1 --00 1---") | sizeBits<S>()), [&](u16 o) {
            table[o] = &Quarn::execCmpm<C, Instr::CMPM, Mode::PI, S>;
        });
    });

    // ABCD, SBCD: rrr1 0000 0yyy (Dy,Dx), rrr1 0000 1yyy (-(Ay),-(Ax))
    auto decimal = [&]<Instr I>(const char *rg, const char *ea) {
        pairs(parsePattern(rg), [&](u16 o) { table[o] = &Quarn::execAbcdRg<C, I, Mode::DN, Byte>; });
        pairs(parsePattern(ea), [&](u16 o) { table[o] = &Quarn::execAbcdEa<C, I, Mode::PD, Byte>; });
    };
    decimal.template operator()<Instr::ABCD>("1100 ---1 0000 0---", "1100 ---1 0000 1---");
    decimal.template operator()<Instr::SBCD>("1000 ---1 0000 0---", "1000 ---1 0000 1---");

    // NBCD: 0100 1000 00ee eeee
    forModes<Mode::DN>(parsePattern("0100 1000 00-- ----"), [&]<Mode M>(u16 o) {
        table[o] = &Quarn::execNbcdRg<C, Instr::NBCD, M, Byte>;
    });
    forModes<QUARN_MODES_MEM_ALT>(parsePattern("0100 1000 00-- ----"), [&]<Mode M>(u16 o) {
        table[o] = &Quarn::execNbcdEa<C, Instr::NBCD, M, Byte>;
    });
}

template <Core C> void Quarn::registerArithInstructions(int)
{
    // CMPI to a PC-relative operand from the 68010 on.
    putArithHandlers<C>(exec, C != C68000);
    putArithLoopHandlers();
}

} // namespace zelvor::quarn
