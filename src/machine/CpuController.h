// Owner of the machine's 68000 core: reset, run slices, single steps and
// step over, the debugger's breakpoint list, register access for the rest of
// the machine, disassembly and the instruction log.
#pragma once

#include "Quarn.h"

#include <cstdint>
#include <vector>

namespace zelvor {

class AtariST;
class Scheduler;

// The core object of the machine: the generic core with its own destructor.
class QuarnWrapper : public quarn::Quarn {
public:
    QuarnWrapper() : Quarn(nullptr) {}
    ~QuarnWrapper() override;
};

class CpuController {
public:
    static constexpr int CPU_RUNNING = 1;
    static constexpr int CPU_STOPPED = 2;

    explicit CpuController(AtariST *bus);
    ~CpuController();
    CpuController(const CpuController &) = delete;
    CpuController &operator=(const CpuController &) = delete;

    void reset();
    void setRunning() { state = CPU_RUNNING; }
    void setStopped() { state = CPU_STOPPED; }

    void runCycles(int cycles);
    void stepInstruction();
    bool stepOver();
    void setIPL(int level) { core->setIPL(std::uint8_t(level)); }
    void addWaitCycles(int n)
    {
        if (n > 0) core->clock += n;
    }

    std::uint32_t getPC() const { return core->reg.pc; }
    std::uint32_t getPC0() const { return core->reg.pc0; }
    void setPC(std::uint32_t pc) { core->reg.pc = pc; }
    std::uint16_t getSR() const { return core->getSR(); }
    void setSR(std::uint16_t sr) { core->setSR(sr); }
    std::uint16_t getIRD() const { return core->queue.ird; }
    std::uint8_t readFC() const { return core->readFC(); }
    std::uint32_t readD(int n) const { return unsigned(n) < 8 ? core->reg.d[n] : 0; }
    std::uint32_t readA(int n) const { return unsigned(n) < 8 ? core->reg.a[n] : 0; }
    void writeD(int n, std::uint32_t v)
    {
        if (unsigned(n) < 8) core->reg.d[n] = v;
    }
    void writeA(int n, std::uint32_t v)
    {
        if (unsigned(n) < 8) core->reg.a[n] = v;
    }
    std::uint32_t getSP() const { return core->reg.a[7]; }
    std::uint32_t getUSP() const { return core->getUSP(); }
    std::uint64_t getClock() const { return std::uint64_t(core->clock); }

    void addBreakpoint(std::uint32_t addr);
    void removeBreakpoint(std::uint32_t addr);
    void clearBreakpoints();
    bool hasBreakpoint(std::uint32_t addr) const;
    int breakpointCount() const { return int(breakpoints.size()); }
    std::uint32_t breakpointAt(int i) const;
    // Called by the breakpoint hook: a step-over breakpoint lives only until it is hit.
    void onBreakpointHit(std::uint32_t addr);

    int disassembleAt(std::uint32_t addr, char *dst, int len) const;
    int traceCount() const { return int(core->debugger.loggedInstructions()); }
    std::uint32_t traceAt(int i) const;
    void traceDisassemble(int i, char *out, int len) const;

    QuarnWrapper *core;
    AtariST *bus;
    Scheduler *scheduler = nullptr;
    int state = 0;
    std::vector<std::uint32_t> breakpoints;
    // Address of the step-over breakpoint, or none.
    std::int64_t tempBreakpoint = -1;

private:
    void executeOne();
    void skipStoppedSteps(std::int64_t end);
    void dropTempBreakpoint();
};

// Register access for code without a controller pointer.
std::uint32_t getDataRegister(int n);
std::uint32_t getAddressRegister(int n);
void setDataRegister(int n, std::uint32_t value);
void setAddressRegister(int n, std::uint32_t value);
std::uint32_t getUserStackPointer();

} // namespace zelvor
