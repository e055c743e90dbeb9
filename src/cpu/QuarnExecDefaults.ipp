// The default handlers every table starts from (illegal instruction, line A,
// line F) and NOP.
#pragma once

#include "Quarn.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

template <Core C, Instr I, Mode M, Size S> void Quarn::execIllegal(u16)
{
    beginCharge<C>();
    execException<C>(ExceptionType::ILLEGAL);
    endCharge<C>(20);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execLineA(u16 opcode)
{
    beginCharge<C>();
    // A debugger client may have planted a Line-A key over an instruction
    // word: put the saved word into the queue as if it had been fetched, so
    // the execute loop runs it next while memory keeps the key.
    if (debugger.isLineATrap(opcode, reg.pc0)) [[unlikely]] {
        reg.pc = reg.pc0;
        queue.ird = queue.irc = debugger.resolveLineA(opcode);
        queue.irc = prefetchRead<C>(reg.pc0 + 2);
        readBuffer = queue.irc;
        onLineA(reg.pc0);
        exitHookSkipped = true;
        return;
    }
    execException<C>(ExceptionType::LINEA);
    endCharge<C>(20);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execLineF(u16)
{
    beginCharge<C>();
    execException<C>(ExceptionType::LINEF);
    endCharge<C>(34);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execNop(u16)
{
    beginCharge<C>();
    prefetch<C, POLL>();
    endCharge<C>(2);
}

} // namespace zelvor::quarn
