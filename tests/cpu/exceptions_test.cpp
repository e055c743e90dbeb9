// Exception processing, interrupts, trace, STOP, bus and address errors,
// double faults and the halt, on the three core variants.
#include "TestBus.h"

#include "../../src/machine/Logger.h"
#include "QuarnExecControl.ipp" // execRte for the 68020, whose table has no registrations yet

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

constexpr u16 kNop = 0x4E71;
constexpr u16 kIllegal = 0x4AFC;
// Stack pointer that reset loads from vector 0. Frames grow down from here, so kSsp minus a7 is
// the number of bytes stacked: a 6-byte frame leaves a7 at 0x3FFA.
constexpr u32 kSsp = 0x4000;
// Program start that reset loads from vector 1. The queue already holds the words at kStart and
// kStart + 2 after a reset, so the first instruction's closing prefetch reads kStart + 4. Several
// tests refuse exactly that read.
constexpr u32 kStart = 0x1000;

// Every vector v points at a handler of its own, so the new PC names the vector taken.
constexpr u32 handler(int v) { return 0x2000 + 16 * u32(v); }
// Handlers reached through the second vector table at 0x10000. Vector 35 gives 0x20230 here and
// 0x2230 through the table at 0, so the PC also tells which table was read.
constexpr u32 vbrHandler(int v) { return 0x20000 + 16 * u32(v); }

// The size test comes first because s.size() - tail.size() is unsigned and would wrap for a tail
// longer than s.
bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The texts of the newest n log lines logged under "CPU", without the time
// stamp and module; a line of any other module is kept whole, so it cannot match.
std::vector<std::string> lastLogTexts(std::size_t n)
{
    const std::string module = " [CPU] ";
    std::vector<std::string> texts;
    for (auto &line : zelvor::Logger::instance().lastLines(n)) {
        // The time stamp takes 8 characters and the module text 7, so a message starts at offset
        // 15. A line of 15 characters or fewer is kept whole, which also keeps compare() and
        // substr() inside the string.
        bool cpu = line.size() > 8 + module.size() && line.compare(8, module.size(), module) == 0;
        texts.push_back(cpu ? line.substr(8 + module.size()) : line);
    }
    return texts;
}

// Fixture for tests that drive the core one step at a time. The usual order is SetUp() for memory,
// changes to memory, boot() for a core, changes to registers, then the recorders and step(). Tests
// that loop over cases call SetUp() again themselves to start from fresh memory.
struct ExceptionsTest : ::testing::Test {
    // Empty until boot() is called, and step() dereferences it without a test. Each boot()
    // replaces the core, so a reference returned by an earlier boot() is dead afterwards.
    std::unique_ptr<Quarn> core;
    // Bus accesses in the order they happened, as kind and address; 'w' marks a write and 'r' a
    // read. Filled once recordAccesses() has been called.
    std::vector<std::pair<char, u32>> accesses;
    std::vector<i64> clocks;

    void SetUp() override
    {
        bus().clear();
        bus().poke32(0, kSsp);
        bus().poke32(4, kStart);
        // Starts at 2 because entries 0 and 1 hold the reset stack pointer and PC. The last
        // handler, for vector 255, starts at 0x2FF0 and its three NOPs end below 0x3000, clear of
        // the stack under 0x4000.
        for (int v = 2; v < 256; v++) {
            bus().poke32(4 * u32(v), handler(v));
            bus().load(handler(v), {kNop, kNop, kNop});
            // A second complete table for tests that set the vector base register to 0x10000.
            bus().poke32(0x10000 + 4 * u32(v), vbrHandler(v));
            bus().load(vbrHandler(v), {kNop, kNop});
        }
        bus().load(kStart, {kNop, kNop, kNop, kNop, kNop, kNop});
    }

    // Builds a fresh core of the given model and resets it. Opcodes at kStart must be in memory
    // before this call, since the reset prefetches them; words loaded there later are not seen
    // until the queue is refilled.
    Quarn &boot(int model)
    {
        core = std::make_unique<Quarn>();
        core->setModel(model);
        core->reset();
        return *core;
    }

    // Call it after boot(), or the reset's own reads come first in the list. Tests that look at
    // accesses.front() depend on that.
    void recordAccesses()
    {
        accesses.clear();
        bus().trace = [this](char kind, u32 addr, int, u32, i64) { accesses.push_back({kind, addr}); };
    }
    // Addresses of the recorded writes in bus order, which shows the sequence in which a frame is
    // stored and not just its contents.
    std::vector<u32> writes() const
    {
        std::vector<u32> out;
        for (auto &[kind, addr] : accesses)
            if (kind == 'w') out.push_back(addr);
        return out;
    }

    // Records the clock after every advanceClock, to see where cycles fall.
    void recordClock()
    {
        clocks.clear();
        bus().onClock = [this](Quarn &, i64 c) { clocks.push_back(c); };
    }
    // Turns the recorded clock values into the charge of each advance. The by-value parameter
    // moves along as the previous reading: from 40 with readings 46, 48, 50 and 54 the result is
    // 6, 2, 2, 4.
    std::vector<int> clockSteps(i64 from) const
    {
        std::vector<int> steps;
        for (i64 c : clocks) {
            steps.push_back(int(c - from));
            from = c;
        }
        return steps;
    }

    // Runs one execute() and returns the cycles it took. One step may hold more than an
    // instruction: a NOP whose prefetch is refused returns 2 + 56, the fault processing included.
    i64 step()
    {
        i64 start = core->clock;
        core->execute();
        return core->clock - start;
    }
};

//
// Exceptions raised by instructions
//

struct OpcodeCase {
    int model;
    u16 opcode;
    int vector;
    // Cycles of the whole step. The 68020 rows hold 0 and are not compared.
    int cycles;
    std::vector<u32> writeOrder; // the frame's bus writes
};

TEST_F(ExceptionsTest, IllegalAndLineOpcodesInUserMode)
{
    // The 6-byte frame ends up as SR at 0x3FFA and PC at 0x3FFC, but it is not written in address
    // order: low PC word first, then SR, then high PC word.
    const std::vector<u32> shortFrame = {0x3FFE, 0x3FFA, 0x3FFC};
    // The 8-byte frame starts at 0x3FF8. Its format word at 0x3FFE goes first, followed by the low
    // PC word, SR and the high PC word.
    const std::vector<u32> frame0 = {0x3FFE, 0x3FFC, 0x3FF8, 0x3FFA};
    const OpcodeCase cases[] = {
        {M68000, kIllegal, 4, 34, shortFrame}, {M68000, 0xA000, 10, 34, shortFrame},
        {M68000, 0xF123, 11, 34, shortFrame},  {M68010, kIllegal, 4, 38, frame0},
        {M68010, 0xA5A5, 10, 38, frame0},      {M68010, 0xF000, 11, 38, frame0},
        {M68020, kIllegal, 4, 0, frame0},      {M68020, 0xA000, 10, 0, frame0},
        {M68020, 0xFFFF, 11, 0, frame0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " opcode " << std::hex << c.opcode);
        SetUp();
        bus().poke16(kStart, c.opcode);
        Quarn &cpu = boot(c.model);
        // Clearing S has to come before the write to a[7]. Only then is a[7] the user stack
        // pointer, which must turn up in usp after the exception while the frame goes to the
        // supervisor stack.
        cpu.setSR(0x0700);
        cpu.reg.a[7] = 0x8000;
        recordAccesses();

        // The 68020 charges its handlers a fixed count of their own; the
        // exception processing itself is charged nothing there.
        i64 cycles = step();
        if (c.model != M68020) {
            EXPECT_EQ(cycles, c.cycles);
        }
        const u32 frameBytes = c.model == M68000 ? 6 : 8;
        EXPECT_EQ(cpu.reg.usp, 0x8000u);
        EXPECT_EQ(cpu.reg.a[7], kSsp - frameBytes);
        EXPECT_EQ(bus().peek16(cpu.reg.a[7]), 0x0700);
        EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kStart);
        if (c.model != M68000) {
            // The format is 0, so the word is the bare vector offset: vector 4 gives 0x0010,
            // vector 10 gives 0x0028.
            EXPECT_EQ(bus().peek16(cpu.reg.a[7] + 6), c.vector * 4);
        }
        EXPECT_EQ(writes(), c.writeOrder);
        // S is set and the mask of 7 is kept, since an exception that is not an interrupt leaves
        // the mask alone.
        EXPECT_EQ(cpu.getSR(), 0x2700);
        EXPECT_EQ(cpu.reg.pc, handler(c.vector));
        EXPECT_EQ(cpu.reg.pc0, handler(c.vector));
        EXPECT_EQ(cpu.queue.ird, kNop);
        EXPECT_EQ(cpu.queue.irc, kNop);
        EXPECT_EQ(cpu.readBuffer, kNop);
        // One begin and one end for the exception; the next check shows that the end names the
        // same vector.
        EXPECT_EQ(bus().exceptionsBegun, (std::vector<std::pair<int, int>>{{c.vector, c.vector}}));
        EXPECT_EQ(bus().exceptionsEnded, bus().exceptionsBegun);
    }
}

// One direct call of execException() with the frame, the cycles and the flags it must leave
// behind.
struct TypeCase {
    int model;
    ExceptionType type;
    int number;
    int vector;
    int cycles;
    // The table uses three bases: pc0 (0x1000) for the opcode, pc - 2 (0x1004), and pc (0x1006)
    // for the next instruction. For a one-word instruction the first two are equal, so the 6-byte
    // length is what tells them apart.
    u32 stackedPc;
    std::optional<u32> instructionAddress; // format 2 only
    // Whether a trace that was already pending survives. It does for DIVIDE_BY_ZERO, CHK, TRAPV
    // and TRAP, and is dropped for the other types in the table.
    bool keepsTrace;
};

// Inside a handler of a 6-byte instruction at 0x1000: reg.pc is 0x1006.
TEST_F(ExceptionsTest, PerTypeFramesCyclesAndTrace)
{
    using enum ExceptionType;
    const u32 pc0 = 0x1000, pc = 0x1006;
    const TypeCase cases[] = {
        {M68000, ILLEGAL, 0, 4, 34, pc - 2, {}, false},
        {M68000, PRIVILEGE, 0, 8, 34, pc - 2, {}, false},
        {M68000, LINEA, 0, 10, 34, pc - 2, {}, false},
        {M68000, LINEF, 0, 11, 34, pc - 2, {}, false},
        {M68000, DIVIDE_BY_ZERO, 0, 5, 30, pc, {}, true},
        {M68000, CHK, 0, 6, 30, pc, {}, true},
        {M68000, TRAPV, 0, 7, 30, pc, {}, true},
        {M68000, TRACE, 0, 9, 34, pc, {}, false},
        {M68000, TRAP, 0, 32, 30, pc, {}, true},
        {M68000, TRAP, 15, 47, 30, pc, {}, true},
        {M68010, ILLEGAL, 0, 4, 38, pc0, {}, false},
        {M68010, LINEA, 0, 10, 38, pc0, {}, false},
        {M68010, LINEF, 0, 11, 38, pc0, {}, false},
        {M68010, PRIVILEGE, 0, 8, 38, pc - 2, {}, false},
        {M68010, DIVIDE_BY_ZERO, 0, 5, 34, pc, {}, true},
        {M68010, CHK, 0, 6, 34, pc, {}, true},
        {M68010, TRAPV, 0, 7, 34, pc, {}, true},
        {M68010, TRACE, 0, 9, 38, pc, {}, false},
        {M68010, FORMAT_ERROR, 0, 14, 34, pc - 2, {}, false},
        {M68010, TRAP, 3, 35, 34, pc, {}, true},
        {M68010, BKPT, 0, 4, 42, pc - 2, {}, false},
        {M68020, ILLEGAL, 0, 4, 0, pc0, {}, false},
        {M68020, LINEF, 0, 11, 0, pc0, {}, false},
        {M68020, DIVIDE_BY_ZERO, 0, 5, 0, pc, pc0, true},
        {M68020, CHK, 0, 6, 0, pc, pc0, true},
        {M68020, TRAPV, 0, 7, 0, pc, pc0, true},
        {M68020, PRIVILEGE, 0, 8, 0, pc - 2, {}, false},
        {M68020, FORMAT_ERROR, 0, 14, 0, pc - 2, {}, false},
        {M68020, TRACE, 0, 9, 0, pc, {}, false},
        {M68020, TRAP, 7, 39, 0, pc, {}, true},
        {M68020, BKPT, 0, 4, 0, pc - 2, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " type " << int(c.type));
        SetUp();
        Quarn &cpu = boot(c.model);
        // 0xA715 is T1, S, mask 7 and the condition bits 0x15. The expected 0x2715 afterwards
        // shows that T1 alone was cleared.
        cpu.setSR(0xA715); // trace on, supervisor, mask 7
        // Both flags are set by hand because execException() is called without the execute loop.
        // Starting with them set makes visible which types clear them.
        cpu.flags |= State::TRACE_EXC | State::STOPPED;
        cpu.reg.pc0 = pc0;
        cpu.reg.pc = pc;
        recordAccesses();

        i64 start = cpu.clock;
        cpu.execException(c.type, c.number);
        EXPECT_EQ(cpu.clock - start, c.cycles);

        // 6 bytes on the 68000, 8 for format 0, and 12 for format 2, whose extra long word holds
        // the instruction's address.
        const u32 size = c.model == M68000 ? 6 : c.instructionAddress ? 12 : 8;
        const u32 sp = cpu.reg.a[7];
        EXPECT_EQ(sp, kSsp - size);
        EXPECT_EQ(bus().peek16(sp), 0xA715);
        EXPECT_EQ(bus().peek32(sp + 2), c.stackedPc);
        if (c.model != M68000) {
            // The format sits in the top four bits and the vector offset below it: CHK on the
            // 68020 gives 0x2000 | 24 = 0x2018.
            u16 format = c.instructionAddress ? 0x2000 : 0x0000;
            EXPECT_EQ(bus().peek16(sp + 6), format | (c.vector * 4));
        }
        if (c.instructionAddress) {
            EXPECT_EQ(bus().peek32(sp + 8), *c.instructionAddress);
        }

        EXPECT_EQ(cpu.getSR(), 0x2715);
        EXPECT_FALSE(cpu.flags & State::TRACING);
        EXPECT_EQ(bool(cpu.flags & State::TRACE_EXC), c.keepsTrace);
        // Only the trace exception ends a STOP.
        EXPECT_EQ(bool(cpu.flags & State::STOPPED), c.type != TRACE);
        EXPECT_EQ(cpu.reg.pc, handler(c.vector));
        EXPECT_EQ(cpu.reg.pc0, cpu.reg.pc);

        // BKPT's acknowledge shows as a data read at reg.pc before the frame.
        bool bkptRead = !accesses.empty() && accesses.front() == std::pair<char, u32>{'r', pc};
        EXPECT_EQ(bkptRead, c.type == BKPT && c.model != M68000);
    }
}

TEST_F(ExceptionsTest, VectorBaseRegisterRelocatesTheTable)
{
    for (int model : {M68010, M68020}) {
        SCOPED_TRACE(model);
        SetUp();
        Quarn &cpu = boot(model);
        cpu.reg.vbr = 0x10001; // bit 0 is ignored
        // Puts reg.pc where a one-word TRAP leaves it, because execException() is called directly.
        // The frame must then return to kStart + 2.
        cpu.reg.pc = cpu.reg.pc0 + 2;
        recordAccesses();
        cpu.execException(ExceptionType::TRAP, 3);
        EXPECT_EQ(cpu.reg.pc, vbrHandler(35));
        // 35 * 4 = 0x8C. The stacked word is the offset inside the table, without the base
        // register.
        EXPECT_EQ(bus().peek16(cpu.reg.a[7] + 6), 0x008C);
        EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kStart + 2);
        // The entry must be read at 0x10000 + 0x8C. A read at 0x1008D would mean that bit 0 of the
        // base had been kept.
        auto it = std::find(accesses.begin(), accesses.end(), std::pair<char, u32>{'r', 0x1008C});
        EXPECT_NE(it, accesses.end());
    }

    // The 68000 has no VBR.
    SetUp();
    Quarn &cpu = boot(M68000);
    // The register can be written on this model too, but the vector must still come from the table
    // at 0.
    cpu.reg.vbr = 0x10000;
    cpu.reg.pc = cpu.reg.pc0 + 2;
    cpu.execException(ExceptionType::TRAP, 3);
    EXPECT_EQ(cpu.reg.pc, handler(35));
}

TEST_F(ExceptionsTest, OddSupervisorStackDoesNotFaultOrdinaryFrames)
{
    bus().poke16(kStart, kIllegal);
    Quarn &cpu = boot(M68000);
    // 0x4001 - 6 = 0x3FFB, yet the words are found from 0x3FFA on: bit 0 stays in a[7] and has no
    // effect on where the frame lands. An odd stack pointer becomes fatal once a bus or address
    // error has to be stacked, as DoubleFaultsHaltTheCore shows.
    cpu.reg.a[7] = 0x4001;
    EXPECT_EQ(step(), 34);
    EXPECT_EQ(cpu.reg.a[7], 0x3FFBu);
    EXPECT_EQ(bus().peek16(0x3FFA), 0x2700);
    EXPECT_EQ(bus().peek32(0x3FFC), kStart);
    EXPECT_EQ(cpu.reg.pc, handler(4));
}

//
// Trace
//

