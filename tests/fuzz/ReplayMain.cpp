// Runs a fuzz target once over every file named or found in the folders
// named, for builds without libFuzzer: the corpora replayed as a test. The
// program holds the targets KORVALDEN_FUZZ_TARGETS lists, X(name) each, whose
// entry points are renamed fuzz_NAME_input; the first argument names the one
// to run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define X(name) extern "C" int fuzz_##name##_input(const std::uint8_t *data, std::size_t size);
KORVALDEN_FUZZ_TARGETS
#undef X

namespace {

struct Target {
    const char *name;
    int (*input)(const std::uint8_t *data, std::size_t size);
};

const Target kTargets[] = {
#define X(name) {#name, fuzz_##name##_input},
    KORVALDEN_FUZZ_TARGETS
#undef X
};

} // namespace

int main(int argc, char **argv)
{
    const Target *target = nullptr;
    for (const Target &t : kTargets)
        if (argc > 1 && std::strcmp(argv[1], t.name) == 0) target = &t;
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET INPUT..., TARGET one of:", argv[0]);
        for (const Target &t : kTargets) std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 2; i < argc; i++) {
        fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto &e : fs::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target->input(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
