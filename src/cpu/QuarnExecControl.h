// Handler templates of this family (included inside class Quarn).
// Every handler is template <Core C, Instr I, Mode M, Size S> void execXxx(u16 opcode).

// Default handlers (illegal instruction, line A, line F) and NOP.
template <Core C, Instr I, Mode M, Size S> void execIllegal(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execLineA(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execLineF(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execNop(u16 opcode);

// Branches; S is the size of the displacement (1 in the opcode, 2 or 4 following it).
template <Core C, Instr I, Mode M, Size S> void execBra(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBsr(u16 opcode);
// DBcc; the C68010 instances with Instr::DBCC_LOOP.. are the loop-mode twins.
template <Core C, Instr I, Mode M, Size S> void execDbcc(u16 opcode);

// Jumps, calls and returns.
template <Core C, Instr I, Mode M, Size S> void execJmp(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execJsr(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execRts(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execRtr(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execRtd(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execRte(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCallm(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execRtm(u16 opcode);

// Traps and system control.
template <Core C, Instr I, Mode M, Size S> void execTrap(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execTrapv(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execTrapcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBkpt(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execStop(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execReset(u16 opcode);

// Status-register, USP, control-register and address-space moves.
template <Core C, Instr I, Mode M, Size S> void execMoveToSr(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveToCcr(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveSrRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveSrEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveCcrRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveCcrEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveUspAn(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveAnUsp(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMovecRcRx(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMovecRxRc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoves(u16 opcode);

// Instructions of units the core does not have: FPU (runtime error),
// coprocessor interface (line F), MMU (runtime error or illegal), 68040
// caches and MOVE16 (line F).
template <Core C, Instr I, Mode M, Size S> void execFGen(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execFBcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execFDbcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execFScc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execFTrapcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execFSave(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execFRestore(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpGen(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpScc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpDbcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpTrapcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpBcc(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpSave(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpRestore(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execPGen(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execPFlush40(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execPTest40(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCinv(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCpush(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove16PiPi(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove16PiAl(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove16AlPi(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove16AiAl(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove16AlAi(u16 opcode);

private:
// Supervisor-only handlers: false (after the privilege-violation exception) in user mode.
template <Core C> bool checkPrivilege();
// Target of JMP, JSR and CALLM with the 68000/68010 charges of the mode; reg.pc ends past the words.
template <Core C, Mode M> u32 jumpTarget(u16 opcode);
// Source word of MOVE to SR and MOVE to CCR.
template <Core C, Mode M> u16 readSrSource(u16 opcode);
// MOVE from SR / from CCR to memory (value computed by the caller's kind).
template <Core C, Mode M, bool fromSr> void moveStatusToEa(u16 opcode);
// The 68020 line-F step shared by the coprocessor, cache and MOVE16 handlers.
template <Core C, Instr I, Mode M, Size S> void lineFStep(u16 opcode);
// The fixed runtime errors of the instructions the core does not emulate.
[[noreturn, gnu::cold]] static void throwUnsupported(int unit);
// The 68020 registrations of this family for a CPU model (2-8), line-F range included.
void registerControl020(int model);
// The registrations of this family every core shares (the 68010 additions on
// the 68010 and 68020); QuarnInitControl.ipp.
template <Core C> void putControlHandlers();

public:
