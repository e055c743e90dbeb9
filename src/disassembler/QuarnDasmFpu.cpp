// Disassembler handlers of the floating-point unit and their registration.
#include "QuarnDasmTable.h"
#include "../cpu/QuarnAvailability.h"

#include <array>

namespace zelvor::quarn {

using dasmreg::regY;

namespace {

constexpr const char *kIllegal = "; ILLEGAL";
constexpr const char *kLineF = "; opcode 1111";

// The arithmetic operations by opmode (bits 6-0 of the extension word);
// COUNT where no operation has the opmode.
struct FpuOperation {
    // COUNT marks an empty slot: dasmFGen prints such an opmode as a data word, so an operation
    // left out of the table never reaches dasmFpuOp.
    Instr instr = Instr::COUNT;
    // Tested against cpuModel while disassembling, not at registration, so the same dasm table can
    // print these operations or show data words depending on the executing model.
    bool only68040 = false;
};

// Builds the table at compile time, indexed directly by the 7-bit opmode. Opmodes 0x00, 0x40 and
// 0x44 have no entry because dasmFGen sends them to dasmFMove before it looks here.
constexpr std::array<FpuOperation, 128> makeFpuOperations()
{
    std::array<FpuOperation, 128> t{};
    auto set = [&](int opmode, Instr i, bool only68040 = false) { t[std::size_t(opmode)] = {i, only68040}; };
    set(0x01, Instr::FINT);    set(0x02, Instr::FSINH);   set(0x03, Instr::FINTRZ);  set(0x04, Instr::FSQRT);
    set(0x06, Instr::FLOGNP1); set(0x08, Instr::FETOXM1); set(0x09, Instr::FTANH);   set(0x0A, Instr::FATAN);
    set(0x0C, Instr::FASIN);   set(0x0D, Instr::FATANH);  set(0x0E, Instr::FSIN);    set(0x0F, Instr::FTAN);
    set(0x10, Instr::FETOX);   set(0x11, Instr::FTWOTOX); set(0x12, Instr::FTENTOX); set(0x14, Instr::FLOGN);
    set(0x15, Instr::FLOG10);  set(0x16, Instr::FLOG2);   set(0x18, Instr::FABS);    set(0x19, Instr::FCOSH);
    set(0x1A, Instr::FNEG);    set(0x1C, Instr::FACOS);   set(0x1D, Instr::FCOS);    set(0x1E, Instr::FGETEXP);
    set(0x1F, Instr::FGETMAN); set(0x20, Instr::FDIV);    set(0x21, Instr::FMOD);    set(0x22, Instr::FADD);
    set(0x23, Instr::FMUL);    set(0x24, Instr::FSGLDIV); set(0x25, Instr::FREM);    set(0x26, Instr::FSCALE);
    set(0x27, Instr::FSGLMUL); set(0x28, Instr::FSUB);    set(0x38, Instr::FCMP);    set(0x3A, Instr::FTST);
    // FSINCOS takes eight opmodes because the low three bits hold the cosine register; 0x31, for
    // example, names FP1.
    for (int m = 0x30; m <= 0x37; m++) set(m, Instr::FSINCOS);
    // Single- and double-rounding forms of the 68040.
    set(0x41, Instr::FSSQRT, true); set(0x45, Instr::FDSQRT, true); set(0x58, Instr::FSABS, true);
    set(0x5A, Instr::FSNEG, true);  set(0x5C, Instr::FDABS, true);  set(0x5E, Instr::FDNEG, true);
    set(0x60, Instr::FSDIV, true);  set(0x62, Instr::FSADD, true);  set(0x63, Instr::FSMUL, true);
    set(0x64, Instr::FDDIV, true);  set(0x66, Instr::FDADD, true);  set(0x67, Instr::FDMUL, true);
    set(0x68, Instr::FSSUB, true);  set(0x6C, Instr::FDSUB, true);
    return t;
}

constexpr auto kFpuOperations = makeFpuOperations();

// The top three bits select the instruction class. A u16 promotes to a non-negative int, so the
// shift alone yields 0 to 7 and no mask is needed. The extension word 0x5C00 gives class 2, format
// 7 and destination 0.
constexpr int fpuClass(u16 ext) { return ext >> 13; }
// Bits 12-10 change meaning with the class: the source format for class 2, the destination format
// for class 3, the source register for class 0, and the control register mask for classes 4 and 5.
constexpr int fpuFormat(u16 ext) { return (ext >> 10) & 7; }
// Bits 9-7 name the destination register, except in class 3, where the same bits name the register
// being stored.
constexpr int fpuDest(u16 ext) { return (ext >> 7) & 7; }

// The 8-bit list mask with its bits in reverse order.
constexpr u8 reversed(u8 m)
{
    u8 r = 0;
    // Bit i of the input moves to bit 7 - i. The shift binds tighter than the OR, so 0x80 >> i is
    // formed first and then merged into r.
    for (int i = 0; i < 8; i++)
        if (m & (1 << i)) r = u8(r | 0x80 >> i);
    return r;
}
static_assert(reversed(0x80) == 0x01 && reversed(0x0F) == 0xF0);

// Words of an immediate in each source format (l s x p w d b).
constexpr int kImmediateWords[8] = {2, 2, 6, 6, 1, 4, 1, 1};

} // namespace

//
// Operands
//

template <Mode M> void Quarn::writeFpuSource(StrWriter &str, u32 &addr, u16 op, int fmt) const
{
    // Only an immediate depends on the source format, since the format sets how many words follow
    // the extension word. These must be consumed even when the number is not shown, or the next
    // line would start inside the operand.
    if constexpr (M == Mode::IM) {
        switch (fmt) {
        case 0: str.writeChar('#').writeValue(i32(dasmReadLong(addr))); return;
        // A byte immediate fills a whole extension word but only its low half counts; 0x00FF
        // prints as -1.
        case 6: str.writeChar('#').writeValue(i8(dasmIncRead16(addr) & 0xFF)); return;
        case 4:
        case 7: str.writeEaIm_w(decodeEa<Mode::IM, Word>(addr, u16(regY(op)))); return;
        default:
            // Real numbers are not decoded: the placeholder stands for them.
            // Their words are read, exactly as many as the format has.
            for (int i = 0; i < kImmediateWords[fmt]; i += 2) dasmReadLong(addr);
            // Just formats 1, 2, 3 and 5 get here, and all have even word counts, so the loop
            // reads whole longs: one for single, two for double, three for extended and packed.
            str.writeString("#<fixme>");
            return;
        }
    } else {
        writeFpuOperand<M>(str, addr, op);
    }
}

template <Mode M> void Quarn::writeFpuOperand(StrWriter &str, u32 &addr, u16 op) const
{
    if constexpr (M == Mode::IP) {
        str.writeString("???");
    } else {
        DasmEa ea = decodeEa<M, Long>(addr, u16(regY(op)));
        str.writeEa<M, Long>(ea);
    }
}

//
// General instructions
//

template <Instr I, Mode M, Size S> void Quarn::dasmFGen(StrWriter &str, u32 &addr, u16 op) const
{
    // Look at the extension word; the piece that takes it reads it again.
    const u16 ext = dasmRead16(addr + 2);
    // Known at compile time for each instance. An address register cannot hold a floating-point
    // value, so classes 2, 3, 6 and 7 reject it, while the control register moves of classes 4 and
    // 5 let it through.
    constexpr bool an = M == Mode::AN, implied = M == Mode::IP;
    auto opmode = [&] {
        const int mode = ext & 0x7F;
        // The mask lets 0x00 and 0x40 through together; with 0x44 these are the plain,
        // single-rounding and double-rounding moves, which dasmFMove tells apart again.
        if ((mode & 0x3F) == 0 || mode == 0x44) return dasmFMove<M>(str, addr, op);
        const FpuOperation &f = kFpuOperations[std::size_t(mode)];
        // The single- and double-rounding forms follow the executing model.
        if (f.instr == Instr::COUNT || (f.only68040 && cpuModel != M68040)) return writeDataWord(str, op, kLineF, true);
        dasmFpuOp<M>(str, addr, op, f.instr);
    };
    // Class 0 is register to register and ignores the EA field, so any mode is accepted. Class 2
    // loads from an operand, 3 stores to one, 4 and 5 move control registers, 6 and 7 move lists
    // of data registers. Class 1 falls to the default. In the data word cases addr has not moved,
    // so the extension word is not consumed.
    switch (fpuClass(ext)) {
    case 0: return opmode();
    case 2:
        if (an || implied) return writeDataWord(str, op, kLineF, true);
        if ((ext >> 10) == 0x17) return dasmFMovecr<M>(str, addr, op);
        return opmode();
    case 3:
        if (an) return writeDataWord(str, op, kLineF, true);
        return dasmFMove<M>(str, addr, op);
    case 4:
    case 5: return dasmFMovem<M>(str, addr, op);
    case 6:
    case 7:
        if (an) return writeDataWord(str, op, kLineF, true);
        return dasmFMovem<M>(str, addr, op);
    default: return writeDataWord(str, op, kLineF, true);
    }
}

// Prints one arithmetic operation whose opmode dasmFGen has already looked up. Bit 14 separates
// class 2, with a formatted operand, from class 0, where the same three bits are the source
// register.
template <Mode M> void Quarn::dasmFpuOp(StrWriter &str, u32 &addr, u16 op, Instr i) const
{
    const u16 ext = dasmIncRead16(addr);
    str.writeMnemonic(i);
    if (ext & 0x4000) {
        str.writeSizeSuffix(fpuFormat(ext)).writeTab();
        writeFpuSource<M>(str, addr, op, fpuFormat(ext));
    } else {
        // Register to register is always extended precision.
        str.writeSizeSuffix(2).writeTab().writeFPn(fpuFormat(ext));
    }
    // FTST only sets condition codes, so its destination field is left out of the text.
    if (i == Instr::FTST) return;
    // FSINCOS names the cosine register (bits 2-0) before the sine register.
    if (i == Instr::FSINCOS) str.writeSeparator().writeFPn(ext & 7);
    // For FSINCOS this is the sine register: the extension word 0x0131 lists FP0 as source, FP1
    // for the cosine and FP2 for the sine.
    str.writeSeparator().writeFPn(fpuDest(ext));
}

// Covers both directions: class 3 stores a register, classes 0 and 2 load one.
template <Mode M> void Quarn::dasmFMove(StrWriter &str, u32 &addr, u16 op) const
{
    // Kept because addr moves on with the extension word, while a refusal needs the address of the
    // opcode. The check comes before any text is written, so no half-finished line is left behind.
    const u32 start = addr;
    const u16 ext = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtFPU(Instr::FMOVE, M, op, ext)) return dasmRefuse(str, addr, start, op);
    const int fmt = fpuFormat(ext);
    if (fpuClass(ext) == 3) {
        // Formats 3 and 7 are packed decimal with a static or a dynamic k-factor.
        str.writeMnemonic(Instr::FMOVE).writeSizeSuffix(fmt == 7 ? 3 : fmt).writeTab();
        // In a store the usual destination field holds the source register, hence the reversed
        // operand order.
        str.writeFPn(fpuDest(ext)).writeSeparator();
        writeFpuOperand<M>(str, addr, op);
        // The static k-factor is a signed 7-bit number in bits 6-0. Shifting left by one puts its
        // sign in bit 7 of the i8, and the arithmetic shift back restores the value: 0x7F becomes
        // 0xFE, then -2, then -1. The dynamic form names a data register in bits 6-4 instead.
        if (fmt == 3) str.writeString("{#").writeValue(i32(i8(u8(ext << 1))) >> 1).writeChar('}');
        else if (fmt == 7) str.writeSeparator().writeDn((ext >> 4) & 7);
        return;
    }
    const int mode = ext & 0x7F;
    str.writeMnemonic(mode == 0x40 ? Instr::FSMOVE : mode == 0x44 ? Instr::FDMOVE : Instr::FMOVE);
    if (fpuClass(ext) == 0) {
        str.writeSizeSuffix(2).writeTab().writeFPn(fmt);
    } else {
        str.writeSizeSuffix(fmt).writeTab();
        writeFpuSource<M>(str, addr, op, fmt);
    }
    str.writeSeparator().writeFPn(fpuDest(ext));
}

