// Data-movement instructions: decoder rows, 68010 and 68020 timing, bus
// order, the interrupt latch points, the flags a faulting write leaves, the
// address-error records and the 68010 loop-mode twins. The 68000 forms are
// also checked access by access by the single-step vectors (m68k_vectors).
#include "TestBus.h"

#include "QuarnExecMove.ipp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

constexpr u32 kPc = 0x1000;   // address of the instruction under test
constexpr u32 kData = 0x3000; // A0; A1 = kData + 0x100, A6 = kData + 0x200
// Initial A7. The first long pushed lands at 0x3FFC, high word at 0x3FFC and low word at 0x3FFE,
// which is how the pushes appear in the expected bus orders.
constexpr u32 kStack = 0x4000;

// One bus cycle as the trace hook saw it, with kind 'r' or 'w'. The data is not kept, so tests
// check values through memory or registers.
struct Access {
    char kind;
    u32 addr;
    u8 ccr;  // condition codes while the access is on the bus
};

// One core on the test bus with an access log and an optional interrupt
// level that the "pins" raise once the instruction has run a given number of
// cycles.
struct Rig {
    Quarn cpu;
    std::vector<Access> log;
    // Clock at the start of the latest step(). raiseAt counts from here, and tests subtract it to
    // get the cycles spent up to a fault.
    i64 start = 0;
    // Negative means that no interrupt is raised during the step.
    i64 raiseAt = -1;
    u8 raiseLevel = 5;

    // The bus is one object shared by all tests, and the hooks set here capture this Rig. Keep one
    // Rig alive at a time and do not copy it: a second one would replace the hooks, and its
    // destructor would remove them.
    explicit Rig(int model)
    {
        // Memory is wiped here, so a test has to place its data after constructing the Rig.
        bus().clear();
        cpu.setModel(model);
        cpu.reg.sr.s = true;
        cpu.reg.a[0] = kData;
        cpu.reg.a[1] = kData + 0x100;
        cpu.reg.a[6] = kData + 0x200;
        cpu.reg.a[7] = kStack;
        // The two halves differ, so a test can tell from memory whether 0x1234 or 0x5678 was
        // written and in which place.
        cpu.reg.d[0] = 0x12345678;
        bus().trace = [this](char kind, u32 addr, int, u32, i64) {
            // The flags are read inside the bus callback, in the middle of the instruction. That
            // is how a test sees condition codes which the handler replaces before it returns.
            log.push_back({kind, addr, cpu.getCCR()});
        };
        bus().onClock = [this](Quarn &c, i64 clock) {
            // True from the chosen cycle on, so the level stays raised for the rest of the step.
            if (raiseAt >= 0 && clock - start >= raiseAt) c.setIPL(raiseLevel);
        };
    }
    // The lambdas point into this object and must not outlive it. refuse is set by single tests
    // and is cleared here as well, so that it cannot fail accesses in the next one.
    ~Rig()
    {
        bus().trace = nullptr;
        bus().onClock = nullptr;
        bus().refuse = nullptr;
    }

    // Places the instruction at kPc with the queue as the execute step finds it.
    void load(const std::vector<u16> &words)
    {
        // The code must be in memory before irc is peeked below. Three NOPs follow it, so a
        // one-word instruction finds 0x4E71 in irc, and the prefetches behind the last word read a
        // known opcode.
        bus().load(kPc, words);
        bus().load(kPc + 2 * u32(words.size()), {0x4E71, 0x4E71, 0x4E71});
        cpu.reg.pc = cpu.reg.pc0 = kPc;
        cpu.queue.ird = words[0];
        // peek16 leaves no log entry. The queue already covers kPc and kPc + 2, which is why the
        // first program read in the expected orders is r1004.
        cpu.queue.irc = bus().peek16(kPc + 2);
        // Also ends loop mode, so a test that wants LOOPING sets it after load(). The registers
        // are left as the test set them.
        cpu.flags = 0;
    }

    // Runs the opcode in ird through the core's tables (or the given handler,
    // for the 68020 whose table is not built here) and returns the cycles spent.
    i64 step(ExecHandler handler = nullptr)
    {
        log.clear();
        start = cpu.clock;
        // The handlers expect pc one word past the opcode. After a plain one-word instruction pc
        // therefore stands at kPc + 2.
        cpu.reg.pc += 2;
        // Taken before the call, because the handler refills ird with the next opcode.
        const u16 op = cpu.queue.ird;
        // Loop-table entries without a twin are null, so with LOOPING set the opcode in ird must
        // have one. The handler is called without the exception processing that execute() adds, so
        // faults reach the test as C++ exceptions.
        if (!handler) handler = (cpu.flags & State::LOOPING) ? cpu.loop[op] : cpu.exec[op];
        (cpu.*handler)(op);
        return cpu.clock - start;
    }

    // Runs a faulting instruction and returns its address-error record.
    ErrorFrame fault(ExecHandler handler = nullptr)
    {
        // Only AddressError is caught; a BusError passes through to the test. The core keeps its
        // state and clock from the moment of the fault, and callers inspect them afterwards.
        try {
            step(handler);
        } catch (const AddressError &e) {
            return e.frame;
        }
        // The test is marked as failed but goes on, comparing its expectations with a blank
        // record.
        ADD_FAILURE() << "no address error";
        return {};
    }

    std::vector<Access> writes() const
    {
        std::vector<Access> w;
        for (const auto &a : log)
            if (a.kind == 'w') w.push_back(a);
        return w;
    }
};

// Renders a log as text such as "r1004 w3000 ", with unpadded hex addresses. Each entry ends in a
// blank, the last one too, so expected strings need the trailing blank.
std::string order(const std::vector<Access> &log)
{
    std::string s;
    char buf[32];
    for (const auto &a : log) {
        std::snprintf(buf, sizeof buf, "%c%x ", a.kind, a.addr);
        s += buf;
    }
    return s;
}

//
// Decoder rows
//

TEST(MoveTable, OpcodesReachTheirInstances)
{
    // For MOVE, the digit in the handler name follows the destination mode, and the Mode argument
    // is the source. 0x3169 has destination mode 5 and source (d16,A1), hence execMove5 with
    // Mode::DI. Destination mode 7 is split by its register field: 0x31C0 (register 0, absolute
    // short) goes to execMove7 and 0x23D0 (register 1, absolute long) to execMove8.
    Quarn cpu;
    EXPECT_EQ(cpu.exec[0x2090], (&Quarn::execMove2<C68000, Instr::MOVE, Mode::AI, Long>));
    EXPECT_EQ(cpu.exec[0x3200], (&Quarn::execMove0<C68000, Instr::MOVE, Mode::DN, Word>));
    EXPECT_EQ(cpu.exec[0x23D0], (&Quarn::execMove8<C68000, Instr::MOVE, Mode::AI, Long>));
    EXPECT_EQ(cpu.exec[0x31C0], (&Quarn::execMove7<C68000, Instr::MOVE, Mode::DN, Word>));
    EXPECT_EQ(cpu.exec[0x30BC], (&Quarn::execMove2<C68000, Instr::MOVE, Mode::IM, Word>));
    EXPECT_EQ(cpu.exec[0x3169], (&Quarn::execMove5<C68000, Instr::MOVE, Mode::DI, Word>));
    EXPECT_EQ(cpu.exec[0x2652], (&Quarn::execMovea<C68000, Instr::MOVEA, Mode::AI, Long>));
    EXPECT_EQ(cpu.exec[0x76FF], (&Quarn::execMoveq<C68000, Instr::MOVEQ, Mode::IM, Long>));
    EXPECT_EQ(cpu.exec[0xC141], (&Quarn::execExgDxDy<C68000, Instr::EXG, Mode::IP, Long>));
    EXPECT_EQ(cpu.exec[0xC38A], (&Quarn::execExgAxDy<C68000, Instr::EXG, Mode::IP, Long>));
    EXPECT_EQ(cpu.exec[0xC34A], (&Quarn::execExgAxAy<C68000, Instr::EXG, Mode::IP, Long>));
    EXPECT_EQ(cpu.exec[0x4840], (&Quarn::execSwap<C68000, Instr::SWAP, Mode::DN, Word>));
    EXPECT_EQ(cpu.exec[0x4880], (&Quarn::execExt<C68000, Instr::EXT, Mode::DN, Word>));
    EXPECT_EQ(cpu.exec[0x48C0], (&Quarn::execExt<C68000, Instr::EXT, Mode::DN, Long>));
    EXPECT_EQ(cpu.exec[0x4E56], (&Quarn::execLink<C68000, Instr::LINK, Mode::IP, Word>));
    EXPECT_EQ(cpu.exec[0x4E5E], (&Quarn::execUnlk<C68000, Instr::UNLK, Mode::IP, Word>));
    EXPECT_EQ(cpu.exec[0x43D0], (&Quarn::execLea<C68000, Instr::LEA, Mode::AI, Long>));
    EXPECT_EQ(cpu.exec[0x4879], (&Quarn::execPea<C68000, Instr::PEA, Mode::AL, Long>));
    // The opmode bits 8-6 of MOVEP select both size and direction: 0x0148 holds 5, a long from
    // memory, and 0x0188 holds 6, a word to memory.
    EXPECT_EQ(cpu.exec[0x0148], (&Quarn::execMovepEaDx<C68000, Instr::MOVEP, Mode::DI, Long>));
    EXPECT_EQ(cpu.exec[0x0188], (&Quarn::execMovepDxEa<C68000, Instr::MOVEP, Mode::DI, Word>));
    EXPECT_EQ(cpu.exec[0x48E0], (&Quarn::execMovemRgEa<C68000, Instr::MOVEM, Mode::PD, Long>));
    EXPECT_EQ(cpu.exec[0x4CD0], (&Quarn::execMovemEaRg<C68000, Instr::MOVEM, Mode::AI, Long>));
    EXPECT_EQ(cpu.exec[0x4CBA], (&Quarn::execMovemEaRg<C68000, Instr::MOVEM, Mode::DIPC, Word>));

    // The loop table holds the 68010 twins, in the 68000 build too.
    EXPECT_EQ(cpu.loop[0x2090], (&Quarn::execMove2<C68010, Instr::MOVE_LOOP, Mode::AI, Long>));
    EXPECT_EQ(cpu.loop[0x3088], (&Quarn::execMove2<C68010, Instr::MOVE_LOOP, Mode::AN, Word>));
    EXPECT_EQ(cpu.loop[0x12D8], (&Quarn::execMove3<C68010, Instr::MOVE_LOOP, Mode::PI, Byte>));
    EXPECT_EQ(cpu.loop[0x2300], (&Quarn::execMove4<C68010, Instr::MOVE_LOOP, Mode::DN, Long>));
    // These have a destination or source that loop mode does not support, or are no MOVE at all.
    // Their entries must stay null.
    for (u16 op : {0x2010, 0x2068, 0x30BC, 0x2140, 0x31C0, 0x4E71})
        EXPECT_EQ(cpu.loop[op], nullptr) << std::hex << op;
}

