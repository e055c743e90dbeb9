// The core's debugger: guard lists, step target, Line-A traps, instruction
// log, vector names and jump.
#include "TestBus.h"
#include "QuarnDataflow.ipp"

#include <gtest/gtest.h>

#include <limits>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

constexpr u16 NOP = 0x4E71;

struct DebuggerTest : ::testing::Test {
    Quarn cpu;
    Debugger &dbg = cpu.debugger;

    void SetUp() override
    {
        bus().clear();
        bus().poke32(0, 0x00001000); // SSP
        bus().poke32(4, 0x00000400); // PC
        for (u32 a = 0x400; a < 0x440; a += 2) bus().poke16(a, NOP);
    }

    void run(int instructions)
    {
        for (int i = 0; i < instructions; i++) cpu.execute();
    }

    static std::vector<Guard> entries(const Guards &g)
    {
        std::vector<Guard> v;
        for (i64 i = 0; i < g.elements(); i++) v.push_back(*g.guardNr(i));
        return v;
    }
    static std::vector<u32> addrs(const Guards &g)
    {
        std::vector<u32> v;
        for (auto &e : entries(g)) v.push_back(e.addr);
        return v;
    }
};

bool same(const std::vector<Guard> &a, const std::vector<Guard> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].addr != b[i].addr || a[i].enabled != b[i].enabled || a[i].ignore != b[i].ignore)
            return false;
    return true;
}

//
// Guard lists
//

TEST_F(DebuggerTest, ListsGrowByDoublingAndKeepTheirFlag)
{
    struct List {
        Guards &guards;
        u32 bit;
    };
    List lists[] = {{dbg.breakpoints, State::CHECK_BP},
                    {dbg.watchpoints, State::CHECK_WP},
                    {dbg.catchpoints, State::CHECK_CP}};
    for (auto &l : lists) {
        SCOPED_TRACE(l.bit);
        cpu.flags = 0;
        EXPECT_EQ(l.guards.elements(), 0);
        EXPECT_EQ(l.guards.getCapacity(), 1);
        EXPECT_FALSE(l.guards.hit.has_value());

        const i64 capacities[] = {1, 2, 4, 4, 8};
        for (int i = 0; i < 5; i++) {
            l.guards.addGuard(u32(0x10 * (i + 1)));
            EXPECT_EQ(l.guards.getCapacity(), capacities[i]);
            EXPECT_EQ(cpu.flags, l.bit); // only its own bit
        }
        EXPECT_EQ(addrs(l.guards), (std::vector<u32>{0x10, 0x20, 0x30, 0x40, 0x50}));

        for (int i = 0; i < 5; i++) l.guards.removeGuard(u32(0x10 * (i + 1)));
        EXPECT_EQ(l.guards.elements(), 0);
        EXPECT_EQ(l.guards.getCapacity(), 8); // never shrinks
        EXPECT_EQ(cpu.flags, 0u);
    }
}

TEST_F(DebuggerTest, AddAndRemoveEdgeCases)
{
    auto &bp = dbg.breakpoints;
    bp.addGuard(0x100, 3);
    cpu.flags = 0;
    bp.addGuard(0x100, 0); // duplicate: nothing changes, flag untouched
    EXPECT_EQ(bp.elements(), 1);
    EXPECT_EQ(bp.guardAt(0x100)->ignore, 3);
    EXPECT_EQ(cpu.flags, 0u);

    bp.addGuard(0x200);
    bp.addGuard(0x300);
    cpu.flags = 0;
    bp.removeGuard(0x999); // absent: entries kept, flag follows the count
    EXPECT_EQ(addrs(bp), (std::vector<u32>{0x100, 0x200, 0x300}));
    EXPECT_EQ(cpu.flags, State::CHECK_BP);

    bp.removeGuardNr(0); // keeps the order of the rest
    EXPECT_EQ(addrs(bp), (std::vector<u32>{0x200, 0x300}));
    EXPECT_EQ(bp.guardAddr(1), std::optional<u32>(0x300));

    bp.moveGuard(0, 0x300); // taken: refused
    EXPECT_EQ(addrs(bp), (std::vector<u32>{0x200, 0x300}));
    bp.setIgnoreNr(0, 5);
    bp.setEnableNr(0, false);
    bp.moveGuard(0, 0x280);
    EXPECT_EQ(bp.guardAt(0x280)->ignore, 5);
    EXPECT_TRUE(bp.isDisabledAt(0x280));
    EXPECT_EQ(bp.guardAt(0x200), nullptr);

    bp.setEnableAll(false);
    EXPECT_TRUE(bp.isDisabledNr(1));
    bp.setEnableAt(0x300, true);
    EXPECT_TRUE(bp.isEnabledAt(0x300));
    EXPECT_FALSE(bp.isEnabledAt(0x999));
    EXPECT_FALSE(bp.isDisabledAt(0x999));

    bp.removeGuard(0x280);
    bp.removeGuard(0x300);
    EXPECT_FALSE(cpu.flags & State::CHECK_BP);
}

