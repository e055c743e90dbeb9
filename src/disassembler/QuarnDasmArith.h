// Disassembler handlers of the arithmetic family (included inside class Quarn).
// Every handler is template <Instr I, Mode M, Size S>
// void dasmXxx(StrWriter &str, u32 &addr, u16 op) const, reads all its
// extension words before it writes, and serves the tables of every core.

// ADD, SUB <ea>,Dn and Dn,<ea>; ADDA, SUBA
template <Instr I, Mode M, Size S> void dasmAddEaRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAddRgEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAdda(StrWriter &str, u32 &addr, u16 op) const;
// ADDI, SUBI; ADDQ, SUBQ
template <Instr I, Mode M, Size S> void dasmAddiRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAddiEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAddqDn(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAddqAn(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAddqEa(StrWriter &str, u32 &addr, u16 op) const;
// ADDX, SUBX; ABCD, SBCD, NBCD; CMPM
template <Instr I, Mode M, Size S> void dasmAddxRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAddxEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAbcdRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAbcdEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmNbcdRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmNbcdEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCmpm(StrWriter &str, u32 &addr, u16 op) const;
// NEG, NEGX, NOT; CLR; TST
template <Instr I, Mode M, Size S> void dasmNegRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmNegEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmClr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmTst(StrWriter &str, u32 &addr, u16 op) const;
// CMP, CMPA, CMPI
template <Instr I, Mode M, Size S> void dasmCmp(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCmpa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCmpiRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCmpiEa(StrWriter &str, u32 &addr, u16 op) const;
// CHK, CHK2/CMP2
template <Instr I, Mode M, Size S> void dasmChk(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmChkCmp2(StrWriter &str, u32 &addr, u16 op) const;
// MULU, MULS, DIVU, DIVS and the 68020 long forms
template <Instr I, Mode M, Size S> void dasmMulu(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMuls(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmDivu(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmDivs(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMull(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmDivl(StrWriter &str, u32 &addr, u16 op) const;
// CAS, CAS2, PACK, UNPK
template <Instr I, Mode M, Size S> void dasmCas(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCas2(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmPackDn(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmPackPd(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmUnpkDn(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmUnpkPd(StrWriter &str, u32 &addr, u16 op) const;

// Shared pieces: the head of a sized line (mnemonic, size, padding) and the
// register-pair separator of the long multiply, divide and CAS2 forms.
void writeDasmHead(StrWriter &str, Instr i, int size) const;
void writePairSeparator(StrWriter &str) const;
