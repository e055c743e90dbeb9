// Registrations of the bit, Scc, TAS, CHK, multiply and divide family for
// the 68000 (and the empty 68020 entry, whose table has its own builder).
// The 68010 is in QuarnInitBit68010.cpp, to keep each unit's instantiations small.
#include "QuarnInitBit.ipp"

namespace zelvor::quarn {

template void Quarn::registerBitInstructions<C68000>(int);
template void Quarn::registerBitInstructions<C68020>(int);

} // namespace zelvor::quarn