// Reached for class 2 with format 7, a format value that here means the constant ROM. Bits 6-0 are
// the ROM offset, not an opmode. The Motorola syntaxes accept any EA field dasmFGen lets through
// but read no operand words for it.
template <Mode M> void Quarn::dasmFMovecr(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 ext = dasmIncRead16(addr);
    // The constant ROM takes no operand: the GNU syntaxes want an EA field of 0.
    if (str.gnuLike() && (op & 0x3F) != 0) return dasmRefuse(str, addr, start, op);
    str.writeMnemonic(Instr::FMOVECR).writeSizeSuffix(2).writeTab();
    str.writeChar('#').writeUValue(ext & 0x7F).writeSeparator().writeFPn(fpuDest(ext));
}

// Handles two layouts: classes 4 and 5 carry a 3-bit control register mask, classes 6 and 7 an
// 8-bit data register mask or the number of a data register holding it. In both pairs the even
// class loads registers and the odd class stores them.
template <Mode M> void Quarn::dasmFMovem(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 ext = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtFPU(Instr::FMOVEM, M, op, ext)) return dasmRefuse(str, addr, start, op);
    const int cls = fpuClass(ext);
    if (cls <= 5) {
        // Control registers: one long each; "fmove" names one register (or none).
        const u8 regs = u8(fpuFormat(ext));
        // True exactly for masks with more than one bit set: 3, 5, 6 and 7. Masks 0, 1, 2 and 4
        // print as "fmove".
        const bool several = regs == 3 || regs >= 5;
        str.writeMnemonic(several ? Instr::FMOVEM : Instr::FMOVE).writeSizeSuffix(0).writeTab();
        // An empty list is "{}" in every syntax, so the line never ends in a
        // bare separator or starts its operands with one.
        auto writeList = [&] {
            if (regs == 0) str.writeString("{}");
            else str.writeFPControlList(regs);
        };
        if (cls == 4) {
            writeFpuOperand<M>(str, addr, op);
            str.writeSeparator();
            writeList();
        } else {
            writeList();
            str.writeSeparator();
            writeFpuOperand<M>(str, addr, op);
        }
        return;
    }
    str.writeMnemonic(Instr::FMOVEM).writeSizeSuffix(2).writeTab();
    auto writeList = [&] {
        // Bits 12-11 choose the form of the list. An odd value means the mask is in a data
        // register known only at run time, so the register is printed instead of a list.
        const int listMode = (ext >> 11) & 3;
        if (listMode & 1) {
            str.writeDn((ext >> 4) & 7);
            return;
        }
        // The predecrement form has FP0 in bit 0, the other static form has FP0 in bit 7.
        // Reversing the latter gives writeFPRegList one bit order: a mask byte of 0x80 in list
        // mode 2 becomes 0x01, FP0.
        const u8 mask = listMode == 2 ? reversed(u8(ext)) : u8(ext);
        if (mask == 0) str.writeChar('#').writeDecUnsigned(0);
        else str.writeFPRegList(mask);
    };
    if (cls == 6) {
        writeFpuOperand<M>(str, addr, op);
        str.writeSeparator();
        writeList();
    } else {
        writeList();
        str.writeSeparator();
        writeFpuOperand<M>(str, addr, op);
    }
}

