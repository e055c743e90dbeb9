// Runs the 68000 single-step vectors (one *.json.bin file per instruction
// group) on the zero-wait test bus and compares registers, prefetch queue,
// memory, cycle count and the ordered bus cycles of every test
// (VectorRunner.cpp), one row per file.
//
// Usage: m68k_vectors [--only NAME]... [--verbose] [--slow] [--expect FILE] [DIR]
//
// Every file runs in a child process, so an assertion or a crash in the core
// costs that file only and the table still comes out whole.

#include "VectorRunner.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KORVALDEN_VECTOR_DIR
#define KORVALDEN_VECTOR_DIR ""
#endif
#ifndef KORVALDEN_VECTOR_EXPECTATIONS
#define KORVALDEN_VECTOR_EXPECTATIONS ""
#endif

using namespace zelvor::quarn;
using namespace zelvor::quarn::vectors;
using zelvor::quarn::test::bus;
namespace fs = std::filesystem;

namespace {

//
// Files and the table
//

struct FileResult {
    // ruled: passed only because a known-difference rule relaxed a comparison.
    u32 total = 0, passed = 0, failState = 0, failCycles = 0, failBus = 0, ruled = 0;
    u32 byRule[3] = {}; // tests under RULE_STOP, RULE_AE_FRAME, RULE_TRAPV_FC
    u32 current = 0; // tests run so far
    // Plain char arrays, because the child fills this record in memory shared with the parent. A
    // std::string would keep its characters on the child's own heap, where the parent cannot read
    // them. Names longer than 63 characters are cut.
    char testName[64] = {}; // the test being run, for the report of a crash
    // loaded is set once the vectors are parsed and finished after the last test, so the parent
    // can tell an unreadable file from a run that broke off.
    bool loaded = false, finished = false;
    char error[128] = {};
};

struct Options {
    std::vector<std::string> only;
    bool verbose = false;
    bool slow = false;
    std::string dir = KORVALDEN_VECTOR_DIR;
    std::string expectations = KORVALDEN_VECTOR_EXPECTATIONS;
};

// Executes in the child. Counters go straight into the shared record test by test, so the results
// up to a crash survive it.
void runFile(VectorRunner &runner, const fs::path &path, const Options &opt, bool expected, FileResult &r)
{
    std::vector<Vector> vectors;
    std::string error;
    if (!readVectors(path, vectors, error)) {
        std::snprintf(r.error, sizeof r.error, "%s", error.c_str());
        return;
    }
    r.total = u32(vectors.size());
    r.loaded = true;
    // One failure in detail for a file that should pass; every one with --verbose.
    int shown = 0;
    for (const auto &v : vectors) {
        // Stored before the run: if the core dies inside run(), this name is what the parent
        // prints.
        std::snprintf(r.testName, sizeof r.testName, "%s", v.name.c_str());
        Outcome o = runner.run(v, opt.slow);
        r.current++;
        if (o.needsRule) r.ruled++;
        // Bit i of rules feeds byRule[i]. A test with two bits set counts in both, so the three
        // sums can exceed the number of tests.
        for (int i = 0; i < 3; i++)
            if (o.rules & (1u << i)) r.byRule[i]++;
        if (o.failures == 0) {
            r.passed++;
            continue;
        }
        // The failure bits are independent. A test wrong in both state and bus order adds to both
        // columns, yet counts once in total - passed.
        if (o.failures & FAIL_STATE) r.failState++;
        if (o.failures & FAIL_CYCLES) r.failCycles++;
        if (o.failures & FAIL_BUS) r.failBus++;
        if (opt.verbose || (!expected && shown < 1)) {
            shown++;
            std::printf("  %s: %s\n", path.filename().c_str(), v.name.c_str());
            for (const auto &n : o.notes) std::printf("    %s\n", n.c_str());
        }
    }
    std::fflush(stdout);
    r.finished = true;
}

// One file name per line, with '#' starting a comment and surrounding blanks or a CR trimmed. An
// empty path yields an empty set with ok still true; ok turns false when a named list cannot be
// opened.
std::set<std::string> readExpectations(const std::string &path, bool &ok)
{
    std::set<std::string> names;
    ok = true;
    if (path.empty()) return names;
    std::ifstream f(path);
    if (!f) {
        ok = false;
        return names;
    }
    std::string line;
    while (std::getline(f, line)) {
        line = line.substr(0, line.find('#'));
        auto b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;
        auto e = line.find_last_not_of(" \t\r");
        names.insert(line.substr(b, e - b + 1));
    }
    return names;
}

// Whole names are compared, with or without the .json.bin suffix; a prefix does not match.
bool selected(const Options &opt, const std::string &file)
{
    if (opt.only.empty()) return true;
    for (const auto &o : opt.only)
        if (file == o || file == o + ".json.bin") return true;
    return false;
}

int usage()
{
    std::fprintf(stderr, "usage: m68k_vectors [--only NAME]... [--verbose] [--slow] [--expect FILE] DIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    bool dirGiven = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Without a value after it, --only falls through every branch, since it starts with '-',
        // and ends in usage(). The same holds for --expect.
        if (a == "--only" && i + 1 < argc) opt.only.push_back(argv[++i]);
        else if (a == "--verbose") opt.verbose = true;
        else if (a == "--slow") opt.slow = true;
        else if (a == "--expect" && i + 1 < argc) opt.expectations = argv[++i];
        else if (!a.empty() && a[0] != '-' && !dirGiven) {
            opt.dir = a;
            dirGiven = true;
        } else return usage();
    }
    if (opt.dir.empty()) return usage();

    std::error_code ec;
    if (!fs::is_directory(opt.dir, ec)) {
        std::printf("test data directory %s is missing\n0 passed, 1 failed\n", opt.dir.c_str());
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(opt.dir, ec)) {
        const std::string name = entry.path().filename().string();
        // The suffix has 9 characters, so a file named just ".json.bin" is left out.
        if (name.size() > 9 && name.ends_with(".json.bin") && selected(opt, name)) files.push_back(entry.path());
    }
    // directory_iterator gives no particular order; sorting keeps the rows the same from run to
    // run.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::printf("no *.json.bin files selected in %s\n0 passed, 1 failed\n", opt.dir.c_str());
        return 1;
    }
    bool expectOk;
    std::set<std::string> expectedFiles = readExpectations(opt.expectations, expectOk);
    if (!expectOk) {
        std::printf("cannot read the expectation list %s\n0 passed, 1 failed\n", opt.expectations.c_str());
        return 1;
    }

