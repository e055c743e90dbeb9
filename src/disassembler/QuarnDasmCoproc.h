// Disassembler handlers of the 68020/68030 coprocessor interface (included
// inside class Quarn): cpBcc, cpGEN, cpSAVE, cpRESTORE, cpScc, cpDBcc and
// cpTRAPcc of any coprocessor id that no more specific handler claims. They
// name the coprocessor by its id digit and are printed in the Motorola
// syntaxes only; the GNU syntaxes show the data word.

template <Instr I, Mode M, Size S> void dasmCpBcc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCpGen(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCpSave(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCpRestore(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCpScc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCpDbcc(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmCpTrapcc(StrWriter &str, u32 &addr, u16 op) const;

// The id digit and the letters of a coprocessor mnemonic ("1gen", "0trap").
static void writeCpHead(StrWriter &str, u16 op, const char *letters);
// "(extension = $x) (2-3)", the end of a conditional coprocessor line.
static void writeCpExtension(StrWriter &str, u16 ext);
