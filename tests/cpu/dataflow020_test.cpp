// The 68020 operand and bus layer: address width, polling, brief and full
// extension words, memory indirection, penalties and the jump variant.
#include "TestBus.h"
#include "QuarnDataflow.ipp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

// One bus transfer together with the core's function code and latched interrupt level at that
// moment. A long access shows up as two of these, one per word.
struct Access {
    char kind;
    u32 addr;
    int size;
    u32 data;
    u8 fcl;
    u8 latched;
};

// Runs single operand and bus operations on a core that is never reset, so the clock stays at zero
// and registers hold what each test puts there. Tests compare the recorded transfers as well as
// the returned values.
struct Dataflow020 : ::testing::Test {
    Quarn cpu;
    std::vector<Access> log;

    void SetUp() override
    {
        bus().clear();
        cpu.setModel(M68020);
        cpu.flags = 0;
        // The callback samples fcl and reg.ipl while the transfer is under way, which lets a test
        // tell whether a latch happened before or after it.
        bus().trace = [this](char kind, u32 addr, int size, u32 data, i64) {
            log.push_back({kind, addr, size, data, cpu.fcl, cpu.reg.ipl});
        };
    }
    void TearDown() override
    {
        // The callback holds a pointer to this fixture while the bus lives on, so it has to go
        // before the fixture does.
        bus().trace = nullptr;
        // No operation of this layer charges cycles.
        EXPECT_EQ(cpu.clock, 0);
    }

    // Places the instruction words after an opcode at pc and primes the queue
    // as a handler finds it: reg.pc at the first word, queue.irc holding it.
    void stream(u32 pc, const std::vector<u16> &words)
    {
        // Memory gets the words, but the first one also has to sit in irc, because the operations
        // take their first extension word from the queue and not from the bus. Clearing the log
        // last makes later counts cover only the call under test.
        bus().load(pc, words);
        cpu.reg.pc = pc;
        cpu.queue.irc = bus().peek16(pc);
        log.clear();
    }

    // Reduces the log to its addresses in transfer order, so order and masking can be compared
    // with one vector equality.
    std::vector<u32> addrs() const
    {
        std::vector<u32> v;
        for (auto &a : log) v.push_back(a.addr);
        return v;
    }
};

