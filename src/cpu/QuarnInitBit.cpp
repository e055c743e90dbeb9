// Registrations of the bit, Scc, TAS, CHK, multiply and divide family for
// the 68000. The 68010 and the 68020 are in QuarnInitBit68010.cpp and
// QuarnInitBit68020.cpp, to keep each unit's instantiations small.
#include "QuarnInitBit.ipp"

namespace zelvor::quarn {

template void Quarn::registerBitInstructions<C68000>(int);

} // namespace zelvor::quarn