TEST_F(DebuggerTest, IndicesOutsideTheListNameNoGuard)
{
    auto &wp = dbg.watchpoints;
    wp.addGuard(0x10, 1);
    wp.addGuard(0x20, 2);
    wp.setEnableNr(1, false);
    const auto before = entries(wp);
    const u32 flagsBefore = cpu.flags;

    const i64 bad[] = {-1, -2, 2, 3, 1000, std::numeric_limits<i64>::min(),
                       std::numeric_limits<i64>::max()};
    for (i64 nr : bad) {
        SCOPED_TRACE(nr);
        EXPECT_EQ(wp.guardNr(nr), nullptr);
        EXPECT_FALSE(wp.guardAddr(nr).has_value());
        EXPECT_FALSE(wp.isEnabledNr(nr));
        EXPECT_FALSE(wp.isDisabledNr(nr));
        wp.setEnableNr(nr, true);
        wp.setEnableNr(nr, false);
        wp.setIgnoreNr(nr, 77);
        wp.moveGuard(nr, 0x30);
        wp.removeGuardNr(nr);
        EXPECT_TRUE(same(entries(wp), before));
        EXPECT_EQ(cpu.flags, flagsBefore);
    }
    // Both lookups answer false for an index without an entry.
    EXPECT_TRUE(wp.isEnabledNr(0));
    EXPECT_TRUE(wp.isDisabledNr(1));
}

TEST_F(DebuggerTest, IgnoreCountsAndDisabledGuards)
{
    auto &bp = dbg.breakpoints;
    bp.addGuard(0x500, 2);
    const bool arrivals[] = {false, false, true, true};
    for (bool expected : arrivals) EXPECT_EQ(dbg.checkBreakpoint(0x500), expected);
    ASSERT_TRUE(bp.hit.has_value());
    EXPECT_EQ(bp.hit->addr, 0x500u);

    bp.addGuard(0x600, 1);
    bp.setEnableAt(0x600, false);
    for (int i = 0; i < 3; i++) EXPECT_FALSE(dbg.checkBreakpoint(0x600));
    EXPECT_EQ(bp.guardAt(0x600)->ignore, 1);
    bp.setEnableAt(0x600, true);
    EXPECT_FALSE(dbg.checkBreakpoint(0x600));
    EXPECT_TRUE(dbg.checkBreakpoint(0x600));

    // A negative ignore count lets nothing pass.
    bp.addGuard(0x700, -4);
    EXPECT_EQ(bp.guardAt(0x700)->ignore, 0);
    bp.setIgnoreNr(2, -1);
    EXPECT_TRUE(dbg.checkBreakpoint(0x700));
}

TEST_F(DebuggerTest, WatchpointRanges)
{
    dbg.watchpoints.addGuard(0x1000);
    dbg.watchpoints.addGuard(0xFFFFFFFE);
    struct Case {
        u32 addr;
        u32 size;
        bool hit;
    };
    const Case cases[] = {
        {0x1000, 1, true},  {0x0FFF, 1, false}, {0x1001, 1, false},
        {0x0FFF, 2, true},  {0x1000, 2, true},  {0x0FFE, 2, false}, {0x1001, 2, false},
        {0x0FFD, 4, true},  {0x1000, 4, true},  {0x0FFC, 4, false}, {0x1001, 4, false},
        {0xFFFFFFFE, 1, true}, {0xFFFFFFFD, 4, false}, {0xFFFFFFFF, 2, false},
        {0xFFFFFFFE, 2, false}, // its end wraps to 0
    };
    for (const auto &c : cases)
        EXPECT_EQ(dbg.checkWatchpoint(c.addr, c.size), c.hit) << std::hex << c.addr << "/" << c.size;
}

