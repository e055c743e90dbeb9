// Disassembler handlers of the logic and shift family (included inside class
// Quarn): AND, OR, EOR; ANDI, ORI, EORI to Dn, memory, CCR and SR; the shifts
// and rotates by register, by immediate count and on a memory word.

template <Instr I, Mode M, Size S> void dasmAndEaRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAndRgEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAndiRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAndiEa(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAndiccr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmAndisr(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmShiftRg(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmShiftIm(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmShiftEa(StrWriter &str, u32 &addr, u16 op) const;
