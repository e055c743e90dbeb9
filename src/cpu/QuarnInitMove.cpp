// Registrations of the data-movement family for the 68000. The 68010 and the
// 68020 are in QuarnInitMove68010.cpp and QuarnInitMove68020.cpp, to keep each
// unit's instantiations small.
#include "QuarnInitMove.ipp"

namespace zelvor::quarn {

template void Quarn::registerMoveInstructions<C68000>(int);

} // namespace zelvor::quarn
