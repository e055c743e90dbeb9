// Registrations of the data-movement family in the exec and loop tables.
// Included by the translation units that instantiate it, one per core.
#pragma once

#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecMove.ipp"

namespace zelvor::quarn {

namespace move {

// MOVE and MOVEA keep their size in bits 13-12: 01 byte, 11 word, 10 long.
template <Size S> constexpr u16 moveSizeBits() { return S == Byte ? 0x1000 : S == Word ? 0x3000 : 0x2000; }

} // namespace move

// One MOVE destination: every size, every source allowed at that size (no
// byte from An), and for the destinations (An), (An)+ and -(An) the 68010
// loop-mode twins of the one-word forms.
#define QUARN_REG_MOVE(TEMPLATE, PATTERN, REG_FIELD, HAS_LOOP)                                   \
    do {                                                                                      \
        auto put = [&]<Size S>() {                                                            \
            auto row = [&](u16 base) {                                                        \
                auto store = [&]<Mode M>(u16 op) { exec[op] = &Quarn::TEMPLATE<C, Instr::MOVE, M, S>; }; \
                if constexpr (S == Byte) forModes<QUARN_MODES_DATA>(base, store);             \
                else forModes<QUARN_MODES_ALL>(base, store);                                  \
                if constexpr (HAS_LOOP) {                                                     \
                    auto twin = [&]<Mode M>(u16 op) {                                         \
                        putLoop(op, &Quarn::TEMPLATE<C68010, Instr::MOVE_LOOP, M, S>);        \
                    };                                                                        \
                    if constexpr (S == Byte) forModes<Mode::DN, QUARN_MODES_LOOP>(base, twin); \
                    else forModes<Mode::DN, Mode::AN, QUARN_MODES_LOOP>(base, twin);          \
                }                                                                             \
            };                                                                                \
            const u16 base = u16(parsePattern(PATTERN) | move::moveSizeBits<S>());            \
            if (REG_FIELD) forRegs(base, 9, row);                                             \
            else row(base);                                                                   \
        };                                                                                    \
        put.template operator()<Byte>();                                                      \
        put.template operator()<Word>();                                                      \
        put.template operator()<Long>();                                                      \
    } while (0)

template <Core C> void Quarn::registerMoveInstructions(int)
{
    // MOVE, by destination mode
    QUARN_REG_MOVE(execMove0, "00-- ---0 00-- ----", true, false);
    QUARN_REG_MOVE(execMove2, "00-- ---0 10-- ----", true, true);
    QUARN_REG_MOVE(execMove3, "00-- ---0 11-- ----", true, true);
    QUARN_REG_MOVE(execMove4, "00-- ---1 00-- ----", true, true);
    QUARN_REG_MOVE(execMove5, "00-- ---1 01-- ----", true, false);
    QUARN_REG_MOVE(execMove6, "00-- ---1 10-- ----", true, false);
    QUARN_REG_MOVE(execMove7, "00-- 0001 11-- ----", false, false);
    QUARN_REG_MOVE(execMove8, "00-- 0011 11-- ----", false, false);

    // MOVEA: 001s rrr0 01ee eeee
    {
        auto put = [&]<Size S>() {
            forRegs(u16(parsePattern("001- ---0 01-- ----") | move::moveSizeBits<S>()), 9, [&](u16 op) {
                forModes<QUARN_MODES_ALL>(op, [&]<Mode M>(u16 o) {
                    exec[o] = &Quarn::execMovea<C, Instr::MOVEA, M, S>;
                });
            });
        };
        put.template operator()<Word>();
        put.template operator()<Long>();
    }

    // MOVEM: 0100 1d00 1see eeee, size in bit 6
    {
        auto put = [&]<Size S>() {
            const u16 sz = S == Long ? 0x40 : 0;
            forModes<Mode::AI, Mode::PI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC>(
                u16(parsePattern("0100 1100 1--- ----") | sz), [&]<Mode M>(u16 op) {
                    exec[op] = &Quarn::execMovemEaRg<C, Instr::MOVEM, M, S>;
                });
            forModes<Mode::AI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
                u16(parsePattern("0100 1000 1--- ----") | sz), [&]<Mode M>(u16 op) {
                    exec[op] = &Quarn::execMovemRgEa<C, Instr::MOVEM, M, S>;
                });
        };
        put.template operator()<Word>();
        put.template operator()<Long>();
    }

