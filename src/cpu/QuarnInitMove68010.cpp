// Registrations of the data-movement family for the 68010.
#include "QuarnInitMove.ipp"

namespace zelvor::quarn {

template void Quarn::registerMoveInstructions<C68010>(int);

} // namespace zelvor::quarn
