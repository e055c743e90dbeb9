// Registrations of this instruction family in the exec and loop tables.
#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

template <Core C> void Quarn::registerBitInstructions(int)
{
}

template void Quarn::registerBitInstructions<C68000>(int);
template void Quarn::registerBitInstructions<C68010>(int);
template void Quarn::registerBitInstructions<C68020>(int);

} // namespace zelvor::quarn
