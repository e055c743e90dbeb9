// Registrations of the logic, unary and shift family for the 68020.
#include "QuarnInitLogic.ipp"

namespace zelvor::quarn {

template void Quarn::registerLogicInstructions<C68020>(int);

} // namespace zelvor::quarn
