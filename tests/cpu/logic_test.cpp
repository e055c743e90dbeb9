// Logic, unary and shift instructions: the shift arithmetic against a
// one-bit-at-a-time model, cycle totals, bus order, interrupt latch points,
// the 68010 loop twins and CLR frames, the CCR/SR forms and the 68020 charges.
#include "TestBus.h"

#include "QuarnExecLogic.ipp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

// Fills the space behind a test program, so the words that the closing prefetch brings in are
// known and harmless.
constexpr u16 kNop = 0x4E71;
// The constructor of Rig stores these as vectors: kSsp at address 0 and kStart at 4 are the reset
// pair, and kPrivHandler goes to address 32, which is vector 8 (privilege violation) times 4
// bytes.
constexpr u32 kStart = 0x1000;
constexpr u32 kSsp = 0x8000;
constexpr u32 kPrivHandler = 0x5000;

// One bus cycle as the tests compare it: kind is 'r' or 'w', and fc is the function code on the
// pins. Data and access size are left out, so two equal lists prove order, address and address
// space, not the values moved.
struct Access {
    char kind;
    u32 addr;
    u8 fc;
    bool operator==(const Access &o) const { return kind == o.kind && addr == o.addr && fc == o.fc; }
};

// Renders a log as text so that a failed comparison prints both sequences in full. {'r', 0x1004,
// 6} becomes " r6:001004", a supervisor program read.
std::string show(const std::vector<Access> &v)
{
    std::string s;
    for (auto &a : v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %c%d:%06x", a.kind, a.fc, a.addr);
        s += buf;
    }
    return s;
}

using Prepare = std::function<void(Quarn &)>;

// One core on the test bus with a program at kStart; records every bus access.
struct Rig {
    Quarn cpu;
    std::vector<Access> log;
    // Clock value when the latest step() or call() began; both return the distance from it.
    i64 t0 = 0;

    // The bus is shared by all rigs, so it is cleared first. The vectors must be in memory before
    // cpu.reset(), because reset loads the supervisor stack pointer and the program counter from
    // them. The trace hook goes in last, which keeps the reset accesses out of the log.
    explicit Rig(int model)
    {
        bus().clear();
        bus().poke32(0, kSsp);
        bus().poke32(4, kStart);
        bus().poke32(32, kPrivHandler);
        // The exception refills the queue from here, so the first two words of the handler must be
        // readable opcodes.
        bus().load(kPrivHandler, {kNop, kNop});
        cpu.setModel(model);
        cpu.reset();
        // Every data register starts at zero, so a case that names D0 or D1 as operand or index
        // works with 0 unless its setup says otherwise.
        for (int i = 0; i < 8; i++) cpu.reg.d[i] = 0;
        // A0 is 0x3000, A1 is 0x3100 and so on up to A6. The loop stops before A7, which holds the
        // supervisor stack pointer that reset has just loaded.
        for (int i = 0; i < 7; i++) cpu.reg.a[i] = 0x3000 + 0x100 * u32(i);
        // The hook keeps a pointer to this rig, so a Rig must not be copied or moved while it is
        // installed. The function code is sampled during the access itself, which is how a switch
        // to user mode in mid-instruction becomes visible.
        bus().trace = [this](char kind, u32 addr, int, u32, i64) {
            log.push_back({kind, addr, cpu.readFC()});
        };
    }
    // The shared bus outlives the rig, and both hooks may refer to objects that end with the test.
    // Leaving them set would let the next user of the bus call into a destroyed object.
    ~Rig() { bus().trace = nullptr; bus().onClock = nullptr; }

    // Places the instruction at kStart, followed by NOPs, as the execute loop expects it.
    void load(const std::vector<u16> &words)
    {
        // The padding guarantees that w[1] exists for a one-word instruction and that the
        // prefetches beyond the program find NOPs.
        std::vector<u16> w = words;
        w.insert(w.end(), {kNop, kNop, kNop, kNop});
        bus().load(kStart, w);
        // The queue is set by hand rather than fetched: the opcode sits in ird and the following
        // word in irc. The first program read of an instruction is therefore at kStart + 4.
        // Registers are left alone, so a test can load a second program into the same rig.
        cpu.reg.pc = cpu.reg.pc0 = kStart;
        cpu.queue.ird = w[0];
        cpu.queue.irc = w[1];
    }
    i64 step()
    {
        // Dropping the earlier entries here means that setup done between load() and step() never
        // shows up in the compared order.
        log.clear();
        t0 = cpu.clock;
        cpu.execute();
        return cpu.clock - t0;
    }
    // Calls one handler as execute would (for the 68020 instances, which no table holds yet).
    i64 call(ExecHandler h)
    {
        log.clear();
        t0 = cpu.clock;
        // Handlers expect pc to be past the opcode already, pointing at the first extension word.
        // Without this step the operand addresses and the final pc would be 2 too low.
        cpu.reg.pc += 2;
        (cpu.*h)(cpu.queue.ird);
        return cpu.clock - t0;
    }
    // Function codes 2 and 6 are user and supervisor program space. Both have 10 in their low two
    // bits, while the data codes 1 and 5 have 01, so one mask covers both modes.
    std::vector<Access> programReads() const
    {
        std::vector<Access> r;
        for (auto &a : log)
            if ((a.fc & 3) == 2) r.push_back(a);
        return r;
    }
};

//
// Shift and rotate arithmetic
//

struct Ccr {
    // The order x, n, z, v, c matters: the case tables and ccrOf() fill this struct by position,
    // so moving a member would silently change the meaning of every expected value.
    bool x, n, z, v, c;
    bool operator==(const Ccr &o) const
    {
        return x == o.x && n == o.n && z == o.z && v == o.v && c == o.c;
    }
};

// The definition by steps: count repetitions of the operation's one-bit step.
u32 referenceShift(Instr op, int width, int count, u32 value, Ccr &f)
{
    const u32 msb = 1u << (width - 1);
    // Width 32 is handled apart because shifting a 32-bit 1 by 32 places is undefined in C++. For
    // the other sizes the formula works directly: width 8 gives 0x100 - 1 = 0xFF.
    const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    u32 v = value & mask;
    // e is the running extend bit, seeded from the incoming X; out is the bit that left the
    // operand in the latest step; signChanged remembers a sign change in any step, not just the
    // last one.
    bool e = f.x, out = false, signChanged = false;
    for (int i = 0; i < count; i++) {
        switch (op) {
        case Instr::ASL:
            out = v & msb;
            // V reports whether the sign differed at any moment. For $C0 shifted by 2, the first
            // step sees bits 1 and 1 and yields $80, the second sees 1 and 0 and sets the mark, so
            // V ends up set although the result is 0. The casts are needed because the two masks
            // select different bit positions.
            if (bool(v & msb) != bool(v & (msb >> 1))) signChanged = true;
            v = (v << 1) & mask;
            break;
        case Instr::LSL: out = v & msb; v = (v << 1) & mask; break;
        // Putting the old top bit back repeats the sign, so a long enough shift ends at all ones
        // or zero, whatever the count beyond that.
        case Instr::ASR: out = v & 1; v = (v >> 1) | (v & msb); break;
        case Instr::LSR: out = v & 1; v >>= 1; break;
        case Instr::ROL: out = v & msb; v = ((v << 1) & mask) | (out ? 1 : 0); break;
        case Instr::ROR: out = v & 1; v = (v >> 1) | (out ? msb : 0); break;
        // The operand and the extend bit form a ring of width + 1 bits. The old e has to enter the
        // value before e takes the bit that left; in the opposite order the bit just removed would
        // come straight back, which is a plain rotate.
        case Instr::ROXL: out = v & msb; v = ((v << 1) & mask) | (e ? 1 : 0); e = out; break;
        case Instr::ROXR: out = v & 1; v = (v >> 1) | (e ? msb : 0); e = out; break;
        default: ADD_FAILURE(); break;
        }
    }
    // The three groups differ in their treatment of X and C. Plain shifts copy the last bit out to
    // both, but a count of zero clears C and leaves X as it was.
    switch (op) {
    case Instr::ASL: case Instr::LSL: case Instr::ASR: case Instr::LSR:
        if (count) f.x = out;
        f.c = count ? out : false;
        f.v = op == Instr::ASL && signChanged;
        break;
    // Plain rotates never touch X; f.x keeps the value the caller passed in.
    case Instr::ROL: case Instr::ROR:
        f.c = count ? out : false;
        f.v = false;
        break;
    // Rotates through X set C from the extend bit even when the count is zero, because e then
    // still holds the incoming X. ROXR by 0 with X set therefore gives C = 1, where LSR by 0 gives
    // C = 0.
    default:
        f.x = f.c = e;
        f.v = false;
        break;
    }
    // N and Z come from the final value for all eight operations, also when the count is zero.
    f.n = v & msb;
    f.z = v == 0;
    return v;
}

// Fills Ccr by position, so the order here must match the member order.
Ccr ccrOf(const Quarn &cpu) { return {cpu.reg.sr.x, cpu.reg.sr.n, cpu.reg.sr.z, cpu.reg.sr.v, cpu.reg.sr.c}; }

