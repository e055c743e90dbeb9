// Instruction availability by model and extension-word checks.
#include "QuarnAvailability.h"

#include <gtest/gtest.h>

using namespace zelvor::quarn;

namespace {

// One extension-word check: instruction, mode, opcode, extension word, verdict.
struct ExtCase {
    Instr i;
    Mode m;
    // ext holds a single 16-bit word, so a row suits instructions with one extension word. The
    // CAS2 checks in ExtensionChecks pass both of their words packed into one 32-bit argument,
    // such as 0x01C701C7, which would be cut off here.
    u16 op, ext;
    bool valid;
};

} // namespace

TEST(Availability, MasksAndTexts)
{
    // Bit n of a mask stands for model n. 0x1FE has bits 1 to 8 set and bit 0 clear, so model 0
    // lacks the instruction, and 0x1FF names all nine models. The text form counts processor
    // families instead: its 1 is the 68010, and the 4 of CINV is the 68040.
    EXPECT_EQ(availabilityMask(Instr::MOVEFCCR), 0x1FE);
    EXPECT_EQ(availabilityText(Instr::MOVEFCCR, Mode::DN, Word, 0), "(1+)");
    EXPECT_EQ(availabilityText(Instr::CALLM, Mode::AI, Unsized, 0), "(2)");
    EXPECT_EQ(availabilityText(Instr::cpGEN, Mode::IP, Unsized, 0), "(2-3)");
    EXPECT_EQ(availabilityText(Instr::CINV, Mode::IP, Unsized, 0), "(4+)");
    EXPECT_EQ(availabilityText(Instr::MOVE, Mode::DN, Word, 0), "(?)");
    EXPECT_EQ(availabilityText(Instr::BFTST, Mode::DN, Unsized, 0), "(2+)");
    // FADD expects bit 8 alone, FSIN an empty mask that no model satisfies, and PMOVE 0x1A0, which
    // is bits 5, 7 and 8. A mask may have gaps, so a lowest and a highest model could not replace
    // it.
    EXPECT_EQ(availabilityMask(Instr::FADD), 0x100);
    EXPECT_EQ(availabilityMask(Instr::FSIN), 0x000);
    EXPECT_EQ(availabilityMask(Instr::PMOVE), 0x1A0);
    EXPECT_EQ(availabilityMask(Instr::ABCD_LOOP), 0x1FF);
}

// The same instruction gets a different answer by mode and size. A long branch displacement starts
// with the EC020 while the word form exists from the 68000 on; PC-relative CMPI starts with the
// 68010; TST of an address register or an immediate needs the 68020. Accepted and refused cases
// alternate, so a blanket answer cannot pass.
TEST(Availability, ModeAndSizeRefinements)
{
    EXPECT_FALSE(isAvailable(M68000, Instr::BRA, Mode::IP, Long));
    EXPECT_FALSE(isAvailable(M68010, Instr::BRA, Mode::IP, Long));
    EXPECT_TRUE(isAvailable(M68EC020, Instr::BRA, Mode::IP, Long));
    EXPECT_TRUE(isAvailable(M68000, Instr::BRA, Mode::IP, Word));
    EXPECT_FALSE(isAvailable(M68000, Instr::CMPI, Mode::DIPC, Word));
    EXPECT_TRUE(isAvailable(M68010, Instr::CMPI, Mode::IXPC, Word));
    EXPECT_FALSE(isAvailable(M68010, Instr::TST, Mode::AN, Word));
    EXPECT_TRUE(isAvailable(M68020, Instr::TST, Mode::IM, Word));
    EXPECT_TRUE(isAvailable(M68000, Instr::TST, Mode::AL, Word));
}

