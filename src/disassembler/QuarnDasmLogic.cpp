// Disassembler handlers of the logic and shift family and their registration.
#include "QuarnDasmTable.h"

namespace zelvor::quarn {

using dasmreg::isAlt;
using dasmreg::regX;
using dasmreg::regY;

namespace {

// The immediate of ANDI, ORI and EORI: a mask, so the alternative Motorola
// syntax shows it unsigned while the others show it signed at its size.
template <Size S> void writeLogicImmediate(StrWriter &str, u32 raw)
{
    // The raw value may still carry bits above size S, as a byte immediate sits in the low half of
    // a full extension word, so both branches reduce it to S first. For a byte mask read as
    // 0x00F0, the alternative syntax shows 240 and the others show -16, in whatever number format
    // the writer uses.
    str.writeChar('#');
    if (isAlt(str)) str.writeUValue(Quarn::clip<S>(raw));
    else str.writeValue(Quarn::SEXT<S>(raw));
}

} // namespace

//
// AND, OR, EOR
//

template <Instr I, Mode M, Size S> void Quarn::dasmAndEaRg(StrWriter &str, u32 &addr, u16 op) const
{
    // The decode consumes the address extension words and moves addr past them, so it must run
    // even for parts that print later. The register field in bits 2-0 belongs to the effective
    // address, while bits 11-9 name the data register.
    DasmEa src = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeEa<M, S>(src).writeSeparator().writeDn(regX(op));
}

// Mirror of dasmAndEaRg for the direction with bit 8 set: the same two fields are decoded, but the
// data register prints first because it is the source. EOR also comes through here with a data
// register as destination.
template <Instr I, Mode M, Size S> void Quarn::dasmAndRgEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa dst = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    str.writeDn(regX(op)).writeSeparator().writeEa<M, S>(dst);
}

//
// ANDI, ORI, EORI
//

template <Instr I, Mode M, Size S> void Quarn::dasmAndiRg(StrWriter &str, u32 &addr, u16 op) const
{
    // A long immediate takes two extension words, while byte and word both take one. For a byte
    // the upper half of that word is not part of the mask, and writeLogicImmediate drops it.
    u32 imm = S == Long ? dasmReadLong(addr) : dasmIncRead16(addr);
    writeDasmHead(str, I, S);
    writeLogicImmediate<S>(str, imm);
    str.writeSeparator().writeDn(regY(op));
}

// Used for memory destinations, where both operands can own extension words. The register form has
// its own handler because it has no address to decode.
template <Instr I, Mode M, Size S> void Quarn::dasmAndiEa(StrWriter &str, u32 &addr, u16 op) const
{
    // The immediate precedes the address extension words in the instruction stream. Decoding the
    // destination first would take the mask for a displacement or an absolute address.
    u32 imm = S == Long ? dasmReadLong(addr) : dasmIncRead16(addr);
    DasmEa dst = decodeEa<M, S>(addr, u16(regY(op)));
    writeDasmHead(str, I, S);
    writeLogicImmediate<S>(str, imm);
    // The memory form keeps its comma tight in every syntax but the alternative one.
    str.writeString(isAlt(str) ? ", " : ",").writeEa<M, S>(dst);
}

template <Instr I, Mode M, Size S> void Quarn::dasmAndiccr(StrWriter &str, u32 &addr, u16) const
{
    // The condition codes are one byte, but the immediate still occupies a whole word, so the
    // upper half is masked away here.
    u32 imm = dasmIncRead16(addr) & 0xFF;
    // The alternative syntax writes the CCR and SR forms without a size letter; the others show
    // the real operand size.
    writeDasmHead(str, I, isAlt(str) ? Unsized : Byte);
    writeLogicImmediate<Byte>(str, imm);
    str.writeSeparator().writeCCR();
}

