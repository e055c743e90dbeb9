// Disassembler handlers of the data-movement family (included inside class
// Quarn): MOVE by destination (the digit is the destination's mode, the Mode
// parameter the source's), MOVEA, MOVEQ, MOVEM, MOVEP, LEA, PEA, JMP, JSR,
// EXG, EXT, SWAP, LINK and UNLK.

template <Instr I, Mode M, Size S> void dasmMove0(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove2(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove3(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove4(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove5(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove6(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove7(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove8(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMovea(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveq(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMovemEaRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMovemRgEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMovepDxEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMovepEaDx(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmLea(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmPea(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmJmp(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmJsr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmExgDxDy(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmExgAxAy(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmExgAxDy(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmExt(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmSwap(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmLink(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmUnlk(StrWriter &str, u32 &addr, u16 op) const;

// MOVE with the destination of mode D: the source's words come first in memory.
template <Mode D, Instr I, Mode M, Size S> void dasmMoveTo(StrWriter &str, u32 &addr, u16 op) const;
