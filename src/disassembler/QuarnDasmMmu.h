// Disassembler handlers of the memory-management and cache instructions
// (included inside class Quarn): the 68030 MMU group F000-F03F (PLOAD,
// PFLUSHA, PFLUSH, PTEST, PMOVE, told apart by the extension word) and the
// 68040 PFLUSH, PTEST, CINV, CPUSH and MOVE16.

template <Instr I, Mode M, Size S> void dasmPGen(StrWriter &str, u32 &addr, u16 op) const;
template <Mode M> void dasmPLoad(StrWriter &str, u32 &addr, u16 op) const;
template <Mode M> void dasmPFlusha(StrWriter &str, u32 &addr, u16 op) const;
template <Mode M> void dasmPFlush(StrWriter &str, u32 &addr, u16 op) const;
template <Mode M> void dasmPTest(StrWriter &str, u32 &addr, u16 op) const;
template <Mode M> void dasmPMove(StrWriter &str, u32 &addr, u16 op) const;
// The operand of an MMU form: decoded at size S, "???" for an EA field that names no mode.
template <Mode M, Size S> void writeMmuOperand(StrWriter &str, u32 &addr, u16 op) const;

template <Instr I, Mode M, Size S> void dasmPFlush40(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmPTest40(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCinv(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCpush(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove16PiPi(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove16PiAl(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove16AlPi(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove16AiAl(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmMove16AlAi(StrWriter &str, u32 &addr, u16 op) const;
// CINV and CPUSH: the scope letter, the cache and, for a line or page, (An).
void writeCacheLine(StrWriter &str, u32 &addr, Instr i, u16 op) const;