TEST_F(ExceptionsTest, TraceFollowsTheInstructionThatBeganWithT1)
{
    struct Case {
        int model;
        int cycles;
        u32 frameBytes;
    };
    for (auto c : {Case{M68000, 34, 6}, Case{M68010, 38, 8}}) {
        SCOPED_TRACE(c.model);
        SetUp();
        Quarn &cpu = boot(c.model);
        cpu.setSR(0xA700);

        EXPECT_EQ(step(), 4); // the NOP
        EXPECT_EQ(cpu.reg.pc, kStart + 2);
        // The traced instruction only arms the flag. The exception itself takes the whole of the
        // next step, before the following instruction runs.
        EXPECT_TRUE(cpu.flags & State::TRACE_EXC);

        EXPECT_EQ(step(), c.cycles); // only the trace exception
        EXPECT_EQ(cpu.reg.pc, handler(9));
        EXPECT_EQ(cpu.reg.a[7], kSsp - c.frameBytes);
        // The stacked SR keeps T1, so returning from the handler turns tracing on again, while the
        // live SR has it cleared.
        EXPECT_EQ(bus().peek16(cpu.reg.a[7]), 0xA700);
        EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kStart + 2);
        EXPECT_EQ(cpu.getSR(), 0x2700);
        EXPECT_FALSE(cpu.flags & (State::TRACE_EXC | State::TRACING));

        EXPECT_EQ(step(), 4); // the handler's first instruction, untraced
        EXPECT_EQ(cpu.reg.pc, handler(9) + 2);
        EXPECT_FALSE(cpu.flags & State::TRACE_EXC);
    }
}

TEST_F(ExceptionsTest, TrapWithTraceTakesTheTraceAtTheHandler)
{
    Quarn &cpu = boot(M68000);
    cpu.setSR(0xA700);
    cpu.flags |= State::TRACE_EXC; // as the loop sets it before the TRAP runs
    // As after fetching the one-word TRAP, so the first frame returns to kStart + 2.
    cpu.reg.pc = kStart + 2;
    cpu.execException(ExceptionType::TRAP, 1);
    EXPECT_TRUE(cpu.flags & State::TRACE_EXC);
    EXPECT_EQ(cpu.reg.pc, handler(33));

    // The pending trace is taken before the first instruction of the TRAP handler. Its frame lies
    // below the TRAP's and returns to 0x2210, the start of that handler.
    EXPECT_EQ(step(), 34);
    EXPECT_EQ(cpu.reg.pc, handler(9));
    EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), handler(33));
    EXPECT_EQ(bus().peek16(cpu.reg.a[7]), 0x2700); // the TRAP already cleared T1
}

//
// Guards around exceptions
//

TEST_F(ExceptionsTest, CatchpointsFireOnTheVectorJump)
{
    Quarn &cpu = boot(M68000);
    cpu.debugger.catchpoints.addGuard(10);
    bus().load(kStart, {kIllegal, 0xA000});
    // The two opcodes were loaded after boot() had already prefetched NOPs, so a second reset is
    // needed to get them into the queue. The catchpoint added before it stays in the list.
    cpu.reset();
    step(); // ILLEGAL: vector 4 is not caught
    EXPECT_TRUE(bus().catchpoints.empty());
    // ILLEGAL has left the PC in its handler, so the core is moved to the second opcode by hand.
    // Setting pc is not enough: the opcode that runs comes from queue.ird.
    cpu.reg.pc = cpu.reg.pc0 = kStart + 2;
    cpu.queue.ird = 0xA000;
    step();
    EXPECT_EQ(bus().catchpoints, std::vector<u8>{10});
    EXPECT_EQ(cpu.reg.pc, handler(10));
}

// While a trace is pending, the instruction at the PC is not the next thing to happen, so a
// breakpoint there must not be reported yet. Once the trace has been taken, the breakpoint at its
// handler's first instruction counts.
TEST_F(ExceptionsTest, BreakpointWaitsForAPendingTrace)
{
    Quarn &cpu = boot(M68000);
    cpu.debugger.breakpoints.addGuard(kStart + 2);
    cpu.debugger.breakpoints.addGuard(handler(9));

    step(); // untraced NOP: the breakpoint on the next instruction fires
    EXPECT_EQ(bus().breakpoints, std::vector<u32>{kStart + 2});

    bus().breakpoints.clear();
    // Goes back to the first NOP. The opcode has to be put back into queue.ird as well, since the
    // queue has moved on.
    cpu.reg.pc = cpu.reg.pc0 = kStart;
    cpu.queue.ird = kNop;
    cpu.setSR(0xA700);
    step(); // traced NOP: the trace goes first
    EXPECT_TRUE(bus().breakpoints.empty());
    step(); // the trace exception; the breakpoint in its handler fires
    EXPECT_EQ(bus().breakpoints, std::vector<u32>{handler(9)});
}

//
// Privilege violation and STOP
//

TEST_F(ExceptionsTest, StoppedInUserModeRaisesPrivilegeViolation)
{
    struct Case {
        int model;
        int cycles;
    };
    // The 4 is charged on top of the ordinary privilege violation, 34 on the 68000 and 38 on the
    // 68010. On the 68020 the exception adds nothing, so 4 is the whole step.
    for (auto c : {Case{M68000, 4 + 34}, Case{M68010, 4 + 38}, Case{M68020, 4}}) {
        SCOPED_TRACE(c.model);
        SetUp();
        Quarn &cpu = boot(c.model);
        // As left by STOP #$0000 at 0x1000: the queue is at 0x1004.
        cpu.reg.pc = cpu.reg.pc0 = kStart + 4;
        cpu.setSR(0x0000);
        cpu.reg.a[7] = 0x8000;
        cpu.flags |= State::STOPPED;

        EXPECT_EQ(step(), c.cycles);
        EXPECT_FALSE(cpu.flags & State::STOPPED);
        EXPECT_EQ(cpu.reg.pc, handler(8));
        // The frame must name the STOP itself, which is 4 bytes behind the queue: 0x1004 - 4 =
        // 0x1000.
        EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kStart);
        EXPECT_EQ(cpu.reg.usp, 0x8000u);
        EXPECT_TRUE(cpu.reg.sr.s);
    }
}

TEST_F(ExceptionsTest, StopWaitsForAnInterruptAboveTheMask)
{
    struct Case {
        u8 mask;
        u8 level;
        bool taken;
    };
    // An interrupt is taken when its level is above the mask, so level 3 at mask 3 is not enough.
    // Level 7 is the exception and gets through even at mask 7.
    for (auto c : {Case{7, 3, false}, Case{3, 2, false}, Case{3, 3, false}, Case{3, 4, true},
                   Case{7, 7, true}}) {
        SCOPED_TRACE(::testing::Message() << "mask " << int(c.mask) << " level " << int(c.level));
        SetUp();
        Quarn &cpu = boot(M68000);
        cpu.reg.pc = cpu.reg.pc0 = kStart + 4;
        cpu.setSR(u16(0x2000 | c.mask << 8));
        cpu.flags |= State::STOPPED;

        for (int i = 0; i < 3; i++) EXPECT_EQ(step(), 2);
        EXPECT_TRUE(cpu.isStopped());

        // setIPL() changes only the input. The next idle step copies it to reg.ipl, and the step
        // after that can take the interrupt, so the test needs two steps.
        cpu.setIPL(c.level);
        EXPECT_EQ(step(), 2); // latches the new level only
        EXPECT_TRUE(cpu.isStopped());
        EXPECT_EQ(cpu.reg.ipl, c.level);

        i64 cycles = step();
        EXPECT_EQ(cpu.isStopped(), !c.taken);
        if (c.taken) {
            // The same totals as the AUTO rows for levels 4 and 7 in InterruptAcknowledgeOn68000:
            // leaving the stopped state costs nothing extra.
            EXPECT_EQ(cycles, c.level == 4 ? 54 : 44);
            EXPECT_EQ(cpu.reg.pc, handler(24 + c.level));
            // The address behind the STOP, so that returning from the handler goes on with the
            // next instruction instead of stopping again.
            EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kStart + 4);
            EXPECT_EQ(cpu.reg.sr.ipl, c.level);
            EXPECT_EQ(bus().acks, std::vector<u8>{c.level});
        } else {
            EXPECT_EQ(cycles, 2);
            EXPECT_EQ(cpu.reg.pc, kStart + 4);
            EXPECT_TRUE(bus().acks.empty());
        }
    }
}

TEST_F(ExceptionsTest, StoppedCoreArmsNoTrace)
{
    Quarn &cpu = boot(M68000);
    cpu.reg.pc = cpu.reg.pc0 = kStart + 4;
    // T1 is on, but an idle step of a stopped core completes no instruction. Were the trace armed
    // here, the second idle step would already end the STOP.
    cpu.setSR(0xA700);
    cpu.flags |= State::STOPPED;
    for (int i = 0; i < 3; i++) EXPECT_EQ(step(), 2);
    EXPECT_FALSE(cpu.flags & State::TRACE_EXC);
    EXPECT_TRUE(cpu.isStopped());

    // A trace pending from the STOP itself ends the stop, stacking the next address.
    cpu.flags |= State::TRACE_EXC;
    EXPECT_EQ(step(), 34);
    EXPECT_FALSE(cpu.isStopped());
    EXPECT_EQ(cpu.reg.pc, handler(9));
    EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kStart + 4);
}