TEST(MoveTable, RowsCoverExactlyTheirOpcodes)
{
    // Where the figures come from: a word or long MOVE has 61 sources (seven modes with 8
    // registers, plus 5 forms of mode 7), a byte MOVE 53 because An is excluded. That makes 61 +
    // 61 + 53 = 175 per destination, and 1400 for a mode with 8 registers. MOVEA has no byte size:
    // 2 x 61 x 8 = 976.
    Quarn cpu;
    // The entry of the ILLEGAL opcode serves as the marker for unassigned opcodes.
    const ExecHandler illegal = cpu.exec[0x4AFC];
    // Counts the entries in lo..hi, both included, that differ from not_. The index is a u32
    // because a u16 could never pass 0xFFFF and the loop would not end. The 14 loop twins per
    // destination are five sources (Dn, An, (An), (An)+, -(An)) in word and long, plus four in
    // byte size, where An is missing.
    auto countIn = [&](const ExecHandler *table, u32 lo, u32 hi, ExecHandler not_) {
        int n = 0;
        for (u32 op = lo; op <= hi; op++) n += table[op] != not_;
        return n;
    };
    // MOVE (6 x 1400 + 2 x 175) and MOVEA (976) fill 0x1000-0x3FFF; the rest
    // (a byte from An, destination modes 7 with registers 2-7, sources 7/5-7)
    // stays illegal.
    EXPECT_EQ(countIn(cpu.exec, 0x1000, 0x3FFF, illegal), 6 * 1400 + 2 * 175 + 976);
    EXPECT_EQ(cpu.exec[0x1008], illegal); // MOVE.B A0,D0
    EXPECT_EQ(cpu.exec[0x35C0], illegal); // MOVE.W D0 to mode 7 register 2
    EXPECT_EQ(cpu.exec[0x303D], illegal); // source mode 7 register 5
    // Fourteen twins per destination (An), (An)+, -(An), 64 register pairs each.
    EXPECT_EQ(countIn(cpu.loop, 0x0000, 0xFFFF, nullptr) - countIn(cpu.loop, 0x4000, 0xFFFF, nullptr),
              3 * 14 * 64);
    // Eight registers with 256 immediates each. Bit 8 must be clear, so half of the 4096 opcodes
    // are illegal, 0x7100 being the first of them.
    EXPECT_EQ(countIn(cpu.exec, 0x7000, 0x7FFF, illegal), 2048);
    EXPECT_EQ(cpu.exec[0x7100], illegal);
}

// setModel has to switch the ordinary table to the C68010 instances; the loop table holds C68010
// twins for either model.
TEST(MoveTable, The68010BuildUsesItsOwnInstances)
{
    Quarn cpu;
    cpu.setModel(M68010);
    EXPECT_EQ(cpu.exec[0x2090], (&Quarn::execMove2<C68010, Instr::MOVE, Mode::AI, Long>));
    EXPECT_EQ(cpu.exec[0x4850], (&Quarn::execPea<C68010, Instr::PEA, Mode::AI, Long>));
    EXPECT_EQ(cpu.loop[0x2090], (&Quarn::execMove2<C68010, Instr::MOVE_LOOP, Mode::AI, Long>));
    EXPECT_EQ(cpu.loop[0x22D8], (&Quarn::execMove3<C68010, Instr::MOVE_LOOP, Mode::PI, Long>));
}

//
// Cycle totals of the 68000 and 68010 (equal on both cores)
//

struct Timed {
    const char *name;
    std::vector<u16> words;
    i64 cycles;
};

// The parameter is the model number handed to the Rig, so one list of totals is checked on both
// cores.
class SharedTiming : public ::testing::TestWithParam<int> {};

