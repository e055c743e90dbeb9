// Registrations of this instruction family in the exec and loop tables.
#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

template <Core C> void Quarn::registerMoveInstructions(int)
{
}

template void Quarn::registerMoveInstructions<C68000>(int);
template void Quarn::registerMoveInstructions<C68010>(int);
template void Quarn::registerMoveInstructions<C68020>(int);

} // namespace zelvor::quarn