//
// Interrupts
//

struct IrqCase {
    u8 level;
    IrqMode mode;
    // The number the bus supplies in USER mode. One row gives 0x45 in AUTO mode as well and still
    // expects vector 30, so it must be ignored there.
    u8 userVector;
    int vector;
    int cycles;
    std::vector<int> firstSteps; // the first advanceClock charges
};

TEST_F(ExceptionsTest, InterruptAcknowledgeOn68000)
{
    // AUTO takes vector 24 + level, USER the one from the bus, SPURIOUS 24 and UNINITIALIZED 15.
    // The rows differ in cost only within the first five charges: they add up to 18, 28 or 30, and
    // a further 26 gives 44, 54 or 56.
    const IrqCase cases[] = {
        {1, IrqMode::AUTO, 0, 25, 44, {6, 2, 2, 4, 4}},
        {2, IrqMode::AUTO, 0, 26, 54, {6, 2, 2, 4, 14}},
        {3, IrqMode::AUTO, 0, 27, 44, {6, 2, 2, 4, 4}},
        {4, IrqMode::AUTO, 0, 28, 54, {6, 2, 2, 4, 14}},
        {5, IrqMode::AUTO, 0, 29, 44, {6, 2, 2, 4, 4}},
        {6, IrqMode::USER, 0x45, 0x45, 56, {6, 2, 2, 0, 20}},
        {6, IrqMode::AUTO, 0x45, 30, 56, {6, 2, 2, 0, 20}},
        {7, IrqMode::AUTO, 0, 31, 44, {6, 2, 2, 4, 4}},
        {4, IrqMode::SPURIOUS, 0, 24, 54, {6, 2, 2, 4, 14}},
        {5, IrqMode::UNINITIALIZED, 0, 15, 44, {6, 2, 2, 4, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << int(c.level) << " mode " << int(c.mode));
        SetUp();
        Quarn &cpu = boot(M68000);
        cpu.setSR(0x0000);
        cpu.reg.a[7] = 0x8000;
        cpu.irqMode = c.mode;
        bus().userVector = c.userVector;
        cpu.setIPL(c.level);

        EXPECT_EQ(step(), 4); // the NOP's closing prefetch latches the level
        EXPECT_EQ(cpu.reg.ipl, c.level);

        // Both recorders go in after the NOP, so that the first charge and the first write belong
        // to the interrupt.
        recordClock();
        recordAccesses();
        i64 start = cpu.clock;
        EXPECT_EQ(step(), c.cycles);
        auto steps = clockSteps(start);
        // Cuts the list to the leading charges under test; the rest is covered by the total. A
        // list that was too short would be padded with zeros.
        steps.resize(c.firstSteps.size());
        EXPECT_EQ(steps, c.firstSteps);

        EXPECT_EQ(bus().acks, std::vector<u8>{c.level});
        EXPECT_EQ(cpu.reg.pc, handler(c.vector));
        // The mask is raised to the level taken, which keeps that level out of its own handler:
        // level 4 gives 0x2400.
        EXPECT_EQ(cpu.getSR(), 0x2000 | c.level << 8);
        EXPECT_EQ(cpu.reg.usp, 0x8000u);
        EXPECT_EQ(cpu.reg.a[7], kSsp - 6);
        EXPECT_EQ(bus().peek16(kSsp - 6), 0x0000);
        EXPECT_EQ(bus().peek32(kSsp - 4), kStart + 2);
        // Low PC word, SR, high PC word: the same order as for an illegal opcode on the 68000.
        EXPECT_EQ(writes(), (std::vector<u32>{kSsp - 2, kSsp - 6, kSsp - 4}));
    }
}

TEST_F(ExceptionsTest, HeldLevelSevenIsTakenOnceUntilItDrops)
{
    Quarn &cpu = boot(M68000);
    // SetUp() gives a handler three NOPs, but this test runs five in it and prefetches beyond
    // them. Eight words fill the 16 bytes up to the next handler.
    bus().load(handler(31), {kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop});
    cpu.setIPL(7);
    step();
    EXPECT_EQ(step(), 44);
    EXPECT_EQ(cpu.reg.pc, handler(31));
    for (int i = 0; i < 3; i++) EXPECT_EQ(step(), 4); // the handler runs, not a new interrupt
    EXPECT_EQ(cpu.reg.pc, handler(31) + 6);
    EXPECT_EQ(bus().acks, std::vector<u8>{7});

    // Each change of level gets a step of its own to be latched. Together with the three NOPs
    // above, five have then run, so the second frame returns to handler(31) + 10.
    cpu.setIPL(0);
    step(); // latches 0
    cpu.setIPL(7);
    step(); // latches 7
    EXPECT_EQ(step(), 44);
    EXPECT_EQ(bus().acks, (std::vector<u8>{7, 7}));
    EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), handler(31) + 10);
}

TEST_F(ExceptionsTest, InterruptsOn68010UseFormatZero)
{
    // Unlike on the 68000, each row costs 46 cycles, whatever its level and mode.
    const IrqCase cases[] = {
        {2, IrqMode::AUTO, 0, 26, 46, {}},
        {6, IrqMode::USER, 0x40, 0x40, 46, {}},
        {6, IrqMode::SPURIOUS, 0x40, 24, 46, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << int(c.level) << " mode " << int(c.mode));
        SetUp();
        Quarn &cpu = boot(M68010);
        // Mask 1 lets levels 2 and 6 through and shows up as 0x2100 in the stacked SR.
        cpu.setSR(0x2100);
        cpu.irqMode = c.mode;
        bus().userVector = c.userVector;
        cpu.setIPL(c.level);
        step();
        EXPECT_EQ(step(), c.cycles);
        EXPECT_EQ(cpu.reg.pc, handler(c.vector));
        EXPECT_EQ(cpu.reg.a[7], kSsp - 8);
        EXPECT_EQ(bus().peek16(kSsp - 8), 0x2100);
        EXPECT_EQ(bus().peek32(kSsp - 6), kStart + 2);
        EXPECT_EQ(bus().peek16(kSsp - 2), c.vector * 4);
        EXPECT_EQ(cpu.getSR(), 0x2000 | c.level << 8);
    }
}

TEST_F(ExceptionsTest, InterruptOn68020WithMasterBitWritesAThrowawayFrame)
{
    for (bool master : {false, true}) {
        SCOPED_TRACE(master);
        SetUp();
        Quarn &cpu = boot(M68020);
        // The master stack pointer must be in place before setSR() sets M, since that bit selects
        // the stack in use.
        cpu.reg.msp = 0x6000;
        cpu.setSR(master ? 0x3000 : 0x2000);
        // Read after setSR(), so the frame offsets below count from the stack that M has selected.
        const u32 top = cpu.reg.a[7];
        i64 start = cpu.clock;
        cpu.execInterrupt(3);
        EXPECT_EQ(cpu.clock, start);
        EXPECT_EQ(cpu.reg.pc, handler(27));
        EXPECT_EQ(cpu.reg.sr.m, master);
        const u32 sr = master ? 0x3000 : 0x2000;
        const u32 frame0 = top - 8;
        EXPECT_EQ(bus().peek16(frame0), sr);
        EXPECT_EQ(bus().peek32(frame0 + 2), kStart);
        EXPECT_EQ(bus().peek16(frame0 + 6), 27 * 4);
        if (master) {
            EXPECT_EQ(cpu.reg.a[7], top - 16);
            EXPECT_EQ(bus().peek16(top - 16), sr);
            EXPECT_EQ(bus().peek32(top - 14), kStart);
            // The second frame repeats SR and PC with format 1: 0x1000 | 0x6C = 0x106C, against
            // 0x006C in the first.
            EXPECT_EQ(bus().peek16(top - 10), 0x1000 | 27 * 4);
        } else {
            EXPECT_EQ(cpu.reg.a[7], top - 8);
        }
    }
}

TEST_F(ExceptionsTest, InterruptClearsStopLoopAndPendingTrace)
{
    for (int model : {M68000, M68010, M68020}) {
        SCOPED_TRACE(model);
        SetUp();
        Quarn &cpu = boot(model);
        // T1 is on and the mask is 0. The expected 0x2500 shows T1 gone and the mask raised to
        // level 5.
        cpu.setSR(0xA000);
        cpu.flags |= State::STOPPED | State::LOOPING | State::TRACE_EXC;
        cpu.execInterrupt(5);
        EXPECT_EQ(cpu.flags & (State::STOPPED | State::LOOPING | State::TRACING | State::TRACE_EXC), 0u);
        EXPECT_EQ(cpu.reg.ipl, 0); // the handler's prefetch latched input level 0
        EXPECT_EQ(cpu.getSR(), 0x2500);
    }
}

