// Disassembler handlers of the bit family (included inside class Quarn):
// BTST, BCHG, BCLR, BSET with a register or immediate bit number; Scc and TAS;
// the 68020 bit fields.

template <Instr I, Mode M, Size S> void dasmBitDxDy(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBitDxEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBitImDy(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBitImEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmSccRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmSccEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmTasRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmTasEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBitFieldDn(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmBitFieldEa(StrWriter &str, u32 &addr, u16 op) const;
// The field of a bit-field line: " {o:w}" in the Motorola syntaxes, ",o,w" in the GNU ones.
void writeBitField(StrWriter &str, u16 ext) const;
