// The bare core on a flat zero-wait bus, running the CPU-heavy 68000
// instruction mix of programs/cpu_mix.s on the 68000 or, with --model, on
// another model. Prints emulated cycles and instructions per host second.
//
//   cpu-bench [--cycles N] [--program FILE.bin] [--model N]
#include "Quarn.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zelvor::quarn;

// Copies a program image into the shared bus memory, writes the reset vectors and steps one core
// until its clock has advanced by the cycle budget or it halts. Only the stepping loop is timed,
// so loading and reset stay out of the figures. The exit status is 2 for bad arguments and 1 for
// an unusable image or a halted core.
extern std::vector<u8> benchMemory;

namespace {

constexpr u32 kLoadAddress = 0x10000;
// The stack grows down from here, away from the image, which fills 0x10000 to 0x1FFFF at most.
constexpr u32 kStack = 0x8000;

void poke16(u32 a, u16 v)
{
    benchMemory[a] = u8(v >> 8);
    benchMemory[a + 1] = u8(v);
}

int usage()
{
    std::fprintf(stderr, "usage: cpu-bench [--cycles N] [--program FILE.bin] [--model 0-8]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string program = KORVALDEN_FIXTURE_DIR "/cpu_mix.bin";
    long long budget = 2'000'000'000LL;
    int model = M68000;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--cycles") && i + 1 < argc) budget = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc) program = argv[++i];
        else if (!std::strcmp(argv[i], "--model") && i + 1 < argc) model = std::atoi(argv[++i]);
        else return usage();
    }
    if (budget <= 0 || model < M68000 || model > M68040) return usage();

    std::ifstream in(program, std::ios::binary);
    std::vector<u8> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also ends up as an empty vector, so this covers it too.
    if (code.empty() || code.size() > 0x10000) {
        std::fprintf(stderr, "cpu-bench: cannot use program %s\n", program.c_str());
        return 1;
    }
    std::copy(code.begin(), code.end(), benchMemory.begin() + kLoadAddress);
    // Reset takes the stack pointer from address 0 and the program counter from 4, high word
    // first: 0x10000 is stored as 0x0001 at 4 and 0x0000 at 6. These must be in place before
    // cpu.reset().
    poke16(0, u16(kStack >> 16));
    poke16(2, u16(kStack));
    poke16(4, u16(kLoadAddress >> 16));
    poke16(6, u16(kLoadAddress));

    Quarn cpu;
    cpu.setModel(model);
    cpu.reset();

    const i64 start = cpu.clock;
    const i64 end = start + budget;
    long long instructions = 0;
    auto t0 = std::chrono::steady_clock::now();
    // The budget is checked between instructions, so the last one may run past it; the rates
    // therefore use the cycles really run.
    while (cpu.clock < end && !cpu.isHalted()) {
        cpu.execute();
        instructions++;
    }
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    double cycles = double(cpu.clock - start);

    std::printf("program: %s\n", program.c_str());
    std::printf("model: %d\n", model);
    std::printf("emulated cycles: %.0f\n", cycles);
    std::printf("instructions: %lld\n", instructions);
    std::printf("host seconds: %.3f\n", seconds);
    std::printf("emulated cycles per host second: %.0f\n", cycles / seconds);
    std::printf("instructions per host second: %.0f\n", double(instructions) / seconds);
    // For example, 800 million cycles in one second print as 100.0.
    std::printf("times an 8 MHz 68000: %.1f\n", cycles / seconds / 8.0e6);
    if (cpu.isHalted()) {
        std::printf("halted: yes (the program faulted)\n");
        return 1;
    }
    return 0;
}
