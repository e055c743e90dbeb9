// The bare core on a flat zero-wait bus, running the compiled C test
// programs (tests/cpu/programs): the -m68020 build on the 68020 core and the
// -m68000 build on the 68000 core, each program over and over until enough
// instructions have run. Prints instructions per host second for each
// program and model, and for all of them together.
//
//   c-program-bench [--instructions N] [--rounds N] [--model N]... [--program NAME]... [--build 68000]
//
// Each round runs every program on every model, N instructions each; a figure
// is the best round, and the ratio of the first two models the median of the
// rounds. --build runs one build on every model given, so that two cores can
// be compared on the same instruction stream.
#include "Quarn.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace zelvor::quarn;

extern std::vector<u8> benchMemory;

namespace {

constexpr u32 kLoad = 0x1000;
constexpr u32 kStack = 0x100000;
const char *const kPrograms[] = {"arith64", "fields", "sorting", "checksums", "control"};

void poke32(u32 a, u32 v)
{
    for (int i = 0; i < 4; i++) benchMemory[a + i] = u8(v >> (24 - 8 * i));
}

// The build of a program that suits a model.
const char *buildFor(int model, const char *forced)
{
    if (forced) return forced;
    if (model <= M68010) return "68000";
    if (model <= M68020) return "68020";
    if (model <= M68030) return "68030";
    return "68040";
}

struct Figures {
    long long instructions = 0;
    long long runs = 0;
    double seconds = 0;
};

// Runs the image from reset to its STOP again and again, reloading it each
// time (its data changes as it runs); only the execution is timed.
bool runProgram(Quarn &cpu, const std::vector<u8> &image, long long budget, Figures &f)
{
    while (f.instructions < budget) {
        std::fill(benchMemory.begin(), benchMemory.begin() + 0x110000, 0);
        std::copy(image.begin(), image.end(), benchMemory.begin() + kLoad);
        poke32(0, kStack);
        poke32(4, kLoad);
        cpu.reset();
        long long n = 0;
        auto t0 = std::chrono::steady_clock::now();
        while (!cpu.isStopped() && !cpu.isHalted()) {
            cpu.execute();
            n++;
        }
        auto t1 = std::chrono::steady_clock::now();
        f.seconds += std::chrono::duration<double>(t1 - t0).count();
        f.instructions += n;
        f.runs++;
        // The start file leaves -1 at 0x40C when an exception ended the run.
        if (cpu.isHalted() || benchMemory[0x40C] != 0) return false;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: c-program-bench [--instructions N] [--rounds N] [--model N]... [--program NAME]... [--build 68000|68020|68030|68040]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    long long budget = 20'000'000;
    int rounds = 5;
    std::vector<int> models;
    std::vector<std::string> programs;
    const char *forced = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--instructions") && i + 1 < argc) budget = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--model") && i + 1 < argc) models.push_back(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc) programs.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--build") && i + 1 < argc) forced = argv[++i];
        else return usage();
    }
    if (budget <= 0 || rounds <= 0) return usage();
    if (models.empty()) models = {M68020, M68000};
    for (int m : models)
        if (m < M68000 || m > M68040) return usage();
    // One program alone, for a profile of it.
    if (programs.empty()) programs.assign(std::begin(kPrograms), std::end(kPrograms));

    const size_t nm = models.size(), np = programs.size();
    std::vector<std::unique_ptr<Quarn>> cpus;
    for (int model : models) {
        cpus.push_back(std::make_unique<Quarn>());
        cpus.back()->setModel(model);
    }
    std::vector<std::vector<u8>> images(nm * np);
    for (size_t m = 0; m < nm; m++) {
        for (size_t p = 0; p < np; p++) {
            const std::string path = std::string(KORVALDEN_C_PROGRAM_DIR) + "/" + programs[p] + "-" +
                                     buildFor(models[m], forced) + ".bin";
            std::ifstream in(path, std::ios::binary);
            std::vector<u8> &image = images[m * np + p];
            image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (image.empty() || image.size() > 0x80000) {
                std::fprintf(stderr, "c-program-bench: cannot use program %s\n", path.c_str());
                return 1;
            }
        }
    }

    // The models take turns within each round, so that a busy spell of the
    // host falls on both; each figure is the best round.
    int status = 0;
    std::vector<std::vector<Figures>> figures(nm * np);
    for (int r = 0; r < rounds; r++) {
        for (size_t p = 0; p < np; p++) {
            for (size_t m = 0; m < nm; m++) {
                Figures f;
                if (!runProgram(*cpus[m], images[m * np + p], budget, f)) {
                    std::printf("model %d %s: the program faulted\n", models[m], programs[p].c_str());
                    status = 1;
                }
                figures[m * np + p].push_back(f);
            }
        }
    }

    auto speed = [](const Figures &f) { return double(f.instructions) / f.seconds; };
    std::vector<Figures> all(nm);
    for (size_t p = 0; p < np; p++) {
        for (size_t m = 0; m < nm; m++) {
            const auto &fs = figures[m * np + p];
            const Figures &best = *std::max_element(fs.begin(), fs.end(), [&](const Figures &a, const Figures &b) {
                return speed(a) < speed(b);
            });
            std::printf("model %d %-10s (-m%s): best of %d rounds, %lld instructions in %lld runs, %.3f s, %.0f "
                        "instructions per host second\n",
                        models[m], programs[p].c_str(), buildFor(models[m], forced), rounds, best.instructions,
                        best.runs, best.seconds, speed(best));
            all[m].instructions += best.instructions;
            all[m].seconds += best.seconds;
        }
        if (nm >= 2) {
            std::vector<double> ratios;
            for (int r = 0; r < rounds; r++)
                ratios.push_back(speed(figures[p][size_t(r)]) / speed(figures[np + p][size_t(r)]));
            std::sort(ratios.begin(), ratios.end());
            std::printf("ratio model %d / model %d %-10s: %.3f (median of the rounds)\n", models[0], models[1],
                        programs[p].c_str(), ratios[ratios.size() / 2]);
        }
    }
    for (size_t m = 0; m < nm; m++)
        std::printf("model %d all programs: %.0f instructions per host second\n", models[m],
                    double(all[m].instructions) / all[m].seconds);
    return status;
}
