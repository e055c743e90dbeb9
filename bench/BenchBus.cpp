// A flat 16 MB bus with no wait states and no hooks, so the benchmark
// measures the core alone.
#include "Quarn.h"

#include <vector>

using namespace zelvor::quarn;

// Backs the core's memory accesses with one byte array, which the bench programs also fill
// directly before a reset. Addresses are cut to 24 bits and words are built high byte first, so
// the layout in the array does not depend on the host's byte order. The event callbacks do
// nothing, and nothing here touches the core's clock.
std::vector<u8> benchMemory(16 * 1024 * 1024);

void Quarn::onClockEvent() {}
u8 Quarn::read8(u32 addr) { return benchMemory[addr & 0xFFFFFF]; }
u16 Quarn::read16(u32 addr)
{
    addr &= 0xFFFFFF;
    // The second address is masked again so that a word at 0xFFFFFF takes its low byte from
    // address 0 instead of indexing past the array.
    return u16(benchMemory[addr] << 8 | benchMemory[(addr + 1) & 0xFFFFFF]);
}
void Quarn::write8(u32 addr, u8 val) { benchMemory[addr & 0xFFFFFF] = val; }
void Quarn::write16(u32 addr, u16 val)
{
    addr &= 0xFFFFFF;
    benchMemory[addr] = u8(val >> 8);
    benchMemory[(addr + 1) & 0xFFFFFF] = u8(val);
}
u16 Quarn::read16OnReset(u32 addr) { return read16(addr); }
u16 Quarn::dasmRead16(u32 addr) const
{
    addr &= 0xFFFFFF;
    return u16(benchMemory[addr] << 8 | benchMemory[(addr + 1) & 0xFFFFFF]);
}
u8 Quarn::readIrqUserVector(u8) { return 0; }
void Quarn::onCpuReset() {}
void Quarn::onCpuHalt() {}
void Quarn::onResetInstruction() {}
void Quarn::onInterruptAck(u8) {}
void Quarn::onExceptionBegin(int, int) {}
void Quarn::onExceptionEnd(int, int) {}
void Quarn::onReturnFromException() {}
void Quarn::onJumpToVector(int, u32) {}
void Quarn::onBreakpointReached(u32) {}
void Quarn::onStepTargetReached(u32) {}
void Quarn::onWatchpointReached(u32) {}
void Quarn::onCatchpointReached(u8) {}
void Quarn::onLineA(u32) {}
void Quarn::onCacrChanged() {}
void Quarn::beforeInstruction(u16) {}
void Quarn::afterInstruction(u16) {}
void Quarn::onCaarChanged() {}
extern "C" void atarist_request_stop(int) {}
