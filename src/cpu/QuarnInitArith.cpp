// Registrations of the arithmetic family for the 68000. The 68010 and the
// loop twins are in QuarnInitArith68010.cpp, the 68020 in
// QuarnInitArith68020.cpp, to keep each unit's instantiations small.
#include "QuarnInitArith.ipp"

namespace zelvor::quarn {

template void Quarn::putArithHandlers<C68000>(ExecHandler *, bool);
template void Quarn::registerArithInstructions<C68000>(int);

} // namespace zelvor::quarn