TEST_P(SharedTiming, TotalsMatchOnBothCores)
{
    // With four cycles per access most totals can be checked by hand. MOVE.L (xxx).L,(A0) makes
    // two address fetches, two data reads, two writes and one prefetch: 7 x 4 = 28. A -(An) source
    // adds 2, as 12 against 14 shows for the word moves. Sums such as 12 + 16 split a MOVEM into
    // its base and its transfers, four cycles for each word moved.
    const Timed cases[] = {
        {"MOVE.B D0,(A0)", {0x1080}, 8},
        {"MOVE.L (xxx).L,(A0)", {0x20B9, 0x0000, 0x2000}, 28},
        {"MOVE.B D0,(d16,A0)", {0x1140, 0x0010}, 12},
        {"MOVE.L (xxx).L,(d16,A0)", {0x2179, 0x0000, 0x2000, 0x0010}, 32},
        {"MOVE.B D0,(0,A0,D1.W)", {0x1180, 0x1000}, 14},
        {"MOVE.L (xxx).L,(0,A0,D1.W)", {0x21B9, 0x0000, 0x2000, 0x1000}, 34},
        {"MOVE.W (A0)+,-(A0)", {0x3118}, 12},
        {"MOVE.W -(A0),-(A0)", {0x3120}, 14},
        {"MOVE.L -(A0),-(A0)", {0x2120}, 22},
        {"MOVE.L #imm,-(A0)", {0x213C, 0x1234, 0x5678}, 20},
        {"MOVE.L #0,$1000.W", {0x21FC, 0, 0, 0x1000}, 24},
        {"MOVE.L (0,A0,D1.W),D0", {0x2030, 0x1000}, 18},
        {"MOVEA.L (d16,PC),A0", {0x207A, 0x0100}, 16},
        {"MOVEQ", {0x76FF}, 4},
        {"EXG D0,D1", {0xC141}, 6},
        {"SWAP", {0x4840}, 4},
        {"EXT.L", {0x48C0}, 4},
        {"LEA (A0),A0", {0x41D0}, 4},
        {"LEA (0,A0),A0", {0x41E8, 0}, 8},
        {"LEA (0,A0,D0.W),A1", {0x43F0, 0}, 12},
        {"PEA (A0)", {0x4850}, 12},
        {"PEA (0,A0,D0.W)", {0x4870, 0}, 20},
        {"PEA (xxx).L", {0x4879, 0, 0x2000}, 20},
        {"LINK A6,#-8", {0x4E56, 0xFFF8}, 16},
        {"UNLK A6", {0x4E5E}, 12},
        {"MOVEP.W D0,(0,A0)", {0x0188, 0}, 16},
        {"MOVEP.L (0,A0),D0", {0x0148, 0}, 24},
        {"MOVEM.L (A0),D0/A1", {0x4CD0, 0x0201}, 12 + 16},
        {"MOVEM.W (d8,A0,D2),D0", {0x4CB0, 0x0001, 0x2000}, 18 + 4},
        {"MOVEM.L D0/A0,-(A0)", {0x48E0, 0x8080}, 8 + 16},
        {"MOVEM.W empty,(xxx).L", {0x48B9, 0x0000, 0x0000, 0x2000}, 16},
    };
    for (const auto &c : cases) {
        // A new Rig per case, so registers changed by (An)+ or -(An) do not carry over to the next
        // row.
        Rig rig(GetParam());
        rig.cpu.reg.a[6] = kStack - 0x100; // UNLK pops from here
        rig.load(c.words);
        EXPECT_EQ(rig.step(), c.cycles) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, SharedTiming, ::testing::Values(int(M68000), int(M68010)));

//
// Bus order
//

TEST(MoveBus, SourceComesBeforeTheDestinationWords)
{
    // r1004 refills the queue as the source displacement is taken, r3108 is the source at A1 + 8,
    // and r1006 refills it again for the destination displacement. Only then comes the write at A0
    // + 2, followed by the closing prefetch r1008.
    Rig rig(M68000);
    rig.load({0x3169, 0x0008, 0x0002}); // MOVE.W (8,A1),(2,A0)
    rig.step();
    EXPECT_EQ(order(rig.log), "r1004 r3108 r1006 w3002 r1008 ");
}

// From D0 the word at 0x1006 is fetched before the write changes it, so the old NOP becomes the
// next opcode. From memory the write comes first, and the fetch picks up the new 0x5678.
// Exchanging the two accesses would change what a program that modifies itself executes.
TEST(MoveBus, AbsoluteLongFetchesTheNextOpcodeAfterAMemoryWrite)
{
    // MOVE.W x,$1006.L writes the word that follows the instruction.
    struct Case {
        const char *name;
        u16 opcode;
        const char *order;
        u16 nextOpcode;
        i64 cycles;
    } cases[] = {
        {"from D0", 0x33C0, "r1004 r1006 w1006 r1008 ", 0x4E71, 16},
        {"from (A0)", 0x33D0, "r3000 r1004 w1006 r1006 r1008 ", 0x5678, 20},
    };
    for (const auto &c : cases) {
        Rig rig(M68000);
        bus().poke16(kData, 0x5678);
        rig.cpu.reg.d[0] = 0x5678;
        rig.load({c.opcode, 0x0000, 0x1006});
        EXPECT_EQ(rig.step(), c.cycles) << c.name;
        EXPECT_EQ(order(rig.log), c.order) << c.name;
        EXPECT_EQ(rig.cpu.queue.ird, c.nextOpcode) << c.name;
        EXPECT_EQ(rig.cpu.reg.pc, kPc + 6) << c.name;
    }
}

// The high word goes out last, at 0x2FFC, yet writeBuffer is expected to hold the low word 0x5678
// afterwards. The 20 cycles are the five accesses in the log.
TEST(MoveBus, MinusAnPrefetchesFirstAndWritesALongLowWordFirst)
{
    Rig rig(M68000);
    rig.load({0x213C, 0x1234, 0x5678}); // MOVE.L #$12345678,-(A0)
    EXPECT_EQ(rig.step(), 20);
    EXPECT_EQ(order(rig.log), "r1004 r1006 r1008 w2ffe w2ffc ");
    EXPECT_EQ(bus().peek32(kData - 4), 0x12345678u);
    EXPECT_EQ(rig.cpu.reg.a[0], kData - 4);
    EXPECT_EQ(rig.cpu.writeBuffer, 0x5678);
}

TEST(MoveBus, AbsoluteShortSignExtendsAndWrapsTheLongsSecondWord)
{
    // 0x8240 extends to 0xFFFF8240, and the 24-bit bus sees 0xFF8240.
    Rig rig(M68000);
    rig.load({0x31C0, 0x8240}); // MOVE.W D0,$8240.W
    rig.step();
    ASSERT_EQ(rig.writes().size(), 1u);
    EXPECT_EQ(rig.writes()[0].addr, 0xFF8240u);

    // The extended address is 0xFFFFFE. Its second word lies two bytes further on, past the top of
    // the 24-bit space, and so lands at address 0.
    rig.load({0x21C0, 0xFFFE}); // MOVE.L D0,$FFFE.W
    rig.step();
    ASSERT_EQ(rig.writes().size(), 2u);
    EXPECT_EQ(rig.writes()[0].addr, 0xFFFFFEu);
    EXPECT_EQ(rig.writes()[1].addr, 0x000000u);
    // The last read on the bus was the closing prefetch, so the read buffer and irc hold the same
    // word.
    EXPECT_EQ(rig.cpu.readBuffer, rig.cpu.queue.irc);
}

TEST(MoveBus, MovepUsesAlternateBytesMostSignificantFirst)
{
    // D0 goes out as 0x12, 0x34, 0x56, 0x78 at 0x3000, 0x3002, 0x3004 and 0x3006. The bytes
    // between are not touched, and 0x3001 keeps the zero left by clear().
    Rig rig(M68000);
    rig.load({0x01C8, 0x0000}); // MOVEP.L D0,(0,A0)
    rig.step();
    EXPECT_EQ(order(rig.log), "r1004 w3000 w3002 w3004 w3006 r1006 ");
    EXPECT_EQ(bus().peek8(kData), 0x12);
    EXPECT_EQ(bus().peek8(kData + 1), 0x00);
    EXPECT_EQ(bus().peek8(kData + 6), 0x78);

    // The displacement 0xFFFE is -2, so the bytes come from 0x1FFE and 0x2000. They form 0xABCD in
    // the low word, and the high word 0x1111 of D0 must survive.
    rig.cpu.reg.a[0] = 0x2000;
    bus().poke8(0x1FFE, 0xAB);
    bus().poke8(0x2000, 0xCD);
    rig.cpu.reg.d[0] = 0x11112222;
    rig.load({0x0108, 0xFFFE}); // MOVEP.W (-2,A0),D0
    rig.step();
    EXPECT_EQ(rig.cpu.reg.d[0], 0x1111ABCDu);
}

// The list 0x0101 names D0 and A0, which take the words at 0x3000 and 0x3002. The core still reads
// 0x3004 and discards it, and that extra read is part of the 20 cycles. Loaded words are
// sign-extended to the whole register, data registers included: 0x8000 becomes 0xFFFF8000.
TEST(MoveBus, MovemDropsAWordPastTheList)
{
    Rig rig(M68000);
    bus().poke32(kData, 0x80001234);
    rig.load({0x4C90, 0x0101}); // MOVEM.W (A0),D0/A0
    EXPECT_EQ(rig.step(), 12 + 8);
    EXPECT_EQ(order(rig.log), "r1004 r3000 r3002 r3004 r1006 ");
    EXPECT_EQ(rig.cpu.reg.d[0], 0xFFFF8000u);
    EXPECT_EQ(rig.cpu.reg.a[0], 0x00001234u);
}

// For -(An) the register list is reversed: bit 15 is D0 and bit 7 is A0, hence 0x8080. A0 is
// stored first, at the higher address, with its value from before the instruction. The 68020
// stores another value, see MovemPredecrementStoresTheSlotAddress.
TEST(MoveBus, MovemToMinusAnStoresTheOldAn)
{
    Rig rig(M68000);
    rig.cpu.reg.d[0] = 0xD0D0D0D0;
    rig.load({0x48E0, 0x8080}); // MOVEM.L D0/A0,-(A0)
    rig.step();
    EXPECT_EQ(order(rig.log), "r1004 w2ffe w2ffc w2ffa w2ff8 r1006 ");
    EXPECT_EQ(bus().peek32(kData - 4), kData);
    EXPECT_EQ(bus().peek32(kData - 8), 0xD0D0D0D0u);
    EXPECT_EQ(rig.cpu.reg.a[0], kData - 8);
}

// The absolute forms push first and prefetch last, the forms based on a register prefetch first.
// In both, the high word at 0x3FFC precedes the low word, the reverse of a MOVE.L to -(An).
TEST(MoveBus, PeaOrderPerMode)
{
    struct Case {
        int model;
        std::vector<u16> words;
        const char *order;
    } cases[] = {
        {M68000, {0x4878, 0x2000}, "r1004 w3ffc w3ffe r1006 "},  // write, then prefetch
        {M68010, {0x4878, 0x2000}, "r1004 w3ffc w3ffe r1006 "},
        {M68000, {0x4868, 0x0010}, "r1004 r1006 w3ffc w3ffe "},  // prefetch, then write
        {M68010, {0x4850}, "r1004 w3ffc w3ffe "},
    };
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.load(c.words);
        rig.step();
        EXPECT_EQ(order(rig.log), c.order) << c.model << " " << std::hex << c.words[0];
        EXPECT_EQ(rig.cpu.reg.a[7], kStack - 4);
    }
}

//
// Interrupt latch points: the last cycle at which a raised level is still seen
//

struct Latch {
    const char *name;
    int model;
    std::vector<u16> words;
    // Last cycle, counted from the start of the step, at which a raised level still reaches
    // reg.ipl. 0 means that even a level raised at cycle 1 comes too late.
    i64 latch;
};

// Measures the sampling point from outside: one run finds the length, then the instruction is
// repeated on a new Rig for every cycle t with the level raised at t. The largest t that still
// shows up in reg.ipl is the result. MOVE.W D0,D1 takes 4 cycles; raises at 1 and 2 are seen,
// those at 3 and 4 are not, so the answer is 2.
i64 latchPoint(const Latch &c)
{
    i64 total;
    {
        Rig rig(c.model);
        rig.load(c.words);
        total = rig.step();
    }
    i64 seen = 0;
    for (i64 t = 1; t <= total; t++) {
        Rig rig(c.model);
        rig.cpu.reg.a[6] = kStack - 0x100;
        rig.raiseAt = t;
        rig.load(c.words);
        rig.step();
        // setIPL only drives the pins; reg.ipl changes when the handler samples them. Comparing
        // reg.ipl therefore shows whether the sample came after the raise.
        if (rig.cpu.reg.ipl == rig.raiseLevel) seen = t;
    }
    return seen;
}

