// Program control, system and coprocessor instructions on the three cores:
// decoder registrations, cycle counts, fault records, RTE frame formats,
// the 68010 loop mode, STOP, Line-A traps, MOVEC, MOVES and the handlers of
// the units the core does not emulate.
#include "TestBus.h"
#include "TestConditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;
using zelvor::quarn::test::conditionHolds;

namespace {

// The regions are kept apart: vectors at 0 to 0xFF, the program at 0x1000, the handlers at 0x4000
// to 0x43FF, and the two stacks growing down from 0x6000 and 0x8000. The tests add their own
// conventions, with operands and jump targets around 0x2000 and hand-built stack frames at 0x7000.
// A moved constant must not let these areas meet.
constexpr u32 kProg = 0x1000;
constexpr u32 kSsp = 0x8000;
constexpr u32 kUsp = 0x6000;
// Exception vector n points to kHandlers + 16 n, so the PC tells the vector.
constexpr u32 kHandlers = 0x4000;

// A fresh core on the shared bus with a known memory image. Building a Rig clears the bus and
// rewrites vectors, handlers and program, so a test has to poke its own data after construction,
// and a second Rig built later destroys what the first one left in memory. entryCycles() does
// exactly that, which is why stack contents are read before it is called.
struct Rig {
    Quarn cpu;

    // The whole image has to be in place before cpu.reset(): reset takes the stack pointer from
    // address 0 and the PC from address 4, then fills the prefetch queue from the program. Words
    // poked over the first instruction afterwards would not reach queue.ird or queue.irc. The
    // model is set first so that reset already runs as that model. An empty program is enough for
    // tests that look at the decoder tables alone.
    explicit Rig(int model, const std::vector<u16> &prog = {}, u32 at = kProg)
    {
        bus().clear();
        bus().poke32(0, kSsp);
        bus().poke32(4, at);
        // Vectors 0 and 1 are the reset values written above, so the handlers start at 2. Vector
        // 47, for instance, points to 0x4000 + 0x2F0 = 0x42F0. Each 16-byte slot is filled with
        // eight NOPs, so the prefetch after an exception entry reads valid opcodes and a further
        // step stays inside the slot.
        for (u32 v = 2; v < 64; v++) {
            bus().poke32(4 * v, kHandlers + 16 * v);
            for (u32 i = 0; i < 16; i += 2) bus().poke16(kHandlers + 16 * v + i, 0x4E71);
        }
        bus().load(at, prog);
        cpu.setModel(model);
        cpu.reset();
    }

    // One step of the execute loop; the cycles it took.
    int step()
    {
        // The clock is 64 bits wide and keeps running over the life of the core, so only the
        // difference is narrowed to int. The count covers whatever execute() did in this step, an
        // exception entry included.
        const i64 c0 = cpu.clock;
        cpu.execute();
        return int(cpu.clock - c0);
    }
    // The handler of the opcode in queue.ird, called as the execute loop
    // would but without its fault handling, so a fault reaches the test.
    int dispatch() { return call(cpu.exec[cpu.queue.ird]); }
    // Handlers expect reg.pc to stand behind the opcode word already, so the step over it is done
    // here. The opcode passed is the prefetched queue.ird, which means the first program word must
    // fit the handler: register numbers come from it even when the handler is not the one
    // registered for that opcode. The returned cycles include an exception entry if the handler
    // makes one.
    int call(ExecHandler h)
    {
        cpu.reg.pc += 2;
        const i64 c0 = cpu.clock;
        (cpu.*h)(cpu.queue.ird);
        return int(cpu.clock - c0);
    }
    // The vector whose handler the core now runs, or -1.
    int vector() const
    {
        // The integer division accepts an address anywhere in a slot, not just its first word. A
        // PC of 0x41F0 gives 0x1F0 / 16 = 31, the level 7 autovector. An address outside the 64
        // slots gives -1, so a test that expected an exception fails clearly instead of reporting
        // a made-up vector.
        const u32 pc = cpu.reg.pc;
        return pc >= kHandlers && pc < kHandlers + 16 * 64 ? int((pc - kHandlers) / 16) : -1;
    }
    void user()
    {
        // USP has to be set first, because clearing the S bit makes the core load A7 from it. The
        // supervisor stack pointer is kept in reg.isp by the same switch, so a later exception
        // still pushes below kSsp. Writing 0 to SR also lowers the interrupt mask to 0.
        cpu.reg.usp = kUsp;
        cpu.setSR(0x0000);
    }
    // Cycles of an exception entry alone, measured on a fresh core of the model.
    static int entryCycles(int model, ExceptionType type, int number = 0)
    {
        // The entry is run on its own Rig, in the state a handler would leave: supervisor mode and
        // the PC behind the opcode. Subtracting the result from a step's cycles leaves the
        // handler's own share. Since this Rig overwrites the bus, callers must first finish
        // reading memory of the core they are testing.
        Rig r(model, {0x4E71, 0x4E71});
        r.cpu.reg.pc += 2;
        const i64 c0 = r.cpu.clock;
        r.cpu.execException(type, number);
        return int(r.cpu.clock - c0);
    }
};

// A 68020 instance of a handler template.
#define H20(name, instr, mode, size) ExecHandler(&Quarn::name<C68020, Instr::instr, Mode::mode, size>)

// Runs f and returns the AddressError it throws (fails the test if none).
ErrorFrame addressError(const std::function<void()> &f)
{
    // Only AddressError is caught. A bus error or a runtime error passes through and fails the
    // test with its own message. When nothing is thrown the failure is recorded and an empty frame
    // returned, so the caller's checks still run and may report further mismatches.
    try {
        f();
    } catch (const AddressError &e) {
        return e.frame;
    }
    ADD_FAILURE() << "no address error";
    return {};
}

//
// Decoder tables
//

template <Core C> ExecHandler illegalOf() { return &Quarn::execIllegal<C, Instr::ILLEGAL, Mode::IP, Unsized>; }

// Compares the function pointers in the execute table with the template instance expected for each
// core. This pins the template arguments too: a handler registered with the wrong addressing mode
// or size would often still run, but with wrong timing or operand fetches. On these two cores
// 0x60FF is a byte branch, whereas the 68020 table further down expects a long one.
TEST(ControlTable, RegistrationsOf68000And68010)
{
    struct Case {
        u16 op;
        ExecHandler h68000; // nullptr: illegal
        ExecHandler h68010;
    };
#define BOTH(name, instr, mode, size) \
    &Quarn::name<C68000, Instr::instr, Mode::mode, size>, &Quarn::name<C68010, Instr::instr, Mode::mode, size>
#define ONLY10(name, instr, mode, size) nullptr, &Quarn::name<C68010, Instr::instr, Mode::mode, size>
    const Case cases[] = {
        {0x6000, BOTH(execBra, BRA, IP, Word)},
        {0x6001, BOTH(execBra, BRA, IP, Byte)},
        {0x60FF, BOTH(execBra, BRA, IP, Byte)},
        {0x6100, BOTH(execBsr, BSR, IP, Word)},
        {0x61FE, BOTH(execBsr, BSR, IP, Byte)},
        {0x6201, BOTH(execBcc, BHI, IP, Byte)},
        {0x6700, BOTH(execBcc, BEQ, IP, Word)},
        {0x6E80, BOTH(execBcc, BGT, IP, Byte)},
        {0x6FFF, BOTH(execBcc, BLE, IP, Byte)},
        {0x50CF, BOTH(execDbcc, DBT, IP, Word)},
        {0x51C8, BOTH(execDbcc, DBF, IP, Word)},
        {0x5CCB, BOTH(execDbcc, DBGE, IP, Word)},
        {0x4ED0, BOTH(execJmp, JMP, AI, Long)},
        {0x4EFB, BOTH(execJmp, JMP, IXPC, Long)},
        {0x4EB9, BOTH(execJsr, JSR, AL, Long)},
        {0x4EAD, BOTH(execJsr, JSR, DI, Long)},
        {0x44FC, BOTH(execMoveToCcr, MOVETCCR, IM, Word)},
        {0x46C3, BOTH(execMoveToSr, MOVETSR, DN, Word)},
        {0x46FB, BOTH(execMoveToSr, MOVETSR, IXPC, Word)},
        {0x40C5, BOTH(execMoveSrRg, MOVEFSR, DN, Word)},
        {0x40F9, BOTH(execMoveSrEa, MOVEFSR, AL, Word)},
        {0x4E6A, BOTH(execMoveUspAn, MOVEUSP, IP, Long)},
        {0x4E62, BOTH(execMoveAnUsp, MOVEUSP, IP, Long)},
        {0x4E40, BOTH(execTrap, TRAP, IP, Long)},
        {0x4E4F, BOTH(execTrap, TRAP, IP, Long)},
        {0x4E70, BOTH(execReset, RESET, IP, Long)},
        {0x4E71, BOTH(execNop, NOP, IP, Long)},
        {0x4E72, BOTH(execStop, STOP, IP, Word)},
        {0x4E73, BOTH(execRte, RTE, IP, Long)},
        {0x4E75, BOTH(execRts, RTS, IP, Long)},
        {0x4E76, BOTH(execTrapv, TRAPV, IP, Long)},
        {0x4E77, BOTH(execRtr, RTR, IP, Long)},
        {0x42C0, ONLY10(execMoveCcrRg, MOVEFCCR, DN, Word)},
        {0x42D0, ONLY10(execMoveCcrEa, MOVEFCCR, AI, Word)},
        {0x42F9, ONLY10(execMoveCcrEa, MOVEFCCR, AL, Word)},
        {0x4848, ONLY10(execBkpt, BKPT, IP, Long)},
        {0x484F, ONLY10(execBkpt, BKPT, IP, Long)},
        {0x4E74, ONLY10(execRtd, RTD, IP, Long)},
        {0x4E7A, ONLY10(execMovecRcRx, MOVEC, IP, Long)},
        {0x4E7B, ONLY10(execMovecRxRc, MOVEC, IP, Long)},
        {0x0E10, ONLY10(execMoves, MOVES, AI, Byte)},
        {0x0E39, ONLY10(execMoves, MOVES, AL, Byte)},
        {0x0E60, ONLY10(execMoves, MOVES, PD, Word)},
        {0x0EB9, ONLY10(execMoves, MOVES, AL, Long)},
        {0x40C8, nullptr, nullptr}, // MOVE from SR to An
        {0x42C8, nullptr, nullptr},
        {0x42FA, nullptr, nullptr},
        {0x42FC, nullptr, nullptr},
        {0x0E00, nullptr, nullptr},
        {0x0E3A, nullptr, nullptr},
        {0x0EC0, nullptr, nullptr},
        {0x4AFC, nullptr, nullptr},
        {0x4E78, nullptr, nullptr},
        {0x4E7C, nullptr, nullptr},
        {0x4EC0, nullptr, nullptr}, // JMP Dn
        {0x4EE0, nullptr, nullptr}, // JMP -(An)
    };
#undef BOTH
#undef ONLY10
    Rig r0(M68000), r1(M68010);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.op);
        // A null entry stands for the illegal handler of the same core, not for an empty table
        // slot. So 0x42C0 must map to the illegal instance on the 68000 and to MOVE from CCR on
        // the 68010.
        EXPECT_TRUE(r0.cpu.exec[c.op] == (c.h68000 ? c.h68000 : illegalOf<C68000>()));
        EXPECT_TRUE(r1.cpu.exec[c.op] == (c.h68010 ? c.h68010 : illegalOf<C68010>()));
    }
    // DBcc twins sit in the loop table of both builds; branches have none.
    for (Rig *r : {&r0, &r1}) {
        // The instance is the C68010 one for both models, so the table contents alone do not tell
        // whether a core can loop. That the 68000 stays out of loop mode is checked by running a
        // loop in OnlyMinusFourOverABodyWithATwinEntersIt.
        EXPECT_TRUE(r->cpu.loop[0x51C8] == (&Quarn::execDbcc<C68010, Instr::DBF_LOOP, Mode::IP, Word>));
        EXPECT_TRUE(r->cpu.loop[0x50CF] == (&Quarn::execDbcc<C68010, Instr::DBT_LOOP, Mode::IP, Word>));
        EXPECT_TRUE(r->cpu.loop[0x5FC9] == (&Quarn::execDbcc<C68010, Instr::DBLE_LOOP, Mode::IP, Word>));
        EXPECT_TRUE(r->cpu.loop[0x6000] == nullptr);
        EXPECT_TRUE(r->cpu.loop[0x4E71] == nullptr);
    }
}

//
// Conditions
//

TEST(ControlConditions, BccFollowsEachConditionOnAllFlagCombinations)
{
    // Fields 2-15 are the fourteen Bcc (0 and 1 are BRA and BSR).
    for (int field = 2; field < 16; field++) {
        // The condition field sits in bits 8 to 11, so field 7 gives 0x6710, a BEQ.S. The
        // displacement counts from the word after the opcode: kProg + 2 + 0x10 = kProg + 0x12.
        const u16 op = u16(0x6000 | field << 8 | 0x10); // Bcc.S *+0x12
        // The five condition code bits X, N, Z, V and C give 32 combinations. The expected outcome
        // comes from conditionHolds(), the test side's own evaluation, so the core's condition
        // logic is not compared with itself. Each combination gets a new Rig because a taken
        // branch moves the PC and refills the queue.
        for (int flags = 0; flags < 32; flags++) {
            Rig r(M68000, {op});
            r.cpu.setSR(u16(0x2700 | flags));
            const int cycles = r.step();
            const bool taken = conditionHolds(field, u16(flags));
            SCOPED_TRACE(testing::Message() << "field " << field << " ccr " << flags);
            EXPECT_EQ(r.cpu.reg.pc, taken ? kProg + 0x12 : kProg + 2);
            EXPECT_EQ(cycles, taken ? 10 : 8);
            EXPECT_EQ(r.cpu.getSR() & 0x1F, flags); // no flag changes
        }
    }
}

//
// 68000 / 68010 cycle counts and results
//

