// Registrations of the program-control family in the exec and loop tables.
#include "QuarnInitControl.ipp"

namespace zelvor::quarn {

template <Core C> void Quarn::registerControlInstructions(int model)
{
    // The 68020 registrations live with the 68020 instances; the 68020
    // table builder decides when they are made.
    (void)model;
    if constexpr (C == C68020) registerControl020(model);
    else putControlHandlers<C>();
}

template void Quarn::registerControlInstructions<C68000>(int);
template void Quarn::registerControlInstructions<C68010>(int);
template void Quarn::registerControlInstructions<C68020>(int);

} // namespace zelvor::quarn
