/*
 * Keeps the debugger's stop conditions and answers the core's questions about them. Guard lists
 * mirror whether they are empty into bits of cpu.flags, so the core can skip the checks while
 * nothing is set. Stepping borrows the breakpoint bit: stepInto and stepOver set it along with a
 * target, and checkStepTarget returns it to the state of the breakpoint list once the target is
 * reached. The Line-A trap table and the instruction log stand apart from the guards.
 */
#include "QuarnDebugger.h"
#include "Quarn.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

//
// Guards
//

Guards::Guards() : guards(new Guard[1]) {}

Guards::~Guards()
{
    QUARN_ASSERT("~Guards", "QuarnDebugger", guards);
    delete[] guards;
}

// The pointer goes stale when addGuard grows the array, and names a different guard after a
// removal shifts the entries.
Guard *Guards::guardNr(i64 nr) const
{
    return valid(nr) ? &guards[nr] : nullptr;
}

Guard *Guards::guardAt(u32 addr) const
{
    for (i64 i = 0; i < count; i++)
        if (guards[i].addr == addr) return &guards[i];
    return nullptr;
}

std::optional<u32> Guards::guardAddr(i64 nr) const
{
    if (!valid(nr)) return std::nullopt;
    return guards[nr].addr;
}

void Guards::addGuard(u32 addr, i64 ignore)
{
    // An existing guard keeps its enabled state and ignore count, even if it is disabled.
    if (guardAt(addr)) return;

    if (count == capacity) {
        // Allocate before touching anything, so a failure leaves the list intact.
        Guard *grown = new Guard[std::size_t(2 * capacity)];
        for (i64 i = 0; i < count; i++) grown[i] = guards[i];
        delete[] guards;
        guards = grown;
        capacity *= 2;
    }
    guards[count++] = Guard{addr, true, ignore < 0 ? 0 : ignore};
    setNeedsCheck(true);
}

void Guards::removeGuard(u32 addr)
{
    for (i64 i = 0; i < count; i++) {
        if (guards[i].addr != addr) continue;
        // Shifting down keeps the order of insertion. One pass is enough because addGuard and
        // moveGuard never let two entries share an address.
        for (i64 j = i + 1; j < count; j++) guards[j - 1] = guards[j];
        count--;
        break;
    }
    setNeedsCheck(count != 0);
}

void Guards::removeGuardNr(i64 nr)
{
    if (valid(nr)) removeGuard(guards[nr].addr);
}

void Guards::moveGuard(i64 nr, u32 addr)
{
    if (!valid(nr) || guardAt(addr)) return;
    // The enabled state and the remaining ignore count move along with the entry.
    guards[nr].addr = addr;
}

bool Guards::isEnabledNr(i64 nr) const
{
    return valid(nr) && guards[nr].enabled;
}

bool Guards::isEnabledAt(u32 addr) const
{
    const Guard *g = guardAt(addr);
    return g && g->enabled;
}

bool Guards::isDisabledNr(i64 nr) const
{
    return valid(nr) && !guards[nr].enabled;
}

bool Guards::isDisabledAt(u32 addr) const
{
    const Guard *g = guardAt(addr);
    return g && !g->enabled;
}

void Guards::setEnableNr(i64 nr, bool value)
{
    if (valid(nr)) guards[nr].enabled = value;
}

void Guards::setEnableAt(u32 addr, bool value)
{
    if (Guard *g = guardAt(addr)) g->enabled = value;
}

void Guards::setEnableAll(bool value)
{
    // The state bit is left alone, since it follows whether the list is empty and not whether its
    // guards are enabled.
    for (i64 i = 0; i < count; i++) guards[i].enabled = value;
}

void Guards::setIgnoreNr(i64 nr, i64 ignore)
{
    if (valid(nr)) guards[nr].ignore = ignore < 0 ? 0 : ignore;
}

bool Guards::eval(u32 addr, u32 size)
{
    // An access whose end wraps past 0xFFFFFFFF matches nothing.
    const u32 end = addr + size;
    for (i64 i = 0; i < count; i++) {
        Guard &g = guards[i];
        // An access of 4 bytes at 0x1000 covers guards at 0x1000 to 0x1003. Disabled guards are
        // passed over before their ignore count is touched.
        if (g.addr < addr || g.addr >= end || !g.enabled) continue;
        if (g.ignore <= 0) {
            // With ignore 2, two matches are let through and the third lands here, as does each
            // later one. Returning at once leaves the counts of guards further down the list
            // unchanged. The copy stays valid if the guard is removed.
            hit = g;
            return true;
        }
        g.ignore--;
    }
    return false;
}

static void setFlag(Quarn &cpu, u32 bit, bool value)
{
    if (value) cpu.flags |= bit;
    else cpu.flags &= ~bit;
}

