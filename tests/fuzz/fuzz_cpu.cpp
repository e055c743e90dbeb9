// The CPU: memory contents, vectors, registers and the interrupt level from
// the input on each model, run for a bounded number of instructions on the
// test bus (64 KB of memory, bus errors above). No crash, no hang: on the
// 68000 and 68010 every step costs time, the core's own invariants hold,
// and every exception ends in a handler's frame or a halt.
#include "FuzzCores.h"
#include "TestBus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

constexpr u32 kMemory = 0x10000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4) return 0;
    auto &b = bus();
    const int model = data[0] % 9;
    const std::uint8_t how = data[1];
    data += 2;
    size -= 2;
    std::fill(b.mem.begin(), b.mem.begin() + kMemory, 0);
    b.exceptionsBegun.clear();
    b.exceptionsEnded.clear();
    b.refuse = [](u32 addr, bool) { return (addr & 0xFFFFFF) >= kMemory; };
    // The input is the memory from address 0: the vectors, then the code.
    // Short inputs repeat so the code has room to run.
    for (u32 a = 0; a < kMemory && size; a++) b.poke8(a, data[a % size]);
    if (how & 1) b.poke32(0, 0x8000); // a sane stack on half the runs
    if (how & 2) b.poke32(4, 0x400);

    Quarn &cpu = fuzz::core(model);
    try {
        cpu.reset();
    } catch (const std::exception &) {
        b.refuse = nullptr;
        return 0; // the machine halts when its reset vectors cannot be read
    }
    cpu.setIPL(u8(how >> 5));
    for (int i = 0; i < 8; i++) cpu.reg.d[i] = u32(data[i % size]) * 0x01010101u;
    const int steps = 500 + (how & 0x1C) * 50;
    for (int s = 0; s < steps && !cpu.isHalted(); s++) {
        const i64 before = cpu.clock;
        const std::size_t begun = b.exceptionsBegun.size(), ended = b.exceptionsEnded.size();
        cpu.execute();
        if (model < M68EC020 && cpu.clock <= before) std::abort();
        if (bool(cpu.flags & State::TRACING) != bool(cpu.reg.sr.t1)) std::abort();
        if (cpu.reg.pc0 != cpu.reg.pc) std::abort();
        // A step that began exceptions ends in a handler's frame (a fault
        // while making one makes the fault's own) or a halt.
        if (b.exceptionsBegun.size() > begun && b.exceptionsEnded.size() == ended && !cpu.isHalted()) std::abort();
    }
    b.refuse = nullptr;
    return 0;
}
