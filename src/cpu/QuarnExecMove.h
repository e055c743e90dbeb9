// Handler templates of this family (included inside class Quarn).
// Every handler is template <Core C, Instr I, Mode M, Size S> void execXxx(u16 opcode).

// MOVE, one template per destination mode (M is the source mode):
// 0 Dn, 2 (An), 3 (An)+, 4 -(An), 5 (d16,An), 6 (d8,An,Xn), 7 (xxx).W, 8 (xxx).L.
// The C68010 instances of execMove2-4 with Instr::MOVE_LOOP are the loop-mode twins.
template <Core C, Instr I, Mode M, Size S> void execMove0(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove2(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove3(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove4(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove5(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove6(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove7(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMove8(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMovea(u16 opcode);

template <Core C, Instr I, Mode M, Size S> void execMovemEaRg(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMovemRgEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMovepDxEa(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMovepEaDx(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execMoveq(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execLea(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execPea(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execExgDxDy(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execExgAxDy(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execExgAxAy(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execSwap(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execExt(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execExtb(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execLink(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execUnlk(u16 opcode);

private:
// Source operand of a MOVE or MOVEA of mode M (register, memory or immediate),
// with the recorded PC of a faulting read chosen per mode.
template <Core C, Mode M, Size S, Flags F = 0> u32 readMoveSource(int n);
// MOVE flags: the value judged at its size (V and C cleared).
template <Size S> void setMoveFlags(u32 v)
{
    reg.sr.n = NBIT<S>(v);
    reg.sr.z = ZERO<S>(v);
    reg.sr.v = false;
    reg.sr.c = false;
}
// Flags shown between a memory-destination MOVE's read and its write: the value as a word.
void setWordProvisionalFlags(u32 v)
{
    reg.sr.n = v & 0x8000;
    reg.sr.z = (v & 0xFFFF) == 0;
    reg.sr.v = false;
    reg.sr.c = false;
}
// The common work of MOVE to (d16,An) and (d8,An,Xn) (D is the destination mode).
template <Core C, Mode M, Mode D, Size S> void moveToIndexed(u16 opcode);

public:
