// Instruction availability by model and extension-word checks.
#include "QuarnAvailability.h"

#include <gtest/gtest.h>

using namespace zelvor::quarn;

TEST(Availability, MasksAndTexts)
{
    EXPECT_EQ(availabilityMask(Instr::MOVEFCCR), 0x1FE);
    EXPECT_EQ(availabilityText(Instr::MOVEFCCR, Mode::DN, Word, 0), "(1+)");
    EXPECT_EQ(availabilityText(Instr::CALLM, Mode::AI, Unsized, 0), "(2)");
    EXPECT_EQ(availabilityText(Instr::cpGEN, Mode::IP, Unsized, 0), "(2-3)");
    EXPECT_EQ(availabilityText(Instr::CINV, Mode::IP, Unsized, 0), "(4+)");
    EXPECT_EQ(availabilityText(Instr::MOVE, Mode::DN, Word, 0), "(?)");
    EXPECT_EQ(availabilityText(Instr::BFTST, Mode::DN, Unsized, 0), "(2+)");
    EXPECT_EQ(availabilityMask(Instr::FADD), 0x100);
    EXPECT_EQ(availabilityMask(Instr::FSIN), 0x000);
    EXPECT_EQ(availabilityMask(Instr::PMOVE), 0x1A0);
    EXPECT_EQ(availabilityMask(Instr::ABCD_LOOP), 0x1FF);
}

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
    const Case movec[] = {
        {0x000, 0x1FE}, {0x002, 0x1FC}, {0x003, 0x1C0}, {0x800, 0x1FE},
        {0x802, 0x03C}, {0x804, 0x1FC}, {0x805, 0x1C0}, {0x808, 0x1FE},
    };
    for (const auto &c : movec)
        EXPECT_EQ(availabilityMask(Instr::MOVEC, Mode::IP, Long, c.ext), c.mask) << std::hex << c.ext;
    for (int model = 0; model <= 8; model++)
        EXPECT_EQ(isAvailable(model, Instr::MOVEC, Mode::IP, Long, 0x802), model >= 2 && model <= 5);
    EXPECT_EQ(availabilityMask(Instr::MOVES, Mode::AI, Word, 0x0800), 0x1FE);
    EXPECT_EQ(availabilityMask(Instr::MOVES, Mode::AI, Word, 0x0801), 0);
}

TEST(Availability, ExtensionChecks)
{
    EXPECT_TRUE(isValidExt(Instr::CHK2, Mode::AI, 0, 0x0800));
    EXPECT_FALSE(isValidExt(Instr::CMP2, Mode::AI, 0, 0x0800));
    EXPECT_TRUE(isValidExt(Instr::CAS2, Mode::IP, 0, 0x01C701C7));
    EXPECT_FALSE(isValidExt(Instr::CAS2, Mode::IP, 0, 0x00000008));
    EXPECT_FALSE(isValidExt(Instr::MULL, Mode::DN, 0, 0x8000));

    EXPECT_FALSE(isValidExtMMU(Instr::PLOAD, Mode::PI, 0, 0x2010));
    EXPECT_TRUE(isValidExtMMU(Instr::PLOAD, Mode::AI, 0, 0x2010));
    EXPECT_FALSE(isValidExtMMU(Instr::PLOAD, Mode::AI, 0, 0x2002));
    EXPECT_TRUE(isValidExtMMU(Instr::PFLUSHA, Mode::IP, 0xF000, 0x2400));
    EXPECT_FALSE(isValidExtMMU(Instr::PFLUSHA, Mode::IP, 0xF001, 0x2400));
    EXPECT_FALSE(isValidExtMMU(Instr::PMOVE, Mode::IP, 0, 0x6000));

    EXPECT_FALSE(isValidExtFPU(Instr::FScc, Mode::DN, 0, 0x0020));
    EXPECT_TRUE(isValidExtFPU(Instr::FScc, Mode::DN, 0, 0x001F));
    // FMOVEM: registers to memory, static postincrement list through (An)+ is illegal;
    // memory to registers through (An)+ is legal.
    EXPECT_FALSE(isValidExtFPU(Instr::FMOVEM, Mode::PI, 0, 0xF000));
    EXPECT_TRUE(isValidExtFPU(Instr::FMOVEM, Mode::PI, 0, 0xD000));
    EXPECT_FALSE(isValidExtFPU(Instr::FMOVE, Mode::DN, 0, 0x2000));
    EXPECT_TRUE(isValidExtFPU(Instr::FMOVE, Mode::AI, 0, 0x4000));
}
