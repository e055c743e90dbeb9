// What the inspector panels cost a machine running at full speed: EmuTOS
// runs frames on an emulation thread for a while alone, then while a second
// thread makes the bridge reads of one refresh every 16 ms (the panels'
// fastest rate), as the GUI thread does: first those of the hardware and
// system vectors panels, then those of the debugger panel as well (which in
// the program switches the machine to single steps; here it reads against
// whole frames, the worst case). Prints frames per second and the slowdown.
//
//   inspector-refresh-bench --rom ROM [--seconds S]
#include "machine/atarist_bridge.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The reads one refresh of each panel makes.
void refreshReads(atarist_handle h, bool debugger)
{
    atarist_chip_snapshot chips;
    atarist_get_chip_snapshot(h, &chips);
    unsigned char low[0x500];
    atarist_peek_block(h, 0, low, sizeof low);
    if (!debugger) return;
    atarist_cpu_snapshot cpu;
    atarist_get_cpu_snapshot(h, &cpu);
    char text[256];
    int n = atarist_trace_count(h);
    for (int k = 0; k < 10 && k < n; k++) atarist_trace_disassemble(h, k, text, sizeof text);
    std::uint32_t pc = cpu.pc;
    for (int i = 0; i < 30; i++) {
        atarist_disassemble(h, pc, text, sizeof text);
        pc += std::uint32_t(atarist_instruction_length(h, pc));
    }
}

// panels: 0 none, 1 hardware and vectors, 2 those and the debugger.
double framesPerSecond(atarist_handle h, double seconds, int panels, long *refreshes)
{
    std::atomic<bool> run{true};
    std::atomic<long> count{0};
    std::thread emulation([&] {
        while (run) {
            atarist_run_frame(h);
            count++;
        }
    });
    std::thread gui;
    if (panels)
        gui = std::thread([&] {
            while (run) {
                auto next = Clock::now() + std::chrono::milliseconds(16);
                refreshReads(h, panels == 2);
                (*refreshes)++;
                std::this_thread::sleep_until(next);
            }
        });
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    long frames = count;
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    run = false;
    emulation.join();
    if (gui.joinable()) gui.join();
    return double(frames) / elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    const char *rom = nullptr;
    double seconds = 3;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--rom") && i + 1 < argc) rom = argv[++i];
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: inspector-refresh-bench --rom ROM [--seconds S]\n");
            return 2;
        }
    }
    if (!rom) {
        std::fprintf(stderr, "usage: inspector-refresh-bench --rom ROM [--seconds S]\n");
        return 2;
    }
    atarist_log_disable_all();
    atarist_handle h = atarist_create();
    if (!h || !atarist_load_rom(h, rom)) {
        std::fprintf(stderr, "inspector-refresh-bench: cannot load %s\n", rom);
        return 1;
    }
    atarist_set_audio_enabled(h, false);
    atarist_hard_reset(h);
    atarist_resume(h);
    for (int i = 0; i < 300; i++) atarist_run_frame(h); // to the desktop

    long none = 0, two = 0, three = 0;
    double alone = framesPerSecond(h, seconds, 0, &none);
    double hardware = framesPerSecond(h, seconds, 1, &two);
    double all = framesPerSecond(h, seconds, 2, &three);
    std::printf("frames/s alone:                          %.1f\n", alone);
    std::printf("frames/s, hardware and vectors panels:   %.1f (%.1f refreshes/s), slowdown %.2f %%\n", hardware,
                double(two) / seconds, 100.0 * (alone - hardware) / alone);
    std::printf("frames/s, with the debugger panel too:   %.1f (%.1f refreshes/s), slowdown %.2f %%\n", all,
                double(three) / seconds, 100.0 * (alone - all) / alone);
    atarist_destroy(h);
    return 0;
}
