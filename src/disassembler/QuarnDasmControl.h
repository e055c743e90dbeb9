// Disassembler handlers of the program-control and system family (included
// inside class Quarn): branches (byte, word and the 68020 long form), DBcc,
// the moves to and from SR, CCR and USP, NOP, RESET, RTE, RTR, RTS, STOP, TRAP,
// TRAPV; the 68010 MOVEC, MOVES, MOVE from CCR, BKPT, RTD; the 68020 CALLM,
// RTM, EXTB and TRAPcc.

template <Instr I, Mode M, Size S> void dasmBra(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBsr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBcc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmDbcc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveToCcr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveSrRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveSrEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveToSr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveUspAn(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveAnUsp(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmNop(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmReset(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmRte(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmRtr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmRts(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmStop(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmTrap(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmTrapv(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMovecRcRx(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMovecRxRc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoves(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveCcrRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMoveCcrEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBkpt(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmRtd(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCallm(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmRtm(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmExtb(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmTrapcc(StrWriter &str, u32 &addr, u16 op) const;

// The branch line of BRA, BSR and Bcc; S 1, 2 and 4 read the displacement
// from the opcode, one and two extension words.
template <Instr I, Size S> void dasmBranch(StrWriter &str, u32 &addr, u16 op) const;
// The mnemonic of a system-register move: "move" with a word size except in
// the alternative Motorola syntax.
void writeSysMoveHead(StrWriter &str, Instr i) const;
// The availability comment of a MOVEC control register code.
static const char *movecAvailability(u16 code);
