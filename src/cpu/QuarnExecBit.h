// Handler templates of this family (included inside class Quarn).
// Every handler is template <Core C, Instr I, Mode M, Size S> void execXxx(u16 opcode).
//
// Single-bit operations, Scc, TAS, CHK, MULU/MULS, DIVU/DIVS on every core,
// and the 68020 additions: CHK2/CMP2, bit fields, CAS/CAS2, PACK/UNPK and
// the long multiply and divide. The definitions are in QuarnExecBit.ipp.

// BTST, BCHG, BCLR, BSET: bit number from Dx or the extension word, operand Dy or memory.
template <Core C, Instr I, Mode M, Size S> void execBitDxDy(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBitDxEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBitImDy(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBitImEa(u16 opcode);
// Scc (I is the condition) and TAS.
template <Core C, Instr I, Mode M, Size S> void execSccRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execSccEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execTasRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execTasEa(u16 opcode);
// CHK (word on every core, long on the 68020).
template <Core C, Instr I, Mode M, Size S> void execChk(u16 opcode);
// Word multiply and divide.
template <Core C, Instr I, Mode M, Size S> void execMulu(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMuls(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execDivu(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execDivs(u16 opcode);

// 68020 only.
template <Core C, Instr I, Mode M, Size S> void execChkCmp2(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBitFieldDn(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execBitFieldEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCas(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCas2(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execPackDn(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execPackPd(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execUnpkDn(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execUnpkPd(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMull(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execDivl(u16 opcode);

// The 16-bit source of MULU, MULS, DIVU, DIVS and CHK.W (mode 0 and 2-11).
template <Core C, Mode M> u32 readWordSource(int n);
// The same for DIVU, DIVS and CHK on the 68000 and 68010, which catch an
// address error of the read, add their own cycles and raise it again.
template <Core C, Mode M> u32 readWordSourceRethrow(int n);
// The 32-bit source of CHK.L, MULL and DIVL (68020).
template <Mode M> u32 readLongSource020(int n);

// Bus-cycle counts of the 68000 and 68010 divisions after the closing
// prefetch, from dividend and divisor (divisor not 0).
static int divuCycles68000(u32 dividend, u16 divisor);
static int divuCycles68010(u32 dividend, u16 divisor);
static int divsCycles68000(u32 dividend, u16 divisor);
static int divsCycles68010(u32 dividend, u16 divisor);

// Signed long division of DIVS.L: false on overflow (quotient outside
// 32 bits), which includes the most negative dividend by -1; the host never
// divides in that case.
static bool divlsQuarn(u32 dividend, u32 divisor, u32 &quotient, u32 &remainder);
static bool divlsQuarn(u64 dividend, u32 divisor, u32 &quotient, u32 &remainder);
