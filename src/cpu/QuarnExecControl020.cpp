// The 68020 instances of the program-control family. They are compiled here
// once, so the 68020 table builder and the tests can take their addresses.
#include "Quarn.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecControl.ipp"
#include "QuarnInitControl.ipp"
#include "QuarnTable.h"

namespace zelvor::quarn {

// Compiles the C68020 handlers for branches, jumps, system moves, FPU, coprocessor, MMU and cache
// instructions, then stores their addresses in exec for one CPU model.
// registerControlInstructions<C68020> calls in here after createJumpTable has filled line F with
// execLineF, so a line-F opcode that no group claims keeps that handler. Stores are plain
// assignments and the last one wins, so order matters where patterns overlap. The core is a
// compile-time constant but the model is a run-time value, hence the ordinary ifs. A template
// instance may be explicitly instantiated only once per program, so no combination may be listed
// twice.
#define Q20(name, instr, mode, size) \
    template void Quarn::name<C68020, Instr::instr, Mode::mode, size>(u16);

// Modes of JMP, JSR and CALLM.
#define Q20_CONTROL(name, instr) \
    Q20(name, instr, AI, Long) Q20(name, instr, DI, Long) Q20(name, instr, IX, Long) \
    Q20(name, instr, AW, Long) Q20(name, instr, AL, Long) Q20(name, instr, DIPC, Long) \
    Q20(name, instr, IXPC, Long)
// Memory-alterable modes.
#define Q20_MEMALT(name, instr, size) \
    Q20(name, instr, AI, size) Q20(name, instr, PI, size) Q20(name, instr, PD, size) \
    Q20(name, instr, DI, size) Q20(name, instr, IX, size) Q20(name, instr, AW, size) \
    Q20(name, instr, AL, size)
// Data modes.
#define Q20_DATA(name, instr, size) \
    Q20(name, instr, DN, size) Q20_MEMALT(name, instr, size) Q20(name, instr, DIPC, size) \
    Q20(name, instr, IXPC, size) Q20(name, instr, IM, size)
// Every effective-address mode and the implied one.
#define Q20_ALL(name, instr, size) \
    Q20_DATA(name, instr, size) Q20(name, instr, AN, size) Q20(name, instr, IP, size)

// Serves 14 conditions only: in the Bcc encoding, condition 0 (true) is BRA and condition 1
// (false) is BSR, and those two have handlers of their own.
#define Q20_BCC(c) Q20(execBcc, c, IP, Byte) Q20(execBcc, c, IP, Word) Q20(execBcc, c, IP, Long)
// DBcc has only a 16-bit displacement, hence the single Word instance. It uses all 16 conditions,
// so DBT and DBF are in its list.
#define Q20_DBCC(c) Q20(execDbcc, c, IP, Word)
#define Q20_TRAPCC(c) Q20(execTrapcc, c, IP, Byte) Q20(execTrapcc, c, IP, Word) Q20(execTrapcc, c, IP, Long)

Q20(execBra, BRA, IP, Byte) Q20(execBra, BRA, IP, Word) Q20(execBra, BRA, IP, Long)
Q20(execBsr, BSR, IP, Byte) Q20(execBsr, BSR, IP, Word) Q20(execBsr, BSR, IP, Long)
Q20_BCC(BCC) Q20_BCC(BCS) Q20_BCC(BEQ) Q20_BCC(BGE) Q20_BCC(BGT) Q20_BCC(BHI) Q20_BCC(BLE)
Q20_BCC(BLS) Q20_BCC(BLT) Q20_BCC(BMI) Q20_BCC(BNE) Q20_BCC(BPL) Q20_BCC(BVC) Q20_BCC(BVS)
Q20_DBCC(DBCC) Q20_DBCC(DBCS) Q20_DBCC(DBEQ) Q20_DBCC(DBGE) Q20_DBCC(DBGT) Q20_DBCC(DBHI)
Q20_DBCC(DBLE) Q20_DBCC(DBLS) Q20_DBCC(DBLT) Q20_DBCC(DBMI) Q20_DBCC(DBNE) Q20_DBCC(DBPL)
Q20_DBCC(DBVC) Q20_DBCC(DBVS) Q20_DBCC(DBF) Q20_DBCC(DBT)
Q20_TRAPCC(TRAPCC) Q20_TRAPCC(TRAPCS) Q20_TRAPCC(TRAPEQ) Q20_TRAPCC(TRAPGE) Q20_TRAPCC(TRAPGT)
Q20_TRAPCC(TRAPHI) Q20_TRAPCC(TRAPLE) Q20_TRAPCC(TRAPLS) Q20_TRAPCC(TRAPLT) Q20_TRAPCC(TRAPMI)
Q20_TRAPCC(TRAPNE) Q20_TRAPCC(TRAPPL) Q20_TRAPCC(TRAPVC) Q20_TRAPCC(TRAPVS) Q20_TRAPCC(TRAPF)
Q20_TRAPCC(TRAPT)

Q20_CONTROL(execJmp, JMP)
Q20_CONTROL(execJsr, JSR)
Q20_CONTROL(execCallm, CALLM)
Q20(execRtm, RTM, IP, Long)
Q20(execRts, RTS, IP, Long)
Q20(execRtr, RTR, IP, Long)
Q20(execRtd, RTD, IP, Long)
Q20(execRte, RTE, IP, Long)

Q20(execTrap, TRAP, IP, Long)
Q20(execTrapv, TRAPV, IP, Long)
Q20(execBkpt, BKPT, IP, Long)
Q20(execStop, STOP, IP, Word)
Q20(execReset, RESET, IP, Long)
Q20(execNop, NOP, IP, Long)
Q20(execIllegal, ILLEGAL, IP, Unsized)
Q20(execLineA, LINE_A, IP, Unsized)
Q20(execLineF, LINE_F, IP, Unsized)

Q20_DATA(execMoveToCcr, MOVETCCR, Word)
Q20_DATA(execMoveToSr, MOVETSR, Word)
Q20(execMoveSrRg, MOVEFSR, DN, Word)
Q20_MEMALT(execMoveSrEa, MOVEFSR, Word)
Q20(execMoveCcrRg, MOVEFCCR, DN, Word)
Q20_MEMALT(execMoveCcrEa, MOVEFCCR, Word)
Q20(execMoveUspAn, MOVEUSP, IP, Long)
Q20(execMoveAnUsp, MOVEUSP, IP, Long)
Q20(execMovecRcRx, MOVEC, IP, Long)
Q20(execMovecRxRc, MOVEC, IP, Long)
Q20_MEMALT(execMoves, MOVES, Byte)
Q20_MEMALT(execMoves, MOVES, Word)
Q20_MEMALT(execMoves, MOVES, Long)

// FPU
Q20_ALL(execFGen, cpGEN, Unsized)
Q20(execFBcc, FBcc, IP, Word) Q20(execFBcc, FBcc, IP, Long)
Q20(execFDbcc, FDBcc, IP, Word)
Q20(execFScc, FScc, DN, Byte) Q20_MEMALT(execFScc, FScc, Byte)
Q20(execFTrapcc, FTRAPcc, IP, Word) Q20(execFTrapcc, FTRAPcc, IP, Long) Q20(execFTrapcc, FTRAPcc, IP, Unsized)
Q20(execFSave, FSAVE, AI, Word) Q20(execFSave, FSAVE, PD, Word) Q20(execFSave, FSAVE, DI, Word)
Q20(execFSave, FSAVE, IX, Word) Q20(execFSave, FSAVE, AW, Word) Q20(execFSave, FSAVE, AL, Word)
Q20(execFRestore, FRESTORE, AI, Word) Q20(execFRestore, FRESTORE, PI, Word)
Q20(execFRestore, FRESTORE, DI, Word) Q20(execFRestore, FRESTORE, IX, Word)
Q20(execFRestore, FRESTORE, AW, Word) Q20(execFRestore, FRESTORE, AL, Word)
Q20(execFRestore, FRESTORE, DIPC, Word) Q20(execFRestore, FRESTORE, IXPC, Word)

// Coprocessor interface
Q20(execCpGen, cpGEN, IP, Unsized)
Q20(execCpScc, cpScc, DN, Byte) Q20_MEMALT(execCpScc, cpScc, Byte)
Q20(execCpDbcc, cpDBcc, IP, Unsized)
Q20(execCpTrapcc, cpTRAPcc, IP, Word)
Q20(execCpBcc, cpBcc, IP, Word) Q20(execCpBcc, cpBcc, IP, Long)
Q20(execCpSave, cpSAVE, AI, Word) Q20(execCpSave, cpSAVE, PD, Word) Q20(execCpSave, cpSAVE, DI, Word)
Q20(execCpSave, cpSAVE, IX, Word) Q20(execCpSave, cpSAVE, AW, Word) Q20(execCpSave, cpSAVE, AL, Word)
Q20(execCpRestore, cpRESTORE, AI, Word) Q20(execCpRestore, cpRESTORE, PI, Word)
Q20(execCpRestore, cpRESTORE, DI, Word) Q20(execCpRestore, cpRESTORE, IX, Word)
Q20(execCpRestore, cpRESTORE, AW, Word) Q20(execCpRestore, cpRESTORE, AL, Word)
Q20(execCpRestore, cpRESTORE, DIPC, Word) Q20(execCpRestore, cpRESTORE, IXPC, Word)

// MMU and 68040
Q20_ALL(execPGen, cpGEN, Unsized)
Q20(execPFlush40, PFLUSH, AI, Unsized)
Q20(execPTest40, PTEST, AI, Unsized)
Q20(execCinv, CINV, AI, Unsized)
Q20(execCpush, CPUSH, AI, Unsized)
Q20(execMove16PiPi, MOVE16, IP, Unsized)
Q20(execMove16PiAl, MOVE16, IP, Unsized)
Q20(execMove16AlPi, MOVE16, IP, Unsized)
Q20(execMove16AiAl, MOVE16, IP, Unsized)
Q20(execMove16AlAi, MOVE16, IP, Unsized)


//
// Registrations
//

namespace {

// Handlers of the general-instruction groups, by mode.
template <Mode M> struct PGenHandler {
    // A member function template cannot be passed as a template argument by itself. This class
    // template carries its address per mode, so generalGroup can take the handler family as a
    // parameter.
    static constexpr ExecHandler handler = &Quarn::execPGen<C68020, Instr::cpGEN, M, Unsized>;
};
template <Mode M> struct FGenHandler {
    static constexpr ExecHandler handler = &Quarn::execFGen<C68020, Instr::cpGEN, M, Unsized>;
};

} // namespace

// createJumpTable builds for the disassembler's model first and, if the processor's differs,
// builds again. The second pass refills exec from the start, so entries stored here for the
// disassembler's model alone do not survive it.
void Quarn::registerControl020(int model)
{
    constexpr Core C = C68020;

    // Goes first, so that the model-specific stores below win in any slot that both write.
    putControlHandlers<C>();

    // CALLM (0000 0110 11ee eeee) and RTM (0000 0110 1100 drrr) exist on the 68020 proper.
    if (model == M68EC020 || model == M68020) {
        // The control modes start at mode field 010, so CALLM begins at 0x06D0 for (A0). That
        // leaves mode fields 000 and 001 under the same prefix free for RTM.
        forModes<QUARN_MODES_CONTROL>(parsePattern("0000 0110 11-- ----"), [&]<Mode M>(u16 op) {
            exec[op] = &Quarn::execCallm<C, Instr::CALLM, M, Long>;
        });
        // The four low bits are the data/address bit and the register number, giving 0x06C0 to
        // 0x06CF.
        forField(parsePattern("0000 0110 1100 ----"), 0, 4, [&](u16 op) {
            exec[op] = &Quarn::execRtm<C, Instr::RTM, Mode::IP, Long>;
        });
    }

    // Line F. The coprocessor interface of the 68020 and 68030, all eight IDs.
    // It follows the processor's model even in a build for the disassembler's.
    if (unsigned(cpuModel - M68EC020) <= 3) {
        // The unsigned subtraction in the test above checks both bounds at once: a model below
        // M68EC020 wraps to a huge value and fails. The outer loop steps through the coprocessor
        // ID in bits 9-11, the inner one through the 64 condition values. Bit 6 selects the long
        // displacement, so ID 1 gets 0xF280-0xF2BF for Word and 0xF2C0-0xF2FF for Long.
        forRegs(parsePattern("1111 ---0 10-- ----"), 9, [&](u16 base) {
            forField(base, 0, 6, [&](u16 op) { exec[op] = &Quarn::execCpBcc<C, Instr::cpBcc, Mode::IP, Word>; });
            forField(base | 0x40, 0, 6, [&](u16 op) { exec[op] = &Quarn::execCpBcc<C, Instr::cpBcc, Mode::IP, Long>; });
        });
        forRegs(parsePattern("1111 ---0 00-- ----"), 9, [&](u16 base) {
            forField(base, 0, 6, [&](u16 op) { exec[op] = &Quarn::execCpGen<C, Instr::cpGEN, Mode::IP, Unsized>; });
        });
        // Restore reads a frame and so accepts (An)+ and the PC-relative modes. Save, below,
        // writes one and takes -(An) instead.
        forRegs(parsePattern("1111 ---1 01-- ----"), 9, [&](u16 base) {
            forModes<Mode::AI, Mode::PI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC>(
                base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execCpRestore<C, Instr::cpRESTORE, M, Word>; });
        });
        forRegs(parsePattern("1111 ---1 00-- ----"), 9, [&](u16 base) {
            forModes<Mode::AI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
                base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execCpSave<C, Instr::cpSAVE, M, Word>; });
        });
        // Starts at 2 because register values 0 and 1 under mode field 111 are the absolute modes
        // of cpScc. For ID 1, cpScc keeps 0xF278 and 0xF279, and cpTRAPcc takes 0xF27A-0xF27F.
        forRegs(parsePattern("1111 ---0 0111 1---"), 9, [&](u16 base) {
            for (u16 o = 2; o <= 7; o++) exec[base | o] = &Quarn::execCpTrapcc<C, Instr::cpTRAPcc, Mode::IP, Word>;
        });
        forRegs(parsePattern("1111 ---0 01-- ----"), 9, [&](u16 base) {
            forModes<Mode::DN, QUARN_MODES_MEM_ALT>(
                base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execCpScc<C, Instr::cpScc, M, Byte>; });
        });
        // Mode field 001 would be An, which cpScc cannot write to; the encoding reuses it for
        // cpDBcc, with the counter register in the low three bits.
        forRegs(parsePattern("1111 ---0 0100 1---"), 9, [&](u16 base) {
            forRegs(base, 0, [&](u16 op) { exec[op] = &Quarn::execCpDbcc<C, Instr::cpDBcc, Mode::IP, Unsized>; });
        });
    }

    // The 68030's MMU group takes coprocessor ID 0's general instructions.
    // An effective-address field without a valid mode goes to the Mode-12 instance.
    auto generalGroup = [&]<template <Mode> class H>(u16 base) {
        forModes<QUARN_MODES_ALL>(base, [&]<Mode M>(u16 op) { exec[op] = H<M>::handler; });
        // Mode field 111 has valid registers 0 to 4 only. The other three slots, 0xF03D-0xF03F for
        // the 68030 MMU group, would otherwise keep whatever handler was stored before.
        for (u16 r = 5; r <= 7; r++) exec[base | 0x38 | r] = H<Mode::IP>::handler;
    };
    if (model == M68030) {
        // Must follow the coprocessor block, which stores execCpGen for ID 0 over the same
        // 0xF000-0xF03F range when it runs.
        generalGroup.template operator()<PGenHandler>(parsePattern("1111 0000 00-- ----"));
    }

    // 68040 MMU.
    if (model == M68LC040 || model == M68040) {
        // One instance serves all 32 opcodes from 0xF500 to 0xF51F, so the variant and the
        // register can only come from the opcode passed to the handler.
        forField(parsePattern("1111 0101 000- ----"), 0, 5, [&](u16 op) {
            exec[op] = &Quarn::execPFlush40<C, Instr::PFLUSH, Mode::AI, Unsized>;
        });
        // PTEST has two groups of eight that differ in bit 5: 0xF548-0xF54F tests a write and
        // 0xF568-0xF56F, stored next, tests a read.
        forRegs(parsePattern("1111 0101 0100 1---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execPTest40<C, Instr::PTEST, Mode::AI, Unsized>;
        });
        forRegs(parsePattern("1111 0101 0110 1---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execPTest40<C, Instr::PTEST, Mode::AI, Unsized>;
        });
    }

    // 68040 caches and MOVE16.
    if (model >= M68EC040) {
        // All 256 opcodes from 0xF400 are claimed, and bit 5 alone decides. For example, 0xF478
        // has it set and gets execCpush, while 0xF458 has it clear and gets execCinv.
        forField(parsePattern("1111 0100 ---- ----"), 0, 8, [&](u16 op) {
            exec[op] = (op & 0x20) ? &Quarn::execCpush<C, Instr::CPUSH, Mode::AI, Unsized>
                                   : &Quarn::execCinv<C, Instr::CINV, Mode::AI, Unsized>;
        });
        // The five MOVE16 forms have separate handlers, so the mode argument is just IP. In the
        // four absolute forms below, bit 3 set means the absolute address is the source, and bit 4
        // set means An is not incremented.
        forRegs(parsePattern("1111 0110 0010 0---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execMove16PiPi<C, Instr::MOVE16, Mode::IP, Unsized>;
        });
        forRegs(parsePattern("1111 0110 0000 0---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execMove16PiAl<C, Instr::MOVE16, Mode::IP, Unsized>;
        });
        forRegs(parsePattern("1111 0110 0000 1---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execMove16AlPi<C, Instr::MOVE16, Mode::IP, Unsized>;
        });
        forRegs(parsePattern("1111 0110 0001 0---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execMove16AiAl<C, Instr::MOVE16, Mode::IP, Unsized>;
        });
        forRegs(parsePattern("1111 0110 0001 1---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execMove16AlAi<C, Instr::MOVE16, Mode::IP, Unsized>;
        });
    }

    // The FPU of the 68040 (coprocessor ID 1).
    if (model == M68040) {
        generalGroup.template operator()<FGenHandler>(parsePattern("1111 0010 00-- ----"));
        // Only five condition bits are looped over here, against six for cpBcc, as the FPU has 32
        // predicates. Word covers 0xF280-0xF29F and Long 0xF2C0-0xF2DF; the slots after each range
        // are not written here.
        forField(parsePattern("1111 0010 100- ----"), 0, 5, [&](u16 op) {
            exec[op] = &Quarn::execFBcc<C, Instr::FBcc, Mode::IP, Word>;
        });
        forField(parsePattern("1111 0010 110- ----"), 0, 5, [&](u16 op) {
            exec[op] = &Quarn::execFBcc<C, Instr::FBcc, Mode::IP, Long>;
        });
        forModes<Mode::DN, QUARN_MODES_MEM_ALT>(parsePattern("1111 0010 01-- ----"), [&]<Mode M>(u16 op) {
            exec[op] = &Quarn::execFScc<C, Instr::FScc, M, Byte>;
        });
        forRegs(parsePattern("1111 0010 0100 1---"), 0, [&](u16 op) {
            exec[op] = &Quarn::execFDbcc<C, Instr::FDBcc, Mode::IP, Word>;
        });
        // The three forms carry a word operand, a long operand and none. They sit just after
        // FScc's absolute modes at 0xF278 and 0xF279, and 0xF27D-0xF27F are left alone.
        exec[0xF27A] = &Quarn::execFTrapcc<C, Instr::FTRAPcc, Mode::IP, Word>;
        exec[0xF27B] = &Quarn::execFTrapcc<C, Instr::FTRAPcc, Mode::IP, Long>;
        exec[0xF27C] = &Quarn::execFTrapcc<C, Instr::FTRAPcc, Mode::IP, Unsized>;
        // As with the coprocessor pair, FSAVE can push with -(An) but not use (An)+, and FRESTORE
        // below is the reverse.
        forModes<Mode::AI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
            parsePattern("1111 0011 00-- ----"),
            [&]<Mode M>(u16 op) { exec[op] = &Quarn::execFSave<C, Instr::FSAVE, M, Word>; });
        forModes<Mode::AI, Mode::PI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC>(
            parsePattern("1111 0011 01-- ----"),
            [&]<Mode M>(u16 op) { exec[op] = &Quarn::execFRestore<C, Instr::FRESTORE, M, Word>; });
    }
}

#undef Q20_TRAPCC
#undef Q20_DBCC
#undef Q20_BCC
#undef Q20_ALL
#undef Q20_DATA
#undef Q20_MEMALT
#undef Q20_CONTROL
#undef Q20

} // namespace zelvor::quarn
