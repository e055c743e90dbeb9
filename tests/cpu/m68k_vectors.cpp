// Runs the 68000 single-step vectors (one *.json.bin file per instruction
// group) on the zero-wait test bus and compares registers, prefetch queue,
// memory, cycle count and the ordered bus cycles of every test.
//
// Usage: m68k_vectors [--only NAME]... [--verbose] [--slow] [--expect FILE] [DIR]
//
// How the vector transactions map onto what the core does:
//   0 idle          no bus cycle; its cycles only move the start of the next one.
//   1 write         one write8/write16 hook call.
//   2 read          one read8/read16 hook call.
//   3 read-modify   the core has no indivisible cycle: a read and then a write
//                   of the same byte, each with its own hook call.
//   4, 5 refused    an address error: the core refuses the access before the
//                   hook, so no hook call matches it; its cycles count only.
// A byte access shows as in the vectors: the even word address, UDS for the
// even byte (data in bits 15-8), LDS for the odd one (data in bits 7-0).
// Each hook call starts 2 cycles before the hook sees the clock (the 68000
// layer charges 2 cycles ahead of every bus cycle); the vector's start of a
// transaction is the sum of the cycles of the transactions before it.
//
// Every file runs in a child process, so an assertion or a crash in the core
// costs that file only and the table still comes out whole.

#include "TestBus.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
using zelvor::quarn::test::bus;
namespace fs = std::filesystem;

namespace {

//
// The vector files
//

struct RamWord {
    u32 addr;
    u16 word;
};

struct CpuState {
    u32 regs[19]; // d0-d7, a0-a6, usp, ssp, sr, pc
    u32 prefetch[2];
    std::vector<RamWord> ram;

    u32 usp() const { return regs[15]; }
    u32 ssp() const { return regs[16]; }
    u16 sr() const { return u16(regs[17]); }
    u32 pc() const { return regs[18]; }
};

struct Transaction {
    u8 kind;
    u32 cycles;
    u32 fc = 0, addr = 0, data = 0, uds = 0, lds = 0;
};

struct Vector {
    std::string name;
    CpuState initial, final;
    u32 cycles;
    std::vector<Transaction> transactions;
};

class Reader {
public:
    explicit Reader(std::vector<u8> data) : buf(std::move(data)) {}

    bool ok() const { return good; }
    size_t pos() const { return at; }
    void seek(size_t p)
    {
        if (p > buf.size()) good = false;
        else at = p;
    }
    u8 u8v()
    {
        if (at + 1 > buf.size()) return fail();
        return buf[at++];
    }
    u16 u16v()
    {
        if (at + 2 > buf.size()) return fail();
        u16 v = u16(buf[at] | buf[at + 1] << 8);
        at += 2;
        return v;
    }
    u32 u32v()
    {
        if (at + 4 > buf.size()) return fail();
        u32 v = u32(buf[at]) | u32(buf[at + 1]) << 8 | u32(buf[at + 2]) << 16 | u32(buf[at + 3]) << 24;
        at += 4;
        return v;
    }
    std::string str(u32 n)
    {
        if (at + n > buf.size()) return fail(), std::string();
        std::string s(reinterpret_cast<const char *>(&buf[at]), n);
        at += n;
        return s;
    }
    bool expect(u32 magic)
    {
        if (u32v() != magic) good = false;
        return good;
    }

private:
    u8 fail()
    {
        good = false;
        at = buf.size();
        return 0;
    }
    std::vector<u8> buf;
    size_t at = 0;
    bool good = true;
};

bool readState(Reader &in, CpuState &s)
{
    in.u32v();
    if (!in.expect(0x01234567)) return false;
    for (u32 &r : s.regs) r = in.u32v();
    s.prefetch[0] = in.u32v();
    s.prefetch[1] = in.u32v();
    u32 n = in.u32v();
    if (!in.ok() || n > 1u << 20) return false;
    s.ram.resize(n);
    for (auto &w : s.ram) {
        w.addr = in.u32v();
        w.word = in.u16v();
    }
    return in.ok();
}

bool readVectors(const fs::path &path, std::vector<Vector> &out, std::string &error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open";
        return false;
    }
    std::vector<u8> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Reader in(std::move(data));
    if (!in.expect(0x1A3F5D71)) {
        error = "bad file magic";
        return false;
    }
    u32 count = in.u32v();
    out.clear();
    out.reserve(count);
    for (u32 t = 0; t < count && in.ok(); t++) {
        size_t start = in.pos();
        u32 blockBytes = in.u32v();
        if (!in.expect(0xABC12367)) break;
        Vector v;
        in.u32v();
        if (!in.expect(0x89ABCDEF)) break;
        v.name = in.str(in.u32v());
        if (!readState(in, v.initial) || !readState(in, v.final)) break;
        in.u32v();
        if (!in.expect(0x456789AB)) break;
        v.cycles = in.u32v();
        u32 n = in.u32v();
        if (!in.ok() || n > 1u << 16) break;
        v.transactions.reserve(n);
        for (u32 i = 0; i < n; i++) {
            Transaction tr{in.u8v(), in.u32v()};
            if (tr.kind != 0) {
                tr.fc = in.u32v();
                tr.addr = in.u32v();
                tr.data = in.u32v();
                tr.uds = in.u32v();
                tr.lds = in.u32v();
            }
            v.transactions.push_back(tr);
        }
        in.seek(start + blockBytes);
        if (in.ok()) out.push_back(std::move(v));
    }
    if (!in.ok() || out.size() != count) {
        error = "truncated or corrupt after test " + std::to_string(out.size());
        return false;
    }
    return true;
}