struct StepCase {
    // One instruction run through the normal execute loop. The setup runs after reset, when the
    // first two program words are already prefetched, so it is meant for registers and operand
    // memory rather than for changing the instruction. An empty setup or check is skipped.
    const char *name;
    int model;
    std::vector<u16> prog;
    std::function<void(Quarn &)> setup;
    int cycles;
    u32 pc;                                   // reg.pc after the step
    std::function<void(const Quarn &)> check; // optional
};

void runSteps(const std::vector<StepCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " on model " << c.model);
        Rig r(c.model, c.prog);
        if (c.setup) c.setup(r.cpu);
        EXPECT_EQ(r.step(), c.cycles);
        EXPECT_EQ(r.cpu.reg.pc, c.pc);
        // pc0 is the address of the instruction about to run. After a completed step it must agree
        // with pc; if a handler moved only one of them, the next exception would stack a wrong
        // address.
        EXPECT_EQ(r.cpu.reg.pc0, c.pc);
        if (c.check) c.check(r.cpu);
    }
}

// Branch costs that differ between the two cores. An untaken branch is 2 cycles cheaper on the
// 68010, while a taken one costs 10 on both. An expired DBF goes the other way, 14 on the 68000
// and 16 on the 68010.
TEST(ControlTiming, BranchesAndDbccPerCore)
{
    auto zset = [](Quarn &q) { q.setSR(0x2704); };
    auto d0 = [](u32 v) { return [v](Quarn &q) { q.reg.d[0] = v; }; };
    auto d0is = [](u32 v) { return [v](const Quarn &q) { EXPECT_EQ(q.reg.d[0], v); }; };
    std::vector<StepCase> cases;
    for (int m : {M68000, M68010}) {
        const bool is00 = m == M68000;
        cases.push_back({"BNE.S not taken", m, {0x6610}, zset, is00 ? 8 : 6, kProg + 2, {}});
        // The displacement 0x0011 is odd, so taking this branch would raise an address error. Not
        // taken, the target must not be checked at all and the PC simply passes the displacement
        // word. The DBT and DBEQ cases below use the same odd value for the same reason.
        cases.push_back({"BNE.W not taken", m, {0x6600, 0x0011}, zset, is00 ? 12 : 10, kProg + 4, {}});
        cases.push_back({"BEQ.S taken", m, {0x6710}, zset, 10, kProg + 0x12, {}});
        cases.push_back({"BRA.W", m, {0x6000, 0x0100}, {}, 10, kProg + 0x102, {}});
        // The return address is the one behind the whole instruction, kProg + 4 here, because of
        // the displacement word, and kProg + 2 for the short form. The target still counts from
        // kProg + 2 in both.
        cases.push_back({"BSR.W", m, {0x6100, 0x0100}, {}, 18, kProg + 0x102, [](const Quarn &q) {
                             EXPECT_EQ(q.reg.a[7], kSsp - 4);
                             EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 4);
                         }});
        cases.push_back({"BSR.S", m, {0x6110}, {}, 18, kProg + 0x12,
                         [](const Quarn &) { EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 2); }});
        // BNE.S with the odd byte 0xFF is a plain not-taken branch when Z is set.
        cases.push_back({"BNE.S -1 not taken", m, {0x66FF}, zset, is00 ? 8 : 6, kProg + 2, {}});
        // The counter is the low word of the register alone. 0xABCD0005 becomes 0xABCD0004 and
        // branches; 0xABCD0000 becomes 0xABCDFFFF and falls through, with no borrow into the upper
        // half.
        cases.push_back({"DBF taken", m, {0x51C8, 0x0010}, d0(0xABCD0005), 10, kProg + 0x12, d0is(0xABCD0004)});
        cases.push_back({"DBF expired", m, {0x51C8, 0x0010}, d0(0xABCD0000), is00 ? 14 : 16, kProg + 4,
                         d0is(0xABCDFFFF)});
        // The loop ends when the counter goes from 0 to -1, not when it holds -1 beforehand.
        // Starting at 0xFFFF it becomes 0xFFFE and the branch is taken.
        cases.push_back({"DBF 0xFFFF", m, {0x51C8, 0x0010}, d0(0xFFFF), 10, kProg + 0x12, d0is(0xFFFE)});
        cases.push_back({"DBT", m, {0x50C8, 0x0011}, d0(7), is00 ? 12 : 10, kProg + 4, d0is(7)});
        cases.push_back({"DBEQ, Z set", m, {0x57C8, 0x0011}, [](Quarn &q) { q.setSR(0x2704); }, is00 ? 12 : 10,
                         kProg + 4, {}});
    }
    runSteps(cases);
}

TEST(ControlTiming, JumpsAndReturnsPerCore)
{
    auto a0 = [](Quarn &q) { q.reg.a[0] = 0x2000; };
    // Points A7 at 0x7000 and loads the words from there upwards, so the first word in the list is
    // the first one popped.
    auto stack = [](std::vector<u16> words) {
        return [words](Quarn &q) {
            q.reg.a[7] = 0x7000;
            bus().load(0x7000, words);
        };
    };
    auto a7is = [](u32 v) { return [v](const Quarn &q) { EXPECT_EQ(q.reg.a[7], v); }; };
    std::vector<StepCase> cases;
    for (int m : {M68000, M68010}) {
        cases.push_back({"JMP (A0)", m, {0x4ED0}, a0, 8, 0x2000, {}});
        cases.push_back({"JMP (d16,A0)", m, {0x4EE8, 0x0010}, a0, 10, 0x2010, {}});
        // Extension word 0x1002 selects D1 as a word index with displacement 2. The upper half
        // 0xFFFF of D1 must be ignored: 0x2000 + 0x0010 + 2 = 0x2012.
        cases.push_back({"JMP (d8,A0,D1.W)", m, {0x4EF0, 0x1002},
                         [](Quarn &q) { q.reg.a[0] = 0x2000; q.reg.d[1] = 0xFFFF0010; }, 14, 0x2012, {}});
        cases.push_back({"JMP abs.w", m, {0x4EF8, 0x2000}, {}, 10, 0x2000, {}});
        cases.push_back({"JMP abs.l", m, {0x4EF9, 0x0000, 0x2000}, {}, 12, 0x2000, {}});
        // The PC base of a PC-relative mode is the address of the extension word, not of the next
        // instruction. With displacement 0 the jump therefore lands on the extension word itself,
        // at kProg + 2.
        cases.push_back({"JMP (d16,PC) 0", m, {0x4EFA, 0x0000}, {}, 10, kProg + 2, {}});
        cases.push_back({"JSR (A0)", m, {0x4E90}, a0, 16, 0x2000,
                         [](const Quarn &) { EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 2); }});
        cases.push_back({"JSR (d16,A0)", m, {0x4EA8, 0x0010}, a0, 18, 0x2010,
                         [](const Quarn &) { EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 4); }});
        cases.push_back({"JSR abs.l", m, {0x4EB9, 0x0000, 0x2000}, {}, 20, 0x2000,
                         [](const Quarn &) { EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 6); }});
        cases.push_back({"JSR (d8,PC,D0.L)", m, {0x4EBB, 0x0800}, {}, 22, kProg + 2, {}});
        cases.push_back({"RTS", m, {0x4E75}, stack({0x0000, 0x2000}), 16, 0x2000, a7is(0x7004)});
        // The popped word 0xFF1F would change the trace, mode and mask bits if RTR loaded it
        // whole. SR keeps its upper byte 0x27, giving 0x271F. The pop takes 2 bytes for the flags
        // and 4 for the PC, 6 in all.
        cases.push_back({"RTR", m, {0x4E77}, stack({0xFF1F, 0x0000, 0x2000}), 20, 0x2000, [](const Quarn &q) {
                             EXPECT_EQ(q.reg.a[7], 0x7006u);
                             EXPECT_EQ(q.getSR(), 0x271F); // only the condition codes change
                         }});
        // The 68010 frame carries a fourth word with format and vector offset, hence 8 bytes and
        // 24 cycles against 6 and 20. The restored SR 0x0015 has S clear, so after the return A7
        // is the user stack pointer and the popped supervisor pointer has to be looked up in
        // reg.isp.
        cases.push_back({"RTE, 3-word frame", m, {0x4E73},
                         m == M68000 ? stack({0x0015, 0x0000, 0x2000}) : stack({0x0015, 0x0000, 0x2000, 0x0000}),
                         m == M68000 ? 20 : 24, 0x2000, [m](const Quarn &q) {
                             EXPECT_EQ(q.getSR(), 0x0015);
                             EXPECT_EQ(q.reg.isp, m == M68000 ? 0x7006u : 0x7008u);
                             EXPECT_EQ(q.reg.a[7], q.reg.usp);
                         }});
    }
    // The signed displacement is added after the return address is popped: 0x7000 + 4 - 2 = 0x7002
    // here, and 0x7000 + 4 + 8 = 0x700C in the next case.
    cases.push_back({"RTD #-2", M68010, {0x4E74, 0xFFFE}, stack({0x0000, 0x2000}), 16, 0x2000, a7is(0x7002)});
    cases.push_back({"RTD #8", M68010, {0x4E74, 0x0008}, stack({0x0000, 0x2000}), 16, 0x2000, a7is(0x700C)});
    runSteps(cases);
}

TEST(ControlTiming, SystemAndStatusMovesPerCore)
{
    auto a0 = [](u32 v) { return [v](Quarn &q) { q.reg.a[0] = v; }; };
    // The stored word is compared with the SR after the step. That works because MOVE from SR
    // changes no flag, so the value is the same before and after.
    auto memIsSr = [](u32 addr) { return [addr](const Quarn &q) { EXPECT_EQ(bus().peek16(addr), q.getSR()); }; };
    std::vector<StepCase> cases;
    for (int m : {M68000, M68010}) {
        const bool is00 = m == M68000;
        cases.push_back({"RESET", m, {0x4E70}, {}, is00 ? 132 : 130, kProg + 2, {}});
        cases.push_back({"NOP", m, {0x4E71}, {}, 4, kProg + 2, {}});
        cases.push_back({"TRAPV, V clear", m, {0x4E76}, {}, 4, kProg + 2, {}});
        // Just the low word 0x2715 of D1 may reach SR. It keeps S set, so the core stays on the
        // supervisor stack.
        cases.push_back({"MOVE.W D1,SR", m, {0x46C1}, [](Quarn &q) { q.reg.d[1] = 0x12342715; }, 12, kProg + 2,
                         [](const Quarn &q) { EXPECT_EQ(q.getSR(), 0x2715); }});
        cases.push_back({"MOVE.W #$2000,SR", m, {0x46FC, 0x2000}, {}, 16, kProg + 4, {}});
        cases.push_back({"MOVE.W (A0),SR", m, {0x46D0}, [](Quarn &q) { q.reg.a[0] = 0x2000; bus().poke16(0x2000, 0x2301); },
                         16, kProg + 2, [](const Quarn &q) { EXPECT_EQ(q.getSR(), 0x2301); }});
        // A word is read from memory although only five bits of it count: 0xFFFF sets X, N, Z, V
        // and C, and the upper byte of SR stays 0x27.
        cases.push_back({"MOVE.W -(A0),CCR", m, {0x44E0}, [](Quarn &q) { q.reg.a[0] = 0x2002; bus().poke16(0x2000, 0xFFFF); },
                         18, kProg + 2, [](const Quarn &q) { EXPECT_EQ(q.getSR(), 0x271F); }});
        cases.push_back({"MOVE.W D0,CCR (low byte only)", m, {0x44C0}, [](Quarn &q) { q.reg.d[0] = 0xFFFFFF17; },
                         12, kProg + 2, [](const Quarn &q) { EXPECT_EQ(q.getSR(), 0x2717); }});
        // A word move to a data register leaves the upper half alone, so 0xFFFFFFFF becomes
        // 0xFFFF2700.
        cases.push_back({"MOVE.W SR,D2", m, {0x40C2}, [](Quarn &q) { q.reg.d[2] = 0xFFFFFFFF; }, is00 ? 6 : 4,
                         kProg + 2, [](const Quarn &q) { EXPECT_EQ(q.reg.d[2], 0xFFFF2700u); }});
        cases.push_back({"MOVE.W SR,(A0)", m, {0x40D0}, a0(0x2000), is00 ? 12 : 10, kProg + 2, memIsSr(0x2000)});
        cases.push_back({"MOVE.W SR,(A0)+", m, {0x40D8}, a0(0x2000), 12, kProg + 2, [](const Quarn &q) {
                             EXPECT_EQ(q.reg.a[0], 0x2002u);
                             EXPECT_EQ(bus().peek16(0x2000), 0x2700);
                         }});
        cases.push_back({"MOVE.W SR,-(A0)", m, {0x40E0}, a0(0x2002), is00 ? 14 : 12, kProg + 2, memIsSr(0x2000)});
        cases.push_back({"MOVE.W SR,(d16,A0)", m, {0x40E8, 0x0010}, a0(0x2000), is00 ? 16 : 12, kProg + 4,
                         memIsSr(0x2010)});
        cases.push_back({"MOVE.W SR,abs.l", m, {0x40F9, 0x0000, 0x2000}, {}, is00 ? 20 : 16, kProg + 6,
                         memIsSr(0x2000)});
        cases.push_back({"MOVE USP,A3", m, {0x4E6B}, [](Quarn &q) { q.reg.usp = 0x1234; }, is00 ? 4 : 6, kProg + 2,
                         [](const Quarn &q) { EXPECT_EQ(q.reg.a[3], 0x1234u); }});
        // In supervisor mode A7 is the supervisor pointer, and writing it to USP must not switch
        // stacks. Both registers end up holding kSsp.
        cases.push_back({"MOVE A7,USP", m, {0x4E67}, {}, is00 ? 4 : 6, kProg + 2, [](const Quarn &q) {
                             EXPECT_EQ(q.reg.usp, kSsp);
                             EXPECT_EQ(q.reg.a[7], kSsp);
                         }});
    }
    // SR is 0x2704, but the destination receives 0x0004: the system byte is stored as zero and not
    // leaked through the CCR form. The upper half of D3 is still preserved.
    cases.push_back({"MOVE.W CCR,D3", M68010, {0x42C3}, [](Quarn &q) { q.reg.d[3] = 0xFFFFFFFF; q.setSR(0x2704); },
                     4, kProg + 2, [](const Quarn &q) { EXPECT_EQ(q.reg.d[3], 0xFFFF0004u); }});
    cases.push_back({"MOVE.W CCR,(A0)+", M68010, {0x42D8}, [](Quarn &q) { q.reg.a[0] = 0x2000; q.setSR(0x271F); },
                     12, kProg + 2, [](const Quarn &) { EXPECT_EQ(bus().peek16(0x2000), 0x001F); }});
    // The extension word holds the general register in its top four bits, with bit 15 choosing an
    // address register, and the control register code in the low twelve. 0x1801 is D1 with code
    // 0x801 (VBR), 0xA801 is A2 with the same code, and 0xF800 is A7 with code 0x800 (USP).
    cases.push_back({"MOVEC VBR,D1", M68010, {0x4E7A, 0x1801}, [](Quarn &q) { q.reg.vbr = 0x12345678; }, 12,
                     kProg + 4, [](const Quarn &q) { EXPECT_EQ(q.reg.d[1], 0x12345678u); }});
    cases.push_back({"MOVEC A2,VBR", M68010, {0x4E7B, 0xA801}, [](Quarn &q) { q.reg.a[2] = 0x400; }, 10, kProg + 4,
                     [](const Quarn &q) { EXPECT_EQ(q.reg.vbr, 0x400u); }});
    // The function code registers are three bits wide, so writing 0xFFFFFFFF leaves 7.
    cases.push_back({"MOVEC D0,SFC", M68010, {0x4E7B, 0x0000}, [](Quarn &q) { q.reg.d[0] = 0xFFFFFFFF; }, 10,
                     kProg + 4, [](const Quarn &q) { EXPECT_EQ(q.reg.sfc, 7u); }});
    cases.push_back({"MOVEC DFC,A7", M68010, {0x4E7A, 0xF001}, [](Quarn &q) { q.reg.dfc = 5; }, 12, kProg + 4,
                     [](const Quarn &q) { EXPECT_EQ(q.reg.a[7], 5u); }});
    cases.push_back({"MOVEC A7,USP", M68010, {0x4E7B, 0xF800}, {}, 10, kProg + 4,
                     [](const Quarn &q) { EXPECT_EQ(q.reg.usp, kSsp); }});
    runSteps(cases);
}

