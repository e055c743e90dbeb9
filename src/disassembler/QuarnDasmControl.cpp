// Disassembler handlers of the program-control and system family and their
// registration.
#include "QuarnDasmTable.h"
#include "../cpu/QuarnConditions.h"
#include "../cpu/QuarnAvailability.h"

namespace zelvor::quarn {

using dasmreg::isAlt;
using dasmreg::regX;
using dasmreg::regY;

//
// Branches
//

template <Instr I, Size S> void Quarn::dasmBranch(StrWriter &str, u32 &addr, u16 op) const
{
    // Displacements count from the opcode address plus 2, but the word and long forms move addr
    // while reading. The base is therefore saved before any read.
    const u32 start = addr;
    u32 target;
    char letter;
    // A low byte of $FF reaches this form only in tables without long branches; elsewhere
    // registerDasmControl gives that slot to the Long form.
    if constexpr (S == Byte) {
        // The alternative Motorola syntax does not take $FF as a short displacement.
        if (isAlt(str) && (op & 0xFF) == 0xFF) return dasmRefuse(str, addr, start, op);
        // The displacement is sign-extended before the unsigned addition, which then wraps as
        // needed. For op $67FE at $1000, $FE becomes -2 and the target is $1000 + 2 - 2 = $1000,
        // the branch itself.
        target = start + 2 + u32(i32(i8(op & 0xFF)));
        letter = 's';
    } else if constexpr (S == Word) {
        target = start + 2 + u32(i32(i16(dasmIncRead16(addr))));
        letter = 'w';
    } else {
        // A 32-bit displacement already has the full width of an address, so it needs no sign
        // extension; a negative one works through the wrap of the unsigned sum.
        target = start + 2 + dasmReadLong(addr);
        letter = 'l';
    }
    str.writeMnemonic(I);
    // The GNU syntaxes append the size letter directly to the mnemonic, without a dot. The
    // Motorola syntaxes show no size, so short and word branches to the same target print alike.
    if (str.gnuLike()) str.writeChar(letter);
    str.writeTab().writeUValue(target);
    if constexpr (S == Long) str.writeAvailability("; (2+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmBra(StrWriter &str, u32 &addr, u16 op) const
{
    dasmBranch<I, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmBsr(StrWriter &str, u32 &addr, u16 op) const
{
    dasmBranch<I, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmBcc(StrWriter &str, u32 &addr, u16 op) const
{
    dasmBranch<I, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmDbcc(StrWriter &str, u32 &addr, u16 op) const
{
    u32 target = addr + 2 + u32(i32(i16(dasmIncRead16(addr))));
    // The Motorola syntaxes use the customary name dbra for the never-true condition; the GNU ones
    // keep the regular mnemonic.
    if (I == Instr::DBF && !str.gnuLike()) str.writeString("dbra");
    else str.writeMnemonic(I);
    str.writeTab().writeDn(regY(op)).writeSeparator().writeUValue(target);
}

//
// SR, CCR and USP moves
//

void Quarn::writeSysMoveHead(StrWriter &str, Instr i) const
{
    // The alternative Motorola syntax leaves out the size of these moves, the others show it as
    // word. All SR and CCR moves go through here so that they stay consistent.
    writeDasmHead(str, i, isAlt(str) ? Unsized : Word);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveToCcr(StrWriter &str, u32 &addr, u16 op) const
{
    // The operand is decoded as a word even for CCR: MOVE to CCR reads a word operand and uses its
    // low byte. The byte spelling below affects only how an immediate is printed, not how many
    // bytes are consumed.
    DasmEa src = decodeEa<M, Word>(addr, u16(regY(op)));
    writeSysMoveHead(str, I);
    // An immediate shows its low byte in the Motorola syntaxes, the whole word in the GNU ones.
    if constexpr (M == Mode::IM) {
        if (str.gnuLike()) str.writeEaIm_w(src);
        else str.writeEaIm_b(src);
    } else {
        str.writeEa<M, Word>(src);
    }
    str.writeSeparator().writeCCR();
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveToSr(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa src = decodeEa<M, Word>(addr, u16(regY(op)));
    writeSysMoveHead(str, I);
    str.writeEa<M, Word>(src).writeSeparator().writeSR();
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveSrEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa dst = decodeEa<M, Word>(addr, u16(regY(op)));
    writeSysMoveHead(str, I);
    str.writeSR().writeSeparator().writeEa<M, Word>(dst);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveSrRg(StrWriter &str, u32 &addr, u16 op) const
{
    // The register form is the general one with the mode fixed to DN, so both share one line
    // layout.
    dasmMoveSrEa<I, Mode::DN, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveUspAn(StrWriter &str, u32 &, u16 op) const
{
    // The head is written by hand because the size letter appears in the GNU syntaxes only.
    str.writeMnemonic(I);
    if (str.gnuLike()) str.writeChar('l');
    str.writeTab().writeUSP().writeSeparator().writeAn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveAnUsp(StrWriter &str, u32 &, u16 op) const
{
    str.writeMnemonic(I);
    if (str.gnuLike()) str.writeChar('l');
    str.writeTab().writeAn(regY(op)).writeSeparator().writeUSP();
}

//
// NOP, RESET, RTE, RTR, RTS, STOP, TRAP, TRAPV
//

template <Instr I, Mode M, Size S> void Quarn::dasmNop(StrWriter &str, u32 &, u16) const { str.writeMnemonic(I); }
// These instructions are a single word without operands: the line is just the mnemonic from I, and
// addr is not moved.
template <Instr I, Mode M, Size S> void Quarn::dasmReset(StrWriter &str, u32 &, u16) const { str.writeMnemonic(I); }
template <Instr I, Mode M, Size S> void Quarn::dasmRte(StrWriter &str, u32 &, u16) const { str.writeMnemonic(I); }
template <Instr I, Mode M, Size S> void Quarn::dasmRtr(StrWriter &str, u32 &, u16) const { str.writeMnemonic(I); }
template <Instr I, Mode M, Size S> void Quarn::dasmRts(StrWriter &str, u32 &, u16) const { str.writeMnemonic(I); }
template <Instr I, Mode M, Size S> void Quarn::dasmTrapv(StrWriter &str, u32 &, u16) const { str.writeMnemonic(I); }

template <Instr I, Mode M, Size S> void Quarn::dasmStop(StrWriter &str, u32 &addr, u16) const
{
    // The new status register value is shown as a signed word: $2700 stays positive, while $A700
    // prints as the negative value -$5900.
    i16 sr = i16(dasmIncRead16(addr));
    writeDasmHead(str, I, Unsized);
    str.writeChar('#').writeValue(sr);
}

template <Instr I, Mode M, Size S> void Quarn::dasmTrap(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Unsized);
    // The vector is the low four bits of the opcode, 0 to 15; $4E4F gives 15.
    str.writeChar('#').writeUValue(op & 0xF);
}

//
// 68010: MOVEC, MOVES, MOVE from CCR, BKPT, RTD
//

const char *Quarn::movecAvailability(u16 code)
{
    // The tag names the models that have the control register: "1+" means the 68010 and up, "2,3"
    // the 68020 and 68030 only. An unlisted code does not stop the line; it is marked with a
    // question mark.
    switch (code) {
    case 0x000: case 0x001: case 0x800: case 0x801: return "; (1+)";
    case 0x002: case 0x803: case 0x804: return "; (2+)";
    case 0x802: return "; (2,3)";
    case 0x003: case 0x004: case 0x005: case 0x006: case 0x007:
    case 0x805: case 0x806: case 0x807: return "; (4+)";
    default: return "; (?)";
    }
}

template <Instr I, Mode M, Size S> void Quarn::dasmMovecRcRx(StrWriter &str, u32 &addr, u16) const
{
    u16 ext = dasmIncRead16(addr);
    writeDasmHead(str, I, Unsized);
    // Bits 11-0 select the control register and bits 15-12 the general one, where bit 15 separates
    // address from data registers. Ext $8801 splits into code $801 and register 8, which is A0.
    str.writeControlReg(ext & 0xFFF).writeSeparator().writeRn(ext >> 12);
    str.writeAvailability(movecAvailability(ext & 0xFFF));
}

template <Instr I, Mode M, Size S> void Quarn::dasmMovecRxRc(StrWriter &str, u32 &addr, u16) const
{
    u16 ext = dasmIncRead16(addr);
    writeDasmHead(str, I, Unsized);
    // Same word layout as in dasmMovecRcRx, with the general register now the source and thus
    // printed first.
    str.writeRn(ext >> 12).writeSeparator().writeControlReg(ext & 0xFFF);
    str.writeAvailability(movecAvailability(ext & 0xFFF));
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoves(StrWriter &str, u32 &addr, u16 op) const
{
    // Both the extension word and the operand are read before the availability test, so the opcode
    // address must be kept for a refusal.
    const u32 start = addr;
    u16 ext = dasmIncRead16(addr);
    DasmEa ea = decodeEa<M, S>(addr, u16(regY(op)));
    // The 68000 has no MOVES, and bits 10-0 of its word must be zero; the
    // alternative Motorola syntax prints the instruction without asking.
    if (!isAlt(str) && !isAvailable(dasmModel, I, M, S, ext)) return dasmRefuse(str, addr, start, op);

    writeDasmHead(str, I, S);
    // Bit 11 gives the direction: set means register to memory. Ext $9800 has it set and register
    // 9, so A1 comes first; $1000 has it clear, so D1 is printed last as the destination.
    if (ext & 0x800) str.writeRn(ext >> 12).writeSeparator().writeEa<M, S>(ea);
    else str.writeEa<M, S>(ea).writeSeparator().writeRn(ext >> 12);
    str.writeAvailability("; (1+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveCcrEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa dst = decodeEa<M, Word>(addr, u16(regY(op)));
    writeSysMoveHead(str, I);
    str.writeCCR().writeSeparator().writeEa<M, Word>(dst);
    // Only the alternative syntax marks the 68010 instruction.
    if (isAlt(str)) str.writeString("; (1+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveCcrRg(StrWriter &str, u32 &addr, u16 op) const
{
    // The mode is fixed to DN so that the register form gets its layout and its tag from
    // dasmMoveCcrEa.
    dasmMoveCcrEa<I, Mode::DN, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmBkpt(StrWriter &str, u32 &, u16 op) const
{
    // The number is the low three bits of the opcode, 0 to 7. Each syntax spells it differently:
    // bare in the GNU ones, as an immediate in the Motorola ones, and with the model tag only in
    // the alternative one.
    const int vector = op & 7;
    writeDasmHead(str, I, Unsized);
    if (str.gnuLike()) {
        str.writeValue(vector);
    } else if (isAlt(str)) {
        str.writeImmediateDec(u32(vector)).writeString("; (1+)");
    } else {
        str.writeChar('#').writeUValue(u32(vector));
    }
}

template <Instr I, Mode M, Size S> void Quarn::dasmRtd(StrWriter &str, u32 &addr, u16) const
{
    // The displacement is signed, since it is added to the stack pointer: $FFFC prints as -4.
    i16 disp = i16(dasmIncRead16(addr));
    writeDasmHead(str, I, Unsized);
    str.writeChar('#').writeValue(disp).writeAvailability("; (1+)");
}

//
// 68020: CALLM, RTM, EXTB, TRAPcc
//

template <Instr I, Mode M, Size S> void Quarn::dasmCallm(StrWriter &str, u32 &addr, u16 op) const
{
    // The argument count word precedes the extension words of the operand, so it must be read
    // first. Only its low byte is shown, signed in the GNU syntaxes: $00F0 gives -16 there and 240
    // in the others.
    u16 ext = dasmIncRead16(addr);
    DasmEa ea = decodeEa<M, Long>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    str.writeChar('#');
    if (str.gnuLike()) str.writeValue(i8(ext & 0xFF));
    else str.writeUValue(ext & 0xFF);
    str.writeSeparator().writeEa<M, Long>(ea);
    str.writeAvailability("; (2)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmRtm(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Unsized);
    // Bit 3 separates address from data registers and bits 2-0 hold the number, so all four bits
    // go to writeRn: $06C9 means A1.
    str.writeRn(op & 0xF).writeAvailability("; (2)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmExtb(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Long);
    str.writeDn(regY(op)).writeAvailability("; (2+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmTrapcc(StrWriter &str, u32 &addr, u16) const
{
    // Byte stands for the form without an operand, as registerDasmControl sets it up for opmode
    // 100. It must return without reading, or the next instruction would be swallowed as an
    // operand.
    if constexpr (S == Byte) {
        str.writeMnemonic(I);
        if (!str.gnuLike()) str.writeTab().writeAvailability("; (2+)");
        return;
    } else {
        // The operand is data for the handler: unsigned in the Motorola syntaxes, signed in the GNU ones.
        u32 value = S == Long ? dasmReadLong(addr) : dasmIncRead16(addr);
        str.writeMnemonic(I);
        if (str.gnuLike()) str.writeChar(S == Long ? 'l' : 'w');
        str.writeTab().writeChar('#');
        // SEXT<S> widens from the size of the operand, so the word $FFFF gives -1 here, while the
        // Motorola branch prints 65535.
        if (str.gnuLike()) str.writeValue(SEXT<S>(value));
        else str.writeUValue(value);
        str.writeAvailability("; (2+)");
    }
}

//
// Registration
//

void Quarn::registerDasmControl(int model)
{
    // The long form of BRA is tested once and stands for BSR and every Bcc, since all of them
    // gained it together.
    const bool longBranch = isAvailable(model, Instr::BRA, Mode::IP, Long);

    // BRA, BSR, Bcc: 0110 cccc dddd dddd; 00 is the word form and, from the 68020 on, FF the long form
    cond::forConditionFields([&]<int field>() {
        constexpr Instr I = cond::bcc(field);
        // Fields 0 and 1, the always-true and never-true conditions, have no conditional branch:
        // their opcodes are BRA and BSR. The DBcc and TRAPcc entries below use all sixteen fields.
        auto handler = []<Size S>() -> DasmHandler {
            if constexpr (field == 0) return &Quarn::dasmBra<I, Mode::IP, S>;
            else if constexpr (field == 1) return &Quarn::dasmBsr<I, Mode::IP, S>;
            else return &Quarn::dasmBcc<I, Mode::IP, S>;
        };
        const u16 base = u16(parsePattern("0110 ---- ---- ----") | field << 8);
        // The byte handler first fills all 256 displacement slots, then the two special slots are
        // overwritten, so this order matters. For field 7, $6700 becomes the word form and $67FF
        // the long form; without long branches $67FF remains a short one with displacement -1.
        forField(base, 0, 8, [&](u16 op) { dasm[op] = handler.template operator()<Byte>(); });
        dasm[base] = handler.template operator()<Word>();
        if (longBranch) dasm[base | 0xFF] = handler.template operator()<Long>();

        // DBcc: 0101 cccc 1100 1yyy
        forRegs(u16(parsePattern("0101 ---- 1100 1---") | field << 8), 0,
                [&](u16 op) { dasm[op] = &Quarn::dasmDbcc<cond::dbcc(field), Mode::IP, Word>; });

        // TRAPcc: 0101 cccc 1111 1ooo with opmode 010 word, 011 long, 100 no operand
        constexpr Instr T = cond::trapcc(field);
        // Availability is checked per model, and the opmode is ORed into the low bits: for field 7
        // the base is $57F8, so the word form sits at $57FA, the long one at $57FB and the bare
        // one at $57FC.
        if (isAvailable(model, T)) {
            const u16 trap = u16(parsePattern("0101 ---- 1111 1000") | field << 8);
            dasm[trap | 2] = &Quarn::dasmTrapcc<T, Mode::IP, Word>;
            dasm[trap | 3] = &Quarn::dasmTrapcc<T, Mode::IP, Long>;
            dasm[trap | 4] = &Quarn::dasmTrapcc<T, Mode::IP, Byte>;
        }
    });

    // MOVE to CCR, MOVE to SR from data operands; MOVE from SR to data-alterable ones
    forModes<QUARN_MODES_DATA>(parsePattern("0100 0100 11-- ----"),
                               [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMoveToCcr<Instr::MOVETCCR, M, Word>; });
    forModes<QUARN_MODES_DATA>(parsePattern("0100 0110 11-- ----"),
                               [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMoveToSr<Instr::MOVETSR, M, Word>; });
    forModes<Mode::DN>(parsePattern("0100 0000 11-- ----"),
                       [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMoveSrRg<Instr::MOVEFSR, M, Word>; });
    forModes<QUARN_MODES_MEM_ALT>(parsePattern("0100 0000 11-- ----"),
                                  [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMoveSrEa<Instr::MOVEFSR, M, Word>; });

    // MOVE USP: 0100 1110 0110 dyyy
    forRegs(parsePattern("0100 1110 0110 1---"), 0,
            [&](u16 op) { dasm[op] = &Quarn::dasmMoveUspAn<Instr::MOVEUSP, Mode::IP, Long>; });
    // Bit 3 is the direction: clear moves An to USP, set moves USP to An, as registered just
    // above.
    forRegs(parsePattern("0100 1110 0110 0---"), 0,
            [&](u16 op) { dasm[op] = &Quarn::dasmMoveAnUsp<Instr::MOVEUSP, Mode::IP, Long>; });

    // These opcodes have no variable bits, so each takes one slot. Their mode and size arguments
    // merely complete the template signature; the handlers do not use them.
    dasm[parsePattern("0100 1110 0111 0000")] = &Quarn::dasmReset<Instr::RESET, Mode::IP, Long>;
    dasm[parsePattern("0100 1110 0111 0001")] = &Quarn::dasmNop<Instr::NOP, Mode::IP, Long>;
    dasm[parsePattern("0100 1110 0111 0010")] = &Quarn::dasmStop<Instr::STOP, Mode::IP, Word>;
    dasm[parsePattern("0100 1110 0111 0011")] = &Quarn::dasmRte<Instr::RTE, Mode::IP, Long>;
    dasm[parsePattern("0100 1110 0111 0101")] = &Quarn::dasmRts<Instr::RTS, Mode::IP, Long>;
    dasm[parsePattern("0100 1110 0111 0110")] = &Quarn::dasmTrapv<Instr::TRAPV, Mode::IP, Long>;
    dasm[parsePattern("0100 1110 0111 0111")] = &Quarn::dasmRtr<Instr::RTR, Mode::IP, Long>;
    forField(parsePattern("0100 1110 0100 ----"), 0, 4, [&](u16 op) { dasm[op] = &Quarn::dasmTrap<Instr::TRAP, Mode::IP, Long>; });

    // MOVES: 0000 1110 ssee eeee. Every table holds it: its handler refuses it
    // for the 68000 in all syntaxes but the alternative one.
    forSizes([&]<Size S>() {
        forModes<QUARN_MODES_MEM_ALT>(u16(parsePattern("0000 1110 ---- ----") | sizeBits<S>()),
                                      [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMoves<Instr::MOVES, M, S>; });
    });

    // From here on the entries depend on the model. A slot that is skipped keeps whatever the
    // table held before this method ran.
    if (isAvailable(model, Instr::MOVEFCCR)) {
        forModes<Mode::DN>(parsePattern("0100 0010 11-- ----"),
                           [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMoveCcrRg<Instr::MOVEFCCR, M, Word>; });
        forModes<QUARN_MODES_MEM_ALT>(parsePattern("0100 0010 11-- ----"),
                                      [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMoveCcrEa<Instr::MOVEFCCR, M, Word>; });
    }
    if (isAvailable(model, Instr::BKPT))
        forRegs(parsePattern("0100 1000 0100 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmBkpt<Instr::BKPT, Mode::IP, Long>; });
    if (isAvailable(model, Instr::RTD)) dasm[parsePattern("0100 1110 0111 0100")] = &Quarn::dasmRtd<Instr::RTD, Mode::IP, Long>;
    if (isAvailable(model, Instr::MOVEC)) {
        dasm[parsePattern("0100 1110 0111 1010")] = &Quarn::dasmMovecRcRx<Instr::MOVEC, Mode::IP, Long>;
        dasm[parsePattern("0100 1110 0111 1011")] = &Quarn::dasmMovecRxRc<Instr::MOVEC, Mode::IP, Long>;
    }

    if (isAvailable(model, Instr::EXTB)) {
        // EXTB.L: 0100 1001 1100 0yyy
        forRegs(parsePattern("0100 1001 1100 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmExtb<Instr::EXTB, Mode::DN, Long>; });
    }

    // CALLM and RTM exist on the 68020 alone.
    if (isAvailable(model, Instr::CALLM)) {
        forModes<QUARN_MODES_CONTROL>(parsePattern("0000 0110 11-- ----"),
                                      [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmCallm<Instr::CALLM, M, Long>; });
        // RTM occupies modes 0 and 1 of the CALLM pattern, $06C0 to $06CF. The control modes start
        // at $06D0, so neither registration overwrites the other.
        forField(parsePattern("0000 0110 1100 ----"), 0, 4, [&](u16 op) { dasm[op] = &Quarn::dasmRtm<Instr::RTM, Mode::IP, Long>; });
    }
}

} // namespace zelvor::quarn
