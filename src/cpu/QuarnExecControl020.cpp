// The 68020 instances of the program-control family. They are compiled here
// once, so the 68020 table builder and the tests can take their addresses.
#include "Quarn.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecControl.ipp"

namespace zelvor::quarn {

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

#define Q20_BCC(c) Q20(execBcc, c, IP, Byte) Q20(execBcc, c, IP, Word) Q20(execBcc, c, IP, Long)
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

#undef Q20_TRAPCC
#undef Q20_DBCC
#undef Q20_BCC
#undef Q20_ALL
#undef Q20_DATA
#undef Q20_MEMALT
#undef Q20_CONTROL
#undef Q20

} // namespace zelvor::quarn
