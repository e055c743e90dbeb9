// Registrations of the data-movement family for the 68000 (and the empty
// 68020 entry, whose table has its own builder). The 68010 is in
// QuarnInitMove68010.cpp, to keep each unit's instantiations small.
#include "QuarnInitMove.ipp"

namespace zelvor::quarn {

template void Quarn::registerMoveInstructions<C68000>(int);
template void Quarn::registerMoveInstructions<C68020>(int);

} // namespace zelvor::quarn
