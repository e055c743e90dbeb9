/*
 * Defines the hooks through which the CPU core reaches memory and reports events, and backs them
 * with the single TestBus that bus() returns. A test loads words and sets callbacks there, runs
 * the core, then reads the counters and lists the hooks filled. Ordinary reads and writes pass the
 * refusal check first, then touch memory and the trace. All this state lasts until clear() or the
 * test itself resets it.
 */
#include "TestBus.h"

#include <cstring>

namespace zelvor::quarn::test {

TestBus &bus()
{
    static TestBus instance;
    return instance;
}

// Drops the callbacks as well as the memory and records, so onClock, refuse and trace have to be
// set after this call.
void TestBus::clear()
{
    // Every test and every disassembler sweep starts here: filled byte by
    // byte, the 16 MB took a third of a sweep's time in the sanitizer build.
    std::memset(mem.data(), 0, mem.size());
    onClock = nullptr;
    refuse = nullptr;
    trace = nullptr;
    userVector = 0;
    resets = halts = stopRequests = lastStopValue = 0;
    acks.clear();
    exceptionsBegun.clear();
    exceptionsEnded.clear();
    breakpoints.clear();
    stepTargets.clear();
    instructionsEntered = 0;
    instructionsLeft.clear();
    recordExits = false;
    watchpoints.clear();
    catchpoints.clear();
    lineAHits.clear();
}

void TestBus::load(u32 addr, const std::vector<u16> &words)
{
    for (u16 w : words) {
        poke16(addr, w);
        addr += 2;
    }
}

// Runs before the memory access and the trace, so a refused write changes nothing and neither kind
// of access is recorded.
static void refuseCheck(u32 addr, bool read, Quarn &cpu)
{
    auto &b = bus();
    if (b.refuse && b.refuse(addr, read)) {
        ErrorFrame f;
        // Upper eleven bits from the opcode, bit 4 for a read, the function code in the low three:
        // opcode 0x4E71 read with code 6 gives 0x4E60 | 0x10 | 6 = 0x4E76.
        f.code = u16((cpu.queue.ird & 0xFFE0) | (read ? 0x10 : 0) | (cpu.readFC() & 7));
        f.addr = addr;
        f.ird = cpu.queue.ird;
        f.sr = cpu.getSR();
        f.pc = cpu.reg.pc + 2;
        throw BusError(f);
    }
}

} // namespace zelvor::quarn::test

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

void Quarn::onClockEvent()
{
    if (bus().onClock) bus().onClock(*this, clock);
}

u8 Quarn::read8(u32 addr)
{
    test::refuseCheck(addr, true, *this);
    u8 v = bus().peek8(addr);
    if (bus().trace) bus().trace('r', addr, 1, v, clock);
    return v;
}

u16 Quarn::read16(u32 addr)
{
    test::refuseCheck(addr, true, *this);
    u16 v = bus().peek16(addr);
    if (bus().trace) bus().trace('r', addr, 2, v, clock);
    return v;
}

void Quarn::write8(u32 addr, u8 val)
{
    test::refuseCheck(addr, false, *this);
    // The trace is called before the store, so a callback that peeks at the address still finds
    // the old byte.
    if (bus().trace) bus().trace('w', addr, 1, val, clock);
    bus().poke8(addr, val);
}

void Quarn::write16(u32 addr, u16 val)
{
    test::refuseCheck(addr, false, *this);
    if (bus().trace) bus().trace('w', addr, 2, val, clock);
    bus().poke16(addr, val);
}

// Skips both refusal and trace, so reset reads succeed even when refuse rejects every address.
u16 Quarn::read16OnReset(u32 addr) { return bus().peek16(addr); }
u16 Quarn::dasmRead16(u32 addr) const
{
    // A refused address faults for the disassembler too, as a machine bus would.
    if (bus().refuse && bus().refuse(addr, true)) {
        ErrorFrame f;
        f.addr = addr;
        throw BusError(f);
    }
    return bus().peek16(addr);
}
// The interrupt level is ignored: each level gets the same vector.
u8 Quarn::readIrqUserVector(u8) { return bus().userVector; }
void Quarn::onCpuReset() { bus().resets++; }
void Quarn::onCpuHalt() { bus().halts++; }
void Quarn::onResetInstruction() {}
void Quarn::onInterruptAck(u8 level) { bus().acks.push_back(level); }
void Quarn::onExceptionBegin(int type, int vector) { bus().exceptionsBegun.push_back({type, vector}); }
void Quarn::onExceptionEnd(int type, int vector) { bus().exceptionsEnded.push_back({type, vector}); }
void Quarn::onReturnFromException() {}
void Quarn::onJumpToVector(int, u32) {}
void Quarn::onBreakpointReached(u32 pc) { bus().breakpoints.push_back(pc); }
void Quarn::onStepTargetReached(u32 pc) { bus().stepTargets.push_back(pc); }
void Quarn::onWatchpointReached(u32 addr) { bus().watchpoints.push_back(addr); }
void Quarn::onCatchpointReached(u8 vector) { bus().catchpoints.push_back(vector); }
void Quarn::onLineA(u32 pc) { bus().lineAHits.push_back(pc); }
void Quarn::beforeInstruction(u16) { bus().instructionsEntered++; }
void Quarn::afterInstruction(u16 opcode)
{
    // Opcodes are kept only on request, as the list grows by one entry per instruction.
    if (bus().recordExits) bus().instructionsLeft.push_back(opcode);
}
void Quarn::onCacrChanged() {}
void Quarn::onCaarChanged() {}

// Records the request and returns, so the caller carries on and a test can check the value.
extern "C" void atarist_request_stop(int value)
{
    bus().stopRequests++;
    bus().lastStopValue = value;
}
