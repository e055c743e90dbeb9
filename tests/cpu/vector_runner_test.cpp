// The vector runner itself: it must read the files right, map the core's bus
// cycles onto the vectors' terms, apply each known-difference rule only where
// it belongs and report every kind of mismatch.
#include "VectorRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

using namespace zelvor::quarn;
using namespace zelvor::quarn::vectors;
using zelvor::quarn::test::bus;

namespace {

const std::filesystem::path kDir = KORVALDEN_VECTOR_DIR;

// Reads the file on the first call only and hands out the same vector each time. It is const and
// shared, so a test that wants to change it takes a copy.
const Vector &firstNop()
{
    static std::vector<Vector> v = [] {
        std::vector<Vector> out;
        std::string error;
        // An ASSERT cannot be used here, since it returns no value and the lambda has to return
        // the vectors.
        EXPECT_TRUE(readVectors(kDir / "NOP.json.bin", out, error)) << error;
        return out;
    }();
    // front() on an empty vector is undefined, so a failed read ends the calling test with an
    // exception instead.
    if (v.empty()) throw std::runtime_error("NOP vectors missing");
    return v.front();
}

TEST(VectorFile, ReadsEveryTestOfAFile)
{
    std::vector<Vector> v;
    std::string error;
    ASSERT_TRUE(readVectors(kDir / "NOP.json.bin", v, error)) << error;
    ASSERT_EQ(v.size(), 2000u);
    const Vector &t = v.front();
    EXPECT_EQ(t.name, "001 NOP 4e71");
    EXPECT_EQ(t.initial.prefetch[0], 0x4E71u);
    // pc() is the address of the next word to fetch, not that of the opcode. The two prefetched
    // words lie before it, so this NOP sits at 0xEF6A62, and its one bus read takes the word at
    // 0xEF6A66.
    EXPECT_EQ(t.initial.pc(), 0xEF6A66u);
    EXPECT_EQ(t.final.pc(), 0xEF6A68u);
    EXPECT_EQ(t.cycles, 4u);
    ASSERT_EQ(t.transactions.size(), 1u);
    EXPECT_EQ(t.transactions[0].kind, 2);
    // Function code 6 is supervisor program space.
    EXPECT_EQ(t.transactions[0].fc, 6u);
    EXPECT_EQ(t.transactions[0].addr, 0xEF6A66u);
    EXPECT_EQ(t.transactions[0].data, 0xDCEDu);
    ASSERT_EQ(t.initial.ram.size(), 3u);
    EXPECT_EQ(t.initial.ram[2].addr, 0xEF6A66u);
    EXPECT_EQ(t.initial.ram[2].word, 0xDCEDu);
    // The second test starts where the first one's block ends.
    EXPECT_EQ(v[1].name, "002 NOP 4e71");
    EXPECT_EQ(v.back().name, "2499 NOP 4e71"); // 2000 of the 2500 tests are kept
}

TEST(VectorFile, RejectsMissingAndForeignFiles)
{
    std::vector<Vector> v;
    std::string error;
    EXPECT_FALSE(readVectors(kDir / "NO_SUCH.json.bin", v, error));
    EXPECT_FALSE(readVectors(kDir / "README.md", v, error));
    EXPECT_FALSE(error.empty());

    // A file cut short inside a test is refused, not read as fewer tests.
    std::ifstream in(kDir / "NOP.json.bin", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also keeps the subtraction of 7 below from wrapping around on an empty file.
    ASSERT_GT(bytes.size(), 1000u);
    // The process ID in the name keeps test processes running side by side from using the same
    // file.
    auto cut = std::filesystem::temp_directory_path() / ("vector_cut_" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // readVectors opens the file.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 7));
    // Cleared so that the text searched below can only come from this call.
    error.clear();
    EXPECT_FALSE(readVectors(cut, v, error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    std::filesystem::remove(cut);
}

TEST(BusCycleMapping, BytesUseTheStrobesOfTheirLane)
{
    // The vectors describe a byte access as half of a word. At an even address the byte is in the
    // upper half, 0xAB becoming 0xAB00 with UDS. At an odd one it is in the lower half with LDS,
    // and the address drops to the even 0x1000.
    BusCycle even = fromCore('w', 0x1000, 1, 0xAB, 5, 8);
    EXPECT_EQ(even.addr, 0x1000u);
    EXPECT_TRUE(even.uds);
    EXPECT_FALSE(even.lds);
    EXPECT_EQ(even.data, 0xAB00u);
    BusCycle odd = fromCore('r', 0x1001, 1, 0xCD, 1, 0);
    EXPECT_EQ(odd.addr, 0x1000u);
    EXPECT_FALSE(odd.uds);
    EXPECT_TRUE(odd.lds);
    EXPECT_EQ(odd.data, 0xCDu);
    BusCycle word = fromCore('r', 0x2002, 2, 0x1234, 6, 4);
    EXPECT_TRUE(word.uds && word.lds);
    EXPECT_EQ(word.data, 0x1234u);
    EXPECT_EQ(word.fc, 6u);
    EXPECT_EQ(word.start, 4);
}

// A runner over a NOP test whose vector is changed one field at a time: every
// change must fail in exactly the category it touches.
struct Mutation {
    const char *what;
    std::function<void(Vector &)> change;
    // The exact set of failure bits expected, with 0 for a pass.
    unsigned failures;
};

TEST(VectorRunnerTest, ReportsEveryMismatchInItsCategory)
{
    bus().clear();
    Quarn cpu;
    VectorRunner runner(cpu);

    // The register indexes are 0 to 7 for D0 to D7, 8 to 14 for A0 to A6, then 15 USP, 16 SSP, 17
    // SR and 18 PC. Changing only the initial D0 is a state failure because NOP leaves D0 alone
    // and the final value no longer fits.
    const Mutation cases[] = {
        {"unchanged", [](Vector &) {}, 0},
        {"d3", [](Vector &v) { v.final.regs[3] ^= 1; }, FAIL_STATE},
        {"a6", [](Vector &v) { v.final.regs[14] ^= 0x100; }, FAIL_STATE},
        {"usp", [](Vector &v) { v.final.regs[15] += 2; }, FAIL_STATE},
        {"ssp", [](Vector &v) { v.final.regs[16] += 2; }, FAIL_STATE},
        {"sr", [](Vector &v) { v.final.regs[17] ^= 0x01; }, FAIL_STATE},
        {"pc", [](Vector &v) { v.final.regs[18] += 2; }, FAIL_STATE},
        {"ird", [](Vector &v) { v.final.prefetch[0] ^= 1; }, FAIL_STATE},
        {"irc", [](Vector &v) { v.final.prefetch[1] ^= 1; }, FAIL_STATE},
        {"memory", [](Vector &v) { v.final.ram[0].word ^= 1; }, FAIL_STATE},
        {"initial d0", [](Vector &v) { v.initial.regs[0] ^= 4; }, FAIL_STATE},
        {"cycles", [](Vector &v) { v.cycles += 2; }, FAIL_CYCLES},
        {"bus data", [](Vector &v) { v.transactions[0].data ^= 1; }, FAIL_BUS},
        {"bus address", [](Vector &v) { v.transactions[0].addr += 2; }, FAIL_BUS},
        {"bus fc", [](Vector &v) { v.transactions[0].fc = 2; }, FAIL_BUS},
        {"bus kind", [](Vector &v) { v.transactions[0].kind = 1; }, FAIL_BUS},
        {"bus start", [](Vector &v) {
             // Two idle clocks go in front and the read shrinks from 4 clocks to 2. The total
             // stays at 4, so only the start of the read is wrong and no cycle failure may appear.
             v.transactions.insert(v.transactions.begin(), Transaction{0, 2});
             v.transactions[1].cycles = 2;
         }, FAIL_BUS},
        {"extra bus cycle", [](Vector &v) { v.transactions.push_back(v.transactions[0]); }, FAIL_BUS},
        {"missing bus cycle", [](Vector &v) {
             // An idle period of the same length replaces the read, so the clock total still
             // agrees and the core's read is the only difference.
             v.transactions[0] = Transaction{0, 4};
         }, FAIL_BUS},
    };
    // Both paths of the runner must sort each mismatch into the same category.
    for (bool slow : {false, true}) {
        for (const auto &c : cases) {
            Vector v = firstNop();
            c.change(v);
            Outcome o = runner.run(v, slow);
            // Compares the whole mask, so a failure that spills into a second category is caught
            // as well.
            EXPECT_EQ(o.failures, c.failures) << c.what << (slow ? " (slow path)" : "");
            EXPECT_EQ(o.notes.empty(), c.failures == 0) << c.what;
        }
    }
}

TEST(VectorRunnerTest, LeavesNoMemoryBehind)
{
    bus().clear();
    Quarn cpu;
    VectorRunner runner(cpu);
    Vector v = firstNop();
    ASSERT_EQ(runner.run(v).failures, 0u);
    // The check means something because the vector's memory is not all zero: the word at 0xEF6A66
    // is 0xDCED before the run.
    for (const auto &w : v.initial.ram) EXPECT_EQ(bus().peek16(w.addr), 0) << std::hex << w.addr;
}

TEST(VectorRunnerTest, CountsAPassThatNeedsARule)
{
    bus().clear();
    Quarn cpu;
    VectorRunner runner(cpu);
    Outcome nop = runner.run(firstNop());
    EXPECT_EQ(nop.failures, 0u);
    EXPECT_FALSE(nop.needsRule);

    // A supervisor-mode STOP passes only through the STOP rule.
    std::vector<Vector> stops;
    std::string error;
    ASSERT_TRUE(readVectors(kDir / "STOP.json.bin", stops, error)) << error;
    auto it = std::find_if(stops.begin(), stops.end(), [](const Vector &v) { return v.initial.sr() & 0x2000; });
    ASSERT_NE(it, stops.end());
    Outcome stop = runner.run(*it);
    // rules tells which rules apply to the vector, needsRule that the pass depended on one.
    EXPECT_EQ(stop.rules, unsigned(RULE_STOP));
    EXPECT_EQ(stop.failures, 0u) << (stop.notes.empty() ? "" : stop.notes.front());
    EXPECT_TRUE(stop.needsRule);
}

TEST(VectorRunnerTest, AddressErrorRuleBendsTimingByTwoCyclesAtMost)
{
    bus().clear();
    Quarn cpu;
    VectorRunner runner(cpu);
    std::vector<Vector> moves;
    std::string error;
    ASSERT_TRUE(readVectors(kDir / "MOVE.w.json.bin", moves, error)) << error;
    // Kinds 4 and 5 are the accesses refused with an address error, so this picks the first test
    // that has one.
    auto it = std::find_if(moves.begin(), moves.end(), [](const Vector &v) {
        return std::any_of(v.transactions.begin(), v.transactions.end(),
                           [](const Transaction &t) { return t.kind == 4 || t.kind == 5; });
    });
    ASSERT_NE(it, moves.end());
    Outcome o = runner.run(*it);
    EXPECT_EQ(o.rules, unsigned(RULE_AE_FRAME));
    EXPECT_EQ(o.failures, 0u) << (o.notes.empty() ? "" : o.notes.front());
    EXPECT_TRUE(o.needsRule);

    // All of these lie beyond the two clocks that the rule allows in either direction.
    for (int extra : {4, -4, 6}) {
        Vector v = *it;
        v.cycles += extra;
        EXPECT_NE(runner.run(v).failures & FAIL_CYCLES, 0u) << extra;
    }
}

//
// Rules
//

Vector synthetic(u16 opcode, u16 sr)
{
    Vector v;
    v.name = "synthetic";
    std::fill(std::begin(v.initial.regs), std::end(v.initial.regs), 0);
    v.initial.regs[17] = sr;
    v.initial.regs[18] = 0x1004;
    v.initial.prefetch[0] = opcode;
    v.initial.prefetch[1] = 0x2700;
    v.initial.ram = {{0x1000, opcode}, {0x1002, 0x2700}, {0x1004, 0x4E71}};
    v.final = v.initial;
    v.cycles = 4;
    v.transactions = {Transaction{0, 4}};
    return v;
}

TEST(VectorRules, StopInSupervisorModeExpectsTheExtensionRead)
{
    Expected e = expectationsOf(synthetic(0x4E72, 0x2700));
    EXPECT_EQ(e.rules, unsigned(RULE_STOP));
    // The rule replaces the vector's final values: pc goes from 0x1004 to 0x1008, and irc from
    // 0x2700 to 0x4E71, the word that synthetic() puts at 0x1004. The read of that word is the
    // only bus cycle expected.
    EXPECT_EQ(e.pc, 0x1008u);
    EXPECT_EQ(e.ird, 0x4E72);
    EXPECT_EQ(e.irc, 0x4E71);
    ASSERT_EQ(e.cycles.size(), 1u);
    EXPECT_EQ(e.cycles[0], (BusCycle{'r', 6, 0x1004, 0x4E71, true, true, 0}));

    // In user mode STOP is a privilege violation: nothing is relaxed.
    Vector user = synthetic(0x4E72, 0x0700);
    Expected u = expectationsOf(user);
    EXPECT_EQ(u.rules, 0u);
    EXPECT_EQ(u.pc, user.final.pc());
    EXPECT_TRUE(u.cycles.empty());
}

TEST(VectorRules, TrapvInUserModeExpectsItsReadInUserSpace)
{
    // V set: the read of the next word, then the exception frame.
    auto trapv = [](u16 sr) {
        Vector v = synthetic(0x4E76, sr);
        // The source gives the read function code 6 even in user mode. With SR 0x0702 the S bit is
        // clear and V is set, so the rule turns that 6 into 2, user program space. The frame write
        // keeps 5, supervisor data space.
        v.transactions = {Transaction{2, 4, 6, 0x1004, 0x4E71, 1, 1}, Transaction{1, 4, 5, 0x3FFE, 0x1004, 1, 1}};
        return v;
    };
    Expected user = expectationsOf(trapv(0x0702));
    EXPECT_EQ(user.rules, unsigned(RULE_TRAPV_FC));
    EXPECT_EQ(user.cycles[0].fc, 2u);
    EXPECT_EQ(user.cycles[1].fc, 5u);

    Expected super = expectationsOf(trapv(0x2702));
    EXPECT_EQ(super.rules, 0u);
    EXPECT_EQ(super.cycles[0].fc, 6u);

    // Other instructions, and TRAPV with V clear, keep the source's function codes.
    Vector nop = trapv(0x0702);
    nop.initial.prefetch[0] = 0x4E71;
    EXPECT_EQ(expectationsOf(nop).cycles[0].fc, 6u);
    Vector clear = trapv(0x0700);
    clear.transactions = {Transaction{2, 4, 2, 0x1004, 0x4E71, 1, 1}};
    EXPECT_EQ(expectationsOf(clear).rules, 0u);
}

// A MOVE.W D0,(A0) with an odd A0: refused write, 8 idle, the frame, vector fetch.
Vector addressErrorVector()
{
    Vector v = synthetic(0x3080, 0x2700);
    auto w = [](u32 addr, u32 data) { return Transaction{1, 4, 5, addr, data, 1, 1}; };
    auto r = [](u32 fc, u32 addr, u32 data) { return Transaction{2, 4, fc, addr, data, 1, 1}; };
    // The refusal takes clocks 0 to 3 and the idle period 4 to 11, so the writes start at 12, 16
    // and 20 and the vector fetch at 24 and 28.
    v.transactions = {Transaction{5, 4, 5, 0x2000, 0, 1, 1}, Transaction{0, 8}, w(0x3FFE, 0x1002),
                      w(0x3FFA, 0x2700), w(0x3FFC, 0x0000), r(5, 0x000C, 0x0000), r(5, 0x000E, 0x5000)};
    v.cycles = 40;
    return v;
}

TEST(VectorRules, AddressErrorFrameIsASetBetweenRefusalAndVectorFetch)
{
    Expected e = expectationsOf(addressErrorVector());
    ASSERT_EQ(e.rules, unsigned(RULE_AE_FRAME));
    // The refused access and the idle period are no bus cycles, which leaves three writes and two
    // reads. The frame is the half-open range from 0 to 3.
    ASSERT_EQ(e.cycles.size(), 5u);
    EXPECT_EQ(e.frameBegin, 0u);
    EXPECT_EQ(e.frameEnd, 3u);
    EXPECT_EQ(e.refusedStart, 0);
    EXPECT_EQ(e.cycles[0].start, 12);
    EXPECT_EQ(e.cycles[3].start, 24);

    // Starts from the expected cycles, applies one change and returns the failure bits, so each
    // line below tests a single deviation. The shift says how many clocks early the core ran, and
    // is negative when it ran late.
    auto check = [&](std::function<void(std::vector<BusCycle> &)> change, i64 shift) {
        std::vector<BusCycle> got = e.cycles;
        change(got);
        Outcome o;
        compareBus(e, got, shift, o);
        return o.failures;
    };
    auto none = [](std::vector<BusCycle> &) {};
    EXPECT_EQ(check(none, 0), 0u);
    // The core's own order and a frame 2 cycles early are the rule's.
    EXPECT_EQ(check([](auto &g) {
                  // Address and data move together, so each word still goes to its own address and
                  // only the order differs.
                  std::swap(g[0].addr, g[1].addr);
                  std::swap(g[0].data, g[1].data);
                  for (int i = 0; i < 3; i++) g[i].start -= 2;
              }, 0), 0u);
    // Everything after the frame 2 cycles early: only with the shift measured.
    auto early = [](auto &g) { g[3].start -= 2, g[4].start -= 2; };
    // The reads start at 22 and 26, and the shift of 2 brings them back to the expected 24 and 28.
    EXPECT_EQ(check(early, 2), 0u);
    EXPECT_EQ(check(early, 0), unsigned(FAIL_BUS));
    // The shift has to match the cycles: with reads that are on time it is itself a mismatch.
    EXPECT_EQ(check(none, 2), unsigned(FAIL_BUS));
    auto late = [](auto &g) { g[3].start += 2, g[4].start += 2; };
    EXPECT_EQ(check(late, -2), 0u);
    EXPECT_EQ(check(late, 2), unsigned(FAIL_BUS));
    // Not relaxed: the words written, a write outside the frame's span, the reads.
    EXPECT_EQ(check([](auto &g) { g[1].data ^= 1; }, 0), unsigned(FAIL_BUS));
    // The frame must lie between the refusal at 0 and the vector fetch at 24; this line and the
    // next put a write on each of these limits.
    EXPECT_EQ(check([](auto &g) { g[2].start = 24; }, 0), unsigned(FAIL_BUS));
    EXPECT_EQ(check([](auto &g) { g[0].start = 0; }, 0), unsigned(FAIL_BUS));
    EXPECT_EQ(check([](auto &g) { g[3].start += 2; }, 0), unsigned(FAIL_BUS));
    EXPECT_EQ(check([](auto &g) { g.pop_back(); }, 0), unsigned(FAIL_BUS));
}

TEST(VectorRules, WithoutARefusalTheWritesKeepTheirOrder)
{
    Vector v = addressErrorVector();
    // An idle period as long as the refused access keeps all start times, so the missing refusal
    // is the only reason for the rule not to apply.
    v.transactions[0] = Transaction{0, 4};
    Expected e = expectationsOf(v);
    EXPECT_EQ(e.rules, 0u);
    std::vector<BusCycle> got = e.cycles;
    // The same exchange that passes under the address error rule above.
    std::swap(got[0].addr, got[1].addr);
    std::swap(got[0].data, got[1].data);
    Outcome o;
    compareBus(e, got, 0, o);
    EXPECT_EQ(o.failures, unsigned(FAIL_BUS));
}

} // namespace