// Runs one operation at one size over 24 operands, all 64 counts and both X values, which is 3072
// comparisons of result and flags against the step-by-step model.
template <Instr I, Size S> void compareWithReference(Quarn &cpu, const char *name)
{
    // Mostly patterns with bits at or beside the sign bit of one of the three sizes, where V and
    // the carried-out bit are easiest to get wrong. They are clipped to the size, so several
    // collapse to the same operand for Byte.
    static const u32 operands[] = {
        0x00000000, 0x00000001, 0x00000080, 0x00008000, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF,
        0x40000000, 0xC0000000, 0x55555555, 0xAAAAAAAA, 0x12345678, 0x87654321, 0x0000FF00,
        0x00FF00FF, 0xFFFF0000, 0x7F7F7F7F, 0x00000040, 0x000000C0, 0x00004000, 0x0000C000,
        0xDEADBEEF, 0x00000003, 0xF0000001,
    };
    int mismatches = 0;
    for (u32 raw : operands) {
        const u32 operand = Quarn::clip<S>(raw);
        // A count taken from a register is used modulo 64, so 0 to 63 covers the range a handler
        // can pass, including counts larger than the operand width.
        for (int count = 0; count < 64; count++) {
            for (int xin = 0; xin < 2; xin++) {
                // Start N, Z, V, C opposite to a plausible answer so stale flags show.
                cpu.reg.sr.x = xin;
                cpu.reg.sr.n = !(operand & Quarn::msbit<S>());
                cpu.reg.sr.z = operand != 0;
                cpu.reg.sr.v = true;
                cpu.reg.sr.c = !xin;
                // The model starts from the same preset flags as the core. A flag that the
                // operation must leave alone, such as X in a rotate, is thereby compared as well.
                Ccr want = ccrOf(cpu);
                // The width in bits is computed from S, which relies on the Size values being byte
                // counts: 1, 2 and 4.
                const u32 expected = referenceShift(I, 8 * S, count, operand, want);
                const u32 got = cpu.shift<I, S>(count, operand);
                // The increment sits behind the comparison, so it counts failing combinations
                // alone. The first five are printed in detail and the rest are just counted, since
                // one wrong flag could otherwise produce thousands of messages.
                if ((got != expected || !(ccrOf(cpu) == want)) && mismatches++ < 5) {
                    Ccr g = ccrOf(cpu);
                    ADD_FAILURE() << name << " size " << S << " count " << count << " x " << xin
                                  << " operand " << std::hex << operand << ": got " << got << " want "
                                  << expected << " flags xnzvc got " << g.x << g.n << g.z << g.v << g.c
                                  << " want " << want.x << want.n << want.z << want.v << want.c;
                }
            }
        }
    }
    // Reports the full number of mismatches, including those that were not printed.
    EXPECT_EQ(mismatches, 0) << name << " size " << S;
}