template <Instr I, Mode M, Size S> void Quarn::dasmAndisr(StrWriter &str, u32 &addr, u16) const
{
    // Unlike the CCR form, all 16 bits count, since the status register is a full word.
    u32 imm = dasmIncRead16(addr);
    writeDasmHead(str, I, isAlt(str) ? Unsized : Word);
    writeLogicImmediate<Word>(str, imm);
    str.writeSeparator().writeSR();
}

//
// Shifts and rotates
//

template <Instr I, Mode M, Size S> void Quarn::dasmShiftRg(StrWriter &str, u32 &, u16 op) const
{
    // The count register is in bits 11-9 and the shifted register in bits 2-0. The instruction is
    // a single word, so the address parameter stays unused.
    writeDasmHead(str, I, S);
    str.writeDn(regX(op)).writeSeparator().writeDn(regY(op));
}

template <Instr I, Mode M, Size S> void Quarn::dasmShiftIm(StrWriter &str, u32 &, u16 op) const
{
    // The count is plain decimal whatever the number format: it is 1-8, not an address.
    writeDasmHead(str, I, S);
    // Three bits cannot hold 8, so a zero count field stands for it: 0xE140 is ASL.W #8,D0, while
    // 0xE340 is ASL.W #1,D0.
    str.writeImmediateDec(u32(regX(op) ? regX(op) : 8)).writeSeparator().writeDn(regY(op));
}

// Memory shifts exist only for words and move the operand by one bit, so there is no count to
// print and Word is used for decoding and suffix alike, independent of S.
template <Instr I, Mode M, Size S> void Quarn::dasmShiftEa(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa ea = decodeEa<M, Word>(addr, u16(regY(op)));
    writeDasmHead(str, I, Word);
    str.writeEa<M, Word>(ea);
}

//
// Registration
//