TEST_F(DebuggerTest, OneAccessCanUseUpSeveralIgnoreCounts)
{
    auto &wp = dbg.watchpoints;
    wp.addGuard(0x100, 1);
    wp.addGuard(0x101, 1);
    wp.addGuard(0x102, 0);
    EXPECT_TRUE(dbg.checkWatchpoint(0x100, 4));
    EXPECT_EQ(wp.hit->addr, 0x102u);
    EXPECT_EQ(wp.guardAt(0x100)->ignore, 0);
    EXPECT_EQ(wp.guardAt(0x101)->ignore, 0);
    EXPECT_TRUE(dbg.checkWatchpoint(0x100, 4));
    EXPECT_EQ(wp.hit->addr, 0x100u); // the first match fires, the rest are not visited
}

TEST_F(DebuggerTest, WatchpointsFireOnRealBusAccesses)
{
    cpu.reset();
    dbg.watchpoints.addGuard(0x2001);
    cpu.readBus<C68000, DATA, Byte>(0x2000);
    EXPECT_TRUE(bus().watchpoints.empty());
    cpu.writeBus<C68000, DATA, Long>(0x1FFE, 0x12345678); // covers 0x1FFE-0x2001
    cpu.readBus<C68000, DATA, Byte>(0x2001);
    EXPECT_EQ(bus().watchpoints, (std::vector<u32>{0x1FFE, 0x2001}));

    // Program fetches count: the closing prefetch of the first NOP reads 0x404.
    bus().watchpoints.clear();
    dbg.watchpoints.addGuard(0x404);
    run(1);
    EXPECT_EQ(bus().watchpoints, (std::vector<u32>{0x404}));

    // A 68020 long access is tested once, at its unmasked first address.
    cpu.setModel(M68EC020);
    bus().watchpoints.clear();
    dbg.watchpoints.addGuard(0x01000003);
    cpu.readBus<C68020, DATA, Long>(0x01000000);
    EXPECT_EQ(bus().watchpoints, (std::vector<u32>{0x01000000}));
}

// On the 68020 every instruction word, immediate, absolute address word and
// operand passes the watchpoint test: with watchpoints on every word the hits
// come in the order of the accesses, and the program ends as it does without
// them.
TEST_F(DebuggerTest, WatchpointsOn68020InstructionWordsAndOperands)
{
    const u16 program[] = {
        0x203C, 0x1234, 0x5678,         // 400 move.l #$12345678,d0
        0x4C3C, 0x0800, 0x0000, 0x0003, // 406 muls.l #3,d0
        0x23C0, 0x0000, 0x2000,         // 40E move.l d0,$2000
        0x2239, 0x0000, 0x2000,         // 414 move.l $2000,d1
        0x4E71,                         // 41A nop
    };
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched);
        SetUp();
        for (size_t i = 0; i < std::size(program); i++) bus().poke16(u32(0x400 + 2 * i), program[i]);
        cpu.setModel(M68020);
        cpu.reset();
        if (watched) {
            for (u32 a = 0x400; a < 0x420; a += 2) dbg.watchpoints.addGuard(a);
            dbg.watchpoints.addGuard(0x2000);
        }
        run(5);
        EXPECT_EQ(cpu.reg.d[0], 0x369D0368u);
        EXPECT_EQ(cpu.reg.d[1], 0x369D0368u);
        EXPECT_EQ(bus().peek32(0x2000), 0x369D0368u);
        EXPECT_EQ(cpu.reg.pc, 0x41Cu);
        EXPECT_EQ(cpu.queue.irc, 0x4E71u);
        std::vector<u32> hits;
        if (watched)
            hits = {0x404, 0x406, 0x408,         // rest of the immediate, prefetch
                    0x40A, 0x40C, 0x40E, 0x410,  // extension word, immediate, prefetch
                    0x412, 0x414, 0x2000, 0x416, // rest of the address, write, prefetch
                    0x418, 0x41A, 0x2000, 0x41C, // rest of the address, read, prefetch
                    0x41E};                      // nop's prefetch
        EXPECT_EQ(bus().watchpoints, hits);
    }
}

TEST_F(DebuggerTest, BreakpointStopsBeforeItsInstructionOnce)
{
    dbg.breakpoints.addGuard(0x404);
    cpu.reset();
    EXPECT_TRUE(cpu.flags & State::CHECK_BP); // survives the reset
    run(1);
    EXPECT_TRUE(bus().breakpoints.empty());
    run(1);
    EXPECT_EQ(bus().breakpoints, (std::vector<u32>{0x404}));
    EXPECT_EQ(cpu.reg.pc0, 0x404u);
    run(3); // resuming runs the NOP at 0x404 without a second hit
    EXPECT_EQ(bus().breakpoints.size(), 1u);
    EXPECT_EQ(cpu.reg.pc0, 0x40Au);
}

TEST_F(DebuggerTest, BreakpointIgnoreCountOverRepeatedArrivals)
{
    cpu.reset();
    dbg.breakpoints.addGuard(0x402, 2);
    for (int pass = 0; pass < 4; pass++) {
        dbg.jump(0x400);
        run(1);
    }
    EXPECT_EQ(bus().breakpoints, (std::vector<u32>{0x402, 0x402}));
}

TEST_F(DebuggerTest, StepTargets)
{
    cpu.reset();
    run(1);

    // Step into stops after the very next instruction, wherever it is.
    dbg.stepInto();
    EXPECT_TRUE(cpu.flags & State::CHECK_BP);
    run(1);
    EXPECT_EQ(bus().stepTargets, (std::vector<u32>{0x404}));
    EXPECT_FALSE(dbg.stepTarget.has_value());
    EXPECT_FALSE(cpu.flags & State::CHECK_BP);
    run(2);
    EXPECT_EQ(bus().stepTargets.size(), 1u);

    // An address target answers once, when it is reached.
    dbg.stepTarget = 0x40C;
    cpu.flags |= State::CHECK_BP;
    EXPECT_FALSE(dbg.checkStepTarget(0x40A));
    run(2);
    EXPECT_EQ(bus().stepTargets, (std::vector<u32>{0x404, 0x40C}));
    EXPECT_FALSE(dbg.checkStepTarget(0x40C));

    // Step target and breakpoint on the same instruction: both hooks.
    dbg.breakpoints.addGuard(0x40E);
    dbg.stepInto();
    run(1);
    EXPECT_EQ(bus().stepTargets.back(), 0x40Eu);
    EXPECT_EQ(bus().breakpoints, (std::vector<u32>{0x40E}));
    EXPECT_TRUE(cpu.flags & State::CHECK_BP); // breakpoints remain
}

TEST_F(DebuggerTest, StepOverRunsACallThroughToItsReturn)
{
    bus().poke16(0x400, 0x4EB9); // jsr 0x420.l
    bus().poke32(0x402, 0x420);
    bus().poke16(0x424, 0x4E75); // rts after two nops
    cpu.reset();
    ASSERT_EQ(cpu.getPC(), 0x400u);

    dbg.stepOver();
    EXPECT_EQ(dbg.stepTarget, i64(0x406));
    EXPECT_TRUE(cpu.flags & State::CHECK_BP);
    run(3); // jsr, nop, nop
    EXPECT_TRUE(bus().stepTargets.empty());
    run(1); // rts
    EXPECT_EQ(bus().stepTargets, (std::vector<u32>{0x406}));
    EXPECT_FALSE(dbg.stepTarget.has_value());

    // A two-byte instruction: the next word, and only once.
    ASSERT_EQ(cpu.getPC(), 0x406u);
    dbg.stepOver();
    EXPECT_EQ(dbg.stepTarget, i64(0x408));
    run(3);
    EXPECT_EQ(bus().stepTargets, (std::vector<u32>{0x406, 0x408}));
}

TEST_F(DebuggerTest, StepTargetArmedBeforeResetWaitsForCheckBp)
{
    cpu.reset();
    dbg.stepInto();
    cpu.reset();
    EXPECT_FALSE(cpu.flags & State::CHECK_BP);
    run(2);
    EXPECT_TRUE(bus().stepTargets.empty());
    EXPECT_TRUE(dbg.stepTarget.has_value());
}

