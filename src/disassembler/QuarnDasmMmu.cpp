// Disassembler handlers of the MMU and cache instructions and their registration.
#include "QuarnDasmTable.h"
#include "../cpu/QuarnAvailability.h"

namespace zelvor::quarn {

using dasmreg::regY;

namespace {

// Trailing note for an opcode word that is listed as plain data because its fields select no
// instruction.
constexpr const char *kIllegal = "; ILLEGAL";

// The MMU register a PMOVE extension word names (format in bits 15-13,
// selector in bits 12-10) and its operand size; null when it names none.
const char *pmoveRegister(u16 ext, Size &size)
{
    // Indexed by the selector of format 010, so the order of the names is the encoding. The
    // extension word 0x4C00 has format 010 and selector 3, which gives crp.
    static const char *const format2[8] = {"tc", "drp", "srp", "crp", "cal", "val", "scc", "ac"};
    const int selector = (ext >> 10) & 7;
    // The size is set before the switch so that the caller gets a defined value on each path,
    // including those that return null. Only format 011 changes it.
    size = Long;
    switch (ext >> 13) {
    case 0b000: return selector == 2 ? "tt0" : selector == 3 ? "tt1" : nullptr;
    case 0b010: return format2[selector];
    case 0b011:
        size = Word;
        return selector == 0 ? "psr" : nullptr;
    default: return nullptr;
    }
}

} // namespace

//
// 68030: F000-F03F
//

template <Mode M, Size S> void Quarn::writeMmuOperand(StrWriter &str, u32 &addr, u16 op) const
{
    // Mode::IP marks an address field that names no addressing mode. Nothing is decoded then, so
    // addr does not move past any operand words.
    if constexpr (M == Mode::IP) {
        str.writeString("???");
    } else {
        DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
        str.writeEa<M, S>(ea);
    }
}

// Entry point for the whole 68030 group, where the opcode word holds only the address field. It
// peeks at the extension word without moving addr, so the chosen form can fetch the same word
// again with dasmIncRead16.
template <Instr I, Mode M, Size S> void Quarn::dasmPGen(StrWriter &str, u32 &addr, u16 op) const
{
    // The extension word picks the form; each form reads it again itself.
    const u16 ext = dasmRead16(addr + 2);
    // The order of these tests matters because the PFLUSH mask is the loosest of the first three.
    // Both 0x2000 (PLOADW) and 0x2400 (PFLUSHA) also satisfy it, so they must be picked out before
    // it is tried.
    if ((ext & 0xFDE0) == 0x2000) return dasmPLoad<M>(str, addr, op);
    if ((ext & 0xFE00) == 0x2400) return dasmPFlusha<M>(str, addr, op);
    if ((ext & 0xE200) == 0x2000) return dasmPFlush<M>(str, addr, op);
    if ((ext & 0xE000) == 0x8000) return dasmPTest<M>(str, addr, op);
    // The first test accepts the PSR format with either transfer direction. The second needs bits
    // 15, 13 and 7-0 clear, which leaves formats 000 and 010, the translation registers and those
    // of the name table.
    if ((ext & 0xFDFF) == 0x6000 || (ext & 0xA0FF) == 0) return dasmPMove<M>(str, addr, op);
    // No form matched. Only the opcode is written as data, and addr has not moved because the
    // extension word was merely peeked at.
    writeDataWord(str, op, kIllegal, false);
}

template <Mode M> void Quarn::dasmPLoad(StrWriter &str, u32 &addr, u16 op) const
{
    // The address before the extension word is kept so that a refusal can be reported from there.
    // The validity check runs only in the GNU-like syntaxes; the others print whatever the fields
    // say.
    const u32 start = addr;
    const u16 ext = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtMMU(Instr::PLOAD, M, op, ext)) return dasmRefuse(str, addr, start, op);
    // Bit 9 is the read/write flag and becomes the last letter of the mnemonic, giving ploadr or
    // ploadw.
    str.writeMnemonic(Instr::PLOAD).writeChar((ext & 0x200) ? 'r' : 'w').writeTab();
    str.writeFunctionCode(ext & 0x1F).writeSeparator();
    writeMmuOperand<M, Long>(str, addr, op);
}

