/*
 * Runs the machine's 68000 core in time slices or single steps and keeps the debugger's
 * breakpoints. The core calls back through the hooks in CpuHooks.cpp, which reach memory through
 * g_bus and report a hit breakpoint to onBreakpointHit. Breakpoints live both in the vector here
 * and in the core's guard list, so the two must change together, with CHECK_BP raised while the
 * vector holds entries. Step over plants a temporary entry in both and leaves it to the caller to
 * resume the run. The length tables at the end work out where that entry goes.
 */
#include "CpuController.h"

#include "AtariST.h"
#include "CpuHooks.h"
#include "Logger.h"
#include "Scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelvor {

QuarnWrapper::~QuarnWrapper() = default;

static void cpuLog(const std::string &text) { Logger::instance().log("CPU", text); }

static int instructionLengthAt(const AtariST *bus, std::uint32_t addr);

CpuController::CpuController(AtariST *bus) : core(new QuarnWrapper()), bus(bus)
{
    // The core's memory hooks use g_bus without testing it, so it must be set before the first
    // reset or instruction.
    g_bus = bus;
}

CpuController::~CpuController() { delete core; }

void CpuController::reset()
{
    cpuLog("reset() - DEBUT\n");
    try {
        core->reset();
    } catch (const std::exception &) {
        // The bus refused a reset vector or the first opcode: the 68000 halts
        // as on a double bus fault, and the rest of the machine still resets.
        cpuLog("reset() - bus error while reading the reset vectors or the first opcode\n");
        // The PC becomes the stop reason that stopReason() later returns.
        atarist_request_stop(int(core->reg.pc));
        core->halt();
    }
    // The breakpoint list outlives a reset, so the check flag is raised again whatever the core's
    // reset left in its flags.
    if (!breakpoints.empty()) {
        core->flags |= quarn::State::CHECK_BP;
        cpuLog("reset() - Breakpoints reactives: " + std::to_string(breakpoints.size()) + "\n");
    }
    cpuLog("reset() - Apres quarn->reset()\n");
    cpuLog("  PC = " + hex(core->reg.pc) + "\n");
    cpuLog("  SP = " + hex(core->reg.a[7]) + "\n");
    cpuLog("  SR = " + hex(core->getSR()) + "\n");
    state = CPU_RUNNING;
    cpuLog("reset() - FIN, state = CPU_RUNNING\n");
}

void CpuController::executeOne() { core->execute(); }

// A slice ends on the first instruction that reaches or passes its end. From clock 1000 with 512
// cycles the end is 1512; an instruction that starts at 1510 and takes 8 leaves the clock at 1518.
void CpuController::runCycles(int cycles)
{
    if (state != CPU_RUNNING) return;
    core->debugger.enableLogging();
    if (scheduler) scheduler->onSliceStart();
    std::int64_t end = core->clock + std::int64_t(cycles);
    // The debugger flag is read once per slice, so the fast loop below never tests for a
    // breakpoint hit.
    if (!debuggerActiveFlag()) {
        // The loop below executes before it tests the clock, so an empty slice has to leave here.
        if (cycles <= 0) return;
        QuarnWrapper &cpu = *core;
        do {
            // A stopped core always has a flag beyond the log's up.
            if (cpu.flags & ~quarn::State::LOGGING) [[unlikely]] skipStoppedSteps(end);
            cpu.execute();
        } while (cpu.clock < end);
        return;
    }
    while (core->clock < end) {
        executeOne();
        // A hit leaves the slice at once, with the clock possibly short of its end.
        if (breakpointHitFlag()) return;
    }
}

// A core halted by STOP spends 2 cycles a step sampling its interrupt input,
// and nothing but a scheduled event can change that input. So the steps that
// end before the next event (or the end of the slice) are taken in one go:
// the clock lands where the last of them would have left it, and the step
// that follows is the one that reaches the event, exactly as step by step.
void CpuController::skipStoppedSteps(std::int64_t end)
{
    using namespace quarn;
    constexpr std::uint32_t kBusy = State::HALTED | State::TRACE_EXC | State::CHECK_IRQ | State::TRACING;
    // With one of the busy flags up, or outside supervisor mode, a step may do more than wait, so
    // it is left to the core.
    if (!(core->flags & State::STOPPED) || (core->flags & kBusy) || !core->reg.sr.s) return;
    // The skip holds only while the interrupt input is settled: a pending level update, or a level
    // the core has not yet sampled, needs real steps. The console trace also has to see each step.
    if (!scheduler || scheduler->iplDirty || core->reg.ipl != core->ipl || consoleTraceEnabled()) return;
    const std::uint64_t next = scheduler->next;
    // The comparison is unsigned, so an event time beyond the signed range counts as later than
    // the slice end instead of turning negative.
    const std::int64_t limit = next < std::uint64_t(end) ? std::int64_t(next) : end;
    // The minus one keeps the clock below the limit. From clock 100 with limit 110, k is 4 and the
    // clock moves to 108; the next real step reaches 110. A limit already reached gives no skip.
    std::int64_t k = (limit - core->clock - 1) / 2;
    if (k > 0) core->clock += 2 * k;
}