//
// Bus cycles, in the vectors' terms
//

struct BusCycle {
    char kind; // 'r' or 'w'
    u32 fc, addr, data;
    bool uds, lds;
    i64 start;

    bool sameAccess(const BusCycle &o) const
    {
        return kind == o.kind && fc == o.fc && addr == o.addr && data == o.data && uds == o.uds &&
               lds == o.lds;
    }
    bool operator==(const BusCycle &o) const { return sameAccess(o) && start == o.start; }
    bool operator<(const BusCycle &o) const
    {
        return std::tie(kind, fc, addr, data, uds, lds) < std::tie(o.kind, o.fc, o.addr, o.data, o.uds, o.lds);
    }
};

std::string describe(const BusCycle &c)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "@%-4lld %c fc%u %06x %s %04x", (long long)c.start, c.kind, c.fc,
                  c.addr, c.uds && c.lds ? "w " : c.uds ? "hi" : "lo", c.data);
    return buf;
}

BusCycle fromCore(char kind, u32 addr, int size, u32 data, u32 fc, i64 start)
{
    BusCycle c{kind, fc, addr & 0xFFFFFE, 0, true, true, start};
    if (size == 1) {
        c.uds = !(addr & 1);
        c.lds = addr & 1;
        c.data = c.uds ? (data & 0xFF) << 8 : data & 0xFF;
    } else {
        c.data = data & 0xFFFF;
    }
    return c;
}

//
// Known differences. Each rule adjusts what is expected for every test that
// falls under it and names the one comparison it relaxes.
//

enum Rule : unsigned {
    RULE_STOP = 1,     // STOP in supervisor mode reads its extension word
    RULE_AE_FRAME = 2, // order and timing inside an address-error frame
    RULE_UNRELIABLE = 4, // TAS memory forms and TRAPV: timing not trusted
};

struct Expected {
    u32 pc;
    u16 ird, irc;
    std::vector<BusCycle> cycles;
    // Range [frameBegin, frameEnd) of cycles compared as a set without start times.
    size_t frameBegin = 0, frameEnd = 0;
    i64 refusedStart = 0;
    bool timing = true; // compare the cycle count and the start cycles
    unsigned rules = 0;
};

bool isTasMemory(u16 op)
{
    if ((op & 0xFFC0) != 0x4AC0 || op == 0x4AFC) return false;
    int mode = (op >> 3) & 7, reg = op & 7;
    return mode >= 2 && (mode != 7 || reg <= 1);
}

