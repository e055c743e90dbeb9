// The disassembler's entry points, the data-word handlers and the
// registration of every handler family in the dasm table.
#include "../cpu/Quarn.h"

namespace zelvor::quarn {

//
// Registration
//

void Quarn::registerDasmInstructions(int model)
{
    // The defaults go in first and the family calls below overwrite them, so an opcode that no
    // family claims for this model still has a handler to call. Filling after a family call would
    // erase that family's entries.
    const DasmHandler illegal = &Quarn::dasmIllegal<Instr::ILLEGAL, Mode::IP, Unsized>;
    const DasmHandler lineA = &Quarn::dasmLineA<Instr::LINE_A, Mode::IP, Unsized>;
    const DasmHandler lineF = &Quarn::dasmLineF<Instr::LINE_F, Mode::IP, Unsized>;
    for (int i = 0; i < 65536; i++) dasm[i] = illegal;
    // These rows are 0xA000-0xAFFF and 0xF000-0xFFFF; an unclaimed opcode there prints its own
    // reason instead of "ILLEGAL".
    for (int i = 0; i < 4096; i++) {
        dasm[0xA000 | i] = lineA;
        dasm[0xF000 | i] = lineF;
    }

    // One call per family. A new family adds its registration function to
    // QuarnDasmMembers.h and one line here, for example:
    //     registerDasmLogic(model);
    registerDasmArith(model);
    registerDasmLogic(model);
    registerDasmBit(model);
    registerDasmMove(model);
    registerDasmControl(model);
    // Line F, in this order: each group replaces what the one before stored.
    registerDasmCoproc(model);
    registerDasmMmu(model);
    registerDasmFpu(model);
}

//
// Data words
//

void Quarn::writeDataWord(StrWriter &str, u16 op, const char *reason, bool padAlt) const
{
    // padAlt has an effect only for MOTOROLA_ALT. The GNU syntaxes return early, so their line
    // carries no reason text; MIT takes the default branch.
    switch (str.syntax()) {
    case DasmSyntax::GNU:
    case DasmSyntax::GNU_MIT:
        str.writeString(".short ").writeValue(op);
        return;
    case DasmSyntax::MOTOROLA_ALT:
        str.writeString("dc.w ");
        if (padAlt) str.writeTab();
        break;
    default:
        str.writeString("dc.w ").writeTab();
        break;
    }
    str.writeHex16(op).writeString(reason);
}

// Lets a handler give up after it has already read extension words. start must be the address the
// handler was entered with: restoring it makes disassemble return length 2, and rewinding the
// writer and clearing the comment drops whatever was written so far.
void Quarn::dasmRefuse(StrWriter &str, u32 &addr, u32 start, u16 op) const
{
    addr = start;
    str.ptr = str.base;
    str.comment[0] = 0;
    writeDataWord(str, op, "; ILLEGAL", false);
}

// Leaves the address untouched, so the line counts as one word; the same holds for the line A and
// line F handlers.
template <Instr I, Mode M, Size S> void Quarn::dasmIllegal(StrWriter &str, u32 &, u16 op) const
{
    writeDataWord(str, op, "; ILLEGAL", false);
}

template <Instr I, Mode M, Size S> void Quarn::dasmLineA(StrWriter &str, u32 &, u16 op) const
{
    writeDataWord(str, op, "; opcode 1010", true);
}

template <Instr I, Mode M, Size S> void Quarn::dasmLineF(StrWriter &str, u32 &, u16 op) const
{
    writeDataWord(str, op, "; opcode 1111", true);
}

template void Quarn::dasmIllegal<Instr::ILLEGAL, Mode::IP, Unsized>(StrWriter &, u32 &, u16) const;
template void Quarn::dasmLineA<Instr::LINE_A, Mode::IP, Unsized>(StrWriter &, u32 &, u16) const;
template void Quarn::dasmLineF<Instr::LINE_F, Mode::IP, Unsized>(StrWriter &, u32 &, u16) const;

//
// Operands
//

void Quarn::decodeEaIx(DasmEa &ea, u32 &addr) const
{
    // Bit 8 of the extension word selects the full format. In the brief format nothing more is
    // read, and the displacements stay zero.
    ea.ext1 = dasmIncRead16(addr);
    ea.ext2 = 0;
    ea.ext3 = 0;
    if (!(ea.ext1 & 0x100)) return;

    // Codes 2 and 3 mean one and two displacement words; 0 and 1 mean none. For ext1 = 0x0122 both
    // fields are 2, so one base word and one outer word follow.
    u32 bd = (ea.ext1 >> 4) & 3, od = ea.ext1 & 3;
    ea.bdSize = bd == 2 ? 1 : bd == 3 ? 2 : 0;
    ea.odSize = od == 2 ? 1 : od == 3 ? 2 : 0;
    // The alternative Motorola syntax reads no outer displacement for a
    // suppressed index with I/IS bit 2 set (the reserved post-indexed forms).
    if (instrStyle.syntax == DasmSyntax::MOTOROLA_ALT && (ea.ext1 & 0x40) && (ea.ext1 & 0x4)) ea.odSize = 0;

    // The base displacement comes before the outer one in the instruction stream, and each read
    // advances addr, so the two steps can't be swapped. Words are sign-extended: 0xFFFE becomes
    // -2.
    if (ea.bdSize == 1) ea.ext2 = i16(dasmIncRead16(addr));
    else if (ea.bdSize == 2) ea.ext2 = i32(dasmReadLong(addr));
    if (ea.odSize == 1) ea.ext3 = i16(dasmIncRead16(addr));
    else if (ea.odSize == 2) ea.ext3 = i32(dasmReadLong(addr));
}

//
// Entry points
//

namespace {

void applyLetterCase(char *s, DasmLetterCase c)
{
    if (c == DasmLetterCase::AS_WRITTEN) return;
    for (; *s; s++) {
        if (c == DasmLetterCase::UPPER_CASE && *s >= 'a' && *s <= 'z') *s = char(*s - 'a' + 'A');
        else if (c == DasmLetterCase::LOWER_CASE && *s >= 'A' && *s <= 'Z') *s = char(*s - 'A' + 'a');
    }
}

void restart(StrWriter &str)
{
    str.ptr = str.base;
    str.comment[0] = 0;
}

} // namespace

// Returns the instruction length in bytes. Without a usable buffer it still returns 2, so a caller
// stepping by the result moves on.
int Quarn::disassemble(char *out, std::size_t capacity, u32 addr) const
{
    if (!out || capacity == 0) return 2;
    StrWriter str(out, capacity, instrStyle);
    str.tab = 8;
    u32 pc = addr;

    // A bus error while reading the instruction ends the line as a data
    // word marked "; bus error" with length 2, so listings and step over
    // keep going instead of losing the exception into the caller.
    u16 op = 0;
    bool opcodeRead = false;
    // A handler may have advanced pc and written part of a line before its read failed, so both
    // are reset. The opcode itself can be shown only if its read succeeded.
    auto unreadable = [&] {
        pc = addr;
        restart(str);
        if (opcodeRead) writeDataWord(str, op, "; bus error", false);
        else if (str.gnuLike()) str.writeString(".short ????");
        else str.writeString("dc.w ").writeTab().writeString("????; bus error");
    };
    // The handler receives pc by reference, still at the opcode word, and advances it as it
    // consumes extension words.
    try {
        op = dasmRead16(addr);
        opcodeRead = true;
        (this->*dasm[op])(str, pc, op);
    } catch (const BusError &) {
        unreadable();
    } catch (const AddressError &) {
        unreadable();
    }
    str.appendComment();
    // Runs last because it rewrites the finished line in place, comment included.
    applyLetterCase(out, instrStyle.letterCase);
    // pc ends on the last word consumed, not past it, hence the 2. A handler that moves pc by one
    // extension word gives 2 + 2 = 4.
    return int(pc - addr) + 2;
}

void Quarn::disassembleSR(char *out, std::size_t capacity, const StatusRegister &sr) const
{
    if (!out || capacity == 0) return;
    StrWriter str(out, capacity, dataStyle);
    // A set flag prints in upper case and a clear one in lower case. With only S set and ipl 7 the
    // text is "ttSm-111---xnzvc", one character per status register bit.
    auto flag = [&](bool set, char upper) { str.writeChar(set ? upper : char(upper - 'A' + 'a')); };
    flag(sr.t1, 'T');
    flag(sr.t0, 'T');
    flag(sr.s, 'S');
    flag(sr.m, 'M');
    str.writeChar('-');
    for (int bit = 2; bit >= 0; bit--) str.writeChar((sr.ipl >> bit) & 1 ? '1' : '0');
    str.writeString("---");
    flag(sr.x, 'X');
    flag(sr.n, 'N');
    flag(sr.z, 'Z');
    flag(sr.v, 'V');
    flag(sr.c, 'C');
    str.appendComment();
}

namespace {
// Common frame of the data formatters: it rejects a missing buffer, runs f on a fresh writer and
// then appends the comment.
template <class F> void dataLine(char *out, std::size_t capacity, const DasmStyle &style, F &&f)
{
    if (!out || capacity == 0) return;
    StrWriter str(out, capacity, style);
    str.tab = 8;
    f(str);
    str.appendComment();
}
} // namespace

void Quarn::disassembleValue8(char *out, std::size_t capacity, u32 value) const
{
    dataLine(out, capacity, dataStyle, [&](StrWriter &s) { s.writeHex8(value); });
}

void Quarn::disassembleValue16(char *out, std::size_t capacity, u32 value) const
{
    dataLine(out, capacity, dataStyle, [&](StrWriter &s) { s.writeHex16(value); });
}

void Quarn::disassembleValue24(char *out, std::size_t capacity, u32 value) const
{
    dataLine(out, capacity, dataStyle, [&](StrWriter &s) { s.writeHex24(value); });
}

void Quarn::disassembleValue32(char *out, std::size_t capacity, u32 value) const
{
    dataLine(out, capacity, dataStyle, [&](StrWriter &s) { s.writeHex32(value); });
}

void Quarn::disassembleWords(char *out, std::size_t capacity, const u16 *words, int count) const
{
    // An empty row is an empty string, so the caller never reads stale text.
    dataLine(out, capacity, dataStyle, [&](StrWriter &s) {
        for (int i = 0; i < count; i++) {
            // The gap goes before each word but the first, so a row has no trailing blanks. Its
            // width is dataStyle.tab, not the writer's tab of 8.
            if (i > 0)
                for (int b = 0; b < dataStyle.tab; b++) s.writeChar(' ');
            s.writeHex16(words[i]);
        }
    });
}

void Quarn::disassembleMemory(char *out, std::size_t capacity, u32 addr, int count) const
{
    dataLine(out, capacity, dataStyle, [&](StrWriter &s) {
        for (int i = 0; i < count; i++) {
            if (i > 0)
                for (int b = 0; b < dataStyle.tab; b++) s.writeChar(' ');
            // The try block sits inside the loop so that an unreadable word replaces only its own
            // column and the rest of the row is still read.
            try {
                s.writeHex16(dasmRead16(addr + u32(2 * i)));
            } catch (const BusError &) {
                s.writeString("????");
            } catch (const AddressError &) {
                s.writeString("????");
            }
        }
    });
}

} // namespace zelvor::quarn