void CpuController::stepInstruction()
{
    if (state != CPU_RUNNING) return;
    core->debugger.enableLogging();
    if (scheduler) scheduler->markIplDirty();
    executeOne();
}

// True means a breakpoint waits behind the call and the caller must let the CPU run; false means
// one plain step was made, or none because the CPU is not running.
bool CpuController::stepOver()
{
    if (state != CPU_RUNNING) return false;
    core->debugger.enableLogging();
    std::uint32_t pc = core->reg.pc;
    std::uint16_t op = bus ? bus->peekWord(pc) : 0;
    // The target comes from the opcode's own length, not from the listing:
    // a breakpoint planted inside an instruction would never be reached.
    std::uint32_t target = pc + std::uint32_t(instructionLengthAt(bus, pc));
    // These are BSR, JSR, DBcc and TRAP. Counting DBcc as a call lets a whole loop run out: for
    // one at 0x1000, 4 bytes long, the stop is at 0x1004.
    bool call = (op & 0xFF00) == 0x6100 || (op & 0xFFC0) == 0x4E80 || (op & 0xF0F8) == 0x50C8 ||
                (op & 0xFFF0) == 0x4E40;
    if (!call) {
        executeOne();
        return false;
    }
    cpuLog("Step Over: setting breakpoint at 0x" + hex(target) + ", resuming execution\n");
    // Only one temporary breakpoint is tracked, so an earlier one that was never hit goes first.
    dropTempBreakpoint();
    // A user breakpoint already at the target does the job, and leaving tempBreakpoint unset keeps
    // it from being deleted on the hit.
    if (!hasBreakpoint(target)) {
        breakpoints.push_back(target);
        core->debugger.breakpoints.addGuard(target, 0);
        tempBreakpoint = target;
    }
    core->flags |= quarn::State::CHECK_BP;
    return true;
}

void CpuController::dropTempBreakpoint()
{
    if (tempBreakpoint < 0) return;
    std::uint32_t addr = std::uint32_t(tempBreakpoint);
    tempBreakpoint = -1;
    auto it = std::find(breakpoints.begin(), breakpoints.end(), addr);
    if (it != breakpoints.end()) breakpoints.erase(it);
    core->debugger.breakpoints.removeGuard(addr);
    // Raised again so the remaining breakpoints stay armed whatever removing the guard did to the
    // flag.
    if (!breakpoints.empty()) core->flags |= quarn::State::CHECK_BP;
}

void CpuController::onBreakpointHit(std::uint32_t addr)
{
    // A hit elsewhere, such as a user breakpoint inside the called routine, leaves the step-over
    // breakpoint in place.
    if (tempBreakpoint >= 0 && std::uint32_t(tempBreakpoint) == addr) dropTempBreakpoint();
}

void CpuController::addBreakpoint(std::uint32_t addr)
{
    // One entry per address; a user breakpoint on the step-over target makes it permanent.
    if (tempBreakpoint >= 0 && std::uint32_t(tempBreakpoint) == addr) tempBreakpoint = -1;
    if (!hasBreakpoint(addr)) breakpoints.push_back(addr);
    core->debugger.breakpoints.addGuard(addr, 0);
    core->flags |= quarn::State::CHECK_BP;
    cpuLog("Breakpoint added at 0x" + hex(addr) + "\n");
    cpuLog("      Total breakpoints: " + std::to_string(breakpoints.size()) + "\n");
    cpuLog("      Quarn breakpoints: " + std::to_string(core->debugger.breakpoints.elements()) + "\n");
    cpuLog(std::string("      CHECK_BP flag: ") +
           ((core->flags & quarn::State::CHECK_BP) ? "ENABLED" : "DISABLED") + "\n");
}