// Runs 42 combinations: seven addressing modes, three sizes and both directions. Within a mode the
// direction does not alter the cost, and a long operand adds 4 cycles to the byte or word count.
TEST(ControlTiming, Moves68010ByModeSizeAndDirection)
{
    struct Case {
        u16 eaBits;
        std::vector<u16> ext; // extension words of the effective address
        int byteWord, longCycles;
    };
    const Case cases[] = {
        {0x10, {}, 18, 22},                // (A0)
        {0x18, {}, 20, 24},                // (A0)+
        {0x20, {}, 20, 24},                // -(A0)
        {0x28, {0x0010}, 20, 24},          // (16,A0)
        {0x30, {0x1010}, 24, 28},          // (16,A0,D1.W)
        {0x38, {0x2000}, 20, 24},          // abs.w
        {0x39, {0x0000, 0x2000}, 24, 28},  // abs.l
    };
    for (const auto &c : cases) {
        for (int size : {0, 1, 2}) {
            for (bool toMemory : {false, true}) {
                // The size goes into bits 6 and 7 and the addressing mode into the low six, so a
                // long access through (A0) is 0x0E00 | 0x80 | 0x10 = 0x0E90. The second word names
                // D2, and its bit 11 gives the direction: 0x2800 writes memory, 0x2000 reads it.
                std::vector<u16> prog = {u16(0x0E00 | size << 6 | c.eaBits), u16(toMemory ? 0x2800 : 0x2000)};
                // The extension word of MOVES itself comes before those of the effective address.
                // That order is also why the expected PC is kProg + 4 plus 2 bytes for each
                // address word.
                prog.insert(prog.end(), c.ext.begin(), c.ext.end());
                Rig r(M68010, prog);
                r.cpu.reg.a[0] = 0x2004;
                r.cpu.reg.d[1] = 0;
                r.cpu.reg.d[2] = 0x11223344;
                SCOPED_TRACE(testing::Message() << "ea " << c.eaBits << " size " << size << " to memory " << toMemory);
                EXPECT_EQ(r.step(), size == 2 ? c.longCycles : c.byteWord);
                EXPECT_EQ(r.cpu.reg.pc, kProg + 4 + 2 * u32(c.ext.size()));
                EXPECT_EQ(r.cpu.fcSource, 0);
            }
        }
    }
}

// A level raised late in the instruction is seen only if the latch point is still ahead. Pairs of
// cases bracket that point: on the 68010 BSR.W a level raised at cycle 8 is latched and one raised
// at cycle 12 is not, whereas the 68000 still catches the one at 12.
TEST(ControlTiming, InterruptLevelIsLatchedOncePerBranch)
{
    // The pins change to level 5 at a given cycle of the instruction; the
    // level the instruction latched tells where its latch point lies.
    struct Case {
        const char *name;
        int model;
        std::vector<u16> prog;
        int raiseAt;
        bool latched;
    };
    const Case cases[] = {
        // BSR: s2, push (latch of the 68010 after the sync(4)), two refill reads.
        {"68000 BSR.W, raised in the push", M68000, {0x6100, 0x0010}, 8, true},
        {"68000 BSR.W, raised in the low word", M68000, {0x6100, 0x0010}, 12, true},
        {"68010 BSR.W, raised in the push", M68010, {0x6100, 0x0010}, 8, true},
        {"68010 BSR.W, raised in the low word", M68010, {0x6100, 0x0010}, 12, false},
        // BRA: s2, read, read (the second latches after its first 2 cycles).
        {"BRA.W, raised before the last read", M68000, {0x6000, 0x0010}, 6, true},
        {"BRA.W, raised inside the last read", M68010, {0x6000, 0x0010}, 9, false},
        // JSR (A0) on the 68010 latches in the push only.
        {"68010 JSR (A0), raised in the refill", M68010, {0x4E90}, 10, false},
        {"68000 JSR (A0), raised in the push", M68000, {0x4E90}, 6, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.model, c.prog);
        r.cpu.reg.a[0] = 0x2000;
        // Both the pins and the latched level have to start low, otherwise a stale level could
        // pass for one latched here. With reg.ipl at 0 the result can be read directly as 0 or 5.
        r.cpu.reg.ipl = 0;
        const i64 c0 = r.cpu.clock;
        // The callback runs as the clock advances and drives the pins from raiseAt onwards,
        // relative to the start of this instruction. Repeated calls are harmless since they set
        // the same level.
        bus().onClock = [&](Quarn &q, i64 clk) {
            if (clk - c0 >= c.raiseAt && clk - c0 < 100) q.setIPL(5);
        };
        r.dispatch();
        // The callback holds references to c0 and c, which end with this iteration, so it must be
        // removed before the next Rig starts clocking the bus.
        bus().onClock = nullptr;
        EXPECT_EQ(r.cpu.reg.ipl, c.latched ? 5 : 0);
    }
}

TEST(ControlTiming, StatusMovesReadTheNextWordTwice)
{
    // After the new SR or CCR is set the word behind the instruction is
    // fetched once without a latch, then again by the prefetch, which moves on.
    for (int model : {M68010, M68020}) {
        for (bool toSr : {false, true}) {
            Rig r(model, {u16(toSr ? 0x46C0 : 0x44C0), 0x4E71, 0x4E71});
            std::vector<u32> reads;
            std::vector<u8> fcs;
            // Records address and function code at the moment of each read. Reading the function
            // code later would show the final processor state and not the one in which the access
            // was made.
            bus().trace = [&](char kind, u32 addr, int, u32, i64) {
                if (kind == 'r') {
                    reads.push_back(addr);
                    fcs.push_back(r.cpu.readFC());
                }
            };
            // MOVE to SR drops to user mode: both reads are user program reads.
            r.cpu.reg.usp = kUsp;
            r.cpu.reg.d[0] = 0x0000;
            // The 68010 handler comes from the table, which also checks its registration. The
            // 68020 instance is named directly through H20, as in the other 68020 tests of this
            // file.
            const ExecHandler h = model == M68010 ? r.cpu.exec[r.cpu.queue.ird]
                                  : toSr          ? H20(execMoveToSr, MOVETSR, DN, Word)
                                                  : H20(execMoveToCcr, MOVETCCR, DN, Word);
            const int cycles = r.call(h);
            bus().trace = nullptr;
            EXPECT_EQ(reads, (std::vector<u32>{kProg + 2, kProg + 4})) << model;
            // D0 is 0, so MOVE to SR clears S before the fetches and both carry function code 2,
            // user program. MOVE to CCR leaves the mode alone and both carry 6, supervisor
            // program. An instance that fetched before applying the new SR would show 6 in the
            // first case.
            EXPECT_EQ(fcs, (std::vector<u8>(2, toSr ? 2 : 6))) << model;
            if (toSr) {
                EXPECT_EQ(r.cpu.reg.a[7], kUsp);
                EXPECT_EQ(r.cpu.reg.isp, kSsp);
                // The new SR lowers the mask from 7 to 0, so a level that was masked before may
                // now be due. The flag makes the execute loop look at the interrupt level again.
                EXPECT_TRUE(r.cpu.flags & State::CHECK_IRQ);
            }
            EXPECT_EQ(cycles, model == M68010 ? 12 : toSr ? 8 : 4);
        }
    }
}

//
// Fault records of the 68000 and 68010 paths
//

