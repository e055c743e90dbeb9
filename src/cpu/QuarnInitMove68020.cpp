// Registrations of the data-movement family for the 68020.
#include "QuarnInitMove.ipp"

namespace zelvor::quarn {

template void Quarn::registerMoveInstructions<C68020>(int);

} // namespace zelvor::quarn