TEST_F(Dataflow020, AddressWidthAndOddAddresses)
{
    struct Case {
        const char *name;
        int model;
        std::function<void(Quarn &)> op;
        std::vector<u32> busAddrs;
    };
    // A long access goes out as two words, and the 24-bit mask applies to each address separately.
    // On the 68EC020 a long at 0x00FFFFFE has its second half at 0x01000000, which becomes 0; the
    // 68020 keeps 0x01000000.
    const std::vector<Case> cases = {
        {"EC020 byte read masks to 24 bits", M68EC020,
         [](Quarn &c) { c.readBus<C68020, DATA, Byte>(0x01FFFFFF); }, {0x00FFFFFF}},
        {"68020 byte read keeps 32 bits", M68020,
         [](Quarn &c) { c.readBus<C68020, DATA, Byte>(0x01FFFFFF); }, {0x01FFFFFF}},
        {"EC020 long read masks each half", M68EC020,
         [](Quarn &c) { c.readBus<C68020, DATA, Long>(0x00FFFFFE); }, {0xFFFFFE, 0x000000}},
        {"EC020 long write masks each half", M68EC020,
         [](Quarn &c) { c.writeBus<C68020, DATA, Long>(0x00FFFFFE, 0); }, {0xFFFFFE, 0x000000}},
        {"68020 odd word read passes bit 0", M68020,
         [](Quarn &c) { c.readBus<C68020, DATA, Word>(0x1001); }, {0x1001}},
        {"68020 odd word program read", M68020,
         [](Quarn &c) { c.prefetchRead<C68020>(0x1001); }, {0x1001}},
        {"68020 odd long write, high word first", M68020,
         [](Quarn &c) { c.writeBus<C68020, DATA, Long>(0x1001, 0); }, {0x1001, 0x1003}},
        {"68020 long write, low word first", M68020,
         [](Quarn &c) { c.writeBus<C68020, DATA, Long, REVERSE>(0x2000, 0); }, {0x2002, 0x2000}},
        {"EC020 odd long poll write", M68EC020,
         [](Quarn &c) { c.writeBusPoll<C68020, DATA, Long>(0x10FFFFFF, 0); }, {0xFFFFFF, 0x000001}},
        {"EC020 program read masks to 24 bits", M68EC020,
         [](Quarn &c) { c.prefetchRead<C68020>(0x01001000); }, {0x001000}},
        {"68020 program read keeps 32 bits", M68020,
         [](Quarn &c) { c.prefetchReadPoll<C68020>(0x01001000); }, {0x01001000}},
        {"EC020 long read above 16 MB wraps its low half", M68EC020,
         [](Quarn &c) { c.readBus<C68020, DATA, Long>(0x01FFFFFE); }, {0xFFFFFE, 0x000000}},
        {"68020 long read across 16 MB keeps 32 bits", M68020,
         [](Quarn &c) { c.readBus<C68020, DATA, Long>(0x00FFFFFE); }, {0xFFFFFE, 0x1000000}},
        {"EC020 read with fault-record options masks alike", M68EC020,
         [](Quarn &c) { c.readBus<C68020, DATA, Word, AE_DEC_PC | AE_DATA>(0x01000002); }, {0x000002}},
        {"EC020 write with fault-record options masks alike", M68EC020,
         [](Quarn &c) { c.writeBus<C68020, DATA, Byte, AE_INC_PC>(0xFF000003, 0); }, {0x000003}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cpu.setModel(c.model);
        log.clear();
        // Odd word and long accesses are legal on these models, so they must reach the bus without
        // an address error.
        EXPECT_NO_THROW(c.op(cpu));
        EXPECT_EQ(addrs(), c.busAddrs);
    }
}

TEST_F(Dataflow020, TransferValues)
{
    // The bytes A1 B2 C3 D4 lie at 0x3001 to 0x3004, so the word at 0x3003 is C3D4 and the byte at
    // 0x3002 is B2.
    bus().poke32(0x3001, 0xA1B2C3D4);
    EXPECT_EQ((cpu.readBus<C68020, DATA, Long>(0x3001)), 0xA1B2C3D4u);
    EXPECT_EQ((cpu.readBus<C68020, DATA, Word>(0x3003)), 0xC3D4u);
    EXPECT_EQ((cpu.readBus<C68020, PROG, Byte>(0x3002)), 0xB2u);

    cpu.writeBus<C68020, DATA, Long>(0x4001, 0x11223344);
    EXPECT_EQ(bus().peek32(0x4001), 0x11223344u);
    // REVERSE changes only the order of the two transfers; the stored long is the same.
    cpu.writeBus<C68020, DATA, Long, REVERSE>(0x5000, 0x55667788);
    EXPECT_EQ(bus().peek32(0x5000), 0x55667788u);
    // Bits above the operand size are ignored: the word write stores 0x1234 and leaves the next
    // two bytes zero, and the byte write of 0x1FF stores 0xFF at 0x6003.
    cpu.writeBus<C68020, DATA, Word>(0x6000, 0xFFFF1234);
    EXPECT_EQ(bus().peek32(0x6000), 0x12340000u);
    cpu.writeBus<C68020, DATA, Byte>(0x6003, 0x1FF);
    EXPECT_EQ(bus().peek32(0x6000), 0x123400FFu);
}

TEST_F(Dataflow020, FunctionCodeOfEachAccess)
{
    // Starting from 2 (program space) makes the change to 1 (data space) by the first read
    // visible.
    cpu.fcl = 2;
    cpu.readBus<C68020, DATA, Word>(0x100);
    EXPECT_EQ(cpu.fcl, 1);
    cpu.readBus<C68020, PROG, Long>(0x100);
    EXPECT_EQ(cpu.fcl, 2);
    cpu.writeBus<C68020, DATA, Byte>(0x100, 0);
    EXPECT_EQ(cpu.fcl, 1);
    cpu.prefetchReadPoll<C68020>(0x100);
    EXPECT_EQ(cpu.fcl, 2);
    cpu.writeBusPoll<C68020, DATA, Word>(0x100, 0);
    EXPECT_EQ(cpu.fcl, 1);
    // Five calls give six transfers, since the long program read is logged twice, both times with
    // code 2.
    ASSERT_EQ(log.size(), 6u);
    const u8 fcls[] = {1, 2, 2, 1, 2, 1};
    for (size_t i = 0; i < log.size(); i++) EXPECT_EQ(log[i].fcl, fcls[i]) << i;
}

TEST_F(Dataflow020, PollingAccessesLatchTheLevel)
{
    // cpu.ipl is the level at the pins and reg.ipl the latched copy. The accesses without Poll in
    // their name must leave the copy at 0.
    cpu.ipl = 5;
    cpu.reg.ipl = 0;
    cpu.prefetchRead<C68020>(0x100);
    cpu.readBus<C68020, DATA, Word>(0x100);
    cpu.writeBus<C68020, DATA, Long>(0x100, 0);
    EXPECT_EQ(cpu.reg.ipl, 0);

    cpu.prefetchReadPoll<C68020>(0x100);
    EXPECT_EQ(cpu.reg.ipl, 5);
    EXPECT_EQ(log.back().latched, 5); // latched before the transfer

    cpu.ipl = 3;
    cpu.writeBusPoll<C68020, DATA, Byte>(0x100, 0);
    EXPECT_EQ(log.back().latched, 3);

    // Long: high word, then the latch, then the low word.
    cpu.ipl = 6;
    log.clear();
    cpu.writeBusPoll<C68020, DATA, Long>(0x200, 0x12345678);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].addr, 0x200u);
    // The high word still sees 3, left by the byte write before it, and the new level 6 appears
    // only with the low word.
    EXPECT_EQ(log[0].latched, 3);
    EXPECT_EQ(log[1].addr, 0x202u);
    EXPECT_EQ(log[1].latched, 6);
}

