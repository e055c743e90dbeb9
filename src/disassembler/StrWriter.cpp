#include "StrWriter.h"

#include <bit>

namespace zelvor::quarn {

namespace {

// Minimal number of hexadecimal digits: 1 for zero, else (floor(log2 v) + 4) / 4.
int hexDigitCount(u32 v) { return v == 0 ? 1 : (std::bit_width(v) + 3) / 4; }

int decDigitCount(u32 v)
{
    int n = 1;
    while (v >= 10) {
        v /= 10;
        n++;
    }
    return n;
}

// The magnitude of a signed value, also for the most negative one.
u32 magnitude(i32 v) { return v < 0 ? 0u - u32(v) : u32(v); }

} // namespace

bool StrWriter::motorolaLike() const
{
    auto s = syntax();
    return s == DasmSyntax::MOTOROLA || s == DasmSyntax::MIT || s == DasmSyntax::MOTOROLA_ALT;
}

bool StrWriter::gnuLike() const
{
    return syntax() == DasmSyntax::GNU || syntax() == DasmSyntax::GNU_MIT;
}

bool StrWriter::mitLike() const
{
    return syntax() == DasmSyntax::MIT || syntax() == DasmSyntax::GNU_MIT;
}

StrWriter &StrWriter::writeString(const char *s)
{
    while (*s) writeChar(*s++);
    return *this;
}

StrWriter &StrWriter::writeDecUnsigned(u32 v)
{
    char digits[10];
    int n = decDigitCount(v);
    for (int i = n - 1; i >= 0; i--) {
        digits[i] = char('0' + v % 10);
        v /= 10;
    }
    for (int i = 0; i < n; i++) writeChar(digits[i]);
    return *this;
}

StrWriter &StrWriter::writeDecSigned(i32 v)
{
    if (v < 0) writeChar('-');
    return writeDecUnsigned(magnitude(v));
}

void StrWriter::writeDecimalFixed(u32 v, int digits)
{
    char buf[10];
    for (int i = digits - 1; i >= 0; i--) {
        buf[i] = char('0' + v % 10);
        v /= 10;
    }
    for (int i = 0; i < digits; i++) writeChar(buf[i]);
}

StrWriter &StrWriter::writeHexDigits(u32 v, const DasmNumberFormat &f, int n)
{
    if (v != 0 || !f.plainZero) writeString(f.prefix);
    const char *set = f.upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int i = n - 1; i >= 0; i--) writeChar(set[(v >> (4 * i)) & 0xF]);
    return *this;
}

StrWriter &StrWriter::writeValue(i32 v)
{
    const auto &f = style->numberFormat;
    if (f.radix == 10) return writeDecSigned(v);
    if (v < 0) writeChar('-');
    u32 m = magnitude(v);
    return writeHexDigits(m, f, hexDigitCount(m));
}

StrWriter &StrWriter::writeUValue(u32 v)
{
    const auto &f = style->numberFormat;
    if (f.radix == 10) return writeDecUnsigned(v);
    return writeHexDigits(v, f, hexDigitCount(v));
}

StrWriter &StrWriter::writeHex8(u32 v)
{
    const auto &f = style->numberFormat;
    if (f.radix == 16) return writeHexDigits(v & 0xFF, f, 2);
    writeDecimalFixed(v & 0xFF, 3);
    return *this;
}

StrWriter &StrWriter::writeHex16(u32 v)
{
    const auto &f = style->numberFormat;
    if (f.radix == 16) return writeHexDigits(v & 0xFFFF, f, 4);
    writeDecimalFixed(v & 0xFFFF, 5);
    return *this;
}

StrWriter &StrWriter::writeHex24(u32 v)
{
    const auto &f = style->numberFormat;
    if (f.radix == 16) return writeHexDigits(v & 0xFFFFFF, f, 6);
    writeDecimalFixed(v % 100000000u, 8);
    return *this;
}

