// The generic 680x0 processor core. One object holds the whole processor
// state; the machine supplies the clock, the bus and the hooks by defining
// the hook members declared below (each executable links exactly one set).
#pragma once

#include "QuarnTypes.h"
#include "QuarnDebugger.h"
#include "disassembler/StrWriter.h"

#include <cstddef>

extern "C" void atarist_request_stop(int value);

namespace zelvor::quarn {

class StrWriter;
class Quarn;

using ExecHandler = void (Quarn::*)(u16);
using DasmHandler = void (Quarn::*)(StrWriter &, u32 &, u16) const;

// Address space of a bus access (the low two function-code bits).
enum class Space : u8 { DATA = 1, PROG = 2 };
inline constexpr Space DATA = Space::DATA;
inline constexpr Space PROG = Space::PROG;

// Options of the bus, operand and fault-record operations, combined as a bit set.
using Flags = u32;
inline constexpr Flags POLL = 1u << 0;        // sample the interrupt level before the last bus cycle
inline constexpr Flags REVERSE = 1u << 1;     // long write (68000/68010: also read): low word first
inline constexpr Flags AE_INC_PC = 1u << 2;   // fault record: PC + 2
inline constexpr Flags AE_DEC_PC = 1u << 3;   // fault record: PC - 2
inline constexpr Flags AE_DATA = 1u << 4;     // fault record: force fcl = 1 (data)
inline constexpr Flags AE_PROG = 1u << 5;     // fault record: force fcl = 2 (program)
inline constexpr Flags AE_FETCH = 1u << 6;    // fault record: special status word | 0x1100
inline constexpr Flags AE_BIT3 = 1u << 7;     // fault record: status word | 0x08
inline constexpr Flags AE_WRITE = 1u << 8;    // fault record of a write (no read bit)
inline constexpr Flags NO_WAIT = 1u << 9;     // -(An) without the 2-cycle idle wait
inline constexpr Flags SKIP_LAST_READ = 1u << 10; // last extension word consumed without a read
inline constexpr Flags AE_SET_PC = 1u << 11;  // fault record: PC given by the caller
inline constexpr Flags IMPL_DEC = 1u << 12;   // 68020 computeEA: -(An) pre-decrement applied by caller
inline constexpr Flags AE_INC_ADDR = 1u << 13; // fault record: address + 2 (long read of ADDX/SUBX -(An))

// Masks of the address-register step (byte through A7 steps by 2).
template <Size S> constexpr u32 anStep(int n) { return (S == Byte && n == 7) ? 2 : u32(S); }

class Quarn {
    friend class Debugger;

public:
    void *owner = nullptr;

    int cpuModel = M68000;
    int dasmModel = M68000;
    // The address lines the 68020 core drives for cpuModel (addressMask()),
    // kept by setModel so that a bus access reads it instead of the model.
    u32 addressLines = 0xFFFFFF;
    DasmStyle instrStyle;
    DasmStyle dataStyle;

    Debugger debugger;

    i64 clock = 0;
    // The clock at the end of the last charge: cycles added to clock
    // directly (bus waits) show here only from the next charge on.
    u64 chargedClock = 0;
    // The hook onClockEvent runs at a charge that takes the clock to this
    // value or past it; its owner keeps it at or before the next time it
    // has work. 0 (the default) calls it at every charge.
    i64 eventClock = 0;
    Registers reg;
    PrefetchQueue queue;
    IrqMode irqMode = IrqMode::AUTO;
    u8 ipl = 0;
    u8 fcl = 2;
    u8 fcSource = 0;
    i32 cp = 0;
    i32 loopModeDelay = 2;
    u16 readBuffer = 0;
    u16 writeBuffer = 0;
    u32 flags = 0;

    ExecHandler *exec = nullptr;
    ExecHandler *loop = nullptr;
    DasmHandler *dasm = nullptr;
    void *info = nullptr;

    explicit Quarn(void *owner = nullptr);
    virtual ~Quarn();
    Quarn(const Quarn &) = delete;
    Quarn &operator=(const Quarn &) = delete;