TEST_F(Dataflow020, InstructionStreamWithoutAlignmentChecks)
{
    // The high word 0x1122 comes from irc and 0x3344 from the bus; one more read then refills irc
    // with 0x5566. pc moves by two words, from 0x1001 to 0x1005.
    stream(0x1001, {0x1122, 0x3344, 0x5566});
    EXPECT_EQ(cpu.readImmediateLong<C68020>(), 0x11223344u);
    EXPECT_EQ(cpu.reg.pc, 0x1005u);
    EXPECT_EQ(cpu.queue.irc, 0x5566);

    cpu.ipl = 4;
    cpu.reg.ipl = 0;
    cpu.reg.pc = 0x1001;
    // Loads ird from pc and irc from pc + 2 without moving pc, and sets pc0 to pc. Called without
    // options it also latches the interrupt level.
    cpu.fullPrefetch<C68020>();
    EXPECT_EQ(cpu.reg.pc, 0x1001u);
    EXPECT_EQ(cpu.reg.pc0, 0x1001u);
    EXPECT_EQ(cpu.queue.ird, 0x1122);
    EXPECT_EQ(cpu.queue.irc, 0x3344);
    EXPECT_EQ(cpu.reg.ipl, 4);

    // The idle delay some handlers ask of the 68000 prefetch is not charged here.
    cpu.reg.pc = 0x1003;
    // The 2 is that delay; the zero clock expected in TearDown is what shows it was not charged.
    cpu.fullPrefetch<C68020, POLL, 2>();
    EXPECT_EQ(cpu.queue.ird, 0x3344);
    EXPECT_EQ(cpu.queue.irc, 0x5566);
}

TEST_F(Dataflow020, DisplacementWordCounts)
{
    // Indexed by the two-bit size field: 0 and 1 stand for no displacement words, 2 for one and 3
    // for two.
    const int words[4] = {0, 0, 1, 2};
    for (int size = 0; size < 4; size++) {
        // The base size sits in bits 5-4 and the outer size in bits 1-0. The constants 0xCF and
        // 0xF4 set bits outside the tested field, which must not change the count.
        EXPECT_EQ(Quarn::baseDispWords(u16(0x0100 | size << 4 | 0xCF)), words[size]) << size;
        EXPECT_EQ(Quarn::outerDispWords(u16(0x0100 | size | 0xF4)), words[size]) << size;
    }
}

TEST_F(Dataflow020, SimpleModes)
{
    cpu.reg.a[2] = 0x8000;
    stream(0x1002, {0xFFF0, 0x0000});
    // The displacement is sign-extended: 0xFFF0 is -16, and 0x8000 - 0x10 gives 0x7FF0.
    EXPECT_EQ((cpu.computeEA<C68020, Mode::DI, Word>(2)), 0x7FF0u);
    EXPECT_EQ(cpu.reg.pc, 0x1004u);

    stream(0x1002, {0x8000, 0x0000});
    EXPECT_EQ((cpu.computeEA<C68020, Mode::AW, Word>(0)), 0xFFFF8000u);
    EXPECT_EQ(cpu.reg.pc, 0x1004u);

    stream(0x1002, {0x1234, 0x5678, 0x4E71});
    EXPECT_EQ((cpu.computeEA<C68020, Mode::AL, Word>(0)), 0x12345678u);
    EXPECT_EQ(cpu.reg.pc, 0x1006u);
    EXPECT_EQ(cpu.queue.irc, 0x4E71);

    stream(0x1002, {0xFFFE, 0x0000});
    // The base is the address of the extension word, not pc after it has been consumed: 0x1002 - 2
    // = 0x1000.
    EXPECT_EQ((cpu.computeEA<C68020, Mode::DIPC, Word>(0)), 0x1000u);

    EXPECT_EQ((cpu.computeEA<C68020, Mode::AI, Long>(2)), 0x8000u);
    EXPECT_EQ((cpu.computeEA<C68020, Mode::PI, Long>(2)), 0x8000u);
    EXPECT_EQ((cpu.computeEA<C68020, Mode::PD, Long>(2)), 0x7FFCu);
    cpu.reg.a[7] = 0x8000;
    // A byte step on A7 counts 2 to keep the stack pointer even; on any other address register it
    // counts 1.
    EXPECT_EQ((cpu.computeEA<C68020, Mode::PD, Byte>(7)), 0x7FFEu);
    EXPECT_EQ((cpu.computeEA<C68020, Mode::PD, Byte>(2)), 0x7FFFu);
    // A caller that has stepped An itself gets An back.
    EXPECT_EQ((cpu.computeEA<C68020, Mode::PD, Long, IMPL_DEC>(2)), 0x8000u);
    // computeEA never moves An.
    EXPECT_EQ(cpu.reg.a[2], 0x8000u);
    // cp collects the penalties of full extension words, and none of these modes has one.
    EXPECT_EQ(cpu.cp, 0);
}

