// The core object: construction, models, status register, reset and the
// execute loop.
#include "Quarn.h"
#include "QuarnDataflow.ipp"

#include "../machine/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zelvor::quarn {

// Runs the processor step by step and turns what an instruction throws into exception processing
// or a halt. Handlers come from opcode-indexed tables, rebuilt whenever the model changes, and a
// shared word of state flags decides whether a step needs the attended path. A7 holds only the
// active stack pointer, so mode changes must go through the setters that bank it. Reset fills the
// prefetch queue from which execution takes its opcode, and a finished step must leave pc equal to
// pc0.
void assertionFailed(const char *function, const char *file, const char *expr)
{
    std::fprintf(stderr, "Assertion failed: %s (%s): %s\n", function, file, expr);
    std::fflush(stderr);
    std::abort();
}

void throwAddressError(const ErrorFrame &frame)
{
    throw AddressError(frame);
}

static void cpuLog(const std::string &text)
{
    Logger::instance().log("CPU", text);
}

//
// Construction
//

Quarn::Quarn(void *owner) : owner(owner), debugger(*this)
{
    dataStyle.numberFormat.prefix = "";
    dataStyle.tab = 1;
    // A constructor that throws never gets its destructor run, so the tables are freed here. The
    // pointers start out null, which makes deleting one that was not yet allocated harmless.
    try {
        exec = new ExecHandler[65536]();
        loop = new ExecHandler[65536]();
        dasm = new DasmHandler[65536]();
        createJumpTable(cpuModel, dasmModel);
    } catch (...) {
        delete[] exec;
        delete[] loop;
        delete[] dasm;
        throw;
    }
}

Quarn::~Quarn()
{
    delete[] exec;
    delete[] loop;
    delete[] dasm;
}

//
// Models
//

namespace {
struct ModelInfo {
    u32 addressMask;
    u32 cacrMask;
    bool coprocessor;
    bool mmu;
    bool fpu;
};
constexpr ModelInfo kModels[9] = {
    {0xFFFFFF, 0xFFFF, false, false, false},   // 68000
    {0xFFFFFF, 0xFFFF, false, false, false},   // 68010
    {0xFFFFFF, 0x0003, true, false, false},    // 68EC020
    {0xFFFFFFFF, 0x0003, true, false, false},  // 68020
    {0xFFFFFFFF, 0x3F13, true, false, false},  // 68EC030
    {0xFFFFFFFF, 0x3F13, true, true, false},   // 68030
    {0xFFFFFFFF, 0xFFFF, false, false, false}, // 68EC040
    {0xFFFFFFFF, 0xFFFF, false, true, false},  // 68LC040
    {0xFFFFFFFF, 0xFFFF, false, true, true},   // 68040
};
const ModelInfo &modelInfo(int model)
{
    // A model outside 0 to 8 gets the first row instead of reading past the table.
    return kModels[(model >= 0 && model <= 8) ? model : 0];
}
} // namespace

void Quarn::setModel(int newCpuModel, int newDasmModel)
{
    if (newCpuModel == cpuModel && newDasmModel == dasmModel) return;
    cpuModel = newCpuModel;
    dasmModel = newDasmModel;
    // The mask is looked up through cpuModel, so this must follow the assignment above.
    addressLines = addressMask();
    createJumpTable(cpuModel, dasmModel);
    // Cache control bits the new model lacks are dropped: 0x3F13 becomes 0x0003 on a 68020.
    reg.cacr &= cacrMask();
    // Loop mode runs from the loop table, which has just been rebuilt, so execution returns to the
    // normal handlers.
    flags &= ~State::LOOPING;
}

u32 Quarn::cacrMask() const { return modelInfo(cpuModel).cacrMask; }
u32 Quarn::addressMask() const { return modelInfo(cpuModel).addressMask; }
bool Quarn::hasCoprocessorInterface() const { return modelInfo(cpuModel).coprocessor; }
bool Quarn::hasMmu() const { return modelInfo(cpuModel).mmu; }
bool Quarn::hasFpu() const { return modelInfo(cpuModel).fpu; }

void Quarn::setNumberFormat(DasmStyle &style, const DasmNumberFormat &format)
{
    // This test must come first, since strlen below cannot take a null pointer.
    if (format.prefix == nullptr) throw std::runtime_error("prefix must not be NULL");
    if (format.radix != 10 && format.radix != 16) throw std::runtime_error("radix must be 10 or 16");
    // The PC-relative target comment must still fit the writer's comment buffer.
    if (std::strlen(format.prefix) > StrWriter::kMaxPrefix)
        throw std::runtime_error("prefix must not be longer than 19 characters");
    style.numberFormat = format;
}