    // MOVEP: 0000 rrr1 ds00 1yyy
    forRegs(parsePattern("0000 ---1 1-00 1---"), 9, [&](u16 op) {
        forRegs(op, 0, [&](u16 o) {
            exec[o] = &Quarn::execMovepDxEa<C, Instr::MOVEP, Mode::DI, Word>;
            exec[o | 0x40] = &Quarn::execMovepDxEa<C, Instr::MOVEP, Mode::DI, Long>;
        });
    });
    forRegs(parsePattern("0000 ---1 0-00 1---"), 9, [&](u16 op) {
        forRegs(op, 0, [&](u16 o) {
            exec[o] = &Quarn::execMovepEaDx<C, Instr::MOVEP, Mode::DI, Word>;
            exec[o | 0x40] = &Quarn::execMovepEaDx<C, Instr::MOVEP, Mode::DI, Long>;
        });
    });

    // MOVEQ: 0111 rrr0 dddd dddd
    forRegs(parsePattern("0111 ---0 ---- ----"), 9, [&](u16 op) {
        forField(op, 0, 8, [&](u16 o) { exec[o] = &Quarn::execMoveq<C, Instr::MOVEQ, Mode::IM, Long>; });
    });

    // LEA: 0100 rrr1 11ee eeee; PEA: 0100 1000 01ee eeee
    forRegs(parsePattern("0100 ---1 11-- ----"), 9, [&](u16 op) {
        forModes<QUARN_MODES_CONTROL>(op, [&]<Mode M>(u16 o) {
            exec[o] = &Quarn::execLea<C, Instr::LEA, M, Long>;
        });
    });
    forModes<QUARN_MODES_CONTROL>(parsePattern("0100 1000 01-- ----"), [&]<Mode M>(u16 op) {
        exec[op] = &Quarn::execPea<C, Instr::PEA, M, Long>;
    });

    // EXG: 1100 rrr1 0100 0yyy (Dx,Dy), 1100 rrr1 1000 1yyy (Dx,Ay), 1100 rrr1 0100 1yyy (Ax,Ay)
    forRegs(parsePattern("1100 ---1 0000 0---"), 9, [&](u16 op) {
        forRegs(op, 0, [&](u16 o) {
            exec[o | 0x40] = &Quarn::execExgDxDy<C, Instr::EXG, Mode::IP, Long>;
            exec[o | 0x88] = &Quarn::execExgAxDy<C, Instr::EXG, Mode::IP, Long>;
            exec[o | 0x48] = &Quarn::execExgAxAy<C, Instr::EXG, Mode::IP, Long>;
        });
    });

    // SWAP: 0100 1000 0100 0yyy; EXT: 0100 1000 1s00 0yyy
    forRegs(parsePattern("0100 1000 0100 0---"), 0, [&](u16 op) {
        exec[op] = &Quarn::execSwap<C, Instr::SWAP, Mode::DN, Word>;
    });
    forRegs(parsePattern("0100 1000 1000 0---"), 0, [&](u16 op) {
        exec[op] = &Quarn::execExt<C, Instr::EXT, Mode::DN, Word>;
        exec[op | 0x40] = &Quarn::execExt<C, Instr::EXT, Mode::DN, Long>;
    });

    // LINK: 0100 1110 0101 0yyy; UNLK: 0100 1110 0101 1yyy
    forRegs(parsePattern("0100 1110 0101 0---"), 0, [&](u16 op) {
        exec[op] = &Quarn::execLink<C, Instr::LINK, Mode::IP, Word>;
    });
    forRegs(parsePattern("0100 1110 0101 1---"), 0, [&](u16 op) {
        exec[op] = &Quarn::execUnlk<C, Instr::UNLK, Mode::IP, Word>;
    });

    // The 68020's EXTB.L (0100 1001 1100 0yyy) and LINK.L (0100 1000 0000 1yyy).
    if constexpr (C == C68020) {
        forRegs(parsePattern("0100 1001 1100 0---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execExtb<C, Instr::EXTB, Mode::DN, Long>;
        });
        forRegs(parsePattern("0100 1000 0000 1---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execLink<C, Instr::LINK, Mode::IP, Long>;
        });
    }
}

#undef QUARN_REG_MOVE

} // namespace zelvor::quarn