TEST(MoveLatch, LevelIsSampledWhereEachFormSamplesIt)
{
    // Many of these values are the start of an access plus two cycles. MOVE.W (A1),(A0) reads for
    // 4 cycles, writes for 4 and samples two cycles into the prefetch: 10. MOVE.L D0,(A0) on the
    // 68000 samples two cycles into the second write: 6. On the 68010 the same instruction samples
    // before its first cycle, so nothing raised later is seen.
    const Latch cases[] = {
        {"MOVE.W D0,D1 (closing prefetch)", M68000, {0x3200}, 2},
        {"MOVE.L D0,(A0): before the low word", M68000, {0x2080}, 6},
        {"MOVE.L D0,(A0) on the 68010: before the write", M68010, {0x2080}, 0},
        {"MOVE.W (A1),(A0)", M68000, {0x3091}, 10},
        {"MOVE.W (A1),(A0) on the 68010", M68010, {0x3091}, 10},
        {"MOVE.W D0,(A0)+: inside the write", M68000, {0x30C0}, 2},
        {"MOVE.W D0,(A0)+ on the 68010", M68010, {0x30C0}, 0},
        {"MOVE.W (A1),(A0)+ on the 68010", M68010, {0x30D1}, 6},
        {"MOVE.W D0,-(A0): prefetch before the write", M68000, {0x3100}, 2},
        {"MOVE.L D0,(2,A0)", M68000, {0x2140, 0x0002}, 10},
        {"MOVE.W D0,(2,A0)", M68000, {0x3140, 0x0002}, 10},
        {"MOVEP.L (0,A0),D0: before the last byte", M68000, {0x0148, 0x0000}, 16},
        {"UNLK A6: between the words", M68000, {0x4E5E}, 6},
        {"LINK A6,#-8: before the push", M68000, {0x4E56, 0xFFF8}, 4},
        {"PEA (0,A0,D0.W)", M68000, {0x4870, 0x0000}, 8},
        {"PEA (xxx).W", M68000, {0x4878, 0x2000}, 14},
        {"PEA (xxx).W on the 68010", M68010, {0x4878, 0x2000}, 4},
        {"EXG", M68000, {0xC141}, 2},
    };
    for (const auto &c : cases) EXPECT_EQ(latchPoint(c), c.latch) << c.name;
}

//
// Flags between the read and the write
//

struct FlagCase {
    const char *name;
    int model;
    std::vector<u16> words;
    u32 d0;
    u32 memory; // long at A1
    u8 ccrBefore;
    // Index 0 is the first access of the step, prefetches included. For MOVE.L (A1),(A0), index 2
    // is the first write, after the two reads of the source.
    size_t access; // index into the log
    u8 ccrAtAccess;
    u8 ccrAfter;
};

TEST(MoveFlags, TheBusSeesProvisionalFlags)
{
    // CCR bits: X 0x10, N 8, Z 4, V 2, C 1.
    const FlagCase cases[] = {
        {"68000 MOVE.B D0,(A0) $80: byte judged as a word", M68000, {0x1080}, 0x80, 0, 0x00, 0, 0x00, 0x08},
        {"68010 MOVE.B D0,(A0) $80: old flags", M68010, {0x1080}, 0x80, 0, 0x13, 0, 0x13, 0x18},
        {"68000 MOVE.L (A1),(A0) $80000000: low word", M68000, {0x2091}, 0, 0x80000000, 0x00, 2, 0x04, 0x08},
        {"68000 MOVE.L D0,(2,A0) $0000FFFF", M68000, {0x2140, 0x0002}, 0x0000FFFF, 0, 0x07, 1, 0x07, 0x00},
        {"68000 MOVE.L D0,(2,A0) $00010000", M68000, {0x2140, 0x0002}, 0x00010000, 0, 0x07, 1, 0x03, 0x00},
        {"68000 MOVE.L D0,(2,A0) $80000000", M68000, {0x2140, 0x0002}, 0x80000000, 0, 0x07, 1, 0x0B, 0x08},
        {"68000 MOVE.L D0,(A0): old flags", M68000, {0x2080}, 0x80000000, 0, 0x15, 0, 0x15, 0x18},
        {"68000 MOVE.B (A1),(A0)+: final at the prefetch", M68000, {0x10D1}, 0, 0x80000000, 0, 2, 0x08, 0x08},
        {"68010 MOVE.B (A1),(A0)+: provisional at the prefetch", M68010, {0x10D1}, 0, 0x80000000, 0, 2, 0x00, 0x08},
        {"MOVE.B D0,-(A0): final before the prefetch", M68000, {0x1100}, 0x80, 0, 0x04, 0, 0x08, 0x08},
        {"MOVE.L (A1),$2000.L: low word at the address fetch", M68000, {0x23D1, 0x0000, 0x2000}, 0, 0x00018000, 0,
         2, 0x08, 0x00},
        {"SWAP: flags after the prefetch", M68000, {0x4840}, 0x00008000, 0, 0x04, 0, 0x04, 0x08},
    };
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.cpu.reg.d[0] = c.d0;
        bus().poke32(kData + 0x100, c.memory);
        rig.cpu.setCCR(c.ccrBefore);
        rig.load(c.words);
        rig.step();
        // Stops the test before an index past the end of the log is used.
        ASSERT_GT(rig.log.size(), c.access) << c.name;
        EXPECT_EQ(rig.log[c.access].ccr, c.ccrAtAccess) << c.name << ": " << order(rig.log);
        EXPECT_EQ(rig.cpu.getCCR(), c.ccrAfter) << c.name;
    }
}

// A handler that set the final flags too early, or too late, would stack a wrong SR. 0x2710 is
// supervisor mode, mask 7 and X alone: the 68000 has already cleared V and C but has not yet set
// N. 0x2713 still carries the old flags of the 68010.
TEST(MoveFlags, BusErrorOnTheWriteStacksTheFlagsOfThatMoment)
{
    struct Case {
        int model;
        u16 sr;
    } cases[] = {{M68000, 0x2710}, {M68010, 0x2713}};
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.cpu.reg.sr.ipl = 7;
        rig.cpu.reg.d[0] = 0x80;
        rig.cpu.setCCR(0x13);
        // Returning true makes the bus refuse the access. Here only writes to kData are refused,
        // so the prefetches and reads go through.
        bus().refuse = [](u32 addr, bool read) { return !read && addr == kData; };
        rig.load({0x1080}); // MOVE.B D0,(A0)
        try {
            rig.step();
            ADD_FAILURE() << "no bus error";
        } catch (const BusError &e) {
            EXPECT_EQ(e.frame.sr, c.sr) << c.model;
        }
    }
}

//
// Address-error records
//

struct Fault {
    const char *name;
    int model;
    std::vector<u16> words;
    u32 a0, a7;
    // Opcode bits 15-5 of ird with the access type in the low five bits: 0x10 for a read plus the
    // function code, 5 for supervisor data. 0x2650 becomes 0x2655 for a read and 0x3080 becomes
    // 0x3085 for a write. After an early prefetch the upper bits come from the next opcode: 0x4E71
    // gives 0x4E65.
    u16 code; // status word
    u32 addr;
    u16 ird;
    u32 pc;
    // Special status word in the layout of the 68010: 0x1105 is a data fetch (0x1000), a read
    // (0x0100) and function code 5. The write faults carry the function code alone.
    u16 ssw;
    i64 cycles;
};

