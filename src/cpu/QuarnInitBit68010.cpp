// Registrations of the bit, Scc, TAS, CHK, multiply and divide family for the 68010.
#include "QuarnInitBit.ipp"

namespace zelvor::quarn {

template void Quarn::registerBitInstructions<C68010>(int);

} // namespace zelvor::quarn
