// Registrations of the logic, unary and shift family for the 68000 and the
// 68010; the 68020 is in QuarnInitLogic68020.cpp.
#include "QuarnInitLogic.ipp"

namespace zelvor::quarn {

template void Quarn::registerLogicInstructions<C68000>(int);
template void Quarn::registerLogicInstructions<C68010>(int);

// The shift arithmetic is also called from outside the handlers (tests, tools).
#define QUARN_SHIFT_INSTANCES(I)                           \
    template u32 Quarn::shift<Instr::I, Byte>(int, u32);  \
    template u32 Quarn::shift<Instr::I, Word>(int, u32);  \
    template u32 Quarn::shift<Instr::I, Long>(int, u32);
QUARN_SHIFT_INSTANCES(ASL)
QUARN_SHIFT_INSTANCES(ASR)
QUARN_SHIFT_INSTANCES(LSL)
QUARN_SHIFT_INSTANCES(LSR)
QUARN_SHIFT_INSTANCES(ROL)
QUARN_SHIFT_INSTANCES(ROR)
QUARN_SHIFT_INSTANCES(ROXL)
QUARN_SHIFT_INSTANCES(ROXR)
#undef QUARN_SHIFT_INSTANCES

} // namespace zelvor::quarn