template <Mode M> void Quarn::dasmPFlusha(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    // The instruction prints no operands, but its extension word still has to be consumed, or it
    // would be left over as the start of the next instruction.
    const u16 ext = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtMMU(Instr::PFLUSHA, M, op, ext)) return dasmRefuse(str, addr, start, op);
    str.writeMnemonic(Instr::PFLUSHA);
}

template <Mode M> void Quarn::dasmPFlush(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 ext = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtMMU(Instr::PFLUSH, M, op, ext)) return dasmRefuse(str, addr, start, op);
    // The mask has three bits in MOTOROLA and MIT, four elsewhere.
    const bool threeBits = str.syntax() == DasmSyntax::MOTOROLA || str.syntax() == DasmSyntax::MIT;
    // The choice of width affects bit 8 alone. For the extension word 0x3110 the four-bit reading
    // gives mask 8 and the three-bit reading gives 0.
    const u32 mask = (ext >> 5) & (threeBits ? 7 : 15);
    str.writeMnemonic(Instr::PFLUSH).writeTab().writeFunctionCode(ext & 0x1F);
    str.writeSeparator().writeChar('#').writeUValue(mask);
    // Only flush mode 110 names an address.
    if (((ext >> 10) & 7) == 0b110) {
        str.writeSeparator();
        // The address field is decoded only in this branch. In the other flush modes it has no
        // meaning, and decoding it could swallow words of the next instruction.
        writeMmuOperand<M, Word>(str, addr, op);
    }
}

template <Mode M> void Quarn::dasmPTest(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 ext = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtMMU(Instr::PTEST, M, op, ext)) return dasmRefuse(str, addr, start, op);
    str.writeMnemonic(Instr::PTEST).writeChar((ext & 0x200) ? 'r' : 'w').writeTab();
    str.writeFunctionCode(ext & 0x1F).writeSeparator();
    writeMmuOperand<M, Word>(str, addr, op);
    // The search level is in bits 12-10, and bit 8 tells whether an address register in bits 7-5
    // follows. With 0x9F51 the level is 7, bit 9 selects the r form and the register is A2.
    str.writeSeparator().writeDecSigned((ext >> 10) & 7);
    if (ext & 0x100) str.writeSeparator().writeAn((ext >> 5) & 7);
}

template <Mode M> void Quarn::dasmPMove(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 ext = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtMMU(Instr::PMOVE, M, op, ext)) return dasmRefuse(str, addr, start, op);
    Size size = Long;
    // The name can be null even after the dispatch in dasmPGen, for instance with format 000 and
    // selector 0. The operand and its separator are then left out, and addr stays at the extension
    // word.
    const char *name = pmoveRegister(ext, size);
    // The operand size is known only at run time, while the decoder takes it as a template
    // argument, so this lambda turns one into the other.
    auto operand = [&] {
        if (size == Word) writeMmuOperand<M, Word>(str, addr, op);
        else writeMmuOperand<M, Long>(str, addr, op);
    };
    auto mmuRegister = [&] {
        if (str.mitLike()) str.writeChar('%');
        if (name) str.writeString(name);
    };
    str.writeMnemonic(Instr::PMOVE);
    // Bit 8 is the flush-disable flag, shown as the fd ending.
    if (ext & 0x100) str.writeString("fd");
    str.writeTab();
    // R/W clear moves the operand into the MMU register.
    if (!(ext & 0x200)) {
        // The comma operator keeps the sequence: operand, separator, then the register name. With
        // 0x4000 the result reads operand to tc; with 0x4200 bit 9 is set and the two sides swap.
        if (name) operand(), str.writeSeparator();
        mmuRegister();
    } else {
        mmuRegister();
        if (name) str.writeSeparator(), operand();
    }
}

