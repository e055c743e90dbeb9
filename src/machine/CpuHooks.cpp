// Bodies of the core's hooks for the Atari ST: the clock feeds the
// scheduler, memory goes through the machine's bus, interrupt vectors come
// from the MFP or the auto-vectors.
#include "CpuHooks.h"

#include "AtariST.h"
#include "CpuController.h"
#include "Logger.h"
#include "Scheduler.h"
#include "../chips/MFP68901.h"
#include "../chips/VideoChip.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

using namespace zelvor;
using namespace zelvor::quarn;

namespace zelvor {

std::atomic<bool> vdiReady{false};

namespace {

std::atomic<bool> g_consoleTrace{false};
std::atomic<std::uint32_t> g_triggerAddr{0};
std::atomic<bool> g_triggerFired{false};
std::uint32_t g_lineABase = 0;
bool g_captureArmed = false;
int g_resetCount = 0;
bool g_iackNoticed = false;

// What the exit hook must look at besides the boundary and the charge: one
// bit per rare piece of work, so the common exit tests a single word.
constexpr std::uint32_t kWatchTrigger = 1, kWatchCapture = 2, kWatchConsole = 4, kWatchBoundaries = 8;
std::atomic<std::uint32_t> g_exitWatch{0};

void watch(std::uint32_t bit, bool on)
{
    if (on) g_exitWatch.fetch_or(bit, std::memory_order_relaxed);
    else g_exitWatch.fetch_and(~bit, std::memory_order_relaxed);
}

std::int64_t readBusDiagPage()
{
    const char *v = std::getenv("KORVALDEN_BUS_DIAG");
    if (!v) return -1;
    return std::int64_t(std::strtoll(v, nullptr, 16));
}
const std::int64_t g_busTracePage = readBusDiagPage();
std::int32_t g_busTraceBudget = 40000;

void traceAccess(const Quarn &cpu, char kind, u32 addr)
{
    std::int64_t p = std::int64_t((cpu.reg.pc0 & 0xFFFFFF) >> 8);
    if ((p == g_busTracePage || p == g_busTracePage + 1) && g_busTraceBudget > 0) {
        g_busTraceBudget--;
        std::fprintf(stderr, "[BUS] %c pc=%06x a=%06x c=%lld m4=%d\n", kind, cpu.reg.pc0 & 0xFFFFFF,
                     addr & 0xFFFFFF, (long long)cpu.clock, int(cpu.clock % 4));
    }
}

bool busTraced() { return g_busTracePage >= 0; }

} // namespace

void enableConsoleTrace()
{
    g_consoleTrace = true;
    watch(kWatchConsole, true);
    Logger::instance().log("CPU", "Console trace ENABLED");
}

void disableConsoleTrace()
{
    g_consoleTrace = false;
    watch(kWatchConsole, false);
    Logger::instance().log("CPU", "Console trace DISABLED");
}

bool consoleTraceEnabled() { return g_consoleTrace; }

void setDebugTrigger(std::uint32_t pc)
{
    g_triggerAddr = pc;
    g_triggerFired = false;
    watch(kWatchTrigger, pc != 0);
    if (pc) Logger::instance().log("Debug", "Debug trigger set at PC=0x" + hex(pc) + " (one-shot)");
    else Logger::instance().log("Debug", "Debug trigger disabled");
}

std::uint32_t getDebugTrigger() { return g_triggerAddr; }
std::uint32_t getLineABase() { return g_lineABase; }
void clearLineABase() { g_lineABase = 0; }
int cpuResetCount() { return g_resetCount; }

// The debug trigger, the Line-A capture after RTE and the console trace
// are rare: out of line, so the exit hook itself stays a few instructions.
[[gnu::noinline, gnu::cold]] static void triggerReached(std::uint32_t trigger)
{
    g_triggerFired = true;
    watch(kWatchTrigger, false);
    Logger::instance().log("Debug", "DEBUG TRIGGER: PC reached 0x" + hex(trigger) +
                                        " - Entering step-by-step mode");
    raiseBreakpointHit();
}

[[gnu::noinline, gnu::cold]] static void captureLineABase(Quarn &cpu)
{
    std::uint32_t d0 = cpu.reg.d[0];
    if (d0 >= 0x1000 && d0 <= 0x3FFFFF) {
        g_lineABase = d0;
        Logger::instance().log("Debug", "Line-A Base address captured after RTE: 0x" + hex(d0));
    }
    g_captureArmed = false;
    watch(kWatchCapture, false);
}

[[gnu::noinline, gnu::cold]] static void traceToConsole(Quarn &cpu)
{
    if (const Debugger::LogEntry *entry = cpu.debugger.logEntryRel(0)) {
        std::uint32_t pc = entry->pc;
        auto word = [](std::uint32_t a) { return g_bus ? unsigned(g_bus->peekWord(a)) : 0u; };
        char text[256];
        int len = cpu.disassemble(text, sizeof text, pc);
        char line[300];
        std::snprintf(line, sizeof line, "%08X: [%04X %04X %04X] len=%d | %s", pc, word(pc), word(pc + 2),
                      word(pc + 4), len, text);
        Logger::instance().log("Trace", line);
    }
}

void watchInstructionBoundaries() { watch(kWatchBoundaries, true); }

// The rare part of the exit hook, entered only while one of its watched
// aids is armed; each still checks its own condition as before.
[[gnu::noinline]] static void watchedExit(Quarn &cpu, std::uint16_t opcode)
{
    std::uint32_t trigger = g_triggerAddr.load(std::memory_order_relaxed);
    if (trigger && !g_triggerFired && cpu.reg.pc == trigger) triggerReached(trigger);
    if (opcode == 0x4E73 && g_captureArmed) captureLineABase(cpu);
    if ((cpu.flags & State::LOGGING) && g_consoleTrace.load(std::memory_order_relaxed)) traceToConsole(cpu);
    if (Scheduler::instrDiag && g_scheduler) {
        g_scheduler->onInstructionBoundary(std::uint64_t(cpu.clock));
        g_scheduler->countBoundary();
    }
}

// The exit hook's work after every instruction that completes: the armed
// debug aids, the boundary stamp, and the charge dispatch, which the core's
// event clock tells is due exactly when the scheduler's would.
static void instructionExit(Quarn &cpu, std::uint16_t opcode)
{
    if (g_exitWatch.load(std::memory_order_relaxed)) [[unlikely]] watchedExit(cpu, opcode);
    if (Scheduler *s = g_scheduler) [[likely]] {
        s->onInstructionBoundary(std::uint64_t(cpu.clock));
        cpu.advanceClock(0);
    }
}

} // namespace zelvor