TEST(LogicShiftArithmetic, EveryOperationSizeCountAndXMatchesTheOneBitModel)
{
    Quarn cpu;
// The macro passes the operation twice, as a template argument and, through #I, as the name in the
// messages. Eight operations at three sizes make 24 instances.
#define EVERY_SIZE(I)                                      \
    compareWithReference<Instr::I, Byte>(cpu, #I);         \
    compareWithReference<Instr::I, Word>(cpu, #I);         \
    compareWithReference<Instr::I, Long>(cpu, #I);
    EVERY_SIZE(ASL) EVERY_SIZE(ASR) EVERY_SIZE(LSL) EVERY_SIZE(LSR)
    EVERY_SIZE(ROL) EVERY_SIZE(ROR) EVERY_SIZE(ROXL) EVERY_SIZE(ROXR)
#undef EVERY_SIZE
}

// Fixed points of the arithmetic, so that the model above is checked as well.
TEST(LogicShiftArithmetic, KnownResults)
{
    // The member functions are stored as std::function with the core as first argument, which lets
    // one table mix operations and sizes.
    struct Case {
        const char *what;
        std::function<u32(Quarn &, int, u32)> fn;
        int count;
        u32 operand;
        bool xin;
        u32 result;
        Ccr flags; // x n z v c
    };
    // The counts sit on the edges. ASL.B of $FF by 7 leaves $80 with the sign never changed, so V
    // is 0; the eighth step moves the last 1 out, giving 0 with C, X and V set. A ninth step on
    // $01 moves out a 0, so X falls to 0 although it started at 1. ROXL.B by 9 and ROXR.L by 33 go
    // once round the ring and return the operand.
    const Case cases[] = {
        {"ASL.B 1 $40", &Quarn::aslByte, 1, 0x40, 0, 0x80, {0, 1, 0, 1, 0}},
        {"ASL.B 2 $C0", &Quarn::aslByte, 2, 0xC0, 0, 0x00, {1, 0, 1, 1, 1}},
        {"ASL.B 7 $FF", &Quarn::aslByte, 7, 0xFF, 0, 0x80, {1, 1, 0, 0, 1}},
        {"ASL.B 8 $FF", &Quarn::aslByte, 8, 0xFF, 0, 0x00, {1, 0, 1, 1, 1}},
        {"ASL.B 9 $01", &Quarn::aslByte, 9, 0x01, 1, 0x00, {0, 0, 1, 1, 0}},
        {"ASL.L 32 $80000000", &Quarn::aslLong, 32, 0x80000000, 0, 0, {0, 0, 1, 1, 0}},
        {"ASL.B 0 $80", &Quarn::aslByte, 0, 0x80, 1, 0x80, {1, 1, 0, 0, 0}},
        {"ASR.B 63 $80", &Quarn::asrByte, 63, 0x80, 0, 0xFF, {1, 1, 0, 0, 1}},
        {"ASR.W 20 $7FFF", &Quarn::asrWord, 20, 0x7FFF, 1, 0, {0, 0, 1, 0, 0}},
        {"LSR.W 16 $8000", &Quarn::lsrWord, 16, 0x8000, 0, 0, {1, 0, 1, 0, 1}},
        {"LSR.W 17 $FFFF", &Quarn::lsrWord, 17, 0xFFFF, 1, 0, {0, 0, 1, 0, 0}},
        {"ROL.B 8 $81", &Quarn::rolByte, 8, 0x81, 0, 0x81, {0, 1, 0, 0, 1}},
        {"ROL.W 17 $8000", &Quarn::rolWord, 17, 0x8000, 1, 0x0001, {1, 0, 0, 0, 1}},
        {"ROR.B 9 $01", &Quarn::rorByte, 9, 0x01, 0, 0x80, {0, 1, 0, 0, 1}},
        {"ROXL.B 9 $5A", &Quarn::roxlByte, 9, 0x5A, 1, 0x5A, {1, 0, 0, 0, 1}},
        {"ROXL.B 1 $80", &Quarn::roxlByte, 1, 0x80, 0, 0x00, {1, 0, 1, 0, 1}},
        {"ROXR.B 1 $00", &Quarn::roxrByte, 1, 0x00, 1, 0x80, {0, 1, 0, 0, 0}},
        {"ROXR.L 33 $12345678", &Quarn::roxrLong, 33, 0x12345678, 1, 0x12345678, {1, 0, 0, 0, 1}},
        {"ROXR.B 0 $00", &Quarn::roxrByte, 0, 0x00, 1, 0x00, {1, 0, 1, 0, 1}},
    };
    Quarn cpu;
    for (const auto &c : cases) {
        cpu.reg.sr.x = c.xin;
        // All flags but X start clear here, so a flag expected as 1 must have been set by the
        // operation itself or derived from X.
        cpu.reg.sr.n = cpu.reg.sr.z = cpu.reg.sr.v = cpu.reg.sr.c = false;
        EXPECT_EQ(c.fn(cpu, c.count, c.operand), c.result) << c.what;
        EXPECT_TRUE(ccrOf(cpu) == c.flags) << c.what;
    }
}

//
// Cycle totals on the 68000 and 68010, and the state a completed handler leaves
//

struct Timing {
    const char *what;
    // The opcode comes first, then its extension words. The number of words also determines where
    // the instruction must end, so no NOPs belong in this list.
    std::vector<u16> words;
    // Runs after load() and before the step; a null entry means the default registers will do.
    Prepare setup;
    int c68000, c68010;
};

// Steps whole instructions through execute(), so the totals include operand fetches, internal
// cycles and the closing prefetch.
TEST(LogicTiming, TotalsOnThe68000And68010)
{
    const u16 hi = 0x1234, lo = 0x5678;
    const Prepare none = nullptr;
    // Register shifts show the pattern: a long takes 8 plus 2 per bit, so 63 gives 134. Counts are
    // masked first: $FFFFFFC5 becomes 5 and costs 18, while 64 becomes 0 and costs 8. LSR.B #8 is
    // encoded with a count field of 0 and costs 6 + 16 = 22. CLR.L (A0) drops from 20 to 12 on the
    // 68010 because two of its five 4-cycle accesses, the reads, disappear.
    const Timing cases[] = {
        {"AND.L D1,D0", {0xC081}, none, 8, 6},
        {"AND.L #,D0", {0xC0BC, hi, lo}, none, 16, 14},
        {"AND.L (A0),D0", {0xC090}, none, 14, 14},
        {"AND.W -(A0),D0", {0xC060}, none, 10, 10},
        {"AND.B (4,A0,D1.W),D0", {0xC030, 0x1004}, none, 14, 14},
        {"AND.W (xxx).L,D0", {0xC079, 0x0000, 0x4000}, none, 16, 16},
        {"OR.W (d16,PC),D0", {0x807A, 0x0010}, none, 12, 12},
        {"OR.L D0,(xxx).L", {0x81B9, 0x0000, 0x4000}, none, 28, 28},
        {"OR.W D0,-(A0)", {0x8160}, none, 14, 14},
        {"EOR.L D0,D0", {0xB180}, none, 8, 6},
        {"EOR.W D0,D0", {0xB140}, none, 4, 4},
        {"ANDI.L #,D0", {0x0280, hi, lo}, none, 16, 14},
        {"ANDI.B #,D0", {0x0200, 0x000F}, none, 8, 8},
        {"ORI.L #,(A0)", {0x0090, hi, lo}, none, 28, 28},
        {"EORI.W #,(xxx).L", {0x0A79, hi, 0x0000, 0x4000}, none, 24, 24},
        {"EORI.L #,(xxx).L", {0x0AB9, hi, lo, 0x0000, 0x4000}, none, 36, 36},
        {"ANDI.B #,-(A0)", {0x0220, 0x00FF}, none, 18, 18},
        {"ANDI #,CCR", {0x023C, 0x00FF}, none, 20, 16},
        {"ORI #,SR", {0x007C, 0x0000}, none, 20, 16},
        {"EORI #,SR", {0x0A7C, 0x0000}, none, 20, 16},
        {"LSL.L D1,D0 by 63", {0xE3A8}, [](Quarn &c) { c.reg.d[1] = 63; }, 134, 134},
        {"ASR.L D5,D6 by 5", {0xEAA6}, [](Quarn &c) { c.reg.d[5] = 0xFFFFFFC5; }, 18, 18},
        {"LSR.B #8,D3", {0xE00B}, none, 22, 22},
        {"ROXL.L D1,D0 by 64", {0xE3B0}, [](Quarn &c) { c.reg.d[1] = 64; }, 8, 8},
        {"ROR.W #1,D2", {0xE25A}, none, 8, 8},
        {"ASL (A0)", {0xE1D0}, none, 12, 12},
        {"ASL (xxx).L", {0xE1F9, 0x0000, 0x4000}, none, 20, 20},
        {"ASL (0,A0,D0.W)", {0xE1F0, 0x0000}, none, 18, 18},
        {"NEG.L D0", {0x4480}, none, 6, 6},
        {"NEG.L (A0)", {0x4490}, none, 20, 20},
        {"NEG.L (xxx).L", {0x44B9, 0x0000, 0x4000}, none, 28, 28},
        {"NOT.W (A0)+", {0x4658}, none, 12, 12},
        {"NEGX.L -(A0)", {0x40A0}, none, 22, 22},
        {"CLR.L D0", {0x4280}, none, 6, 4},
        {"CLR.W (0,A0,D1.W)", {0x4270, 0x1000}, none, 18, 16},
        {"CLR.L (A0)", {0x4290}, none, 20, 12},
        {"CLR.L (A0)+", {0x4298}, none, 20, 12},
        {"CLR.L -(A0)", {0x42A0}, none, 22, 14},
        {"CLR.B (16,A0)", {0x4228, 0x0010}, none, 16, 12},
        {"CLR.L (16,A0)", {0x42A8, 0x0010}, none, 24, 16},
        {"CLR.W (xxx).L", {0x4279, 0x0000, 0x4000}, none, 20, 16},
        {"TST.L D0", {0x4A80}, none, 4, 4},
        {"TST.L (A0)", {0x4A90}, none, 12, 12},
        {"TST.W -(A0)", {0x4A60}, none, 10, 10},
        {"TST.L (xxx).L", {0x4AB9, 0x0000, 0x4000}, none, 20, 20},
    };
    for (int model : {M68000, M68010}) {
        for (const auto &c : cases) {
            // A new rig per case keeps changes to A0, memory and flags from reaching the next one.
            Rig rig(model);
            rig.load(c.words);
            if (c.setup) c.setup(rig.cpu);
            // A value that differs from the NOP fetched at the end, so the check of readBuffer
            // below fails if the closing prefetch does not go through it.
            rig.cpu.readBuffer = 0xABCD;
            const i64 cycles = rig.step();
            const Quarn &cpu = rig.cpu;
            const char *core = model == M68000 ? "68000 " : "68010 ";
            EXPECT_EQ(cycles, model == M68000 ? c.c68000 : c.c68010) << core << c.what;
            // The closing prefetch leaves the queue on the next instruction.
            const u32 next = kStart + 2 * u32(c.words.size());
            // Both counters must agree after an instruction: pc0 marks the start of the next one,
            // and it is the address an exception would refer to.
            EXPECT_EQ(cpu.reg.pc, next) << core << c.what;
            EXPECT_EQ(cpu.reg.pc0, next) << core << c.what;
            EXPECT_EQ(cpu.queue.ird, bus().peek16(next)) << core << c.what;
            EXPECT_EQ(cpu.queue.irc, bus().peek16(next + 2)) << core << c.what;
            EXPECT_EQ(cpu.readBuffer, cpu.queue.irc) << core << c.what;
        }
    }
}

//
// Bus order
//

TEST(LogicBus, AccessOrderPerCore)
{
    struct Case {
        const char *what;
        int model;
        std::vector<u16> words;
        std::vector<Access> order;
    };
    // Codes 5 and 6 are supervisor data and program, 2 is user program. The fetches begin at
    // 0x1004 because the queue already holds the first two words. In the PC-relative case the base
    // is the extension word, so 0x1002 + 0x10 gives the read at 0x1012. The immediate-to-status
    // forms read 0x1004 twice where the queue is discarded and refilled; clearing S with $DFFF
    // makes the second read a user access.
    const Case cases[] = {
        {"68000 ORI.L #,(A0)", M68000, {0x0090, 0x1234, 0x5678},
         {{'r', 0x1004, 6}, {'r', 0x1006, 6}, {'r', 0x3000, 5}, {'r', 0x3002, 5}, {'r', 0x1008, 6},
          {'w', 0x3002, 5}, {'w', 0x3000, 5}}},
        {"68000 AND.L D0,(A0)", M68000, {0xC190},
         {{'r', 0x3000, 5}, {'r', 0x3002, 5}, {'r', 0x1004, 6}, {'w', 0x3002, 5}, {'w', 0x3000, 5}}},
        {"68000 NEG.L (A0)", M68000, {0x4490},
         {{'r', 0x3000, 5}, {'r', 0x3002, 5}, {'r', 0x1004, 6}, {'w', 0x3002, 5}, {'w', 0x3000, 5}}},
        {"68000 CLR.L (A0) reads first", M68000, {0x4290},
         {{'r', 0x3000, 5}, {'r', 0x3002, 5}, {'r', 0x1004, 6}, {'w', 0x3002, 5}, {'w', 0x3000, 5}}},
        {"68010 CLR.L (A0) writes high word first, no read", M68010, {0x4290},
         {{'w', 0x3000, 5}, {'w', 0x3002, 5}, {'r', 0x1004, 6}}},
        {"68010 CLR.L -(A0) writes low word first", M68010, {0x42A0},
         {{'w', 0x2FFE, 5}, {'w', 0x2FFC, 5}, {'r', 0x1004, 6}}},
        {"68010 CLR.W (16,A0) writes after the prefetch", M68010, {0x4268, 0x0010},
         {{'r', 0x1004, 6}, {'r', 0x1006, 6}, {'w', 0x3010, 5}}},
        {"68010 CLR.L (xxx).L low word first", M68010, {0x42B9, 0x0000, 0x4000},
         {{'r', 0x1004, 6}, {'r', 0x1006, 6}, {'r', 0x1008, 6}, {'w', 0x4002, 5}, {'w', 0x4000, 5}}},
        {"68000 ASL (A0)", M68000, {0xE1D0}, {{'r', 0x3000, 5}, {'r', 0x1004, 6}, {'w', 0x3000, 5}}},
        {"68000 TST.L (A0)+", M68000, {0x4A98}, {{'r', 0x3000, 5}, {'r', 0x3002, 5}, {'r', 0x1004, 6}}},
        {"68000 OR.W (d16,PC),D0 reads program space", M68000, {0x807A, 0x0010},
         {{'r', 0x1004, 6}, {'r', 0x1012, 6}, {'r', 0x1006, 6}}},
        {"68000 ANDI #,CCR refetches the queue", M68000, {0x023C, 0x00FF},
         {{'r', 0x1004, 6}, {'r', 0x1004, 6}, {'r', 0x1006, 6}}},
        {"68010 ANDI #,CCR", M68010, {0x023C, 0x00FF}, {{'r', 0x1004, 6}, {'r', 0x1006, 6}}},
        {"68010 ANDI #,SR refetches the queue", M68010, {0x027C, 0xFFFF},
         {{'r', 0x1004, 6}, {'r', 0x1004, 6}, {'r', 0x1006, 6}}},
        {"68000 ANDI #,SR into user mode", M68000, {0x027C, 0xDFFF},
         {{'r', 0x1004, 6}, {'r', 0x1004, 2}, {'r', 0x1006, 2}}},
    };
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.load(c.words);
        rig.step();
        // Compares the whole sequence, so an extra or missing access fails just like a wrong
        // order.
        EXPECT_EQ(show(rig.log), show(c.order)) << c.what;
    }
}

TEST(LogicBus, WriteBufferHoldsTheWordWritten)
{
    // Checks the word that stays in the output buffer after the instruction, including the upper
    // byte that a byte write leaves there.
    struct Case {
        const char *what;
        std::vector<u16> words;
        // The bus is big-endian, so a byte operand at A0 is the top byte of this long: 0xF0000000
        // places $F0 at 0x3000.
        u32 memory;  // long at A0 = 0x3000 before
        bool x;
        u16 buffer;  // expected writeBuffer (0xABCD: unchanged)
    };
    // A long is written low word first, so the high word remains: $12340000 OR $0000FFFF leaves
    // $1234. For bytes, the logic operations leave a zero upper byte, whereas NEG and NOT leave
    // the upper bits of the wider computation: 0 - 1 gives $FFFF and the complement of $000F gives
    // $FFF0.
    const Case cases[] = {
        {"ORI.L #$0000FFFF,(A0): high word", {0x0090, 0x0000, 0xFFFF}, 0x12340000, 0, 0x1234},
        {"ORI.B #$F0,(A0): zero high byte", {0x0010, 0x00F0}, 0x00000000, 0, 0x00F0},
        {"OR.B D0,(A0) with result $F0", {0x8110}, 0xF0000000, 0, 0x00F0},
        {"ANDI.W #,(A0)", {0x0250, 0x0FF0}, 0x1234FFFF, 0, 0x0230},
        {"NEG.B (A0) of $01", {0x4410}, 0x01000000, 0, 0xFFFF},
        {"NEG.B (A0) of $00", {0x4410}, 0x00000000, 0, 0x0000},
        {"NEGX.B (A0) of $00, X=1", {0x4010}, 0x00000000, 1, 0xFFFF},
        {"NOT.B (A0) of $0F", {0x4610}, 0x0F000000, 0, 0xFFF0},
        {"NEG.L (A0)", {0x4490}, 0x00000001, 0, 0xFFFF},
        {"CLR.W (A0)", {0x4250}, 0xFFFFFFFF, 0, 0x0000},
        {"ASL (A0) leaves it", {0xE1D0}, 0x40000000, 0, 0xABCD},
        {"ANDI.L #,D0 leaves it", {0x0280, 0xFFFF, 0xFFFF}, 0, 0, 0xABCD},
        {"NEG.W D0 leaves it", {0x4440}, 0, 0, 0xABCD},
    };
    for (int model : {M68000, M68010}) {
        for (const auto &c : cases) {
            Rig rig(model);
            rig.load(c.words);
            bus().poke32(0x3000, c.memory);
            rig.cpu.reg.sr.x = c.x;
            // The same value as the expected entry for instructions that must not touch the
            // buffer, so those cases pass when it survives.
            rig.cpu.writeBuffer = 0xABCD;
            rig.step();
            EXPECT_EQ(rig.cpu.writeBuffer, c.buffer) << model << " " << c.what;
        }
    }
}

//
// Interrupt latch points
//

TEST(LogicInterrupts, LevelIsLatchedWhereEachCoreSamplesIt)
{
    // Finds the cycle at which the interrupt pins are copied into reg.ipl by raising them at two
    // neighbouring moments.
    struct Case {
        const char *what;
        int model;
        std::vector<u16> words;
        bool looping;
        int latch; // cycles into the instruction at which the pins are copied
    };
    // On the 68000, AND.W (A0),D0 reads for 4 cycles and samples 2 cycles into the prefetch that
    // follows, hence 6. The 68010 samples right after the read, hence 4. The numbers count from
    // the start of the instruction.
    const Case cases[] = {
        {"68000 AND.W (A0),D0 in the prefetch", M68000, {0xC050}, false, 6},
        {"68000 AND.L (A0),D0 in the prefetch", M68000, {0xC090}, false, 10},
        {"68010 AND.W (A0),D0 after the read", M68010, {0xC050}, false, 4},
        {"68010 AND.L (A0),D0 before the long wait", M68010, {0xC090}, false, 8},
        {"68010 loop AND.W (A0)+,D0 without a prefetch", M68010, {0xC058}, true, 4},
        {"68000 CLR.L (A0) in the prefetch", M68000, {0x4290}, false, 10},
        {"68010 CLR.L (A0) between the words", M68010, {0x4290}, false, 6},
        {"68010 CLR.L -(A0) between the words", M68010, {0x42A0}, false, 8},
        {"68010 CLR.W (A0) before the write", M68010, {0x4250}, false, 2},
        {"68000 ASL (A0) between read and write", M68000, {0xE1D0}, false, 6},
        {"68000 LSL.L #8,D0 in the prefetch", M68000, {0xE188}, false, 2},
        {"68000 ORI.L #,(A0) before the write", M68000, {0x0090, 0, 1}, false, 18},
    };
    // The two runs bracket the point: for a latch at 6, pins rising at 6 must be seen and pins
    // rising at 8 must not. A handler that sampled too early fails the first run, one that sampled
    // too late fails the second.
    for (const auto &c : cases) {
        // Pins rising at the latch point are seen; 2 cycles later they are not.
        for (int rise : {c.latch, c.latch + 2}) {
            Rig rig(c.model);
            rig.load(c.words);
            // A loop twin expects the loop flag and the DBcc opcode in irc, since the queue then
            // holds both instructions of the loop. 0x51C8 is DBF D0.
            if (c.looping) {
                rig.cpu.flags |= State::LOOPING;
                rig.cpu.queue.irc = 0x51C8;
            }
            // Starts from no latched level, so a 5 afterwards can only come from this instruction.
            rig.cpu.reg.ipl = 0;
            const i64 start = rig.cpu.clock;
            // Runs as the clock advances and captures its values by copy. The interrupt mask is
            // still 7 after reset, so level 5 is recorded in reg.ipl without being taken and the
            // cycle count stays undisturbed.
            bus().onClock = [start, rise](Quarn &cpu, i64 now) {
                if (now - start >= rise) cpu.setIPL(5);
            };
            rig.step();
            EXPECT_EQ(rig.cpu.reg.ipl, rise == c.latch ? 5 : 0) << c.what << ", pins rise at " << rise;
        }
    }
}

//
// 68010 loop mode
//

TEST(LogicLoopMode, TwinsSkipThePrefetchAndKeepTheirCharges)
{
    // Steps one twin with the core already in loop mode and checks what it leaves for the DBcc
    // that follows.
    struct Case {
        const char *what;
        u16 opcode;
        int cycles;
        int exitCharge; // loopModeDelay afterwards (starts at 2)
    };
    // The cost of a twin is not simply the ordinary cost less one prefetch. CLR.L (A0) does go
    // from 12 to 8, but AND.L (A0),D0 goes from 14 to 16. The exit charge stays at 2 except for
    // CLR, which leaves 4, and TST.L (A0)+, which leaves 0.
    const Case cases[] = {
        {"AND.W (A0)+,D0", 0xC058, 10, 2},
        {"AND.L (A0),D0", 0xC090, 16, 2},
        {"OR.W -(A0),D0", 0x8060, 12, 2},
        {"OR.W D0,(A0)+", 0x8158, 10, 2},
        {"EOR.L D0,(A0)", 0xB190, 18, 2},
        {"AND.B D0,-(A0)", 0xC120, 12, 2},
        {"LSR (A0)+", 0xE2D8, 12, 2},
        {"ROXL -(A0)", 0xE5E0, 14, 2},
        {"NEG.W (A0)+", 0x4458, 10, 2},
        {"NOT.L (A0)", 0x4690, 18, 2},
        {"NEGX.B -(A0)", 0x4020, 12, 2},
        {"CLR.W (A0)+", 0x4258, 4, 4},
        {"CLR.L (A0)", 0x4290, 8, 4},
        {"CLR.L -(A0)", 0x42A0, 10, 4},
        {"TST.W (A0)+", 0x4A58, 6, 2},
        {"TST.L (A0)+", 0x4A98, 12, 0},
        {"TST.B -(A0)", 0x4A20, 8, 2},
    };
    const u16 dbcc = 0x51C9; // DBF D1
    for (const auto &c : cases) {
        Rig rig(M68010);
        rig.load({c.opcode});
        rig.cpu.flags |= State::LOOPING;
        rig.cpu.queue.irc = dbcc;
        // An arbitrary marker: with no prefetch in the twin, nothing may overwrite it.
        rig.cpu.readBuffer = 0x1357;
        // Set explicitly, so that the comparison below tells twins that change the charge from
        // those that leave it.
        rig.cpu.loopModeDelay = 2;
        const i64 cycles = rig.step();
        EXPECT_EQ(cycles, c.cycles) << c.what;
        // No access in program space is allowed; reads and writes of the operand may still appear
        // in the log.
        EXPECT_TRUE(rig.programReads().empty()) << c.what << show(rig.log);
        // The two queue words have changed places: the DBcc is next to run and the body waits
        // behind it. This exchange is what replaces the fetch.
        EXPECT_EQ(rig.cpu.queue.ird, dbcc) << c.what;
        EXPECT_EQ(rig.cpu.queue.irc, c.opcode) << c.what;
        EXPECT_EQ(rig.cpu.readBuffer, 0x1357) << c.what;
        EXPECT_EQ(rig.cpu.reg.pc0, rig.cpu.reg.pc) << c.what;
        EXPECT_EQ(rig.cpu.loopModeDelay, c.exitCharge) << c.what;
        // The twin itself does not leave loop mode; the flag has to survive until the DBcc ends
        // the loop.
        EXPECT_TRUE(rig.cpu.flags & State::LOOPING) << c.what;
    }
}

// The loop table is filled with C68010 instances even for a 68000 core, so both models must show
// the same handlers.
TEST(LogicLoopMode, EveryBuildHoldsThe68010TwinsInTheLoopTable)
{
    for (int model : {M68000, M68010}) {
        Rig rig(model);
        const Quarn &cpu = rig.cpu;
        // The inner parentheses keep the commas of the template arguments from being read as macro
        // arguments. 0xC058 is AND.W (A0)+,D0, and the other three cover -(A2), (A7) and (A7)+.
        EXPECT_TRUE((cpu.loop[0xC058] == &Quarn::execAndEaRg<C68010, Instr::AND_LOOP, Mode::PI, Word>));
        EXPECT_TRUE((cpu.loop[0xB3A2] == &Quarn::execAndRgEa<C68010, Instr::EOR_LOOP, Mode::PD, Long>));
        EXPECT_TRUE((cpu.loop[0xE7D7] == &Quarn::execShiftEa<C68010, Instr::ROL_LOOP, Mode::AI, Word>));
        EXPECT_TRUE((cpu.loop[0x4A1F] == &Quarn::execTst<C68010, Instr::TST_LOOP, Mode::PI, Byte>));
        // Register forms and the other memory modes have no twin.
        EXPECT_TRUE(cpu.loop[0xC040] == nullptr);
        // 0xC068 is a (d16,A0) source, 0xE3A8 a shift of a data register and 0x42B9 an absolute
        // long. An empty slot is a null pointer, so the table must be tested before it is called
        // through.
        EXPECT_TRUE(cpu.loop[0xC068] == nullptr);
        EXPECT_TRUE(cpu.loop[0xE3A8] == nullptr);
        EXPECT_TRUE(cpu.loop[0x0298] == nullptr); // ANDI has none
        EXPECT_TRUE(cpu.loop[0x42B9] == nullptr);
    }
}

// Whole loops through the execute step and the 68010 DBcc: ordinary pass,
// DBF into loop mode (10), three twins with two DBF passes of 6 between
// them, and the exit refill (8) plus the exit charge the last twin left.
TEST(LogicLoopMode, WholeLoopsPayTheExitChargeTheirTwinLeaves)
{
    // Runs complete two-instruction loops, so the cost of entering and leaving loop mode is
    // checked together with the twins.
    struct Case {
        const char *what;
        u16 body;
        i64 cycles;
        u16 after; // each of the four words at A0 afterwards
    };
    // For CLR.W the sum is 8 for the ordinary pass, 10 to enter, 12 for three twins, 12 for two
    // DBF passes, 8 for the refill and 4 as exit charge, 54 in all. The final words follow from
    // 0x1234: its complement is 0xEDCB and shifted left by one it is 0x2468.
    const Case cases[] = {
        {"CLR.W (A0)+", 0x4258, 8 + 10 + 3 * 4 + 2 * 6 + 8 + 4, 0x0000},
        {"NOT.W (A0)+", 0x4658, 12 + 10 + 3 * 10 + 2 * 6 + 8 + 2, 0xEDCB},
        {"TST.L (A0)+", 0x4A98, 12 + 10 + 3 * 12 + 2 * 6 + 8 + 0, 0x1234},
        {"LSL (A0)+", 0xE3D8, 12 + 10 + 3 * 12 + 2 * 6 + 8 + 2, 0x2468},
    };
    for (const auto &c : cases) {
        Rig rig(M68010);
        // The displacement counts from its own word at 0x1004, so 0xFFFC, which is -4, leads back
        // to 0x1000.
        rig.load({c.body, 0x51C8, 0xFFFC}); // body; DBF D0,body
        // DBF ends when the counter reaches -1, so a count of 3 runs the body four times.
        rig.cpu.reg.d[0] = 3;
        // Twelve words are more than any case consumes. TST.L uses eight, and at least one
        // untouched word must follow for the last check.
        for (u32 i = 0; i < 12; i++) bus().poke16(0x3000 + 2 * i, 0x1234);
        rig.log.clear();
        const i64 start = rig.cpu.clock;
        // Ends at the first word behind the loop. The guard of 40 steps keeps a loop that never
        // exits from hanging the test; eight steps are expected.
        for (int guard = 0; guard < 40 && rig.cpu.reg.pc != kStart + 6; guard++) rig.cpu.execute();
        EXPECT_EQ(rig.cpu.reg.pc, kStart + 6) << c.what;
        EXPECT_EQ(rig.cpu.clock - start, c.cycles) << c.what;
        // Leaving the loop has to clear the flag and put the charge back to 2, otherwise the next
        // loop would start with the charge of this one.
        EXPECT_FALSE(rig.cpu.flags & State::LOOPING) << c.what;
        EXPECT_EQ(rig.cpu.loopModeDelay, 2) << c.what;
        // Four passes cover four words, or four longs in the case of TST.L.
        const int words = c.body == 0x4A98 ? 8 : 4;
        EXPECT_EQ(rig.cpu.reg.a[0], 0x3000u + 2 * u32(words)) << c.what;
        for (int i = 0; i < words; i++) EXPECT_EQ(bus().peek16(0x3000 + 2 * u32(i)), c.after) << c.what << " word " << i;
        // The word behind the last operand must be unchanged, which catches one pass too many.
        EXPECT_EQ(bus().peek16(0x3000 + 2 * u32(words)), 0x1234) << c.what;
    }
}

//
// Decoder registrations
//

TEST(LogicTables, OpcodesReachTheirInstances)
{
    Quarn cpu; // the 68000 tables
    // The handler instance that unassigned opcodes share; the comparisons below depend on this
    // exact template instance.
    const ExecHandler illegal = &Quarn::execIllegal<C68000, Instr::ILLEGAL, Mode::IP, Unsized>;
    struct Case {
        u16 opcode;
        ExecHandler handler;
    };
    // Comparing the pointers checks the operation, addressing mode and size chosen for an opcode.
    // Register numbers are not part of the instance: 0x8E7B, OR.W (d8,PC,Xn),D7, shares its
    // handler with the same form for D0 to D6, which is why one opcode per form is enough.
    const Case cases[] = {
        {0xC03C, &Quarn::execAndEaRg<C68000, Instr::AND, Mode::IM, Byte>},
        {0x8E7B, &Quarn::execAndEaRg<C68000, Instr::OR, Mode::IXPC, Word>},
        {0xC3A8, &Quarn::execAndRgEa<C68000, Instr::AND, Mode::DI, Long>},
        {0xB547, &Quarn::execAndRgEa<C68000, Instr::EOR, Mode::DN, Word>},
        {0x0A39, &Quarn::execAndiEa<C68000, Instr::EORI, Mode::AL, Byte>},
        {0x0087, &Quarn::execAndiRg<C68000, Instr::ORI, Mode::DN, Long>},
        {0x003C, &Quarn::execAndiccr<C68000, Instr::ORICCR, Mode::IM, Byte>},
        {0x0A7C, &Quarn::execAndisr<C68000, Instr::EORISR, Mode::IM, Word>},
        {0xE1A5, &Quarn::execShiftRg<C68000, Instr::ASL, Mode::DN, Long>},
        {0xE05D, &Quarn::execShiftIm<C68000, Instr::ROR, Mode::IM, Word>},
        {0xE5F8, &Quarn::execShiftEa<C68000, Instr::ROXL, Mode::AW, Word>},
        {0x4080, &Quarn::execNegRg<C68000, Instr::NEGX, Mode::DN, Long>},
        {0x4628, &Quarn::execNegEa<C68000, Instr::NOT, Mode::DI, Byte>},
        {0x4279, &Quarn::execClr<C68000, Instr::CLR, Mode::AL, Word>},
        {0x4AB0, &Quarn::execTst<C68000, Instr::TST, Mode::IX, Long>},
        // Forms that do not exist stay illegal.
        {0x0208, illegal}, // ANDI.B to An
        {0x023A, illegal}, // ANDI to (d16,PC)
        {0x0AFC, illegal}, // size 11
        {0xE0C0, illegal}, // memory shift with Dn
        {0xE0FA, illegal}, // memory shift with (d16,PC)
        {0x4A7C, illegal}, // TST #imm on the 68000
        {0x4A48, illegal}, // TST An on the 68000
        {0x423A, illegal}, // CLR (d16,PC)
        {0xC048, illegal}, // AND An source
    };
    for (const auto &c : cases) EXPECT_TRUE(cpu.exec[c.opcode] == c.handler) << std::hex << c.opcode;
}

// Only this family's registrations, into emptied tables: the expansion of
// every row, counted, and every loop slot taken once.
TEST(LogicTables, RowsExpandToTheirOpcodeCounts)
{
    // Takes the registration as a callable because each core is a separate template instance, and
    // returns how many slots of each table it filled.
    auto count = [](auto registerFamily) {
        Quarn cpu;
        // 0x4AFC is the ILLEGAL opcode, so its handler serves as the mark for an empty slot.
        const ExecHandler illegal = cpu.exec[0x4AFC];
        // The constructor has already filled the tables with every instruction family. They must
        // be emptied first, or the count would include the others.
        for (int i = 0; i < 65536; i++) {
            cpu.exec[i] = illegal;
            cpu.loop[i] = nullptr;
        }
        registerFamily(cpu);
        int execs = 0, loops = 0;
        for (int i = 0; i < 65536; i++) {
            execs += cpu.exec[i] != illegal;
            loops += cpu.loop[i] != nullptr;
        }
        return std::pair{execs, loops};
    };
    // AND 1272 + 1008, OR the same, EOR 1200, ANDI/ORI/EORI 3 x (150 + 2),
    // eight shifts 384 + 42, NEG/NEGX/NOT 3 x 150, CLR 150, TST 150.
    const int execs = 2 * 2280 + 1200 + 3 * 152 + 8 * 426 + 3 * 150 + 150 + 150;
    // AND and OR 2 x 576 each, EOR 576, the shifts 8 x 24, NEG/NEGX/NOT/CLR/TST 5 x 72.
    const int loops = 5 * 576 + 8 * 24 + 5 * 72;
    // The sums are 10374 opcodes and 3432 loop slots. The 1272 for AND is 8 destination registers
    // times 3 sizes times 53 sources: 8 data registers, 40 forms using an address register and 5
    // others. The 1008 uses the 42 writable memory operands in the same way. The 25 extra on the
    // 68020 are 16 for An, 6 PC-relative and 3 immediate.
    EXPECT_EQ(count([](Quarn &q) { q.registerLogicInstructions<C68000>(M68000); }), std::pair(execs, loops));
    EXPECT_EQ(count([](Quarn &q) { q.registerLogicInstructions<C68010>(M68010); }), std::pair(execs, loops));
    // The 68020 adds TST of An (word, long), PC-relative and immediate operands: 25.
    EXPECT_EQ(count([](Quarn &q) { q.registerLogicInstructions<C68020>(M68020); }), std::pair(execs + 25, loops));
}

//
// CCR and SR
//

TEST(LogicStatus, ImmediateToCcr)
{
    struct Case {
        const char *what;
        // The second word is the immediate as it stands in the instruction stream, upper byte
        // included.
        u16 opcode, imm;
        u8 before, after;
    };
    // The five flags are bits 4 to 0 in the order X, N, Z, V, C. $FFE0 has none of them, so ORI
    // and EORI with it change nothing, and $FF00 clears them all through ANDI.
    const Case cases[] = {
        {"ANDI #$00", 0x023C, 0x0000, 0x1F, 0x00},
        {"ANDI #$FF00", 0x023C, 0xFF00, 0x1F, 0x00},
        {"ANDI #$15", 0x023C, 0x0015, 0x1F, 0x15},
        {"ORI #$1F", 0x003C, 0x001F, 0x00, 0x1F},
        {"ORI #$FFE0", 0x003C, 0xFFE0, 0x0A, 0x0A},
        {"EORI #$1F", 0x0A3C, 0x001F, 0x0A, 0x15},
        {"EORI #$FFE0", 0x0A3C, 0xFFE0, 0x15, 0x15},
    };
    for (int model : {M68000, M68010}) {
        for (const auto &c : cases) {
            Rig rig(model);
            rig.load({c.opcode, c.imm});
            rig.cpu.setCCR(c.before);
            rig.step();
            // The whole status register is compared: 0x2700, supervisor mode with mask 7, must
            // remain even when the immediate has bits in its upper byte.
            EXPECT_EQ(rig.cpu.getSR(), 0x2700 | c.after) << model << " " << c.what;
        }
    }
}

TEST(LogicStatus, ImmediateToSrInUserModeIsAPrivilegeViolation)
{
    for (int model : {M68000, M68010}) {
        Rig rig(model);
        rig.load({0x027C, 0x0000});
        // Must come before A7 is assigned. Entering user mode exchanges the stack pointers, so a
        // 0x7000 stored earlier would be put away as the supervisor stack and the exception would
        // push its frame there.
        rig.cpu.setSR(0x0000);
        rig.cpu.reg.a[7] = 0x7000; // USP
        rig.step();
        EXPECT_EQ(rig.cpu.reg.pc, kPrivHandler) << model;
        EXPECT_TRUE(rig.cpu.reg.sr.s) << model;
        // Stacked PC: the instruction itself; the immediate was not consumed.
        EXPECT_EQ(bus().peek32(rig.cpu.reg.a[7] + 2), kStart) << model;
        // The frame begins with the old status register, a word, and the PC follows at offset 2.
        // The stacked value is that of user mode, although S is set by now.
        EXPECT_EQ(bus().peek16(rig.cpu.reg.a[7]), 0x0000) << model;
        EXPECT_EQ(rig.cpu.reg.usp, 0x7000u) << model;
    }
}

TEST(LogicStatus, ImmediateToSrEffects)
{
    {
        // Leaving supervisor mode swaps the stacks; the refetch runs in user space.
        Rig rig(M68000);
        // 0xDFFF has bit 13 clear and the rest set, so S is the one bit that ANDI removes.
        rig.load({0x027C, 0xDFFF});
        // The core is still in supervisor mode, so the user stack pointer is set in its bank, not
        // through A7.
        rig.cpu.reg.usp = 0x7000;
        rig.step();
        EXPECT_FALSE(rig.cpu.reg.sr.s);
        EXPECT_EQ(rig.cpu.reg.a[7], 0x7000u);
        // The supervisor stack pointer that was in A7 must be saved here, or the next exception
        // would have no stack to return to.
        EXPECT_EQ(rig.cpu.reg.isp, kSsp);
    }
    {
        // Reserved bits read as zero: EORI with them changes nothing.
        Rig rig(M68010);
        // 0x08E0 is made of bit 11 and bits 5 to 7, none of which is stored in the status
        // register.
        rig.load({0x0A7C, 0x08E0});
        rig.cpu.setSR(0x2715);
        rig.step();
        EXPECT_EQ(rig.cpu.getSR(), 0x2715);
    }
    {
        // T1 set: tracing starts with the next instruction, not this one.
        Rig rig(M68000);
        rig.load({0x007C, 0x8000});
        rig.step();
        // TRACING says that the coming instruction runs traced; TRACE_EXC says that a trace
        // exception is due now. Setting T1 may raise the first and not the second.
        EXPECT_TRUE(rig.cpu.flags & State::TRACING);
        EXPECT_FALSE(rig.cpu.flags & State::TRACE_EXC);
    }
    {
        // T1 cleared by an instruction that ran traced: the trace still follows it.
        Rig rig(M68010);
        rig.load({0x027C, 0x7FFF});
        // 0xA700 is T1, supervisor mode and mask 7, so the ANDI starts as a traced instruction and
        // then clears T1 itself.
        rig.cpu.setSR(0xA700);
        rig.step();
        EXPECT_FALSE(rig.cpu.flags & State::TRACING);
        EXPECT_TRUE(rig.cpu.flags & State::TRACE_EXC);
    }
    {
        // A lowered mask lets a latched level through before the next instruction.
        Rig rig(M68000);
        // 0xF8FF clears bits 10 to 8, the interrupt mask. Level 3 is on the pins before the step
        // but is held back by the mask of 7 that reset left.
        rig.load({0x027C, 0xF8FF});
        rig.cpu.setIPL(3);
        rig.step();
        EXPECT_EQ(rig.cpu.reg.ipl, 3);
        EXPECT_EQ(rig.cpu.reg.sr.ipl, 0);
        // The changed mask has to request a new check; without this flag the pending level would
        // go unnoticed, since the pins themselves have not changed.
        EXPECT_TRUE(rig.cpu.flags & State::CHECK_IRQ);
    }
    for (int model : {M68000, M68010, M68020}) {
        // T0 and M exist on the 68020 models only; there M moves A7 to the master stack.
        Rig rig(model);
        // 0x5000 is T0 in bit 14 and M in bit 12.
        rig.load({0x007C, 0x5000});
        rig.cpu.reg.msp = 0x6000;
        if (model == M68020) {
            rig.call(&Quarn::execAndisr<C68020, Instr::ORISR, Mode::IM, Word>);
        } else {
            rig.step();
        }
        const bool has = model == M68020;
        EXPECT_EQ(rig.cpu.reg.sr.t0, has) << model;
        EXPECT_EQ(rig.cpu.reg.sr.m, has) << model;
        // On the 68020 the former A7 moves to isp while A7 is loaded from msp. On the other two
        // models the bits are dropped and the stack pointer stays where it was.
        EXPECT_EQ(rig.cpu.reg.a[7], has ? 0x6000u : kSsp) << model;
        if (has) {
            EXPECT_EQ(rig.cpu.reg.isp, kSsp);
        }
    }
}

//
// NEG, NEGX, NOT and the logic flags
//

TEST(LogicUnary, ResultsAndFlags)
{
    // Each case works on D0 and compares all 32 bits, so a byte or word operation that disturbs
    // the upper part fails.
    struct Case {
        const char *what;
        u16 opcode; // operand in D0
        u32 d0;
        bool x, z;   // X and Z before
        u32 result;  // D0 after
        Ccr flags;   // x n z v c after
    };
    // NEGX may clear Z but never set it, so that a multi-word negation ends with Z describing the
    // whole number: 0 with X = 0 gives Z as it was before, both ways. With X = 1 the result is 0 -
    // 0 - 1 = $FFFFFFFF and the borrow sets X and C. NEG of $80 overflows and returns $80 with V
    // set. NOT, CLR, TST and EOR leave X alone.
    const Case cases[] = {
        {"NEG.B 0", 0x4400, 0xFFFFFF00, 1, 0, 0xFFFFFF00, {0, 0, 1, 0, 0}},
        {"NEG.B $80", 0x4400, 0x00000080, 0, 1, 0x00000080, {1, 1, 0, 1, 1}},
        {"NEG.W 1", 0x4440, 0xAAAA0001, 0, 0, 0xAAAAFFFF, {1, 1, 0, 0, 1}},
        {"NEG.L $80000000", 0x4480, 0x80000000, 0, 0, 0x80000000, {1, 1, 0, 1, 1}},
        {"NEGX.L 0, X=1", 0x4080, 0, 1, 1, 0xFFFFFFFF, {1, 1, 0, 0, 1}},
        {"NEGX.W 0, X=0 keeps Z set", 0x4040, 0x12340000, 0, 1, 0x12340000, {0, 0, 1, 0, 0}},
        {"NEGX.W 0, X=0 keeps Z clear", 0x4040, 0, 0, 0, 0, {0, 0, 0, 0, 0}},
        {"NEGX.B $FF, X=1", 0x4000, 0x000000FF, 1, 1, 0x00000000, {1, 0, 1, 0, 1}},
        {"NEGX.W $8000", 0x4040, 0x00008000, 0, 1, 0x00008000, {1, 1, 0, 1, 1}},
        {"NOT.W $FFFF", 0x4640, 0x1234FFFF, 1, 0, 0x12340000, {1, 0, 1, 0, 0}},
        {"NOT.B", 0x4600, 0x1234560F, 0, 0, 0x123456F0, {0, 1, 0, 0, 0}},
        {"CLR.B", 0x4200, 0x123456FF, 1, 0, 0x12345600, {1, 0, 1, 0, 0}},
        {"CLR.W", 0x4240, 0x1234FFFF, 0, 0, 0x12340000, {0, 0, 1, 0, 0}},
        {"TST.B $80", 0x4A00, 0x00000080, 1, 1, 0x00000080, {1, 1, 0, 0, 0}},
        {"TST.W upper word only", 0x4A40, 0xFFFF0000, 0, 0, 0xFFFF0000, {0, 0, 1, 0, 0}},
        {"EOR.B D0,D0", 0xB100, 0x123456FF, 1, 0, 0x12345600, {1, 0, 1, 0, 0}},
    };
    for (int model : {M68000, M68010}) {
        for (const auto &c : cases) {
            Rig rig(model);
            rig.load({c.opcode});
            rig.cpu.reg.d[0] = c.d0;
            // V and C start set, so operations that must clear them are really tested. For x = 1
            // and z = 1 the value is 0x10 + 0x04 + 0x03 = 0x17.
            rig.cpu.setCCR(u8(c.x << 4 | c.z << 2 | 0x3));
            rig.step();
            EXPECT_EQ(rig.cpu.reg.d[0], c.result) << model << " " << c.what;
            EXPECT_TRUE(ccrOf(rig.cpu) == c.flags) << model << " " << c.what;
        }
    }
}

//
// 68010 CLR address errors: the write faults, with frames of its own
//

TEST(LogicClr, AddressErrorRecords)
{
    // Runs handlers into odd addresses and inspects both the error record and the state of the
    // core at that moment.
    struct Case {
        const char *what;
        int model;
        std::vector<u16> words;
        u32 a0;
        u32 fault;     // fault address in the record
        u32 pc;        // record PC
        u32 a0After;
        bool read;     // read bit of the status word
        bool zSet;     // flags already set when it faults
        bool prefetched; // the record's instruction register is the next opcode
    };
    // The 68010 CLR.W -(A0) faults at 0x1001 - 2 = 0x0FFF with A0 still 0x1001, while the 68000
    // has already lowered A0 for its read. CLR.L (8,A0) starts at 0x2009 but faults at 0x200B,
    // because the low word is written first. In the (d16,A0) forms the prefetch and the flags come
    // before the write, so the record shows the next opcode and Z set.
    const Case cases[] = {
        {"68010 CLR.W (A0)", M68010, {0x4250}, 0x2001, 0x2001, kStart + 4, 0x2001, false, false, false},
        {"68010 CLR.W (A0)+", M68010, {0x4258}, 0x2001, 0x2001, kStart + 4, 0x2001, false, false, false},
        {"68010 CLR.W -(A0)", M68010, {0x4260}, 0x1001, 0x0FFF, kStart + 4, 0x1001, false, false, false},
        {"68010 CLR.L -(A0)", M68010, {0x42A0}, 0x1001, 0x0FFF, kStart + 4, 0x1001, false, false, false},
        {"68010 CLR.L (8,A0)", M68010, {0x42A8, 0x0008}, 0x2001, 0x200B, kStart + 6, 0x2001, false, true, true},
        {"68010 CLR.W (8,A0)", M68010, {0x4268, 0x0008}, 0x2001, 0x2009, kStart + 6, 0x2001, false, true, true},
        {"68010 CLR.W (xxx).W", M68010, {0x4278, 0x2001}, 0, 0x2001, kStart + 4, 0, false, false, true},
        {"68000 CLR.W -(A0) faults in its read", M68000, {0x4260}, 0x1001, 0x0FFF, kStart + 4, 0x0FFF, true, false, false},
        {"68000 CLR.L -(A0)", M68000, {0x42A0}, 0x1001, 0x0FFD, kStart + 2, 0x0FFD, true, false, false},
        {"68000 TST.W (6,A0)", M68000, {0x4A68, 0x0006}, 0x2001, 0x2007, kStart + 2, 0x2001, true, false, false},
        {"68000 NEG.W -(A0)", M68000, {0x4460}, 0x1001, 0x0FFF, kStart + 4, 0x0FFF, true, false, false},
        {"68000 ANDI.W #,-(A0)", M68000, {0x0260, 0x00FF}, 0x1001, 0x0FFF, kStart + 6, 0x0FFF, true, false, false},
        {"68000 TST.W (A0)+ has raised A0", M68000, {0x4A58}, 0x2001, 0x2001, kStart + 2, 0x2003, true, false, false},
        {"68000 TST.L (A0)+ has not", M68000, {0x4A98}, 0x2001, 0x2001, kStart + 2, 0x2001, true, false, false},
        {"68010 NOT.W (A0)+ has raised A0", M68010, {0x4658}, 0x2001, 0x2001, kStart + 2, 0x2003, true, false, false},
        {"68000 AND.W (xxx).L,D0", M68000, {0xC079, 0x0000, 0x2001}, 0, 0x2001, kStart + 6, 0, true, false, false},
    };
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.load(c.words);
        rig.cpu.reg.a[0] = c.a0;
        rig.cpu.setCCR(0x0B); // N, V, C set; Z clear
        rig.cpu.writeBuffer = 0xABCD;
        // The handler is called directly with pc advanced, so that the exception reaches this test
        // and its frame can be read before any exception processing.
        rig.cpu.reg.pc += 2;
        const u16 op = c.words[0];
        ErrorFrame f;
        bool faulted = false;
        try {
            (rig.cpu.*rig.cpu.exec[op])(op);
        } catch (const AddressError &e) {
            // The frame is copied because the exception object is gone once the catch block ends.
            f = e.frame;
            faulted = true;
        }
        // Aborts the test when nothing was thrown; the checks below would otherwise read a frame
        // that no fault has filled.
        ASSERT_TRUE(faulted) << c.what;
        EXPECT_EQ(f.addr, c.fault) << c.what;
        EXPECT_EQ(f.pc, c.pc) << c.what;
        EXPECT_EQ(bool(f.code & 0x10), c.read) << c.what;
        // The low three bits are the function code of the failed access; 5 is supervisor data, so
        // an instruction fetch would not match.
        EXPECT_EQ(f.code & 7, 5) << c.what;
        EXPECT_EQ(rig.cpu.reg.a[0], c.a0After) << c.what;
        EXPECT_EQ(bool(f.sr & 4), c.zSet) << c.what;
        EXPECT_EQ(f.ird, c.prefetched ? kNop : op) << c.what;
        // The handler stopped where it faulted: no closing prefetch unless the record says so.
        EXPECT_EQ(rig.cpu.reg.pc0, c.prefetched ? rig.cpu.reg.pc : kStart) << c.what;
        EXPECT_EQ(rig.cpu.queue.ird, c.prefetched ? kNop : op) << c.what;
        // The 68010 CLR has set the output buffer before its write faults; a read fault leaves it.
        const bool clr010 = c.model == M68010 && (op & 0xFF00) == 0x4200;
        EXPECT_EQ(rig.cpu.writeBuffer, clr010 ? 0 : 0xABCD) << c.what;
    }
}

// A bus error leaves everything done before the refused access in place.
TEST(LogicClr, BusErrorsKeepWhatWasDone)
{
    // Refuses one chosen access and checks memory, A0, flags and prefetch state at the point of
    // the fault.
    struct Case {
        const char *what;
        int model;
        u16 opcode;
        u32 refused;
        bool read;
        u32 memAfter;   // long at 0x3000 afterwards (0x12345678 before)
        u32 a0After;
        bool prefetched; // the closing prefetch ran before the fault
        u8 ccrAfter;    // 0x0A before
    };
    // D0 is 0, so AND.L writes zeros, low word first: refusing 0x3002 leaves memory intact,
    // refusing 0x3000 leaves 0x12340000. CLR.L (A0) on the 68010 goes the other way and leaves
    // 0x00005678. NEG.W turns 0x1234 into 0xEDCC with a borrow, so X, N and C are set, 0x19,
    // although the write never lands.
    const Case cases[] = {
        {"68000 NEG.W (A0), write", M68000, 0x4450, 0x3000, false, 0x12345678, 0x3000, true, 0x19},
        {"68000 AND.L D0,(A0), low word first", M68000, 0xC190, 0x3002, false, 0x12345678, 0x3000, true, 0x04},
        {"68000 AND.L D0,(A0), high word", M68000, 0xC190, 0x3000, false, 0x12340000, 0x3000, true, 0x04},
        {"68010 CLR.L (A0), second word", M68010, 0x4290, 0x3002, false, 0x00005678, 0x3000, false, 0x0A},
        {"68000 TST.W (A0)+, read", M68000, 0x4A58, 0x3000, true, 0x12345678, 0x3002, false, 0x0A},
        {"68010 ASL (A0), write", M68010, 0xE1D0, 0x3000, false, 0x12345678, 0x3000, true, 0x00},
    };
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.load({c.opcode});
        bus().poke32(0x3000, 0x12345678);
        rig.cpu.setCCR(0x0A);
        // Matches direction as well as address, so a read-modify-write instruction gets through
        // its read and fails on the write.
        bus().refuse = [&c](u32 addr, bool read) { return read == c.read && addr == c.refused; };
        rig.cpu.reg.pc += 2;
        bool caught = false;
        try {
            (rig.cpu.*rig.cpu.exec[c.opcode])(c.opcode);
        } catch (const BusError &) {
            caught = true;
        }
        // The predicate refers to the current case and the destructor of Rig does not remove it,
        // so it has to be taken out here.
        bus().refuse = nullptr;
        EXPECT_TRUE(caught) << c.what;
        EXPECT_EQ(bus().peek32(0x3000), c.memAfter) << c.what;
        EXPECT_EQ(rig.cpu.reg.a[0], c.a0After) << c.what;
        // pc0 moves on with the closing prefetch, which makes it the sign of whether that prefetch
        // ran before the fault.
        EXPECT_EQ(rig.cpu.reg.pc0, c.prefetched ? kStart + 2 : kStart) << c.what;
        EXPECT_EQ(rig.cpu.getCCR(), c.ccrAfter) << c.what;
    }
}