//
// 68040: PFLUSH, PTEST, CINV, CPUSH, MOVE16
//

template <Instr I, Mode M, Size S> void Quarn::dasmPFlush40(StrWriter &str, u32 &addr, u16 op) const
{
    // The mnemonic comes from opcode bits 4-3 through this table and not from the template
    // argument. Forms 0 and 1 flush one page and take (An); forms 2 and 3 flush everything and
    // take no operand, hence the test below.
    static constexpr Instr kForms[4] = {Instr::PFLUSHN, Instr::PFLUSH, Instr::PFLUSHAN, Instr::PFLUSHA};
    const int form = (op >> 3) & 3;
    str.writeMnemonic(kForms[form]);
    if (form < 2) str.writeTab().writeEaAi(decodeEa<Mode::AI, Unsized>(addr, u16(regY(op))));
}

template <Instr I, Mode M, Size S> void Quarn::dasmPTest40(StrWriter &str, u32 &addr, u16 op) const
{
    // Bit 5 gives the direction: 0xF548 is ptestw (a0) and 0xF568 is ptestr (a0).
    str.writeMnemonic(I).writeChar((op & 0x20) ? 'r' : 'w').writeTab();
    str.writeEaAi(decodeEa<Mode::AI, Unsized>(addr, u16(regY(op))));
}

