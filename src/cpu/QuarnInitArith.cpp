// Registrations of this instruction family in the exec and loop tables.
#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

template <Core C> void Quarn::registerArithInstructions(int)
{
}

template void Quarn::registerArithInstructions<C68000>(int);
template void Quarn::registerArithInstructions<C68010>(int);
template void Quarn::registerArithInstructions<C68020>(int);

} // namespace zelvor::quarn