TEST(ControlFaults, AddressErrorRecords)
{
    // One fault per case, with the registers as the handler left them. The record matters because
    // the exception entry builds the stacked frame from it, and the register values matter because
    // the fault handler of a guest program sees them.
    struct Case {
        const char *name;
        int model;
        std::vector<u16> prog;
        std::function<void(Quarn &)> setup;
        u32 addr;   // fault address
        u32 pc;     // PC in the record
        u16 ssw;    // 68010 special status word
        bool write;
        std::function<void(const Quarn &)> check;
    };
    auto regs = [](u32 a0, u32 a7) {
        return [a0, a7](Quarn &q) {
            q.reg.a[0] = a0;
            q.reg.a[7] = a7;
        };
    };
    auto a7is = [](u32 v) { return [v](const Quarn &q) { EXPECT_EQ(q.reg.a[7], v); }; };
    // The low three bits of ssw are the function code: 6 for supervisor program, 5 for supervisor
    // data and 2 for user program. The two BSR.W cases with an odd A7 differ by core. The 68000
    // faults at the push address 0x7001 - 4 = 0x6FFD with A7 already lowered, while the 68010
    // reports the branch target kProg + 0x12 and leaves A7 alone. The DBF case starts with D0 = 0
    // and still faults on the odd target, with the counter not yet decremented.
    const Case cases[] = {
        {"BRA.S -1", M68000, {0x60FF}, {}, kProg + 1, kProg + 2, 6, false, {}},
        {"68000 BSR.W, odd A7", M68000, {0x6100, 0x0010}, regs(0, 0x7001), 0x6FFD, kProg + 2, 5, true, a7is(0x6FFD)},
        {"68010 BSR.W, odd A7", M68010, {0x6100, 0x0010}, regs(0, 0x7001), kProg + 0x12, kProg + 2, 5, true,
         [](const Quarn &q) {
             EXPECT_EQ(q.reg.a[7], 0x7001u);
             EXPECT_EQ(q.writeBuffer, 0);
         }},
        {"68010 BSR.S odd target", M68010, {0x6111}, {}, kProg + 0x13, kProg + 2, 6, false, a7is(kSsp)},
        {"DBF odd target", M68010, {0x51C8, 0x0011}, [](Quarn &q) { q.reg.d[0] = 0; }, kProg + 0x13, kProg + 4, 6,
         false, [](const Quarn &q) { EXPECT_EQ(q.reg.d[0], 0u); }},
        {"JMP (d16,A0) odd", M68010, {0x4EE8, 0x0011}, regs(0x2000, kSsp), 0x2011, kProg + 2, 6, false, {}},
        {"68000 JSR (d16,A0) odd", M68000, {0x4EA8, 0x0011}, regs(0x2000, kSsp), 0x2011, kProg + 4, 6, false,
         a7is(kSsp)},
        {"68010 JSR (A0) odd, A7 even", M68010, {0x4E90}, regs(0x2001, kSsp), 0x2001, kProg + 2, 6, false, {}},
        {"68010 JSR (A0) odd, A7 odd", M68010, {0x4E90}, regs(0x2001, 0x7001), 0x2001, kProg + 2, 0x2106, false,
         a7is(0x7001)},
        {"68010 JSR abs.w odd, A7 even", M68010, {0x4EB8, 0x2001}, regs(0, kSsp), 0x2001, kProg + 4, 6, false, {}},
        {"68010 JSR abs.w odd, A7 odd", M68010, {0x4EB8, 0x2001}, regs(0, 0x7001), 0x2001, kProg, 0x2106, false, {}},
        {"68010 JSR (d16,A0) odd, A7 even", M68010, {0x4EA8, 0x0001}, regs(0x2000, kSsp), 0x2001, kProg + 4, 0x2106,
         false, {}},
        {"68010 JSR (d16,A0) odd, A7 odd", M68010, {0x4EA8, 0x0001}, regs(0x2000, 0x7001), 0x2001, kProg + 2,
         0x2106, false, {}},
        {"68010 JSR (A0), A7 odd", M68010, {0x4E90, 0x4E71, 0x1234}, regs(0x2000, 0x7001), 0x6FFD, kProg + 2, 5, true,
         [](const Quarn &q) {
             // Unlike BSR on the same core, this JSR has already lowered A7 by 4 when the push
             // faults, and the recorded address is the push address. writeBuffer must be 0, so the
             // return address had not been placed there yet.
             EXPECT_EQ(q.reg.a[7], 0x6FFDu);
             EXPECT_EQ(q.writeBuffer, 0);
             EXPECT_EQ(q.queue.irc, 0x1234); // the word after E was fetched
         }},
        {"RTS, odd A7", M68010, {0x4E75}, regs(0, 0x7001), 0x7001, kProg + 2, 0x1105, false, a7is(0x7001)},
        {"RTS to odd PC", M68000, {0x4E75}, [](Quarn &q) { q.reg.a[7] = 0x7000; bus().poke32(0x7000, 0x2001); },
         0x2001, kProg + 2, 6, false, a7is(0x7004)},
        {"RTE to odd PC in user mode", M68010, {0x4E73},
         [](Quarn &q) {
             // The first word popped is the new SR, 0x0000. The core has left supervisor mode by
             // the time the odd PC 0x2001 is used, and so the record carries function code 2
             // instead of 6.
             q.reg.a[7] = 0x7000;
             bus().load(0x7000, {0x0000, 0x0000, 0x2001, 0x0000});
         },
         0x2001, kProg + 2, 2, false, [](const Quarn &q) { EXPECT_FALSE(q.reg.sr.s); }},
        {"68000 MOVE SR,(A0) odd reads first", M68000, {0x40D0}, regs(0x2001, kSsp), 0x2001, kProg + 2, 5, false, {}},
        {"68010 MOVE SR,(A0)+ odd", M68010, {0x40D8, 0x4E71}, regs(0x2001, kSsp), 0x2001, kProg + 4, 5, true,
         [](const Quarn &q) {
             // The value to be stored is already in the write buffer and A0 has been incremented
             // from 0x2001 to 0x2003 when the write faults. Neither is rolled back.
             EXPECT_EQ(q.writeBuffer, 0x2700);
             EXPECT_EQ(q.reg.a[0], 0x2003u);
             EXPECT_EQ(q.reg.pc0, kProg + 2); // the prefetch came first
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.model, c.prog);
        if (c.setup) c.setup(r.cpu);
        // dispatch() is used because step() would handle the error inside the core and turn it
        // into an exception entry, and the raw record could not be examined.
        const ErrorFrame f = addressError([&] { r.dispatch(); });
        EXPECT_EQ(f.addr, c.addr);
        EXPECT_EQ(f.pc, c.pc);
        EXPECT_EQ(f.ssw, c.ssw);
        // Bit 4 of the code is set for a read and clear for a write, so the sense is inverted
        // against c.write.
        EXPECT_EQ((f.code & 0x10) == 0, c.write);
        if (c.check) c.check(r.cpu);
    }
}

TEST(ControlFaults, MovesRestoresTheFunctionCodeOnEveryExit)
{
    // Function code of every bus access, as the bus's fault records see it.
    std::vector<u8> fcs;
    auto record = [&](Rig &r) {
        // Limited to the operand area at 0x2000 to 0x2FFF, so opcode fetches around 0x1000, which
        // use the normal function code, do not enter the list. The lambda refers to the Rig of the
        // current case and has to be cleared before that Rig is destroyed.
        bus().trace = [&fcs, &r](char, u32 addr, int, u32, i64) {
            if (addr >= 0x2000 && addr < 0x3000) fcs.push_back(r.cpu.readFC());
        };
    };
    struct Case {
        const char *name;
        u16 op, ext;
        u32 a0;
        bool refuse;       // the bus refuses the operand access
        int fc;            // function code of the operand access
        bool addressError; // else a bus error, or none when !refuse
    };
    const Case cases[] = {
        {"MOVES.W D0,(A0)", 0x0E50, 0x0800, 0x2000, false, 3, false},
        {"MOVES.L (A0),D0", 0x0E90, 0x0000, 0x2000, false, 1, false},
        {"MOVES.W D0,(A0) odd", 0x0E50, 0x0800, 0x2001, false, 3, true},
        {"MOVES.W (A0),D0 odd", 0x0E50, 0x0000, 0x2001, false, 1, true},
        {"MOVES.L D0,(A0) refused", 0x0E90, 0x0800, 0x2000, true, 3, false},
        {"MOVES.B (A0),D0 refused", 0x0E10, 0x0000, 0x2000, true, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fcs.clear();
        Rig r(M68010, {c.op, c.ext, 0x4E71});
        // The two registers hold different values so that a mix-up shows: a read must go out with
        // SFC = 1 and a write with DFC = 3. Both also differ from the processor's own supervisor
        // codes 5 and 6.
        r.cpu.reg.sfc = 1;
        r.cpu.reg.dfc = 3;
        r.cpu.reg.a[0] = c.a0;
        record(r);
        // Refuses reads and writes alike, but only in the operand area. The instruction itself
        // must still be fetched normally, so that the error arises while the substituted function
        // code is in force.
        if (c.refuse) bus().refuse = [](u32 addr, bool) { return addr >= 0x2000 && addr < 0x3000; };
        bool busError = false;
        ErrorFrame f;
        try {
            r.dispatch();
        } catch (const AddressError &e) {
            f = e.frame;
            EXPECT_TRUE(c.addressError);
        } catch (const BusError &e) {
            f = e.frame;
            busError = true;
        }
        EXPECT_EQ(busError, c.refuse);
        // When the access is faulted, the function code is taken from the low three bits of the
        // record. When it succeeds, the traced list must not be empty, because the loop that
        // follows would otherwise pass without having compared anything.
        if (c.addressError || c.refuse) EXPECT_EQ(f.code & 7, c.fc);
        else ASSERT_FALSE(fcs.empty());
        for (u8 fc : fcs) EXPECT_EQ(fc, c.fc);
        // Whatever happened, later accesses use the processor's own code again.
        EXPECT_EQ(r.cpu.fcSource, 0);
        // The Rig runs in supervisor mode, so the code is the supervisor bit 4 combined with fcl.
        // If an exit left fcSource set, the next fetch or the exception stacking would go out with
        // the guest's SFC or DFC.
        EXPECT_EQ(r.cpu.readFC(), 4 | r.cpu.fcl);
        bus().trace = nullptr;
    }
}

TEST(ControlFaults, MovesRegisterForms)
{
    struct Case {
        const char *name;
        int model;
        u16 op, ext;
        std::function<void(Quarn &)> setup;
        std::function<void(const Quarn &)> check;
    };
    const Case cases[] = {
        {"MOVES.L A0,(A0)+", M68010, 0x0E98, 0x8800, [](Quarn &q) { q.reg.a[0] = 0x2000; },
         [](const Quarn &q) {
             // The register stored is also the address register being incremented. The incremented
             // value 0x2004 is expected in memory, not the original 0x2000.
             EXPECT_EQ(bus().peek32(0x2000), 0x2004u);
             EXPECT_EQ(q.reg.a[0], 0x2004u);
         }},
        {"MOVES.B A7,-(A7)", M68010, 0x0E27, 0xF800, {},
         [](const Quarn &q) {
             // A byte access through A7 steps by 2 to keep the stack pointer even. The register is
             // stored after the decrement: kSsp - 2 is 0x7FFE, so the byte written is 0xFE.
             EXPECT_EQ(q.reg.a[7], kSsp - 2);
             EXPECT_EQ(bus().peek8(kSsp - 2), u8(kSsp - 2));
         }},
        {"MOVES.W (A0),A1", M68010, 0x0E50, 0x9000, [](Quarn &q) { q.reg.a[0] = 0x2000; bus().poke16(0x2000, 0x8001); },
         [](const Quarn &q) { EXPECT_EQ(q.reg.a[1], 0xFFFF8001u); }},
        {"MOVES.W (A0),D1", M68010, 0x0E50, 0x1000,
         [](Quarn &q) { q.reg.a[0] = 0x2000; q.reg.d[1] = 0xAAAAAAAA; bus().poke16(0x2000, 0x8001); },
         [](const Quarn &q) { EXPECT_EQ(q.reg.d[1], 0xAAAA8001u); }},
        {"MOVES.L (A2)+,A2", M68010, 0x0E9A, 0xA000,
         [](Quarn &q) { q.reg.a[2] = 0x2000; bus().poke32(0x2000, 0x12345678); },
         [](const Quarn &q) { EXPECT_EQ(q.reg.a[2], 0x12345678u); }},
        {"MOVES.W D3,(A0), low bits ignored", M68010, 0x0E50, 0x3FFF,
         [](Quarn &q) { q.reg.a[0] = 0x2000; q.reg.d[3] = 0x5555BEEF; },
         [](const Quarn &) { EXPECT_EQ(bus().peek16(0x2000), 0xBEEF); }},
    };
    // The Case table above also fixes how loads treat the destination. A word loaded into an
    // address register is sign-extended, 0x8001 becoming 0xFFFF8001, while a data register keeps
    // its upper half. For MOVES.L (A2)+,A2 the loaded value replaces the incremented address.
    // Extension word 0x3FFF still means D3 to memory, since the bits below bit 11 are ignored.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.model, {c.op, c.ext, 0x4E71});
        if (c.setup) c.setup(r.cpu);
        r.step();
        EXPECT_EQ(r.cpu.reg.pc, kProg + 4);
        c.check(r.cpu);
    }
}

//
// Exceptions raised by the handlers (68000 / 68010)
//

TEST(ControlExceptions, TrapsAndPrivilegeAndFormatErrors)
{
    // stackedPc separates two kinds of exception. TRAP and TRAPV store the address of the next
    // instruction, so a plain RTE continues behind them. Illegal, privilege, line-A, line-F and
    // format errors store the address of the offending instruction itself, so a handler can
    // inspect or emulate it.
    struct Case {
        const char *name;
        int model;
        std::vector<u16> prog;
        std::function<void(Rig &)> setup;
        int vector;
        u32 stackedPc;
        int handlerCycles; // cycles before the exception entry
        ExceptionType type;
    };
    auto user = [](Rig &r) { r.user(); };
    auto frame = [](std::vector<u16> words) {
        return [words](Rig &r) {
            r.cpu.reg.a[7] = 0x7000;
            bus().load(0x7000, words);
        };
    };
    const Case cases[] = {
        {"TRAP #15", M68000, {0x4E4F}, {}, 47, kProg + 2, 4, ExceptionType::TRAP},
        {"TRAP #0", M68010, {0x4E40}, {}, 32, kProg + 2, 4, ExceptionType::TRAP},
        {"TRAPV, V set", M68000, {0x4E76}, [](Rig &r) { r.cpu.setSR(0x2702); }, 7, kProg + 2, 4, ExceptionType::TRAPV},
        {"TRAPV, V set", M68010, {0x4E76}, [](Rig &r) { r.cpu.setSR(0x2702); }, 7, kProg + 2, 6, ExceptionType::TRAPV},
        {"ILLEGAL", M68000, {0x4AFC}, {}, 4, kProg, 0, ExceptionType::ILLEGAL},
        {"LINE-F", M68010, {0xF200}, {}, 11, kProg, 0, ExceptionType::LINEF},
        {"LINE-A", M68000, {0xA123}, {}, 10, kProg, 0, ExceptionType::LINEA},
        {"BKPT #3", M68010, {0x484B}, {}, 4, kProg, 0, ExceptionType::BKPT},
        {"MOVE from CCR on the 68000", M68000, {0x42C0}, {}, 4, kProg, 0, ExceptionType::ILLEGAL},
        {"RTD on the 68000", M68000, {0x4E74, 0x0000}, {}, 4, kProg, 0, ExceptionType::ILLEGAL},
        {"MOVEC CACR,D0 on the 68010", M68010, {0x4E7A, 0x0002}, {}, 4, kProg, 8, ExceptionType::ILLEGAL},
        {"MOVEC D0,MSP on the 68010", M68010, {0x4E7B, 0x0803}, {}, 4, kProg, 6, ExceptionType::ILLEGAL},
        {"user RTE", M68000, {0x4E73}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user STOP", M68010, {0x4E72, 0x2700}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user RESET", M68000, {0x4E70}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user MOVE to SR", M68000, {0x46FC, 0x2700}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user MOVE USP", M68010, {0x4E68}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user MOVE SR,D0 on the 68010", M68010, {0x40C0}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user MOVE SR,(A0) on the 68010", M68010, {0x40D0}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user MOVEC", M68010, {0x4E7A, 0x0801}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"user MOVES", M68010, {0x0E50, 0x0800}, user, 8, kProg, 0, ExceptionType::PRIVILEGE},
        {"RTE format 2", M68010, {0x4E73}, frame({0x2000, 0x0000, 0x2000, 0x2000}), 14, kProg, 16,
         ExceptionType::FORMAT_ERROR},
        {"RTE format 9", M68010, {0x4E73}, frame({0x2000, 0x0000, 0x2000, 0x9000}), 14, kProg, 16,
         ExceptionType::FORMAT_ERROR},
        {"RTE format 8, foreign internal state", M68010, {0x4E73},
         frame({0x2000, 0x0000, 0x2000, 0x8008, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0400}), 14, kProg, 36,
         ExceptionType::FORMAT_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " on model " << c.model);
        Rig r(c.model, c.prog);
        if (c.setup) c.setup(r);
        // This is the stack the frame will go to. In supervisor mode it is the current A7, which a
        // setup may have moved to 0x7000. In user mode the exception switches to the supervisor
        // stack, still at kSsp, and the user A7 would be the wrong base.
        const u32 sp = r.cpu.reg.sr.s ? r.cpu.reg.a[7] : kSsp;
        const int cycles = r.step();
        EXPECT_EQ(r.vector(), c.vector);
        // Both frames hold the PC at offset 2.
        const u32 frameSp = sp - (c.model == M68000 ? 6 : 8);
        // The stack has to be read before the next check, because entryCycles() builds another Rig
        // and with it clears the bus.
        EXPECT_EQ(bus().peek32(frameSp + 2), c.stackedPc);
        // Takes the cost of the bare entry off, leaving what the handler spent before raising the
        // exception. For TRAP the number is the low four bits of the opcode, so 0x4E4F gives 15
        // and vector 32 + 15 = 47.
        EXPECT_EQ(cycles - Rig::entryCycles(c.model, c.type, c.type == ExceptionType::TRAP ? c.prog[0] & 15 : 0),
                  c.handlerCycles);
    }
}

TEST(ControlExceptions, Rte68010FormatErrorFlags)
{
    // The 68010 sets N from bit 15 of a rejected format word, clears Z and V.
    for (u16 format : {0x2000, 0x9000, 0xF000}) {
        Rig r(M68010, {0x4E73});
        r.cpu.reg.a[7] = 0x7000;
        bus().load(0x7000, {0x2700, 0x0000, 0x2000, format});
        // 0x2717 has X, Z, V and C set and N clear, so every bit the rejection touches starts out
        // opposite to its expected result in at least one case. Format 0x9000 should stack flags
        // 0x08 | 0x11 = 0x19, and format 0x2000 just 0x11. The SR in the rejected frame, 0x2700,
        // must not be used.
        r.cpu.setSR(0x2717);
        r.step();
        const u16 stackedSr = bus().peek16(r.cpu.reg.a[7]);
        EXPECT_EQ(stackedSr & 0x1F, (format & 0x8000 ? 0x08 : 0) | 0x11) << std::hex << format;
        // The new 8-byte frame lies directly below the old one. Had RTE popped the rejected frame
        // first, A7 would end higher than 0x6FF8.
        EXPECT_EQ(r.cpu.reg.a[7], 0x7000u - 8) << "the frame is not popped";
    }
}

TEST(ControlExceptions, Rte68010AcceptsItsOwnFaultFrame)
{
    // A format-8 frame as the core's own address-error entry writes it is
    // accepted, costs 124 cycles, and pops 58 bytes.
    Rig r(M68010, {0x4E73});
    r.cpu.reg.a[7] = 0x7000;
    // The low twelve bits of the format word are the vector offset, and 0x00C is vector 3, address
    // error. Only the first four words are loaded, the rest stays as the cleared bus left it.
    // A8-format frame spans 29 words, which gives the 58 bytes popped below.
    bus().load(0x7000, {0x2015, 0x0000, 0x2000, 0x800C});
    EXPECT_EQ(r.step(), 124);
    EXPECT_EQ(r.cpu.reg.pc, 0x2000u);
    EXPECT_EQ(r.cpu.getSR(), 0x2015);
    EXPECT_EQ(r.cpu.reg.a[7], 0x7000u + 58);
}

//
// STOP and Line-A traps
//

TEST(ControlStop, StopWaitsForAnInterruptAboveTheMask)
{
    Rig r(M68000, {0x4E72, 0x2700, 0x4E71});
    // STOP loads its operand into SR, moves the PC behind itself and then idles. While it waits,
    // each step costs 2 cycles, so the clock keeps running for the rest of the machine.
    EXPECT_EQ(r.step(), 4);
    EXPECT_TRUE(r.cpu.isStopped());
    EXPECT_EQ(r.cpu.reg.pc, kProg + 4);
    r.cpu.setIPL(4); // masked
    for (int i = 0; i < 5; i++) EXPECT_EQ(r.step(), 2);
    EXPECT_TRUE(r.cpu.isStopped());
    // Level 7 gets through even with the mask at 7, unlike level 4 before it. One step latches the
    // level and the next one takes it, so checking after a single step would still find the core
    // stopped. The vector is 24 + 7 = 31.
    r.cpu.setIPL(7);
    r.step(); // latched
    r.step(); // taken
    EXPECT_FALSE(r.cpu.isStopped());
    EXPECT_EQ(r.vector(), 31);
    EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), kProg + 4);
}