//
// 68020 instances (called directly: the 68020 table is built elsewhere)
//

TEST(Logic68020, EndCharges)
{
    struct Case {
        const char *what;
        // The instance is named in the case because there is no table entry to look it up by. It
        // has to agree with the opcode in words, since the handler still takes its register
        // numbers from there.
        ExecHandler h;
        std::vector<u16> words;
        Prepare setup;
        int cycles;
    };
    const Prepare none = nullptr;
    // The indexed AND.L costs 9 with a brief extension word and 11 with the full format, marked by
    // bit 8 in 0x1120 and followed by its own displacement word. For immediate shifts the
    // operation matters rather than the count: LSR.B by 8 takes 4, ASR.B by 2 takes 6 and ASL.W by
    // 3 takes 8.
    const Case cases[] = {
        {"OR.L #,D0", &Quarn::execAndEaRg<C68020, Instr::OR, Mode::IM, Long>, {0x80BC, 1, 2}, none, 6},
        {"OR.W #,D0", &Quarn::execAndEaRg<C68020, Instr::OR, Mode::IM, Word>, {0x807C, 1}, none, 4},
        {"AND.L (0,A0,D1.W),D0", &Quarn::execAndEaRg<C68020, Instr::AND, Mode::IX, Long>, {0xC0B0, 0x1000}, none, 9},
        {"AND.L (16,A0,D1.W),D0 full format", &Quarn::execAndEaRg<C68020, Instr::AND, Mode::IX, Long>,
         {0xC0B0, 0x1120, 0x0010}, none, 11},
        {"AND.W (d16,PC),D0", &Quarn::execAndEaRg<C68020, Instr::AND, Mode::DIPC, Word>, {0xC07A, 0x10}, none, 7},
        {"EOR.L D0,(0,A0,D1.W)", &Quarn::execAndRgEa<C68020, Instr::EOR, Mode::IX, Long>, {0xB1B0, 0x1000}, none, 11},
        {"AND.W D0,-(A0)", &Quarn::execAndRgEa<C68020, Instr::AND, Mode::PD, Word>, {0xC160}, none, 9},
        {"AND.L D0,(A0)", &Quarn::execAndRgEa<C68020, Instr::AND, Mode::AI, Long>, {0xC190}, none, 8},
        {"EOR.L D0,D0", &Quarn::execAndRgEa<C68020, Instr::EOR, Mode::DN, Long>, {0xB180}, none, 2},
        {"ORI.L #,(0,A0,D1.W)", &Quarn::execAndiEa<C68020, Instr::ORI, Mode::IX, Long>, {0x00B0, 1, 2, 0x1000}, none, 11},
        {"ANDI.W #,-(A0)", &Quarn::execAndiEa<C68020, Instr::ANDI, Mode::PD, Word>, {0x0260, 1}, none, 9},
        {"EORI.B #,(A0)+", &Quarn::execAndiEa<C68020, Instr::EORI, Mode::PI, Byte>, {0x0A18, 1}, none, 8},
        {"ANDI.L #,D0", &Quarn::execAndiRg<C68020, Instr::ANDI, Mode::DN, Long>, {0x0280, 1, 2}, none, 2},
        {"ANDI #,CCR", &Quarn::execAndiccr<C68020, Instr::ANDICCR, Mode::IM, Byte>, {0x023C, 0xFF}, none, 12},
        {"ORI #,SR", &Quarn::execAndisr<C68020, Instr::ORISR, Mode::IM, Word>, {0x007C, 0}, none, 12},
        {"ANDI #,SR in user mode", &Quarn::execAndisr<C68020, Instr::ANDISR, Mode::IM, Word>, {0x027C, 0},
         [](Quarn &c) { c.setSR(0); }, 34},
        {"LSL.L D1,D0 by 40", &Quarn::execShiftRg<C68020, Instr::LSL, Mode::DN, Long>, {0xE3A8},
         [](Quarn &c) { c.reg.d[1] = 40; }, 46},
        {"ROXL.L D1,D0 by 64", &Quarn::execShiftRg<C68020, Instr::ROXL, Mode::DN, Long>, {0xE3B0},
         [](Quarn &c) { c.reg.d[1] = 64; }, 12},
        {"ASL.W #3,D0", &Quarn::execShiftIm<C68020, Instr::ASL, Mode::IM, Word>, {0xE740}, none, 8},
        {"ASR.B #2,D0", &Quarn::execShiftIm<C68020, Instr::ASR, Mode::IM, Byte>, {0xE400}, none, 6},
        {"LSR.B #8,D3", &Quarn::execShiftIm<C68020, Instr::LSR, Mode::IM, Byte>, {0xE00B}, none, 4},
        {"ROL (0,A0,D0.W)", &Quarn::execShiftEa<C68020, Instr::ROL, Mode::IX, Word>, {0xE7F0, 0x0000}, none, 14},
        {"ASR (A0)", &Quarn::execShiftEa<C68020, Instr::ASR, Mode::AI, Word>, {0xE0D0}, none, 9},
        {"ASL -(A0)", &Quarn::execShiftEa<C68020, Instr::ASL, Mode::PD, Word>, {0xE1E0}, none, 11},
        {"NEG.L (0,A0,D0.W)", &Quarn::execNegEa<C68020, Instr::NEG, Mode::IX, Long>, {0x44B0, 0x0000}, none, 11},
        {"NOT.B D0", &Quarn::execNegRg<C68020, Instr::NOT, Mode::DN, Byte>, {0x4600}, none, 2},
        {"NEG.W -(A1)", &Quarn::execNegEa<C68020, Instr::NEG, Mode::PD, Word>, {0x4461}, none, 9},
        {"CLR.L D0", &Quarn::execClr<C68020, Instr::CLR, Mode::DN, Long>, {0x4280}, none, 2},
        {"CLR.W (0,A0,D1.W)", &Quarn::execClr<C68020, Instr::CLR, Mode::IX, Word>, {0x4270, 0x1000}, none, 11},
        {"TST.L D0", &Quarn::execTst<C68020, Instr::TST, Mode::DN, Long>, {0x4A80}, none, 2},
        {"TST.W A0", &Quarn::execTst<C68020, Instr::TST, Mode::AN, Word>, {0x4A48}, none, 2},
        {"TST.W (0,PC,D0.W)", &Quarn::execTst<C68020, Instr::TST, Mode::IXPC, Word>, {0x4A7B, 0x0000}, none, 9},
        {"TST.L #", &Quarn::execTst<C68020, Instr::TST, Mode::IM, Long>, {0x4ABC, 1, 2}, none, 6},
    };
    for (const auto &c : cases) {
        Rig rig(M68020);
        rig.load(c.words);
        if (c.setup) c.setup(rig.cpu);
        // A leftover value this large would show up in the total if a handler did not reset cp.
        rig.cpu.cp = 99; // zeroed on entry
        EXPECT_EQ(rig.call(c.h), c.cycles) << c.what;
        // A total of 34 stands for the privilege violation, which ends in the handler and not
        // behind the instruction. No other case may have this total, or it would be checked
        // against the wrong address.
        if (c.cycles != 34) {
            const u32 next = kStart + 2 * u32(c.words.size());
            EXPECT_EQ(rig.cpu.reg.pc, next) << c.what;
            EXPECT_EQ(rig.cpu.queue.ird, bus().peek16(next)) << c.what;
        } else {
            EXPECT_EQ(rig.cpu.reg.pc, kPrivHandler) << c.what;
        }
    }
}