void Breakpoints::setNeedsCheck(bool value) { setFlag(cpu, State::CHECK_BP, value); }
void Watchpoints::setNeedsCheck(bool value) { setFlag(cpu, State::CHECK_WP, value); }
void Catchpoints::setNeedsCheck(bool value) { setFlag(cpu, State::CHECK_CP, value); }

//
// Line-A traps
//

u16 LineATraps::create(u16 key, u16 instr, u32 addr)
{
    QUARN_ASSERT("create", "QuarnDebugger", Debugger::isLineAInstr(key));
    QUARN_ASSERT("create", "QuarnDebugger", traps.size() < 512);
    QUARN_ASSERT("create", "QuarnDebugger", !traps.contains(key));
    traps.emplace(key, Trap{instr, addr});
    return key;
}

u16 LineATraps::create(u16 instr, u32 addr)
{
    // The search stays within the Line-A range: with at most 512 traps it ends by 0xA200, and the
    // assertion in the other overload rejects a full table.
    u16 key = 0xA000;
    while (traps.contains(key)) key++;
    return create(key, instr, addr);
}

u16 LineATraps::resolve(u16 key) const
{
    auto it = traps.find(key);
    return it == traps.end() ? key : it->second.instr;
}

bool LineATraps::isTrap(u16 key, u32 addr) const
{
    auto it = traps.find(key);
    return it != traps.end() && it->second.addr == addr;
}

//
// Debugger
//

Debugger::Debugger(Quarn &cpu)
    : cpu(cpu), breakpoints(cpu), watchpoints(cpu), catchpoints(cpu),
      instructionLog(new LogEntry[kLogSize])
{
}

Debugger::~Debugger() = default;

void Debugger::reset()
{
    setFlag(cpu, State::CHECK_BP, !breakpoints.empty());
    setFlag(cpu, State::CHECK_WP, !watchpoints.empty());
}

void Debugger::stepInto()
{
    // A negative target matches whatever PC comes next. The bit must be forced on, as the
    // breakpoint list may be empty.
    stepTarget = -1;
    cpu.flags |= State::CHECK_BP;
}

void Debugger::stepOver()
{
    char text[128];
    // Only the length matters here; the text is discarded.
    u32 length = u32(cpu.disassemble(text, cpu.reg.pc));
    // The sum wraps at 32 bits before it is widened, so the target can never be negative and pass
    // for the stepInto marker: 0xFFFFFFFE plus 4 gives 2.
    stepTarget = i64(u32(cpu.reg.pc + length));
    cpu.flags |= State::CHECK_BP;
}

bool Debugger::checkStepTarget(u32 pc)
{
    if (!stepTarget) return false;
    if (*stepTarget >= 0 && *stepTarget != i64(pc)) return false;
    stepTarget.reset();
    // Real breakpoints keep the bit set; without them the checks stop again.
    setFlag(cpu, State::CHECK_BP, !breakpoints.empty());
    return true;
}

void Debugger::enableLogging() { cpu.flags |= State::LOGGING; }
void Debugger::disableLogging() { cpu.flags &= ~State::LOGGING; }

const Debugger::LogEntry *Debugger::logEntryRel(i64 n) const
{
    if (n < 0 || n >= loggedInstructions()) return nullptr;
    // After 5000 instructions, n = 0 reads slot 4999 % 4096 = 903 and the oldest entry, n = 4095,
    // reads slot 904.
    return &instructionLog[(logCount - 1 - n) % kLogSize];
}

const Debugger::LogEntry *Debugger::logEntryAbs(i64 n) const
{
    if (n < 0 || n >= loggedInstructions()) return nullptr;
    return logEntryRel(loggedInstructions() - 1 - n);
}

std::string Debugger::vectorName(u8 nr)
{
    static const char *const kLow[12] = {
        "Reset SP", "Reset PC", "Bus error", "Address error", "Illegal instruction",
        "Division by zero", "CHK instruction", "TRAPV instruction", "Privilege violation",
        "Trace", "Line A instruction", "Line F instruction",
    };
    if (nr < 12) return kLow[nr];
    if (nr == 15) return "Uninitialized IRQ vector";
    if (nr == 24) return "Spurious interrupt";
    if (nr >= 25 && nr <= 31) return "Level " + std::to_string(nr - 24) + " interrupt";
    if (nr >= 32 && nr <= 47) return "Trap #" + std::to_string(nr - 32);
    if (nr >= 64) return "User interrupt vector";
    // Reached by 12 to 14, 16 to 23 and 48 to 63.
    return "Reserved";
}

void Debugger::jump(u32 addr)
{
    // The 68000 prefetch whatever the model: the caller only wants the queue
    // refilled at the new PC.
    cpu.reg.pc = addr & ~1u;
    // The refill reads at reg.pc, so PC has to be set first.
    cpu.fullPrefetch<C68000>();
}

} // namespace zelvor::quarn
