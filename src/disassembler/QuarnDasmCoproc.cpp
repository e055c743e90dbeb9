// Disassembler handlers of the coprocessor interface and their registration.
#include "QuarnDasmTable.h"

namespace zelvor::quarn {

using dasmreg::regY;

namespace {

constexpr int coprocessorId(u16 op) { return (op >> 9) & 7; }

// The ILLEGAL data word the GNU syntaxes show for every coprocessor word:
// they have no notation for the general interface.
constexpr const char *kIllegal = "; ILLEGAL";

} // namespace

void Quarn::writeCpHead(StrWriter &str, u16 op, const char *letters)
{
    str.writeDecSigned(coprocessorId(op)).writeString(letters);
}

void Quarn::writeCpExtension(StrWriter &str, u16 ext)
{
    str.writeString("(extension = ").writeValue(i32(ext)).writeString(") (2-3)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpBcc(StrWriter &str, u32 &addr, u16 op) const
{
    if (str.gnuLike()) return writeDataWord(str, op, kIllegal, false);
    const u32 start = addr;
    u16 ext = dasmIncRead16(addr);
    i32 disp = S == Long ? i32(dasmReadLong(addr)) : i32(i16(dasmIncRead16(addr)));
    i16 value = i16(dasmIncRead16(addr));
    writeCpHead(str, op, "b");
    str.writeFPCondition(op & 0x3F).writeTab();
    str.writeChar('#').writeValue(value).writeString("; ").writeUValue(start + 2 + u32(disp)).writeChar(' ');
    writeCpExtension(str, ext);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpGen(StrWriter &str, u32 &addr, u16 op) const
{
    if (str.gnuLike()) return writeDataWord(str, op, kIllegal, false);
    u32 value = dasmReadLong(addr);
    writeCpHead(str, op, "gen");
    str.writeTab().writeChar('#').writeUValue(value).writeString("; (2-3)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpSave(StrWriter &str, u32 &addr, u16 op) const
{
    if (str.gnuLike()) return writeDataWord(str, op, kIllegal, false);
    DasmEa ea = decodeEa<M, Word>(addr, u16(regY(op)));
    writeCpHead(str, op, "save");
    str.writeTab().writeEa<M, Word>(ea).writeString("; (2-3)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpRestore(StrWriter &str, u32 &addr, u16 op) const
{
    if (str.gnuLike()) return writeDataWord(str, op, kIllegal, false);
    DasmEa ea = decodeEa<M, Word>(addr, u16(regY(op)));
    // "1restore" already fills the tab column: one blank, never padding.
    writeCpHead(str, op, "restore");
    str.writeChar(' ').writeEa<M, Word>(ea).writeString("; (2-3)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpScc(StrWriter &str, u32 &addr, u16 op) const
{
    if (str.gnuLike()) return writeDataWord(str, op, kIllegal, false);
    u16 cond = dasmIncRead16(addr);
    u16 ext = dasmIncRead16(addr);
    DasmEa ea = decodeEa<M, Byte>(addr, u16(regY(op)));
    writeCpHead(str, op, "s");
    str.writeFPCondition(cond & 0x3F).writeTab().writeEa<M, Byte>(ea).writeString("; ");
    writeCpExtension(str, ext);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpDbcc(StrWriter &str, u32 &addr, u16 op) const
{
    if (str.gnuLike()) return writeDataWord(str, op, kIllegal, false);
    const u32 start = addr;
    u16 cond = dasmIncRead16(addr);
    u16 ext = dasmIncRead16(addr);
    i16 disp = i16(dasmIncRead16(addr));
    i16 value = i16(dasmIncRead16(addr));
    writeCpHead(str, op, "db");
    str.writeFPCondition(cond & 0x3F).writeTab().writeDn(regY(op));
    // No blank after this comma, in every syntax.
    str.writeString(",#").writeValue(value).writeString("; ").writeUValue(start + 2 + u32(i32(disp))).writeChar(' ');
    writeCpExtension(str, ext);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpTrapcc(StrWriter &str, u32 &addr, u16 op) const
{
    if (str.gnuLike()) return writeDataWord(str, op, kIllegal, false);
    const u32 start = addr;
    u16 cond = dasmIncRead16(addr);
    u16 ext = dasmIncRead16(addr);
    const int form = op & 7;
    u32 operand = 0;
    if (form == 2) {
        operand = dasmIncRead16(addr);
    } else if (form == 3) {
        operand = dasmReadLong(addr);
    } else if (form != 4) {
        // Operand forms 5-7 do not exist: one word, the data word of line F,
        // or for id 0 the name of the group the 68851 gives these words.
        addr = start;
        if (coprocessorId(op) == 0) str.writeString("MMU 001 group");
        else writeDataWord(str, op, "; opcode 1111", true);
        return;
    }
    writeCpHead(str, op, "trap");
    str.writeFPCondition(cond & 0x3F).writeTab(9);
    if (form != 4) str.writeTab(10).writeChar('#').writeUValue(operand);
    str.writeString("; ");
    writeCpExtension(str, ext);
}

//
// Registration
//

void Quarn::registerDasmCoproc(int model)
{
    // Only a 68020 or 68030 processor has the general coprocessor interface;
    // this follows the executing model, also in a table built for another one.
    // The 68000 and 68010 tables keep line F whatever the processor.
    if (model < M68EC020 || unsigned(cpuModel - M68EC020) > unsigned(M68030 - M68EC020)) return;

    forRegs(parsePattern("1111 ---0 0000 0000"), 9, [&](u16 id) {
        // cpBcc: 1111 iii0 1scc cccc, word and long displacement
        forField(u16(id | 0x0080), 0, 6, [&](u16 op) { dasm[op] = &Quarn::dasmCpBcc<Instr::cpBcc, Mode::IP, Word>; });
        forField(u16(id | 0x00C0), 0, 6, [&](u16 op) { dasm[op] = &Quarn::dasmCpBcc<Instr::cpBcc, Mode::IP, Long>; });
        // cpGEN: 1111 iii0 00ee eeee, one instance
        forField(id, 0, 6, [&](u16 op) { dasm[op] = &Quarn::dasmCpGen<Instr::cpGEN, Mode::IP, Unsized>; });
        // cpRESTORE: 1111 iii1 01ee eeee; cpSAVE: 1111 iii1 00ee eeee
        forModes<Mode::AI, Mode::PI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC>(
            u16(id | 0x0140), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmCpRestore<Instr::cpRESTORE, M, Word>; });
        forModes<Mode::AI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
            u16(id | 0x0100), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmCpSave<Instr::cpSAVE, M, Word>; });
        // cpTRAPcc: 1111 iii0 0111 1ooo; cpScc then takes ooo 000 and 001 (its (xxx).w and (xxx).l)
        forField(u16(id | 0x0078), 0, 3, [&](u16 op) { dasm[op] = &Quarn::dasmCpTrapcc<Instr::cpTRAPcc, Mode::IP, Word>; });
        forModes<Mode::DN, Mode::AI, Mode::PI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
            u16(id | 0x0040), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmCpScc<Instr::cpScc, M, Byte>; });
        // cpDBcc: 1111 iii0 0100 1rrr
        forRegs(u16(id | 0x0048), 0, [&](u16 op) { dasm[op] = &Quarn::dasmCpDbcc<Instr::cpDBcc, Mode::IP, Unsized>; });
    });
}

} // namespace zelvor::quarn
