// The condition field (opcode bits 11-8) of Bcc, DBcc, Scc and TRAPcc and the
// Instr value of each family for it: the Instr values run in alphabetical
// order of the condition (CC CS EQ GE GT HI LE LS LT MI NE PL VC VS, then F, T).
// The table builders of the core and of the disassembler both decode it.
#pragma once

#include "QuarnTypes.h"

#include <utility>

namespace zelvor::quarn::cond {

// Alphabetical index of the condition of each field value 0 (T) .. 15 (LE).
inline constexpr int kIndexOfField[16] = {15, 14, 5, 7, 0, 1, 10, 2, 12, 13, 11, 9, 3, 8, 4, 6};

constexpr Instr scc(int field) { return Instr(int(Instr::SCC) + kIndexOfField[field]); }
constexpr Instr dbcc(int field) { return Instr(int(Instr::DBCC) + kIndexOfField[field]); }
constexpr Instr dbccLoop(int field) { return Instr(int(Instr::DBCC_LOOP) + kIndexOfField[field]); }
constexpr Instr trapcc(int field) { return Instr(int(Instr::TRAPCC) + kIndexOfField[field]); }
// Fields 0 and 1 of the branch opcodes are BRA and BSR; 2-15 the 14 Bcc.
constexpr Instr bcc(int field)
{
    return field == 0 ? Instr::BRA : field == 1 ? Instr::BSR : Instr(int(Instr::BCC) + kIndexOfField[field]);
}

static_assert(scc(0) == Instr::ST && scc(1) == Instr::SF && scc(15) == Instr::SLE);
static_assert(scc(2) == Instr::SHI && scc(7) == Instr::SEQ && scc(12) == Instr::SGE);
static_assert(dbcc(1) == Instr::DBF && dbcc(2) == Instr::DBHI && trapcc(0) == Instr::TRAPT);
static_assert(dbccLoop(1) == Instr::DBF_LOOP && dbccLoop(7) == Instr::DBEQ_LOOP);
static_assert(bcc(7) == Instr::BEQ && bcc(4) == Instr::BCC);

// Calls f.template operator()<field>() for the 16 condition fields.
template <class F, int... Fields> inline void forFields(F &&f, std::integer_sequence<int, Fields...>)
{
    (f.template operator()<Fields>(), ...);
}
template <class F> inline void forConditionFields(F &&f)
{
    forFields(f, std::make_integer_sequence<int, 16>{});
}

} // namespace zelvor::quarn::cond
