// Member declarations of the disassembler (included inside class Quarn).
// The writer and the operand records are in disassembler/StrWriter.h; each
// handler family declares its templates in a header of its own, included at
// the end of this one.

public:
// Room for the longest line: two full-format memory-indirect operands, the
// availability text and the target comment.
static constexpr int kDasmLineSize = 128;

// One line of disassembly at addr; returns the instruction's length in bytes.
// The line is always terminated within capacity (a capacity of 0 writes nothing).
int disassemble(char *out, std::size_t capacity, u32 addr) const;
template <std::size_t N> int disassemble(char (&out)[N], u32 addr) const { return disassemble(out, N, addr); }

// The status register as "ttSm-111---xnZvc" (upper case: flag set).
void disassembleSR(char *out, std::size_t capacity, const StatusRegister &sr) const;

// Fixed-width numbers and word rows in the data style.
void disassembleValue8(char *out, std::size_t capacity, u32 value) const;
void disassembleValue16(char *out, std::size_t capacity, u32 value) const;
void disassembleValue24(char *out, std::size_t capacity, u32 value) const;
void disassembleValue32(char *out, std::size_t capacity, u32 value) const;
void disassembleWords(char *out, std::size_t capacity, const u16 *words, int count) const;
void disassembleMemory(char *out, std::size_t capacity, u32 addr, int count) const;

// Reading the instruction stream: each read first steps addr by 2.
u16 dasmIncRead16(u32 &addr) const { addr += 2; return dasmRead16(addr); }
u32 dasmReadLong(u32 &addr) const
{
    u32 hi = dasmIncRead16(addr);
    return hi << 16 | dasmIncRead16(addr);
}

// Decodes an operand of mode M at size S with register reg, reading its
// extension words behind addr.
template <Mode M, Size S> DasmEa decodeEa(u32 &addr, u16 reg) const
{
    DasmEa ea;
    ea.pc = addr;
    ea.reg = reg;
    if constexpr (M == Mode::DI || M == Mode::AW || M == Mode::DIPC) {
        ea.ext1 = dasmIncRead16(addr);
    } else if constexpr (M == Mode::IX || M == Mode::IXPC) {
        decodeEaIx(ea, addr);
    } else if constexpr (M == Mode::AL) {
        ea.ext1 = dasmReadLong(addr);
    } else if constexpr (M == Mode::IM) {
        if constexpr (S == Long) ea.ext1 = dasmReadLong(addr);
        else ea.ext1 = dasmIncRead16(addr);
    }
    return ea;
}
void decodeEaIx(DasmEa &ea, u32 &addr) const;

// The data-word texts of opcodes without an instruction.
template <Instr I, Mode M, Size S> void dasmIllegal(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmLineA(StrWriter &str, u32 &addr, u16 op) const;
template <Instr I, Mode M, Size S> void dasmLineF(StrWriter &str, u32 &addr, u16 op) const;
// A handler that refuses its form: forget the extension words read so far
// (addr back to start) and print the opcode as the ILLEGAL data word.
void dasmRefuse(StrWriter &str, u32 &addr, u32 start, u16 op) const;
void writeDataWord(StrWriter &str, u16 op, const char *reason, bool padAlt) const;

// Registration of every family into dasm, for the disassembler's model.
// A family lives in disassembler/QuarnDasm<Family>.cpp with its templates
// declared in disassembler/QuarnDasm<Family>.h (included below) and one
// registration function declared here and called from registerDasmInstructions.
// (See disassembler/QuarnDasmTable.h for the helpers and an example.)
void registerDasmArith(int model);
void registerDasmLogic(int model);
void registerDasmBit(int model);
void registerDasmMove(int model);
void registerDasmControl(int model);
void registerDasmCoproc(int model);
void registerDasmMmu(int model);
void registerDasmFpu(int model);

#include "../disassembler/QuarnDasmArith.h"
#include "../disassembler/QuarnDasmLogic.h"
#include "../disassembler/QuarnDasmBit.h"
#include "../disassembler/QuarnDasmMove.h"
#include "../disassembler/QuarnDasmControl.h"
#include "../disassembler/QuarnDasmCoproc.h"
#include "../disassembler/QuarnDasmMmu.h"
#include "../disassembler/QuarnDasmFpu.h"