// Traces the first case: 0x1410 selects D1 as a word, scale 4 and displacement 0x10. The low word
// 0xFFFF is -1, scaled to -4, so 0x1000 + 0x10 - 4 = 0x100C. With the .L bit set the whole
// register is used, and sums wrap at 32 bits.
TEST_F(Dataflow020, BriefFormatScalesTheIndex)
{
    struct Case {
        const char *name;
        bool pcBase;
        u16 ext;
        u32 base;   // A0 (ignored for the PC form)
        int xn;     // index register number 0-15
        u32 xval;
        u32 ea;
    };
    const Case cases[] = {
        {"D1.W*4, d8 0x10", false, 0x1410, 0x1000, 1, 0x0000FFFF, 0x100C},
        {"D1.L*8, d8 -16", false, 0x1EF0, 0x2000, 1, 0x00000010, 0x2070},
        {"A3.W*1 sign-extends", false, 0xB004, 0x10000, 11, 0x00018000, 0x8004},
        {"A3.L*2", false, 0xBA00, 0x10, 11, 0x00018000, 0x30010},
        {"D0.L*1 wraps", false, 0x0800, 0xFFFFFFF0, 0, 0x20, 0x10},
        {"PC base: D0.L*1, d8 0x7E", true, 0x087E, 0, 0, 0x100, 0x1002 + 0x7E + 0x100},
        {"PC base: D7.W*2, d8 -2", true, 0x72FE, 0, 7, 0xFFFFFFFF, 0x1002 - 2 - 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cpu.reg.a[0] = c.base;
        // r holds the data registers at 0-7 and the address registers at 8-15, so 11 is A3. No
        // case uses 8, which would overwrite the base just set in a[0].
        cpu.reg.r[c.xn] = c.xval;
        cpu.cp = 0;
        stream(0x1002, {c.ext, 0xABCD});
        u32 ea = c.pcBase ? cpu.computeEA<C68020, Mode::IXPC, Word>(0)
                          : cpu.computeEA<C68020, Mode::IX, Word>(0);
        EXPECT_EQ(ea, c.ea);
        EXPECT_EQ(cpu.reg.pc, 0x1004u);
        EXPECT_EQ(cpu.queue.irc, 0xABCD);
        EXPECT_EQ(cpu.cp, 0);
        EXPECT_EQ(log.size(), 1u); // the refill only
    }
}

TEST_F(Dataflow020, FullFormat)
{
    struct Case {
        const char *name;
        bool pcBase;
        u16 ext;
        std::vector<u16> disp;           // displacement words after ext
        // Empty when the mode has no memory indirection; the test then demands that no read
        // happens outside the instruction stream.
        std::optional<u32> pointerAt;    // address of the indirect long read
        u32 pointer;                     // value stored there
        u32 ea;
        // Expected penalty, which cp must hold exactly because it is zeroed before each case.
        int cp;
    };
    // A1 = 0x4000, D2 = 0x10 (index D2.L*2 = 0x20 unless suppressed),
    // D0 = 0x10; the instruction's words start at 0x1002.
    const std::vector<Case> cases = {
        {"BS IS, null bd, no indirection", false, 0x01D0, {}, {}, 0, 0, 0},
        {"BS IS, word bd", false, 0x01E0, {0x8000}, {}, 0, 0xFFFF8000, 2},
        {"BS IS, long bd", false, 0x01F0, {0x1234, 0x5678}, {}, 0, 0x12345678, 6},
        {"bit 3 with word bd", false, 0x01E8, {0x0100}, {}, 0, 0x100, 0},
        {"base + word bd + D2.L*2", false, 0x2B20, {0x0020}, {}, 0, 0x4040, 2},
        {"D2.W*8 of -1", false, 0x2720, {0x0010}, {}, 0, 0x4008, 2},
        {"base + null bd + D2.L*2", false, 0x2B10, {}, {}, 0, 0x4020, 0},
        {"base + long bd + D2.L*2", false, 0x2B30, {0x0001, 0x0000}, {}, 0, 0x14020, 6},
        {"PC base, long bd, D0.L*1", true, 0x0930, {0x0000, 0x0200}, {}, 0, 0x1002 + 0x200 + 0x10, 6},
        {"pre-indexed, null od", false, 0x2B11, {}, 0x4020, 0x5000, 0x5000, 5},
        {"pre-indexed, word od", false, 0x2B22, {0x0010, 0xFFFE}, 0x4030, 0x6000, 0x5FFE, 9},
        {"pre-indexed, long od", false, 0x2B13, {0x0001, 0x0000}, 0x4020, 0x6000, 0x16000, 7},
        {"post-indexed, long bd and od", false, 0x2B37, {0x0000, 0x0100, 0x0001, 0x0000},
         0x4100, 0x7000, 0x17020, 13},
        {"post-indexed, null od (I/IS 100)", false, 0x2B14, {}, 0x4000, 0x8000, 0x8020, 0},
        {"post-indexed with IS, word od", false, 0x2B56, {0x0004}, 0x4000, 0x8000, 0x8004, 7},
        {"IS with BS, post-indexed null od reads at bd", false, 0x01E4, {0x0200}, 0x0200,
         0x9999, 0x9999, 0},
        {"PC base, BS: pointer from program space", true, 0x0191, {}, 0x0010, 0x9000, 0x9000, 5},
        {"PC base, word bd, D0.W*1", true, 0x0120, {0x0100}, {}, 0, 0x1002 + 0x100 + 0x10, 2},
        {"negative word bd", false, 0x0160, {0xFFF0}, {}, 0, 0x3FF0, 2},
    };
    // Pre-indexing adds the index before the pointer read: 0x4000 + 0x10 + 0x20 = 0x4030 holds
    // 0x6000, and the outer displacement -2 gives 0x5FFE. Post-indexing adds it afterwards: 0x4000
    // + 0x100 = 0x4100 holds 0x7000, and 0x7000 + 0x20 + 0x10000 gives 0x17020.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cpu.reg.a[1] = 0x4000;
        cpu.reg.d[2] = 0x10;
        cpu.reg.d[0] = 0x10;
        // This case needs a negative word index: 0xFFFF is -1, times 8 is -8, so 0x4000 + 0x10 - 8
        // = 0x4008.
        if (c.ext == 0x2720) cpu.reg.d[2] = 0xFFFF;
        if (c.pointerAt) bus().poke32(*c.pointerAt, c.pointer);
        std::vector<u16> words = {c.ext};
        words.insert(words.end(), c.disp.begin(), c.disp.end());
        // A marker behind the last displacement word. Finding it in irc afterwards proves that the
        // decode consumed exactly the right number of words and refilled the queue.
        words.push_back(0x4E71);
        cpu.cp = 0;
        stream(0x1002, words);

        u32 ea = c.pcBase ? cpu.computeEA<C68020, Mode::IXPC, Long>(1)
                          : cpu.computeEA<C68020, Mode::IX, Long>(1);
        EXPECT_EQ(ea, c.ea);
        EXPECT_EQ(cpu.cp, c.cp);
        EXPECT_EQ(cpu.reg.pc, 0x1002u + 2 * u32(c.disp.size() + 1));
        EXPECT_EQ(cpu.queue.irc, 0x4E71);

        // Stream reads are program-space words; the pointer is one long read.
        std::vector<Access> pointerReads;
        for (auto &a : log) {
            // Stream and pointer reads are told apart by address alone, so a new case must keep
            // its pointer outside 0x1002-0x10FF.
            if (a.size == 2 && a.addr >= 0x1002 && a.addr < 0x1100) {
                EXPECT_EQ(a.fcl, 2);
            } else {
                pointerReads.push_back(a);
            }
        }
        if (c.pointerAt) {
            ASSERT_EQ(pointerReads.size(), 2u);
            EXPECT_EQ(pointerReads[0].addr, *c.pointerAt);
            EXPECT_EQ(pointerReads[1].addr, *c.pointerAt + 2);
            // A pointer reached through the PC form is read from program space, even when the base
            // itself is suppressed.
            EXPECT_EQ(pointerReads[0].fcl, c.pcBase ? 2 : 1);
        } else {
            EXPECT_TRUE(pointerReads.empty());
        }
        // Memory carries over between cases, so the pointer is removed again.
        if (c.pointerAt) bus().poke32(*c.pointerAt, 0);
    }
}