//
// Conditionals, FSAVE, FRESTORE
//

template <Instr I, Mode M, Size S> void Quarn::dasmFBcc(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const int cond = op & 0x1F;
    if constexpr (S == Word) {
        // Reading the displacement leaves addr on that word, which is also the base of the branch.
        // With the opcode at 0x1000, a displacement of 0xFFFE is -2 and gives 0x1000, a branch to
        // itself.
        const i16 disp = i16(dasmIncRead16(addr));
        // FBF with a zero displacement is FNOP.
        if (cond == 0 && disp == 0) {
            str.writeMnemonic(Instr::FNOP);
            if (str.gnuLike()) str.writeChar(' ');
            return;
        }
        str.writeMnemonic(I).writeFPCondition(cond).writeTab().writeUValue(addr + u32(i32(disp)));
    } else {
        // A long displacement moves addr past the branch base, so the target is computed from
        // start + 2 rather than addr. The u32 addition wraps, which makes backward displacements
        // work without a cast.
        const u32 disp = dasmReadLong(addr);
        str.writeMnemonic(I).writeFPCondition(cond).writeIntSizeSuffix(Long).writeTab().writeUValue(start + 2 + disp);
    }
}

template <Instr I, Mode M, Size S> void Quarn::dasmFDbcc(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 cond = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtFPU(I, M, op, cond)) return dasmRefuse(str, addr, start, op);
    const i16 disp = i16(dasmIncRead16(addr));
    str.writeMnemonic(I).writeFPConditionMasked(cond).writeTab().writeDn(regY(op)).writeSeparator();
    // The base is the displacement word, two words after the opcode. From 0x1000 addr is now
    // 0x1004, so a displacement of -4 loops back to 0x1000. Reading anything more before this line
    // would shift the target.
    str.writeUValue(addr + u32(i32(disp)));
}

