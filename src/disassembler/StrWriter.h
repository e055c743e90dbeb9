// The disassembler's text writer: appends characters at a cursor inside a
// caller's buffer, in the conventions of one DasmStyle (syntax, number
// format; the letter case is applied by the entry points to the finished line).
//
// Unlike a bare cursor, the writer knows where its buffer ends: every write
// stops one character short of the end, so the line can always be terminated
// and a long operand pair is cut instead of running past the buffer.
#pragma once

#include "QuarnTypes.h"

#include <cstddef>

namespace zelvor::quarn {

// One decoded operand (decodeEa fills it, the writeEa* formatters print it).
struct DasmEa {
    u32 pc = 0;     // address of the word in front of the operand's first extension word
    u16 reg = 0;    // register field 0-7
    u8 bdSize = 0;  // full index format: 0 none, 1 word, 2 long base displacement
    u8 odSize = 0;  // full index format: 0 none, 1 word, 2 long outer displacement
    u32 ext1 = 0;   // displacement, absolute address, immediate or index extension word
    i32 ext2 = 0;   // base displacement (word sign-extended)
    i32 ext3 = 0;   // outer displacement (word sign-extended)
};

// The mnemonic of an Instr value, lower case.
const char *mnemonicText(Instr i);

class StrWriter {
public:
    static constexpr int kCommentSize = 32;
    // The longest prefix for which the PC-relative target comment still fits.
    static constexpr std::size_t kMaxPrefix = 19;

    char comment[kCommentSize] = {};
    char *base;
    char *ptr;
    const DasmStyle *style;
    int tab = 8;

    // capacity counts the terminating NUL; a capacity of 0 writes nothing at all.
    StrWriter(char *buffer, std::size_t capacity, const DasmStyle &s)
        : base(buffer), ptr(buffer), style(&s), end(capacity ? buffer + capacity - 1 : buffer),
          room(capacity != 0)
    {
    }

    DasmSyntax syntax() const { return style->syntax; }
    bool motorolaLike() const;  // syntaxes 0, 1 and 4: padded, "; " comments, blank after ","
    bool gnuLike() const;       // syntaxes 2 and 3
    bool mitLike() const;       // syntaxes 1 and 3
    std::size_t length() const { return std::size_t(ptr - base); }

    // Characters and plain decimal numbers.
    StrWriter &writeChar(char c)
    {
        if (ptr < end) *ptr++ = c;
        return *this;
    }
    StrWriter &writeString(const char *s);
    StrWriter &writeInt(i32 v) { return writeDecSigned(v); }
    StrWriter &writeUInt(u32 v) { return writeDecUnsigned(v); }
    StrWriter &writeImmediateDec(u32 v) { return writeChar('#').writeDecUnsigned(v); }
    StrWriter &writeDecSigned(i32 v);
    StrWriter &writeDecUnsigned(u32 v);

    // Numbers in the style's number format.
    StrWriter &writeValue(i32 v);
    StrWriter &writeUValue(u32 v);
    StrWriter &writeHex8(u32 v);
    StrWriter &writeHex16(u32 v);
    StrWriter &writeHex24(u32 v);
    StrWriter &writeHex32(u32 v);
    StrWriter &writeHexDigits(u32 v, const DasmNumberFormat &f, int n);

    // Registers and special names.
    StrWriter &writeDn(int n);
    StrWriter &writeAn(int n);
    StrWriter &writeRn(int n) { return n < 8 ? writeDn(n) : writeAn(n - 8); }
    StrWriter &writeCCR() { return writeRegName("CCR"); }
    StrWriter &writeSR() { return writeRegName("SR"); }
    StrWriter &writeUSP() { return writeRegName("USP"); }
    StrWriter &writePC() { return writeRegName("PC"); }
    StrWriter &writeZPC() { return writeRegName("ZPC"); }
    StrWriter &writeFPn(int n);
    StrWriter &writeSFC() { return writeRegName("SFC"); }
    StrWriter &writeDFC() { return writeRegName("DFC"); }
    StrWriter &writeControlReg(u16 code);
    // A register name by the naming rule: "%" in syntaxes 1 and 3, lower case in 2 and 3.
    StrWriter &writeRegName(const char *upper);

    // Register lists.
    StrWriter &writeRegList(u16 mask);
    StrWriter &writeMovemList(u16 mask);
    StrWriter &writeFPRegList(u8 mask);
    StrWriter &writeFPControlList(u8 mask);

    // Conditions and codes.
    StrWriter &writeCondition(int cond);
    StrWriter &writeFPCondition(int cond);
    StrWriter &writeFPConditionMasked(int cond) { return writeFPCondition(cond & 0x1F); }
    StrWriter &writePMMUCondition(int cond);
    StrWriter &writeFunctionCode(u16 fc);

