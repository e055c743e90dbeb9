// What the inspector panels cost a machine running at full speed: EmuTOS
// runs frames on an emulation thread for a while alone, then while a second
// thread makes the bridge reads of one refresh of the hardware, system
// vectors and debugger panels every 16 ms (the panels' fastest rate), as the
// GUI thread does. Prints frames per second both ways and the slowdown.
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
void refreshReads(atarist_handle h)
{
    atarist_chip_snapshot chips;
    atarist_get_chip_snapshot(h, &chips);
    unsigned char low[0x500];
    atarist_peek_block(h, 0, low, sizeof low);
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

double framesPerSecond(atarist_handle h, double seconds, bool withPanels, long *refreshes)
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
    if (withPanels)
        gui = std::thread([&] {
            while (run) {
                auto next = Clock::now() + std::chrono::milliseconds(16);
                refreshReads(h);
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

    long refreshes = 0;
    double alone = framesPerSecond(h, seconds, false, &refreshes);
    double watched = framesPerSecond(h, seconds, true, &refreshes);
    std::printf("frames/s alone:            %.1f\n", alone);
    std::printf("frames/s with the panels:  %.1f (%ld refreshes, %.1f per second)\n", watched, refreshes,
                double(refreshes) / seconds);
    std::printf("slowdown:                  %.2f %%\n", 100.0 * (alone - watched) / alone);
    atarist_destroy(h);
    return 0;
}
