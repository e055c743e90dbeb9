// The core's debugger: guard lists (breakpoints, watchpoints, catchpoints),
// the step target, the Line-A trap table, the instruction log and the names
// of the exception vectors.
#pragma once

#include "QuarnTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace zelvor::quarn {

class Quarn;

struct Guard {
    u32 addr = 0;       // guarded address; a vector number for catchpoints
    bool enabled = true;
    i64 ignore = 0;     // matching accesses still to be let through
};

// A list of guards in the order they were added. Indices are valid in
// 0 <= nr < elements(); any other index (negative ones included) names no
// guard: lookups answer none or false and changes do nothing.
class Guards {
public:
    Guards();
    virtual ~Guards();
    Guards(const Guards &) = delete;
    Guards &operator=(const Guards &) = delete;

    i64 elements() const { return count; }
    i64 getCapacity() const { return capacity; }
    bool empty() const { return count == 0; }

    Guard *guardNr(i64 nr) const;
    Guard *guardAt(u32 addr) const;
    std::optional<u32> guardAddr(i64 nr) const;

    // Adds an enabled guard unless one is at addr already. A negative ignore
    // count is taken as 0.
    void addGuard(u32 addr, i64 ignore = 0);
    void removeGuard(u32 addr);
    void removeGuardNr(i64 nr);
    // Gives entry nr a new address unless another entry has it.
    void moveGuard(i64 nr, u32 addr);

    bool isEnabledNr(i64 nr) const;
    bool isEnabledAt(u32 addr) const;
    bool isDisabledNr(i64 nr) const;
    bool isDisabledAt(u32 addr) const;
    void setEnableNr(i64 nr, bool value);
    void setEnableAt(u32 addr, bool value);
    void setEnableAll(bool value);
    void setIgnoreNr(i64 nr, i64 ignore);

    // Hit test of an access of size bytes at addr; a hit is copied into hit.
    bool eval(u32 addr, u32 size = 1);

    // The last guard that fired.
    std::optional<Guard> hit;

protected:
    // Keeps the owner's state bit equal to "the list is not empty".
    virtual void setNeedsCheck(bool) {}

private:
    bool valid(i64 nr) const { return nr >= 0 && nr < count; }

    i64 capacity = 1;
    Guard *guards;
    i64 count = 0;
};

class Breakpoints : public Guards {
public:
    explicit Breakpoints(Quarn &cpu) : cpu(cpu) {}

protected:
    void setNeedsCheck(bool value) override;

private:
    Quarn &cpu;
};

class Watchpoints : public Guards {
public:
    explicit Watchpoints(Quarn &cpu) : cpu(cpu) {}

protected:
    void setNeedsCheck(bool value) override;

private:
    Quarn &cpu;
};

class Catchpoints : public Guards {
public:
    explicit Catchpoints(Quarn &cpu) : cpu(cpu) {}

protected:
    void setNeedsCheck(bool value) override;

private:
    Quarn &cpu;
};

// Line-A opcodes that stand for other instruction words. A trap is planted
// at one address: the same opcode elsewhere (TOS and GEM use Line-A calls
// of their own) stays an ordinary Line-A instruction.
class LineATraps {
public:
    struct Trap {
        u16 instr;
        u32 addr;
    };

    static constexpr std::size_t kMaxTraps = 512;

    // Enters key -> instr planted at addr; returns key.
    u16 create(u16 key, u16 instr, u32 addr);
    // Takes the lowest free key from 0xA000 up.
    u16 create(u16 instr, u32 addr);
    // The instruction word of key; key itself when it is no trap.
    u16 resolve(u16 key) const;
    bool isTrap(u16 key, u32 addr) const;
    std::size_t size() const { return traps.size(); }

private:
    std::unordered_map<u16, Trap> traps;
};

class Debugger {
public:
    static constexpr i64 kLogSize = 4096;

    explicit Debugger(Quarn &cpu);
    ~Debugger();
    Debugger(const Debugger &) = delete;
    Debugger &operator=(const Debugger &) = delete;

    static bool isLineAInstr(u16 opcode) { return (opcode & 0xF000) == 0xA000; }

    // Re-derives CHECK_BP and CHECK_WP from the guard lists.
    void reset();

    bool checkBreakpoint(u32 pc) { return breakpoints.eval(pc, 1); }
    bool checkWatchpoint(u32 addr, u32 size) { return watchpoints.eval(addr, size); }
    bool checkCatchpoint(u8 vector) { return catchpoints.eval(vector, 1); }

    // Stops after the next instruction, wherever it goes.
    void stepInto();
    // Stops when the instruction after the one at PC is reached, so a call
    // or a trap runs through to its return.
    void stepOver();
    // True once when the armed target is reached; then disarms it.
    bool checkStepTarget(u32 pc);

    // Line-A traps planted by a debugger client.
    bool isLineATrap(u16 opcode, u32 pc) const { return lineATraps.isTrap(opcode, pc); }
    u16 resolveLineA(u16 key) const { return lineATraps.resolve(key); }

    // Instruction log: a ring of what the trace view and the console trace
    // show of each of the last kLogSize instructions, taken before it runs.
    // A small record keeps the ring in the host's first-level cache; the
    // whole register file at every instruction cost a tenth of the machine's
    // time.
    struct LogEntry {
        u32 pc = 0;
        u16 opcode = 0;
        StatusRegister sr;
    };
    void enableLogging();
    void disableLogging();
    // Inline in Quarn.h, where the core is complete. The execute loop hands
    // in its own core, which spares a load of the reference per instruction.
    inline void recordInstruction(const Quarn &core);
    void recordInstruction() { recordInstruction(cpu); }
    i64 loggedInstructions() const { return logCount < kLogSize ? logCount : kLogSize; }
    // Entry n counted back from the newest (0 = last recorded) or forward
    // from the oldest kept (0 = oldest). Both answer nullptr for an n outside
    // 0 <= n < loggedInstructions(), so an empty log has no entries.
    const LogEntry *logEntryRel(i64 n) const;
    const LogEntry *logEntryAbs(i64 n) const;

    static std::string vectorName(u8 nr);

    // Continues at addr (bit 0 cleared) with a 68000 full prefetch.
    void jump(u32 addr);

private:
    Quarn &cpu;

public:
    Breakpoints breakpoints;
    Watchpoints watchpoints;
    Catchpoints catchpoints;
    LineATraps lineATraps;
    // -1: stop at the next instruction; 0 or more: a 32-bit address.
    std::optional<i64> stepTarget;

private:
    std::unique_ptr<LogEntry[]> instructionLog;
    i64 logCount = 0;
};

} // namespace zelvor::quarn