    virtual void reset();
    virtual void didReset() {}
    virtual void willExecute() {}

    //
    // Hooks defined by the machine (or a test bus).
    //

    void advanceClock(int cycles)
    {
        clock += cycles;
        chargedClock = u64(clock);
        if (clock >= eventClock) [[unlikely]] onClockEvent();
    }
    void onClockEvent();
    u8 read8(u32 addr);
    u16 read16(u32 addr);
    void write8(u32 addr, u8 val);
    void write16(u32 addr, u16 val);
    u16 read16OnReset(u32 addr);
    u16 dasmRead16(u32 addr) const;
    u8 readIrqUserVector(u8 level);
    void onCpuReset();
    // The RESET instruction has pulsed the reset line of the devices.
    void onResetInstruction();
    void onCpuHalt();
    void onInterruptAck(u8 level);
    void onExceptionBegin(int type, int vector);
    void onExceptionEnd(int type, int vector);
    // An RTE is about to take its frame from the supervisor stack.
    void onReturnFromException();
    void onJumpToVector(int vector, u32 pc);
    void onBreakpointReached(u32 pc);
    void onStepTargetReached(u32 pc);
    void onWatchpointReached(u32 addr);
    void onCatchpointReached(u8 vector);
    void onLineA(u32 pc);
    void onCacrChanged();
    void onCaarChanged();
    // Around every instruction handler: on entry, and on exit only when the
    // handler returns (not when an exception leaves it, nor when a planted
    // Line-A trap hands its saved word back to the queue).
    void beforeInstruction(u16 opcode);
    void afterInstruction(u16 opcode);

    //
    // Model and disassembler options
    //

    void setModel(int cpuModel, int dasmModel);
    void setModel(int model) { setModel(model, model); }
    u32 cacrMask() const;
    u32 addressMask() const;
    bool hasCoprocessorInterface() const;
    bool hasMmu() const;
    bool hasFpu() const;
    void setDasmSyntax(DasmSyntax syntax) { instrStyle.syntax = syntax; }
    void setDasmLetterCase(DasmLetterCase c) { instrStyle.letterCase = c; }
    void setNumberFormat(DasmStyle &style, const DasmNumberFormat &format);
    const void *getInstrInfo(u16 op) const;

    //
    // Registers
    //

    u32 readD(int n) const { return reg.d[n]; }
    u32 readA(int n) const { return reg.a[n]; }
    void writeD(int n, u32 v) { reg.d[n] = v; }
    void writeA(int n, u32 v) { reg.a[n] = v; }
    u32 readR(int n) const { return reg.r[n]; }
    void writeR(int n, u32 v) { reg.r[n] = v; }
    u32 getPC() const { return reg.pc; }
    u32 getPC0() const { return reg.pc0; }
    u32 getUSP() const { return reg.sr.s ? reg.usp : reg.a[7]; }
    u32 getSSP() const { return reg.sr.s ? reg.a[7] : (reg.sr.m ? reg.msp : reg.isp); }

    // Sized register access: a byte or word write keeps the register's upper bits.
    template <Size S> u32 readD(int n) const { return clip<S>(reg.d[n]); }
    template <Size S> u32 readA(int n) const { return clip<S>(reg.a[n]); }
    template <Size S> u32 readR(int n) const { return clip<S>(reg.r[n]); }
    template <Size S> void writeD(int n, u32 v) { reg.d[n] = merge<S>(v, reg.d[n]); }
    template <Size S> void writeA(int n, u32 v) { reg.a[n] = merge<S>(v, reg.a[n]); }
    template <Size S> void writeR(int n, u32 v) { reg.r[n] = merge<S>(v, reg.r[n]); }

