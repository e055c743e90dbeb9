// Registrations of the program-control family in the exec and loop tables.
#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecControl.ipp"

#include <utility>

namespace zelvor::quarn {

namespace {

// Condition index (CC CS EQ GE GT HI LE LS LT MI NE PL VC VS F T) of each
// value of the condition field, bits 11-8.
constexpr int kCondOfField[16] = {15, 14, 5, 7, 0, 1, 10, 2, 12, 13, 11, 9, 3, 8, 4, 6};

template <int... Fields, class F> void forConditionFields(std::integer_sequence<int, Fields...>, F &&f)
{
    (f.template operator()<Fields>(), ...);
}

} // namespace

template <Core C> void Quarn::registerControlInstructions(int model)
{
    // The 68020 registrations live with the 68020 instances; the 68020
    // table builder decides when they are made.
    (void)model;
    if constexpr (C == C68020) {
        registerControl020(model);
    } else {
        forConditionFields(std::make_integer_sequence<int, 16>{}, [&]<int field>() {
            constexpr int cond = kCondOfField[field];

            // BRA, BSR, Bcc: 0110 cccc dddd dddd; displacement byte 00 is the word form.
            ExecHandler word, byte;
            if constexpr (field == 0) {
                word = &Quarn::execBra<C, Instr::BRA, Mode::IP, Word>;
                byte = &Quarn::execBra<C, Instr::BRA, Mode::IP, Byte>;
            } else if constexpr (field == 1) {
                word = &Quarn::execBsr<C, Instr::BSR, Mode::IP, Word>;
                byte = &Quarn::execBsr<C, Instr::BSR, Mode::IP, Byte>;
            } else {
                constexpr Instr I = Instr(int(Instr::BCC) + cond);
                word = &Quarn::execBcc<C, I, Mode::IP, Word>;
                byte = &Quarn::execBcc<C, I, Mode::IP, Byte>;
            }
            const u16 branch = u16(parsePattern("0110 ---- ---- ----") | field << 8);
            exec[branch] = word;
            forField(branch, 0, 8, [&](u16 op) {
                if (op != branch) exec[op] = byte;
            });

            // DBcc: 0101 cccc 1100 1yyy, with its loop-mode twin.
            constexpr Instr D = Instr(int(Instr::DBCC) + cond);
            constexpr Instr DL = Instr(int(Instr::DBCC_LOOP) + cond);
            forRegs(u16(parsePattern("0101 ---- 1100 1---") | field << 8), 0, [&](u16 op) {
                exec[op] = &Quarn::execDbcc<C, D, Mode::IP, Word>;
                putLoop(op, &Quarn::execDbcc<C68010, DL, Mode::IP, Word>);
            });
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
    }

    if constexpr (C == C68010) {
        // MOVES: 0000 1110 ssee eeee
        const u16 moves = parsePattern("0000 1110 ---- ----");
        forModes<QUARN_MODES_MEM_ALT>(moves, [&]<Mode M>(u16 op) {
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

template void Quarn::registerControlInstructions<C68000>(int);
template void Quarn::registerControlInstructions<C68010>(int);
template void Quarn::registerControlInstructions<C68020>(int);

} // namespace zelvor::quarn
