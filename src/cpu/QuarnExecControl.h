// Handler templates of this family (included inside class Quarn).
// Every handler is template <Core C, Instr I, Mode M, Size S> void execXxx(u16 opcode).

// Default handlers (illegal instruction, line A, line F) and NOP.
template <Core C, Instr I, Mode M, Size S> void execIllegal(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execLineA(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execLineF(u16 opcode);
template <Core C, Instr I, Mode M, Size S> void execNop(u16 opcode);