TEST(Availability, ExtensionWordRefinements)
{
    struct Case { u16 ext; u16 mask; };
    // MOVEC names its control register in the extension word, and that register decides which
    // models qualify. 0x002 gives 0x1FC, bits 2 to 8; 0x003 gives 0x1C0, bits 6 to 8; 0x802 gives
    // 0x03C, bits 2 to 5, so support can also end with a later model.
    const Case movec[] = {
        {0x000, 0x1FE}, {0x002, 0x1FC}, {0x003, 0x1C0}, {0x800, 0x1FE},
        {0x802, 0x03C}, {0x804, 0x1FC}, {0x805, 0x1C0}, {0x808, 0x1FE},
    };
    for (const auto &c : movec)
        EXPECT_EQ(availabilityMask(Instr::MOVEC, Mode::IP, Long, c.ext), c.mask) << std::hex << c.ext;
    // Model by model, isAvailable has to agree with the 0x802 mask above. Both edges are crossed:
    // 1 and 6 are refused, 2 and 5 accepted.
    for (int model = 0; model <= 8; model++)
        EXPECT_EQ(isAvailable(model, Instr::MOVEC, Mode::IP, Long, 0x802), model >= 2 && model <= 5);
    // One stray low bit in the MOVES extension word empties the mask for all models: 0x0800 keeps
    // 0x1FE, 0x0801 gives 0.
    EXPECT_EQ(availabilityMask(Instr::MOVES, Mode::AI, Word, 0x0800), 0x1FE);
    EXPECT_EQ(availabilityMask(Instr::MOVES, Mode::AI, Word, 0x0801), 0);
}

TEST(Availability, ExtensionChecks)
{
    // CHK2 and CMP2 share their opcode and differ in bit 11 of the extension word, so 0x0800 is
    // right for the one and wrong for the other.
    EXPECT_TRUE(isValidExt(Instr::CHK2, Mode::AI, 0, 0x0800));
    EXPECT_FALSE(isValidExt(Instr::CMP2, Mode::AI, 0, 0x0800));
    // 0x01C7 fills bits 8-6 and 2-0, the two data register fields of a CAS2 word. 0x0008 sets bit
    // 3, which lies outside them, and is refused.
    EXPECT_TRUE(isValidExt(Instr::CAS2, Mode::IP, 0, 0x01C701C7));
    EXPECT_FALSE(isValidExt(Instr::CAS2, Mode::IP, 0, 0x00000008));
    // Bit 15 has to be clear for this check, although execMull ignores it when it runs:
    // LongMultiply in bit_test.cpp multiplies with that bit set.
    EXPECT_FALSE(isValidExt(Instr::MULL, Mode::DN, 0, 0x8000));

    // PLOAD depends on the mode and on the low five bits. 0x2010 passes with (An) and fails with
    // (An)+; 0x2002 fails even with (An), because 00010 does not encode a function code.
    EXPECT_FALSE(isValidExtMMU(Instr::PLOAD, Mode::PI, 0, 0x2010));
    EXPECT_TRUE(isValidExtMMU(Instr::PLOAD, Mode::AI, 0, 0x2010));
    EXPECT_FALSE(isValidExtMMU(Instr::PLOAD, Mode::AI, 0, 0x2002));
    EXPECT_TRUE(isValidExtMMU(Instr::PFLUSHA, Mode::IP, 0xF000, 0x2400));
    EXPECT_FALSE(isValidExtMMU(Instr::PFLUSHA, Mode::IP, 0xF001, 0x2400));
    EXPECT_FALSE(isValidExtMMU(Instr::PMOVE, Mode::IP, 0, 0x6000));

    // The condition fills five bits, so 0x001F is the highest word accepted and 0x0020 already
    // sets a bit above them.
    EXPECT_FALSE(isValidExtFPU(Instr::FScc, Mode::DN, 0, 0x0020));
    EXPECT_TRUE(isValidExtFPU(Instr::FScc, Mode::DN, 0, 0x001F));
    // FMOVEM: registers to memory, static postincrement list through (An)+ is illegal;
    // memory to registers through (An)+ is legal.
    EXPECT_FALSE(isValidExtFPU(Instr::FMOVEM, Mode::PI, 0, 0xF000));
    EXPECT_TRUE(isValidExtFPU(Instr::FMOVEM, Mode::PI, 0, 0xD000));
    EXPECT_FALSE(isValidExtFPU(Instr::FMOVE, Mode::DN, 0, 0x2000));
    EXPECT_TRUE(isValidExtFPU(Instr::FMOVE, Mode::AI, 0, 0x4000));
}