const void *Quarn::getInstrInfo(u16) const
{
    throw std::runtime_error("This feature requires QUARN_BUILD_INSTR_INFO_TABLE = true\n");
}

//
// Status register
//

void Quarn::setSR(u16 value)
{
    bool t1 = value & 0x8000;
    bool s = value & 0x2000;

    reg.sr.ipl = u8((value >> 8) & 7);
    reg.sr.t1 = t1;
    // TRACING mirrors T1, and executeAttended asserts that they agree. CHECK_IRQ is raised either
    // way because the new mask may admit a level that was held back before.
    if (t1) flags |= State::TRACING | State::CHECK_IRQ;
    else flags = (flags & ~State::TRACING) | State::CHECK_IRQ;
    setCCR(u8(value));
    if (s != reg.sr.s) setSupervisorFlags(s, reg.sr.m);

    // The 68000 and 68010 ignore T0 and M. On later models S and M change in two steps; going from
    // user mode with M clear to S and M both set loads isp first, then saves it back unchanged and
    // loads msp.
    if (cpuModel >= 2) {
        bool m = value & 0x1000;
        reg.sr.t0 = value & 0x4000;
        if (m != reg.sr.m) setSupervisorFlags(reg.sr.s, m);
    }
}

void Quarn::setSupervisorMode(bool s)
{
    if (s != reg.sr.s) setSupervisorFlags(s, reg.sr.m);
}

void Quarn::setMasterMode(bool m)
{
    if (m != reg.sr.m) setSupervisorFlags(reg.sr.s, m);
}

void Quarn::setSupervisorFlags(bool s, bool m)
{
    // A7 must be saved under the old S and M bits before they change, or the value would land in
    // the wrong bank.
    if (reg.sr.s) {
        if (reg.sr.m) reg.msp = reg.a[7];
        else reg.isp = reg.a[7];
    } else {
        reg.usp = reg.a[7];
    }
    reg.sr.s = s;
    reg.sr.m = m;
    if (!s) reg.a[7] = reg.usp;
    else if (!m) reg.a[7] = reg.isp;
    else reg.a[7] = reg.msp;
}

u8 Quarn::readFC() const
{
    switch (fcSource) {
    // Supervisor mode adds 4 to the low code bits, so program space (2) reads as 6 there and as 2
    // in user mode.
    case 0: return u8((reg.sr.s ? 4 : 0) | fcl);
    case 1: return u8(reg.sfc);
    case 2: return u8(reg.dfc);
    default: assertionFailed("readFC", "Quarn", "false");
    }
}

void Quarn::setCACR(u32 value)
{
    reg.cacr = value & cacrMask();
    // The hook runs after the masked value is stored, so it finds the new setting in the register.
    onCacrChanged();
}

void Quarn::setCAAR(u32 value)
{
    reg.caar = value;
    onCaarChanged();
}

//
// Conditions, indexed like the Instr condition families: CC CS EQ GE GT HI LE
// LS LT MI NE PL VC VS F T.
//

bool Quarn::evalCondRuntime(int cond) const
{
    const auto &sr = reg.sr;
    switch (cond) {
    case 0: return !sr.c;
    case 1: return sr.c;
    case 2: return sr.z;
    // Comparing N with V keeps signed tests right when the subtraction overflows: the byte compare
    // of -128 with 1 yields 0x7F with N = 0 and V = 1, so GE is false.
    case 3: return sr.n == sr.v;
    case 4: return sr.n == sr.v && !sr.z;
    case 5: return !sr.c && !sr.z;
    case 6: return sr.z || sr.n != sr.v;
    case 7: return sr.c || sr.z;
    case 8: return sr.n != sr.v;
    case 9: return sr.n;
    case 10: return !sr.z;
    case 11: return !sr.n;
    case 12: return !sr.v;
    case 13: return sr.v;
    case 14: return false;
    default: return true;
    }
}

//
// Reset
//

template <Core C> static void resetCore(Quarn &cpu);

void Quarn::reset()
{
    switch (cpuModel) {
    case M68000: resetCore<C68000>(*this); break;
    case M68010: resetCore<C68010>(*this); break;
    default: resetCore<C68020>(*this); break;
    }
}

