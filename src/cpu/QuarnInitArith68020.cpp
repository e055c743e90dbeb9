// Registrations of the arithmetic family for the 68020.
#include "QuarnInitArith.ipp"

namespace zelvor::quarn {

template void Quarn::putArithHandlers<C68020>(ExecHandler *, bool);
template void Quarn::registerArithInstructions<C68020>(int);

} // namespace zelvor::quarn