u16 initialWord(const Vector &v, u32 addr)
{
    for (const auto &w : v.initial.ram)
        if ((w.addr & 0xFFFFFE) == (addr & 0xFFFFFE)) return w.word;
    return 0;
}

Expected expectationsOf(const Vector &v)
{
    Expected e;
    e.pc = v.final.pc();
    e.ird = u16(v.final.prefetch[0]);
    e.irc = u16(v.final.prefetch[1]);

    i64 t = 0;
    size_t refusedAt = SIZE_MAX;
    for (const auto &tr : v.transactions) {
        BusCycle c{0, tr.fc, tr.addr & 0xFFFFFE, tr.data & 0xFFFF, tr.uds != 0, tr.lds != 0, t};
        if (tr.kind == 1) {
            c.kind = 'w';
            e.cycles.push_back(c);
        } else if (tr.kind == 2) {
            c.kind = 'r';
            e.cycles.push_back(c);
        } else if (tr.kind == 3) {
            c.kind = 'r';
            e.cycles.push_back(c);
            c.kind = 'w';
            e.cycles.push_back(c);
        } else if (tr.kind == 4 || tr.kind == 5) {
            if (refusedAt == SIZE_MAX) {
                refusedAt = e.cycles.size();
                e.refusedStart = t;
            }
        }
        t += tr.cycles;
    }

    const u16 op = u16(v.initial.prefetch[0]);

    // (1) STOP: the core steps over the immediate with readExt (a program read
    // of the following word) and stays with reg.pc at the next instruction and
    // the STOP opcode in queue.ird; the source's model consumes the word
    // without a bus cycle. Same cycle count, same SR.
    if (op == 0x4E72 && (v.initial.sr() & 0x2000)) {
        e.rules |= RULE_STOP;
        u32 next = v.initial.pc();
        e.pc = next + 4; // reported as reg.pc + 4
        e.ird = op;
        e.irc = initialWord(v, next);
        e.cycles.insert(e.cycles.begin(), BusCycle{'r', 6, next & 0xFFFFFE, e.irc, true, true, 0});
    }

    // (2) Address error: the core writes the 14-byte frame in its own order
    // and refuses the access after 2 cycles instead of 4, moving 2 cycles
    // behind the frame; the words written and the total are the same.
    if (refusedAt != SIZE_MAX) {
        e.rules |= RULE_AE_FRAME;
        size_t end = refusedAt;
        while (end < e.cycles.size() && e.cycles[end].kind == 'w') end++;
        e.frameBegin = refusedAt;
        e.frameEnd = end;
    }

    // (3) The source marks the TAS timing (no read-modify-write cycle) and the
    // TRAPV tests as unverified: their cycle count and start cycles are not
    // held against the core; order, addresses and data still are.
    if (isTasMemory(op) || op == 0x4E76) {
        e.rules |= RULE_UNRELIABLE;
        e.timing = false;
    }
    return e;
}

//
// Running one test
//

struct Recorder {
    Quarn *cpu = nullptr;
    i64 clock0 = 0;
    std::vector<BusCycle> cycles;
    std::vector<u32> written;
};

Recorder recorder;