TEST(ControlStop, StopInterruptAndUserModeExits)
{
    {
        Rig r(M68000, {0x4E72, 0x2000, 0x4E71});
        // The level is already on the pins before STOP runs, and STOP lowers the mask from 7 to 0.
        // The core must still enter the stopped state first and leave it two steps later. The
        // stacked PC is behind the STOP, so the return does not stop again. Level 4 is vector 28.
        r.cpu.setIPL(4);
        r.step();
        EXPECT_TRUE(r.cpu.isStopped());
        r.step();
        r.step();
        EXPECT_FALSE(r.cpu.isStopped());
        EXPECT_EQ(r.vector(), 28);
        EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), kProg + 4);
    }
    {
        // STOP #0 from supervisor mode: the next step is a privilege violation at the STOP.
        Rig r(M68010, {0x4E72, 0x0000, 0x4E71});
        r.step();
        EXPECT_FALSE(r.cpu.reg.sr.s);
        const int cycles = r.step();
        EXPECT_FALSE(r.cpu.isStopped());
        EXPECT_EQ(r.vector(), 8);
        EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), kProg);
        // The second step costs 4 cycles on top of the bare privilege entry. This check comes last
        // because entryCycles() rebuilds the bus memory the previous line reads.
        EXPECT_EQ(cycles, 4 + Rig::entryCycles(M68010, ExceptionType::PRIVILEGE));
    }
}

TEST(ControlLineA, DebuggerTrapRunsTheSavedWordInPlace)
{
    // The key sits over MOVE.W #$1234,D1, whose immediate stays in memory.
    Rig r(M68000, {0xA000, 0x1234, 0x4E71, 0xA000});
    // Registers the trap as key 0xA000, original opcode 0x323C and address kProg. The address is
    // part of the match, which is why the second 0xA000 at kProg + 6 is treated differently.
    r.cpu.debugger.lineATraps.create(0xA000, 0x323C, kProg);
    // This step only exchanges the prefetched opcode and costs 4 cycles. The PC stays, memory
    // still holds the key, and queue.ird now holds 0x323C, so the next step executes the original
    // MOVE with its immediate taken from the queue as usual.
    EXPECT_EQ(r.step(), 4);
    EXPECT_EQ(bus().lineAHits, std::vector<u32>{kProg});
    EXPECT_EQ(r.cpu.reg.pc, kProg);
    EXPECT_EQ(r.cpu.queue.ird, 0x323C);
    EXPECT_EQ(bus().peek16(kProg), 0xA000);
    r.step();
    EXPECT_EQ(r.cpu.reg.d[1] & 0xFFFF, 0x1234u);
    EXPECT_EQ(r.cpu.reg.pc, kProg + 4);
    r.step(); // NOP
    // The same key elsewhere is an ordinary Line-A instruction.
    r.step();
    EXPECT_EQ(r.vector(), 10);
    EXPECT_EQ(bus().lineAHits.size(), 1u);
}

//
// 68010 loop mode, on a program assembled with m68k-linux-gnu-as -m68010:
//
//   start:  lea     src(%pc),%a0        41fa 001c
//           lea     dst(%pc),%a1        43fa 0020
//           moveq   #3,%d0              7003
//   1:      move.w  (%a0)+,(%a1)+       32d8
//           dbra    %d0,1b              51c8 fffc
//           lea     dst(%pc),%a0        41fa 0014
//           moveq   #2,%d1              7202
//   2:      clr.w   (%a0)+              4258
//           dbra    %d1,2b              51c9 fffc
//           nop                         4e71
//   src:    .word   0x1111,0x2222,0x3333,0x4444
//   dst:    .word   0,0,0,0
//

const std::vector<u16> kLoopProgram = {
    0x41fa, 0x001c, 0x43fa, 0x0020, 0x7003, 0x32d8, 0x51c8, 0xfffc, 0x41fa, 0x0014, 0x7202, 0x4258,
    0x51c9, 0xfffc, 0x4e71, 0x1111, 0x2222, 0x3333, 0x4444, 0x0000, 0x0000, 0x0000, 0x0000};

// Traces the first loop of the program, which starts at kProg + 0xA. D0 starts at 3, so the body
// runs four times: once in normal mode and three times in loop mode. The data begins at kProg +
// 0x1E, with the destination at kProg + 0x26.
TEST(ControlLoopMode, CopyLoopRunsFromTheQueue)
{
    Rig r(M68010, kLoopProgram);
    int fetches = 0;
    bus().trace = [&](char kind, u32 addr, int, u32, i64) {
        // The bound keeps the reads of the source words at kProg + 0x1E and above out of the
        // count, since those are operand accesses and continue in loop mode.
        if (kind == 'r' && addr < kProg + 0x1E) fetches++;
    };
    for (int i = 0; i < 3; i++) r.step(); // LEA, LEA, MOVEQ

    // First pass in normal mode; the DBRA sees -4 and a body with a twin.
    r.step();
    EXPECT_FALSE(r.cpu.flags & State::LOOPING);
    // The pass that enters loop mode is charged like a normal taken DBRA. Afterwards the queue
    // holds the pair itself, the body in ird and the DBRA in irc, and the loop runs by swapping
    // the two instead of fetching.
    EXPECT_EQ(r.step(), 10);
    EXPECT_TRUE(r.cpu.flags & State::LOOPING);
    EXPECT_EQ(r.cpu.queue.ird, 0x32D8);
    EXPECT_EQ(r.cpu.queue.irc, 0x51C8);

    // Three more passes without a single instruction fetch.
    fetches = 0;
    // The first DBRA has already taken D0 from 3 to 2. The passes here bring it to 1, to 0 and
    // then to 0xFFFF, so the third one expires.
    for (int pass = 0; pass < 3; pass++) {
        EXPECT_EQ(r.cpu.reg.pc0, kProg + 0xA);
        r.step(); // the MOVE twin
        EXPECT_EQ(r.cpu.queue.ird, 0x51C8);
        const int cycles = r.step(); // the DBRA twin
        if (pass < 2) {
            EXPECT_EQ(cycles, 6);
            EXPECT_TRUE(r.cpu.flags & State::LOOPING);
            EXPECT_EQ(fetches, 0);
        } else {
            // Counter expiry: loopModeDelay (2) + the refill.
            EXPECT_EQ(cycles, 10);
            EXPECT_FALSE(r.cpu.flags & State::LOOPING);
            // The counter was never reset inside the loop, so these two reads are the only
            // instruction fetches of the three passes. They refill the queue with the words behind
            // the DBRA, which the loop had displaced.
            EXPECT_EQ(fetches, 2);
        }
    }
    EXPECT_EQ(r.cpu.reg.pc, kProg + 0x10);
    EXPECT_EQ(r.cpu.reg.d[0] & 0xFFFF, 0xFFFFu);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(bus().peek16(kProg + 0x26 + 2 * i), bus().peek16(kProg + 0x1E + 2 * i));
    bus().trace = nullptr;
}

TEST(ControlLoopMode, ClearLoopExpiresTwoCyclesLater)
{
    Rig r(M68010, kLoopProgram);
    // Starts in the middle of the program. Both PCs and both queue words have to be set together,
    // because the core executes what is in the queue and not what memory holds at the PC.
    r.cpu.reg.pc = r.cpu.reg.pc0 = kProg + 0x10;
    r.cpu.queue.ird = 0x41FA;
    r.cpu.queue.irc = 0x0014;
    r.step(); // LEA dst
    r.step(); // MOVEQ #2
    r.step(); // CLR.W (A0)+
    r.step(); // DBRA: enters loop mode
    ASSERT_TRUE(r.cpu.flags & State::LOOPING);
    r.step();
    EXPECT_EQ(r.step(), 6);
    r.step();
    // The CLR twin leaves a delay of 4 where the copy loop had 2. The expiring DBRA charges that
    // delay plus 8 cycles for leaving the loop, 12 in total against 10, and then puts the delay
    // back to 2.
    EXPECT_EQ(r.cpu.loopModeDelay, 4);
    EXPECT_EQ(r.step(), 12); // 4 left by the CLR twin + 8
    EXPECT_EQ(r.cpu.loopModeDelay, 2);
    EXPECT_FALSE(r.cpu.flags & State::LOOPING);
    EXPECT_EQ(r.cpu.reg.pc, kProg + 0x1C);
}

TEST(ControlLoopMode, ExitDelayCarriesOverFromAnEarlierLoop)
{
    // A delay another loop left behind is charged by the next expiry in loop
    // mode, whatever that loop's body is.
    Rig r(M68010, kLoopProgram);
    // The delay is a property of the core and not of the loop. The copy loop would normally expire
    // in 10 cycles; with 4 preset it takes 4 + 8 = 12, and the delay returns to 2 afterwards.
    r.cpu.loopModeDelay = 4;
    for (int i = 0; i < 5; i++) r.step();
    ASSERT_TRUE(r.cpu.flags & State::LOOPING);
    for (int i = 0; i < 5; i++) r.step();
    EXPECT_EQ(r.step(), 12);
    EXPECT_EQ(r.cpu.loopModeDelay, 2);
}

TEST(ControlLoopMode, LoopEndsWhenTheConditionTurnsTrue)
{
    // TST.W (A0)+ / DBEQ over 1, 2, 0: the zero ends the loop in loop mode.
    Rig r(M68010, {0x4A58, 0x57C8, 0xFFFC, 0x4E71});
    // The three words decide the flow. 1 enters loop mode and takes D0 from 10 to 9, 2 repeats in
    // loop mode and takes it to 8, and 0 sets Z so that DBEQ ends the loop before decrementing.
    bus().load(0x2000, {1, 2, 0});
    r.cpu.reg.a[0] = 0x2000;
    r.cpu.reg.d[0] = 10;
    r.step();
    r.step();
    ASSERT_TRUE(r.cpu.flags & State::LOOPING);
    r.step();
    EXPECT_EQ(r.step(), 6);
    r.step();
    EXPECT_EQ(r.step(), 12);
    EXPECT_FALSE(r.cpu.flags & State::LOOPING);
    EXPECT_EQ(r.cpu.reg.pc, kProg + 6);
    EXPECT_EQ(r.cpu.reg.d[0], 8u); // the last pass does not count
    EXPECT_EQ(r.cpu.loopModeDelay, 2);
}

TEST(ControlLoopMode, TstLongTwinLeavesNoExitDelay)
{
    Rig r(M68010, {0x4A98, 0x51C8, 0xFFFC, 0x4E71});
    r.cpu.reg.a[0] = 0x2000;
    r.cpu.reg.d[0] = 1;
    r.step();
    r.step();
    ASSERT_TRUE(r.cpu.flags & State::LOOPING);
    r.step();
    // The long TST twin sets the delay to 0, so the expiring DBF costs 8 cycles, the bare exit.
    // The exit still stores 2 again, and a later loop does not inherit the 0.
    EXPECT_EQ(r.cpu.loopModeDelay, 0);
    EXPECT_EQ(r.step(), 8);
    EXPECT_EQ(r.cpu.loopModeDelay, 2);
    EXPECT_EQ(r.cpu.reg.pc, kProg + 6);
}

