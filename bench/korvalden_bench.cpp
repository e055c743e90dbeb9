// The whole machine at full speed through the public bridge: boot a ROM (or
// run one of the programs in programs/ on the machine) for N frames with no
// pacing and no audio device, then print the figures.
//
//   korvalden-bench --rom ROM [--frames N] [--ram KB] [--monitor colour|mono] [--ppm FILE]
//   korvalden-bench --program cpu|raster [--frames N] [--ram KB] [--monitor colour|mono] [--ppm FILE]
//
// cpu is the CPU-heavy mix of cpu_mix.s. raster (raster_writes.s) rewrites
// $FF8260 and $FF820A on every line, 30 emulated seconds by default; it runs
// twice, without and with the log file open, and prints both; --log-file
// closed or open runs only one of them (for a profile of each).
#include "machine/atarist_bridge.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: korvalden-bench (--rom ROM | --program cpu|raster) [--frames N] [--ram KB]\n"
                 "                       [--monitor colour|mono] [--ppm FILE] [--log-file closed|open]\n");
    return 2;
}

std::vector<char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 192 KB ROM: the stub at offset 0 copies the program from offset 0x400 to RAM.
std::string buildProgramRom(const std::string &name)
{
    std::vector<char> stub = readFile(KORVALDEN_FIXTURE_DIR "/rom_stub.bin");
    std::vector<char> program = readFile(std::string(KORVALDEN_FIXTURE_DIR "/") + name + ".bin");
    if (stub.empty() || stub.size() > 0x400 || program.empty() || program.size() > 0x2000) {
        std::fprintf(stderr, "korvalden-bench: the assembled benchmark programs are missing in %s\n",
                     KORVALDEN_FIXTURE_DIR);
        return {};
    }
    std::vector<char> rom(0x30000, 0);
    std::copy(stub.begin(), stub.end(), rom.begin());
    std::copy(program.begin(), program.end(), rom.begin() + 0x400);
    std::string path = (std::filesystem::temp_directory_path() /
                        ("korvalden-bench-" + std::to_string(::getpid()) + ".img"))
                           .string();
    std::ofstream out(path, std::ios::binary);
    out.write(rom.data(), std::streamsize(rom.size()));
    if (!out) {
        std::fprintf(stderr, "korvalden-bench: cannot write %s\n", path.c_str());
        return {};
    }
    return path;
}

bool writePpm(atarist_handle h, const std::string &path)
{
    int w = 0, ht = 0;
    if (!atarist_get_framebuffer(h, &w, &ht) || w <= 0 || ht <= 0) return false;
    std::vector<unsigned char> rgba(std::size_t(w) * std::size_t(ht) * 4);
    if (!atarist_copy_framebuffer(h, rgba.data(), rgba.size(), &w, &ht)) return false;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << ' ' << ht << "\n255\n";
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(ht); i++)
        out.write(reinterpret_cast<const char *>(&rgba[i * 4]), 3);
    return bool(out);
}

struct Settings {
    std::string romPath;
    std::string workload;
    std::string monitor;
    long frames = 1000;
    long ramKb = 1024;
    std::string ppm;
};