TEST_F(DebuggerTest, DebuggerResetDerivesTheFlags)
{
    dbg.breakpoints.addGuard(1);
    dbg.catchpoints.addGuard(4);
    cpu.flags = State::CHECK_WP | State::LOOPING;
    dbg.reset();
    EXPECT_EQ(cpu.flags, State::CHECK_BP | State::LOOPING);
    dbg.watchpoints.addGuard(2);
    dbg.breakpoints.removeGuard(1);
    dbg.reset();
    EXPECT_EQ(cpu.flags, State::CHECK_WP | State::LOOPING);
}

TEST_F(DebuggerTest, Catchpoints)
{
    auto &cp = dbg.catchpoints;
    cp.addGuard(32 + 1);
    cp.addGuard(4);
    EXPECT_TRUE(cpu.flags & State::CHECK_CP);
    EXPECT_TRUE(dbg.checkCatchpoint(33));
    EXPECT_EQ(cp.hit->addr, 33u);
    EXPECT_FALSE(dbg.checkCatchpoint(34));
    EXPECT_FALSE(dbg.checkCatchpoint(3));

    // The core's reset clears CHECK_CP, yet catchpoints are still answered.
    cpu.reset();
    EXPECT_FALSE(cpu.flags & State::CHECK_CP);
    EXPECT_TRUE(dbg.checkCatchpoint(4));

    cp.setEnableAt(4, false);
    EXPECT_FALSE(dbg.checkCatchpoint(4));
}

//
// Instruction log
//

TEST_F(DebuggerTest, LogRingWraps)
{
    EXPECT_EQ(dbg.loggedInstructions(), 0);
    EXPECT_EQ(dbg.logEntryRel(0), nullptr);
    EXPECT_EQ(dbg.logEntryAbs(0), nullptr);

    // Record number i carries i in PC.
    auto record = [&](int upTo) {
        for (int i = int(dbg.loggedInstructions()); i < upTo; i++) {
            cpu.reg.pc = u32(i);
            dbg.recordInstruction();
        }
    };
    record(4095);
    EXPECT_EQ(dbg.loggedInstructions(), 4095);
    record(4096);
    EXPECT_EQ(dbg.loggedInstructions(), 4096);
    EXPECT_EQ(dbg.logEntryAbs(0)->pc, 0u);

    cpu.reg.pc = 4096;
    dbg.recordInstruction();
    EXPECT_EQ(dbg.loggedInstructions(), 4096);
    EXPECT_EQ(dbg.logEntryRel(0)->pc, 4096u);   // overwrote slot 0
    EXPECT_EQ(dbg.logEntryAbs(0)->pc, 1u);      // the second one recorded
    EXPECT_EQ(dbg.logEntryRel(4095)->pc, 1u);
    EXPECT_EQ(dbg.logEntryAbs(4095)->pc, 4096u);

    for (i64 n : {i64(-1), i64(4096), i64(1) << 40, std::numeric_limits<i64>::min()}) {
        EXPECT_EQ(dbg.logEntryRel(n), nullptr) << n;
        EXPECT_EQ(dbg.logEntryAbs(n), nullptr) << n;
    }
}

TEST_F(DebuggerTest, LogOf5000)
{
    for (u32 i = 0; i < 5000; i++) {
        cpu.reg.pc = i;
        dbg.recordInstruction();
    }
    EXPECT_EQ(dbg.logEntryRel(0)->pc, 4999u);
    EXPECT_EQ(dbg.logEntryAbs(0)->pc, 904u);
    EXPECT_EQ(dbg.logEntryRel(10)->pc, 4989u);
    EXPECT_EQ(dbg.logEntryAbs(10)->pc, 914u);
}