template <Core C> static void resetCore(Quarn &cpu)
{
    auto &reg = cpu.reg;
    // Only the 68000 and 68010 cores charge the clock here; their explicit charges add up to 36
    // cycles.
    constexpr bool timed = C != C68020;
    auto advance = [&](int n) {
        if constexpr (timed) cpu.advanceClock(n);
    };

    // Plain assignment, not masking, so halted, stopped, looping and trace states all end here.
    cpu.flags = State::CHECK_IRQ;
    reg = Registers();
    reg.sr.s = true;
    reg.sr.ipl = 7;
    cpu.ipl = 0;
    cpu.fcl = 2;
    cpu.fcSource = 0;
    cpu.nmiArmed = true;

    advance(16);
    advance(2);
    reg.a[7] = u32(cpu.read16OnReset(0)) << 16;
    advance(4);
    // The stack pointer and PC are each built from two words, high word first, with bit 0 cleared:
    // 0x0060 and 0x1235 give 0x00601234.
    reg.a[7] |= cpu.read16OnReset(2) & 0xFFFE;
    reg.isp = reg.a[7];
    advance(4);
    reg.pc = u32(cpu.read16OnReset(4)) << 16;
    advance(4);
    reg.pc |= cpu.read16OnReset(6) & 0xFFFE;

    advance(4);
    u32 mask = 0xFFFFFF;
    if constexpr (C == C68020) mask = cpu.cpuModel == M68EC020 ? 0xFFFFFE : 0xFFFFFFFE;
    cpu.queue.irc = cpu.read16OnReset(reg.pc & mask);

    advance(2);
    reg.pc0 = reg.pc;
    // The first fetched word moves to ird, where the next step looks for its opcode, and irc is
    // refilled with the word after it.
    cpu.queue.ird = cpu.queue.irc;
    cpu.queue.irc = cpu.prefetchRead<C>(reg.pc + 2);
    cpu.readBuffer = cpu.queue.irc;

    cpu.debugger.reset();
    cpu.onCpuReset();
}

//
// Execution
//

void Quarn::executeAttended()
{
    using State::TRACING;
    QUARN_ASSERT("execute", "Quarn", !!(flags & TRACING) == reg.sr.t1);
    QUARN_ASSERT("execute", "Quarn", reg.pc0 == reg.pc);

    if (flags & State::HALTED) {
        // Time still passes while halted; without this charge executeCycles and executeUntil would
        // never reach their target.
        advanceClock(2);
        return;
    }

    // Set by an earlier step, this takes the trace exception after the traced instruction has
    // finished and before the next one starts.
    if (flags & State::TRACE_EXC) {
        try {
            execException(ExceptionType::TRACE);
        } catch (const std::exception &fault) {
            dispatchFault(fault);
        }
        goto checkGuards;
    }
    // Arming must follow the test above, or the trace would be taken before the instruction it is
    // meant to follow.
    if ((flags & State::TRACING) && !(flags & State::STOPPED)) flags |= State::TRACE_EXC;

    if (flags & State::CHECK_IRQ) {
        try {
            // An interrupt that is taken uses up the step; the first handler instruction runs in
            // the next one.
            if (checkForIrq()) goto checkGuards;
        } catch (const std::exception &fault) {
            dispatchFault(fault);
        }
    }

    if (flags & State::STOPPED) {
        if (reg.sr.s) {
            // checkForIrq compares the sampled level in reg.ipl, so an idle processor has to
            // sample the line itself or no interrupt could wake it.
            reg.ipl = ipl;
            advanceClock(2);
            return;
        }
        advanceClock(4);
        // Stopped without supervisor rights becomes a privilege violation, with PC stepped back
        // one word before the exception is processed.
        reg.pc -= 2;
        flags &= ~State::STOPPED;
        try {
            execException(ExceptionType::PRIVILEGE);
        } catch (const std::exception &fault) {
            dispatchFault(fault);
        }
        return;
    }

    // Logged before PC moves on, so the entry holds the instruction's own address.
    if (flags & State::LOGGING) debugger.recordInstruction(*this);
    reg.pc += 2;
    try {
        const u16 opcode = queue.ird;
        beforeInstruction(opcode);
        if (flags & State::LOOPING) {
            QUARN_ASSERT("execute", "Quarn", loop[opcode]);
            (this->*loop[opcode])(opcode);
        } else {
            (this->*exec[opcode])(opcode);
        }
        leaveInstruction(opcode);
    } catch (const std::exception &fault) {
        dispatchFault(fault);
    }

checkGuards:
    // Breakpoints wait while a trace exception is pending, because the next step will process that
    // exception rather than the instruction at pc0.
    if ((flags & State::CHECK_BP) && !(flags & State::TRACE_EXC)) {
        if (debugger.checkStepTarget(reg.pc0)) onStepTargetReached(reg.pc0);
        if (debugger.checkBreakpoint(reg.pc0)) onBreakpointReached(reg.pc0);
    }
    QUARN_ASSERT("execute", "Quarn", reg.pc0 == reg.pc);
}