TEST_F(Dataflow020, PenaltyOfEveryLowSixBits)
{
    // Rows: BD SIZE and bit 3; columns: I/IS.
    const int expected[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},      {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 5, 7, 7, 0, 5, 7, 7},      {0, 5, 7, 7, 0, 5, 7, 7},
        {2, 7, 9, 9, 0, 7, 9, 9},      {0, 7, 9, 9, 0, 7, 9, 9},
        {6, 11, 13, 13, 0, 11, 13, 13}, {0, 11, 13, 13, 0, 11, 13, 13},
    };
    // Bits 5-3 of the extension word pick the row and bits 2-0 the column. Low bits 0x22 are row
    // 4, column 2: a word base and a word outer displacement, three words in all, penalty 9. cp
    // goes from 3 to 12 and pc to 0x2006.
    for (int low = 0; low < 64; low++) {
        // 0x01C0 marks the full format and suppresses base and index. With all displacements zero
        // the address arithmetic stays trivial and only the penalty and the word count vary.
        u16 ext = u16(0x01C0 | low);
        int words = 1 + Quarn::baseDispWords(ext) + Quarn::outerDispWords(ext);
        std::vector<u16> stream020(size_t(words - 1), 0);
        stream020.insert(stream020.begin(), ext);
        stream020.push_back(0x4E71);
        cpu.cp = 3; // accumulates: the decode adds, it does not set
        stream(0x2000, stream020);
        cpu.computeEA<C68020, Mode::IX, Word>(0);
        EXPECT_EQ(cpu.cp, 3 + expected[low >> 3][low & 7]) << "low bits " << low;
        EXPECT_EQ(cpu.reg.pc, 0x2000u + 2 * u32(words)) << "low bits " << low;
    }
}

// The refill that ends the first operand delivers the extension word of the second, so the two
// calls work back to back without touching the queue in between. The long base displacement costs
// 6 and the memory indirection 5; cp must hold the sum.
TEST_F(Dataflow020, TwoFullFormatOperandsAddBothPenalties)
{
    cpu.cp = 0;
    stream(0x1002, {0x01F0, 0x0000, 0x0010, 0x01D1, 0x4E71});
    cpu.computeEA<C68020, Mode::IX, Long>(0);
    cpu.computeEA<C68020, Mode::IXPC, Long>(0);
    EXPECT_EQ(cpu.cp, 6 + 5);
    EXPECT_EQ(cpu.queue.irc, 0x4E71);
}

TEST_F(Dataflow020, EC020MasksThePointerRead)
{
    cpu.setModel(M68EC020);
    bus().poke32(0x004020, 0x0000ABCD);
    // Base plus index is 0x01004020, whose upper byte is masked off, so the pointer comes from
    // 0x004020.
    cpu.reg.a[1] = 0x01004000;
    cpu.reg.d[2] = 0x10;
    stream(0x1002, {0x2B11, 0x4E71});
    EXPECT_EQ((cpu.computeEA<C68020, Mode::IX, Long>(1)), 0xABCDu);
    // The stream refill comes first, then the two halves of the pointer, which is why the pointer
    // address is at index 1.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].addr, 0x004020u);
}

