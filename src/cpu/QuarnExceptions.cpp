// Exception, interrupt, bus-error and address-error processing.
#include "Quarn.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

void Quarn::execException(ExceptionType type, int number)
{
    switch (cpuModel) {
    case M68000: execException<C68000>(type, number); break;
    case M68010: execException<C68010>(type, number); break;
    default: execException<C68020>(type, number); break;
    }
}

template <Core C> void Quarn::execException(ExceptionType, int)
{
    // Placeholder until exception processing lands: halt the core.
    halt();
}

void Quarn::execInterrupt(u8 level)
{
    switch (cpuModel) {
    case M68000: execInterrupt<C68000>(level); break;
    case M68010: execInterrupt<C68010>(level); break;
    default: execInterrupt<C68020>(level); break;
    }
}

template <Core C> void Quarn::execInterrupt(u8) { halt(); }
template <Core C> void Quarn::execAddressError(ErrorFrame, int) { halt(); }
template <Core C> void Quarn::execBusError(ErrorFrame, int) { halt(); }

template void Quarn::execException<C68000>(ExceptionType, int);
template void Quarn::execException<C68010>(ExceptionType, int);
template void Quarn::execException<C68020>(ExceptionType, int);
template void Quarn::execInterrupt<C68000>(u8);
template void Quarn::execInterrupt<C68010>(u8);
template void Quarn::execInterrupt<C68020>(u8);
template void Quarn::execAddressError<C68000>(ErrorFrame, int);
template void Quarn::execAddressError<C68010>(ErrorFrame, int);
template void Quarn::execAddressError<C68020>(ErrorFrame, int);
template void Quarn::execBusError<C68000>(ErrorFrame, int);
template void Quarn::execBusError<C68010>(ErrorFrame, int);
template void Quarn::execBusError<C68020>(ErrorFrame, int);

} // namespace zelvor::quarn
