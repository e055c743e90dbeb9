// Registrations of the arithmetic family for the 68000 (and the empty 68020
// entry, whose table has its own builder). The 68010 and the loop twins are in
// QuarnInitArith68010.cpp, to keep each unit's instantiations small.
#include "QuarnInitArith.ipp"

namespace zelvor::quarn {

template void Quarn::putArithHandlers<C68000>(ExecHandler *, bool);
template void Quarn::registerArithInstructions<C68000>(int);
template void Quarn::registerArithInstructions<C68020>(int);

} // namespace zelvor::quarn
