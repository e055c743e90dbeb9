#include "QuarnDebugger.h"
#include "Quarn.h"

namespace zelvor::quarn {

Debugger::Debugger(Quarn &cpu) : cpu(cpu) {}
Debugger::~Debugger() = default;

void Debugger::reset() {}
bool Debugger::checkBreakpoint(u32) { return false; }
bool Debugger::checkWatchpoint(u32, u32) { return false; }
bool Debugger::checkCatchpoint(u8) { return false; }
bool Debugger::checkStepTarget(u32) { return false; }
void Debugger::recordInstruction() {}

bool Debugger::isLineATrap(u16 opcode, u32) const { return lineATraps.count(opcode) != 0; }

u16 Debugger::resolveLineA(u16 key) const
{
    auto it = lineATraps.find(key);
    return it == lineATraps.end() ? key : it->second;
}

} // namespace zelvor::quarn
