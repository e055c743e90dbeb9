// Registrations of the bit, Scc, TAS, CHK, multiply and divide family for
// the 68020, with its bit fields, CAS, CHK2/CMP2, long multiply and divide,
// PACK and UNPK.
#include "QuarnInitBit.ipp"

namespace zelvor::quarn {

template void Quarn::registerBitInstructions<C68020>(int);

} // namespace zelvor::quarn