//
// Bus and address errors
//

ErrorFrame sampleRecord()
{
    ErrorFrame f;
    f.code = 0x1235;
    f.addr = 0x01ABCDEF; // bits above 23 travel unchanged
    f.ird = 0x3080;
    // Different on purpose from the SR the tests give the core, so that a frame shows which of the
    // two was stacked. The 68000 frame takes this one, the 68010 frame the core's own.
    f.sr = 0x0011;
    f.pc = 0x00123456;
    f.fc = 5;
    // Found in the 68010 frame at offset 8 and in the 68020 frame at offset 10. The 68000 frame
    // has no such word and starts with code instead.
    f.ssw = 0x0145;
    return f;
}

TEST_F(ExceptionsTest, GroupZeroFrameOn68000)
{
    struct Case {
        bool addressError;
        int vector;
        const char *name;
    };
    for (auto c : {Case{true, 3, "execAddressError"}, Case{false, 2, "execBusError"}}) {
        for (bool user : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (user ? " user" : " supervisor"));
            SetUp();
            Quarn &cpu = boot(M68000);
            if (user) {
                cpu.setSR(0x0000);
                cpu.reg.a[7] = 0x8000;
            }
            cpu.flags |= State::TRACE_EXC;
            const ErrorFrame f = sampleRecord();
            i64 start = cpu.clock;
            if (c.addressError) cpu.execAddressError<C68000>(f, 0);
            else cpu.execBusError<C68000>(f, 0);

            EXPECT_EQ(cpu.clock - start, 56);
            EXPECT_EQ(cpu.reg.a[7], kSsp - 14);
            // The 14-byte frame from its lowest address: code, address high and low, IRD, SR, PC
            // high and low.
            const u16 expected[7] = {0x1235, 0x01AB, 0xCDEF, 0x3080, 0x0011, 0x0012, 0x3456};
            for (int i = 0; i < 7; i++) EXPECT_EQ(bus().peek16(kSsp - 14 + 2 * i), expected[i]) << i;
            EXPECT_EQ(cpu.reg.pc, handler(c.vector));
            EXPECT_EQ(cpu.getSR(), user ? 0x2000 : 0x2700);
            EXPECT_FALSE(cpu.flags & State::TRACE_EXC);
            EXPECT_EQ(bus().exceptionsBegun, (std::vector<std::pair<int, int>>{{c.vector, c.vector}}));
            EXPECT_EQ(bus().exceptionsEnded, bus().exceptionsBegun);

            auto text = lastLogTexts(1).at(0);
            // The line shows the state at entry, before the switch to supervisor mode. In the user
            // run SR is therefore 0 and the stack value is a[7] = 0x8000.
            std::string want = std::string(c.name) + ": PC=0x1000 addr=0x1abcdef SR=0x" + (user ? "0" : "2700") + " SSP=0x" +
                               (user ? "8000" : "4000");
            EXPECT_EQ(text, want);
        }
    }
}

// A fault inside MOVES must not leave SFC/DFC as the source of later function codes.
TEST_F(ExceptionsTest, FaultProcessingUsesSupervisorFunctionCodes)
{
    Quarn &cpu = boot(M68010);
    // DFC 1 is user data. If fcSource stayed at 2, the frame writes would report 1 instead of 5.
    cpu.reg.dfc = 1;
    cpu.fcSource = 2;
    std::vector<std::pair<bool, u8>> codes;
    // Used as a probe: it is called for the accesses, notes the function code in force and refuses
    // nothing by returning false.
    bus().refuse = [&](u32, bool read) {
        codes.push_back({read, cpu.readFC()});
        return false;
    };
    cpu.execBusError<C68010>(sampleRecord());
    EXPECT_EQ(cpu.fcSource, 0);
    // Without any access the loop below would check nothing and the test would pass.
    ASSERT_FALSE(codes.empty());
    for (auto [read, fc] : codes) {
        if (read) {
            EXPECT_TRUE(fc == 5 || fc == 6) << int(fc); // vector read, then the handler's prefetch
        } else {
            EXPECT_EQ(fc, 5);
        }
    }
}

TEST_F(ExceptionsTest, FormatEightFrameOn68010)
{
    for (bool addressError : {true, false}) {
        SCOPED_TRACE(addressError);
        SetUp();
        // A pattern under the stack top, so that words the frame skips can be told from words it
        // writes as zero.
        for (u32 a = kSsp - 64; a < kSsp; a += 2) bus().poke16(a, 0xEEEE);
        Quarn &cpu = boot(M68010);
        cpu.setSR(0x2314);
        // Three different values, so that each internal word can be recognised at its place in the
        // frame.
        cpu.readBuffer = 0xBBBB;
        cpu.writeBuffer = 0xCCCC;
        cpu.queue.irc = 0xDDDD;
        i64 start = cpu.clock;
        if (addressError) cpu.execAddressError<C68010>(sampleRecord(), 0);
        else cpu.execBusError<C68010>(sampleRecord(), 0);

        EXPECT_EQ(cpu.clock - start, 132);
        // Format 8 takes 29 words, 58 bytes. Those at offsets 14, 18 and 22 are skipped and keep
        // the pattern, while the 16 words from offset 26 on are cleared.
        const u32 sp = kSsp - 58;
        EXPECT_EQ(cpu.reg.a[7], sp);
        EXPECT_EQ(bus().peek16(sp + 0), 0x2314); // the SR at entry, not the record's
        EXPECT_EQ(bus().peek32(sp + 2), 0x00123456u);
        // Format 8 with the vector offset: 3 * 4 = 0x0C for an address error, 2 * 4 = 0x08 for a
        // bus error.
        EXPECT_EQ(bus().peek16(sp + 6), addressError ? 0x800C : 0x8008);
        EXPECT_EQ(bus().peek16(sp + 8), 0x0145);
        EXPECT_EQ(bus().peek32(sp + 10), 0x01ABCDEFu);
        EXPECT_EQ(bus().peek16(sp + 14), 0xEEEE);
        EXPECT_EQ(bus().peek16(sp + 16), 0xCCCC);
        EXPECT_EQ(bus().peek16(sp + 18), 0xEEEE);
        EXPECT_EQ(bus().peek16(sp + 20), 0xBBBB);
        EXPECT_EQ(bus().peek16(sp + 22), 0xEEEE);
        EXPECT_EQ(bus().peek16(sp + 24), 0xDDDD);
        for (u32 off = 26; off < 58; off += 2) EXPECT_EQ(bus().peek16(sp + off), 0) << off;
        EXPECT_EQ(bus().peek16(sp - 2), 0xEEEE); // nothing below the frame
        EXPECT_EQ(cpu.reg.pc, handler(addressError ? 3 : 2));
    }
}

// The 68010's RTE takes back the frame its fault processing writes, and
// answers a frame it cannot take with a format error stacking the RTE.
TEST_F(ExceptionsTest, RteOn68010TakesFormatEightAndRejectsFormatTwo)
{
    constexpr u16 kRte = 0x4E73;
    bus().load(handler(2), {kRte});
    Quarn &cpu = boot(M68010);
    cpu.setSR(0x2314);
    ErrorFrame f = sampleRecord();
    // The sample's PC points to memory without a program, so the return address is moved to
    // 0x1100, where two NOPs wait for the refill of the queue.
    f.pc = 0x1100;
    bus().load(0x1100, {kNop, kNop});
    cpu.execBusError<C68010>(f);
    EXPECT_EQ(cpu.reg.a[7], kSsp - 58);
    step();
    EXPECT_EQ(cpu.reg.pc, 0x1100u);
    // RTE must remove all 58 bytes. Treating the frame as an 8-byte one would leave a[7] 50 bytes
    // too low.
    EXPECT_EQ(cpu.reg.a[7], kSsp);
    EXPECT_EQ(cpu.getSR(), 0x2314);

    SetUp();
    bus().load(kStart, {kRte});
    // A frame by hand: SR 0x2700, PC 0x00001234 and a format word with format 2, which the 68010
    // does not accept.
    bus().load(0x3F00, {0x2700, 0x0000, 0x1234, 0x2000});
    Quarn &cpu2 = boot(M68010);
    cpu2.reg.a[7] = 0x3F00;
    step();
    EXPECT_EQ(cpu2.reg.pc, handler(14));
    // The refused frame stays on the stack and the format error's 8 bytes go below it.
    EXPECT_EQ(cpu2.reg.a[7], 0x3F00u - 8);
    EXPECT_EQ(bus().peek32(0x3F00 - 6), kStart);
    EXPECT_EQ(bus().peek16(0x3F00 - 2), 14 * 4);
}