StrWriter &StrWriter::writeHex32(u32 v)
{
    const auto &f = style->numberFormat;
    if (f.radix == 16) return writeHexDigits(v, f, 8);
    writeDecimalFixed(v, 10);
    return *this;
}

//
// Registers
//

StrWriter &StrWriter::writeRegName(const char *upper)
{
    if (mitLike()) writeChar('%');
    bool lower = gnuLike();
    for (const char *s = upper; *s; s++) {
        char c = *s;
        writeChar(lower && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return *this;
}

StrWriter &StrWriter::writeDn(int n)
{
    char name[3] = {'D', char('0' + (n & 7)), 0};
    return writeRegName(name);
}

StrWriter &StrWriter::writeAn(int n)
{
    n &= 7;
    if (syntax() == DasmSyntax::GNU && n == 7) return writeString("sp");
    if (syntax() == DasmSyntax::GNU_MIT && n >= 6) return writeString(n == 6 ? "%fp" : "%sp");
    char name[3] = {'A', char('0' + n), 0};
    return writeRegName(name);
}

StrWriter &StrWriter::writeFPn(int n)
{
    char name[4] = {'F', 'P', char('0' + (n & 7)), 0};
    return writeRegName(name);
}

StrWriter &StrWriter::writeControlReg(u16 code)
{
    static const char *const low[8] = {"SFC", "DFC", "CACR", "TC", "ITT0", "ITT1", "DTT0", "DTT1"};
    static const char *const high[8] = {"USP", "VBR", "CAAR", "MSP", "ISP", "MMUSR", "URP", "SRP"};
    const char *name = nullptr;
    if (code <= 0x007) name = low[code];
    else if (code >= 0x800 && code <= 0x807) name = high[code - 0x800];
    if (name) return writeRegName(name);
    if (gnuLike() || syntax() == DasmSyntax::MOTOROLA_ALT) return writeUValue(code);
    return writeString("INVALID");
}

//
// Register lists
//

namespace {

// The registers set in the low n bits of mask, as runs joined by '/': a run of
// two or more reads first-last. writeReg(i) writes the name of register i.
template <int N, class W> void writeRegisterRuns(StrWriter &str, u32 mask, W &&writeReg)
{
    // v[i] ends as the length of the run that register i belongs to (0: not set).
    int v[N];
    for (int i = 0; i < N; i++) v[i] = (mask >> i) & 1;
    for (int i = 1; i < N; i++)
        if (v[i]) v[i] = v[i - 1] + 1;
    for (int i = N - 2; i >= 0; i--)
        if (v[i] && v[i + 1]) v[i] = v[i + 1];
    bool first = true;
    for (int i = 0; i < N;) {
        if (!v[i]) {
            i++;
            continue;
        }
        if (!first) str.writeChar('/');
        first = false;
        writeReg(i);
        if (v[i] > 1) {
            str.writeChar('-');
            writeReg(i + v[i] - 1);
        }
        i += v[i] + 1;
    }
}

} // namespace

StrWriter &StrWriter::writeRegList(u16 mask)
{
    writeRegisterRuns<16>(*this, mask, [&](int i) { writeRn(i); });
    return *this;
}

StrWriter &StrWriter::writeMovemList(u16 mask)
{
    if (gnuLike()) {
        if (mask == 0) return writeString("#0");
        return writeRegList(mask);
    }
    u16 data = mask & 0x00FF, addr = mask & 0xFF00;
    writeRegList(data);
    if (data && addr) writeChar('/');
    return writeRegList(addr);
}

StrWriter &StrWriter::writeFPRegList(u8 mask)
{
    writeRegisterRuns<8>(*this, mask, [&](int i) { writeFPn(i); });
    return *this;
}

StrWriter &StrWriter::writeFPControlList(u8 mask)
{
    static const char *const names[3] = {"fpiar", "fpsr", "fpcr"};
    if ((mask & 7) == 0) {
        if (syntax() != DasmSyntax::GNU) writeString("{}");
        return *this;
    }
    bool first = true;
    for (int i = 0; i < 3; i++) {
        if (!(mask & (1 << i))) continue;
        if (!first) writeChar('/');
        first = false;
        if (mitLike()) writeChar('%');
        writeString(names[i]);
    }
    return *this;
}

//
// Conditions and codes
//

StrWriter &StrWriter::writeCondition(int cond)
{
    static const char *const names[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                          "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
    if (cond >= 0 && cond < 16) writeString(names[cond]);
    return *this;
}

StrWriter &StrWriter::writeFPCondition(int cond)
{
    static const char *const names[32] = {
        "f",  "eq",  "ogt", "oge", "olt", "ole", "ogl", "or",   "un",  "ueq", "ugt",
        "uge", "ult", "ule", "ne",  "t",   "sf",  "seq", "gt",   "ge",  "lt",  "le",
        "gl", "gle", "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st"};
    return writeString(cond >= 0 && cond < 32 ? names[cond] : "?");
}

StrWriter &StrWriter::writePMMUCondition(int cond)
{
    static const char *const names[16] = {"bs", "bc", "ls", "lc", "ss", "sc", "as", "ac",
                                          "ws", "wc", "is", "ic", "gs", "gc", "cs", "cc"};
    return writeString(cond >= 0 && cond < 16 ? names[cond] : "?");
}

StrWriter &StrWriter::writeFunctionCode(u16 fc)
{
    fc &= 0x1F;
    if (fc == 0x00) return writeSFC();
    if (fc == 0x01) return writeDFC();
    switch (fc >> 3) {
    case 0b01: return writeDn(fc & 7);
    case 0b10: return writeChar('#').writeUValue(fc & 7);
    case 0b11: return writeChar('#').writeUValue(fc & 0xF);
    default: return writeChar('#').writeUValue(fc & 7);
    }
}

//
// Layout
//

StrWriter &StrWriter::writeIntSizeSuffix(int size)
{
    int s = int(syntax());
    if (s == 0 || s == 4 || s > 4) writeChar('.');
    switch (size) {
    case Byte: return writeChar('b');
    case Word: return writeChar('w');
    case Long: return writeChar('l');
    default: return *this;
    }
}

StrWriter &StrWriter::writeSizeSuffix(int format)
{
    if (!gnuLike()) writeChar('.');
    return writeChar(format >= 0 && format < 7 ? "lsxpwdb"[format] : '?');
}

StrWriter &StrWriter::writeTab(int column)
{
    if (gnuLike()) return writeChar(' ');
    do writeChar(' ');
    while (ptr < base + column && ptr < end);
    return *this;
}

StrWriter &StrWriter::writeSeparator()
{
    writeChar(',');
    if (!gnuLike()) writeChar(' ');
    return *this;
}

StrWriter &StrWriter::writeScale(int scale)
{
    if (scale == 0 || int(syntax()) > 4) return *this;
    writeChar(mitLike() ? ':' : '*');
    return writeChar("1248"[scale & 3]);
}

StrWriter &StrWriter::writeAvailability(const char *text)
{
    if (!gnuLike()) writeString(text);
    return *this;
}

StrWriter &StrWriter::appendComment()
{
    for (int i = 0; i < kCommentSize && comment[i]; i++) writeChar(comment[i]);
    if (room) *ptr = 0;
    return *this;
}

void StrWriter::setComment(const char *text)
{
    int i = 0;
    for (; i < kCommentSize - 1 && text[i]; i++) comment[i] = text[i];
    comment[i] = 0;
}

//
// Operand formatters
//

StrWriter &StrWriter::writeEaAi(const DasmEa &ea)
{
    if (mitLike()) return writeAn(ea.reg).writeChar('@');
    return writeChar('(').writeAn(ea.reg).writeChar(')');
}

StrWriter &StrWriter::writeEaPi(const DasmEa &ea)
{
    if (mitLike()) return writeAn(ea.reg).writeString("@+");
    return writeChar('(').writeAn(ea.reg).writeString(")+");
}

StrWriter &StrWriter::writeEaPd(const DasmEa &ea)
{
    if (mitLike()) return writeAn(ea.reg).writeString("@-");
    return writeString("-(").writeAn(ea.reg).writeChar(')');
}

StrWriter &StrWriter::writeEaDi(const DasmEa &ea)
{
    i32 d = i16(ea.ext1);
    if (mitLike()) return writeAn(ea.reg).writeString("@(").writeValue(d).writeChar(')');
    if (syntax() == DasmSyntax::GNU) return writeValue(d).writeChar('(').writeAn(ea.reg).writeChar(')');
    return writeChar('(').writeValue(d).writeChar(',').writeAn(ea.reg).writeChar(')');
}

StrWriter &StrWriter::writeEaAw(const DasmEa &ea)
{
    writeUValue(ea.ext1 & 0xFFFF);
    if (syntax() == DasmSyntax::MIT) writeChar('w');
    else if (!gnuLike()) writeString(".w");
    return *this;
}

StrWriter &StrWriter::writeEaAl(const DasmEa &ea)
{
    writeUValue(ea.ext1);
    if (syntax() == DasmSyntax::MIT) writeChar('l');
    else if (!gnuLike()) writeString(".l");
    return *this;
}

StrWriter &StrWriter::writeEaDipc(const DasmEa &ea)
{
    i32 d = i16(ea.ext1);
    u32 target = ea.pc + 2 + u32(d);
    if (mitLike()) return writePC().writeString("@(").writeUValue(target).writeChar(')');
    if (syntax() == DasmSyntax::GNU) return writeUValue(target).writeChar('(').writePC().writeChar(')');

    writeChar('(').writeValue(d).writeString(",PC)");
    // The target goes into the comment buffer, written in this writer's style.
    char text[kCommentSize];
    StrWriter c(text, sizeof text, *style);
    c.writeString("; (").writeUValue(target).writeChar(')').appendComment();
    setComment(text);
    return *this;
}

StrWriter &StrWriter::writeEaIm(const DasmEa &ea, int size)
{
    u32 v = size == Byte ? (ea.ext1 & 0xFF) : size == Word ? (ea.ext1 & 0xFFFF) : ea.ext1;
    writeChar('#');
    if (!gnuLike()) return writeUValue(v);
    i32 s = size == Byte ? i32(i8(v)) : size == Word ? i32(i16(v)) : i32(v);
    return writeValue(s);
}

// Xn of an index extension word: register, size and scale.
void StrWriter::writeIndex(const DasmEa &ea, bool mitSize)
{
    writeRn(int(ea.ext1 >> 12) & 15);
    writeString((ea.ext1 & 0x800) ? (mitSize ? ":l" : ".l") : (mitSize ? ":w" : ".w"));
    writeScale(int(ea.ext1 >> 9) & 3);
}

void StrWriter::writeIxBase(const DasmEa &ea, bool pcBase, bool suppressed)
{
    if (pcBase) suppressed ? writeZPC() : writePC();
    else writeAn(ea.reg);
}

StrWriter &StrWriter::writeEaIx(const DasmEa &ea, bool pcBase)
{
    if (mitLike()) writeIxMit(ea, pcBase);
    else if (syntax() == DasmSyntax::MOTOROLA_ALT) writeIxAlt(ea, pcBase);
    else writeIxMotorola(ea, pcBase);
    return *this;
}

namespace {
bool fullFormat(const DasmEa &ea) { return ea.ext1 & 0x100; }
bool baseSuppressed(const DasmEa &ea) { return ea.ext1 & 0x80; }
bool indexSuppressed(const DasmEa &ea) { return ea.ext1 & 0x40; }
int indirection(const DasmEa &ea) { return int(ea.ext1 & 7); }
i32 baseDisplacement(const DasmEa &ea) { return ((ea.ext1 >> 4) & 3) == 3 ? ea.ext2 : i32(i16(ea.ext2)); }
i32 briefDisplacement(const DasmEa &ea) { return i8(ea.ext1 & 0xFF); }
} // namespace

void StrWriter::writeIxMotorola(const DasmEa &ea, bool pcBase)
{
    if (!fullFormat(ea)) {
        writeChar('(').writeValue(briefDisplacement(ea)).writeChar(',');
        writeIxBase(ea, pcBase, false);
        writeChar(',');
        writeIndex(ea, false);
        writeChar(')');
        return;
    }
    int iis = indirection(ea);
    bool bs = baseSuppressed(ea), is = indexSuppressed(ea);
    // The PC base is never left out: a suppressed one is written as ZPC.
    bool base = pcBase || !bs;
    writeChar('(');
    if (iis != 0) writeChar('[');
    writeValue(baseDisplacement(ea));
    if (base) {
        writeSeparator();
        writeIxBase(ea, pcBase, bs);
    }
    if (iis >= 4) writeChar(']');
    if (!is) {
        writeSeparator();
        writeIndex(ea, false);
    }
    if (iis >= 1 && iis <= 3) writeChar(']');
    if (iis != 0) writeSeparator().writeValue(ea.ext3);
    writeChar(')');
}

void StrWriter::writeIxMit(const DasmEa &ea, bool pcBase)
{
    if (!fullFormat(ea)) {
        writeIxBase(ea, pcBase, false);
        writeString("@(").writeValue(briefDisplacement(ea)).writeChar(',');
        writeIndex(ea, true);
        writeChar(')');
        return;
    }
    int iis = indirection(ea);
    bool bs = baseSuppressed(ea), is = indexSuppressed(ea);
    if (pcBase || !bs) writeIxBase(ea, pcBase, bs);
    writeString("@(").writeValue(baseDisplacement(ea));
    if (iis == 0) {
        if (!is) writeSeparator(), writeIndex(ea, true);
        writeChar(')');
    } else if (iis <= 3) {
        if (!is) writeSeparator(), writeIndex(ea, true);
        writeString(")@(").writeValue(ea.ext3).writeChar(')');
    } else {
        writeString(")@(").writeValue(ea.ext3);
        if (!is) writeSeparator(), writeIndex(ea, true);
        writeChar(')');
    }
}

void StrWriter::writeIxAlt(const DasmEa &ea, bool pcBase)
{
    if (!fullFormat(ea)) {
        writeChar('(');
        i32 d = briefDisplacement(ea);
        if (d != 0) writeValue(d).writeChar(',');
        writeIxBase(ea, pcBase, false);
        writeChar(',');
        writeIndex(ea, false);
        writeChar(')');
        return;
    }
    // Nothing but suppressed parts: the operand is the address 0.
    if ((ea.ext1 & 0xE4) == 0xC4 || (ea.ext1 & 0xE2) == 0xC0) {
        writeChar('0');
        return;
    }
    int iis = indirection(ea);
    bool bs = baseSuppressed(ea), is = indexSuppressed(ea);
    bool preIndexed = iis >= 1 && iis <= 3, postIndexed = iis >= 5;
    writeChar('(');
    if (preIndexed || postIndexed) writeChar('[');
    char *mark = ptr;
    i32 bd = baseDisplacement(ea);
    if (bd != 0) writeValue(bd);
    if (!bs) {
        if (ptr != mark) writeChar(',');
        writeIxBase(ea, pcBase, false);
    }
    if (postIndexed) writeChar(']');
    if (!is) {
        if (ptr != mark) writeChar(',');
        writeIndex(ea, false);
    }
    if (preIndexed) writeChar(']');
    if (ea.ext3 != 0) {
        if (ptr != mark) writeChar(',');
        writeValue(ea.ext3);
    }
    writeChar(')');
}

//
// Mnemonics
//

namespace {

constexpr const char *kMnemonics[] = {
    "abcd", "add", "adda", "addi", "addq", "addx", "and", "andi", "andi", "andi", "asl", "asr",
    "bcc", "bcs", "beq", "bge", "bgt", "bhi", "ble", "bls", "blt", "bmi", "bne", "bpl", "bvc", "bvs",
    "bchg", "bclr", "bra", "bset", "bsr", "btst", "chk", "clr", "cmp", "cmpa", "cmpi", "cmpm",
    "dbcc", "dbcs", "dbeq", "dbge", "dbgt", "dbhi", "dble", "dbls", "dblt", "dbmi", "dbne", "dbpl",
    "dbvc", "dbvs", "dbf", "dbt",
    "divs", "divu", "eor", "eori", "eori", "eori", "exg", "ext", "illegal", "jmp", "jsr", "lea",
    "linea", "linef", "link",
    "lsl", "lsr", "move", "movea", "move", "move", "move", "move", "move", "movem",
    "movep", "moveq",
    "muls", "mulu", "nbcd", "neg", "negx", "nop", "not", "or", "ori", "ori", "ori", "pea", "reset",
    "rol", "ror", "roxl", "roxr", "rte", "rtr", "rts", "sbcd",
    "scc", "scs", "seq", "sge", "sgt", "shi", "sle", "sls", "slt", "smi", "sne", "spl", "svc", "svs",
    "sf", "st",
    "stop", "sub", "suba", "subi", "subq", "subx", "swap", "tas", "trap", "trapv", "tst", "unlk",
    // 68010
    "bkpt", "movec", "moves", "rtd",
    // 68020
    "bfchg", "bfclr", "bfexts", "bfextu", "bfffo", "bfins", "bfset", "bftst", "callm", "cas", "cas2",
    "chk2", "cmp2", "cpbcc", "cpdbcc", "cpgen", "cprestore", "cpsave", "cpscc", "cptrapcc",
    "divl", "extb", "mull", "pack", "rtm",
    "trapcc", "trapcs", "trapeq", "trapge", "trapgt", "traphi", "traple", "trapls", "traplt",
    "trapmi", "trapne", "trappl", "trapvc", "trapvs", "trapf", "trapt",
    "unpk",
    // 68040
    "cinv", "cpush", "move16",
    // MMU
    "pflush", "pflusha", "pflushan", "pflushn", "pload", "pmove", "ptest",
    // FPU (68040)
    "fabs", "fadd", "fb", "fcmp", "fdb", "fdiv", "fmove", "fmovem", "fmul", "fneg", "fnop",
    "frestore", "fsave", "fs", "fsqrt", "fsub", "ftrap", "ftst",
    "fsabs", "fdabs", "fsadd", "fdadd", "fsdiv", "fddiv", "fsmove", "fdmove", "fsmul", "fdmul",
    "fsneg", "fdneg", "fssqrt", "fdsqrt", "fssub", "fdsub",
    // FPU (6888x)
    "facos", "fasin", "fatan", "fatanh", "fcos", "fcosh", "fetox", "fetoxm1", "fgetexp", "fgetman",
    "fint", "fintrz", "flog10", "flog2", "flogn", "flognp1", "fmod", "fmovecr", "frem", "fscale",
    "fsgldiv", "fsglmul", "fsin", "fsincos", "fsinh", "ftan", "ftanh", "ftentox", "ftwotox",
    // 68010 loop-mode twins
    "abcd", "add", "adda", "addx", "and", "asl", "asr",
    "clr", "cmp", "cmpa", "cmpm",
    "dbcc", "dbcs", "dbeq", "dbge", "dbgt", "dbhi", "dble",
    "dbls", "dblt", "dbmi", "dbne", "dbpl", "dbvc", "dbvs",
    "dbf", "dbt",
    "eor", "lsl", "lsr", "move", "nbcd", "neg", "negx",
    "not", "or", "rol", "ror", "roxl", "roxr", "sbcd",
    "sub", "suba", "subx", "tst",
};
static_assert(sizeof kMnemonics / sizeof kMnemonics[0] == std::size_t(Instr::COUNT));

} // namespace

const char *mnemonicText(Instr i)
{
    int n = int(i);
    return n >= 0 && n < int(Instr::COUNT) ? kMnemonics[n] : "";
}

} // namespace zelvor::quarn