void Quarn::executeCycles(i64 cycles)
{
    if (cycles <= 0) return;
    i64 target = clock + cycles;
    // At least one step runs, and steps are never split: asking for 10 cycles when the instruction
    // takes 12 ends 2 cycles late.
    do {
        execute();
    } while (clock < target);
}

void Quarn::executeUntil(i64 cycle)
{
    while (clock < cycle) execute();
}

bool Quarn::checkForIrq()
{
    // Level 7 ignores the mask but is taken on its rising edge only: a level
    // held at 7 would otherwise re-enter its handler at every instruction
    // until the stack has run through memory.
    if (reg.ipl < 7) nmiArmed = true;
    // Below level 7 the request must exceed the mask: with a mask of 5, level 6 is taken and level
    // 5 waits.
    if (reg.ipl == 7 ? nmiArmed : reg.ipl > reg.sr.ipl) {
        if (reg.ipl == 7) nmiArmed = false;
        flags &= ~State::LOOPING;
        execInterrupt(reg.ipl);
        return true;
    }
    // The check is dropped only once the sampled level has caught up with the input line;
    // otherwise a change not yet sampled would be forgotten.
    if (reg.ipl == ipl) flags &= ~State::CHECK_IRQ;
    return false;
}

u16 Quarn::getIrqVector(u8 level)
{
    QUARN_ASSERT("getIrqVector", "Quarn", level < 8);
    switch (irqMode) {
    // The low three bits of 24 are clear, so the OR acts as an addition: level 4 gives vector 28.
    case IrqMode::AUTO: return u16(24 | level);
    case IrqMode::USER: return readIrqUserVector(level);
    case IrqMode::SPURIOUS: return 24;
    case IrqMode::UNINITIALIZED: return 15;
    }
    assertionFailed("getIrqVector", "Quarn", "false");
}

void Quarn::halt()
{
    cpuLog("CPU HALTED at PC=0x" + hex(reg.pc) + " (Double Fault?) SR=0x" + hex(getSR()) +
           " (S=" + (reg.sr.s ? "1" : "0") + ") SSP=0x" + hex(reg.a[7]) + " USP=0x" +
           hex(reg.sr.s ? reg.usp : reg.a[7]));
    flags |= State::HALTED;
    // Rewinding to pc0 restores the equality asserted at the end of a step, as the fault may have
    // struck after PC moved on.
    reg.pc = reg.pc0;
    onCpuHalt();
}

void Quarn::dispatchFault(const std::exception &fault)
{
    switch (cpuModel) {
    case M68000: dispatchFault<C68000>(fault); break;
    case M68010: dispatchFault<C68010>(fault); break;
    default: dispatchFault<C68020>(fault); break;
    }
}

template <Core C> void Quarn::dispatchFault(const std::exception &fault)
{
    // Shared by the branches below. The stop request comes before halt because halt rewinds PC,
    // and the request passes on the PC at the time of the fault.
    auto doubleFault = [this]() {
        cpuLog("DOUBLE FAULT caught - calling halt()");
        atarist_request_stop(int(reg.pc));
        halt();
    };

    if (auto *ae = dynamic_cast<const AddressError *>(&fault)) {
        // A further exception thrown while the fault is being processed means the processor cannot
        // recover, so it ends as a double fault.
        try {
            execAddressError<C>(ae->frame, 0);
        } catch (const std::exception &) {
            doubleFault();
        }
    } else if (auto *be = dynamic_cast<const BusError *>(&fault)) {
        try {
            execBusError<C>(be->frame, 0);
        } catch (const std::exception &) {
            doubleFault();
        }
    } else if (dynamic_cast<const DoubleFault *>(&fault)) {
        doubleFault();
    } else {
        // Anything else (an unsupported FPU instruction, bad_alloc) must not
        // take the process down: log it, halt and ask the machine to stop.
        cpuLog(std::string("UNHANDLED EXCEPTION: ") + fault.what() + " at PC=0x" + hex(reg.pc));
        atarist_request_stop(int(reg.pc));
        halt();
    }
}

} // namespace zelvor::quarn