TEST_F(ExceptionsTest, LongBusFaultFrameOn68020)
{
    Quarn &cpu = boot(M68020);
    cpu.readBuffer = 0xBBBB;
    cpu.writeBuffer = 0xCCCC;
    cpu.queue.irc = 0xDDDD;
    for (u32 a = kSsp - 100; a < kSsp; a += 2) bus().poke16(a, 0xEEEE);
    i64 start = cpu.clock;
    cpu.execBusError<C68020>(sampleRecord(), 0);
    EXPECT_EQ(cpu.clock, start);
    // Format B takes 46 words, 92 bytes.
    const u32 sp = kSsp - 92;
    EXPECT_EQ(cpu.reg.a[7], sp);
    EXPECT_EQ(bus().peek16(sp + 0), 0x2700);
    EXPECT_EQ(bus().peek32(sp + 2), 0x00123456u);
    EXPECT_EQ(bus().peek16(sp + 6), 0xB008);
    EXPECT_EQ(bus().peek16(sp + 10), 0x0145);
    EXPECT_EQ(bus().peek16(sp + 12), 0xDDDD);
    EXPECT_EQ(bus().peek32(sp + 16), 0x01ABCDEFu);
    // The 16-bit bus buffers are stored as long words with a zero upper half, writeBuffer at
    // offset 24 and readBuffer at 44.
    EXPECT_EQ(bus().peek32(sp + 24), 0x0000CCCCu);
    EXPECT_EQ(bus().peek32(sp + 44), 0x0000BBBBu);
    EXPECT_EQ(bus().peek16(sp - 2), 0xEEEE);
    EXPECT_EQ(cpu.reg.pc, handler(2));
}

TEST_F(ExceptionsTest, BusErrorOn68020IsProcessedWithoutHalting)
{
    bus().poke16(kStart, kIllegal);
    Quarn &cpu = boot(M68020);
    // The first frame write of the illegal-instruction exception is refused.
    bool refused = false;
    // Refuses one write. Reads stop at !read and do not use up the chance; the first write gets
    // the old value false from exchange(), so it is refused, and later ones get true. The
    // bus-error frame can then be written.
    bus().refuse = [&refused](u32, bool read) { return !read && !std::exchange(refused, true); };
    step();
    EXPECT_FALSE(cpu.isHalted());
    EXPECT_EQ(cpu.reg.pc, handler(2));
    EXPECT_EQ(bus().peek16(cpu.reg.a[7] + 6), 0xB008);
    EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 16), kSsp - 2); // the refused write
}

TEST_F(ExceptionsTest, RteOn68020TakesTheLongBusFaultFrame)
{
    Quarn &cpu = boot(M68020);
    // The table belongs to the core, so the entry has to be made after boot(), which creates a new
    // one.
    cpu.exec[0x4E73] = &Quarn::execRte<C68020, Instr::RTE, Mode::IP, Long>;
    bus().load(handler(2), {0x4E73});
    bus().load(0x1100, {kNop, kNop});
    cpu.setSR(0x2314);
    ErrorFrame f = sampleRecord();
    f.pc = 0x1100;
    cpu.execBusError<C68020>(f);
    step();
    EXPECT_EQ(cpu.reg.pc, 0x1100u);
    EXPECT_EQ(cpu.reg.a[7], kSsp);
    EXPECT_EQ(cpu.getSR(), 0x2314);
}

TEST_F(ExceptionsTest, BusErrorFromAnInstructionIsProcessedByTheLoop)
{
    Quarn &cpu = boot(M68000);
    bus().refuse = [](u32 addr, bool read) { return read && addr == kStart + 4; };
    // The NOP's closing prefetch is refused after its first 2 cycles.
    EXPECT_EQ(step(), 2 + 56);
    EXPECT_EQ(cpu.reg.pc, handler(2));
    EXPECT_EQ(cpu.reg.a[7], kSsp - 14);
    // Bits 15-5 come from IRD, 0x10 marks a read and 6 is supervisor program: 0x4E60 | 0x10 | 6 =
    // 0x4E76.
    EXPECT_EQ(bus().peek16(kSsp - 14), (kNop & 0xFFE0) | 0x10 | 6);
    EXPECT_EQ(bus().peek32(kSsp - 12), kStart + 4);
    EXPECT_FALSE(cpu.isHalted());
}

struct OddVectorCase {
    int model;
    u16 opcode;
    int vector;
    u32 frameBytes;
};

TEST_F(ExceptionsTest, OddHandlerAddressRaisesAddressError)
{
    // 68000: ILLEGAL with vector 4 = 0x1001. Before the fault: 4 idle, three
    // frame writes, the vector read; then 56 of address-error processing.
    {
        bus().poke16(kStart, kIllegal);
        bus().poke32(4 * 4, 0x1001);
        Quarn &cpu = boot(M68000);
        EXPECT_EQ(step(), 4 + 12 + 8 + 56);
        EXPECT_EQ(cpu.reg.pc, handler(3));
        // Two frames lie on the stack, 6 bytes of the illegal instruction and 14 of the address
        // error, so sp is 0x3FEC.
        const u32 sp = kSsp - 6 - 14;
        EXPECT_EQ(cpu.reg.a[7], sp);
        EXPECT_EQ(bus().peek16(sp + 0), 0x4AFE); // IRD bits 15-5, read, not-instruction, FC 6
        EXPECT_EQ(bus().peek32(sp + 2), 0x1001u);
        EXPECT_EQ(bus().peek16(sp + 6), kIllegal);
        EXPECT_EQ(bus().peek16(sp + 8), 0x2700);
        EXPECT_EQ(bus().peek32(sp + 10), 0x10u); // the vector's address
        EXPECT_EQ(bus().peek16(kSsp - 6), 0x2700); // the illegal frame stays
        EXPECT_EQ(bus().peek32(kSsp - 4), kStart);
        EXPECT_EQ(lastLogTexts(1).at(0), "execAddressError: PC=0x1001 addr=0x1001 SR=0x2700 SSP=0x3ffa");
        // The illegal-instruction exception was begun but left by the throw before its end, so
        // vector 3 is the only one reported as ended.
        EXPECT_EQ(bus().exceptionsEnded, (std::vector<std::pair<int, int>>{{3, 3}}));
    }

    // CHK on the 68000 uses the instruction-fetch record; TRAP the plain one.
    for (auto [type, vector, code] : {std::tuple{ExceptionType::CHK, 6, 0x16}, std::tuple{ExceptionType::TRAP, 32, 0x16}}) {
        SetUp();
        Quarn &cpu = boot(M68000);
        bus().poke32(4 * u32(vector), 0x3003);
        cpu.reg.pc += 2;
        // Called outside execute(), so nothing in the core catches the AddressError and its record
        // can be examined directly.
        try {
            cpu.execException(type, 0);
            ADD_FAILURE() << "no address error";
        } catch (const AddressError &e) {
            EXPECT_EQ(e.frame.code, (kNop & 0xFFE0) | code);
            EXPECT_EQ(e.frame.addr, 0x3003u);
            // The record's PC is the address of the vector entry, not of the program: 0x18 for CHK
            // and 0x80 for TRAP #0.
            EXPECT_EQ(e.frame.pc, 4u * vector);
            EXPECT_EQ(e.frame.ssw, type == ExceptionType::CHK ? 0x2106 : 0x0006);
        }
    }

    // An interrupt leaves its vector number in IRD until the queue is refilled.
    {
        SetUp();
        bus().poke32(29 * 4, 0x4445);
        Quarn &cpu = boot(M68000);
        try {
            cpu.execInterrupt(5);
            ADD_FAILURE() << "no address error";
        } catch (const AddressError &e) {
            EXPECT_EQ(e.frame.ird, 29);
            // IRD is 29, or 0x1D, which has nothing in bits 15-5. What remains is read,
            // not-instruction and function code 6: 0x1E.
            EXPECT_EQ(e.frame.code, 0x001E);
            EXPECT_EQ(e.frame.addr, 0x4445u);
            EXPECT_EQ(e.frame.pc, 29u * 4);
        }
    }

    // 68010: ILLEGAL, format 8 with the opcode's address and the bus buffers.
    SetUp();
    bus().poke16(kStart, kIllegal);
    bus().poke32(4 * 4, 0x1235);
    Quarn &cpu = boot(M68010);
    // 4 idle cycles, four frame writes of 4 each, 8 for reading the vector, then 132 for the
    // format 8 frame: 160 in all.
    EXPECT_EQ(step(), 4 + 16 + 8 + 132);
    const u32 sp = kSsp - 8 - 58;
    EXPECT_EQ(cpu.reg.a[7], sp);
    EXPECT_EQ(bus().peek32(sp + 2), kStart);
    EXPECT_EQ(bus().peek16(sp + 6), 0x800C);
    EXPECT_EQ(bus().peek16(sp + 8), 0x2106);
    EXPECT_EQ(bus().peek32(sp + 10), 0x1235u);
    EXPECT_EQ(bus().peek16(sp + 16), 0x0010); // writeBuffer: the vector offset
    EXPECT_EQ(bus().peek16(sp + 20), 0x1235); // readBuffer and IRC: the odd address
    EXPECT_EQ(bus().peek16(sp + 24), 0x1235);
    EXPECT_EQ(cpu.reg.pc, handler(3));
}