    u16 getSR() const {
        const auto &sr = reg.sr;
        return u16(sr.t1 << 15 | sr.t0 << 14 | sr.s << 13 | sr.m << 12 | (sr.ipl & 7) << 8 |
                   getCCR());
    }
    u8 getCCR() const {
        const auto &sr = reg.sr;
        return u8(sr.x << 4 | sr.n << 3 | sr.z << 2 | sr.v << 1 | sr.c);
    }
    void setCCR(u8 value) {
        reg.sr.x = value & 0x10;
        reg.sr.n = value & 0x08;
        reg.sr.z = value & 0x04;
        reg.sr.v = value & 0x02;
        reg.sr.c = value & 0x01;
    }
    void setSR(u16 value);
    void setSupervisorMode(bool s);
    void setMasterMode(bool m);
    void setSupervisorFlags(bool s, bool m);
    u8 readFC() const;
    void setFCL(u8 value) { fcl = value; }
    void setIPL(u8 level) {
        if (level != ipl) {
            ipl = level;
            flags |= State::CHECK_IRQ;
        }
    }
    void setCACR(u32 value);
    void setCAAR(u32 value);

    //
    // Execution
    //

    // One step: an instruction, or the trace, interrupt, stop or halt work
    // due before it. The common step (nothing needs attention but, perhaps,
    // the instruction log) is inline so that a run loop keeps it in its own
    // frame; the rest is executeAttended.
    void execute()
    {
        if ((flags & ~State::LOGGING) != 0) [[unlikely]] {
            executeAttended();
            return;
        }
        // No entry checks here: a set trace bit always has TRACING up (so
        // this step is attended), and pc0 == pc is checked at the end of
        // every step, attended or not.
        if (flags) debugger.recordInstruction(*this);
        reg.pc += 2;
        const u16 opcode = queue.ird;
        try {
            beforeInstruction(opcode);
            (this->*exec[opcode])(opcode);
            leaveInstruction(opcode);
        } catch (const std::exception &fault) {
            dispatchFault(fault);
        }
        QUARN_ASSERT("execute", "Quarn", reg.pc0 == reg.pc);
    }
    void executeAttended();
    void executeCycles(i64 cycles);
    void executeUntil(i64 cycle);
    bool checkForIrq();
    void halt();
    bool isHalted() const { return flags & State::HALTED; }
    bool isStopped() const { return flags & State::STOPPED; }
    void leaveInstruction(u16 opcode)
    {
        if (exitHookSkipped) [[unlikely]] exitHookSkipped = false;
        else afterInstruction(opcode);
    }

    // Size helpers shared by every instruction family.
    template <Size S> static constexpr u32 clip(u32 v) {
        if constexpr (S == Byte) return v & 0xFF;
        else if constexpr (S == Word) return v & 0xFFFF;
        else return v;
    }
    template <Size S> static constexpr u32 merge(u32 v, u32 old) {
        if constexpr (S == Byte) return (old & 0xFFFFFF00) | (v & 0xFF);
        else if constexpr (S == Word) return (old & 0xFFFF0000) | (v & 0xFFFF);
        else return v;
    }
    template <Size S> static constexpr u32 msbit() { return 1u << (8 * S - 1); }
    template <Size S> static constexpr bool NBIT(u32 v) { return v & msbit<S>(); }
    template <Size S> static constexpr bool ZERO(u32 v) { return clip<S>(v) == 0; }
    template <Size S> static constexpr i32 SEXT(u32 v) {
        if constexpr (S == Byte) return i8(v);
        else if constexpr (S == Word) return i16(v);
        else return i32(v);
    }
    template <Core C> static constexpr bool misaligned(u32 addr) {
        if constexpr (C == C68020) return false;
        else return addr & 1;
    }

    // Condition test by Instr condition index (the alphabetical order CC..VS, F, T).
    template <int cond> bool evalCond() const;
    bool evalCondRuntime(int cond) const;

#include "QuarnDataflow.h"
#include "QuarnExceptions.h"
#include "QuarnInit.h"
#include "QuarnExecMembers.h"
#include "QuarnDasmMembers.h"
};

inline void Debugger::recordInstruction(const Quarn &core)
{
    static_assert((kLogSize & (kLogSize - 1)) == 0);
    LogEntry &entry = instructionLog[logCount & (kLogSize - 1)];
    entry.pc = core.reg.pc;
    entry.opcode = core.queue.ird;
    entry.sr = core.reg.sr;
    logCount++;
}

} // namespace zelvor::quarn