TEST(Logic68020, OperandsAndOddAddresses)
{
    {
        // No alignment check: the word at the odd address is used.
        Rig rig(M68020);
        rig.load({0xC050});
        rig.cpu.reg.a[0] = 0x3001;
        // With all bits set, AND returns the memory word unchanged, and the upper half of D0 shows
        // that a word operation leaves it alone.
        rig.cpu.reg.d[0] = 0xFFFFFFFF;
        bus().poke8(0x3001, 0x12);
        bus().poke8(0x3002, 0x34);
        rig.call(&Quarn::execAndEaRg<C68020, Instr::AND, Mode::AI, Word>);
        EXPECT_EQ(rig.cpu.reg.d[0], 0xFFFF1234u);
    }
    {
        // TST.B #imm tests the low byte of its extension word.
        Rig rig(M68020);
        rig.load({0x4A3C, 0x0080});
        rig.call(&Quarn::execTst<C68020, Instr::TST, Mode::IM, Byte>);
        EXPECT_TRUE(rig.cpu.reg.sr.n);
        // The low byte is 0 and the upper byte is not, so Z proves that the upper byte is ignored.
        // Loading again rewinds pc and the queue, so the same core can run the second program.
        rig.load({0x4A3C, 0xFF00});
        rig.call(&Quarn::execTst<C68020, Instr::TST, Mode::IM, Byte>);
        EXPECT_TRUE(rig.cpu.reg.sr.z);
    }
    {
        // TST.W A0 looks at the low word only.
        Rig rig(M68020);
        rig.load({0x4A48});
        // Negative as a long but zero in its low word. A test of the full register would set N and
        // clear Z, the opposite of what is expected.
        rig.cpu.reg.a[0] = 0x80000000;
        rig.call(&Quarn::execTst<C68020, Instr::TST, Mode::AN, Word>);
        EXPECT_TRUE(rig.cpu.reg.sr.z);
        EXPECT_FALSE(rig.cpu.reg.sr.n);
    }
    {
        // CLR reads before it writes on the 68020; a long is written low word first.
        Rig rig(M68020);
        rig.load({0x4290});
        rig.call(&Quarn::execClr<C68020, Instr::CLR, Mode::AI, Long>);
        // The same order as on the 68000: both operand reads, the prefetch, then the writes from
        // the higher address down.
        EXPECT_EQ(show(rig.log), show({{'r', 0x3000, 5}, {'r', 0x3002, 5}, {'r', 0x1004, 6},
                                       {'w', 0x3002, 5}, {'w', 0x3000, 5}}));
    }
    {
        // NEG.W -(A1) lowers A1 before its read.
        Rig rig(M68020);
        rig.load({0x4461});
        // A1 starts at 0x3100, so the operand must lie 2 below it. Reading before the decrement
        // would fetch the word at 0x3100 instead.
        bus().poke16(0x30FE, 0x0001);
        rig.call(&Quarn::execNegEa<C68020, Instr::NEG, Mode::PD, Word>);
        EXPECT_EQ(rig.cpu.reg.a[1], 0x30FEu);
        EXPECT_EQ(bus().peek16(0x30FE), 0xFFFF);
    }
}

} // namespace
