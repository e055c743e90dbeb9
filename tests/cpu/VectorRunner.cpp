// Reading the vector files and running one test with every comparison.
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

#include "VectorRunner.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

namespace zelvor::quarn::vectors {

using test::bus;
namespace fs = std::filesystem;

namespace {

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

} // namespace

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
    out.reserve(std::min<u32>(count, 1u << 16)); // a corrupt count must not reserve gigabytes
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

bool BusCycle::sameAccess(const BusCycle &o) const
{
    return kind == o.kind && fc == o.fc && addr == o.addr && data == o.data && uds == o.uds && lds == o.lds;
}

bool BusCycle::operator<(const BusCycle &o) const
{
    return std::tie(kind, fc, addr, data, uds, lds) < std::tie(o.kind, o.fc, o.addr, o.data, o.uds, o.lds);
}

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

static u16 initialWord(const Vector &v, u32 addr)
{
    for (const auto &w : v.initial.ram)
        if ((w.addr & 0xFFFFFE) == (addr & 0xFFFFFE)) return w.word;
    return 0;
}

Expected expectationsOf(const Vector &v, bool applyRules)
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
    if (!applyRules) return e;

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

    // (2) Address error: the core writes the 14-byte frame in its own order.
    // The source spends 4 cycles on the refused access; the core refuses it
    // after 2 in the bus layer, after none where a handler tests the address
    // itself, after 4 where a handler adds 2 of its own (CHK, DIVU, DIVS),
    // and it charges 2 more after the frame. The words written are the same;
    // everything after the frame, and the instruction's end, may come 2
    // cycles earlier or later than the source says.
    if (refusedAt != SIZE_MAX) {
        e.rules |= RULE_AE_FRAME;
        size_t end = refusedAt;
        while (end < e.cycles.size() && e.cycles[end].kind == 'w') end++;
        e.frameBegin = refusedAt;
        e.frameEnd = end;
    }

    // (3) The source marks its TRAPV tests as unverified. With V set the core
    // reads the word after TRAPV before exception processing begins, so in
    // user mode as a user program read (FC 2); the source shows that read in
    // supervisor program space (FC 6). Only that function code is relaxed.
    // TAS, which the source also flags, needs no rule: the core does not
    // model the indivisible cycle either, it reads and writes like the source.
    if (op == 0x4E76 && !(v.initial.sr() & 0x2000) && e.cycles.size() > 1 && e.cycles[0].kind == 'r' &&
        e.cycles[0].fc == 6) {
        e.rules |= RULE_TRAPV_FC;
        e.cycles[0].fc = 2;
    }
    return e;
}

//
// Running one test
//

VectorRunner::VectorRunner(Quarn &cpu) : cpu(cpu)
{
    cycles.reserve(256);
    written.reserve(256);
    bus().trace = [this](char kind, u32 addr, int size, u32 data, i64 clock) {
        // The hook sees the clock 2 cycles into the bus cycle.
        this->cycles.push_back(fromCore(kind, addr, size, data, this->cpu.readFC(), clock - 2 - clock0));
        if (kind == 'w') {
            written.push_back(addr);
            if (size == 2) written.push_back(addr + 1);
        }
    };
}

VectorRunner::~VectorRunner() { bus().trace = nullptr; }

void VectorRunner::setUp(const Vector &v, bool slow)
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

// Only the words a test touched are cleared, so the 16 MB stay all zero.
void VectorRunner::tearDown(const Vector &v)
{
    for (const auto &w : v.initial.ram) bus().poke16(w.addr & 0xFFFFFE, 0);
    for (u32 a : written) bus().poke8(a, 0);
    written.clear();
}

static void note(Outcome &o, unsigned what, const std::string &text)
{
    o.failures |= what;
    o.notes.push_back(text);
}

static std::string hexPair(const char *what, u32 got, u32 want)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s: got %08x want %08x", what, got, want);
    return buf;
}

void compareBus(const Expected &e, const std::vector<BusCycle> &got, i64 shift, Outcome &o)
{
    std::vector<BusCycle> want = e.cycles;
    for (size_t i = e.frameEnd; i < want.size() && e.frameEnd > e.frameBegin; i++) want[i].start -= shift;
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < want.size(); i++) {
        if (i >= e.frameBegin && i < e.frameEnd) continue;
        ok = got[i] == want[i];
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

Outcome VectorRunner::run(const Vector &v, bool slow)
{
    setUp(v, slow);
    cycles.clear();
    clock0 = cpu.clock;
    cpu.execute();
    const i64 spent = cpu.clock - clock0;

    Outcome o = judge(v, expectationsOf(v), spent);
    if (o.rules && !o.failures) o.needsRule = judge(v, expectationsOf(v, false), spent).failures != 0;
    tearDown(v);
    return o;
}

Outcome VectorRunner::runFinalState(const Vector &v, bool &tookException)
{
    setUp(v, false);
    cycles.clear();
    clock0 = cpu.clock;
    bus().exceptionsBegun.clear();
    cpu.execute();
    tookException = !bus().exceptionsBegun.empty();

    const Expected e = expectationsOf(v);
    Outcome o;
    o.rules = e.rules;
    judgeState(v, e, o);
    tearDown(v);
    return o;
}

Outcome VectorRunner::judge(const Vector &v, const Expected &e, i64 spent) const
{
    Outcome o;
    o.rules = e.rules;
    judgeState(v, e, o);
    i64 shift = 0;
    if (e.rules & RULE_AE_FRAME) {
        i64 d = i64(v.cycles) - spent;
        if (d >= -2 && d <= 2 && d % 2 == 0) shift = d;
    }
    if (spent + shift != i64(v.cycles))
        note(o, FAIL_CYCLES, "cycles: got " + std::to_string(spent) + " want " + std::to_string(v.cycles));
    compareBus(e, cycles, shift, o);
    return o;
}

void VectorRunner::judgeState(const Vector &v, const Expected &e, Outcome &o) const
{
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
}

} // namespace zelvor::quarn::vectors
