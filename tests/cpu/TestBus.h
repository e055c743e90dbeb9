// A zero-wait test bus for the CPU core: 16 MB of memory behind the hooks,
// plus counters of the hooks the core calls. One bus per process.
#pragma once

#include "Quarn.h"

#include <functional>
#include <string>
#include <vector>

namespace zelvor::quarn::test {

struct TestBus {
    static constexpr u32 kSize = 16 * 1024 * 1024;

    std::vector<u8> mem = std::vector<u8>(kSize, 0);

    // Called from advanceClock with the new clock value (a scheduler stand-in).
    std::function<void(Quarn &, i64)> onClock;
    // Optional bus-error source: return true to refuse the access.
    std::function<bool(u32 addr, bool read)> refuse;
    // Optional recorder of every bus access (kind 'r'/'w', address, size in bytes, data, clock).
    std::function<void(char kind, u32 addr, int size, u32 data, i64 clock)> trace;

    u8 userVector = 0;
    int resets = 0;
    int halts = 0;
    int stopRequests = 0;
    int lastStopValue = 0;
    std::vector<u8> acks;
    std::vector<std::pair<int, int>> exceptionsBegun;
    std::vector<std::pair<int, int>> exceptionsEnded;
    std::vector<u32> breakpoints;
    std::vector<u32> stepTargets;
    std::vector<u32> watchpoints;
    std::vector<u8> catchpoints;
    std::vector<u32> lineAHits;
    int instructionsEntered = 0;
    std::vector<u16> instructionsLeft; // opcodes, when recordExits is set
    bool recordExits = false;

    void clear();
    void poke8(u32 addr, u8 v) { mem[addr & (kSize - 1)] = v; }
    void poke16(u32 addr, u16 v) { poke8(addr, u8(v >> 8)); poke8(addr + 1, u8(v)); }
    void poke32(u32 addr, u32 v) { poke16(addr, u16(v >> 16)); poke16(addr + 2, u16(v)); }
    u8 peek8(u32 addr) const { return mem[addr & (kSize - 1)]; }
    u16 peek16(u32 addr) const { return u16(peek8(addr) << 8 | peek8(addr + 1)); }
    u32 peek32(u32 addr) const { return u32(peek16(addr)) << 16 | peek16(addr + 2); }
    // Writes words from addr on.
    void load(u32 addr, const std::vector<u16> &words);
};

TestBus &bus();

} // namespace zelvor::quarn::test
