// Handler templates of this family (included inside class Quarn).
// Every handler is template <Core C, Instr I, Mode M, Size S> void execXxx(u16 opcode).
//
// Logic, unary and shift instructions: AND, OR and EOR in all forms, ANDI,
// ORI and EORI (also to CCR and SR), NEG, NEGX, NOT, CLR, TST and the eight
// shifts and rotates. The definitions are in QuarnExecLogic.ipp.

// AND and OR with a data-register destination; EOR, AND and OR from one.
template <Core C, Instr I, Mode M, Size S> void execAndEaRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAndRgEa(u16 opcode);
// ANDI, ORI and EORI on a data register and on memory.
template <Core C, Instr I, Mode M, Size S> void execAndiRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAndiEa(u16 opcode);
// ANDI, ORI and EORI to CCR and to SR.
template <Core C, Instr I, Mode M, Size S> void execAndiccr(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAndisr(u16 opcode);
// Shifts and rotates: count in Dx, count in the opcode, memory word by one.
template <Core C, Instr I, Mode M, Size S> void execShiftRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execShiftIm(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execShiftEa(u16 opcode);
// NEG, NEGX and NOT.
template <Core C, Instr I, Mode M, Size S> void execNegRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execNegEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execClr(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execTst(u16 opcode);

// The operand read of the memory forms: readOperand with the fault-record PC
// of the mode; a 68000/68010 word read through (An)+ steps An before the
// read, so a fault leaves it stepped.
template <Core C, Mode M, Size S> void readLogicOperand(int n, u32 &ea, u32 &v);

// Shift and rotate arithmetic of one operation and size for counts 0-63:
// returns the result (zero-extended) and sets X, N, Z, V, C. I is one of
// ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR.
template <Instr I, Size S> u32 shift(int count, u32 data);

u32 aslByte(int c, u32 v) { return shift<Instr::ASL, Byte>(c, v); }
u32 aslWord(int c, u32 v) { return shift<Instr::ASL, Word>(c, v); }
u32 aslLong(int c, u32 v) { return shift<Instr::ASL, Long>(c, v); }
u32 asrByte(int c, u32 v) { return shift<Instr::ASR, Byte>(c, v); }
u32 asrWord(int c, u32 v) { return shift<Instr::ASR, Word>(c, v); }
u32 asrLong(int c, u32 v) { return shift<Instr::ASR, Long>(c, v); }
u32 lslByte(int c, u32 v) { return shift<Instr::LSL, Byte>(c, v); }
u32 lslWord(int c, u32 v) { return shift<Instr::LSL, Word>(c, v); }
u32 lslLong(int c, u32 v) { return shift<Instr::LSL, Long>(c, v); }
u32 lsrByte(int c, u32 v) { return shift<Instr::LSR, Byte>(c, v); }
u32 lsrWord(int c, u32 v) { return shift<Instr::LSR, Word>(c, v); }
u32 lsrLong(int c, u32 v) { return shift<Instr::LSR, Long>(c, v); }
u32 rolByte(int c, u32 v) { return shift<Instr::ROL, Byte>(c, v); }
u32 rolWord(int c, u32 v) { return shift<Instr::ROL, Word>(c, v); }
u32 rorByte(int c, u32 v) { return shift<Instr::ROR, Byte>(c, v); }
u32 rorWord(int c, u32 v) { return shift<Instr::ROR, Word>(c, v); }
u32 roxlByte(int c, u32 v) { return shift<Instr::ROXL, Byte>(c, v); }
u32 roxlWord(int c, u32 v) { return shift<Instr::ROXL, Word>(c, v); }
u32 roxlLong(int c, u32 v) { return shift<Instr::ROXL, Long>(c, v); }
u32 roxrByte(int c, u32 v) { return shift<Instr::ROXR, Byte>(c, v); }
u32 roxrWord(int c, u32 v) { return shift<Instr::ROXR, Word>(c, v); }
u32 roxrLong(int c, u32 v) { return shift<Instr::ROXR, Long>(c, v); }

// NEG, NEGX or NOT of a zero-extended operand, with the flags; returns the
// wide 32-bit result (the byte form's writeBuffer takes its low 16 bits).
template <Instr I, Size S> u32 negate(u32 d);

// 0 - operand - X on a zero-extended word, with the NEGX.W flags (Z only
// ever cleared); returns the wide difference.
u32 negxWord(u32 operand);

// The 68010 CLR.L writes to -(An), (d16,An) and (d8,An,Xn): low word first,
// with a fault record that names EA + 2; the -(An) form latches the
// interrupt level between the words.
template <Core C> void clrWritePdLong(u32 ea);
template <Core C> void clrWriteDispLong(u32 ea);
template <Core C, bool latch> void clrWriteLong(u32 ea);
ErrorFrame makeClrWriteFrame(u32 ea);