TEST(MoveFaults, RecordsPerForm)
{
    // The address in a record is the one that would have gone on the bus. For -(A0) with A0 =
    // 0x3001 that is 0x2FFF in word and long size alike, since the long starts with its low word
    // at An - 2. PEA and LINK with A7 = 0x3FFF name 0x3FFB, four lower.
    const Fault cases[] = {
        // MOVEA catches its read fault and reports it as a fetch on the 68010.
        {"MOVEA.L (A0),A3", M68010, {0x2650}, 0x3001, kStack, 0x2655, 0x3001, 0x2650, kPc + 2, 0x1105, 2},
        {"MOVEA.L (A0),A3 on the 68000", M68000, {0x2650}, 0x3001, kStack, 0x2655, 0x3001, 0x2650, kPc + 2, 0x1105, 2},
        {"MOVEA.W -(A0),A3", M68000, {0x3660}, 0x3003, kStack, 0x3675, 0x3001, 0x3660, kPc + 4, 0x1105, 4},
        // MOVE to (An): PC of the following instruction + 2.
        {"MOVE.W D0,(A0)", M68000, {0x3080}, 0x3001, kStack, 0x3085, 0x3001, 0x3080, kPc + 4, 5, 2},
        {"MOVE.W #imm,(A0)+", M68010, {0x30FC, 0x1234}, 0x3001, kStack, 0x30E5, 0x3001, 0x30FC, kPc + 6, 5, 6},
        // -(An) word: after the prefetch, so the record names the next opcode.
        {"MOVE.W D0,-(A0)", M68000, {0x3100}, 0x3001, kStack, 0x4E65, 0x2FFF, 0x4E71, kPc + 4, 5, 6},
        {"MOVE.L D0,-(A0)", M68000, {0x2100}, 0x3001, kStack, 0x2105, 0x2FFF, 0x2100, kPc + 4, 5, 4},
        // (d16,An): PC of the following instruction.
        {"MOVE.W D0,(1,A0)", M68000, {0x3140, 0x0001}, 0x3000, kStack, 0x3145, 0x3001, 0x3140, kPc + 4, 5, 6},
        {"MOVE.W D0,$1235.W", M68000, {0x31C0, 0x1235}, 0x3000, kStack, 0x31C5, 0x1235, 0x31C0, kPc + 4, 5, 6},
        // Absolute long from memory: tested before the write, PC at the low address word.
        {"MOVE.L (A1),$1001.L", M68000, {0x23D1, 0x0000, 0x1001}, kData, kStack, 0x23C5, 0x1001, 0x23D1, kPc + 4, 5, 12},
        {"MOVE.L D0,$1001.L", M68000, {0x23C0, 0x0000, 0x1001}, kData, kStack, 0x23C5, 0x1001, 0x23C0, kPc + 6, 5, 10},
        // PEA: A7 already lowered; the 68010 has run the prefetch of the register forms.
        {"PEA (A0) odd A7", M68000, {0x4850}, kData, 0x3FFF, 0x4845, 0x3FFB, 0x4850, kPc + 4, 5, 0},
        {"PEA (A0) odd A7 on the 68010", M68010, {0x4850}, kData, 0x3FFF, 0x4E65, 0x3FFB, 0x4E71, kPc + 2, 5, 4},
        {"PEA (xxx).W odd A7 on the 68010", M68010, {0x4878, 0x2000}, kData, 0x3FFF, 0x4865, 0x3FFB, 0x4878, kPc, 5, 4},
        {"PEA (xxx).L odd A7 on the 68010", M68010, {0x4879, 0, 0x2000}, kData, 0x3FFF, 0x4865, 0x3FFB, 0x4879, kPc + 2, 5, 8},
        // LINK and UNLK.
        {"LINK A6,#-8 odd A7", M68000, {0x4E56, 0xFFF8}, kData, 0x3FFF, 0x4E45, 0x3FFB, 0x4E56, kPc + 6, 5, 4},
        {"UNLK A0 odd A0", M68010, {0x4E58}, 0x3001, kStack, 0x4E55, 0x3001, 0x4E58, kPc + 4, 0x1105, 0},
        // MOVEM: reads fault before any transfer, writes at the first register.
        {"MOVEM.L (A0),D0", M68000, {0x4CD0, 0x0001}, 0x3001, kStack, 0x4CD5, 0x3001, 0x4CD0, kPc + 6, 0x1105, 4},
        {"MOVEM.W D0,-(A0)", M68010, {0x48A0, 0x8000}, 0x3001, kStack, 0x48A5, 0x2FFF, 0x48A0, kPc + 6, 5, 4},
    };
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.cpu.reg.a[0] = c.a0;
        rig.cpu.reg.a[7] = c.a7;
        rig.cpu.reg.a[6] = 0x2000;
        rig.load(c.words);
        const ErrorFrame f = rig.fault();
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.addr, c.addr) << c.name;
        EXPECT_EQ(f.ird, c.ird) << c.name;
        EXPECT_EQ(f.pc, c.pc) << c.name;
        EXPECT_EQ(f.ssw, c.ssw) << c.name;
        // The clock stops where the exception leaves the handler, so this checks the cycles spent
        // before the fault, without any exception processing.
        EXPECT_EQ(rig.cpu.clock - rig.start, c.cycles) << c.name;
        // The odd address has to be caught before a write cycle starts; otherwise memory would
        // change in spite of the fault.
        EXPECT_TRUE(rig.writes().empty()) << c.name << ": " << order(rig.log);
    }
}

TEST(MoveFaults, WhatTheFaultLeavesBehind)
{
    {
        // The word form has already stored the lowered An when the fault is raised. The long form
        // in the next block has not, so the two need different handling.
        Rig rig(M68000);
        rig.cpu.reg.a[0] = 0x3001;
        rig.load({0x3100}); // MOVE.W D0,-(A0)
        rig.fault();
        EXPECT_EQ(rig.cpu.reg.a[0], 0x2FFFu);
    }
    {
        Rig rig(M68000);
        rig.cpu.reg.a[0] = 0x3001;
        rig.load({0x2100}); // MOVE.L D0,-(A0)
        rig.fault();
        EXPECT_EQ(rig.cpu.reg.a[0], 0x3001u);
    }
    {
        // A6 already holds the new frame address, 0x3FFF - 4, while A7 is unchanged. writeBuffer
        // holds 0x00AB, the high word of the old A6, although that word never reached the bus.
        Rig rig(M68000);
        rig.cpu.reg.a[6] = 0x00AB2000;
        rig.cpu.reg.a[7] = 0x3FFF;
        rig.load({0x4E56, 0xFFF8}); // LINK A6,#-8
        rig.fault();
        EXPECT_EQ(rig.cpu.reg.a[6], 0x3FFBu);
        EXPECT_EQ(rig.cpu.reg.a[7], 0x3FFFu);
        EXPECT_EQ(rig.cpu.writeBuffer, 0x00AB);
    }
    {
        // The SR of the record: provisional flags on the 68000, the old ones on the 68010.
        for (int model : {int(M68000), int(M68010)}) {
            Rig rig(model);
            rig.cpu.setCCR(0x03);
            rig.cpu.reg.d[0] = 0x8000;
            rig.cpu.reg.a[0] = 0x3001;
            rig.load({0x3080}); // MOVE.W D0,(A0)
            const ErrorFrame f = rig.fault();
            // 0x8000 is negative as a word: the 68000 record shows N with V and C cleared, the
            // 68010 record still shows the V and C set above.
            EXPECT_EQ(f.sr & 0x1F, model == M68000 ? 0x08 : 0x03) << model;
        }
    }
}

// Each row refuses one access and then looks at registers or memory, which fixes the order of
// register updates and bus cycles inside the handler. Moving an update to the other side of an
// access leaves the results of a clean run alone but breaks a row here.
TEST(MoveFaults, BusErrorsLeaveWhatWasDoneBefore)
{
    struct Case {
        const char *name;
        int model;
        std::vector<u16> words;
        u32 refused;
        bool read;
        // Runs after the exception, while the Rig is still alive, so it sees the core and the
        // memory as the fault left them.
        std::function<void(Rig &)> check;
    };
    // kPc + 4 is the first word a one-word instruction fetches, so refusing it separates the work
    // done before the prefetch from the work after it. In the last row three of the four words
    // have been written when 0x2FF8 is refused, and A0 must still hold its old value.
    const Case cases[] = {
        {"MOVE.W D0,-(A0): An not lowered", M68000, {0x3100}, 0x2FFE, false,
         [](Rig &r) {
             EXPECT_EQ(r.cpu.reg.a[0], kData);
             EXPECT_EQ(r.cpu.queue.ird, 0x4E71); // the prefetch came first
         }},
        {"MOVE.W D0,(A0)+: An not raised", M68000, {0x30C0}, 0x3000, false,
         [](Rig &r) { EXPECT_EQ(r.cpu.reg.a[0], kData); }},
        {"MOVE.L D0,(A0): high word already written", M68000, {0x2080}, 0x3002, false,
         [](Rig &) { EXPECT_EQ(bus().peek16(kData), 0x1234); }},
        {"MOVE.L D0,-(A0): low word already written", M68000, {0x2100}, 0x2FFC, false,
         [](Rig &) { EXPECT_EQ(bus().peek16(kData - 2), 0x5678); }},
        {"LINK A6,#-8: A7 lowered, A6 kept", M68000, {0x4E56, 0xFFF8}, 0x3FFC, false,
         [](Rig &r) {
             EXPECT_EQ(r.cpu.reg.a[7], kStack - 4);
             EXPECT_EQ(r.cpu.reg.a[6], kData + 0x200);
         }},
        {"UNLK A6: A7 = A6, A6 kept", M68000, {0x4E5E}, 0x3200, true,
         [](Rig &r) {
             EXPECT_EQ(r.cpu.reg.a[7], kData + 0x200);
             EXPECT_EQ(r.cpu.reg.a[6], kData + 0x200);
         }},
        {"MOVEP.L (0,A0),D0: D0 kept", M68000, {0x0148, 0x0000}, 0x3004, true,
         [](Rig &r) { EXPECT_EQ(r.cpu.reg.d[0], 0x12345678u); }},
        {"MOVEM.L (A0)+,D0/D1: D0 loaded, no write-back", M68000, {0x4CD8, 0x0003}, 0x3004, true,
         [](Rig &r) {
             EXPECT_EQ(r.cpu.reg.d[0], 0xAAAA5555u);
             EXPECT_EQ(r.cpu.reg.a[0], kData);
         }},
        {"MOVEA.L (A0),A1: A1 written only after the prefetch", M68000, {0x2250}, kPc + 4, true,
         [](Rig &r) { EXPECT_EQ(r.cpu.reg.a[1], kData + 0x100); }},
        {"MOVE.L (A0),D1: D1 written before the prefetch", M68000, {0x2210}, kPc + 4, true,
         [](Rig &r) { EXPECT_EQ(r.cpu.reg.d[1], 0xAAAA5555u); }},
        {"SWAP D0: changed only after the prefetch", M68000, {0x4840}, kPc + 4, true,
         [](Rig &r) { EXPECT_EQ(r.cpu.reg.d[0], 0x12345678u); }},
        {"MOVEM.L D0/D1,-(A0) on the 68000: An kept", M68000, {0x48E0, 0xC000}, 0x2FF8, false,
         [](Rig &r) { EXPECT_EQ(r.cpu.reg.a[0], kData); }},
    };
    for (const auto &c : cases) {
        Rig rig(c.model);
        // Serves as source data for the loads, and as a background that shows whether the first
        // half of a long was written over it.
        bus().poke32(kData, 0xAAAA5555);
        const u32 refused = c.refused;
        const bool read = c.read;
        bus().refuse = [refused, read](u32 addr, bool isRead) { return addr == refused && isRead == read; };
        rig.load(c.words);
        bool faulted = false;
        try {
            rig.step();
        } catch (const BusError &) {
            faulted = true;
        }
        EXPECT_TRUE(faulted) << c.name;
        c.check(rig);
    }
}