TEST_F(DebuggerTest, ExecuteFeedsTheLogUntilReset)
{
    cpu.reset();
    dbg.enableLogging();
    cpu.reg.sr.x = true;
    run(3);
    ASSERT_EQ(dbg.loggedInstructions(), 3);
    EXPECT_EQ(dbg.logEntryRel(0)->pc, 0x404u);
    EXPECT_EQ(dbg.logEntryRel(0)->opcode, NOP);
    EXPECT_EQ(dbg.logEntryAbs(0)->pc, 0x400u);
    EXPECT_TRUE(dbg.logEntryAbs(0)->sr.x);
    EXPECT_TRUE(dbg.logEntryAbs(0)->sr.s);

    dbg.disableLogging();
    run(1);
    EXPECT_EQ(dbg.loggedInstructions(), 3);

    dbg.enableLogging();
    cpu.reset();
    EXPECT_FALSE(cpu.flags & State::LOGGING);
    run(2);
    EXPECT_EQ(dbg.loggedInstructions(), 3);
    EXPECT_EQ(dbg.logEntryRel(0)->pc, 0x404u); // kept across the reset

    dbg.enableLogging();
    run(1);
    EXPECT_EQ(dbg.loggedInstructions(), 4);
    EXPECT_EQ(dbg.logEntryRel(0)->pc, 0x404u);
    EXPECT_EQ(dbg.logEntryRel(1)->pc, 0x404u);
    EXPECT_FALSE(dbg.logEntryRel(0)->sr.x); // the reset cleared X
}

//
// Line-A traps
//

TEST_F(DebuggerTest, LineAKeys)
{
    LineATraps t;
    EXPECT_EQ(t.create(0x4E71, 0x100), 0xA000);
    EXPECT_EQ(t.create(0x4E75, 0x200), 0xA001);
    EXPECT_EQ(t.resolve(0xA000), 0x4E71);
    EXPECT_EQ(t.resolve(0xA001), 0x4E75);
    EXPECT_EQ(t.resolve(0xA002), 0xA002);
    EXPECT_EQ(t.resolve(0x1234), 0x1234);

    LineATraps u;
    EXPECT_EQ(u.create(0xA001, 0x4E71, 0x100), 0xA001);
    EXPECT_EQ(u.create(0x4E71, 0x104), 0xA000);
    EXPECT_EQ(u.create(0x4E71, 0x108), 0xA002);
}

// The exit hook follows every instruction that completes, one that takes its
// exception itself (TRAP) included; a fault that leaves the handler and a
// planted Line-A trap, whose instruction has yet to run, have none.
TEST_F(DebuggerTest, ExitHookFollowsCompletedInstructionsOnly)
{
    constexpr u16 TRAP0 = 0x4E40, MOVE_A0_D0 = 0x3010;
    const u16 key = dbg.lineATraps.create(NOP, 0x402);
    bus().poke16(0x402, key);
    bus().poke16(0x404, TRAP0);
    bus().poke32(32 * 4, 0x800);
    bus().poke16(0x800, MOVE_A0_D0);
    bus().poke32(3 * 4, 0x900);
    bus().poke16(0x900, NOP);
    cpu.reset();
    cpu.reg.a[0] = 0x801;
    bus().recordExits = true;

    const std::vector<std::pair<u32, std::vector<u16>>> steps = {
        {0x402, {NOP}},
        {0x402, {NOP}},              // the trap hands the saved word back
        {0x404, {NOP, NOP}},         // which runs as the instruction at 0x402
        {0x800, {NOP, NOP, TRAP0}},  // TRAP completes through its exception
        {0x900, {NOP, NOP, TRAP0}},  // the odd read leaves the handler
        {0x902, {NOP, NOP, TRAP0, NOP}},
    };
    for (std::size_t i = 0; i < steps.size(); i++) {
        run(1);
        EXPECT_EQ(cpu.reg.pc0, steps[i].first) << "step " << i;
        EXPECT_EQ(bus().instructionsLeft, steps[i].second) << "step " << i;
    }
    EXPECT_EQ(bus().instructionsEntered, 6);
    EXPECT_EQ(bus().lineAHits, (std::vector<u32>{0x402}));
}

