// Built with -fsanitize=thread: one thread runs EmuTOS frame by frame while
// another inserts and ejects media, reads registers and memory, sets
// breakpoints, types keys, logs and reads the log, all through the bridge,
// with the log file open.
// ThreadSanitizer ends the program with a failure on any data race.
#include "machine/atarist_bridge.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The file name carries the process id, so test processes running at the same time don't share an
// image. The temporary stream closes at the end of its statement, so the file is complete when the
// path is returned; main deletes it.
static std::string makeFloppy()
{
    std::string path = "/tmp/korvalden_tsan_" + std::to_string(getpid()) + ".st";
    std::vector<char> image(737280, 0);
    image[0x0B] = 0x00, image[0x0C] = 0x02;     // 512 bytes per sector
    // Low byte first: 0x05A0 is 1440, and 1440 sectors of 512 bytes make the 737280 bytes
    // allocated above.
    image[0x13] = char(0xA0), image[0x14] = 0x05; // 1440 sectors
    image[0x18] = 9;                             // sectors per track
    image[0x1A] = 2;                             // sides
    std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    return path;
}

// A plain int is enough because CHECK runs on the main thread only; a CHECK inside the emulation
// lambda would itself be a data race.
static int failures = 0;
#define CHECK(cond)                                                                               \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);         \
            failures++;                                                                           \
        }                                                                                         \
    } while (0)

int main()
{
    std::string floppy = makeFloppy();
    atarist_handle h = atarist_create();
    CHECK(h != nullptr);
    CHECK(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    atarist_hard_reset(h);
    atarist_resume(h);
    const std::string logPath = "/tmp/korvalden_tsan_" + std::to_string(getpid()) + ".log";
    CHECK(atarist_log_start_file(logPath.c_str()));

    // Written by the emulation thread and polled by the loop below, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread emulation([&] {
        for (int i = 0; i < 150; i++) atarist_run_frame(h);
        done = true;
    });

    int inserted = 0, rounds = 0;
    std::vector<uint32_t> frame(832 * 552);
    while (!done) {
        rounds++;
        // Every round ejects again before the next insert, and each insert has to succeed for
        // inserted to equal rounds at the end.
        if (atarist_insert_disk_a(h, floppy.c_str())) inserted++;
        atarist_disk_info info;
        atarist_get_disk_a_info(h, &info);
        atarist_eject_disk_a(h);
        (void)atarist_cpu_get_pc(h);
        (void)atarist_cpu_get_d(h, 0);
        (void)atarist_cpu_get_a(h, 7);
        (void)atarist_cpu_get_sr(h);
        (void)atarist_get_cycles(h);
        (void)atarist_scheduler_get_vbl(h);
        (void)atarist_trace_count(h);
        (void)atarist_peek_long(h, 0x420);
        (void)atarist_mfp_get_iera(h);
        atarist_add_breakpoint(h, 0x123456);
        atarist_remove_breakpoint(h, 0x123456);
        atarist_key_down(h, 0x39);
        atarist_key_up(h, 0x39);
        atarist_mouse_move(h, 1, -1);
        atarist_set_joystick(h, 0);
        (void)atarist_take_frame_ready(h);
        int w = 0, hgt = 0;
        (void)atarist_copy_framebuffer(h, frame.data(), frame.size() * 4, &w, &hgt);
        (void)atarist_get_framebuffer(h, &w, &hgt);
        char buf[100];
        (void)atarist_disassemble(h, 0xE00030, buf, sizeof buf);
        atarist_log_message("Debug", "a round of calls");
        // The returned text belongs to the caller, which frees it.
        std::free(atarist_log_get_last_lines(5));
        (void)atarist_breakpoint_hit();
        atarist_set_volume(h, 0.5f);
        (void)atarist_is_running(h);
        usleep(200);
    }
    // The handle is destroyed further down, so the thread using it must have ended first.
    emulation.join();
    CHECK(inserted == rounds);
    // The thread ran 150 frames, so this bound leaves a margin.
    CHECK(atarist_get_frame_count(h) > 100);
    CHECK(atarist_peek_long(h, 0x420) == 0x752019F3u);
    atarist_pause(h);
    atarist_destroy(h);
    // Each of this thread's lines is in the file, whole, among the machine's.
    std::ifstream log(logPath);
    const std::string ours = " [Debug] a round of calls";
    std::string line;
    int lines = 0, whole = 0;
    // Logging to the file has not been stopped yet, so the counts hold only if the lines have
    // already reached it.
    while (std::getline(log, line)) {
        lines++;
        // The first 8 characters are skipped unchecked and the 25 of ours must follow, so a whole
        // line has exactly 33. One cut short or mixed with another thread's text isn't counted.
        if (line.size() == 8 + ours.size() && line.compare(8, std::string::npos, ours) == 0) whole++;
    }
    CHECK(whole == rounds);
    // More lines than rounds means something besides this loop's messages was logged to the same
    // file.
    CHECK(lines > rounds);
    atarist_log_stop_file();
    std::remove(logPath.c_str());
    std::remove(floppy.c_str());
    std::printf("%d rounds of media and register calls during 150 frames, %d failures\n", rounds, failures);
    return failures ? 1 : 0;
}
