// The default handlers every table starts from (illegal instruction, line A,
// line F) and NOP.
#pragma once

#include "Quarn.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

template <Core C, Instr I, Mode M, Size S> void Quarn::execIllegal(u16)
{
    execException(ExceptionType::ILLEGAL);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execLineA(u16 opcode)
{
    // A debugger client may plant its own instruction word behind a Line-A key.
    if (debugger.isLineATrap(opcode, reg.pc0)) [[unlikely]] {
        u16 replacement = debugger.resolveLineA(opcode);
        onLineA(reg.pc0);
        queue.ird = replacement;
        (this->*exec[replacement])(replacement);
        return;
    }
    execException(ExceptionType::LINEA);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execLineF(u16)
{
    execException(ExceptionType::LINEF);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execNop(u16)
{
    prefetch<C, POLL>();
}

} // namespace zelvor::quarn
