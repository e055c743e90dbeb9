// The 68020 handlers of the arithmetic family, ready for the 68020 table builder.
#include "QuarnInitArith.ipp"

namespace zelvor::quarn {

template void Quarn::putArithHandlers<C68020>(ExecHandler *, bool);

} // namespace zelvor::quarn