void setUp(Quarn &cpu, const Vector &v, bool slow)
{
    const CpuState &s = v.initial;
    cpu.reg = Registers();
    for (int i = 0; i < 8; i++) cpu.reg.d[i] = s.regs[i];
    for (int i = 0; i < 7; i++) cpu.reg.a[i] = s.regs[8 + i];

    const u16 sr = s.sr();
    cpu.reg.sr.t1 = sr & 0x8000;
    cpu.reg.sr.t0 = false;
    cpu.reg.sr.s = sr & 0x2000;
    cpu.reg.sr.m = false;
    cpu.reg.sr.ipl = u8((sr >> 8) & 7);
    cpu.setCCR(u8(sr));
    cpu.reg.usp = s.usp();
    cpu.reg.isp = s.ssp();
    cpu.reg.a[7] = cpu.reg.sr.s ? s.ssp() : s.usp();

    cpu.queue.ird = u16(s.prefetch[0]);
    cpu.queue.irc = u16(s.prefetch[1]);
    cpu.readBuffer = cpu.queue.irc;
    cpu.writeBuffer = 0;
    cpu.reg.pc = cpu.reg.pc0 = s.pc() - 4;
    cpu.ipl = 0;
    cpu.fcl = 2;
    cpu.fcSource = 0;
    cpu.irqMode = IrqMode::AUTO;

    // No breakpoints are set, so CHECK_BP only sends execute down its slow path.
    cpu.flags = (cpu.reg.sr.t1 ? State::TRACING : 0) | (slow ? State::CHECK_BP : 0);

    for (const auto &w : s.ram) bus().poke16(w.addr & 0xFFFFFE, w.word);
}

void tearDown(const Vector &v)
{
    for (const auto &w : v.initial.ram) bus().poke16(w.addr & 0xFFFFFE, 0);
    for (u32 a : recorder.written) bus().poke8(a, 0);
    recorder.written.clear();
}

enum Failure : unsigned { FAIL_STATE = 1, FAIL_CYCLES = 2, FAIL_BUS = 4 };

struct Outcome {
    unsigned failures = 0;
    unsigned rules = 0;
    std::vector<std::string> notes;
};

void note(Outcome &o, unsigned what, const std::string &text)
{
    o.failures |= what;
    o.notes.push_back(text);
}

std::string hexPair(const char *what, u32 got, u32 want)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s: got %08x want %08x", what, got, want);
    return buf;
}

void compareBus(const Expected &e, const std::vector<BusCycle> &got, Outcome &o)
{
    const auto &want = e.cycles;
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < want.size(); i++) {
        if (i >= e.frameBegin && i < e.frameEnd) continue;
        ok = e.timing ? got[i] == want[i] : got[i].sameAccess(want[i]);
    }
    if (ok && e.frameEnd > e.frameBegin) {
        std::multiset<BusCycle> a(got.begin() + e.frameBegin, got.begin() + e.frameEnd);
        std::multiset<BusCycle> b(want.begin() + e.frameBegin, want.begin() + e.frameEnd);
        ok = std::equal(a.begin(), a.end(), b.begin(), b.end(),
                        [](const BusCycle &x, const BusCycle &y) { return x.sameAccess(y); });
        // The frame stays between the refused access and the next read.
        i64 lo = e.refusedStart;
        i64 hi = e.frameEnd < want.size() ? want[e.frameEnd].start : INT64_MAX;
        for (size_t i = e.frameBegin; ok && i < e.frameEnd; i++)
            ok = got[i].start > lo && got[i].start < hi;
    }
    if (ok) return;
    std::string text = "bus cycles (got | want):";
    for (size_t i = 0; i < std::max(got.size(), want.size()); i++) {
        std::string g = i < got.size() ? describe(got[i]) : "-";
        std::string w = i < want.size() ? describe(want[i]) : "-";
        bool same = i < got.size() && i < want.size() && got[i] == want[i];
        text += "\n      " + std::string(same ? "  " : "! ");
        char line[160];
        std::snprintf(line, sizeof line, "%-32s | %s", g.c_str(), w.c_str());
        text += line;
    }
    note(o, FAIL_BUS, text);
}