// With SKIP_LAST_READ the pc still moves past the extension words, but the closing refill is left
// out and irc keeps the last word consumed. (xxx).L therefore makes one read, for its low address
// word, and irc ends as 0x3456.
TEST_F(Dataflow020, JumpVariantSkipsTheLastFetch)
{
    struct Case {
        const char *name;
        std::function<u32(Quarn &)> ea;
        std::vector<u16> words;
        u32 expectedEa;
        u32 pcAfter;
        u16 ircAfter;
        size_t reads;
    };
    const std::vector<Case> cases = {
        {"(d16,A2)", [](Quarn &c) { return c.computeEA<C68020, Mode::DI, Long, SKIP_LAST_READ>(2); },
         {0x0010, 0x4E71}, 0x8010, 0x1004, 0x0010, 0},
        {"(xxx).l", [](Quarn &c) { return c.computeEA<C68020, Mode::AL, Long, SKIP_LAST_READ>(0); },
         {0x0012, 0x3456, 0x4E71}, 0x123456, 0x1006, 0x3456, 1},
        {"(d8,A2,D0.W*2) brief", [](Quarn &c) { return c.computeEA<C68020, Mode::IX, Long, SKIP_LAST_READ>(2); },
         {0x0204, 0x4E71}, 0x8000 + 4 + 0x20, 0x1004, 0x0204, 0},
        {"(d8,PC,D0.W*1) brief", [](Quarn &c) { return c.computeEA<C68020, Mode::IXPC, Long, SKIP_LAST_READ>(0); },
         {0x0004, 0x4E71}, 0x1002 + 4 + 0x10, 0x1004, 0x0004, 0},
        // A full-format word is decoded as always, final fetch included.
        {"(bd,A2,D0) full", [](Quarn &c) { return c.computeEA<C68020, Mode::IX, Long, SKIP_LAST_READ>(2); },
         {0x0120, 0x0100, 0x4E71}, 0x8000 + 0x100 + 0x10, 0x1006, 0x4E71, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cpu.reg.a[2] = 0x8000;
        cpu.reg.d[0] = 0x10;
        stream(0x1002, c.words);
        EXPECT_EQ(c.ea(cpu), c.expectedEa);
        EXPECT_EQ(cpu.reg.pc, c.pcAfter);
        EXPECT_EQ(cpu.queue.irc, c.ircAfter);
        // The full-format case counts two reads: the base displacement and the refill that is not
        // skipped there.
        EXPECT_EQ(log.size(), c.reads);
    }
}

TEST_F(Dataflow020, ReadOperandStepsAndFaultOrder)
{
    bus().poke32(0x3000, 0x89ABCDEF);
    u32 ea = 0, v = 0;

    cpu.reg.a[3] = 0x3000;
    cpu.readOperand<C68020, Mode::AI, Word>(3, ea, v);
    EXPECT_EQ(ea, 0x3000u);
    EXPECT_EQ(v, 0x89ABu);
    EXPECT_EQ(cpu.reg.a[3], 0x3000u);

    // With (An)+ the operand is read at the old address and the register steps afterwards, here
    // from 0x3000 to 0x3001. A byte on A7 steps by 2 instead, as the next call shows.
    cpu.readOperand<C68020, Mode::PI, Byte>(3, ea, v);
    EXPECT_EQ(v, 0x89u);
    EXPECT_EQ(cpu.reg.a[3], 0x3001u);

    cpu.reg.a[7] = 0x3000;
    cpu.readOperand<C68020, Mode::PI, Byte>(7, ea, v);
    EXPECT_EQ(cpu.reg.a[7], 0x3002u);

    cpu.readOperand<C68020, Mode::PD, Byte>(7, ea, v);
    EXPECT_EQ(ea, 0x3000u);
    EXPECT_EQ(cpu.reg.a[7], 0x3000u);

    cpu.reg.a[4] = 0x3005;
    // 0x3005 - 4 = 0x3001, so the long takes AB CD EF from the value poked above and a zero byte
    // from cleared memory.
    cpu.readOperand<C68020, Mode::PD, Long>(4, ea, v);
    EXPECT_EQ(ea, 0x3001u); // odd, read as it stands
    EXPECT_EQ(v, 0xABCDEF00u);
    EXPECT_EQ(cpu.reg.a[4], 0x3001u);
    EXPECT_EQ(log.back().fcl, 1);

    // PC-relative operands come from program space.
    stream(0x1002, {0x1FFE, 0x4E71});
    cpu.readOperand<C68020, Mode::DIPC, Word>(0, ea, v);
    EXPECT_EQ(ea, 0x3000u);
    EXPECT_EQ(v, 0x89ABu);
    EXPECT_EQ(log.back().fcl, 2);

    // Memory indirect through readOperand: pointer and operand from data space.
    bus().poke32(0x4020, 0x3000);
    cpu.reg.a[1] = 0x4000;
    cpu.reg.d[2] = 0x10;
    cpu.cp = 0;
    stream(0x1002, {0x2B11, 0x4E71});
    cpu.readOperand<C68020, Mode::IX, Long>(1, ea, v);
    EXPECT_EQ(ea, 0x3000u);
    EXPECT_EQ(v, 0x89ABCDEFu);
    EXPECT_EQ(cpu.cp, 5);
    // One refill, two pointer halves and two operand halves; the operand therefore starts at index
    // 3.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3].addr, 0x3000u);
    EXPECT_EQ(log[3].fcl, 1);

    // A failing read: -(An) stays decremented, (An)+ is not yet incremented.
    bus().refuse = [](u32 addr, bool) { return addr >= 0x7000 && addr < 0x8000; };
    // The decremented address 0x7004 lies in the refused range, so the read throws after the
    // register has been written. The (An)+ read then fails at that same address and leaves the
    // register alone.
    cpu.reg.a[5] = 0x7008;
    EXPECT_THROW((cpu.readOperand<C68020, Mode::PD, Long>(5, ea, v)), BusError);
    EXPECT_EQ(cpu.reg.a[5], 0x7004u);
    EXPECT_THROW((cpu.readOperand<C68020, Mode::PI, Word>(5, ea, v)), BusError);
    EXPECT_EQ(cpu.reg.a[5], 0x7004u);
}

TEST_F(Dataflow020, FullFormatFaultKeepsConsumedWords)
{
    bus().refuse = [](u32 addr, bool) { return addr >= 0x7000 && addr < 0x8000; };
    cpu.reg.a[1] = 0x7000;
    cpu.cp = 0;
    // 0x0161 has a word base displacement, no index and memory indirection, so the pointer would
    // come from 0x7000 + 0x10, inside the refused range.
    stream(0x1002, {0x0161, 0x0010, 0x4E71});
    EXPECT_THROW((cpu.computeEA<C68020, Mode::IX, Long>(1)), BusError);
    // Both words were consumed and the queue refilled before the pointer read failed. The penalty
    // is added only after that read, so cp is still 0.
    EXPECT_EQ(cpu.reg.pc, 0x1006u);
    EXPECT_EQ(cpu.queue.irc, 0x4E71);
    EXPECT_EQ(cpu.cp, 0);
}

TEST_F(Dataflow020, EndOfInstructionCharge)
{
    cpu.cp = 7;
    // The 68000 variant ignores both the cycle count and cp; the 68020 variant charges 4 + 7 = 11.
    cpu.endCharge<C68000>(4);
    EXPECT_EQ(cpu.clock, 0);
    cpu.endCharge<C68020>(4);
    EXPECT_EQ(cpu.clock, 11);
    // Clears the penalty, so an instruction does not inherit that of the one before it.
    cpu.beginCharge<C68020>();
    EXPECT_EQ(cpu.cp, 0);
    cpu.clock = 0; // keep the fixture's no-charge check about the layer itself
}

// MULL with a register or immediate source and LEA with a displacement or an
// index read their words and the closing fetch as one run when no watchpoint is set and the run
// stays below 16 MB. Each program runs once so and once with a watchpoint far
// away, which takes the per-word path; the bus accesses, their function codes
// and latched levels, the registers and the stacked frame of a bus error on
// any word must not differ.
struct StreamRun020 : ::testing::Test {
    // No program in this test accesses this address, so the guard never hits; it only raises
    // CHECK_WP.
    static constexpr u32 kFarAway = 0x00A0'0000;
    Quarn cpu;
    std::vector<Access> log;

    // Everything the two paths are compared on: the transfers in order, and registers, queue,
    // elapsed clock and stack memory flattened into one vector.
    struct Outcome {
        std::vector<Access> log;
        std::vector<u32> state;
    };

    // Executes one instruction from a freshly built memory image. The same core serves all runs,
    // so memory, model, registers and interrupt level are set again each time; anything left over
    // could make the two paths differ for the wrong reason.
    Outcome run(int model, u32 pc, const std::vector<u16> &words, u32 refused, bool watched)
    {
        bus().clear();
        bus().poke32(0, 0x8000); // SSP
        bus().poke32(4, pc);
        bus().poke32(8, 0x3000); // bus error
        bus().load(0x3000, {0x4E71});
        bus().poke32(0x4004, 0x55667788); // pointer of the memory-indirect LEA
        bus().load(pc, words);
        cpu.setModel(model);
        // Needs the vectors, the program and the model in place, because it loads SSP and pc and
        // fills the queue from memory.
        cpu.reset();
        cpu.setIPL(3); // below the mask: only the latch shows it
        if (watched) cpu.debugger.watchpoints.addGuard(kFarAway);
        for (int i = 0; i < 8; i++) cpu.reg.d[i] = 0x9E3779B9u * u32(i + 1);
        // D1 is index and multiplier in the cases, so this value must agree with ix in the test
        // below.
        cpu.reg.d[1] = 0x12345678;
        cpu.reg.a[0] = 0x4000;
        Outcome out;
        // Reset does not clear the clock, so only the difference from here can be compared between
        // runs.
        const i64 c0 = cpu.clock;
        // Installed after the reset, so its vector and prefetch reads cannot be refused. Writes
        // always pass, which lets the bus error frame reach the stack.
        bus().refuse = [refused](u32 addr, bool read) { return read && addr == refused; };
        bus().trace = [&out, this](char kind, u32 addr, int size, u32 data, i64) {
            out.log.push_back({kind, addr, size, data, cpu.fcl, cpu.reg.ipl});
        };
        // Confirms that the run takes the intended path; without this both runs could take the
        // same one and the comparison would prove nothing.
        EXPECT_EQ((cpu.flags & State::CHECK_WP) != 0, watched);
        cpu.execute();
        // The callback refers to the local out and must not outlive this call.
        bus().trace = nullptr;
        bus().refuse = nullptr;
        cpu.debugger.watchpoints.removeGuard(kFarAway);
        out.state.assign(std::begin(cpu.reg.r), std::end(cpu.reg.r));
        for (u32 v : {cpu.reg.pc, cpu.reg.pc0, u32(cpu.getSR()), u32(cpu.queue.irc), u32(cpu.queue.ird),
                      u32(cpu.readBuffer), u32(cpu.clock - c0), u32(cpu.fcl)})
            out.state.push_back(v);
        // Covers the 256 bytes below the initial stack pointer 0x8000. A 92-byte frame starts at
        // 0x7FA4, well inside.
        for (u32 a = 0x7F00; a < 0x8000; a += 4) out.state.push_back(bus().peek32(a)); // the 92-byte frame
        return out;
    }
};

TEST_F(StreamRun020, RunsOfWordsMatchTheWordByWordPath)
{
    struct Case {
        const char *name;
        std::vector<u16> words;
        int fetched; // words the instruction fetches after its extension word
        // A zero a1 means that the result is expected in D0.
        u32 d0, a1;  // result without a bus error
    };
    const u32 ix = 0x12345678;
    constexpr u32 kNone = 1; // no refusal: the stream is never read at an odd address
    const Case cases[] = {
        {"muls.l #3,d0", {0x4C3C, 0x0800, 0x0000, 0x0003}, 4, 0x9E3779B9u * 3, 0},
        {"mulu.l d1,d2:d0", {0x4C01, 0x0402}, 2, u32(u64(0x9E3779B9u) * ix), 0},
        {"lea (8,a0,d1.l*4),a1", {0x43F0, 0x1C08}, 2, 0, 0x4008 + ix * 4},
        {"lea ($1234,a0,d1.w*2),a1", {0x43F0, 0x1320, 0x1234}, 3, 0, 0x4000 + 0x1234 + 0x5678 * 2},
        {"lea ($12345678,a0,d1.l),a1", {0x43F0, 0x1930, 0x1234, 0x5678}, 4, 0, 0x4000 + 0x12345678 + ix},
        {"lea ($100,pc,d1.l),a1", {0x43FB, 0x1920, 0x0100}, 3, 0, 0x1002 + 0x100 + ix},
        {"lea ([4,a0],d1.l*8),a1", {0x43F0, 0x1F25, 0x0004}, 3, 0, 0x55667788 + ix * 8},
        {"lea (-2,a0),a1", {0x43E8, 0xFFFE}, 2, 0, 0x3FFE},
        {"lea ($100,pc),a1", {0x43FA, 0x0100}, 2, 0, 0x1102},
    };
    for (const auto &c : cases) {
        // Below 16 MB, and across it on the 68EC020 (its stream wraps to 0)
        // and the 68020 (the run may not skip the address check).
        for (auto [model, pc] : {std::pair{M68020, 0x1000u}, {M68EC020, 0xFFFFFAu}, {M68020, 0xFFFFFAu}}) {
            // The address bus of the 68EC020 has 24 lines.
            const u32 lines = model == M68EC020 ? 0xFFFFFF : 0xFFFFFFFF;
            std::vector<u32> refusals = {kNone};
            // Refuses each later fetch in turn, the closing prefetch included. The first one lies
            // 4 bytes past the opcode, and the mask turns 0x01000000 into 0 on the 68EC020,
            // matching the address the bus sees.
            for (int k = 0; k < c.fetched; k++) refusals.push_back((pc + 4 + 2 * u32(k)) & lines);
            for (u32 refused : refusals) {
                SCOPED_TRACE(::testing::Message() << c.name << " model " << model << std::hex << " pc $" << pc
                                                  << " refused $" << refused);
                const Outcome plain = run(model, pc, c.words, refused, false);
                const Outcome checked = run(model, pc, c.words, refused, true);
                EXPECT_EQ(plain.state, checked.state);
                // Fatal on a mismatch, because the loop below indexes both logs with one counter.
                ASSERT_EQ(plain.log.size(), checked.log.size());
                for (size_t i = 0; i < plain.log.size(); i++) {
                    EXPECT_EQ(plain.log[i].kind, checked.log[i].kind) << i;
                    EXPECT_EQ(plain.log[i].addr, checked.log[i].addr) << i;
                    EXPECT_EQ(plain.log[i].data, checked.log[i].data) << i;
                    EXPECT_EQ(plain.log[i].fcl, checked.log[i].fcl) << i;
                    EXPECT_EQ(plain.log[i].latched, checked.log[i].latched) << i;
                }
                // The expected PC-relative results are written for a program at 0x1000, so
                // absolute values are checked only there. cpu holds the registers of the watched
                // run at this point; the state comparison above ties the other run to them.
                if (refused == kNone && pc == 0x1000) {
                    EXPECT_EQ(c.a1 ? cpu.reg.a[1] : cpu.reg.d[0], c.a1 ? c.a1 : c.d0);
                    EXPECT_EQ(cpu.reg.pc, pc + 2 * u32(c.words.size()));
                }
                if (refused != kNone) {
                    // Vector 2 at address 8 points to 0x3000. Arriving there shows that the
                    // refused word really was fetched, so the frames compared above are those of a
                    // bus error.
                    EXPECT_EQ(cpu.reg.pc, 0x3000u); // in the bus error handler
                }
            }
        }
    }
}

} // namespace
