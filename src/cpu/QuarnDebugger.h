// The core's debugger: guard lists (breakpoints, watchpoints, catchpoints),
// the step target, the Line-A trap table and the instruction log.
#pragma once

#include "QuarnTypes.h"

#include <map>
#include <optional>

namespace zelvor::quarn {

class Quarn;

class Debugger {
public:
    explicit Debugger(Quarn &cpu);
    virtual ~Debugger();

    // Re-derives CHECK_BP and CHECK_WP from the guard lists.
    void reset();

    bool checkBreakpoint(u32 pc);
    bool checkWatchpoint(u32 addr, u32 size);
    bool checkCatchpoint(u8 vector);
    bool checkStepTarget(u32 pc);

    void recordInstruction();

    // Line-A traps planted by a debugger client: key -> instruction word.
    bool isLineATrap(u16 opcode, u32 pc) const;
    u16 resolveLineA(u16 key) const;

private:
    Quarn &cpu;
    std::map<u16, u16> lineATraps;
};

} // namespace zelvor::quarn