Outcome runOne(Quarn &cpu, const Vector &v, bool slow)
{
    setUp(cpu, v, slow);
    Expected e = expectationsOf(v);

    recorder.cycles.clear();
    recorder.clock0 = cpu.clock;
    cpu.execute();
    const i64 spent = cpu.clock - recorder.clock0;

    Outcome o;
    o.rules = e.rules;
    const CpuState &f = v.final;
    static const char *names[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                    "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};
    u32 got[19];
    for (int i = 0; i < 8; i++) got[i] = cpu.reg.d[i];
    for (int i = 0; i < 7; i++) got[8 + i] = cpu.reg.a[i];
    got[15] = cpu.getUSP();
    got[16] = cpu.getSSP();
    got[17] = cpu.getSR();
    got[18] = cpu.reg.pc + 4;
    u32 want[19];
    std::copy(std::begin(f.regs), std::end(f.regs), want);
    want[18] = e.pc;
    for (int i = 0; i < 19; i++)
        if (got[i] != want[i]) note(o, FAIL_STATE, hexPair(names[i], got[i], want[i]));
    if (cpu.queue.ird != e.ird) note(o, FAIL_STATE, hexPair("ird", cpu.queue.ird, e.ird));
    if (cpu.queue.irc != e.irc) note(o, FAIL_STATE, hexPair("irc", cpu.queue.irc, e.irc));
    if (cpu.isHalted()) note(o, FAIL_STATE, "core halted");
    for (const auto &w : f.ram) {
        u16 m = bus().peek16(w.addr & 0xFFFFFE);
        if (m != w.word) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "mem %06x: got %04x want %04x", w.addr, m, w.word);
            note(o, FAIL_STATE, buf);
        }
    }
    if (e.timing && spent != i64(v.cycles))
        note(o, FAIL_CYCLES, "cycles: got " + std::to_string(spent) + " want " + std::to_string(v.cycles));
    compareBus(e, recorder.cycles, o);

    tearDown(v);
    return o;
}

//
// Files and the table
//

struct FileResult {
    u32 total = 0, passed = 0, failState = 0, failCycles = 0, failBus = 0, ruled = 0;
    u32 current = 0; // test being run, for the report of a crash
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

void runFile(Quarn &cpu, const fs::path &path, const Options &opt, bool expected, FileResult &r)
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
        Outcome o = runOne(cpu, v, opt.slow);
        r.current++;
        if (o.rules) r.ruled++;
        if (o.failures == 0) {
            r.passed++;
            continue;
        }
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
        if (name.size() > 9 && name.ends_with(".json.bin") && selected(opt, name)) files.push_back(entry.path());
    }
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

    bus().clear();
    Quarn cpu;
    recorder.cpu = &cpu;
    recorder.cycles.reserve(256);
    bus().trace = [](char kind, u32 addr, int size, u32 data, i64 clock) {
        Quarn &c = *recorder.cpu;
        recorder.cycles.push_back(fromCore(kind, addr, size, data, c.readFC(), clock - 2 - recorder.clock0));
        if (kind == 'w') {
            recorder.written.push_back(addr);
            if (size == 2) recorder.written.push_back(addr + 1);
        }
    };

    auto *shared = static_cast<FileResult *>(
        mmap(nullptr, sizeof(FileResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }

    std::printf("%-22s %6s %6s %6s %6s %6s %6s  %s\n", "file", "passed", "total", "state", "cycles", "bus",
                "ruled", "note");
    u64 passed = 0, failed = 0, xfailed = 0;
    int xfailFiles = 0;
    for (const auto &path : files) {
        const std::string name = path.filename().string();
        const bool expected = expectedFiles.count(name) != 0;
        new (shared) FileResult();
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            alarm(120);
            runFile(cpu, path, opt, expected, *shared);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0) {
            std::perror("fork");
            return 1;
        }
        FileResult r = *shared;
        std::string why;
        if (!r.loaded) {
            why = std::string("unreadable: ") + r.error;
            r.total = std::max<u32>(r.total, 1);
        } else if (!r.finished) {
            why = WIFSIGNALED(status) ? "core crashed (signal " + std::to_string(WTERMSIG(status)) + ") in test " +
                                            std::to_string(r.current + 1)
                                      : "runner stopped in test " + std::to_string(r.current + 1);
        }
        u32 bad = r.total - r.passed;
        passed += r.passed;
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
    std::printf("%llu expected failures in %d files\n", (unsigned long long)xfailed, xfailFiles);
    std::printf("%llu passed, %llu failed\n", (unsigned long long)passed, (unsigned long long)failed);
    return failed == 0 ? 0 : 1;
}