TEST(Availability, MmuExtensionRules)
{
    // Rows come in near pairs, so that a small change explains the change of verdict. 0x3000 has
    // 100 in bits 12-10 and passes; 0x3810 has 110 there and passes with (d16,An) but not with
    // (An)+. For PTEST, 0x8230 sets level bit 5 without bit 8 and fails, while 0x8330 adds bit 8
    // and passes.
    const ExtCase cases[] = {
        // PFLUSH: bits 12-10 100 by function code; 110 also needs a control-alterable operand.
        {Instr::PFLUSH, Mode::IP, 0xF000, 0x3000, true},
        {Instr::PFLUSH, Mode::IP, 0xF000, 0x3002, false},
        {Instr::PFLUSH, Mode::IP, 0xF000, 0x3008, true},
        {Instr::PFLUSH, Mode::PI, 0xF018, 0x3810, false},
        {Instr::PFLUSH, Mode::DI, 0xF028, 0x3810, true},
        {Instr::PFLUSH, Mode::AI, 0xF010, 0x2400, false},
        // PTEST: bit 8 or no level bits 7-5, a legal function code, a control-alterable operand.
        {Instr::PTEST, Mode::AI, 0xF010, 0x8210, true},
        {Instr::PTEST, Mode::AI, 0xF010, 0x8230, false},
        {Instr::PTEST, Mode::AI, 0xF010, 0x8330, true},
        {Instr::PTEST, Mode::DN, 0xF000, 0x8210, false},
        {Instr::PTEST, Mode::AL, 0xF039, 0x8204, false},
        // PMOVE
        {Instr::PMOVE, Mode::DIPC, 0xF03A, 0x4200, false},
        {Instr::PMOVE, Mode::DIPC, 0xF03A, 0x4000, true},
        {Instr::PMOVE, Mode::AI, 0xF010, 0x6000, true},
        {Instr::PMOVE, Mode::AI, 0xF010, 0x0800, true},
        {Instr::PMOVE, Mode::AI, 0xF010, 0x0B00, false},
        {Instr::PMOVE, Mode::AI, 0xF010, 0x1000, false},
        {Instr::PMOVE, Mode::AI, 0xF010, 0x4300, false},
        {Instr::PMOVE, Mode::PI, 0xF018, 0x4000, true},
        {Instr::PMOVE, Mode::PI, 0xF018, 0x4400, false},
        {Instr::PMOVE, Mode::AI, 0xF010, 0x4400, true},
        {Instr::PMOVE, Mode::DN, 0xF000, 0x4400, false},
        {Instr::PMOVE, Mode::DN, 0xF000, 0x4500, true},
        {Instr::PMOVE, Mode::AI, 0xF010, 0x8000, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidExtMMU(c.i, c.m, c.op, c.ext), c.valid)
            << int(c.i) << " mode " << int(c.m) << " ext " << std::hex << c.ext;
}

TEST(Availability, FpuExtensionRules)
{
    // For a store, bits 12-10 choose the data format and decide what the low seven bits may hold.
    // 0x6001 is a long with a stray bit. 0x6C01 has 011 there, packed decimal with a constant
    // k-factor, so the 1 is legal. 0x7C01 has 111, a k-factor in the data register named by bits
    // 6-4, so its low four bits must be clear, as in 0x7C10.
    const ExtCase cases[] = {
        {Instr::FDBcc, Mode::IP, 0xF248, 0x001F, true},
        {Instr::FTRAPcc, Mode::IP, 0xF27A, 0x0040, false},
        {Instr::FMOVECR, Mode::IP, 0xF200, 0x5C00, true},
        {Instr::FMOVECR, Mode::IP, 0xF201, 0x5C00, false},
        // register to register: op bits 5-0 zero or an opmode in ext bits 6-0
        {Instr::FMOVE, Mode::DN, 0xF201, 0x0000, false},
        {Instr::FMOVE, Mode::DN, 0xF201, 0x0001, true},
        {Instr::FMOVE, Mode::IP, 0xF200, 0x0000, true},
        {Instr::FMOVE, Mode::IP, 0xF200, 0x4000, false},
        // to memory (011)
        {Instr::FMOVE, Mode::AI, 0xF210, 0x6001, false},
        {Instr::FMOVE, Mode::AI, 0xF210, 0x6C01, true},
        {Instr::FMOVE, Mode::AI, 0xF210, 0x7C01, false},
        {Instr::FMOVE, Mode::AI, 0xF210, 0x7C10, true},
        {Instr::FMOVE, Mode::AN, 0xF208, 0x6C00, false},
        {Instr::FMOVE, Mode::DN, 0xF200, 0x6800, false},
        {Instr::FMOVE, Mode::DN, 0xF200, 0x7400, false},
        {Instr::FMOVE, Mode::DN, 0xF200, 0x6000, true},
        {Instr::FMOVE, Mode::DIPC, 0xF23A, 0x6000, false},
        // control registers (100, 101)
        {Instr::FMOVE, Mode::AI, 0xF210, 0x8000, true},
        {Instr::FMOVE, Mode::AI, 0xF210, 0x8001, false},
        {Instr::FMOVE, Mode::IP, 0xF200, 0x8000, false},
        {Instr::FMOVE, Mode::AI, 0xF210, 0xA001, false},
        {Instr::FMOVE, Mode::DN, 0xF200, 0xA000, true},
        {Instr::FMOVE, Mode::DN, 0xF200, 0xAC00, false},
        {Instr::FMOVE, Mode::AN, 0xF208, 0xB000, true},
        {Instr::FMOVE, Mode::DIPC, 0xF23A, 0xA000, false},
        {Instr::FMOVE, Mode::AI, 0xF210, 0xA000, true},
        // register lists (110, 111), rule by rule
        {Instr::FMOVEM, Mode::PI, 0xF218, 0xD100, false},
        {Instr::FMOVEM, Mode::PI, 0xF218, 0xD880, false},
        {Instr::FMOVEM, Mode::DN, 0xF200, 0xD000, false},
        {Instr::FMOVEM, Mode::AI, 0xF210, 0xC000, false},
        {Instr::FMOVEM, Mode::AI, 0xF210, 0xD000, true},
        {Instr::FMOVEM, Mode::PD, 0xF220, 0xE000, true},
        {Instr::FMOVEM, Mode::PD, 0xF220, 0xF000, false},
        {Instr::FMOVEM, Mode::PD, 0xF220, 0xC000, false},
        {Instr::FMOVEM, Mode::PD, 0xF220, 0xE801, false},
        {Instr::FMOVEM, Mode::PD, 0xF220, 0xE810, true},
        {Instr::FMOVEM, Mode::PI, 0xF218, 0xC000, false},
        {Instr::FMOVEM, Mode::DI, 0xF228, 0xC000, false},
        {Instr::FMOVEM, Mode::DI, 0xF228, 0xD000, true},
        {Instr::FMOVEM, Mode::AI, 0xF210, 0x0000, false},
        {Instr::FMOVEM, Mode::AI, 0xF210, 0x8000, true},
        {Instr::FMOVE, Mode::PI, 0xF218, 0xD000, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidExtFPU(c.i, c.m, c.op, c.ext), c.valid)
            << int(c.i) << " mode " << int(c.m) << " op " << std::hex << c.op << " ext " << c.ext;
}
