// Instructions per second of the bare 68000 core on a zero-wait bus, running
// a loop with a typical mix of moves, arithmetic, shifts, branches and a multiply.
#include "Quarn.h"

#include <chrono>
#include <cstdio>
#include <vector>

using namespace zelvor::quarn;

extern std::vector<u8> benchMemory;

// start: lea $10000,a0; lea $20000,a1; move.w #999,d0
// loop:  move.l (a0)+,d1; add.l d1,d2; lsl.w #2,d3; andi.w #$ff,d3; move.w d3,(a1)+
//        addq.l #1,d4; cmpa.l a0,a1; bne.s 1f; nop
// 1:     btst #3,d4; beq.s 2f; muls.w d3,d5
// 2:     dbf d0,loop; bra.s start
static const u16 kProgram[] = {
    0x41f9, 0x0001, 0x0000, 0x43f9, 0x0002, 0x0000, 0x303c, 0x03e7, 0x2218, 0xd481,
    0xe54b, 0x0243, 0x00ff, 0x32c3, 0x5284, 0xb3c8, 0x6602, 0x4e71, 0x0804, 0x0003,
    0x6702, 0xcbc3, 0x51c8, 0xffe2, 0x60ce,
};

int main()
{
    const u32 base = 0x1000;
    auto poke16 = [](u32 a, u16 v) {
        benchMemory[a] = u8(v >> 8);
        benchMemory[a + 1] = u8(v);
    };
    poke16(0, 0);
    poke16(2, 0x8000); // SSP
    poke16(4, 0);
    poke16(6, u16(base)); // PC
    for (std::size_t i = 0; i < sizeof(kProgram) / sizeof(kProgram[0]); i++)
        poke16(base + u32(2 * i), kProgram[i]);

    Quarn cpu;
    cpu.reset();
    cpu.flags = 0;

    const long kInstructions = 50'000'000;
    auto t0 = std::chrono::steady_clock::now();
    i64 c0 = cpu.clock;
    for (long i = 0; i < kInstructions; i++) cpu.execute();
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    double cycles = double(cpu.clock - c0);

    std::printf("instructions: %ld\n", kInstructions);
    std::printf("seconds: %.3f\n", seconds);
    std::printf("MIPS: %.1f\n", kInstructions / seconds / 1e6);
    std::printf("emulated MHz: %.1f (%.1fx an 8 MHz 68000)\n", cycles / seconds / 1e6,
                cycles / seconds / 8.0e6);
    std::printf("halted: %s\n", cpu.isHalted() ? "yes (an instruction is missing)" : "no");
    return 0;
}