void Quarn::registerDasmLogic(int)
{

    // AND, OR <ea>,Dn; AND, OR, EOR Dn,<ea> (EOR also to Dn)
    auto eaRg = [&]<Instr I>(const char *pattern) {
        // The pattern leaves bits 7-6 open, and each pass puts one size encoding there. Size and
        // mode become template arguments, so the opcode alone selects a handler with both already
        // fixed.
        forSizes([&]<Size S>() {
            forRegs(u16(parsePattern(pattern) | sizeBits<S>()), 9, [&](u16 base) {
                forModes<QUARN_MODES_DATA>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAndEaRg<I, M, S>; });
            });
        });
    };
    auto rgEa = [&]<Instr I>(const char *pattern) {
        forSizes([&]<Size S>() {
            forRegs(u16(parsePattern(pattern) | sizeBits<S>()), 9, [&](u16 base) {
                auto put = [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAndRgEa<I, M, S>; };
                // Only EOR may have a data register as destination here. For AND and OR the
                // register-direct encodings with bit 8 set belong to other instructions, such as
                // ABCD, SBCD and EXG, and AND or OR between data registers uses the <ea>,Dn
                // direction instead.
                if constexpr (I == Instr::EOR) forModes<Mode::DN>(base, put);
                forModes<QUARN_MODES_MEM_ALT>(base, put);
            });
        });
    };
    // Bit 8 is the direction: clear puts the result in the data register, so 0xC041 is AND.W
    // D1,D0; set makes the effective address the destination, so 0xB583 is EOR.L D2,D3.
    eaRg.template operator()<Instr::AND>("1100 ---0 ---- ----");
    eaRg.template operator()<Instr::OR>("1000 ---0 ---- ----");
    rgEa.template operator()<Instr::AND>("1100 ---1 ---- ----");
    rgEa.template operator()<Instr::OR>("1000 ---1 ---- ----");
    rgEa.template operator()<Instr::EOR>("1011 ---1 ---- ----");

    // ANDI, ORI, EORI to Dn and memory, and the single CCR and SR opcodes
    auto imm = [&]<Instr I, Instr Ccr, Instr Sr>(const char *pattern, const char *ccr, const char *sr) {
        forSizes([&]<Size S>() {
            u16 base = u16(parsePattern(pattern) | sizeBits<S>());
            // Data registers and memory get separate handlers because their operand separators
            // differ and only memory needs an address decode.
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAndiRg<I, M, S>; });
            forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmAndiEa<I, M, S>; });
        });
        // The CCR and SR opcodes use the address field 111 100, which would otherwise mean an
        // immediate as destination. 0x003C sits in the byte range and 0x007C in the word range,
        // apart from the data-register and memory forms registered above.
        dasm[parsePattern(ccr)] = &Quarn::dasmAndiccr<Ccr, Mode::IM, Byte>;
        dasm[parsePattern(sr)] = &Quarn::dasmAndisr<Sr, Mode::IM, Word>;
    };
    imm.template operator()<Instr::ORI, Instr::ORICCR, Instr::ORISR>(
        "0000 0000 ---- ----", "0000 0000 0011 1100", "0000 0000 0111 1100");
    imm.template operator()<Instr::ANDI, Instr::ANDICCR, Instr::ANDISR>(
        "0000 0010 ---- ----", "0000 0010 0011 1100", "0000 0010 0111 1100");
    imm.template operator()<Instr::EORI, Instr::EORICCR, Instr::EORISR>(
        "0000 1010 ---- ----", "0000 1010 0011 1100", "0000 1010 0111 1100");

    // Shifts: 1110 cccd ssit tyyy (register and immediate count), 1110 0ttd 11ee eeee (memory)
    auto shift = [&]<Instr I>(const char *rg, const char *im, const char *ea) {
        // Sizes fill bits 7-6 with 00, 01 or 10. The remaining value 11 marks the memory forms,
        // which is why those are registered outside this loop.
        forSizes([&]<Size S>() {
            forRegs(u16(parsePattern(rg) | sizeBits<S>()), 9, [&](u16 base) {
                // The outer loop runs the count register in bits 11-9 and the inner one the target
                // in bits 2-0, giving 64 opcodes per size.
                forRegs(base, 0, [&](u16 op) { dasm[op] = &Quarn::dasmShiftRg<I, Mode::DN, S>; });
            });
            forRegs(u16(parsePattern(im) | sizeBits<S>()), 9, [&](u16 base) {
                forRegs(base, 0, [&](u16 op) { dasm[op] = &Quarn::dasmShiftIm<I, Mode::IM, S>; });
            });
        });
        forModes<QUARN_MODES_MEM_ALT>(parsePattern(ea), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmShiftEa<I, M, Word>; });
    };
    // Bit 8 set means left. In the register and immediate forms bit 5 chooses a count register
    // over a literal count, and bits 4-3 give the kind: 00 arithmetic, 01 logical, 10 rotate
    // through extend, 11 plain rotate. The memory pattern carries the same kind in bits 10-9, so
    // ROXL has 10 in both places.
    shift.template operator()<Instr::ASL>("1110 ---1 --10 0---", "1110 ---1 --00 0---", "1110 0001 11-- ----");
    shift.template operator()<Instr::ASR>("1110 ---0 --10 0---", "1110 ---0 --00 0---", "1110 0000 11-- ----");
    shift.template operator()<Instr::LSL>("1110 ---1 --10 1---", "1110 ---1 --00 1---", "1110 0011 11-- ----");
    shift.template operator()<Instr::LSR>("1110 ---0 --10 1---", "1110 ---0 --00 1---", "1110 0010 11-- ----");
    shift.template operator()<Instr::ROXL>("1110 ---1 --11 0---", "1110 ---1 --01 0---", "1110 0101 11-- ----");
    shift.template operator()<Instr::ROXR>("1110 ---0 --11 0---", "1110 ---0 --01 0---", "1110 0100 11-- ----");
    shift.template operator()<Instr::ROL>("1110 ---1 --11 1---", "1110 ---1 --01 1---", "1110 0111 11-- ----");
    shift.template operator()<Instr::ROR>("1110 ---0 --11 1---", "1110 ---0 --01 1---", "1110 0110 11-- ----");
}

} // namespace zelvor::quarn