// Contrast with the last row of the test above. D0's slot starts at kData - 8 and its low word, at
// kData - 6, is written first. When that write fails, A0 already points at the slot.
TEST(MoveFaults, The68020PredecrementHasLoweredAnUpToTheFailingWrite)
{
    Rig rig(M68020);
    bus().refuse = [](u32 addr, bool read) { return !read && addr == kData - 6; };
    rig.load({0x48E0, 0xC000}); // MOVEM.L D0/D1,-(A0): D1 at -4, D0 at -8
    EXPECT_THROW(rig.step(&Quarn::execMovemRgEa<C68020, Instr::MOVEM, Mode::PD, Long>), BusError);
    EXPECT_EQ(rig.cpu.reg.a[0], kData - 8);
}

//
// 68010 loop-mode twins
//

struct Twin {
    const char *name;
    u16 opcode;
    i64 cycles;
    // Expected value after the step, from a preset of 2. Longs read from memory or written to
    // -(An) set it to 0; word and byte moves, and longs from a register to (An) or (An)+, leave
    // the 2 in place.
    int loopModeDelay;
};

// In loop mode the queue holds both the move and its DBcc. A twin swaps ird and irc instead of
// prefetching, so after the step the DBcc is next, the move waits behind it, and no program word
// is read.
TEST(MoveLoop, TwinsRunFromTheQueue)
{
    const Twin cases[] = {
        {"MOVE.W D0,-(A0)", 0x3100, 6, 2},
        {"MOVE.B (A0)+,(A1)+", 0x12D8, 8, 2},
        {"MOVE.W (A0)+,(A1)+", 0x32D8, 8, 2},
        {"MOVE.L (A0)+,(A1)+", 0x22D8, 16, 0},
        {"MOVE.L D0,(A1)+", 0x22C0, 8, 2},
        {"MOVE.L D0,-(A1)", 0x2300, 10, 0},
        {"MOVE.L (A0),(A1)", 0x2290, 16, 0},
        {"MOVE.L D0,(A1)", 0x2280, 8, 2},
        {"MOVE.W -(A0),-(A1)", 0x3320, 12, 2},
    };
    for (const auto &c : cases) {
        Rig rig(M68010);
        rig.load({c.opcode, 0x51C8, 0xFFFC});
        rig.cpu.queue.irc = 0x51C8; // DBF D0,*-2 waits in the queue
        // A marker: the data reads of a twin must leave readBuffer alone, whereas an ordinary move
        // ends with a prefetch in it.
        rig.cpu.readBuffer = 0xBEEF;
        rig.cpu.loopModeDelay = 2;
        // Has to follow load(), which clears the flags. With this bit set, step() takes the
        // handler from the loop table.
        rig.cpu.flags = State::LOOPING;
        // Starts different from the level on the pins, so any sampling by the twin becomes
        // visible.
        rig.cpu.reg.ipl = 0;
        rig.cpu.ipl = rig.raiseLevel; // the pins show a level all along
        EXPECT_EQ(rig.step(), c.cycles) << c.name;
        for (const auto &a : rig.log) EXPECT_FALSE(a.kind == 'r' && a.addr >= kPc && a.addr < kPc + 8) << c.name;
        EXPECT_EQ(rig.cpu.queue.ird, 0x51C8) << c.name;
        EXPECT_EQ(rig.cpu.queue.irc, c.opcode) << c.name;
        EXPECT_EQ(rig.cpu.reg.pc0, kPc + 2) << c.name;
        EXPECT_EQ(rig.cpu.reg.pc, kPc + 2) << c.name;
        EXPECT_EQ(rig.cpu.readBuffer, 0xBEEF) << c.name;
        EXPECT_EQ(rig.cpu.loopModeDelay, c.loopModeDelay) << c.name;
        // Only the (An)+ twins from memory latch the level (inside the write)
        // and the register twins before it; -(An) and (An) from memory leave it to the DBcc.
        const bool latches = c.opcode == 0x12D8 || c.opcode == 0x32D8 || c.opcode == 0x22D8 ||
                             c.opcode == 0x22C0 || c.opcode == 0x2280;
        EXPECT_EQ(rig.cpu.reg.ipl, latches ? rig.raiseLevel : 0) << c.name;
    }
}

// The word form swaps the queue and lowers A0 before it notices the odd address. The record
// therefore names the DBcc: 0x51C8 with its low five bits replaced by 5 gives 0x51C5.
TEST(MoveLoop, OddWordDestinationFaultsAfterTheQueueSwap)
{
    Rig rig(M68010);
    rig.cpu.reg.a[0] = 0x3001;
    rig.load({0x3100, 0x51C8, 0xFFFC}); // MOVE.W D0,-(A0); DBF
    rig.cpu.queue.irc = 0x51C8;
    rig.cpu.flags = State::LOOPING;
    const ErrorFrame f = rig.fault();
    EXPECT_EQ(rig.cpu.clock - rig.start, 4);
    EXPECT_EQ(rig.cpu.reg.a[0], 0x2FFFu);
    EXPECT_EQ(f.ird, 0x51C8);
    EXPECT_EQ(f.code, 0x51C5);
    EXPECT_EQ(f.pc, kPc + 4);
}

// The long form faults before the swap, so the record still holds the move's own opcode.
// loopModeDelay has already been cleared by then, though nothing was written.
TEST(MoveLoop, OddLongDestinationNamesTheMove)
{
    Rig rig(M68010);
    rig.cpu.reg.a[0] = 0x3001;
    rig.cpu.loopModeDelay = 2;
    rig.load({0x2100, 0x51C8, 0xFFFC}); // MOVE.L D0,-(A0); DBF
    rig.cpu.queue.irc = 0x51C8;
    rig.cpu.flags = State::LOOPING;
    const ErrorFrame f = rig.fault();
    EXPECT_EQ(f.ird, 0x2100);
    EXPECT_EQ(f.addr, 0x2FFFu);
    EXPECT_EQ(rig.cpu.loopModeDelay, 0);
}

TEST(MoveLoop, AFaultingTwinLeavesLoopMode)
{
    Rig rig(M68010);
    // Each vector takes four bytes and the address error is number 3, so the handler address is
    // read from 0x0C.
    bus().poke32(3 * 4, 0x5000); // address-error vector
    bus().load(0x5000, {0x4E71, 0x4E71, 0x4E71});
    rig.cpu.reg.a[0] = 0x3001;
    rig.load({0x3100, 0x51C8, 0xFFFC}); // MOVE.W D0,-(A0); DBF
    rig.cpu.flags = State::LOOPING;
    // Unlike step(), execute() turns the AddressError into exception processing. It has to drop
    // LOOPING on the way: the handler starts with a NOP, whose loop-table entry is null.
    rig.cpu.execute();
    EXPECT_FALSE(rig.cpu.flags & State::LOOPING);
    EXPECT_EQ(rig.cpu.reg.pc, 0x5000u);
    rig.cpu.execute(); // the handler's first instruction goes through the ordinary table
    EXPECT_EQ(rig.cpu.reg.pc, 0x5002u);
}

// A whole loop through the execute step and the 68010 DBcc.
struct LoopRun {
    i64 cycles = 0;
    // Reads within the 16 bytes from kPc. They show how often the queue was refilled from memory
    // instead of circulating.
    int programReads = 0;
};

// Runs body and DBcc to the end through execute(), so the entry into loop mode, the twins and the
// exit are all the core's own work. The displacement -4 counts from its own word at kPc + 4 and
// leads back to kPc. Callers set the counter, pointers and data beforehand.
LoopRun runLoop(Rig &rig, u16 body, u16 dbcc)
{
    rig.load({body, dbcc, 0xFFFC});
    rig.log.clear();
    rig.start = rig.cpu.clock;
    // kPc + 6 is the first address behind the loop. The guard turns a loop that never ends into a
    // failed expectation instead of a hang.
    for (int guard = 0; guard < 100 && rig.cpu.reg.pc != kPc + 6; guard++) rig.cpu.execute();
    LoopRun r;
    r.cycles = rig.cpu.clock - rig.start;
    for (const auto &a : rig.log) r.programReads += a.kind == 'r' && a.addr >= kPc && a.addr < kPc + 16;
    EXPECT_EQ(rig.cpu.reg.pc, kPc + 6);
    EXPECT_FALSE(rig.cpu.flags & State::LOOPING);
    return r;
}

