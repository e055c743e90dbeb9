// Registrations of the program-control family that the cores share. Included
// by the translation units that instantiate it: QuarnInitControl.cpp for the
// 68000 and 68010, QuarnExecControl020.cpp, beside the 68020 instances.
#pragma once

#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnConditions.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecControl.ipp"

namespace zelvor::quarn {

template <Core C> void Quarn::putControlHandlers()
{
    cond::forConditionFields([&]<int field>() {
        // BRA, BSR, Bcc: 0110 cccc dddd dddd; displacement byte 00 is the word
        // form, FF the long form from the 68020 on, the others the byte form.
        ExecHandler word, byte, lng = nullptr;
        if constexpr (field == 0) {
            word = &Quarn::execBra<C, Instr::BRA, Mode::IP, Word>;
            byte = &Quarn::execBra<C, Instr::BRA, Mode::IP, Byte>;
            if constexpr (C == C68020) lng = &Quarn::execBra<C, Instr::BRA, Mode::IP, Long>;
        } else if constexpr (field == 1) {
            word = &Quarn::execBsr<C, Instr::BSR, Mode::IP, Word>;
            byte = &Quarn::execBsr<C, Instr::BSR, Mode::IP, Byte>;
            if constexpr (C == C68020) lng = &Quarn::execBsr<C, Instr::BSR, Mode::IP, Long>;
        } else {
            constexpr Instr I = cond::bcc(field);
            word = &Quarn::execBcc<C, I, Mode::IP, Word>;
            byte = &Quarn::execBcc<C, I, Mode::IP, Byte>;
            if constexpr (C == C68020) lng = &Quarn::execBcc<C, I, Mode::IP, Long>;
        }
        const u16 branch = u16(parsePattern("0110 ---- ---- ----") | field << 8);
        forField(branch, 0, 8, [&](u16 op) { exec[op] = byte; });
        exec[branch] = word;
        if constexpr (C == C68020) exec[branch | 0xFF] = lng;

        // DBcc: 0101 cccc 1100 1yyy. Every build fills the 68010 loop table
        // too; only the 68010's own DBcc ever enters loop mode.
        constexpr Instr D = cond::dbcc(field);
        forRegs(u16(parsePattern("0101 ---- 1100 1---") | field << 8), 0, [&](u16 op) {
            exec[op] = &Quarn::execDbcc<C, D, Mode::IP, Word>;
            putLoop(op, &Quarn::execDbcc<C68010, cond::dbccLoop(field), Mode::IP, Word>);
        });

        // TRAPcc: 0101 cccc 1111 1ooo, ooo = 2 word, 3 long, 4 no operand.
        if constexpr (C == C68020) {
            constexpr Instr T = cond::trapcc(field);
            const u16 trapcc = u16(parsePattern("0101 ---- 1111 1---") | field << 8);
            exec[trapcc | 2] = &Quarn::execTrapcc<C, T, Mode::IP, Word>;
            exec[trapcc | 3] = &Quarn::execTrapcc<C, T, Mode::IP, Long>;
            exec[trapcc | 4] = &Quarn::execTrapcc<C, T, Mode::IP, Byte>;
        }
    });

    // JMP: 0100 1110 11ee eeee, JSR: 0100 1110 10ee eeee
    forModes<QUARN_MODES_CONTROL>(parsePattern("0100 1110 11-- ----"), [&]<Mode M>(u16 op) {
        exec[op] = &Quarn::execJmp<C, Instr::JMP, M, Long>;
    });
    forModes<QUARN_MODES_CONTROL>(parsePattern("0100 1110 10-- ----"), [&]<Mode M>(u16 op) {
        exec[op] = &Quarn::execJsr<C, Instr::JSR, M, Long>;
    });

    // MOVE to CCR: 0100 0100 11ee eeee; MOVE to SR: 0100 0110 11ee eeee
    forModes<QUARN_MODES_DATA>(parsePattern("0100 0100 11-- ----"), [&]<Mode M>(u16 op) {
        exec[op] = &Quarn::execMoveToCcr<C, Instr::MOVETCCR, M, Word>;
    });
    forModes<QUARN_MODES_DATA>(parsePattern("0100 0110 11-- ----"), [&]<Mode M>(u16 op) {
        exec[op] = &Quarn::execMoveToSr<C, Instr::MOVETSR, M, Word>;
    });

    // MOVE from SR: 0100 0000 11ee eeee
    forModes<Mode::DN>(parsePattern("0100 0000 11-- ----"), [&]<Mode M>(u16 op) {
        exec[op] = &Quarn::execMoveSrRg<C, Instr::MOVEFSR, M, Word>;
    });
    forModes<QUARN_MODES_MEM_ALT>(parsePattern("0100 0000 11-- ----"), [&]<Mode M>(u16 op) {
        exec[op] = &Quarn::execMoveSrEa<C, Instr::MOVEFSR, M, Word>;
    });

    // MOVE USP: 0100 1110 0110 dyyy
    forRegs(parsePattern("0100 1110 0110 1---"), 0, [&](u16 op) {
        exec[op] = &Quarn::execMoveUspAn<C, Instr::MOVEUSP, Mode::IP, Long>;
    });
    forRegs(parsePattern("0100 1110 0110 0---"), 0, [&](u16 op) {
        exec[op] = &Quarn::execMoveAnUsp<C, Instr::MOVEUSP, Mode::IP, Long>;
    });

    exec[parsePattern("0100 1110 0111 0000")] = &Quarn::execReset<C, Instr::RESET, Mode::IP, Long>;
    exec[parsePattern("0100 1110 0111 0001")] = &Quarn::execNop<C, Instr::NOP, Mode::IP, Long>;
    exec[parsePattern("0100 1110 0111 0010")] = &Quarn::execStop<C, Instr::STOP, Mode::IP, Word>;
    exec[parsePattern("0100 1110 0111 0011")] = &Quarn::execRte<C, Instr::RTE, Mode::IP, Long>;
    exec[parsePattern("0100 1110 0111 0101")] = &Quarn::execRts<C, Instr::RTS, Mode::IP, Long>;
    exec[parsePattern("0100 1110 0111 0110")] = &Quarn::execTrapv<C, Instr::TRAPV, Mode::IP, Long>;
    exec[parsePattern("0100 1110 0111 0111")] = &Quarn::execRtr<C, Instr::RTR, Mode::IP, Long>;

    // TRAP: 0100 1110 0100 vvvv
    forField(parsePattern("0100 1110 0100 ----"), 0, 4, [&](u16 op) {
        exec[op] = &Quarn::execTrap<C, Instr::TRAP, Mode::IP, Long>;
    });

    if constexpr (C != C68000) {
        // MOVES: 0000 1110 ssee eeee
        forModes<QUARN_MODES_MEM_ALT>(parsePattern("0000 1110 ---- ----"), [&]<Mode M>(u16 op) {
            exec[op | 0 << 6] = &Quarn::execMoves<C, Instr::MOVES, M, Byte>;
            exec[op | 1 << 6] = &Quarn::execMoves<C, Instr::MOVES, M, Word>;
            exec[op | 2 << 6] = &Quarn::execMoves<C, Instr::MOVES, M, Long>;
        });

        // MOVE from CCR: 0100 0010 11ee eeee
        forModes<Mode::DN>(parsePattern("0100 0010 11-- ----"), [&]<Mode M>(u16 op) {
            exec[op] = &Quarn::execMoveCcrRg<C, Instr::MOVEFCCR, M, Word>;
        });
        forModes<QUARN_MODES_MEM_ALT>(parsePattern("0100 0010 11-- ----"), [&]<Mode M>(u16 op) {
            exec[op] = &Quarn::execMoveCcrEa<C, Instr::MOVEFCCR, M, Word>;
        });

        // BKPT: 0100 1000 0100 1vvv
        forRegs(parsePattern("0100 1000 0100 1---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execBkpt<C, Instr::BKPT, Mode::IP, Long>;
        });

        exec[parsePattern("0100 1110 0111 0100")] = &Quarn::execRtd<C, Instr::RTD, Mode::IP, Long>;
        exec[parsePattern("0100 1110 0111 1010")] = &Quarn::execMovecRcRx<C, Instr::MOVEC, Mode::IP, Long>;
        exec[parsePattern("0100 1110 0111 1011")] = &Quarn::execMovecRxRc<C, Instr::MOVEC, Mode::IP, Long>;
    }
}

} // namespace zelvor::quarn