TEST_F(DebuggerTest, LineATrapMatchesOnlyWhereItIsPlanted)
{
    u16 key = dbg.lineATraps.create(NOP, 0x402);
    EXPECT_TRUE(dbg.isLineATrap(key, 0x402));
    EXPECT_FALSE(dbg.isLineATrap(key, 0x400));
    EXPECT_FALSE(dbg.isLineATrap(key, 0x403));
    EXPECT_FALSE(dbg.isLineATrap(u16(key + 1), 0x402));

    // Planted at 0x402; the same key at 0x404 is the program's own Line-A call.
    bus().poke16(0x402, key);
    bus().poke16(0x404, key);
    bus().poke32(10 * 4, 0x800); // Line-A vector
    bus().poke16(0x800, NOP);
    bus().poke16(0x802, NOP);
    dbg.catchpoints.addGuard(10);
    cpu.reset();
    run(2);
    EXPECT_EQ(bus().lineAHits, (std::vector<u32>{0x402}));
    EXPECT_TRUE(bus().catchpoints.empty());
    EXPECT_EQ(bus().peek16(0x402), key);

    // Whether the replacement ran inside the Line-A step or runs next, the
    // program goes on at 0x404 without an exception.
    for (int i = 0; i < 2 && cpu.reg.pc0 < 0x404; i++) run(1);
    EXPECT_EQ(cpu.reg.pc0, 0x404u);
    EXPECT_FALSE(cpu.isHalted());
    EXPECT_TRUE(bus().catchpoints.empty());

    // The unplanted key takes the Line-A exception through vector 10.
    run(1);
    EXPECT_EQ(bus().lineAHits.size(), 1u);
    EXPECT_EQ(bus().catchpoints, (std::vector<u8>{10}));
}

void createTwice()
{
    LineATraps t;
    t.create(0xA005, 1, 0);
    t.create(0xA005, 2, 4);
}

void create513()
{
    LineATraps t;
    for (int i = 0; i < 513; i++) t.create(NOP, u32(i));
}

TEST_F(DebuggerTest, LineATrapCallerErrors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(LineATraps().create(0x4E71, 0x4E71, 0), "Debugger::isLineAInstr\\(key\\)");
    EXPECT_DEATH(createTwice(), "!traps.contains\\(key\\)");
    EXPECT_DEATH(create513(), "traps.size\\(\\) < 512");

    LineATraps t;
    u16 last = 0;
    for (int i = 0; i < 512; i++) last = t.create(NOP, u32(i));
    EXPECT_EQ(last, 0xA1FF);
}

//
// Vector names and jump
//

TEST_F(DebuggerTest, VectorNames)
{
    const std::pair<int, const char *> cases[] = {
        {0, "Reset SP"}, {1, "Reset PC"}, {2, "Bus error"}, {3, "Address error"},
        {4, "Illegal instruction"}, {5, "Division by zero"}, {6, "CHK instruction"},
        {7, "TRAPV instruction"}, {8, "Privilege violation"}, {9, "Trace"},
        {10, "Line A instruction"}, {11, "Line F instruction"}, {12, "Reserved"},
        {14, "Reserved"}, {15, "Uninitialized IRQ vector"}, {16, "Reserved"},
        {23, "Reserved"}, {24, "Spurious interrupt"}, {25, "Level 1 interrupt"},
        {27, "Level 3 interrupt"}, {31, "Level 7 interrupt"}, {32, "Trap #0"},
        {41, "Trap #9"}, {42, "Trap #10"}, {47, "Trap #15"}, {48, "Reserved"},
        {63, "Reserved"}, {64, "User interrupt vector"}, {200, "User interrupt vector"},
        {255, "User interrupt vector"},
    };
    for (auto [nr, name] : cases) EXPECT_EQ(Debugger::vectorName(u8(nr)), name) << nr;
    for (int nr = 0; nr < 256; nr++) EXPECT_FALSE(Debugger::vectorName(u8(nr)).empty());
}

TEST_F(DebuggerTest, JumpRefillsTheQueueWithThe68000Prefetch)
{
    bus().load(0x1234, {0x1111, 0x2222});
    for (int model : {M68000, M68020}) {
        SCOPED_TRACE(model);
        cpu.setModel(model);
        cpu.reset();
        i64 before = cpu.clock;
        dbg.jump(0x1235);
        EXPECT_EQ(cpu.reg.pc, 0x1234u);
        EXPECT_EQ(cpu.reg.pc0, 0x1234u);
        EXPECT_EQ(cpu.queue.ird, 0x1111);
        EXPECT_EQ(cpu.queue.irc, 0x2222);
        EXPECT_EQ(cpu.clock - before, 8);
    }
}

} // namespace