    // Layout of a line.
    StrWriter &writeMnemonic(Instr i) { return writeString(mnemonicText(i)); }
    StrWriter &writeIntSizeSuffix(int size);
    StrWriter &writeSizeSuffix(int format);
    StrWriter &writeTab(int column);
    StrWriter &writeTab() { return writeTab(tab); }
    StrWriter &writeSeparator();
    StrWriter &writeScale(int scale);
    StrWriter &writeAvailability(const char *text);
    // Copies the comment behind the line and terminates it; ptr stays at the NUL.
    StrWriter &appendComment();
    // Puts text into the comment buffer (cut to fit), replacing what was there.
    void setComment(const char *text);

    // Operand formatters, one per addressing mode (see decodeEa for the fields).
    StrWriter &writeEaAi(const DasmEa &ea);
    StrWriter &writeEaPi(const DasmEa &ea);
    StrWriter &writeEaPd(const DasmEa &ea);
    StrWriter &writeEaDi_bw(const DasmEa &ea) { return writeEaDi(ea); }
    StrWriter &writeEaDi_l(const DasmEa &ea) { return writeEaDi(ea); }
    StrWriter &writeEaIx_b(const DasmEa &ea) { return writeEaIx(ea, false); }
    StrWriter &writeEaIx_w(const DasmEa &ea) { return writeEaIx(ea, false); }
    StrWriter &writeEaIx_l(const DasmEa &ea) { return writeEaIx(ea, false); }
    StrWriter &writeEaAw(const DasmEa &ea);
    StrWriter &writeEaAl(const DasmEa &ea);
    StrWriter &writeEaDipc_b(const DasmEa &ea) { return writeEaDipc(ea); }
    StrWriter &writeEaDipc_w(const DasmEa &ea) { return writeEaDipc(ea); }
    StrWriter &writeEaDipc_l(const DasmEa &ea) { return writeEaDipc(ea); }
    StrWriter &writeEaIxpc_b(const DasmEa &ea) { return writeEaIx(ea, true); }
    StrWriter &writeEaIxpc_w(const DasmEa &ea) { return writeEaIx(ea, true); }
    StrWriter &writeEaIxpc_l(const DasmEa &ea) { return writeEaIx(ea, true); }
    StrWriter &writeEaIm_b(const DasmEa &ea) { return writeEaIm(ea, Byte); }
    StrWriter &writeEaIm_w(const DasmEa &ea) { return writeEaIm(ea, Word); }
    StrWriter &writeEaIm_l(const DasmEa &ea) { return writeEaIm(ea, Long); }

    // The formatter of mode M at size S.
    template <Mode M, Size S> StrWriter &writeEa(const DasmEa &ea)
    {
        if constexpr (M == Mode::DN) return writeDn(ea.reg);
        else if constexpr (M == Mode::AN) return writeAn(ea.reg);
        else if constexpr (M == Mode::AI) return writeEaAi(ea);
        else if constexpr (M == Mode::PI) return writeEaPi(ea);
        else if constexpr (M == Mode::PD) return writeEaPd(ea);
        else if constexpr (M == Mode::DI) return writeEaDi(ea);
        else if constexpr (M == Mode::IX) return writeEaIx(ea, false);
        else if constexpr (M == Mode::AW) return writeEaAw(ea);
        else if constexpr (M == Mode::AL) return writeEaAl(ea);
        else if constexpr (M == Mode::DIPC) return writeEaDipc(ea);
        else if constexpr (M == Mode::IXPC) return writeEaIx(ea, true);
        else if constexpr (M == Mode::IM) return writeEaIm(ea, S);
        else return *this;
    }

private:
    char *end;  // last usable position: the NUL always fits here
    bool room;  // false for a zero-capacity buffer

    StrWriter &writeEaDi(const DasmEa &ea);
    StrWriter &writeEaDipc(const DasmEa &ea);
    StrWriter &writeEaIx(const DasmEa &ea, bool pcBase);
    StrWriter &writeEaIm(const DasmEa &ea, int size);
    void writeIndex(const DasmEa &ea, bool mitSize);
    void writeIxBase(const DasmEa &ea, bool pcBase, bool suppressed);
    void writeIxMotorola(const DasmEa &ea, bool pcBase);
    void writeIxMit(const DasmEa &ea, bool pcBase);
    void writeIxAlt(const DasmEa &ea, bool pcBase);
    void writeDecimalFixed(u32 v, int digits);
};

} // namespace zelvor::quarn