void CpuController::removeBreakpoint(std::uint32_t addr)
{
    if (tempBreakpoint >= 0 && std::uint32_t(tempBreakpoint) == addr) tempBreakpoint = -1;
    auto it = std::find(breakpoints.begin(), breakpoints.end(), addr);
    if (it != breakpoints.end()) breakpoints.erase(it);
    core->debugger.breakpoints.removeGuard(addr);
    if (breakpoints.empty()) {
        core->flags &= ~quarn::State::CHECK_BP;
        cpuLog("All breakpoints removed, CHECK_BP disabled\n");
    }
}

void CpuController::clearBreakpoints()
{
    breakpoints.clear();
    tempBreakpoint = -1;
    auto &guards = core->debugger.breakpoints;
    while (!guards.empty()) guards.removeGuardNr(0);
    core->flags &= ~quarn::State::CHECK_BP;
    cpuLog("All breakpoints cleared, CHECK_BP disabled\n");
}

bool CpuController::hasBreakpoint(std::uint32_t addr) const
{
    return std::find(breakpoints.begin(), breakpoints.end(), addr) != breakpoints.end();
}

std::uint32_t CpuController::breakpointAt(int i) const
{
    // Zero is also a valid breakpoint address, so callers should bound i by breakpointCount().
    return (i >= 0 && i < breakpointCount()) ? breakpoints[std::size_t(i)] : 0;
}

int CpuController::disassembleAt(std::uint32_t addr, char *dst, int len) const
{
    if (len >= 80) return core->disassemble(dst, std::size_t(len), addr);
    // The length of 2, one opcode word, lets a listing still move forward when there is no text.
    if (len <= 0 || !dst) return 2;
    static constexpr char kText[] = "Buffer too small";
    std::memset(dst, 0, std::size_t(len));
    // One byte is held back so the zero fill ends the string: with len 8, seven characters are
    // copied.
    std::memcpy(dst, kText, std::min<std::size_t>(std::size_t(len - 1), sizeof kText - 1));
    return 2;
}

std::uint32_t CpuController::traceAt(int i) const
{
    if (i < 0 || i >= traceCount()) return 0;
    const quarn::Debugger::LogEntry *entry = core->debugger.logEntryRel(i);
    return entry ? entry->pc : 0;
}

void CpuController::traceDisassemble(int i, char *out, int len) const
{
    if (i >= 0 && i < traceCount() && len >= 80) {
        // Only the logged address is used, so the text shows what memory holds now, not
        // necessarily what was executed.
        core->disassemble(out, std::size_t(len), traceAt(i));
        return;
    }
    if (len > 0 && out) out[0] = 0;
}

// Without a controller these accessors read zero and drop writes; register numbers outside 0 to 7
// are treated the same way by readD and its siblings.
std::uint32_t getDataRegister(int n) { return g_cpuController ? g_cpuController->readD(n) : 0; }
std::uint32_t getAddressRegister(int n) { return g_cpuController ? g_cpuController->readA(n) : 0; }
void setDataRegister(int n, std::uint32_t v)
{
    if (g_cpuController) g_cpuController->writeD(n, v);
}
void setAddressRegister(int n, std::uint32_t v)
{
    if (g_cpuController) g_cpuController->writeA(n, v);
}
std::uint32_t getUserStackPointer() { return g_cpuController ? g_cpuController->getUSP() : 0; }

//
// Instruction lengths and the word-dump disassembly
//

// Extension words of an effective address (mode, register) for an operand of size bytes.
static int eaWords(int mode, int reg, int size)
{
    switch (mode) {
    case 5: case 6: return 1;
    case 7:
        switch (reg) {
        case 0: case 2: case 3: return 1;
        case 1: return 2;
        // A byte immediate still fills a whole word; only a long one takes two.
        case 4: return size == 4 ? 2 : 1;
        default: return 0;
        }
    default: return 0;
    }
}

static int sizeBits(std::uint16_t op)
{
    static constexpr int kSizes[4] = {1, 2, 4, 2};
    // Value 3 is no operand size in this field; it selects other instructions, and 2 stands in for
    // it.
    return kSizes[(op >> 6) & 3];
}