// D0 = 3 makes four passes: one ordinary move, then three twins. The sums are 98 cycles for the
// long and 68 for the word. Only the word loop pays the 2 extra cycles at the exit, because the
// long twin has set loopModeDelay to 0.
TEST(MoveLoop, CopyLoopEndsWithoutTheExitCyclesForLongMemoryTwins)
{
    struct Case {
        const char *name;
        u16 body;
        i64 cycles;
    } cases[] = {
        // First pass 20 (12 for the word), DBF into loop mode 10, three twins
        // and two DBF passes of 6, the exit refill 8 plus the exit delay.
        {"MOVE.L (A0)+,(A1)+", 0x22D8, 20 + 10 + 3 * 16 + 2 * 6 + 8},
        {"MOVE.W (A0)+,(A1)+", 0x32D8, 12 + 10 + 3 * 8 + 2 * 6 + 8 + 2},
    };
    for (const auto &c : cases) {
        Rig rig(M68010);
        rig.cpu.reg.d[0] = 3;
        for (u32 i = 0; i < 4; i++) bus().poke32(kData + 4 * i, 0x11111111 * (i + 1));
        const LoopRun r = runLoop(rig, c.body, 0x51C8); // DBF D0
        EXPECT_EQ(r.cycles, c.cycles) << c.name;
        // The body's prefetch, the DBF's refill at the body and the refill at the exit.
        EXPECT_EQ(r.programReads, 5) << c.name;
        // Leaving through the counter puts the delay back to 2 even after the long twin. The next
        // test covers the exit through the condition, where it stays 0.
        EXPECT_EQ(rig.cpu.loopModeDelay, 2) << c.name;
        EXPECT_EQ(u16(rig.cpu.reg.d[0]), 0xFFFF) << c.name;
        const u32 step = c.body == 0x22D8 ? 4 : 2;
        EXPECT_EQ(rig.cpu.reg.a[1], kData + 0x100 + 4 * step) << c.name;
        EXPECT_EQ(bus().peek16(kData + 0x100 + 3 * step), bus().peek16(kData + 3 * step)) << c.name;
    }
}

// The third long is zero, so DBEQ ends the loop on Z without counting that pass. D0 goes from 10
// to 8, while A0 has moved over all three longs.
TEST(MoveLoop, ConditionExitKeepsTheDelayOfALongTwin)
{
    Rig rig(M68010);
    rig.cpu.reg.d[0] = 10;
    bus().poke32(kData, 1);
    bus().poke32(kData + 4, 2);
    bus().poke32(kData + 8, 0);
    runLoop(rig, 0x2318, 0x57C8); // MOVE.L (A0)+,-(A1); DBEQ D0
    EXPECT_EQ(rig.cpu.reg.a[0], kData + 12);
    EXPECT_EQ(u16(rig.cpu.reg.d[0]), 8); // two counted passes, then Z ends it
    EXPECT_EQ(rig.cpu.loopModeDelay, 0);
}

//
// 68020 instances (called directly: the 68020 table is built elsewhere)
//

template <Instr I, Mode M, Size S> constexpr ExecHandler m2 = &Quarn::execMove2<C68020, I, M, S>;

struct Case020 {
    const char *name;
    // Passed to step() directly, because cpu.exec does not lead to the 68020 instances here. The
    // opcode in words must match its template arguments, as nothing else checks that pairing.
    ExecHandler handler;
    std::vector<u16> words;
    i64 cycles;
};

TEST(Move020, ChargesCpPlusItsConstantOnce)
{
    // These totals are not made up of four-cycle accesses as on the 68000. Transfers in MOVEM add
    // 4 for each long register, so 8 + 8 and 4 + 8 each stand for two registers. A byte immediate
    // costs as much as a word, 6 to (A0), and a long one costs 8.
    const Case020 cases[] = {
        {"MOVE.W D0,D1", &Quarn::execMove0<C68020, Instr::MOVE, Mode::DN, Word>, {0x3200}, 2},
        {"MOVE.W (A0),D0", &Quarn::execMove0<C68020, Instr::MOVE, Mode::AI, Word>, {0x3010}, 6},
        {"MOVE.L #imm,D0", &Quarn::execMove0<C68020, Instr::MOVE, Mode::IM, Long>, {0x203C, 1, 2}, 6},
        {"MOVE.W D0,(A0)", m2<Instr::MOVE, Mode::DN, Word>, {0x3080}, 4},
        {"MOVE.B #imm,(A0)", m2<Instr::MOVE, Mode::IM, Byte>, {0x10BC, 0x12}, 6},
        {"MOVE.W #imm,(A0)", m2<Instr::MOVE, Mode::IM, Word>, {0x30BC, 0x1234}, 6},
        {"MOVE.L #imm,(A0)", m2<Instr::MOVE, Mode::IM, Long>, {0x20BC, 1, 2}, 8},
        {"MOVE.W D0,(A0)+", &Quarn::execMove3<C68020, Instr::MOVE, Mode::DN, Word>, {0x30C0}, 4},
        {"MOVE.W D0,-(A0)", &Quarn::execMove4<C68020, Instr::MOVE, Mode::DN, Word>, {0x3100}, 5},
        {"MOVE.L #imm,-(A0)", &Quarn::execMove4<C68020, Instr::MOVE, Mode::IM, Long>, {0x213C, 1, 2}, 9},
        {"MOVE.B D0,(d16,A0)", &Quarn::execMove5<C68020, Instr::MOVE, Mode::DN, Byte>, {0x1140, 2}, 5},
        {"MOVE.L (xxx).L,(d16,A0)", &Quarn::execMove5<C68020, Instr::MOVE, Mode::AL, Long>, {0x2179, 0, 0x2000, 2}, 9},
        {"MOVE.L #imm,(d16,A0)", &Quarn::execMove5<C68020, Instr::MOVE, Mode::IM, Long>, {0x217C, 1, 2, 2}, 9},
        {"MOVE.B D0,(0,A0,D1.W)", &Quarn::execMove6<C68020, Instr::MOVE, Mode::DN, Byte>, {0x1180, 0x1000}, 7},
        {"MOVE.L (xxx).L,(0,A0,D1.W)", &Quarn::execMove6<C68020, Instr::MOVE, Mode::AL, Long>, {0x21B9, 0, 0x2000, 0x1000}, 11},
        {"MOVE.W D0,$1000.W", &Quarn::execMove7<C68020, Instr::MOVE, Mode::DN, Word>, {0x31C0, 0x1000}, 4},
        {"MOVE.W D0,$2000.L", &Quarn::execMove8<C68020, Instr::MOVE, Mode::DN, Word>, {0x33C0, 0, 0x2000}, 6},
        {"MOVE.L #imm,$2000.L", &Quarn::execMove8<C68020, Instr::MOVE, Mode::IM, Long>, {0x23FC, 1, 2, 0, 0x2000}, 10},
        {"MOVEA.W #imm,A0", &Quarn::execMovea<C68020, Instr::MOVEA, Mode::IM, Word>, {0x307C, 0x8000}, 4},
        {"MOVEQ", &Quarn::execMoveq<C68020, Instr::MOVEQ, Mode::IM, Long>, {0x76FF}, 2},
        {"EXG", &Quarn::execExgDxDy<C68020, Instr::EXG, Mode::IP, Long>, {0xC141}, 2},
        {"SWAP", &Quarn::execSwap<C68020, Instr::SWAP, Mode::DN, Word>, {0x4840}, 4},
        {"EXT.W", &Quarn::execExt<C68020, Instr::EXT, Mode::DN, Word>, {0x4880}, 4},
        {"EXTB.L", &Quarn::execExtb<C68020, Instr::EXTB, Mode::DN, Long>, {0x49C0}, 4},
        {"LEA (A0),A1", &Quarn::execLea<C68020, Instr::LEA, Mode::AI, Long>, {0x43D0}, 6},
        {"LEA (0,A0,D0.W),A1", &Quarn::execLea<C68020, Instr::LEA, Mode::IX, Long>, {0x43F0, 0}, 9},
        {"PEA (A0)", &Quarn::execPea<C68020, Instr::PEA, Mode::AI, Long>, {0x4850}, 9},
        {"PEA (xxx).L", &Quarn::execPea<C68020, Instr::PEA, Mode::AL, Long>, {0x4879, 0, 0x2000}, 9},
        {"LINK.W A6,#-8", &Quarn::execLink<C68020, Instr::LINK, Mode::IP, Word>, {0x4E56, 0xFFF8}, 5},
        {"LINK.L A6,#-8", &Quarn::execLink<C68020, Instr::LINK, Mode::IP, Long>, {0x480E, 0xFFFF, 0xFFF8}, 6},
        {"UNLK A6", &Quarn::execUnlk<C68020, Instr::UNLK, Mode::IP, Word>, {0x4E5E}, 6},
        {"MOVEP.W D0,(0,A0)", &Quarn::execMovepDxEa<C68020, Instr::MOVEP, Mode::DI, Word>, {0x0188, 0}, 11},
        {"MOVEP.L (0,A0),D0", &Quarn::execMovepEaDx<C68020, Instr::MOVEP, Mode::DI, Long>, {0x0148, 0}, 18},
        {"MOVEM.L (A0)+,D0/A1", &Quarn::execMovemEaRg<C68020, Instr::MOVEM, Mode::PI, Long>, {0x4CD8, 0x0201}, 8 + 8},
        {"MOVEM.L D0/A0,-(A0)", &Quarn::execMovemRgEa<C68020, Instr::MOVEM, Mode::PD, Long>, {0x48E0, 0x8080}, 4 + 8},
        {"MOVEM.W empty,(d16,A0)", &Quarn::execMovemRgEa<C68020, Instr::MOVEM, Mode::DI, Word>, {0x48A8, 0, 4}, 9},
    };
    for (const auto &c : cases) {
        Rig rig(M68020);
        rig.cpu.reg.a[6] = kStack - 0x100;
        rig.load(c.words);
        EXPECT_EQ(rig.step(c.handler), c.cycles) << c.name;
        // Checks that every extension word was consumed, no more and no less. The NOP in ird then
        // confirms that the queue is lined up with the next instruction.
        EXPECT_EQ(rig.cpu.reg.pc, kPc + 2 * u32(c.words.size())) << c.name;
        EXPECT_EQ(rig.cpu.queue.ird, 0x4E71) << c.name;
    }
}