TEST(ControlLoopMode, OnlyMinusFourOverABodyWithATwinEntersIt)
{
    struct Case {
        const char *name;
        // The displacement counts from the word after the DBcc opcode, so -4 points to the single
        // word in front of the DBcc. The body must be a one-word instruction with an entry in the
        // loop table, and the branch must be taken. DBT fails the last condition: its condition
        // always holds, so it falls through.
        std::vector<u16> prog; // loop body at kProg, DBcc after it
        bool entered;
    };
    const Case cases[] = {
        {"DBF -4 over MOVE.W (A0)+,(A1)+", {0x32D8, 0x51C8, 0xFFFC}, true},
        {"DBF -6 over two NOPs", {0x4E71, 0x32D8, 0x51C8, 0xFFFA}, false},
        {"DBF -4 over NOP", {0x4E71, 0x51C8, 0xFFFC}, false},
        {"DBF -4 over MOVE.W (A0)+,D1", {0x3218, 0x51C8, 0xFFFC}, false},
        {"DBT -4", {0x32D8, 0x50C8, 0xFFFC}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(M68010, c.prog);
        r.cpu.reg.a[0] = 0x2000;
        r.cpu.reg.a[1] = 0x3000;
        r.cpu.reg.d[0] = 5;
        // Each body instruction is one word long and the last two words are the DBcc with its
        // displacement. The loop therefore takes one step for a three-word program and two for a
        // four-word one, stopping in front of the DBcc. D0 = 5 keeps the counter from expiring
        // there.
        for (size_t i = 0; i + 2 < c.prog.size(); i++) r.step();
        r.step(); // the DBcc
        EXPECT_EQ(bool(r.cpu.flags & State::LOOPING), c.entered);
    }
    // The 68000 never loops.
    Rig r(M68000, {0x32D8, 0x51C8, 0xFFFC});
    r.cpu.reg.d[0] = 5;
    r.step();
    r.step();
    EXPECT_FALSE(r.cpu.flags & State::LOOPING);
}

TEST(ControlLoopMode, InterruptLeavesLoopModeAndTheLoopResumes)
{
    Rig r(M68010, kLoopProgram);
    r.cpu.reg.d[0] = 0;
    for (int i = 0; i < 5; i++) r.step();
    ASSERT_TRUE(r.cpu.flags & State::LOOPING);
    // The loop was entered with the mask at 7. Lowering it before raising level 3 makes the
    // interrupt eligible while the core is in loop mode, where no fetch from memory takes place.
    // Level 3 is vector 27.
    r.cpu.setSR(0x2000);
    r.cpu.setIPL(3);
    r.step(); // MOVE twin; the DBcc twin latches the level
    r.step();
    r.step(); // interrupt
    EXPECT_FALSE(r.cpu.flags & State::LOOPING);
    EXPECT_EQ(r.vector(), 27);
    // The stacked address must be a real instruction of the loop, because the queue contents are
    // lost with the exception and the return has to fetch the pair again.
    const u32 back = bus().peek32(r.cpu.reg.a[7] + 2);
    // Taken between two instructions of the pair: at the body or at the DBcc.
    ASSERT_TRUE(back == kProg + 0xA || back == kProg + 0xC);

    // The handler returns; the pair runs once in normal mode, then the next
    // taken DBRA enters loop mode again.
    r.cpu.setIPL(0);
    bus().poke16(kHandlers + 16 * 27, 0x4E73);
    // The core has already prefetched the NOPs of the handler slot, so patching memory alone would
    // have no effect. The PCs and both queue words are set to the RTE and the NOP behind it.
    r.cpu.reg.pc = r.cpu.reg.pc0 = kHandlers + 16 * 27;
    r.cpu.queue.ird = 0x4E73;
    r.cpu.queue.irc = 0x4E71;
    r.step(); // RTE
    EXPECT_EQ(r.cpu.reg.pc, back);
    if (back == kProg + 0xA) r.step(); // MOVE, normal mode
    EXPECT_FALSE(r.cpu.flags & State::LOOPING);
    r.step(); // DBRA
    EXPECT_TRUE(r.cpu.flags & State::LOOPING);
}

//
// 68020 instances, called directly
//

struct Case020 {
    // A handler instance run through Rig::call(), which bypasses the decoder table. The cycles
    // include the exception entry when the handler raises one, and pc is then a vec() address. The
    // model comes last with a default, so most cases can leave it out of their initialiser.
    const char *name;
    ExecHandler h;
    std::vector<u16> prog;
    std::function<void(Rig &)> setup;
    int cycles; // the handler's own charge (the 68020 bus is free)
    u32 pc;     // reg.pc after, or the handler of the vector taken
    std::function<void(const Rig &)> check;
    int model = M68020;
};

void run020(const std::vector<Case020> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " on model " << c.model);
        Rig r(c.model, c.prog);
        if (c.setup) c.setup(r);
        // Calling the instance directly lets it fault into the test if it throws. Since the size,
        // mode and core are template arguments, the program words supply register numbers,
        // displacements and extension words.
        EXPECT_EQ(r.call(c.h), c.cycles);
        EXPECT_EQ(r.cpu.reg.pc, c.pc);
        EXPECT_EQ(r.cpu.reg.pc0, c.pc);
        if (c.check) c.check(r);
    }
}


// Expected PC after an exception, the inverse of Rig::vector(): vec(14) is 0x4000 + 0xE0 = 0x40E0.
u32 vec(int n) { return kHandlers + 16 * u32(n); }

// The 68020 does not fault on odd branch targets, so kProg + 0x13 is a valid result here while the
// same DBF raises an address error on the 68010 above. The long forms mark themselves with the
// byte 0xFF and take a 32-bit displacement: 0x00010000 leads to kProg + 2 + 0x10000.
TEST(Control020, BranchesAndDbcc)
{
    auto zset = [](Rig &r) { r.cpu.setSR(0x2704); };
    auto d0 = [](u32 v) { return [v](Rig &r) { r.cpu.reg.d[0] = v; }; };
    // An expired DBF borrows nothing from the upper half on this core either. D0 = 0x10000 has a
    // low word of 0, so it becomes 0x1FFFF and the PC moves on to kProg + 4.
    const std::vector<Case020> cases = {
        {"BRA.S", H20(execBra, BRA, IP, Byte), {0x6010}, {}, 10, kProg + 0x12, {}},
        {"BRA.L", H20(execBra, BRA, IP, Long), {0x60FF, 0x0001, 0x0000}, {}, 10, kProg + 0x10002, {}},
        {"BRA.S odd", H20(execBra, BRA, IP, Byte), {0x6011}, {}, 10, kProg + 0x13, {}},
        {"BEQ.W taken", H20(execBcc, BEQ, IP, Word), {0x6700, 0x0100}, zset, 6, kProg + 0x102, {}},
        {"BNE.S not taken", H20(execBcc, BNE, IP, Byte), {0x6610}, zset, 4, kProg + 2, {}},
        {"BNE.W not taken", H20(execBcc, BNE, IP, Word), {0x6600, 0x0100}, zset, 6, kProg + 4, {}},
        {"BNE.L not taken", H20(execBcc, BNE, IP, Long), {0x66FF, 0x0000, 0x0100}, zset, 6, kProg + 6, {}},
        {"BSR.L", H20(execBsr, BSR, IP, Long), {0x61FF, 0x0000, 0x0100}, {}, 7, kProg + 0x102,
         [](const Rig &r) {
             EXPECT_EQ(r.cpu.reg.a[7], kSsp - 4);
             EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 6);
         }},
        {"BSR.S", H20(execBsr, BSR, IP, Byte), {0x6110}, {}, 7, kProg + 0x12,
         [](const Rig &) { EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 2); }},
        {"DBF taken", H20(execDbcc, DBF, IP, Word), {0x51C8, 0x0010}, d0(3), 6, kProg + 0x12, {}},
        {"DBF expired", H20(execDbcc, DBF, IP, Word), {0x51C8, 0x0010}, d0(0x10000), 10, kProg + 4,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.d[0], 0x1FFFFu); }},
        {"DBT", H20(execDbcc, DBT, IP, Word), {0x50C8, 0x0010}, d0(3), 6, kProg + 4,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.d[0], 3u); }},
        {"DBF odd target, no fault", H20(execDbcc, DBF, IP, Word), {0x51C8, 0x0011}, d0(3), 6, kProg + 0x13, {}},
    };
    run020(cases);
}

TEST(Control020, JumpsReturnsAndModules)
{
    auto a0 = [](Rig &r) { r.cpu.reg.a[0] = 0x2001; };
    auto stack = [](std::vector<u16> words) {
        return [words](Rig &r) {
            r.cpu.reg.a[7] = 0x7000;
            bus().load(0x7000, words);
        };
    };
    // Odd targets are accepted by JMP and RTS as well. Extension word 0x0C01 selects D0 as a long
    // index scaled by 4 with displacement 1, so 0x2000 + 4 * 4 + 1 = 0x2011. CALLM and RTM charge
    // their cycles and step over their words, and CALLM is expected to leave A7 unchanged, so no
    // module frame remains on the stack.
    const std::vector<Case020> cases = {
        {"JMP (A0) odd", H20(execJmp, JMP, AI, Long), {0x4ED0}, a0, 4, 0x2001, {}},
        {"JMP (d16,A0)", H20(execJmp, JMP, DI, Long), {0x4EE8, 0x000F}, a0, 5, 0x2010, {}},
        {"JMP (d8,A0,D0.L*4)", H20(execJmp, JMP, IX, Long), {0x4EF0, 0x0C01},
         [](Rig &r) { r.cpu.reg.a[0] = 0x2000; r.cpu.reg.d[0] = 4; }, 7, 0x2011, {}},
        {"JSR abs.l", H20(execJsr, JSR, AL, Long), {0x4EB9, 0x0000, 0x2000}, {}, 4, 0x2000,
         [](const Rig &) { EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 6); }},
        {"JSR (d16,PC)", H20(execJsr, JSR, DIPC, Long), {0x4EBA, 0x0100}, {}, 5, kProg + 0x102,
         [](const Rig &) { EXPECT_EQ(bus().peek32(kSsp - 4), kProg + 4); }},
        {"RTS", H20(execRts, RTS, IP, Long), {0x4E75}, stack({0x0000, 0x2001}), 10, 0x2001, {}},
        {"RTR", H20(execRtr, RTR, IP, Long), {0x4E77}, stack({0x0011, 0x0000, 0x2000}), 14, 0x2000,
         [](const Rig &r) { EXPECT_EQ(r.cpu.getSR(), 0x2711); }},
        {"RTD #4", H20(execRtd, RTD, IP, Long), {0x4E74, 0x0004}, stack({0x0000, 0x2000}), 10, 0x2000,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.a[7], 0x7008u); }},
        {"CALLM #4,(A0)", H20(execCallm, CALLM, AI, Long), {0x06D0, 0x0004, 0x4E71},
         [](Rig &r) { r.cpu.reg.a[0] = 0x2000; }, 64, kProg + 4,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.a[7], kSsp); }},
        {"CALLM #0,(8,A1)", H20(execCallm, CALLM, DI, Long), {0x06E9, 0x0000, 0x0008, 0x4E71},
         [](Rig &r) {
             r.cpu.reg.a[1] = 0x2000;
             // The operand of CALLM is read as a byte, so the size filter picks that access out
             // from the instruction fetches. It must use the evaluated address 0x2000 + 8. The
             // trace is removed again in the check of this case.
             bus().trace = [](char kind, u32 addr, int size, u32, i64) {
                 if (kind == 'r' && size == 1) {
                     EXPECT_EQ(addr, 0x2008u);
                 }
             };
         },
         65, kProg + 6, [](const Rig &) { bus().trace = nullptr; }},
        {"RTM A3", H20(execRtm, RTM, IP, Long), {0x06CB}, {}, 19, kProg + 2, {}},
    };
    run020(cases);
}

TEST(Control020, RteFrames)
{
    auto stack = [](std::vector<u16> words) {
        return [words](Rig &r) {
            r.cpu.reg.a[7] = 0x7000;
            bus().load(0x7000, words);
        };
    };
    auto a7is = [](u32 v) { return [v](const Rig &r) { EXPECT_EQ(r.cpu.reg.a[7], v); }; };
    std::vector<u16> formatB = {0x2000, 0x0000, 0x2000, 0xB008};
    // A format B frame is 46 words long. The zero words behind the four header words stand in for
    // the internal state, and A7 must end 92 bytes higher.
    formatB.resize(46, 0);
    // The frame length follows from the format in the top four bits: 8 bytes for format 0, 12 for
    // format 2. A format 1 frame is dropped and the next one read, at 8 extra cycles each, so two
    // of them before a format 0 give 20 + 16 cycles and move A7 by 24 bytes to 0x7018. Format 8
    // belongs to the 68010 and is a format error here.
    const std::vector<Case020> cases = {
        {"format 0", H20(execRte, RTE, IP, Long), {0x4E73}, stack({0x2000, 0x0000, 0x2001, 0x0000}), 20, 0x2001,
         a7is(0x7008)},
        {"format 2", H20(execRte, RTE, IP, Long), {0x4E73}, stack({0x2000, 0x0000, 0x2000, 0x2014, 0, 0x1000}), 20,
         0x2000, a7is(0x700C)},
        {"format B", H20(execRte, RTE, IP, Long), {0x4E73}, stack(formatB), 20, 0x2000, a7is(0x7000 + 92)},
        {"two throwaway frames, then format 0", H20(execRte, RTE, IP, Long), {0x4E73},
         stack({0x2000, 0x0000, 0x0000, 0x1064, 0x2000, 0x0000, 0x0000, 0x1064, 0x2000, 0x0000, 0x2000, 0x0000}),
         20 + 2 * 8, 0x2000, a7is(0x7018)},
        {"format 8 on the 68020", H20(execRte, RTE, IP, Long), {0x4E73}, stack({0x2000, 0x0000, 0x2000, 0x8008}), 4,
         vec(14), [](const Rig &r) { EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), kProg); }},
        {"user mode", H20(execRte, RTE, IP, Long), {0x4E73}, [](Rig &r) { r.user(); }, 34, vec(8), {}},
    };
    run020(cases);

    // Memory full of throwaway frames ends in a format error, not in an endless instruction.
    Rig r(M68020, {0x4E73});
    r.cpu.reg.a[7] = 0x7000;
    // Lays down 128 throwaway frames of 8 bytes. At 8 cycles each, walking through them all would
    // cost 1024, so the upper bound of 1000 shows that the handler gives up before the end.
    for (u32 a = 0x7000; a < 0x7400; a += 8) bus().load(a, {0x2000, 0x0000, 0x2000, 0x1000});
    const int cycles = r.call(H20(execRte, RTE, IP, Long));
    EXPECT_EQ(r.vector(), 14);
    EXPECT_GT(cycles, 4);
    EXPECT_LT(cycles, 1000);
}

