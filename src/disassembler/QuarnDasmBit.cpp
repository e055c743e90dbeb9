// Disassembler handlers of the bit family and their registration.
#include "QuarnDasmTable.h"
#include "../cpu/QuarnConditions.h"
#include "../cpu/QuarnAvailability.h"

namespace zelvor::quarn {

using dasmreg::regX;
using dasmreg::regY;

//
// BTST, BCHG, BCLR, BSET
//

template <Instr I, Mode M, Size S> void Quarn::dasmBitDxDy(StrWriter &str, u32 &, u16 op) const
{
    // No extension word is read, so addr stays as it is. Both operands come from op: $0300 holds 1
    // in bits 11-9 and 0 in bits 2-0, so BTST shows D1 first and D0 second.
    writeDasmHead(str, I, Unsized);
    str.writeDn(regX(op)).writeSeparator().writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmBitDxEa(StrWriter &str, u32 &addr, u16 op) const
{
    // Byte is the size because a bit operation on memory works on a single byte. It also selects
    // how the immediate operand that BTST accepts is decoded and printed.
    DasmEa dst = decodeEa<M, Byte>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    str.writeDn(regX(op)).writeSeparator().writeEa<M, Byte>(dst);
}

namespace {

// The bit number word: only its low byte counts, printed like a byte immediate.
void writeBitNumber(StrWriter &str, u16 word)
{
    str.writeChar('#');
    // The mask drops the high byte, then the GNU syntaxes show the rest as signed and the others
    // as unsigned: word $00FF gives -1 in the first case and 255 in the second, while $0107 gives
    // 7 in both.
    if (str.gnuLike()) str.writeValue(i8(word & 0xFF));
    else str.writeUValue(word & 0xFF);
}

} // namespace

template <Instr I, Mode M, Size S> void Quarn::dasmBitImDy(StrWriter &str, u32 &addr, u16 op) const
{
    u16 bit = dasmIncRead16(addr);
    writeDasmHead(str, I, Unsized);
    writeBitNumber(str, bit);
    str.writeSeparator().writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmBitImEa(StrWriter &str, u32 &addr, u16 op) const
{
    // The bit number word directly follows the opcode, and the extension words of the operand come
    // after it. This read must therefore precede decodeEa; swapped, a displacement would be taken
    // for the bit number.
    u16 bit = dasmIncRead16(addr);
    DasmEa dst = decodeEa<M, Byte>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    writeBitNumber(str, bit);
    str.writeSeparator().writeEa<M, Byte>(dst);
}

//
// Scc, TAS
//

template <Instr I, Mode M, Size S> void Quarn::dasmSccRg(StrWriter &str, u32 &, u16 op) const
{
    // The condition is not looked up in op. Each condition is registered with its own I, which
    // alone selects the mnemonic.
    writeDasmHead(str, I, Unsized);
    str.writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmSccEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa ea = decodeEa<M, Byte>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    str.writeEa<M, Byte>(ea);
}

template <Instr I, Mode M, Size S> void Quarn::dasmTasRg(StrWriter &str, u32 &addr, u16 op) const
{
    dasmSccRg<I, M, S>(str, addr, op);
}

template <Instr I, Mode M, Size S> void Quarn::dasmTasEa(StrWriter &str, u32 &addr, u16 op) const
{
    dasmSccEa<I, M, S>(str, addr, op);
}

//
// Bit fields
//

namespace {

// Bits 14-12 of the extension word: a destination, a source or reserved.
constexpr bool hasDestination(Instr i) { return i == Instr::BFEXTS || i == Instr::BFEXTU || i == Instr::BFFFO; }
// BFINS joins the three destination forms because its bits 14-12 name the source register. The
// reserved-bit test in dasmBitFieldEa relies on this: with a register only bit 15 must be clear,
// without one bits 15-12 must be.
constexpr bool hasRegister(Instr i) { return hasDestination(i) || i == Instr::BFINS; }

} // namespace

void Quarn::writeBitField(StrWriter &str, u16 ext) const
{
    // Offset and width are plain decimal in every syntax and number format.
    auto offset = [&] {
        // Bit 11 tells whether the offset is a data register in bits 8-6 or a number from 0 to 31
        // in bits 10-6. With ext $0088 it is clear, and $0088 >> 6 gives offset 2.
        if (ext & 0x800) str.writeDn((ext >> 6) & 7);
        else str.writeDecSigned((ext >> 6) & 31);
    };
    if (str.gnuLike()) {
        str.writeChar(',');
        offset();
        str.writeChar(',');
        // Bit 5 plays the same role for the width: a register in bits 2-0 or a number in bits 4-0.
        // The number is printed as encoded, so a zero field shows as 0 here.
        if (ext & 0x20) str.writeDn(ext & 7);
        else str.writeDecSigned(ext & 31);
        return;
    }
    str.writeString(" {");
    offset();
    str.writeChar(':');
    // A zero width field encodes 32 bits, and this branch spells that out. Ext $0088 ends up as "
    // {2:8}", and $0080 as " {2:32}".
    if (ext & 0x20) str.writeDn(ext & 7);
    else str.writeDecSigned((ext & 31) ? (ext & 31) : 32);
    str.writeChar('}');
}

template <Instr I, Mode M, Size S> void Quarn::dasmBitFieldEa(StrWriter &str, u32 &addr, u16 op) const
{
    // The read below advances addr, so the opcode address is kept for dasmRefuse, which needs it
    // when the word is rejected.
    const u32 start = addr;
    u16 ext = dasmIncRead16(addr);
    // The GNU syntaxes take an extension word with reserved bits for data.
    if (str.gnuLike() && (ext & (hasRegister(I) ? 0x8000 : 0xF000))) return dasmRefuse(str, addr, start, op);

    DasmEa ea = decodeEa<M, Long>(addr, u16(regY(op)));
    writeDasmHead(str, I, Unsized);
    // The source register of BFINS stands before the operand, whereas the destination of BFEXTS,
    // BFEXTU and BFFFO follows the field. With ext $3088 either one is D3, taken from bits 14-12.
    if constexpr (I == Instr::BFINS) str.writeDn((ext >> 12) & 7).writeSeparator();
    str.writeEa<M, Long>(ea);
    writeBitField(str, ext);
    if constexpr (hasDestination(I)) str.writeSeparator().writeDn((ext >> 12) & 7);
    str.writeAvailability("; (2+)");
}

template <Instr I, Mode M, Size S> void Quarn::dasmBitFieldDn(StrWriter &str, u32 &addr, u16 op) const
{
    dasmBitFieldEa<I, Mode::DN, S>(str, addr, op);
}

//
// Registration
//

void Quarn::registerDasmBit(int model)
{
    // BTST, BCHG, BCLR, BSET: bit number in Dx (0000 xxx1 ttee eeee) or in a word (0000 1000 ttee eeee)
    auto bit = [&]<Instr I>(const char *dx, const char *im) {
        // The outer loop fills in Dx at bit 9 and hands each base to the mode loops, which fill in
        // the low six bits. Mode 1 is left out, since address registers are not valid operands
        // here.
        forRegs(parsePattern(dx), 9, [&](u16 base) {
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitDxDy<I, M, Byte>; });
            forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitDxEa<I, M, Byte>; });
            // BTST only reads its operand, so it alone accepts PC-relative and immediate ones; the
            // other three write the changed bit back.
            if constexpr (I == Instr::BTST)
                forModes<Mode::DIPC, Mode::IXPC, Mode::IM>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitDxEa<I, M, Byte>; });
        });
        u16 base = parsePattern(im);
        forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitImDy<I, M, Byte>; });
        forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitImEa<I, M, Byte>; });
        if constexpr (I == Instr::BTST)
            forModes<Mode::DIPC, Mode::IXPC>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitImEa<I, M, Byte>; });
    };
    // The instruction is a template parameter of the lambda and cannot be deduced from the
    // arguments, hence the explicit operator() call.
    bit.template operator()<Instr::BTST>("0000 ---1 00-- ----", "0000 1000 00-- ----");
    bit.template operator()<Instr::BCHG>("0000 ---1 01-- ----", "0000 1000 01-- ----");
    bit.template operator()<Instr::BCLR>("0000 ---1 10-- ----", "0000 1000 10-- ----");
    bit.template operator()<Instr::BSET>("0000 ---1 11-- ----", "0000 1000 11-- ----");

    // Scc: 0101 cccc 11ee eeee on the data-alterable modes (mode 1 is DBcc)
    cond::forConditionFields([&]<int field>() {
        constexpr Instr I = cond::scc(field);
        u16 base = u16(parsePattern("0101 ---- 11-- ----") | field << 8);
        forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmSccRg<I, M, Byte>; });
        forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmSccEa<I, M, Byte>; });
    });

    // TAS: 0100 1010 11ee eeee; $4AFC (mode 7, register 4) stays the ILLEGAL word
    forModes<Mode::DN>(parsePattern("0100 1010 11-- ----"), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmTasRg<Instr::TAS, M, Byte>; });
    forModes<QUARN_MODES_MEM_ALT>(parsePattern("0100 1010 11-- ----"),
                                  [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmTasEa<Instr::TAS, M, Byte>; });

    // Everything below this return is registered only for models with bit fields. Entries meant
    // for all models must go above it.
    if (!isAvailable(model, Instr::BFTST)) return;

    // Bit fields: 1110 1ttt 11ee eeee on Dn and the control modes (the reading ones also PC-relative)
    auto field = [&]<Instr I>(const char *pattern) {
        u16 base = parsePattern(pattern);
        forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitFieldDn<I, M, Long>; });
        forModes<Mode::AI, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(base,
            [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitFieldEa<I, M, Long>; });
        // These four leave their operand unchanged, which is why they may also address it relative
        // to the PC.
        if constexpr (I == Instr::BFEXTS || I == Instr::BFEXTU || I == Instr::BFFFO || I == Instr::BFTST)
            forModes<Mode::DIPC, Mode::IXPC>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmBitFieldEa<I, M, Long>; });
    };
    field.template operator()<Instr::BFTST>("1110 1000 11-- ----");
    field.template operator()<Instr::BFEXTU>("1110 1001 11-- ----");
    field.template operator()<Instr::BFCHG>("1110 1010 11-- ----");
    field.template operator()<Instr::BFEXTS>("1110 1011 11-- ----");
    field.template operator()<Instr::BFCLR>("1110 1100 11-- ----");
    field.template operator()<Instr::BFFFO>("1110 1101 11-- ----");
    field.template operator()<Instr::BFSET>("1110 1110 11-- ----");
    field.template operator()<Instr::BFINS>("1110 1111 11-- ----");
}

} // namespace zelvor::quarn
