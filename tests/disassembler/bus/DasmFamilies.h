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
    {"and or eor", {"1100 ---- ss-- ----", "1000 ---- ss-- ----", "1011 ---1 ss-- ----"}},
    {"andi ori eori", {"0000 0000 ---- ----", "0000 0010 ---- ----", "0000 1010 ---- ----"}},
    {"shifts bit fields", {"1110 ---- ---- ----"}},
    {"bits movep", {"0000 ---1 ---- ----", "0000 1000 ---- ----"}},
    {"scc dbcc trapcc", {"0101 ---- 11-- ----"}},
    {"move", {"0001 ---- ---- ----", "0010 ---- ---- ----", "0011 ---- ---- ----"}},
    {"moveq", {"0111 ---- ---- ----"}},
    {"branches", {"0110 ---- ---- ----"}},
    {"sr ccr moves", {"0100 0000 11-- ----", "0100 0010 11-- ----", "0100 0100 11-- ----", "0100 0110 11-- ----"}},
    {"lea", {"0100 ---1 -1-- ----"}},
    {"movem ext swap pea", {"0100 1000 ---- ----", "0100 1100 ---- ----"}},
    // objdump reads $4AFD with two more words (its swbeg pseudo-instruction).
    {"tas illegal", {"0100 1010 11-- ----"}, true},
    {"system jmp jsr", {"0100 1110 ---- ----"}},
    {"moves callm rtm", {"0000 1110 ---- ----", "0000 0110 11-- ----"}},
    {"line a", {"1010 ---- ---- ----"}, true},
    // Coprocessor words on the 68020 come with its coprocessor handlers.
    {"line f", {"1111 ---- ---- ----"}, true, M68010},
};

} // namespace zelvor::quarn::test::sweep
