// Disassembler handlers of the arithmetic family and their registration:
// ADD/SUB in all forms, CMP in all forms, ABCD/SBCD/NBCD, ADDX/SUBX, NEG/NEGX/NOT,
// CLR, TST, CHK, CHK2/CMP2, MUL/DIV (word and long), CAS, CAS2, PACK, UNPK.
#include "QuarnDasmTable.h"
#include "../cpu/QuarnAvailability.h"

namespace zelvor::quarn {

using dasmreg::isAlt;
using dasmreg::regX;
using dasmreg::regY;

namespace {

template <Mode M> constexpr bool pcRelative() { return M == Mode::DIPC || M == Mode::IXPC; }

// The immediate of ADDI, SUBI and CMPI, sign-extended from its size.
template <Size S> i32 signedImmediate(u32 raw)
{
    // A byte immediate arrives in a full word whose high byte is ignored: 0x12FF yields -1.
    if constexpr (S == Byte) return i8(raw & 0xFF);
    else if constexpr (S == Word) return i16(raw & 0xFFFF);
    else return i32(raw);
}

} // namespace

// Writes the mnemonic, the size suffix and the tab to the operand column. Unsized is 0 and
// suppresses the suffix, which the BCD and PACK/UNPK handlers rely on.
void Quarn::writeDasmHead(StrWriter &str, Instr i, int size) const
{
    str.writeMnemonic(i);
    if (size) str.writeIntSizeSuffix(size);
    str.writeTab();
}

// Joins the two halves of a register pair, as in the 64-bit multiply and divide forms and CAS2.
void Quarn::writePairSeparator(StrWriter &str) const { str.writeChar(str.gnuLike() ? ',' : ':'); }

//
// ADD, SUB, ADDA, SUBA
//

template <Instr I, Mode M, Size S> void Quarn::dasmAddEaRg(StrWriter &str, u32 &addr, u16 op) const
{
    // The size and mode come from the template arguments, and only the register numbers are taken
    // from the opcode: x from bits 11-9, y from bits 2-0. 0xD240 has x = 1 and y = 0, so it prints
    // ADD.W with D0 as source and D1 as destination. CMP and the word multiplies and divides reuse
    // this body with their own I.
    DasmEa src = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeEa<M, S>(src).writeSeparator().writeDn(regX(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmAddRgEa(StrWriter &str, u32 &addr, u16 op) const
{
    // The reverse direction: the register in bits 11-9 is the source and the effective address the
    // destination. 0xD350 is ADD.W from D1 to (A0).
    DasmEa dst = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeDn(regX(op)).writeSeparator().writeEa<M, S>(dst);
}

template <Instr I, Mode M, Size S> void Quarn::dasmAdda(StrWriter &str, u32 &addr, u16 op) const
{
    // S is the size of the source operand and of the suffix; the destination is an address
    // register. CMPA shares this body.
    DasmEa src = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeEa<M, S>(src).writeSeparator().writeAn(regX(op));
}

//
// ADDI, SUBI, ADDQ, SUBQ
//

template <Instr I, Mode M, Size S> void Quarn::dasmAddiRg(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddiEa<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmAddiEa(StrWriter &str, u32 &addr, u16 op) const
{
    // The immediate precedes the extension words of the destination, so it must be read before
    // decodeEa; otherwise both would be taken from the wrong words. A byte immediate still
    // consumes a whole word, and a long one consumes two.
    i32 imm = signedImmediate<S>(S == Long ? dasmReadLong(addr) : dasmIncRead16(addr));
    DasmEa dst = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeChar('#').writeValue(imm).writeSeparator().writeEa<M, S>(dst);
}

template <Instr I, Mode M, Size S> void Quarn::dasmAddqDn(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddqEa<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmAddqAn(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddqEa<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmAddqEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa dst = decodeEa<M, S>(addr, u16(regY(op)));
    // The three-bit field holds 1-7 directly, and 0 stands for 8. 0x5040 has zero in bits 11-9 and
    // prints ADDQ.W with the value 8 and D0.
    int quick = regX(op) ? regX(op) : 8;
    writeDasmHead(str, I, S);
    str.writeChar('#');
    // The alternative syntax takes the value in decimal, while the others leave the radix to
    // writeValue.
    if (isAlt(str)) str.writeDecUnsigned(u32(quick));
    else str.writeValue(quick);
    str.writeSeparator().writeEa<M, S>(dst);
}

//
// ADDX, SUBX, ABCD, SBCD, NBCD, CMPM
//

template <Instr I, Mode M, Size S> void Quarn::dasmAddxRg(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, S);
    // Register y is the source and is written first; x is the destination. 0xD300 gives D0, then
    // D1.
    str.writeDn(regY(op)).writeSeparator().writeDn(regX(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmAddxEa(StrWriter &str, u32 &addr, u16 op) const
{
    // The mode is fixed to PD here because bits 5-3 of these opcodes hold 001, which is not the
    // code of the predecrement mode. 0xD308 prints -(A0) and then -(A1).
    DasmEa y = decodeEa<Mode::PD, S>(addr, u16(regY(op)));
    DasmEa x = decodeEa<Mode::PD, S>(addr, u16(regX(op)));
    writeDasmHead(str, I, S);
    str.writeEaPd(y).writeSeparator().writeEaPd(x);
}

template <Instr I, Mode M, Size S> void Quarn::dasmAbcdRg(StrWriter &str, u32 &, u16 op) const
{
    // S is Byte for these instructions, but the head gets Unsized since the decimal instructions
    // print without a size suffix.
    writeDasmHead(str, I, Unsized);
    str.writeDn(regY(op)).writeSeparator().writeDn(regX(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmAbcdEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa y = decodeEa<Mode::PD, S>(addr, u16(regY(op)));
    DasmEa x = decodeEa<Mode::PD, S>(addr, u16(regX(op)));
    // As in the register form, the suffix is left out; S only serves the operand decoding.
    writeDasmHead(str, I, Unsized);
    str.writeEaPd(y).writeSeparator().writeEaPd(x);
}

template <Instr I, Mode M, Size S> void Quarn::dasmNbcdRg(StrWriter &str, u32 &, u16 op) const
{
    // NBCD has one operand, in bits 2-0. Bits 11-9 belong to the opcode pattern and must not be
    // read as a register.
    writeDasmHead(str, I, Unsized);
    str.writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmNbcdEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    str.writeEa<M, S>(ea);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCmpm(StrWriter &str, u32 &addr, u16 op) const
{
    // Both operands are postincrement whatever bits 5-3 say, which is 001 here too. 0xB308
    // compares (A0)+ with (A1)+, and the source y is written first.
    DasmEa y = decodeEa<Mode::PI, S>(addr, u16(regY(op)));
    DasmEa x = decodeEa<Mode::PI, S>(addr, u16(regX(op)));
    writeDasmHead(str, I, S);
    str.writeEaPi(y).writeSeparator().writeEaPi(x);
}

//
// NEG, NEGX, NOT, CLR, TST
//

template <Instr I, Mode M, Size S> void Quarn::dasmNegRg(StrWriter &str, u32 &addr, u16 op) const
{
    dasmNegEa<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmNegEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeEa<M, S>(ea);
}

template <Instr I, Mode M, Size S> void Quarn::dasmClr(StrWriter &str, u32 &addr, u16 op) const
{
    dasmNegEa<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmTst(StrWriter &str, u32 &addr, u16 op) const
{
    dasmNegEa<I, M, S>(str, addr, op);
    // An address register, PC-relative and immediate operands came with the 68020.
    if constexpr (M == Mode::AN || int(M) >= int(Mode::DIPC)) str.writeAvailability("; (2+)");
}

//
// CMP, CMPA, CMPI
//

template <Instr I, Mode M, Size S> void Quarn::dasmCmp(StrWriter &str, u32 &addr, u16 op) const
{
    // The operand layout is that of ADD to a data register, so only the mnemonic changes.
    dasmAddEaRg<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCmpa(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAdda<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCmpiRg(StrWriter &str, u32 &addr, u16 op) const
{
    // CMPI keeps the immediate before the destination's extension words just as ADDI does, so both
    // CMPI handlers delegate to the same body.
    dasmAddiEa<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmCmpiEa(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddiEa<I, M, S>(str, addr, op);
    // A PC-relative destination came with the 68010.
    if constexpr (pcRelative<M>()) str.writeAvailability("; (1+)");
}

//
// CHK, CHK2, CMP2
//

template <Instr I, Mode M, Size S> void Quarn::dasmChk(StrWriter &str, u32 &addr, u16 op) const
{
    // decodeEa advances addr past the operand's extension words, so the entry value is kept for
    // dasmRefuse. The handlers below that can refuse do the same.
    const u32 start = addr;
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    // This test uses dasmModel at print time, in addition to the model check made at registration.
    // The alternative syntax skips it and prints the instruction.
    if (!isAlt(str) && !isAvailable(dasmModel, I, M, S)) return dasmRefuse(str, addr, start, op);
    writeDasmHead(str, I, S);
    str.writeEa<M, S>(ea).writeSeparator().writeDn(regX(op));
    if constexpr (S == Long) str.writeAvailability("; (2+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmChkCmp2(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    // The extension word sits between the opcode and the words of the effective address, so it is
    // read first.
    u16 ext = dasmIncRead16(addr);
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    // CHK2 and CMP2 share the reserved bits 10-0 (bit 11 picks the mnemonic).
    if (str.gnuLike() && !isValidExt(Instr::CHK2, M, op, ext)) return dasmRefuse(str, addr, start, op);
    writeDasmHead(str, (ext & 0x800) ? Instr::CHK2 : Instr::CMP2, S);
    // Bits 15-12 number all sixteen registers, with 8-15 being the address registers. An extension
    // word of 0x9800 has bit 11 set and 9 on top, so it prints CHK2 with A1.
    str.writeEa<M, S>(ea).writeSeparator().writeRn(ext >> 12);
    str.writeAvailability("; (2+)");
}

//
// MULU, MULS, DIVU, DIVS
//

template <Instr I, Mode M, Size S> void Quarn::dasmMulu(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddEaRg<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMuls(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddEaRg<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmDivu(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddEaRg<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmDivs(StrWriter &str, u32 &addr, u16 op) const
{
    dasmAddEaRg<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMull(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    u16 ext = dasmIncRead16(addr);
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    if (str.gnuLike() && !isValidExt(I, M, op, ext)) return dasmRefuse(str, addr, start, op);
    writeDasmHead(str, (ext & 0x800) ? Instr::MULS : Instr::MULU, Long);
    str.writeEa<M, S>(ea).writeSeparator();
    // Bit 10 selects the 64-bit product, whose high half goes to the register in bits 2-0 and is
    // written first. For 0x1C02 the result is MULS.L with the pair D2, D1; with bit 10 clear only
    // D1 would be printed.
    if (ext & 0x400) {
        str.writeDn(ext & 7);
        writePairSeparator(str);
    }
    str.writeDn((ext >> 12) & 7);
    str.writeAvailability("; (2+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmDivl(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    u16 ext = dasmIncRead16(addr);
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    if (str.gnuLike() && !isValidExt(I, M, op, ext)) return dasmRefuse(str, addr, start, op);
    // dq receives the quotient and dr the remainder. If a pair is printed, the remainder register
    // comes first.
    const int dq = (ext >> 12) & 7, dr = ext & 7;
    // The mnemonic is written directly instead of through writeDasmHead, because the last form
    // puts an extra letter between it and the size suffix.
    str.writeMnemonic((ext & 0x800) ? Instr::DIVS : Instr::DIVU);
    // Bit 10 set means a 64-bit dividend held in dr and dq, so both registers are printed even if
    // they are the same.
    if (ext & 0x400) {
        str.writeIntSizeSuffix(Long).writeTab();
        str.writeEa<M, S>(ea).writeSeparator().writeDn(dr);
        writePairSeparator(str);
        str.writeDn(dq);
    } else if (dq == dr && isAlt(str)) {
        str.writeIntSizeSuffix(Long).writeTab();
        str.writeEa<M, S>(ea).writeSeparator().writeDn(dq);
    } else {
        // The remaining 32-bit forms get the added "l". An extension word of 0x1002 gives DIVUL.L
        // with D2 and D1. In the other syntaxes equal registers end up here too and are printed
        // twice.
        str.writeChar('l').writeIntSizeSuffix(Long).writeTab();
        str.writeEa<M, S>(ea).writeSeparator().writeDn(dr);
        writePairSeparator(str);
        str.writeDn(dq);
    }
    str.writeAvailability("; (2+)");
}

//
// CAS, CAS2, PACK, UNPK
//

template <Instr I, Mode M, Size S> void Quarn::dasmCas(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    u16 ext = dasmIncRead16(addr);
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    if (str.gnuLike() && !isValidExt(I, M, op, ext)) return dasmRefuse(str, addr, start, op);
    writeDasmHead(str, I, S);
    // The compare register is in bits 2-0 and the update register in bits 8-6. For 0x0081 they are
    // D1 and D2, followed by the memory operand.
    str.writeDn(ext & 7).writeSeparator().writeDn((ext >> 6) & 7).writeSeparator().writeEa<M, S>(ea);
    str.writeAvailability("; (2+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmCas2(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    // The long read puts the first extension word in the upper half. The mask below therefore
    // tests bits 11-9 and 5-3 of that first word.
    u32 ext = dasmReadLong(addr);
    // Only the first word's reserved bits are examined (isValidExt would
    // look at both): a reserved bit in the second word still prints.
    if (str.gnuLike() && (ext & 0x0E380000)) return dasmRefuse(str, addr, start, op);
    // Each word describes one of the two operands, while the output groups by role: compare
    // registers, update registers, then memory pointers. With w1 = 0x8081 and w2 = 0x90C2 the
    // pairs are D1 and D2, D2 and D3, and (A0) and (A1).
    const u16 w1 = u16(ext >> 16), w2 = u16(ext);
    writeDasmHead(str, I, S);
    str.writeDn(w1 & 7);
    writePairSeparator(str);
    str.writeDn(w2 & 7).writeSeparator().writeDn((w1 >> 6) & 7);
    writePairSeparator(str);
    str.writeDn((w2 >> 6) & 7).writeSeparator();
    // The pointer may be a data or an address register. The MIT-like syntaxes write the two
    // differently: an address register is followed by "@", a data register is enclosed in "@(" and
    // ")".
    auto memory = [&](int rn) {
        if (!str.mitLike()) str.writeChar('(').writeRn(rn).writeChar(')');
        else if (rn >= 8) str.writeRn(rn).writeChar('@');
        else str.writeString("@(").writeRn(rn).writeChar(')');
    };
    memory(w1 >> 12);
    writePairSeparator(str);
    memory(w2 >> 12);
    str.writeAvailability("; (2+)");
}

namespace {
// The adjustment word of PACK and UNPK: signed in the GNU syntaxes.
void writeAdjustment(StrWriter &str, u16 adj)
{
    str.writeSeparator().writeChar('#');
    // The same word reads differently per syntax: 0xFFF0 is passed on as -16 in the GNU case and
    // as 65520 otherwise. Only the second case adds the availability note.
    if (str.gnuLike()) {
        str.writeValue(i16(adj));
    } else {
        str.writeUValue(adj);
        str.writeAvailability("; (2+)");
    }
}
} // namespace

template <Instr I, Mode M, Size S> void Quarn::dasmPackDn(StrWriter &str, u32 &addr, u16 op) const
{
    // The adjustment is printed last but read first; reading it also advances addr, so the line
    // counts as two words.
    u16 adj = dasmIncRead16(addr);
    writeDasmHead(str, I, Unsized);
    str.writeDn(regY(op)).writeSeparator().writeDn(regX(op));
    writeAdjustment(str, adj);
}

template <Instr I, Mode M, Size S> void Quarn::dasmPackPd(StrWriter &str, u32 &addr, u16 op) const
{
    u16 adj = dasmIncRead16(addr);
    // As with ADDX, the opcode carries no predecrement mode code, so PD is given explicitly for
    // both registers.
    DasmEa y = decodeEa<Mode::PD, S>(addr, u16(regY(op)));
    DasmEa x = decodeEa<Mode::PD, S>(addr, u16(regX(op)));
    writeDasmHead(str, I, Unsized);
    str.writeEaPd(y).writeSeparator().writeEaPd(x);
    writeAdjustment(str, adj);
}

template <Instr I, Mode M, Size S> void Quarn::dasmUnpkDn(StrWriter &str, u32 &addr, u16 op) const
{
    dasmPackDn<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmUnpkPd(StrWriter &str, u32 &addr, u16 op) const
{
    dasmPackPd<I, M, S>(str, addr, op);
}

//
// Registration
//

void Quarn::registerDasmArith(int model)
{
    // The forms that not every model has are registered by their availability.
    auto has = [model](Instr i, Mode m, Size s) { return isAvailable(model, i, m, s); };
    // Each flag asks about one representative form and then decides for a whole group: the word
    // size at DIPC stands for CMPI in all sizes and both PC-relative modes.
    const bool cmpiPc = has(Instr::CMPI, Mode::DIPC, Word);
    const bool tst020 = has(Instr::TST, Mode::AN, Word);
    const bool chkLong = has(Instr::CHK, Mode::DN, Long);
    // MULL and CAS together stand for the entire block at the end, including CHK2, CAS2, PACK and
    // UNPK.
    const bool m68020 = isAvailable(model, Instr::MULL) && isAvailable(model, Instr::CAS);

    // Every opcode of pattern | size bits | each register in bits 11-9, at each listed mode.
    auto eaForms = [&]<Mode... Ms>(u16 base, auto &&put) {
        // The outer loop runs through bits 11-9 and the inner one through the mode and register
        // bits. A single eight-register mode thus gives 64 entries, and an absolute or immediate
        // mode gives 8. put must be callable with the mode as its template argument.
        forRegs(base, 9, [&](u16 op) { forModes<Ms...>(op, put); });
    };

    // ADD, SUB, CMP <ea>,Dn (no byte from An); ADD, SUB Dn,<ea>
    auto eaRg = [&]<Instr I>(const char *pattern, auto &&handler) {
        forSizes([&]<Size S>() {
            // The size code is merged into bits 7-6, which the pattern leaves zero: 0xD000 for ADD
            // becomes 0xD040 for word.
            u16 base = u16(parsePattern(pattern) | sizeBits<S>());
            auto put = [&]<Mode M>(u16 op) { dasm[op] = handler.template operator()<I, M, S>(); };
            if constexpr (S == Byte) eaForms.template operator()<QUARN_MODES_DATA>(base, put);
            else eaForms.template operator()<QUARN_MODES_ALL>(base, put);
        });
    };
    // A member function template can't be passed as an argument, so these lambdas stand in for it
    // and return the address of the wanted instance.
    auto addEaRg = []<Instr I, Mode M, Size S>() -> DasmHandler { return &Quarn::dasmAddEaRg<I, M, S>; };
    auto cmp = []<Instr I, Mode M, Size S>() -> DasmHandler { return &Quarn::dasmCmp<I, M, S>; };
    eaRg.template operator()<Instr::ADD>("1101 ---0 ---- ----", addEaRg);
    eaRg.template operator()<Instr::SUB>("1001 ---0 ---- ----", addEaRg);
    eaRg.template operator()<Instr::CMP>("1011 ---0 ---- ----", cmp);

    // Only memory destinations are covered. With bit 8 set, the opcodes with 000 or 001 in bits
    // 5-3 belong to ADDX and SUBX, which are registered further down.
    auto rgEa = [&]<Instr I>(const char *pattern) {
        forSizes([&]<Size S>() {
            eaForms.template operator()<QUARN_MODES_MEM_ALT>(u16(parsePattern(pattern) | sizeBits<S>()),
                [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAddRgEa<I, M, S>; });
        });
    };
    rgEa.template operator()<Instr::ADD>("1101 ---1 ---- ----");
    rgEa.template operator()<Instr::SUB>("1001 ---1 ---- ----");

    // ADDA, SUBA, CMPA: size in bit 8
    auto adda = [&]<Instr I>(const char *pattern) {
        // Bits 7-6 are 11 in these patterns, a code that sizeBits never produces, so there is no
        // overlap with ADD, SUB and CMP. ADDA starts at 0xD0C0 for word and at 0xD1C0 for long.
        auto put = [&]<Size S>() {
            eaForms.template operator()<QUARN_MODES_ALL>(u16(parsePattern(pattern) | sizeBit8<S>()),
                [&]<Mode M>(u16 op) {
                    if constexpr (I == Instr::CMPA) dasm[op] = &Quarn::dasmCmpa<I, M, S>;
                    else dasm[op] = &Quarn::dasmAdda<I, M, S>;
                });
        };
        // The address register forms have no byte size, so forSizes can't be used.
        put.template operator()<Word>();
        put.template operator()<Long>();
    };
    adda.template operator()<Instr::ADDA>("1101 ---- 11-- ----");
    adda.template operator()<Instr::SUBA>("1001 ---- 11-- ----");
    adda.template operator()<Instr::CMPA>("1011 ---- 11-- ----");

    // ADDI, SUBI, CMPI #imm,<ea>; CMPI to PC-relative from the 68010 on
    auto imm = [&]<Instr I>(const char *pattern) {
        // Bits 11-9 are part of the pattern here, so the modes are expanded directly without a
        // register loop.
        forSizes([&]<Size S>() {
            u16 base = u16(parsePattern(pattern) | sizeBits<S>());
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) {
                if constexpr (I == Instr::CMPI) dasm[op] = &Quarn::dasmCmpiRg<I, M, S>;
                else dasm[op] = &Quarn::dasmAddiRg<I, M, S>;
            });
            forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) {
                if constexpr (I == Instr::CMPI) dasm[op] = &Quarn::dasmCmpiEa<I, M, S>;
                else dasm[op] = &Quarn::dasmAddiEa<I, M, S>;
            });
            // The compile-time test keeps the PC-relative handlers from being instantiated for
            // ADDI and SUBI; the run-time test then leaves them out on models without the form.
            if constexpr (I == Instr::CMPI) {
                if (cmpiPc)
                    forModes<Mode::DIPC, Mode::IXPC>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmCmpiEa<I, M, S>; });
            }
        });
    };
    imm.template operator()<Instr::ADDI>("0000 0110 ---- ----");
    imm.template operator()<Instr::SUBI>("0000 0100 ---- ----");
    imm.template operator()<Instr::CMPI>("0000 1100 ---- ----");

    // ADDQ, SUBQ: quick value in bits 11-9; no byte to An
    auto quick = [&]<Instr I>(const char *pattern) {
        forSizes([&]<Size S>() {
            u16 base = u16(parsePattern(pattern) | sizeBits<S>());
            // eaForms walks bits 11-9 as usual, but here they hold the quick value rather than a
            // register.
            eaForms.template operator()<Mode::DN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAddqDn<I, M, S>; });
            if constexpr (S != Byte)
                eaForms.template operator()<Mode::AN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAddqAn<I, M, S>; });
            eaForms.template operator()<QUARN_MODES_MEM_ALT>(base,
                [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAddqEa<I, M, S>; });
        });
    };
    quick.template operator()<Instr::ADDQ>("0101 ---0 ---- ----");
    quick.template operator()<Instr::SUBQ>("0101 ---1 ---- ----");

    // Two-register forms: register x in bits 11-9, y in bits 2-0.
    auto pairs = [&](u16 base, DasmHandler h) {
        // All 64 register combinations share one handler, which extracts x and y from the opcode
        // when it runs.
        forRegs(base, 9, [&](u16 op) { forRegs(op, 0, [&](u16 o) { dasm[o] = h; }); });
    };
    auto sizedPairs = [&]<Instr I>(const char *pattern, auto &&handler) {
        forSizes([&]<Size S>() { pairs(u16(parsePattern(pattern) | sizeBits<S>()), handler.template operator()<I, S>()); });
    };
    // These wrappers fix the mode argument, because sizedPairs supplies only the instruction and
    // the size.
    auto addxRg = []<Instr I, Size S>() -> DasmHandler { return &Quarn::dasmAddxRg<I, Mode::DN, S>; };
    auto addxEa = []<Instr I, Size S>() -> DasmHandler { return &Quarn::dasmAddxEa<I, Mode::PD, S>; };
    auto cmpm = []<Instr I, Size S>() -> DasmHandler { return &Quarn::dasmCmpm<I, Mode::PI, S>; };
    // Bit 3 separates the register form from the memory form, so each pattern fixes it and the two
    // sets don't overlap.
    sizedPairs.template operator()<Instr::ADDX>("1101 ---1 --00 0---", addxRg);
    sizedPairs.template operator()<Instr::SUBX>("1001 ---1 --00 0---", addxRg);
    sizedPairs.template operator()<Instr::ADDX>("1101 ---1 --00 1---", addxEa);
    sizedPairs.template operator()<Instr::SUBX>("1001 ---1 --00 1---", addxEa);
    sizedPairs.template operator()<Instr::CMPM>("1011 ---1 --00 1---", cmpm);

    // The decimal instructions have a byte form only, so they go to pairs directly with bits 7-6
    // at 00.
    pairs(parsePattern("1100 ---1 0000 0---"), &Quarn::dasmAbcdRg<Instr::ABCD, Mode::DN, Byte>);
    pairs(parsePattern("1000 ---1 0000 0---"), &Quarn::dasmAbcdRg<Instr::SBCD, Mode::DN, Byte>);
    pairs(parsePattern("1100 ---1 0000 1---"), &Quarn::dasmAbcdEa<Instr::ABCD, Mode::PD, Byte>);
    pairs(parsePattern("1000 ---1 0000 1---"), &Quarn::dasmAbcdEa<Instr::SBCD, Mode::PD, Byte>);

    // NBCD, NEG, NEGX, NOT, CLR, TST: one operand
    forModes<Mode::DN>(parsePattern("0100 1000 00-- ----"),
                       [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmNbcdRg<Instr::NBCD, M, Byte>; });
    // Address register direct is in neither NBCD list, so the entries 0x4808-0x480F are not
    // touched here.
    forModes<QUARN_MODES_MEM_ALT>(parsePattern("0100 1000 00-- ----"),
                                  [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmNbcdEa<Instr::NBCD, M, Byte>; });

    auto neg = [&]<Instr I>(const char *pattern) {
        forSizes([&]<Size S>() {
            u16 base = u16(parsePattern(pattern) | sizeBits<S>());
            // Like NBCD, these take no address register operand; the data register and memory
            // forms use separate handlers.
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmNegRg<I, M, S>; });
            forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmNegEa<I, M, S>; });
        });
    };
    neg.template operator()<Instr::NEG>("0100 0100 ---- ----");
    neg.template operator()<Instr::NEGX>("0100 0000 ---- ----");
    neg.template operator()<Instr::NOT>("0100 0110 ---- ----");

    forSizes([&]<Size S>() {
        u16 clr = u16(parsePattern("0100 0010 ---- ----") | sizeBits<S>());
        u16 tst = u16(parsePattern("0100 1010 ---- ----") | sizeBits<S>());
        forModes<Mode::DN, QUARN_MODES_MEM_ALT>(clr, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmClr<Instr::CLR, M, S>; });
        forModes<Mode::DN, QUARN_MODES_MEM_ALT>(tst, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmTst<Instr::TST, M, S>; });
        // Adds the operand modes that TST gained later. The address register form is limited to
        // word and long, hence the extra size test.
        if (tst020) {
            forModes<Mode::DIPC, Mode::IXPC, Mode::IM>(tst, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmTst<Instr::TST, M, S>; });
            if constexpr (S != Byte)
                forModes<Mode::AN>(tst, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmTst<Instr::TST, M, S>; });
        }
    });

    // CHK (CHK.L from the 68020 on), MULU, MULS, DIVU, DIVS: <ea>,Dn, no An source
    eaForms.template operator()<QUARN_MODES_DATA>(parsePattern("0100 ---1 10-- ----"),
        [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmChk<Instr::CHK, M, Word>; });
    // The long form differs from the word form in bit 7 only: the bases are 0x4100 and 0x4180.
    if (chkLong)
        eaForms.template operator()<QUARN_MODES_DATA>(parsePattern("0100 ---1 00-- ----"),
            [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmChk<Instr::CHK, M, Long>; });
    // Multiply and divide use size code 11 in their rows, and bit 8 tells unsigned from signed:
    // 0xC0C0 is MULU and 0xC1C0 is MULS.
    eaForms.template operator()<QUARN_MODES_DATA>(parsePattern("1100 ---0 11-- ----"),
        [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMulu<Instr::MULU, M, Word>; });
    eaForms.template operator()<QUARN_MODES_DATA>(parsePattern("1100 ---1 11-- ----"),
        [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMuls<Instr::MULS, M, Word>; });
    eaForms.template operator()<QUARN_MODES_DATA>(parsePattern("1000 ---0 11-- ----"),
        [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmDivu<Instr::DIVU, M, Word>; });
    eaForms.template operator()<QUARN_MODES_DATA>(parsePattern("1000 ---1 11-- ----"),
        [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmDivs<Instr::DIVS, M, Word>; });

    // On a model without these instructions the entries keep whatever they held before, which is
    // the illegal handler unless another family claims them.
    if (!m68020) return;

    // The 68020 extensions.
    forModes<QUARN_MODES_DATA>(parsePattern("0100 1100 00-- ----"),
                               [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMull<Instr::MULL, M, Long>; });
    // One handler covers signed and unsigned here, since that choice is in the extension word and
    // not in the opcode.
    forModes<QUARN_MODES_DATA>(parsePattern("0100 1100 01-- ----"),
                               [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmDivl<Instr::DIVL, M, Long>; });

    // Passes an index along with the size, because the size codes of CHK2 and CAS in bits 10-9
    // differ from each other: 00, 01, 10 for CHK2 and 01, 10, 11 for CAS.
    auto bySizePattern = [&](auto &&f) {
        f.template operator()<Byte>(0);
        f.template operator()<Word>(1);
        f.template operator()<Long>(2);
    };
    bySizePattern([&]<Size S>(int i) {
        static const char *const chk2[3] = {"0000 0000 11-- ----", "0000 0010 11-- ----", "0000 0100 11-- ----"};
        static const char *const cas[3] = {"0000 1010 11-- ----", "0000 1100 11-- ----", "0000 1110 11-- ----"};
        // A single registration serves both CHK2 and CMP2, as their opcodes are identical. Only
        // control modes are allowed, so postincrement and predecrement are absent.
        forModes<QUARN_MODES_CONTROL>(parsePattern(chk2[i]),
                                      [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmChkCmp2<Instr::CHK2, M, S>; });
        forModes<QUARN_MODES_MEM_ALT>(parsePattern(cas[i]),
                                      [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmCas<Instr::CAS, M, S>; });
    });
    // These two opcodes are the CAS word and long patterns with the immediate mode in bits 5-0.
    // The CAS list has no immediate mode, so the entries don't clash.
    dasm[parsePattern("0000 1100 1111 1100")] = &Quarn::dasmCas2<Instr::CAS2, Mode::IM, Word>;
    dasm[parsePattern("0000 1110 1111 1100")] = &Quarn::dasmCas2<Instr::CAS2, Mode::IM, Long>;

    // PACK and UNPK take the size codes 01 and 10 in the row where SBCD has 00. Bit 3 again
    // selects the predecrement form.
    pairs(parsePattern("1000 ---1 0100 0---"), &Quarn::dasmPackDn<Instr::PACK, Mode::DN, Word>);
    pairs(parsePattern("1000 ---1 0100 1---"), &Quarn::dasmPackPd<Instr::PACK, Mode::PD, Word>);
    pairs(parsePattern("1000 ---1 1000 0---"), &Quarn::dasmUnpkDn<Instr::UNPK, Mode::DN, Word>);
    pairs(parsePattern("1000 ---1 1000 1---"), &Quarn::dasmUnpkPd<Instr::UNPK, Mode::PD, Word>);
}

} // namespace zelvor::quarn