//
// Double faults, halt and faults the core cannot process
//

struct DoubleFaultCase {
    const char *what;
    std::function<void()> memory;           // before reset
    std::function<void(Quarn &)> registers; // after reset
    std::vector<std::string> log; // the last lines, oldest first
};

TEST_F(ExceptionsTest, DoubleFaultsHaltTheCore)
{
    const auto refuseNopPrefetch = [] {
        // Active before boot(), which is harmless: the reset prefetches kStart and kStart + 2, and
        // the first read of kStart + 4 is the NOP's.
        bus().refuse = [](u32 addr, bool read) { return read && addr == kStart + 4; };
    };
    const DoubleFaultCase cases[] = {
        {"odd SSP on bus error", refuseNopPrefetch, [](Quarn &cpu) { cpu.reg.a[7] = 0x4001; },
         {"execBusError: SSP=0x4001 is MISALIGNED -> DoubleFault!", "DOUBLE FAULT caught - calling halt()",
          "CPU HALTED at PC=0x1002 (Double Fault?) SR=0x2700 (S=1) SSP=0x4001 USP=0x0"}},
        {"odd SSP on interrupt", nullptr,
         [](Quarn &cpu) {
             cpu.reg.a[7] = 0x4001;
             cpu.setIPL(7);
             // Sets the latched level as well as the input, so that the interrupt is due in the
             // first step and the NOP does not run.
             cpu.reg.ipl = 7;
         },
         {"execAddressError: SSP=0x3ffb is MISALIGNED -> DoubleFault!", "DOUBLE FAULT caught - calling halt()",
          "CPU HALTED at PC=0x1000 (Double Fault?) SR=0x2700 (S=1) SSP=0x3ffb USP=0x0"}},
        {"bus error writing the fault frame",
         [] { bus().refuse = [](u32 addr, bool read) { return read ? addr == kStart + 4 : addr < kSsp; }; },
         nullptr,
         {"DOUBLE FAULT caught - calling halt()",
          "CPU HALTED at PC=0x1002 (Double Fault?) SR=0x2700 (S=1) SSP=0x3ffe USP=0x0"}},
        {"odd vector 3",
         [] {
             // A chain: ILLEGAL meets the odd vector 4, the address error it causes meets the odd
             // vector 3, and that second fault halts the core. Both frames were written by then,
             // hence SSP 0x4000 - 6 - 14 = 0x3FEC.
             bus().poke16(kStart, kIllegal);
             bus().poke32(4 * 4, 0x1001);
             bus().poke32(3 * 4, 0x3001);
         },
         nullptr,
         {"DOUBLE FAULT caught - calling halt()",
          "CPU HALTED at PC=0x3001 (Double Fault?) SR=0x2700 (S=1) SSP=0x3fec USP=0x0"}},
        {"odd vector 2 in bus-error processing",
         [=] {
             // The bus-error frame is complete when the odd handler address is found, so the log
             // shows SSP 0x4000 - 14 = 0x3FF2 and the odd address as PC.
             bus().poke32(2 * 4, 0x2223);
             refuseNopPrefetch();
         },
         [](Quarn &cpu) {
             cpu.setSR(0x0000);
             cpu.reg.a[7] = 0x8000;
         },
         {"DOUBLE FAULT caught - calling halt()",
          "CPU HALTED at PC=0x2223 (Double Fault?) SR=0x2000 (S=1) SSP=0x3ff2 USP=0x8000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (u32 a = 0x3F00; a < kSsp + 4; a += 2) bus().poke16(a, 0xEEEE);
        if (c.memory) c.memory();
        Quarn &cpu = boot(M68000);
        if (c.registers) c.registers(cpu);
        // Noted before the step, which changes a[7].
        const bool oddStack = cpu.reg.a[7] & 1;

        step();
        EXPECT_TRUE(cpu.isHalted());
        EXPECT_EQ(bus().halts, 1);
        EXPECT_EQ(bus().stopRequests, 1);
        EXPECT_EQ(lastLogTexts(c.log.size()), c.log);
        EXPECT_EQ(cpu.reg.pc, cpu.reg.pc0);
        if (oddStack) {
            // With an odd stack pointer nothing may be written. In the interrupt case a[7] has
            // already moved down by 6 to 0x3FFB, yet the pattern must be intact.
            for (u32 a = 0x3F00; a < kSsp + 4; a += 2) EXPECT_EQ(bus().peek16(a), 0xEEEE) << a;
        }

        // Halted: nothing but 2-cycle idle steps, interrupts included.
        cpu.setIPL(7);
        // Makes the highest interrupt due at once, both at the input and latched, so that a halted
        // core which still looked at interrupts would be noticed.
        cpu.reg.ipl = 7;
        const u32 pc = cpu.reg.pc;
        const auto acks = bus().acks.size();
        i64 start = cpu.clock;
        cpu.executeCycles(10);
        EXPECT_EQ(cpu.clock - start, 10);
        EXPECT_EQ(cpu.reg.pc, pc);
        EXPECT_EQ(bus().acks.size(), acks);

        // Only reset leaves the halted state.
        bus().refuse = nullptr;
        // One of the cases left an ILLEGAL at kStart; the last check needs a NOP with its 4
        // cycles.
        bus().poke16(kStart, kNop);
        cpu.reset();
        EXPECT_FALSE(cpu.isHalted());
        EXPECT_EQ(step(), 4);
    }
}

TEST_F(ExceptionsTest, ForeignExceptionHaltsWithoutLeavingTheCore)
{
    Quarn &cpu = boot(M68000);
    bus().refuse = [](u32 addr, bool) -> bool {
        // An exception type that is not one of the core's own. The core must catch it too, log its
        // text and halt, since the caller of execute() expects nothing to be thrown.
        if (addr == kStart + 4) throw std::runtime_error("host failure");
        return false;
    };
    EXPECT_NO_THROW(cpu.execute());
    EXPECT_TRUE(cpu.isHalted());
    EXPECT_EQ(bus().stopRequests, 1);
    // The stop request carries the PC at which the core gave up, here 0x1002.
    EXPECT_EQ(bus().lastStopValue, int(kStart + 2));
    auto log = lastLogTexts(2);
    EXPECT_EQ(log.at(0), "UNHANDLED EXCEPTION: host failure at PC=0x1002");
    EXPECT_TRUE(endsWith(log.at(1), "SSP=0x4000 USP=0x0")) << log.at(1);
    EXPECT_EQ(cpu.reg.pc, cpu.reg.pc0);
}

//
// A program that goes through its handlers and back
//

// start:  move.w #$0000,sr      ; to user mode
//         trap   #0
//         moveq  #1,d1
//         divu.w d2,d0          ; d2 = 0
//         move.w #$2700,sr      ; privileged
//         nop
//         illegal
// trap0:  addq.l #1,d3
//         rte
// zdiv:   addq.l #1,d4
//         rte
// priv:   addq.l #1,d5
//         addq.l #4,2(sp)       ; step over the MOVE to SR
//         rte
// ill:    stop   #$2700
// irq3:   addq.l #1,d6
//         rte
TEST_F(ExceptionsTest, ProgramReturnsFromItsHandlers)
{
    for (int model : {M68000, M68010}) {
        SCOPED_TRACE(model);
        SetUp();
        bus().load(kStart, {0x46FC, 0x0000, 0x4E40, 0x7201, 0x80C2, 0x46FC, 0x2700, 0x4E71, 0x4AFC,
                            0x5283, 0x4E73, 0x5284, 0x4E73, 0x5285, 0x58AF, 0x0002, 0x4E73, 0x4E72,
                            0x2700, 0x5286, 0x4E73});
        // The vectors point into the loaded words: trap0 is at 0x12, zdiv at 0x16, priv at 0x1A,
        // ill at 0x22 and irq3 at 0x26. Inserting a word before them shifts these offsets.
        bus().poke32(32 * 4, kStart + 0x12);
        bus().poke32(5 * 4, kStart + 0x16);
        bus().poke32(8 * 4, kStart + 0x1A);
        bus().poke32(4 * 4, kStart + 0x22);
        bus().poke32(27 * 4, kStart + 0x26);
        Quarn &cpu = boot(model);
        // The program's first instruction clears S and makes this the active stack pointer, so it
        // is set before the program runs.
        cpu.reg.usp = 0x8000;
        // Level 3 comes up once the TRAP has returned and goes when acknowledged.
        bool raised = false;
        bus().onClock = [&raised](Quarn &c, i64) {
            if (!raised && c.reg.d[3] == 1) {
                c.setIPL(3);
                raised = true;
            }
            // The program runs with mask 0, so a level still present after the handler's RTE would
            // be taken again and d6 would go past 1.
            if (!bus().acks.empty()) c.setIPL(0);
        };

        // The limit ends the test if the program never reaches its STOP; the ASSERT below then
        // reports it.
        for (int i = 0; i < 100 && !cpu.isStopped(); i++) cpu.execute();
        ASSERT_TRUE(cpu.isStopped());
        EXPECT_EQ(cpu.reg.d[1], 1u);
        EXPECT_EQ(cpu.reg.d[3], 1u);
        EXPECT_EQ(cpu.reg.d[4], 1u);
        // One privilege violation. Its handler adds 4 to the stacked PC, from 0x100A to 0x100E;
        // both frame layouts keep the PC at sp + 2, so one handler serves both models. Without the
        // addition the RTE would return to the same MOVE again and again.
        EXPECT_EQ(cpu.reg.d[5], 1u);
        EXPECT_EQ(cpu.reg.d[6], 1u);
        EXPECT_EQ(bus().acks, std::vector<u8>{3});
        EXPECT_EQ(cpu.getSR(), 0x2700);
        EXPECT_EQ(cpu.reg.usp, 0x8000u);
        // Only the ILLEGAL's frame is left on the supervisor stack.
        EXPECT_EQ(cpu.reg.a[7], kSsp - (model == M68000 ? 6 : 8));
        EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kStart + 0x10);
        // The low byte is masked out because the program's arithmetic has changed the condition
        // codes.
        EXPECT_EQ(bus().peek16(cpu.reg.a[7]) & 0xFF00, 0x0000); // user mode, mask 0
    }
}

//
// Loop mode, reset and internal errors
//

TEST_F(ExceptionsTest, EveryExceptionEntryLeavesLoopMode)
{
    using Entry = std::function<void(Quarn &)>;
    // Each entry calls the core directly with LOOPING set by hand, so a path that forgets to clear
    // the flag fails under its own name.
    const std::pair<const char *, Entry> entries[] = {
        {"exception", [](Quarn &cpu) { cpu.execException(ExceptionType::CHK); }},
        {"address error", [](Quarn &cpu) { cpu.execAddressError<C68010>(sampleRecord()); }},
        {"bus error", [](Quarn &cpu) { cpu.execBusError<C68010>(sampleRecord()); }},
        {"interrupt", [](Quarn &cpu) { cpu.execInterrupt(7); }},
        {"reset", [](Quarn &cpu) { cpu.reset(); }},
    };
    for (const auto &[name, enter] : entries) {
        SCOPED_TRACE(name);
        SetUp();
        Quarn &cpu = boot(M68010);
        cpu.flags |= State::LOOPING;
        enter(cpu);
        EXPECT_FALSE(cpu.flags & State::LOOPING);
    }
}

TEST_F(ExceptionsTest, FaultInLoopModeDispatchesTheHandlerThroughExec)
{
    Quarn &cpu = boot(M68010);
    // A stand-in loop twin for NOP; the handler's opcode has none.
    cpu.loop[kNop] = cpu.exec[kNop];
    bus().load(handler(2), {kIllegal, kNop});
    bus().refuse = [](u32 addr, bool read) { return read && addr == kStart + 4; };
    cpu.flags |= State::LOOPING;
    step();
    EXPECT_EQ(cpu.reg.pc, handler(2));
    // Were the flag still set, the next step would look for the handler's ILLEGAL in the loop
    // table instead of exec.
    EXPECT_FALSE(cpu.flags & State::LOOPING);
    bus().refuse = nullptr;
    step(); // the ILLEGAL of the handler, through exec
    EXPECT_EQ(cpu.reg.pc, handler(4));
}

// start: moveq #9,d1 / movea.l #$5000,a0
// loop:  move.w d0,(a0)+ / dbf d1,loop     ; runs in 68010 loop mode
//        illegal
TEST_F(ExceptionsTest, FaultsAndInterruptsLeaveA68010Loop)
{
    // The displacement 0xFFFC is -4, counted from 0x100C, so the branch goes back to the move at
    // 0x1008. With d1 = 9 the move runs ten times and writes 0x5000 to 0x5012.
    const std::vector<u16> program = {0x7209, 0x207C, 0x0000, 0x5000, 0x30C0, 0x51C9, 0xFFFC, 0x4AFC};
    for (bool busError : {true, false}) {
        SCOPED_TRACE(busError ? "bus error" : "interrupt");
        SetUp();
        bus().load(kStart, program);
        bus().load(handler(2), {kIllegal});
        Quarn &cpu = boot(M68010);
        cpu.setSR(0x2000);
        // Counts over both loops below, so the limit of 60 includes the steps spent on entering
        // loop mode.
        int steps = 0;
        while (!(cpu.flags & State::LOOPING) && steps++ < 20) cpu.execute();
        ASSERT_TRUE(cpu.flags & State::LOOPING);

        if (busError) {
            // The fifth word of the copy, so the fault falls in the middle of the loop, once loop
            // mode has been entered.
            bus().refuse = [](u32 addr, bool read) { return !read && addr == 0x5008; };
            while (cpu.reg.pc != handler(2) && steps++ < 60) cpu.execute();
            EXPECT_FALSE(cpu.flags & State::LOOPING);
            bus().refuse = nullptr;
            cpu.execute(); // the handler's ILLEGAL has no loop twin
            EXPECT_EQ(cpu.reg.pc, handler(4));
        } else {
            cpu.setIPL(2);
            while (bus().acks.empty() && steps++ < 60) cpu.execute();
            ASSERT_EQ(bus().acks, std::vector<u8>{2});
            EXPECT_FALSE(cpu.flags & State::LOOPING);
            EXPECT_EQ(cpu.reg.pc, handler(26));
            // The interrupted loop instruction is what the frame returns to.
            u32 back = bus().peek32(cpu.reg.a[7] + 2);
            // The interrupt may come after the move or after the DBF. Either address goes on
            // correctly with the loop, so both are accepted.
            EXPECT_TRUE(back == kStart + 8 || back == kStart + 10) << std::hex << back;
        }
    }
}

TEST_F(ExceptionsTest, ResetChargesTheVectorFetch)
{
    struct Case {
        int model;
        int cycles;
    };
    for (auto c : {Case{M68000, 40}, Case{M68010, 40}, Case{M68020, 0}}) {
        SCOPED_TRACE(c.model);
        SetUp();
        Quarn &cpu = boot(c.model);
        // Sets the flags a running core may have, to show that reset replaces them with CHECK_IRQ
        // alone instead of only adding to them.
        cpu.flags |= State::HALTED | State::STOPPED | State::LOOPING | State::TRACE_EXC | State::TRACING;
        cpu.reg.sr.t1 = true;
        cpu.reg.d[3] = 0x1234;
        i64 start = cpu.clock;
        cpu.reset();
        EXPECT_EQ(cpu.clock - start, c.cycles);
        EXPECT_EQ(cpu.flags, State::CHECK_IRQ);
        EXPECT_EQ(cpu.getSR(), 0x2700);
        EXPECT_EQ(cpu.reg.d[3], 0u);
        EXPECT_EQ(cpu.reg.pc, kStart);
        EXPECT_EQ(cpu.reg.a[7], kSsp);
        // One reset from boot() and one from the explicit call.
        EXPECT_EQ(bus().resets, 2);
    }
}

using ExceptionsDeathTest = ExceptionsTest;

TEST_F(ExceptionsDeathTest, UnknownExceptionTypeIsAnInternalError)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    Quarn &cpu = boot(M68000);
    // Each EXPECT_DEATH runs its statement in a child process, so the checks do not influence one
    // another. The pattern must match what the dying child prints.
    EXPECT_DEATH(cpu.execException(ExceptionType(12)), "execException.*QuarnExceptions_cpp");
    EXPECT_DEATH(cpu.execException(ExceptionType::ADDRESS_ERROR), "execException");
    EXPECT_DEATH(cpu.execException(ExceptionType::BKPT), "execException"); // no BKPT on the 68000
    // TRAP takes the numbers 0 to 15; 16 would run past vector 47.
    EXPECT_DEATH(cpu.execException(ExceptionType::TRAP, 16), "execException");
    EXPECT_DEATH(cpu.execInterrupt(8), "execInterrupt.*level < 8");
    // A value outside the four modes used above. Set in this process, it is also in force in the
    // child, which repeats the test up to its own death statement.
    cpu.irqMode = IrqMode(4);
    EXPECT_DEATH(cpu.getIrqVector(3), "getIrqVector");
    // None of them touched the core in this process.
    EXPECT_TRUE(cpu.reg.sr.s);
    EXPECT_EQ(cpu.reg.a[7], kSsp);
}

} // namespace