void Quarn::writeCacheLine(StrWriter &str, u32 &addr, Instr i, u16 op) const
{
    // Indexed by opcode bits 7-6, the cache selection: none, data, instruction or both.
    static const char *const caches[4] = {"nc", "dc", "ic", "bc"};
    const int scope = (op >> 3) & 3;
    // Scope 0 is no instruction. It must leave here because the lookup below subtracts one from
    // the scope and would index before the string.
    if (scope == 0) return writeDataWord(str, op, kIllegal, false);
    // Scopes 1, 2 and 3 are line, page and all. So 0xF469 prints as cpushl dc,(a1), and 0xF4D8 as
    // cinva bc, which needs no address because it covers the whole cache.
    str.writeMnemonic(i).writeChar("lpa"[scope - 1]).writeTab().writeString(caches[(op >> 6) & 3]);
    if (scope != 3) str.writeSeparator().writeEaAi(decodeEa<Mode::AI, Unsized>(addr, u16(regY(op))));
    str.writeAvailability("; (4)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmCinv(StrWriter &str, u32 &addr, u16 op) const
{
    writeCacheLine(str, addr, I, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCpush(StrWriter &str, u32 &addr, u16 op) const
{
    writeCacheLine(str, addr, I, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMove16PiPi(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    // The second register does not fit in the opcode and comes from this word: 0x9000 names A1.
    // Its fixed bits are checked in every syntax, unlike the 68030 forms, which are checked only
    // in the GNU-like ones.
    const u16 ext = dasmIncRead16(addr);
    // Bit 15 set and bits 11-0 clear; Ay in bits 14-12.
    if ((ext & 0x8FFF) != 0x8000) return dasmRefuse(str, addr, start, op);
    str.writeMnemonic(I).writeTab();
    str.writeEaPi(decodeEa<Mode::PI, Unsized>(addr, u16(regY(op)))).writeSeparator();
    str.writeEaPi(decodeEa<Mode::PI, Unsized>(addr, u16((ext >> 12) & 7))).writeAvailability("; (4)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmMove16PiAl(StrWriter &str, u32 &addr, u16 op) const
{
    // The four handlers from here on pair one address register with a 32-bit absolute address from
    // the extension words, printed as a plain number and not through an addressing mode.
    const u32 target = dasmReadLong(addr);
    str.writeMnemonic(I).writeTab().writeEaPi(decodeEa<Mode::PI, Unsized>(addr, u16(regY(op))));
    str.writeSeparator().writeUValue(target).writeAvailability("; (4)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmMove16AlPi(StrWriter &str, u32 &addr, u16 op) const
{
    // Here the absolute address is the source and prints first; the register, still in bits 2-0 of
    // the opcode, is the destination.
    const u32 source = dasmReadLong(addr);
    str.writeMnemonic(I).writeTab().writeUValue(source).writeSeparator();
    str.writeEaPi(decodeEa<Mode::PI, Unsized>(addr, u16(regY(op)))).writeAvailability("; (4)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmMove16AiAl(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 target = dasmReadLong(addr);
    str.writeMnemonic(I).writeTab().writeEaAi(decodeEa<Mode::AI, Unsized>(addr, u16(regY(op))));
    str.writeSeparator().writeUValue(target).writeAvailability("; (4)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmMove16AlAi(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 source = dasmReadLong(addr);
    str.writeMnemonic(I).writeTab().writeUValue(source).writeSeparator();
    str.writeEaAi(decodeEa<Mode::AI, Unsized>(addr, u16(regY(op)))).writeAvailability("; (4)");
}

//
// Registration
//

void Quarn::registerDasmMmu(int model)
{
    // The 68030's MMU group, on the 68030 alone (the 68EC030 has no MMU):
    // Mode 12 for every EA field first, then the fields that name a mode.
    if (model == M68030) {
        const u16 base = parsePattern("1111 0000 00-- ----");
        // Each of the 64 field values gets the Mode::IP handler, and the next line replaces those
        // that name a real mode. Swapping the two lines would wipe out the real modes.
        forField(base, 0, 6, [&](u16 op) { dasm[op] = &Quarn::dasmPGen<Instr::cpGEN, Mode::IP, Unsized>; });
        forModes<QUARN_MODES_ALL>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmPGen<Instr::cpGEN, M, Unsized>; });
    }

    // The 68040 MMU forms: 68LC040 and 68040.
    if (model == M68LC040 || model == M68040) {
        // Five open bits: two select the flush form and three the register, so one handler covers
        // 0xF500-0xF51F and sorts out the form itself.
        forField(parsePattern("1111 0101 000- ----"), 0, 5,
                 [&](u16 op) { dasm[op] = &Quarn::dasmPFlush40<Instr::PFLUSH, Mode::AI, Unsized>; });
        forRegs(parsePattern("1111 0101 0100 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmPTest40<Instr::PTEST, Mode::AI, Unsized>; });
        forRegs(parsePattern("1111 0101 0110 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmPTest40<Instr::PTEST, Mode::AI, Unsized>; });
    }

    // Caches and MOVE16: the whole 68040 family.
    if (model >= M68EC040 && model <= M68040) {
        // CINV 1111 0100 cc0s srrr, CPUSH 1111 0100 cc1s srrr
        for (int low = 0; low < 0x100; low++) {
            // The loop covers the full range 0xF400-0xF4FF, including the encodings with scope 0,
            // which writeCacheLine turns into data words. Bit 5 alone separates CPUSH from CINV.
            const u16 op = u16(0xF400 | low);
            if (low & 0x20) dasm[op] = &Quarn::dasmCpush<Instr::CPUSH, Mode::AI, Unsized>;
            else dasm[op] = &Quarn::dasmCinv<Instr::CINV, Mode::AI, Unsized>;
        }
        forRegs(parsePattern("1111 0110 0010 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmMove16PiPi<Instr::MOVE16, Mode::IP, Unsized>; });
        // In these four patterns bit 3 set makes the absolute address the source, and bit 4 set
        // means the register is not incremented.
        forRegs(parsePattern("1111 0110 0000 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmMove16PiAl<Instr::MOVE16, Mode::IP, Unsized>; });
        forRegs(parsePattern("1111 0110 0000 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmMove16AlPi<Instr::MOVE16, Mode::IP, Unsized>; });
        forRegs(parsePattern("1111 0110 0001 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmMove16AiAl<Instr::MOVE16, Mode::IP, Unsized>; });
        forRegs(parsePattern("1111 0110 0001 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmMove16AlAi<Instr::MOVE16, Mode::IP, Unsized>; });
    }
}

} // namespace zelvor::quarn
