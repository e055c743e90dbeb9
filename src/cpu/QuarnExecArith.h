// Handler templates of this family (included inside class Quarn).
// Every handler is template <Core C, Instr I, Mode M, Size S> void execXxx(u16 opcode).
//
// One template serves each ADD/SUB pair (and ABCD/SBCD); Instr picks the
// operation. The C68010 instances with a loop-mode Instr are the loop twins.

// ADD, SUB <ea>,Dn and Dn,<ea>
template <Core C, Instr I, Mode M, Size S> void execAddEaRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAddRgEa(u16 opcode);
// ADDA, SUBA
template <Core C, Instr I, Mode M, Size S> void execAdda(u16 opcode);
// ADDI, SUBI
template <Core C, Instr I, Mode M, Size S> void execAddiRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAddiEa(u16 opcode);
// ADDQ, SUBQ
template <Core C, Instr I, Mode M, Size S> void execAddqDn(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAddqAn(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAddqEa(u16 opcode);
// ADDX, SUBX
template <Core C, Instr I, Mode M, Size S> void execAddxRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAddxEa(u16 opcode);
// CMP, CMPA, CMPI, CMPM
template <Core C, Instr I, Mode M, Size S> void execCmp(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCmpa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCmpiRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCmpiEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execCmpm(u16 opcode);
// ABCD, SBCD, NBCD
template <Core C, Instr I, Mode M, Size S> void execAbcdRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execAbcdEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execNbcdRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execNbcdEa(u16 opcode);

// ALU helpers. They take the operands at size S and set the flags; the
// add/sub forms return the uncut result (bit 8*S is the carry or borrow).
template <bool Sub, Size S> u64 addSubFlags(u32 src, u32 dst);
template <Size S> void cmpFlags(u32 src, u32 dst);
template <bool Sub, Size S> u64 addxFlags(u32 src, u32 dst);
template <Core C> u32 abcdByte(u32 src, u32 dst);
template <Core C> u32 sbcdByte(u32 src, u32 dst);

// Source operand of the <ea>,Rn forms (ADD, SUB, CMP, ADDA, SUBA, CMPA).
template <Core C, Mode M, Size S> u32 readArithSource(int n);
// Memory operand: readOperand, except that a word (An)+ read steps An before
// its address is tested.
template <Core C, Mode M, Size S, Flags F> void readArithOperand(int n, u32 &ea, u32 &v);
// Immediate operand of ADDI, SUBI and CMPI (readBuffer gets the word after it).
template <Core C, Size S> u32 readArithImm();

// Stores every handler of this family for core C into table (the main table
// only; loop twins go through registerArithInstructions). pcRelativeCmpi adds
// CMPI with (d16,PC) and (d8,PC,Xn), which the 68000 lacks.
template <Core C> void putArithHandlers(ExecHandler *table, bool pcRelativeCmpi);
// Stores the 68010 loop twins of this family into loop.
void putArithLoopHandlers();
