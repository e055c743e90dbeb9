// Handler templates of this family (included inside class Quarn).
// Every handler is template <Core C, Instr I, Mode M, Size S> void execXxx(u16 opcode).