// One run on a fresh machine; logFile, when given, is the log file kept open
// throughout. Returns the exit status.
int run(const Settings &set, const char *logFile)
{
    atarist_handle h = atarist_create();
    if (!h) {
        std::fprintf(stderr, "korvalden-bench: cannot build the machine\n");
        return 1;
    }
    atarist_set_audio_enabled(h, false);
    atarist_set_ram_size(h, std::size_t(set.ramKb) * 1024);
    if (atarist_get_ram_size(h) != std::size_t(set.ramKb) * 1024) {
        std::fprintf(stderr, "korvalden-bench: RAM size %ld KB refused (512, 1024, 2560 or 4096)\n", set.ramKb);
        atarist_destroy(h);
        return 2;
    }
    atarist_set_monitor_type(h, set.monitor == "mono" ? 1 : 0);
    if (!atarist_load_rom(h, set.romPath.c_str())) {
        std::fprintf(stderr, "korvalden-bench: cannot load the ROM %s\n", set.romPath.c_str());
        atarist_destroy(h);
        return 1;
    }
    if (logFile && !atarist_log_start_file(logFile)) {
        std::fprintf(stderr, "korvalden-bench: cannot open the log file %s\n", logFile);
        atarist_destroy(h);
        return 1;
    }
    atarist_hard_reset(h);
    atarist_resume(h);

    const std::uint64_t c0 = atarist_get_cycles(h), f0 = atarist_get_frame_count(h);
    const std::uint64_t lines0 = atarist_log_version();
    auto t0 = std::chrono::steady_clock::now();
    for (long f = 0; f < set.frames && !atarist_stop_requested(); f++) atarist_run_frame(h);
    auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double cycles = double(atarist_get_cycles(h) - c0);
    const double cyclesPerSecondEmulated = double(atarist_get_cycles_per_frame(h)) * atarist_get_frame_rate(h);
    const double emulatedSeconds = cycles / cyclesPerSecondEmulated;
    // Vertical blanks seen: the frame length changes when the OS picks 60 Hz.
    const double ranFrames = double(atarist_get_frame_count(h) - f0);
    const double logLines = double(atarist_log_version() - lines0);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("workload: %s\n", set.workload.c_str());
    std::printf("log file: %s\n", logFile ? "open" : "closed");
    std::printf("monitor: %s\n", set.monitor == "mono" ? "mono" : "colour");
    std::printf("ram KB: %ld\n", set.ramKb);
    std::printf("frames: %.0f\n", ranFrames);
    std::printf("host seconds: %.3f\n", seconds);
    std::printf("emulated frames per host second: %.1f\n", ranFrames / seconds);
    std::printf("real-time factor: %.2f\n", emulatedSeconds / seconds);
    std::printf("emulated cycles per host second: %.0f\n", cycles / seconds);
    if (set.workload == "raster program") std::printf("log lines per frame: %.0f\n", logLines / ranFrames);
    std::printf("peak resident memory KB: %ld\n", long(usage.ru_maxrss));
    std::printf("pc: 0x%x\n", unsigned(atarist_cpu_get_pc(h)));
    // Where the run ended, to compare builds: a change that keeps what the
    // machine does keeps these.
    std::uint64_t ramHash = 14695981039346656037ull;
    for (std::uint32_t a = 0; a < std::uint32_t(set.ramKb) * 1024; a += 4)
        ramHash = (ramHash ^ atarist_peek_long(h, a)) * 1099511628211ull;
    std::printf("end cycle: %ju\n", std::uintmax_t(atarist_get_cycles(h)));
    std::printf("ram hash: %016jx\n", std::uintmax_t(ramHash));
    if (atarist_stop_requested())
        std::printf("stopped: double fault at 0x%x\n", unsigned(atarist_stop_reason()));

    int rc = 0;
    if (!set.ppm.empty()) {
        if (writePpm(h, set.ppm)) std::printf("ppm: %s\n", set.ppm.c_str());
        else {
            std::fprintf(stderr, "korvalden-bench: cannot write %s\n", set.ppm.c_str());
            rc = 1;
        }
    }
    if (logFile) atarist_log_stop_file();
    atarist_destroy(h);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    std::string rom, program, ppm;
    std::string monitor = "colour";
    std::string logFile = "both";
    long frames = 0;
    long ramKb = 1024;
    for (int i = 1; i < argc; i++) {
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *arg = argv[i];
        const char *v = nullptr;
        if (!std::strcmp(arg, "--rom") && (v = value())) rom = v;
        else if (!std::strcmp(arg, "--program") && (v = value())) program = v;
        else if (!std::strcmp(arg, "--frames") && (v = value())) frames = std::atol(v);
        else if (!std::strcmp(arg, "--ram") && (v = value())) ramKb = std::atol(v);
        else if (!std::strcmp(arg, "--monitor") && (v = value())) monitor = v;
        else if (!std::strcmp(arg, "--ppm") && (v = value())) ppm = v;
        else if (!std::strcmp(arg, "--log-file") && (v = value())) logFile = v;
        else return usage();
    }
    const bool raster = program == "raster";
    // 30 emulated seconds of the raster program at 50 Hz.
    if (frames == 0) frames = raster ? 1500 : 1000;
    if (rom.empty() == program.empty() || (!program.empty() && program != "cpu" && !raster) || frames <= 0 ||
        (monitor != "colour" && monitor != "color" && monitor != "mono") ||
        (logFile != "both" && logFile != "closed" && logFile != "open"))
        return usage();

    Settings set;
    set.romPath = rom;
    set.workload = raster ? "raster program" : program.empty() ? rom : "cpu-heavy program";
    set.monitor = monitor;
    set.frames = frames;
    set.ramKb = ramKb;
    set.ppm = ppm;
    if (!program.empty()) {
        set.romPath = buildProgramRom(raster ? "raster_writes" : "cpu_mix");
        if (set.romPath.empty()) return 1;
    }
    int rc = logFile == "open" ? 0 : run(set, nullptr);
    if ((raster || logFile == "open") && logFile != "closed" && rc == 0) {
        std::string logPath = (std::filesystem::temp_directory_path() /
                               ("korvalden-bench-" + std::to_string(::getpid()) + ".log"))
                                  .string();
        if (logFile == "both") std::printf("\n");
        rc = run(set, logPath.c_str());
        std::error_code ec;
        std::printf("log file bytes: %ju\n", std::uintmax_t(std::filesystem::file_size(logPath, ec)));
        std::filesystem::remove(logPath, ec);
    }
    if (!program.empty()) std::filesystem::remove(set.romPath);
    return rc;
}
