// Disassembler handlers of the data-movement family and their registration.
#include "QuarnDasmTable.h"
#include "../cpu/QuarnAvailability.h"

namespace zelvor::quarn {

using dasmreg::regX;
using dasmreg::regY;

//
// MOVE, MOVEA, MOVEQ
//

template <Mode D, Instr I, Mode M, Size S> void Quarn::dasmMoveTo(StrWriter &str, u32 &addr, u16 op) const
{
    // The source must be decoded first because its extension words come first in the stream. For
    // 0x3368 0x0004 0x0008, MOVE.W 4(A0),8(A1), the other order would give each register the wrong
    // displacement.
    DasmEa src = decodeEa<M, S>(addr, u16(regY(op)));
    // MOVE keeps its destination register in bits 11-9, apart from the usual address field, so it
    // is taken with regX and passed to the same decoder.
    DasmEa dst = decodeEa<D, S>(addr, u16(regX(op)));
    writeDasmHead(str, I, S);
    str.writeEa<M, S>(src).writeSeparator();
    str.writeEa<D, S>(dst);
}

// The dasmMove handlers each fix one destination mode and leave the work to dasmMoveTo. The table
// needs handlers whose template arguments are instruction, source mode and size, so the
// destination is part of the method instead. The digit is the destination mode number, up to 6.
template <Instr I, Mode M, Size S> void Quarn::dasmMove0(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::DN, I, M, S>(str, addr, op);
}
template <Instr I, Mode M, Size S> void Quarn::dasmMove2(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::AI, I, M, S>(str, addr, op);
}
template <Instr I, Mode M, Size S> void Quarn::dasmMove3(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::PI, I, M, S>(str, addr, op);
}
template <Instr I, Mode M, Size S> void Quarn::dasmMove4(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::PD, I, M, S>(str, addr, op);
}
template <Instr I, Mode M, Size S> void Quarn::dasmMove5(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::DI, I, M, S>(str, addr, op);
}
template <Instr I, Mode M, Size S> void Quarn::dasmMove6(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::IX, I, M, S>(str, addr, op);
}
// Mode number 7 uses its register field to tell the absolute forms apart, so the short and the
// long address need a handler each: dasmMove7 takes register field 0 and dasmMove8 takes 1.
template <Instr I, Mode M, Size S> void Quarn::dasmMove7(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::AW, I, M, S>(str, addr, op);
}
template <Instr I, Mode M, Size S> void Quarn::dasmMove8(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::AL, I, M, S>(str, addr, op);
}

// The same path with an address register as destination. It is registered only for word and long,
// as no byte form exists.
template <Instr I, Mode M, Size S> void Quarn::dasmMovea(StrWriter &str, u32 &addr, u16 op) const
{
    dasmMoveTo<Mode::AN, I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMoveq(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Unsized);
    // The cast to i8 brings out the sign of the data byte, which the processor extends to 32 bits:
    // 0x70FF prints as moveq with -1 and D0.
    str.writeChar('#').writeValue(i8(op & 0xFF)).writeSeparator().writeDn(regX(op));
}

//
// MOVEM, MOVEP
//

namespace {

// Bit i of the result is bit 15 - i of the mask (the -(An) register order).
constexpr u16 reverseMask(u16 m)
{
    // Needed because MOVEM stores to -(An) with the mask mirrored: bit 0 is then A7 and bit 15 is
    // D0, while in the other modes bit 0 is D0 and bit 15 is A7.
    u16 r = 0;
    for (int i = 0; i < 16; i++)
        if (m & (1 << i)) r = u16(r | 1 << (15 - i));
    return r;
}
// Compile-time check of the mirroring. A mask with all bits but bit 0 must lose bit 15 instead,
// and bit 15 alone must land on bit 0.
static_assert(reverseMask(0xFFFE) == 0x7FFF && reverseMask(0x8000) == 0x0001);

} // namespace

template <Instr I, Mode M, Size S> void Quarn::dasmMovemEaRg(StrWriter &str, u32 &addr, u16 op) const
{
    // The register mask directly follows the opcode, ahead of any address extension words, so it
    // has to be read before the address is decoded.
    u16 mask = dasmIncRead16(addr);
    DasmEa src = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeEa<M, S>(src).writeSeparator().writeMovemList(mask);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMovemRgEa(StrWriter &str, u32 &addr, u16 op) const
{
    u16 mask = dasmIncRead16(addr);
    DasmEa dst = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    // Only the predecrement mode stores its mask mirrored. Turning it round here lets
    // writeMovemList work with one order, D0 in bit 0. The loading direction needs no such step
    // because it has no -(An) form.
    str.writeMovemList(M == Mode::PD ? reverseMask(mask) : mask).writeSeparator().writeEa<M, S>(dst);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMovepDxEa(StrWriter &str, u32 &addr, u16 op) const
{
    // MOVEP knows only the displacement mode, so DI is written out here and M is not consulted.
    // The data register is in bits 11-9 and the address register in bits 2-0, in both directions.
    DasmEa dst = decodeEa<Mode::DI, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeDn(regX(op)).writeSeparator().writeEaDi_bw(dst);
}

template <Instr I, Mode M, Size S> void Quarn::dasmMovepEaDx(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa src = decodeEa<Mode::DI, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeEaDi_bw(src).writeSeparator().writeDn(regX(op));
}

//
// LEA, PEA, JMP, JSR
//

template <Instr I, Mode M, Size S> void Quarn::dasmLea(StrWriter &str, u32 &addr, u16 op) const
{
    // LEA computes an address and does not access the operand, so Long is a fixed choice for the
    // decoder and no size letter is printed.
    DasmEa src = decodeEa<M, Long>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    str.writeEa<M, Long>(src).writeSeparator().writeAn(regX(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmPea(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa ea = decodeEa<M, Long>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    str.writeEa<M, Long>(ea);
}

template <Instr I, Mode M, Size S> void Quarn::dasmJmp(StrWriter &str, u32 &addr, u16 op) const
{
    dasmPea<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmJsr(StrWriter &str, u32 &addr, u16 op) const
{
    dasmPea<I, M, S>(str, addr, op);
}

//
// EXG, EXT, SWAP, LINK, UNLK
//

template <Instr I, Mode M, Size S> void Quarn::dasmExgDxDy(StrWriter &str, u32 &, u16 op) const
{
    // The three EXG handlers differ only in the kind of register each field names; the field in
    // bits 11-9 prints first.
    writeDasmHead(str, I, Unsized);
    str.writeDn(regX(op)).writeSeparator().writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmExgAxAy(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Unsized);
    str.writeAn(regX(op)).writeSeparator().writeAn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmExgAxDy(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Unsized);
    // In the mixed form bits 11-9 hold the data register and bits 2-0 the address register,
    // whatever the order in the method's name suggests: 0xC38A exchanges D1 and A2.
    str.writeDn(regX(op)).writeSeparator().writeAn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmExt(StrWriter &str, u32 &, u16 op) const
{
    // S is the size of the result: the word form extends a byte to a word, the long form a word to
    // a long.
    writeDasmHead(str, I, S);
    str.writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmSwap(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Unsized);
    str.writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmLink(StrWriter &str, u32 &addr, u16 op) const
{
    // The two forms differ in displacement width and in when the size is shown, so the choice is
    // made at compile time from S.
    if constexpr (S == Long) {
        // The 68020 form: a 32-bit displacement; the size letter only in the GNU syntaxes.
        i32 disp = i32(dasmReadLong(addr));
        str.writeMnemonic(I);
        if (str.gnuLike()) str.writeChar('l');
        str.writeTab().writeAn(regY(op)).writeSeparator().writeChar('#').writeValue(disp);
        str.writeAvailability("; (2+)");
    } else {
        // The cast keeps the sign. Frames grow downward, so the usual displacement is negative:
        // 0xFFF8 must print as -8 and not as 65528.
        i16 disp = i16(dasmIncRead16(addr));
        writeDasmHead(str, I, str.gnuLike() ? Word : Unsized);
        str.writeAn(regY(op)).writeSeparator().writeChar('#').writeValue(disp);
    }
}

template <Instr I, Mode M, Size S> void Quarn::dasmUnlk(StrWriter &str, u32 &, u16 op) const
{
    writeDasmHead(str, I, Unsized);
    str.writeAn(regY(op));
}

//
// Registration
//

void Quarn::registerDasmMove(int model)
{
    // MOVE: 00ss rrrd ddmm mrrr, size 01 byte, 11 word, 10 long; no byte from An
    auto move = [&]<Size S>(u16 sizeBits) {
        // Picks the source modes by size: a byte cannot be read from an address register, so the
        // byte form leaves that mode out. Each destination below goes through this one rule.
        auto sources = [&](u16 base, auto &&put) {
            if constexpr (S == Byte) forModes<QUARN_MODES_DATA>(base, put);
            else forModes<QUARN_MODES_ALL>(base, put);
        };
        // Registers one destination mode for the eight destination registers. The handler argument
        // is a lambda that returns the method for a source mode M, since a template method cannot
        // be passed on without its arguments.
        auto toRegs = [&](const char *pattern, auto &&handler) {
            forRegs(u16(parsePattern(pattern) | sizeBits), 9, [&](u16 base) {
                sources(base, [&]<Mode M>(u16 op) { dasm[op] = handler.template operator()<M>(); });
            });
        };
        // The patterns differ in bits 8-6, the destination mode. Mode 001 is missing from this row
        // because it means MOVEA, which is registered separately below.
        toRegs("00-- ---0 00-- ----", []<Mode M>() -> DasmHandler { return &Quarn::dasmMove0<Instr::MOVE, M, S>; });
        toRegs("00-- ---0 10-- ----", []<Mode M>() -> DasmHandler { return &Quarn::dasmMove2<Instr::MOVE, M, S>; });
        toRegs("00-- ---0 11-- ----", []<Mode M>() -> DasmHandler { return &Quarn::dasmMove3<Instr::MOVE, M, S>; });
        toRegs("00-- ---1 00-- ----", []<Mode M>() -> DasmHandler { return &Quarn::dasmMove4<Instr::MOVE, M, S>; });
        toRegs("00-- ---1 01-- ----", []<Mode M>() -> DasmHandler { return &Quarn::dasmMove5<Instr::MOVE, M, S>; });
        toRegs("00-- ---1 10-- ----", []<Mode M>() -> DasmHandler { return &Quarn::dasmMove6<Instr::MOVE, M, S>; });
        // For absolute destinations bits 11-9 select short (000) or long (001) and name no
        // register, so they are fixed in the pattern and there is no loop over registers.
        sources(u16(parsePattern("00-- 0001 11-- ----") | sizeBits),
                [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMove7<Instr::MOVE, M, S>; });
        sources(u16(parsePattern("00-- 0011 11-- ----") | sizeBits),
                [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMove8<Instr::MOVE, M, S>; });
        // The MOVEA pattern already has bit 13 set, so the byte value 0x1000 would turn it into
        // 0x3040, the word form. This test keeps the byte pass from overwriting those entries.
        if constexpr (S != Byte)
            toRegs("001- ---0 01-- ----", []<Mode M>() -> DasmHandler { return &Quarn::dasmMovea<Instr::MOVEA, M, S>; });
    };
    // MOVE has its own size encoding in bits 13-12, with word above long, so the values are given
    // here and do not come from sizeBits.
    move.template operator()<Byte>(0x1000);
    move.template operator()<Word>(0x3000);
    move.template operator()<Long>(0x2000);

    // MOVEQ: 0111 rrr0 dddd dddd
    forRegs(parsePattern("0111 ---0 ---- ----"), 9, [&](u16 base) {
        // The data byte is part of the opcode, so all 256 values are entered for each of the eight
        // registers, 2048 entries in total.
        forField(base, 0, 8, [&](u16 op) { dasm[op] = &Quarn::dasmMoveq<Instr::MOVEQ, Mode::IM, Long>; });
    });

    // MOVEM: 0100 1d00 1see eeee, size in bit 6
    auto movem = [&]<Size S>(u16 sizeBit) {
        // Loading allows (An)+ and the PC-relative modes but not -(An). Storing, below, allows
        // -(An) but neither of the others. Bit 10 of the opcode tells the two directions apart.
        forModes<Mode::AI, Mode::PI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC>(
            u16(parsePattern("0100 1100 1--- ----") | sizeBit),
            [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMovemEaRg<Instr::MOVEM, M, S>; });
        forModes<Mode::AI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
            u16(parsePattern("0100 1000 1--- ----") | sizeBit),
            [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmMovemRgEa<Instr::MOVEM, M, S>; });
        // MOVEP: 0000 xxx1 ds00 1yyy
        forRegs(u16(parsePattern("0000 ---1 1-00 1---") | sizeBit), 9, [&](u16 base) {
            // Bit 7 set means register to memory, the reverse of the load pattern that follows.
            // The size is in bit 6, as in MOVEM, so both share this lambda and its sizeBit.
            forRegs(base, 0, [&](u16 op) { dasm[op] = &Quarn::dasmMovepDxEa<Instr::MOVEP, Mode::DI, S>; });
        });
        forRegs(u16(parsePattern("0000 ---1 0-00 1---") | sizeBit), 9, [&](u16 base) {
            forRegs(base, 0, [&](u16 op) { dasm[op] = &Quarn::dasmMovepEaDx<Instr::MOVEP, Mode::DI, S>; });
        });
    };
    movem.template operator()<Word>(0x00);
    movem.template operator()<Long>(0x40);

    // LEA, PEA, JMP, JSR on the control modes
    forRegs(parsePattern("0100 ---1 11-- ----"), 9, [&](u16 base) {
        // Control modes only: the instruction needs an address, which register-direct, immediate,
        // postincrement and predecrement operands do not supply.
        forModes<QUARN_MODES_CONTROL>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmLea<Instr::LEA, M, Long>; });
    });
    forModes<QUARN_MODES_CONTROL>(parsePattern("0100 1000 01-- ----"),
                                  [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmPea<Instr::PEA, M, Long>; });
    // JMP and JSR differ in bit 6 alone, set for JMP, so 0x4ED0 is a jump and 0x4E90 a call
    // through (A0).
    forModes<QUARN_MODES_CONTROL>(parsePattern("0100 1110 11-- ----"),
                                  [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmJmp<Instr::JMP, M, Long>; });
    forModes<QUARN_MODES_CONTROL>(parsePattern("0100 1110 10-- ----"),
                                  [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmJsr<Instr::JSR, M, Long>; });

    // EXG: 1100 xxx1 mmmm myyy
    auto pairs = [&](const char *pattern, DasmHandler h) {
        // Fills the 64 combinations of two register fields with one ready handler. No template
        // lambda is needed because neither mode nor size varies.
        forRegs(parsePattern(pattern), 9, [&](u16 base) { forRegs(base, 0, [&](u16 op) { dasm[op] = h; }); });
    };
    // These encodings lie in the space of AND Dn,<ea> with a register-direct address field. AND is
    // registered there for memory destinations only, so the two groups do not overwrite each
    // other.
    pairs("1100 ---1 0100 0---", &Quarn::dasmExgDxDy<Instr::EXG, Mode::IP, Long>);
    pairs("1100 ---1 0100 1---", &Quarn::dasmExgAxAy<Instr::EXG, Mode::IP, Long>);
    pairs("1100 ---1 1000 1---", &Quarn::dasmExgAxDy<Instr::EXG, Mode::IP, Long>);

    // EXT, SWAP, LINK, UNLK: one register in bits 2-0
    forRegs(parsePattern("0100 1000 1000 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmExt<Instr::EXT, Mode::DN, Word>; });
    forRegs(parsePattern("0100 1000 1100 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmExt<Instr::EXT, Mode::DN, Long>; });
    forRegs(parsePattern("0100 1000 0100 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmSwap<Instr::SWAP, Mode::DN, Word>; });
    forRegs(parsePattern("0100 1110 0101 0---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmLink<Instr::LINK, Mode::IP, Word>; });
    forRegs(parsePattern("0100 1110 0101 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmUnlk<Instr::UNLK, Mode::IP, Word>; });

    // The long form depends on the processor model. Where it is not available, this function
    // leaves its opcodes untouched, so they do not appear as LINK.
    if (isAvailable(model, Instr::LINK, Mode::IP, Long)) {
        // LINK.L: 0100 1000 0000 1yyy
        forRegs(parsePattern("0100 1000 0000 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmLink<Instr::LINK, Mode::IP, Long>; });
    }
}

} // namespace zelvor::quarn