TEST(Control020, TrapsAndSystem)
{
    auto vset = [](Rig &r) { r.cpu.setSR(0x2702); };
    auto stackedPcIs = [](u32 v) { return [v](const Rig &r) { EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), v); }; };
    // The conditional traps consume their operand words whether or not they trap: TRAPF.L goes on
    // at kProg + 6, and a taken TRAPVS.L stacks that same address. A user mode STOP must raise the
    // privilege violation without stopping the core.
    const std::vector<Case020> cases = {
        {"TRAP #15", H20(execTrap, TRAP, IP, Long), {0x4E4F}, {}, 20, vec(47), stackedPcIs(kProg + 2)},
        {"TRAPV clear", H20(execTrapv, TRAPV, IP, Long), {0x4E76}, {}, 4, kProg + 2, {}},
        {"TRAPV set", H20(execTrapv, TRAPV, IP, Long), {0x4E76}, vset, 20, vec(7),
         [](const Rig &r) {
             // The word at offset 6 combines format 2 with the vector offset, 0x2000 | 0x1C =
             // 0x201C. Format 2 adds a long word holding the address of the trapping instruction,
             // since the stacked PC already points behind it.
             EXPECT_EQ(bus().peek16(r.cpu.reg.a[7] + 6), 0x2000 | 7 * 4); // frame with the instruction address
             EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 8), kProg);
         }},
        {"TRAPF.L", H20(execTrapcc, TRAPF, IP, Long), {0x51FB, 0x1234, 0x5678}, {}, 8, kProg + 6, {}},
        {"TRAPF.W", H20(execTrapcc, TRAPF, IP, Word), {0x51FA, 0x1234}, {}, 6, kProg + 4, {}},
        {"TRAPF", H20(execTrapcc, TRAPF, IP, Byte), {0x51FC}, {}, 4, kProg + 2, {}},
        {"TRAPT", H20(execTrapcc, TRAPT, IP, Byte), {0x50FC}, {}, 20, vec(7), stackedPcIs(kProg + 2)},
        {"TRAPVS.L taken", H20(execTrapcc, TRAPVS, IP, Long), {0x59FB, 0x1234, 0x5678}, vset, 20, vec(7),
         stackedPcIs(kProg + 6)},
        {"TRAPVS.W not taken", H20(execTrapcc, TRAPVS, IP, Word), {0x59FA, 0x1234}, {}, 6, kProg + 4, {}},
        {"ILLEGAL", H20(execIllegal, ILLEGAL, IP, Unsized), {0x4AFC}, {}, 20, vec(4), stackedPcIs(kProg)},
        {"LINE-F", H20(execLineF, LINE_F, IP, Unsized), {0xF200}, {}, 34, vec(11), stackedPcIs(kProg)},
        {"LINE-A", H20(execLineA, LINE_A, IP, Unsized), {0xA000}, {}, 20, vec(10), stackedPcIs(kProg)},
        {"BKPT", H20(execBkpt, BKPT, IP, Long), {0x484B}, {}, 20, vec(4), stackedPcIs(kProg)},
        {"STOP", H20(execStop, STOP, IP, Word), {0x4E72, 0x2000}, {}, 8, kProg + 4,
         [](const Rig &r) { EXPECT_TRUE(r.cpu.isStopped()); }},
        {"user STOP", H20(execStop, STOP, IP, Word), {0x4E72, 0x2000}, [](Rig &r) { r.user(); }, 34, vec(8),
         [](const Rig &r) { EXPECT_FALSE(r.cpu.isStopped()); }},
        {"RESET", H20(execReset, RESET, IP, Long), {0x4E70}, {}, 518, kProg + 2, {}},
        {"NOP", H20(execNop, NOP, IP, Long), {0x4E71}, {}, 2, kProg + 2, {}},
        {"NOP after a penalty", H20(execNop, NOP, IP, Long), {0x4E71}, [](Rig &r) { r.cpu.cp = 50; }, 2, kProg + 2, {}},
    };
    run020(cases);
}

TEST(Control020, StatusRegisterMoves)
{
    auto a0 = [](Rig &r) { r.cpu.reg.a[0] = 0x2000; };
    const std::vector<Case020> cases = {
        {"MOVE D0,CCR", H20(execMoveToCcr, MOVETCCR, DN, Word), {0x44C0}, {}, 4, kProg + 2, {}},
        {"MOVE #,CCR", H20(execMoveToCcr, MOVETCCR, IM, Word), {0x44FC, 0x001F}, {}, 6, kProg + 4,
         [](const Rig &r) { EXPECT_EQ(r.cpu.getSR(), 0x271F); }},
        {"MOVE -(A0),CCR", H20(execMoveToCcr, MOVETCCR, PD, Word), {0x44E0}, a0, 9, kProg + 2,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.a[0], 0x1FFEu); }},
        {"MOVE (d8,PC,Xn),SR", H20(execMoveToSr, MOVETSR, IXPC, Word), {0x46FB, 0x0000}, {}, 15, kProg + 4, {}},
        {"MOVE #,SR with M and T0", H20(execMoveToSr, MOVETSR, IM, Word), {0x46FC, 0x7700},
         [](Rig &r) { r.cpu.reg.msp = 0x5000; }, 10, kProg + 4,
         [](const Rig &r) {
             // 0x7700 sets T0, S and M with mask 7. Setting M in supervisor mode switches from the
             // interrupt stack to the master stack, so A7 becomes the 0x5000 prepared in MSP and
             // the former A7 is saved in ISP.
             EXPECT_EQ(r.cpu.getSR(), 0x7700);
             EXPECT_EQ(r.cpu.reg.a[7], 0x5000u);
             EXPECT_EQ(r.cpu.reg.isp, kSsp);
         }},
        {"MOVE SR,D1", H20(execMoveSrRg, MOVEFSR, DN, Word), {0x40C1}, {}, 8, kProg + 2,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.d[1], 0x2700u); }},
        {"MOVE CCR,(A0)+", H20(execMoveCcrEa, MOVEFCCR, PI, Word), {0x42D8}, a0, 8, kProg + 2,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.a[0], 0x2002u); }},
        {"MOVE SR,-(A0)", H20(execMoveSrEa, MOVEFSR, PD, Word), {0x40E0}, a0, 13, kProg + 2,
         [](const Rig &) { EXPECT_EQ(bus().peek16(0x1FFE), 0x2700); }},
        {"MOVE SR,(d8,A0,Xn)", H20(execMoveSrEa, MOVEFSR, IX, Word), {0x40F0, 0x0000}, a0, 15, kProg + 4, {}},
        {"user MOVE SR,D0", H20(execMoveSrRg, MOVEFSR, DN, Word), {0x40C0}, [](Rig &r) { r.user(); }, 34, vec(8), {}},
        {"MOVE USP,A0", H20(execMoveUspAn, MOVEUSP, IP, Long), {0x4E68}, [](Rig &r) { r.cpu.reg.usp = 0x1234; }, 2,
         kProg + 2, [](const Rig &r) { EXPECT_EQ(r.cpu.reg.a[0], 0x1234u); }},
    };
    run020(cases);
}

TEST(Control020, MovecCodesPerModel)
{
    // ext, the register written or read, and whether each model accepts it.
    struct Case {
        const char *name;
        u16 op, ext;
        int model;
        std::function<void(Rig &)> setup;
        bool legal;
        std::function<void(const Rig &)> check;
    };
    // All bits set show which ones a model implements. Of 0xFFFFFFFF written to CACR, the 68020
    // keeps 0x3, the 68030 0x3F13 and the 68040 0xFFFF.
    auto ones = [](Rig &r) { r.cpu.reg.d[0] = 0xFFFFFFFF; };
    auto cacrIs = [](u32 v) { return [v](const Rig &r) { EXPECT_EQ(r.cpu.reg.cacr, v); }; };
    const Case cases[] = {
        {"D0,CACR on 68020", 0x4E7B, 0x0002, M68020, ones, true, cacrIs(0x3)},
        {"D0,CACR on 68030", 0x4E7B, 0x0002, M68030, ones, true, cacrIs(0x3F13)},
        {"D0,CACR on 68040", 0x4E7B, 0x0002, M68040, ones, true, cacrIs(0xFFFF)},
        {"D0,CAAR on 68040", 0x4E7B, 0x0802, M68040, ones, true,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.caar, 0xFFFFFFFFu); }},
        {"TC,D0 on 68040", 0x4E7A, 0x0003, M68040, {}, false, {}},
        {"D0,URP on 68040", 0x4E7B, 0x0806, M68040, {}, false, {}},
        {"0x805 on 68030", 0x4E7A, 0x0805, M68030, {}, false, {}},
        {"0x00A on 68020", 0x4E7A, 0x000A, M68020, {}, false, {}},
        {"A7,MSP with M = 0", 0x4E7B, 0xF803, M68020, {}, true,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.msp, kSsp); }},
        {"A7,MSP with M = 1", 0x4E7B, 0xF803, M68020,
         [](Rig &r) { r.cpu.reg.msp = 0x5000; r.cpu.setSR(0x3700); }, true,
         [](const Rig &r) {
             // With M set, A7 is the master stack pointer itself, so writing A7 to MSP changes
             // nothing. Setting M saved the old value kSsp in ISP, and this write must leave it
             // there.
             EXPECT_EQ(r.cpu.reg.a[7], 0x5000u);
             EXPECT_EQ(r.cpu.reg.isp, kSsp);
         }},
        {"D0,ISP with M = 0 replaces A7", 0x4E7B, 0x0804, M68020, [](Rig &r) { r.cpu.reg.d[0] = 0x4444; }, true,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.a[7], 0x4444u); }},
        {"ISP,D1 with M = 1", 0x4E7A, 0x1804, M68020, [](Rig &r) { r.cpu.setSR(0x3700); }, true,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.d[1], kSsp); }},
        {"SFC,D1", 0x4E7A, 0x1000, M68EC020, [](Rig &r) { r.cpu.reg.sfc = 6; }, true,
         [](const Rig &r) { EXPECT_EQ(r.cpu.reg.d[1], 6u); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.model, {c.op, c.ext, 0x4E71});
        if (c.setup) c.setup(r);
        // The direction is fixed in the opcode: 0x4E7A reads a control register and 0x4E7B writes
        // one. The C68020 instances serve the later models too, so a code such as 0x805 has to be
        // rejected at run time by looking at the model.
        const ExecHandler h = c.op == 0x4E7A ? H20(execMovecRcRx, MOVEC, IP, Long) : H20(execMovecRxRc, MOVEC, IP, Long);
        const int cycles = r.call(h);
        if (c.legal) {
            EXPECT_EQ(cycles, c.op == 0x4E7A ? 6 : 12);
            EXPECT_EQ(r.cpu.reg.pc, kProg + 4);
        } else {
            EXPECT_EQ(cycles, 20);
            EXPECT_EQ(r.vector(), 4);
            EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), kProg);
        }
        if (c.check) c.check(r);
    }
}

TEST(Control020, MovesChargesPerModel)
{
    struct Case {
        u16 ext;
        ExecHandler h;
        int model, cycles;
    };
    const ExecHandler w = H20(execMoves, MOVES, AI, Word), l = H20(execMoves, MOVES, AI, Long);
    const Case cases[] = {
        {0x0800, w, M68020, 9},  // D0,(A0)
        {0x0000, w, M68020, 11}, // (A0),D0
        {0x0800, l, M68020, 11},
        {0x0000, l, M68EC020, 11},
        {0x0000, w, M68030, 9}, // the extra 2 are the 68020's alone
        {0x0800, l, M68040, 9},
    };
    for (const auto &c : cases) {
        // The opcode stays 0x0E50 for both sizes because the access size comes from the template
        // argument of the handler. Bit 11 of ext alone selects the direction.
        Rig r(c.model, {0x0E50, c.ext, 0x4E71});
        r.cpu.reg.a[0] = 0x2000;
        EXPECT_EQ(r.call(c.h), c.cycles) << "model " << c.model << " ext " << c.ext;
        EXPECT_EQ(r.cpu.fcSource, 0);
    }
}

//
// Units the core does not emulate, per model
//

