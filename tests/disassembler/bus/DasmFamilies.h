// The disassembler families as opcode patterns: the objdump sweep runs over
// them, and the table test checks that the disassembler lists exactly the
// opcodes of these patterns that the processor executes. A new family adds
// its row here.
#pragma once

#include "ObjdumpSweep.h"

namespace zelvor::quarn::test::sweep {

inline const std::vector<SweepFamily> kFamilies = {
    {"add sub", {"1101 ---- ---- ----", "1001 ---- ---- ----"}},
    {"cmp", {"1011 ---0 ---- ----", "1011 ---1 11-- ----", "1011 ---1 ss00 1---"}},
    {"addi subi cmpi", {"0000 0110 ss-- ----", "0000 0100 ss-- ----", "0000 1100 ss-- ----"}},
    {"addq subq", {"0101 ---- ss-- ----"}},
    {"bcd", {"1100 ---1 0000 ----", "1000 ---1 0000 ----", "0100 1000 0000 0---", "0100 1000 0001 ----",
             "0100 1000 001- ----"}},
    {"neg negx not", {"0100 0100 ss-- ----", "0100 0000 ss-- ----", "0100 0110 ss-- ----"}},
    {"clr tst", {"0100 0010 ss-- ----", "0100 1010 ss-- ----"}},
    {"chk", {"0100 ---1 10-- ----", "0100 ---1 00-- ----"}},
    {"mul div", {"1100 ---- 11-- ----", "1000 ---- 11-- ----", "0100 1100 0--- ----"}},
    {"chk2 cmp2", {"0000 0000 11-- ----", "0000 0010 11-- ----", "0000 0100 11-- ----"}},
    {"cas cas2", {"0000 1010 11-- ----", "0000 1100 11-- ----", "0000 1110 11-- ----"}},
    {"pack unpk", {"1000 ---1 0100 ----", "1000 ---1 1000 ----"}},
};

} // namespace zelvor::quarn::test::sweep