template <Instr I, Mode M, Size S> void Quarn::dasmFScc(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 cond = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtFPU(I, M, op, cond)) return dasmRefuse(str, addr, start, op);
    // The condition word precedes the extension words of the address, so it must be read first.
    DasmEa ea = decodeEa<M, Byte>(addr, u16(regY(op)));
    str.writeMnemonic(I).writeFPConditionMasked(cond).writeTab().writeEa<M, Byte>(ea);
}

template <Instr I, Mode M, Size S> void Quarn::dasmFTrapcc(StrWriter &str, u32 &addr, u16 op) const
{
    const u32 start = addr;
    const u16 cond = dasmIncRead16(addr);
    if (str.gnuLike() && !isValidExtFPU(I, M, op, cond)) return dasmRefuse(str, addr, start, op);
    str.writeMnemonic(I).writeFPConditionMasked(cond);
    if constexpr (S == Unsized) {
        str.writeChar(' ');
    } else {
        // The word operand is sign-extended so that both sizes share one signed print: 0xFFFF
        // shows as -1.
        const i32 value = S == Long ? i32(dasmReadLong(addr)) : i32(i16(dasmIncRead16(addr)));
        str.writeIntSizeSuffix(S).writeTab().writeChar('#').writeValue(value);
    }
}

template <Instr I, Mode M, Size S> void Quarn::dasmFSave(StrWriter &str, u32 &addr, u16 op) const
{
    // FSAVE has no extension word of its own, so address decoding begins straight after the
    // opcode. The mnemonic gets no size suffix, and Word serves only as the template argument of
    // the address helpers.
    DasmEa ea = decodeEa<M, Word>(addr, u16(regY(op)));
    str.writeMnemonic(I).writeTab().writeEa<M, Word>(ea);
}