namespace {
std::atomic<std::uint8_t> g_stopRequested{0};
std::atomic<std::int32_t> g_stopReason{0};
} // namespace

bool zelvor::stopRequestedFlag() { return g_stopRequested.load(std::memory_order_relaxed) != 0; }

// The flag goes down before the reason, so a reader never sees a raised flag with a cleared reason.
void zelvor::clearStopRequest()
{
    g_stopRequested.store(0, std::memory_order_relaxed);
    g_stopReason.store(0, std::memory_order_relaxed);
}

std::int32_t zelvor::stopReason() { return g_stopReason.load(std::memory_order_relaxed); }

extern "C" void atarist_request_stop(int value)
{
    g_stopReason.store(value, std::memory_order_relaxed);
    g_stopRequested.store(1, std::memory_order_relaxed);
}

void Quarn::onClockEvent()
{
    if (g_scheduler) g_scheduler->onCharge();
}

// With the bus trace on, an access is printed first and then made out of
// line; the common access is a test and a tail into the bus.
[[gnu::noinline, gnu::cold]] static u8 tracedRead8(Quarn &cpu, u32 addr)
{
    traceAccess(cpu, 'r', addr);
    return g_bus->read8(addr);
}

[[gnu::noinline, gnu::cold]] static u16 tracedRead16(Quarn &cpu, u32 addr)
{
    traceAccess(cpu, 'R', addr);
    return g_bus->read16(addr);
}

[[gnu::noinline, gnu::cold]] static void tracedWrite8(Quarn &cpu, u32 addr, u8 val)
{
    traceAccess(cpu, 'w', addr);
    g_bus->write8(addr, val);
}

[[gnu::noinline, gnu::cold]] static void tracedWrite16(Quarn &cpu, u32 addr, u16 val)
{
    traceAccess(cpu, 'W', addr);
    g_bus->write16(addr, val);
}