static int instructionLength(const std::uint16_t *w)
{
    std::uint16_t op = w[0];
    int mode = (op >> 3) & 7, reg = op & 7;
    int words = 1;
    switch (op >> 12) {
    case 0x0:
        // MOVEP shares bit 8 with the bit operations on a data register, so it must be picked out
        // first or its displacement word would be lost.
        if ((op & 0x0138) == 0x0108) words = 2; // MOVEP
        else if (op & 0x0100) words = 1 + eaWords(mode, reg, 1);
        else if ((op & 0x0F00) == 0x0800) words = 2 + eaWords(mode, reg, 1);
        else if ((op & 0x003F) == 0x003C) words = 2; // to CCR / SR
        else {
            int size = sizeBits(op);
            // The immediate comes before the address words: 0x0CB9, a long compare with an
            // absolute long address, is 1 + 2 + 2 words, or 10 bytes.
            words = 1 + (size == 4 ? 2 : 1) + eaWords(mode, reg, size);
        }
        break;
    case 0x1: case 0x2: case 0x3: {
        int size = (op >> 12) == 1 ? 1 : (op >> 12) == 3 ? 2 : 4;
        // The destination field has its register above its mode, the reverse of the source. For
        // 0x33FC the immediate adds one word and the absolute long destination two, giving 8
        // bytes.
        words = 1 + eaWords(mode, reg, size) + eaWords((op >> 6) & 7, (op >> 9) & 7, size);
        break;
    }
    case 0x4:
        // Fixed encodings come before the general masks, because their low bits are not an
        // effective address. NOP, 0x4E71, would otherwise look like mode 6 and count as 4 bytes
        // instead of 2.
        if (op == 0x4E72 || op == 0x4E74 || (op & 0xFFF8) == 0x4E50) words = 2;
        else if ((op & 0xFFF0) == 0x4E40 || (op & 0xFFF0) == 0x4E60 || (op & 0xFFF8) == 0x4E70 ||
                 (op & 0xFFF8) == 0x4E58 || op == 0x4AFC || (op & 0xFFF8) == 0x4840)
            words = 1;
        else if ((op & 0xFF80) == 0x4E80) words = 1 + eaWords(mode, reg, 4);
        else if ((op & 0xFB80) == 0x4880 && mode != 0) words = 2 + eaWords(mode, reg, 2);
        else if ((op & 0xF1C0) == 0x41C0) words = 1 + eaWords(mode, reg, 4);
        else if ((op & 0xF1C0) == 0x4180 || (op & 0xF9C0) == 0x40C0 || (op & 0xFFC0) == 0x46C0)
            words = 1 + eaWords(mode, reg, 2);
        else words = 1 + eaWords(mode, reg, sizeBits(op));
        break;
    case 0x5:
        // DBcc sits where Scc would have address register mode, and carries a displacement word.
        if ((op & 0xF0F8) == 0x50C8) words = 2;
        else words = 1 + eaWords(mode, reg, sizeBits(op));
        break;
    // A zero low byte means a 16-bit displacement follows: 0x6100 takes 4 bytes, 0x61FE takes 2.
    case 0x6: words = (op & 0xFF) == 0 ? 2 : 1; break;
    case 0x8: case 0x9: case 0xB: case 0xC: case 0xD: {
        bool opmode3 = (op & 0x00C0) == 0x00C0;
        int group = op >> 12;
        // The size matters here only for immediates: 0xD1FC adds a long to an address register and
        // takes 6 bytes, while 0xD0FC adds a word and takes 4.
        int size = opmode3 ? ((op & 0x0100) && (group == 0x9 || group == 0xB || group == 0xD) ? 4 : 2)
                           : sizeBits(op);
        if (!opmode3 && (op & 0x0100) && mode <= 1 && !(group == 0xB && mode == 0)) words = 1;
        else words = 1 + eaWords(mode, reg, size);
        break;
    }
    // Only the memory form, with both size bits set, has an effective address; register shifts are
    // one word.
    case 0xE: words = (op & 0x00C0) == 0x00C0 ? 1 + eaWords(mode, reg, 2) : 1; break;
    default: words = 1; break;
    }
    return words * 2;
}

// The 68000's own length for the instruction at addr: the listing may read
// an index word in the full format, which the 68000 does not.
static int instructionLengthAt(const AtariST *bus, std::uint32_t addr)
{
    // Five words hold the longest 68000 instruction, such as a long move between two absolute long
    // addresses.
    std::uint16_t words[5];
    for (int i = 0; i < 5; i++) words[i] = bus ? bus->peekWord(addr + std::uint32_t(2 * i)) : 0;
    return instructionLength(words);
}

} // namespace zelvor