// The 68020 allows data at odd addresses. The same moves raise an address error on the 68000 and
// 68010, so these instances must not test for alignment.
TEST(Move020, OddAddressesGoToTheBus)
{
    {
        Rig rig(M68020);
        rig.cpu.reg.a[0] = 0x3001;
        rig.cpu.reg.d[0] = 0xABCD;
        rig.load({0x30C0}); // MOVE.W D0,(A0)+
        EXPECT_EQ(rig.step(&Quarn::execMove3<C68020, Instr::MOVE, Mode::DN, Word>), 4);
        EXPECT_EQ(bus().peek16(0x3001), 0xABCD);
        EXPECT_EQ(rig.cpu.reg.a[0], 0x3003u);
    }
    {
        Rig rig(M68020);
        rig.cpu.reg.a[0] = 0x3001;
        rig.load({0x2100}); // MOVE.L D0,-(A0): low word first
        rig.step(&Quarn::execMove4<C68020, Instr::MOVE, Mode::DN, Long>);
        // The prefetch still comes first and the long is still written from its low word, at
        // 0x2FFF and then 0x2FFD.
        EXPECT_EQ(order(rig.log), "r1004 w2fff w2ffd ");
        EXPECT_EQ(rig.cpu.reg.a[0], 0x2FFDu);
    }
    {
        Rig rig(M68020);
        rig.cpu.reg.a[7] = 0x3FFF;
        rig.load({0x4850}); // PEA (A0)
        rig.step(&Quarn::execPea<C68020, Instr::PEA, Mode::AI, Long>);
        // A7 drops from 0x3FFF to 0x3FFB and the whole long is pushed there, although the address
        // is odd.
        EXPECT_EQ(bus().peek32(0x3FFB), kData);
    }
}

TEST(Move020, IndexScalingAndFullFormatPenalty)
{
    {
        Rig rig(M68020);
        rig.cpu.reg.d[1] = 0x10;
        bus().poke32(kData + 0x40 + 2, 0xCAFEF00D);
        // Extension word 0x1402: index D1.W, scale bits 10 for times 4, bit 8 clear for the brief
        // format, displacement 2. The address is 0x3000 + 0x40 + 2 = 0x3042.
        rig.load({0x2030, 0x1402}); // MOVE.L (2,A0,D1.W*4),D0
        EXPECT_EQ(rig.step(&Quarn::execMove0<C68020, Instr::MOVE, Mode::IX, Long>), 9);
        EXPECT_EQ(rig.cpu.reg.d[0], 0xCAFEF00Du);
    }
    {
        // Full format, word base displacement, no indirection: penalty 2.
        Rig rig(M68020);
        rig.cpu.reg.d[1] = 0x10;
        bus().poke32(kData + 0x10 + 0x100, 0x600DF00D);
        // Bit 8 of 0x1120 selects the full format, and a word displacement follows. The address is
        // 0x3000 + 0x10 + 0x100 = 0x3110, and the extra word moves pc on to kPc + 6. The cost is
        // 11 against 9 for the brief form.
        rig.load({0x2030, 0x1120, 0x0100}); // MOVE.L ($100,A0,D1.W),D0
        EXPECT_EQ(rig.step(&Quarn::execMove0<C68020, Instr::MOVE, Mode::IX, Long>), 11);
        EXPECT_EQ(rig.cpu.reg.d[0], 0x600DF00Du);
        EXPECT_EQ(rig.cpu.reg.pc, kPc + 6);
    }
    {
        // The same word on a destination and on LEA adds the same penalty.
        struct Case {
            const char *name;
            ExecHandler handler;
            u16 opcode;
            i64 cycles;
        } cases[] = {
            {"MOVE.W D0,($100,A0,D1.W)", &Quarn::execMove6<C68020, Instr::MOVE, Mode::DN, Word>, 0x3180, 7 + 2},
            {"LEA ($100,A0,D1.W),A1", &Quarn::execLea<C68020, Instr::LEA, Mode::IX, Long>, 0x43F0, 9 + 2},
        };
        // Source, destination and LEA have to charge the same penalty, so the 2 is written
        // separately from each form's cost with a brief extension word.
        for (const auto &c : cases) {
            Rig rig(M68020);
            rig.cpu.reg.d[1] = 0x10;
            rig.load({c.opcode, 0x1120, 0x0100});
            EXPECT_EQ(rig.step(c.handler), c.cycles) << c.name;
            EXPECT_EQ(rig.cpu.reg.pc, kPc + 6) << c.name;
        }
    }
}

// The 68020 drives all 32 address bits. The 68EC020 has 24, so the same absolute address loses its
// top byte on the bus. The handler is the same instance in both cases, so the width has to come
// from the model and not from the template.
TEST(Move020, AddressWidthFollowsTheModel)
{
    struct Case {
        int model;
        u32 addr;
    } cases[] = {{M68020, 0xFFFF8240}, {M68EC020, 0xFF8240}};
    for (const auto &c : cases) {
        Rig rig(c.model);
        rig.load({0x33C0, 0xFFFF, 0x8240}); // MOVE.W D0,$FFFF8240.L
        rig.step(&Quarn::execMove8<C68020, Instr::MOVE, Mode::DN, Word>);
        ASSERT_EQ(rig.writes().size(), 1u);
        EXPECT_EQ(rig.writes()[0].addr, c.addr) << c.model;
    }
}

// With A0 in its own list the 68020 stores the old value less the operand size, 0x2FFC, which is
// also the address of the slot. The 68000 stores the unchanged 0x3000, as
// MovemToMinusAnStoresTheOldAn expects.
TEST(Move020, MovemPredecrementStoresTheSlotAddress)
{
    Rig rig(M68020);
    rig.load({0x48E0, 0x8080}); // MOVEM.L D0/A0,-(A0)
    rig.step(&Quarn::execMovemRgEa<C68020, Instr::MOVEM, Mode::PD, Long>);
    EXPECT_EQ(bus().peek32(kData - 4), kData - 4);
    EXPECT_EQ(bus().peek32(kData - 8), 0x12345678u);
    EXPECT_EQ(rig.cpu.reg.a[0], kData - 8);
}

TEST(Move020, LinkLongAndExtb)
{
    // The old A6 is pushed at 0x3FFC, and A6 takes that address. A7 then moves by the 32-bit
    // displacement -8 to 0x3FF4, twelve below its start.
    Rig rig(M68020);
    rig.cpu.reg.a[6] = 0x2000;
    rig.load({0x480E, 0xFFFF, 0xFFF8}); // LINK.L A6,#-8
    rig.step(&Quarn::execLink<C68020, Instr::LINK, Mode::IP, Long>);
    EXPECT_EQ(bus().peek32(kStack - 4), 0x2000u);
    EXPECT_EQ(rig.cpu.reg.a[6], kStack - 4);
    EXPECT_EQ(rig.cpu.reg.a[7], kStack - 12);

    // EXTB.L copies bit 7 of the low byte through the whole register: 0xFF gives 0xFFFFFFFF with N
    // set. The low byte 0x00 gives zero with Z set, so the upper 0x123456 must not count in the
    // result or the flags.
    for (auto [in, out, ccr] : {std::tuple{0x123456FFu, 0xFFFFFFFFu, 0x08}, std::tuple{0x12345600u, 0u, 0x04}}) {
        rig.cpu.reg.d[0] = in;
        rig.load({0x49C0});
        rig.step(&Quarn::execExtb<C68020, Instr::EXTB, Mode::DN, Long>);
        EXPECT_EQ(rig.cpu.reg.d[0], out);
        EXPECT_EQ(rig.cpu.getCCR(), ccr);
    }
}

} // namespace