u8 Quarn::read8(u32 addr)
{
    if (busTraced()) [[unlikely]] return tracedRead8(*this, addr);
    return g_bus->read8(addr);
}

u16 Quarn::read16(u32 addr)
{
    if (busTraced()) [[unlikely]] return tracedRead16(*this, addr);
    return g_bus->read16(addr);
}

void Quarn::write8(u32 addr, u8 val)
{
    if (busTraced()) [[unlikely]] return tracedWrite8(*this, addr, val);
    g_bus->write8(addr, val);
}

void Quarn::write16(u32 addr, u16 val)
{
    if (busTraced()) [[unlikely]] return tracedWrite16(*this, addr, val);
    g_bus->write16(addr, val);
}

u16 Quarn::read16OnReset(u32 addr)
{
    u16 v = g_bus->read16(addr);
    Logger::instance().log("CPU", "read16OnReset [" + hex(addr) + "] = " + hex(v));
    return v;
}

// The disassembler reads with peek semantics: no clock, no chip side effects.
u16 Quarn::dasmRead16(u32 addr) const
{
    return g_bus ? g_bus->peek16(addr) : 0;
}

u8 Quarn::readIrqUserVector(u8 level)
{
    if (level != 6 || !g_mfp) return 0;
    u8 vector = g_mfp->acknowledge();
    (void)g_bus->read32(u32(vector) * 4);
    return vector;
}

void Quarn::onInterruptAck(u8 level)
{
    if (!g_iackNoticed) {
        g_iackNoticed = true;
        std::fprintf(stderr, "[IACK] actif: video=4+14 mfp=0+20 (au point d'IACK, niveau %d)\n", level);
    }
    irqMode = level == 6 ? IrqMode::USER : IrqMode::AUTO;
    if (g_scheduler) {
        if (level == 4) g_scheduler->vblPending = false;
        else if (level == 2) g_scheduler->hblPending = false;
        g_scheduler->markIplDirty();
    }
}

void Quarn::onCpuReset()
{
    g_resetCount++;
    Logger::instance().log("CPU", "*** RESET #" + std::to_string(g_resetCount) + " ***");
    g_lineABase = 0;
    g_captureArmed = false;
    watch(kWatchCapture, false);
    vdiReady = false;
    if (g_monitorType == 2 && g_bus && g_bus->video) g_bus->video->writeResolution(0);
}

void Quarn::onResetInstruction()
{
    if (g_bus) g_bus->resetInstruction();
}

void Quarn::onCpuHalt() {}
void Quarn::onExceptionBegin(int, int) {}

void Quarn::onExceptionEnd(int type, int vector)
{
    if (type == int(ExceptionType::TRAP) && g_bus) {
        // The function number is the first word the caller pushed.
        const std::uint32_t frame = reg.a[7];
        const bool fromSupervisor = g_bus->peekWord(frame) & 0x2000;
        const std::uint32_t args = fromSupervisor ? frame + (cpuModel == M68000 ? 6 : 8) : reg.usp;
        g_bus->tosCalls.entered(vector - 32, frame, g_bus->peekWord(args), g_bus->peekLong(frame + 2));
    }
    if (type == int(ExceptionType::LINEA) && g_lineABase == 0) {
        g_captureArmed = true;
        watch(kWatchCapture, true);
    }
}

void Quarn::onReturnFromException()
{
    if (g_bus && g_bus->tosCalls.depth())
        g_bus->tosCalls.returning(reg.a[7], g_bus->peekLong(reg.a[7] + 2), !(g_bus->peekWord(reg.a[7]) & 0x2000));
}

void Quarn::onJumpToVector(int, u32) {}

void Quarn::onBreakpointReached(u32 pc)
{
    Logger::instance().log("Debug", "BREAKPOINT HIT at 0x" + hex(pc));
    raiseBreakpointHit();
    if (g_cpuController) g_cpuController->onBreakpointHit(pc);
}

void Quarn::onStepTargetReached(u32) {}
void Quarn::onWatchpointReached(u32) {}
void Quarn::onCatchpointReached(u8) {}
void Quarn::onLineA(u32) {}
void Quarn::beforeInstruction(u16) {}
void Quarn::afterInstruction(u16 opcode) { instructionExit(*this, opcode); }
void Quarn::onCacrChanged() {}
void Quarn::onCaarChanged() {}