TEST(ControlUnsupported, OutcomePerModel)
{
    // LINE_F and PRIVILEGE end in an exception entry of the core, FPU and MMU040 in a C++ runtime
    // error thrown out of the handler.
    enum Outcome { LINE_F, PRIVILEGE, ILLEGAL, FPU, MMU030, MMU040 };
    struct Case {
        const char *name;
        ExecHandler h;
        std::vector<u16> prog;
        bool user;
        Outcome outcome;
    };
    const Case cases[] = {
        {"cpGEN", H20(execCpGen, cpGEN, IP, Unsized), {0xF200, 0x0000}, false, LINE_F},
        {"cpBcc", H20(execCpBcc, cpBcc, IP, Word), {0xF280, 0x0000}, true, LINE_F},
        {"cpScc (A0)+", H20(execCpScc, cpScc, PI, Byte), {0xF258, 0x0000}, false, LINE_F},
        {"cpDBcc", H20(execCpDbcc, cpDBcc, IP, Unsized), {0xF248, 0x0000}, false, LINE_F},
        {"cpTRAPcc", H20(execCpTrapcc, cpTRAPcc, IP, Word), {0xF27A, 0x0000}, false, LINE_F},
        {"cpSAVE", H20(execCpSave, cpSAVE, AI, Word), {0xF310}, false, LINE_F},
        {"cpSAVE in user mode", H20(execCpSave, cpSAVE, AI, Word), {0xF310}, true, PRIVILEGE},
        {"cpRESTORE (A0)+ in user mode", H20(execCpRestore, cpRESTORE, PI, Word), {0xF358}, true, PRIVILEGE},
        {"CINV in user mode", H20(execCinv, CINV, AI, Unsized), {0xF4D8}, true, LINE_F},
        {"CPUSHA", H20(execCpush, CPUSH, AI, Unsized), {0xF4F8}, false, LINE_F},
        {"MOVE16 (A0)+,(A1)+", H20(execMove16PiPi, MOVE16, IP, Unsized), {0xF620, 0x9000}, false, LINE_F},
        {"MOVE16 abs", H20(execMove16AlAi, MOVE16, IP, Unsized), {0xF618, 0x0000, 0x2000}, false, LINE_F},
        {"FNOP", H20(execFBcc, FBcc, IP, Word), {0xF280, 0x0000}, false, FPU},
        {"FSAVE in user mode", H20(execFSave, FSAVE, AI, Word), {0xF310}, true, FPU},
        {"FRESTORE", H20(execFRestore, FRESTORE, PI, Word), {0xF358}, false, FPU},
        {"FADD", H20(execFGen, cpGEN, DN, Unsized), {0xF200, 0x0022}, false, FPU},
        {"FDBcc", H20(execFDbcc, FDBcc, IP, Word), {0xF248, 0x0000}, false, FPU},
        {"FScc", H20(execFScc, FScc, DN, Byte), {0xF240, 0x0000}, false, FPU},
        {"FTRAPcc", H20(execFTrapcc, FTRAPcc, IP, Unsized), {0xF27C, 0x0000}, false, FPU},
        {"PFLUSH (A0)", H20(execPFlush40, PFLUSH, AI, Unsized), {0xF508}, false, MMU040},
        {"PTEST (A0)", H20(execPTest40, PTEST, AI, Unsized), {0xF548}, true, MMU040},
    };
    for (const auto &c : cases) {
        // One model serves for all cases, since the handlers are called directly and not looked
        // up. In user mode cpSAVE and cpRESTORE check the privilege first and take vector 8,
        // whereas CINV goes to the line-F exception without such a check.
        Rig r(M68040, c.prog);
        r.cpu.reg.a[0] = 0x2000;
        if (c.user) r.user();
        SCOPED_TRACE(c.name);
        const u32 a0 = r.cpu.reg.a[0];
        if (c.outcome == FPU || c.outcome == MMU040) {
            const i64 c0 = r.cpu.clock;
            try {
                r.call(c.h);
                ADD_FAILURE() << "no runtime error";
            } catch (const std::runtime_error &e) {
                EXPECT_EQ(std::string(e.what()), c.outcome == FPU ? "Attempt to execute an unsupported FPU instruction."
                                                                  : "Attempt to execute an unsupported 68040 instruction.");
            }
            // The handler must throw before it charges cycles or reads extension words, so the
            // clock is unchanged and the PC is still just behind the opcode, where call() put it.
            EXPECT_EQ(r.cpu.clock, c0);
            EXPECT_EQ(r.cpu.reg.pc, kProg + 2);
        } else {
            EXPECT_EQ(r.call(c.h), 34);
            EXPECT_EQ(r.vector(), c.outcome == LINE_F ? 11 : 8);
            EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), kProg);
        }
        // Several cases use (A0)+ or (A0). An unchanged A0 shows that the postincrement did not
        // happen, so an emulation routine run from the exception finds the registers as they were
        // before the instruction.
        EXPECT_EQ(r.cpu.reg.a[0], a0); // no effective address is evaluated
    }

    // Models 0 and 1 send the whole line-F range to the line-F exception.
    for (int model : {M68000, M68010}) {
        Rig r(model, {0xF200, 0x0000});
        r.step();
        EXPECT_EQ(r.vector(), 11);
    }
}

TEST(ControlUnsupported, Registrations020PerModel)
{
    const ExecHandler lineF = H20(execLineF, LINE_F, IP, Unsized);
    const ExecHandler illegal = H20(execIllegal, ILLEGAL, IP, Unsized);
    struct Case {
        u16 op;
        // Indexed directly by the model number. M20 fills the unused first two places with null
        // pointers so that the remaining seven line up, and CP4 repeats one handler for models 2
        // to 5. M20 is variadic because a row may be given as four arguments or as seven.
        ExecHandler byModel[9]; // models 2-8 used
    };
    // Columns: models 2, 3, 4, 5 (coprocessor interface), 6, 7, 8.
#define M20(...) {nullptr, nullptr, __VA_ARGS__}
#define CP4(h) h, h, h, h
    const ExecHandler cpGen = H20(execCpGen, cpGEN, IP, Unsized);
    // The same opcode may belong to different units. 0xF4F8 has coprocessor number 2 and type 3,
    // so models with a coprocessor interface decode it as a long cpBcc, while the 68040 family
    // decodes it as CPUSH. Likewise 0xF620 is a cpGEN for coprocessor 3 on the former and MOVE16
    // on the latter.
    const Case cases[] = {
        {0xF200, M20(CP4(cpGen), lineF, lineF, H20(execFGen, cpGEN, DN, Unsized))},
        {0xF23A, M20(CP4(cpGen), lineF, lineF, H20(execFGen, cpGEN, DIPC, Unsized))},
        {0xF23F, M20(CP4(cpGen), lineF, lineF, H20(execFGen, cpGEN, IP, Unsized))},
        {0xF000, M20(cpGen, cpGen, cpGen, H20(execPGen, cpGEN, DN, Unsized), lineF, lineF, lineF)},
        {0xF03C, M20(cpGen, cpGen, cpGen, H20(execPGen, cpGEN, IM, Unsized), lineF, lineF, lineF)},
        {0xF03D, M20(cpGen, cpGen, cpGen, H20(execPGen, cpGEN, IP, Unsized), lineF, lineF, lineF)},
        {0xF280, M20(CP4(H20(execCpBcc, cpBcc, IP, Word)), lineF, lineF, H20(execFBcc, FBcc, IP, Word))},
        {0xF2C0, M20(CP4(H20(execCpBcc, cpBcc, IP, Long)), lineF, lineF, H20(execFBcc, FBcc, IP, Long))},
        {0xF2A0, M20(CP4(H20(execCpBcc, cpBcc, IP, Word)), lineF, lineF, lineF)},
        {0xF248, M20(CP4(H20(execCpDbcc, cpDBcc, IP, Unsized)), lineF, lineF, H20(execFDbcc, FDBcc, IP, Word))},
        {0xF27A, M20(CP4(H20(execCpTrapcc, cpTRAPcc, IP, Word)), lineF, lineF, H20(execFTrapcc, FTRAPcc, IP, Word))},
        {0xF27C, M20(CP4(H20(execCpTrapcc, cpTRAPcc, IP, Word)), lineF, lineF, H20(execFTrapcc, FTRAPcc, IP, Unsized))},
        {0xF27F, M20(CP4(H20(execCpTrapcc, cpTRAPcc, IP, Word)), lineF, lineF, lineF)},
        {0xF278, M20(CP4(H20(execCpScc, cpScc, AW, Byte)), lineF, lineF, H20(execFScc, FScc, AW, Byte))},
        {0xF310, M20(CP4(H20(execCpSave, cpSAVE, AI, Word)), lineF, lineF, H20(execFSave, FSAVE, AI, Word))},
        {0xF318, M20(lineF, lineF, lineF, lineF, lineF, lineF, lineF)}, // no save to (An)+
        {0xF358, M20(CP4(H20(execCpRestore, cpRESTORE, PI, Word)), lineF, lineF, H20(execFRestore, FRESTORE, PI, Word))},
        {0xF37B, M20(CP4(H20(execCpRestore, cpRESTORE, IXPC, Word)), lineF, lineF, H20(execFRestore, FRESTORE, IXPC, Word))},
        {0xF400, M20(CP4(cpGen), H20(execCinv, CINV, AI, Unsized), H20(execCinv, CINV, AI, Unsized), H20(execCinv, CINV, AI, Unsized))},
        {0xF4F8, M20(CP4(H20(execCpBcc, cpBcc, IP, Long)), H20(execCpush, CPUSH, AI, Unsized), H20(execCpush, CPUSH, AI, Unsized), H20(execCpush, CPUSH, AI, Unsized))},
        {0xF500, M20(lineF, lineF, lineF, lineF, lineF, H20(execPFlush40, PFLUSH, AI, Unsized), H20(execPFlush40, PFLUSH, AI, Unsized))},
        {0xF56F, M20(CP4(H20(execCpRestore, cpRESTORE, DI, Word)), lineF, H20(execPTest40, PTEST, AI, Unsized), H20(execPTest40, PTEST, AI, Unsized))},
        {0xF540, M20(lineF, lineF, lineF, lineF, lineF, lineF, lineF)},
        {0xF620, M20(CP4(cpGen), H20(execMove16PiPi, MOVE16, IP, Unsized), H20(execMove16PiPi, MOVE16, IP, Unsized), H20(execMove16PiPi, MOVE16, IP, Unsized))},
        {0xF60F, M20(CP4(cpGen), H20(execMove16AlPi, MOVE16, IP, Unsized), H20(execMove16AlPi, MOVE16, IP, Unsized), H20(execMove16AlPi, MOVE16, IP, Unsized))},
        {0xF628, M20(CP4(cpGen), lineF, lineF, lineF)},
        {0x60FF, M20(CP4(H20(execBra, BRA, IP, Long)), H20(execBra, BRA, IP, Long), H20(execBra, BRA, IP, Long), H20(execBra, BRA, IP, Long))},
        {0x6EFF, M20(CP4(H20(execBcc, BGT, IP, Long)), H20(execBcc, BGT, IP, Long), H20(execBcc, BGT, IP, Long), H20(execBcc, BGT, IP, Long))},
        {0x51FA, M20(CP4(H20(execTrapcc, TRAPF, IP, Word)), H20(execTrapcc, TRAPF, IP, Word), H20(execTrapcc, TRAPF, IP, Word), H20(execTrapcc, TRAPF, IP, Word))},
        {0x50FC, M20(CP4(H20(execTrapcc, TRAPT, IP, Byte)), H20(execTrapcc, TRAPT, IP, Byte), H20(execTrapcc, TRAPT, IP, Byte), H20(execTrapcc, TRAPT, IP, Byte))},
        {0x06D0, M20(H20(execCallm, CALLM, AI, Long), H20(execCallm, CALLM, AI, Long), illegal, illegal, illegal, illegal, illegal)},
        {0x06C3, M20(H20(execRtm, RTM, IP, Long), H20(execRtm, RTM, IP, Long), illegal, illegal, illegal, illegal, illegal)},
    };
#undef CP4
#undef M20
    // Relies on the model constants being consecutive from M68EC020 to M68040. The Rig is built
    // without a program because only its table is inspected.
    for (int model = M68EC020; model <= M68040; model++) {
        Rig r(model);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.op << std::dec << " model " << model);
            EXPECT_TRUE(r.cpu.exec[c.op] == c.byModel[model]);
        }
    }
}

TEST(ControlUnsupported, MmuGroupDecodesItsExtensionWord)
{
    enum Outcome { UNSUPPORTED, ILLEGAL };
    // The top three bits of the extension word select the group: 0x8000 and 0x9FFF both begin with
    // 100 and count as PTEST, while 0xA000 begins with 101 and is illegal. Other bits can also
    // reject a word, as 0x4001 differs from the accepted 0x4000 only in bit 0.
    const std::pair<u16, Outcome> cases[] = {
        {0x2000, UNSUPPORTED}, // PLOAD
        {0x2400, UNSUPPORTED}, // PFLUSHA
        {0x3000, UNSUPPORTED}, // PFLUSH
        {0x8000, UNSUPPORTED}, {0x9FFF, UNSUPPORTED}, // PTEST
        {0x4000, UNSUPPORTED}, {0x6000, UNSUPPORTED}, {0x6200, UNSUPPORTED}, {0x0100, UNSUPPORTED}, // PMOVE
        {0x4001, ILLEGAL}, {0x6400, ILLEGAL}, {0xA000, ILLEGAL}, {0x2300, ILLEGAL},
        {0x2200, UNSUPPORTED}, // PLOAD: bit 9 is free
    };
    for (const auto &[ext, outcome] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "ext " << ext);
        Rig r(M68030, {0xF000, ext});
        // An unsupported word must still give the runtime error and an illegal one vector 4. A
        // privilege violation in either case would show up as vector 8.
        r.user(); // no privilege check either way
        if (outcome == UNSUPPORTED) {
            try {
                r.call(H20(execPGen, cpGEN, DN, Unsized));
                ADD_FAILURE() << "no runtime error";
            } catch (const std::runtime_error &e) {
                EXPECT_EQ(std::string(e.what()), "Attempt to execute an unsupported 68030 instruction.");
            }
            EXPECT_EQ(r.cpu.reg.pc, kProg + 2);
        } else {
            EXPECT_EQ(r.call(H20(execPGen, cpGEN, DN, Unsized)), 20);
            EXPECT_EQ(r.vector(), 4);
            EXPECT_EQ(bus().peek32(r.cpu.reg.a[7] + 2), kProg);
        }
    }
}

TEST(ControlUnsupported, RuntimeErrorHaltsTheCoreInsteadOfEndingTheProcess)
{
    Rig r(M68000, {0xF200, 0x0000});
    // Plants a handler that throws std::runtime_error in the table, so the error arises inside
    // execute() and not in a direct call from the test.
    r.cpu.exec[0xF200] = H20(execFGen, cpGEN, DN, Unsized);
    r.step();
    // step() has to return normally: the execute loop catches the error, halts the core and asks
    // the bus to stop once. No exception may be begun, because the guest program did nothing that
    // its own handlers could deal with.
    EXPECT_TRUE(r.cpu.isHalted());
    EXPECT_EQ(bus().stopRequests, 1);
    EXPECT_EQ(bus().exceptionsBegun.size(), 0u);
}

} // namespace
