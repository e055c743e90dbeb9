// Registrations of the program-control family in the exec and loop tables.
#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecDefaults.ipp"

namespace zelvor::quarn {

template <Core C> void Quarn::registerControlInstructions(int)
{
    // NOP: 0100 1110 0111 0001
    exec[parsePattern("0100 1110 0111 0001")] = &Quarn::execNop<C, Instr::NOP, Mode::IP, Long>;
}

template void Quarn::registerControlInstructions<C68000>(int);
template void Quarn::registerControlInstructions<C68010>(int);
template void Quarn::registerControlInstructions<C68020>(int);

} // namespace zelvor::quarn
