// Disassembler handlers of the floating-point unit (included inside class
// Quarn): the general instructions F200-F23F (moves, constant loads,
// control-register and data-register list moves, the arithmetic
// operations), FBcc and FNOP, FDBcc, FScc, FTRAPcc, FSAVE and FRESTORE.

template <Instr I, Mode M, Size S> void dasmFGen(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmFBcc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmFDbcc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmFScc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmFTrapcc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmFSave(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmFRestore(StrWriter &str, u32 &addr, u16 op) const;

// The pieces of dasmFGen, each reading the extension word itself.
template <Mode M> void dasmFpuOp(StrWriter &str, u32 &addr, u16 op, Instr i) const;
template <Mode M> void dasmFMove(StrWriter &str, u32 &addr, u16 op) const;
template <Mode M> void dasmFMovecr(StrWriter &str, u32 &addr, u16 op) const;
template <Mode M> void dasmFMovem(StrWriter &str, u32 &addr, u16 op) const;
// The source of a memory-to-register form in format fmt (bits 12-10).
template <Mode M> void writeFpuSource(StrWriter &str, u32 &addr, u16 op, int fmt) const;
// The memory operand of a register-to-memory or list form (an immediate is one long).
template <Mode M> void writeFpuOperand(StrWriter &str, u32 &addr, u16 op) const;