template <Instr I, Mode M, Size S> void Quarn::dasmFRestore(StrWriter &str, u32 &addr, u16 op) const
{
    DasmEa ea = decodeEa<M, Word>(addr, u16(regY(op)));
    str.writeMnemonic(I).writeTab().writeEa<M, Word>(ea);
}

//
// Registration
//

void Quarn::registerDasmFpu(int model)
{
    // The FPU is registered for the 68040 alone.
    if (model != M68040) return;

    // FBcc: 1111 0010 1s0c cccc, word and long displacement
    forField(parsePattern("1111 0010 100- ----"), 0, 5, [&](u16 op) { dasm[op] = &Quarn::dasmFBcc<Instr::FBcc, Mode::IP, Word>; });
    forField(parsePattern("1111 0010 110- ----"), 0, 5, [&](u16 op) { dasm[op] = &Quarn::dasmFBcc<Instr::FBcc, Mode::IP, Long>; });

    // General instructions: 1111 0010 00ee eeee, Mode 12 where the field names no mode
    const u16 general = parsePattern("1111 0010 00-- ----");
    // Fills all 64 EA values with the Mode::IP instance first; the next statement overwrites those
    // that name a real mode. Swapping the two would turn every general instruction into the IP
    // form.
    forField(general, 0, 6, [&](u16 op) { dasm[op] = &Quarn::dasmFGen<Instr::cpGEN, Mode::IP, Unsized>; });
    forModes<QUARN_MODES_ALL>(general, [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmFGen<Instr::cpGEN, M, Unsized>; });

    // FRESTORE 1111 0011 01ee eeee; FSAVE 1111 0011 00ee eeee
    forModes<Mode::AI, Mode::PI, Mode::DI, Mode::IX, Mode::AW, Mode::AL, Mode::DIPC, Mode::IXPC>(
        parsePattern("1111 0011 01-- ----"), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmFRestore<Instr::FRESTORE, M, Word>; });
    // FSAVE writes downwards and so takes predecrement but not postincrement or PC-relative modes;
    // FRESTORE above reads and takes the opposite set.
    forModes<Mode::AI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
        parsePattern("1111 0011 00-- ----"), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmFSave<Instr::FSAVE, M, Word>; });

    // FTRAPcc: 1111 0010 0111 1ooo with ooo 010 word, 011 long, 100 no operand
    dasm[parsePattern("1111 0010 0111 1010")] = &Quarn::dasmFTrapcc<Instr::FTRAPcc, Mode::IP, Word>;
    dasm[parsePattern("1111 0010 0111 1011")] = &Quarn::dasmFTrapcc<Instr::FTRAPcc, Mode::IP, Long>;
    // The FTRAPcc opcodes use EA mode 7 with registers 2 to 4, outside the (xxx).w and (xxx).l
    // slots that FScc claims at registers 0 and 1.
    dasm[parsePattern("1111 0010 0111 1100")] = &Quarn::dasmFTrapcc<Instr::FTRAPcc, Mode::IP, Unsized>;

    // FScc 1111 0010 01ee eeee on the data-alterable modes; FDBcc 1111 0010 0100 1rrr
    forModes<Mode::DN, Mode::AI, Mode::PI, Mode::PD, Mode::DI, Mode::IX, Mode::AW, Mode::AL>(
        parsePattern("1111 0010 01-- ----"), [&]<Mode M>(u16 op) { dasm[op] = &Quarn::dasmFScc<Instr::FScc, M, Byte>; });
    // FDBcc occupies the address-register slots, which the FScc mode list leaves out, so neither
    // registration overwrites the other.
    forRegs(parsePattern("1111 0010 0100 1---"), 0, [&](u16 op) { dasm[op] = &Quarn::dasmFDbcc<Instr::FDBcc, Mode::IP, Word>; });
}

} // namespace zelvor::quarn