    // Built before the forks, so each child starts from its own copy of this fresh core and no
    // file sees state left by another.
    bus().clear();
    Quarn cpu;
    VectorRunner runner(cpu);

    // MAP_SHARED makes the child's writes visible here. With a private mapping the parent would
    // read back the blank record.
    auto *shared = static_cast<FileResult *>(
        mmap(nullptr, sizeof(FileResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }

    std::printf("%-22s %6s %6s %6s %6s %6s %6s  %s\n", "file", "passed", "total", "state", "cycles", "bus",
                "ruled", "note");
    u64 passed = 0, failed = 0, xfailed = 0;
    u64 byRule[3] = {};
    int xfailFiles = 0;
    for (const auto &path : files) {
        const std::string name = path.filename().string();
        const bool expected = expectedFiles.count(name) != 0;
        // Clears the previous file's counts, flags and names from the reused mapping.
        new (shared) FileResult();
        // Text still buffered at the fork would exist in both processes and be printed twice.
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            // SIGALRM ends a child that hangs for 120 seconds; the row then reports it as a crash
            // with that signal's number.
            alarm(120);
            runFile(runner, path, opt, expected, *shared);
            std::fflush(stdout);
            // _exit skips the exit handlers and stdio flushing inherited from the parent, hence
            // the explicit flush before it.
            _exit(0);
        }
        int status = 0;
        // Waiting here keeps one child alive at a time, so the shared record has a single writer.
        if (pid < 0 || waitpid(pid, &status, 0) < 0) {
            std::perror("fork");
            return 1;
        }
        FileResult r = *shared;
        std::string why;
        if (!r.loaded) {
            why = std::string("unreadable: ") + r.error;
            // An unreadable file has a total of 0 and would otherwise count as no failure at all.
            r.total = std::max<u32>(r.total, 1);
        } else if (!r.finished) {
            why = (WIFSIGNALED(status) ? "core crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                                       : std::string("runner stopped")) +
                  " in test " + r.testName;
        }
        for (int i = 0; i < 3; i++) byRule[i] += r.byRule[i];
        // Tests that never ran count as bad too: a crash after 100 passes out of 8000 gives 7900.
        u32 bad = r.total - r.passed;
        passed += r.passed;
        // Failures in a listed file stay out of the exit status. A listed file that passes
        // completely gets a note but does not fail the run either.
        if (expected) {
            xfailed += bad;
            if (bad) xfailFiles++;
            if (why.empty()) why = bad ? "expected" : "passes now: drop it from the expectation list";
        } else {
            failed += bad;
        }
        std::printf("%-22s %6u %6u %6u %6u %6u %6u  %s\n", name.c_str(), r.passed, r.total, r.failState,
                    r.failCycles, r.failBus, r.ruled, why.c_str());
    }
    for (const auto &name : expectedFiles)
        if (!fs::exists(fs::path(opt.dir) / name) && opt.only.empty())
            std::printf("expectation list names %s, which is not in %s\n", name.c_str(), opt.dir.c_str());
    std::printf("tests under a known-difference rule: STOP extension read %llu, address-error frame %llu, "
                "TRAPV read space %llu\n",
                (unsigned long long)byRule[0], (unsigned long long)byRule[1], (unsigned long long)byRule[2]);
    std::printf("%llu expected failures in %d files\n", (unsigned long long)xfailed, xfailFiles);
    std::printf("%llu passed, %llu failed\n", (unsigned long long)passed, (unsigned long long)failed);
    return failed == 0 ? 0 : 1;
}
