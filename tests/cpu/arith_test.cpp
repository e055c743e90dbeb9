// Integer arithmetic: condition codes, decimal arithmetic, cycle counts per
// core, 68010 loop twins, interrupt latch points, fault records and the
// 68020 instances (which no table registers yet, so they are called directly).
#include "TestBus.h"

#include "QuarnExecArith.ipp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

// Programs are loaded here, and expected addresses are written relative to it. The handler of a
// one-word opcode starts with the word at 0x1002 already in irc, so its closing read is at kPc + 4
// = 0x1004.
constexpr u32 kPc = 0x1000;
constexpr u16 kDbf = 0x51C8; // the DBcc word that follows a loop body

struct ArithTest : ::testing::Test {
    std::unique_ptr<Quarn> core;

    // Only the bus is reset here. The core stays null until a test calls make, because the model
    // is chosen per test or per case; load and run dereference core, so make has to come first.
    void SetUp() override { bus().clear(); }

    // Replaces the core, so a reference returned by an earlier call dangles after the next one.
    // Bus memory is not touched, and a test that loops over cases keeps what the earlier cases
    // wrote unless it clears or rewrites it. Supervisor state makes data reads appear with
    // function code 5 and program reads with 6.
    Quarn &make(int model)
    {
        core = std::make_unique<Quarn>();
        core->setModel(model);
        core->reg.sr.s = true;
        // A0 = 0x5000, A1 = 0x6000, up to A7 = 0xC000: even and far apart, so operands are aligned
        // by default and a bus address tells which register it came from.
        for (int i = 0; i < 8; i++) core->reg.a[i] = 0x5000 + 0x1000 * u32(i);
        // D1 serves as the index register in the indexed forms: 4(A1,D1.W) resolves to 0x6000 +
        // 0x10 + 4 = 0x6014.
        core->reg.d[1] = 0x10;
        return *core;
    }

    // The entry state of a handler: program at kPc, opcode in ird, the next word in irc.
    void load(const std::vector<u16> &words)
    {
        bus().load(kPc, words);
        // A NOP follows the program, so the word a handler prefetches last is known; the timing
        // tests check that ird ends up as 0x4E71.
        bus().poke16(kPc + 2 * u32(words.size()), 0x4E71);
        core->reg.pc0 = kPc;
        // A handler called directly expects pc one word past pc0, at the word held in irc. This
        // differs from the state between instructions, where pc equals pc0, as the chain test sets
        // it up before calling execute.
        core->reg.pc = kPc + 2;
        core->queue.ird = words[0];
        // Read back from memory instead of taken from words[1], which does not exist for a
        // one-word program; there irc becomes the NOP written above.
        core->queue.irc = bus().peek16(kPc + 2);
    }

    // Calls the handler itself and not execute, so nothing around the instruction takes part. An
    // AddressError or BusError thrown by the handler passes straight to the caller, and the
    // elapsed cycles are then lost; the fault test reads the clock itself for that reason.
    i64 run(ExecHandler h)
    {
        const i64 c0 = core->clock;
        (core.get()->*h)(core->queue.ird);
        return core->clock - c0;
    }
    // The handler is looked up by the opcode in ird, so load must have run on the current core.
    i64 runTable() { return run(core->exec[core->queue.ird]); }

    // Runs a handler that must fault and returns the record.
    ErrorFrame runFaulting(ExecHandler h)
    {
        try {
            run(h);
        } catch (const AddressError &e) {
            // The record is returned by value, as the exception object ends with this handler. A
            // BusError is not caught here and would end the test.
            return e.frame;
        }
        // ADD_FAILURE does not stop the test, so a record must still be returned; the caller goes
        // on to compare a default one.
        ADD_FAILURE() << "no address error";
        return {};
    }
};

//
// Condition codes
//

enum class Alu { ADD, SUB, CMP, ADDX, SUBX };

struct AluCase {
    Alu op;
    Size size;
    // Subtraction is dst - src: the SUB row with src 1 and dst 0 gives 0xFFFF with a borrow.
    // Values may have bits above the size, which must not influence the result or the flags.
    u32 src, dst;
    bool x, z;     // X and Z before
    u32 result;    // the cut result (ignored for CMP)
    u8 ccr;        // XNZVC after
};

// Runs one flag helper without any instruction around it and returns the CCR. The size is a
// template argument of the helpers, so the run-time size of the case is turned into one of three
// instances of the lambda below.
u8 runAlu(Quarn &cpu, const AluCase &c, u32 &result)
{
    // X and Z are inputs: the extended forms add X in and can only clear Z, and a compare leaves X
    // alone. N, V and C start clear, so flags left by the case before cannot make this one pass.
    cpu.reg.sr.x = c.x;
    cpu.reg.sr.z = c.z;
    cpu.reg.sr.n = cpu.reg.sr.v = cpu.reg.sr.c = false;
    u64 r = 0;
    auto sized = [&]<Size S>() {
        switch (c.op) {
        case Alu::ADD: r = cpu.addSubFlags<false, S>(c.src, c.dst); break;
        case Alu::SUB: r = cpu.addSubFlags<true, S>(c.src, c.dst); break;
        case Alu::CMP: cpu.cmpFlags<S>(c.src, c.dst); break;
        case Alu::ADDX: r = cpu.addxFlags<false, S>(c.src, c.dst); break;
        case Alu::SUBX: r = cpu.addxFlags<true, S>(c.src, c.dst); break;
        }
        // The helper's result is kept in 64 bits and cut to the operand size: 0x80 + 0x80 as bytes
        // is 0x100, which becomes 0x00. After CMP, r is still 0, so the result says nothing.
        result = Quarn::clip<S>(u32(r));
    };
    if (c.size == Byte) sized.template operator()<Byte>();
    else if (c.size == Word) sized.template operator()<Word>();
    else sized.template operator()<Long>();
    return cpu.getCCR();
}

TEST_F(ArithTest, ConditionCodesOfAddSubCmpAndExtended)
{
    constexpr u8 X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;
    // First row traced: -128 + -128 does not fit a signed byte, which sets V; the sum 0x100
    // carries out, which sets X and C; the remaining byte is 0, which sets Z. The ADDX pair with
    // equal operands differs only in the Z it starts with, and shows that a zero result does not
    // set Z.
    const AluCase cases[] = {
        {Alu::ADD, Byte, 0x80, 0x80, false, false, 0x00, X | Z | V | C},
        {Alu::ADD, Word, 0x0001, 0x7FFF, false, true, 0x8000, N | V},
        {Alu::ADD, Long, 0x00000001, 0xFFFFFFFF, false, false, 0, X | Z | C},
        {Alu::ADD, Byte, 0x01, 0x1FF, false, false, 0x00, X | Z | C}, // bits above the size play no part
        {Alu::SUB, Word, 0x0001, 0x0000, false, false, 0xFFFF, X | N | C},
        {Alu::SUB, Long, 0x00000001, 0x80000000, true, false, 0x7FFFFFFF, V},
        {Alu::SUB, Long, 0x12345678, 0x12345678, true, false, 0, Z},
        {Alu::CMP, Byte, 0x01, 0x00, true, false, 0, X | N | C},      // X kept
        {Alu::CMP, Byte, 0x01, 0x80, false, true, 0, V},
        {Alu::CMP, Long, 0x00000001, 0x80000000, false, false, 0, V},
        {Alu::CMP, Word, 0x8080, 0x18080, false, false, 0, Z},
        {Alu::ADDX, Byte, 0xFF, 0x00, true, true, 0x00, X | Z | C},   // Z kept when set
        {Alu::ADDX, Byte, 0xFF, 0x00, true, false, 0x00, X | C},      // and when clear
        {Alu::ADDX, Word, 0x0000, 0x7FFF, true, true, 0x8000, N | V},
        {Alu::ADDX, Long, 0, 0, false, true, 0, Z},
        {Alu::SUBX, Long, 0, 0, true, true, 0xFFFFFFFF, X | N | C},
        {Alu::SUBX, Byte, 0x00, 0x80, true, false, 0x7F, V},
        {Alu::SUBX, Word, 0x0001, 0x0001, false, true, 0, Z},
    };
    Quarn &cpu = make(M68000);
    for (const auto &c : cases) {
        u32 result;
        const u8 ccr = runAlu(cpu, c, result);
        SCOPED_TRACE(::testing::Message() << "op " << int(c.op) << " size " << c.size << " src " << std::hex
                                          << c.src << " dst " << c.dst);
        EXPECT_EQ(ccr, c.ccr);
        if (c.op != Alu::CMP) {
            EXPECT_EQ(result, c.result);
        }
    }
}

//
// Decimal arithmetic
//

u32 packed(int v) { return u32(v / 10) << 4 | u32(v % 10); }

// Covers 100 * 100 operand pairs with X clear and set, for addition and subtraction, against plain
// integer arithmetic. ASSERT stops at the first mismatch, which avoids thousands of repeated
// messages.
TEST_F(ArithTest, DecimalArithmeticOnEveryValidDigitPair)
{
    Quarn &cpu = make(M68000);
    for (int s = 0; s < 100; s++) {
        for (int d = 0; d < 100; d++) {
            for (int x = 0; x < 2; x++) {
                cpu.reg.sr.x = x;
                // Z starts set because the decimal operations only clear it; with this start, Z
                // afterwards equals "the result is zero". X has to be set again before the
                // subtraction, as the addition has overwritten it.
                cpu.reg.sr.z = true;
                const int sum = d + s + x;
                // The sum reaches at most 99 + 99 + 1 = 199, so one carry is enough: 67 + 58 + 1 =
                // 126 must give 0x26 with C and X set.
                ASSERT_EQ(cpu.abcdByte<C68000>(packed(s), packed(d)), packed(sum % 100));
                ASSERT_EQ(cpu.reg.sr.c, sum >= 100);
                ASSERT_EQ(cpu.reg.sr.x, sum >= 100);
                ASSERT_EQ(cpu.reg.sr.z, sum % 100 == 0);

                cpu.reg.sr.x = x;
                cpu.reg.sr.z = true;
                const int diff = d - s - x;
                // The difference lies between -100 and 99, so adding 100 once makes it
                // non-negative. 0 - 99 - 1 = -100 wraps to 0 with a borrow: C is set although the
                // result is zero and Z stays set.
                ASSERT_EQ(cpu.sbcdByte<C68000>(packed(s), packed(d)), packed((diff + 100) % 100));
                ASSERT_EQ(cpu.reg.sr.c, diff < 0);
                ASSERT_EQ(cpu.reg.sr.z, (diff + 100) % 100 == 0);
            }
        }
    }
}

// For the subtracting rows the operation is dst - src - X, so NBCD is a row with dst 0. The z
// field is the flag before the operation, which a zero result leaves as it was.
struct BcdCase {
    bool sub;
    u32 src, dst;
    bool x, z;
    u32 result;
    u8 ccr;    // 68000 and 68010
};

TEST_F(ArithTest, DecimalArithmeticEdgeCasesAndTheV68020Rule)
{
    constexpr u8 X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;
    // V shows bit 7 changed by the decimal correction. 0x39 + 0x41 is 0x7A in binary and 0x80 once
    // corrected, so bit 7 goes from 0 to 1 and V is set. In the other direction, 0 - 0x21 is 0xDF
    // in binary and 0x79 corrected, which sets V too. Rows with digits above 9 fix the results for
    // operands that are not valid decimal.
    const BcdCase cases[] = {
        {false, 0x39, 0x41, false, true, 0x80, N | V},
        {false, 0x99, 0x99, true, false, 0x99, X | N | V | C},
        {false, 0x01, 0x99, false, true, 0x00, X | Z | C},
        {false, 0x01, 0x99, false, false, 0x00, X | C},
        {false, 0x0A, 0x00, false, false, 0x10, 0},
        {false, 0x9A, 0x00, false, false, 0x00, X | C},
        {false, 0xFF, 0xFF, true, false, 0x65, X | C},
        {true, 0x01, 0x00, false, false, 0x99, X | N | C},
        {true, 0x01, 0x00, true, false, 0x98, X | N | C},
        {true, 0x21, 0x00, false, false, 0x79, X | V | C},
        {true, 0x0F, 0x00, false, false, 0x8B, X | N | C},
        // NBCD is 0 - operand - X
        {true, 0x00, 0x00, false, true, 0x00, Z},
        {true, 0x00, 0x00, true, false, 0x99, X | N | C},
        {true, 0x99, 0x00, false, false, 0x01, X | C},
        {true, 0x0A, 0x00, false, false, 0x90, X | N | C},
        {true, 0xFF, 0x00, false, false, 0x9B, X | N | C},
    };
    Quarn &cpu = make(M68000);
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.sub ? "sbcd " : "abcd ") << std::hex << c.src << "," << c.dst);
        // Both cores must agree on the result and on X, N, Z and C; V is the one difference. The
        // first row therefore expects N and V on the 68000 but N alone on the 68020. X and Z are
        // set again each time, since the previous run changed them.
        for (bool is020 : {false, true}) {
            cpu.reg.sr.x = c.x;
            cpu.reg.sr.z = c.z;
            u32 r;
            if (c.sub) r = is020 ? cpu.sbcdByte<C68020>(c.src, c.dst) : cpu.sbcdByte<C68000>(c.src, c.dst);
            else r = is020 ? cpu.abcdByte<C68020>(c.src, c.dst) : cpu.abcdByte<C68000>(c.src, c.dst);
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(cpu.getCCR(), is020 ? (c.ccr & ~V) : c.ccr) << (is020 ? "68020" : "68000");
        }
    }
}

//
// Decoder tables
//

TEST_F(ArithTest, TableEntriesSelectTheInstance)
{
    // Comparing handler pointers checks the template arguments behind a table slot without running
    // it. 0xD081 splits into line D, register 0, long size and source D1, so its slot must hold
    // the long ADD instance with Mode::DN.
    struct Entry { int model; u16 op; ExecHandler h; };
    const Entry entries[] = {
        {M68000, 0xD081, &Quarn::execAddEaRg<C68000, Instr::ADD, Mode::DN, Long>},
        {M68000, 0x907C, &Quarn::execAddEaRg<C68000, Instr::SUB, Mode::IM, Word>},
        {M68010, 0xD0BA, &Quarn::execAddEaRg<C68010, Instr::ADD, Mode::DIPC, Long>},
        {M68000, 0xD1A1, &Quarn::execAddRgEa<C68000, Instr::ADD, Mode::PD, Long>},
        {M68000, 0x9179, &Quarn::execAddRgEa<C68000, Instr::SUB, Mode::AL, Word>},
        {M68000, 0xD0FC, &Quarn::execAdda<C68000, Instr::ADDA, Mode::IM, Word>},
        {M68010, 0x93C9, &Quarn::execAdda<C68010, Instr::SUBA, Mode::AN, Long>},
        {M68000, 0x0680, &Quarn::execAddiRg<C68000, Instr::ADDI, Mode::DN, Long>},
        {M68000, 0x0479, &Quarn::execAddiEa<C68000, Instr::SUBI, Mode::AL, Word>},
        {M68000, 0x5080, &Quarn::execAddqDn<C68000, Instr::ADDQ, Mode::DN, Long>},
        {M68000, 0x5348, &Quarn::execAddqAn<C68000, Instr::SUBQ, Mode::AN, Word>},
        {M68010, 0x5B38, &Quarn::execAddqEa<C68010, Instr::SUBQ, Mode::AW, Byte>},
        {M68000, 0xD181, &Quarn::execAddxRg<C68000, Instr::ADDX, Mode::DN, Long>},
        {M68000, 0x9349, &Quarn::execAddxEa<C68000, Instr::SUBX, Mode::PD, Word>},
        {M68000, 0xB03A, &Quarn::execCmp<C68000, Instr::CMP, Mode::DIPC, Byte>},
        {M68000, 0xB1FC, &Quarn::execCmpa<C68000, Instr::CMPA, Mode::IM, Long>},
        {M68000, 0x0C40, &Quarn::execCmpiRg<C68000, Instr::CMPI, Mode::DN, Word>},
        {M68010, 0x0C7A, &Quarn::execCmpiEa<C68010, Instr::CMPI, Mode::DIPC, Word>},
        {M68010, 0x0CBB, &Quarn::execCmpiEa<C68010, Instr::CMPI, Mode::IXPC, Long>},
        {M68000, 0xB189, &Quarn::execCmpm<C68000, Instr::CMPM, Mode::PI, Long>},
        {M68000, 0xC101, &Quarn::execAbcdRg<C68000, Instr::ABCD, Mode::DN, Byte>},
        {M68000, 0x8109, &Quarn::execAbcdEa<C68000, Instr::SBCD, Mode::PD, Byte>},
        {M68000, 0x4800, &Quarn::execNbcdRg<C68000, Instr::NBCD, Mode::DN, Byte>},
        {M68000, 0x4839, &Quarn::execNbcdEa<C68000, Instr::NBCD, Mode::AL, Byte>},
    };
    for (const auto &e : entries) {
        Quarn &cpu = make(e.model);
        EXPECT_TRUE(cpu.exec[e.op] == e.h) << std::hex << e.op << " on model " << e.model;
    }

    // Opcodes these rows leave out keep the default entry.
    for (int model : {M68000, M68010}) {
        Quarn &cpu = make(model);
        // 0x4AFC is the ILLEGAL instruction, so its slot gives the handler that opcodes without an
        // instruction share.
        const ExecHandler illegal = cpu.exec[0x4AFC];
        // These encodings pair an operation with an operand it cannot take: byte size with an
        // address register (0xD009, 0x5008), a mode 7 register number with no mode behind it
        // (0xD03D), or a destination that cannot be written, such as PC-relative (0xD13A) or
        // immediate (0x483C).
        for (u16 op : {u16(0xD009), u16(0x9009), u16(0xB009), u16(0xD03D), u16(0xD13A), u16(0x0C7C),
                       u16(0x5008), u16(0x480F), u16(0x483A), u16(0x483C)})
            EXPECT_TRUE(cpu.exec[op] == illegal) << std::hex << op;
        // CMPI with a PC-relative operand exists from the 68010 on.
        for (u16 op : {u16(0x0C3A), u16(0x0C3B), u16(0x0C7A), u16(0x0C7B), u16(0x0CBA), u16(0x0CBB)})
            EXPECT_EQ(cpu.exec[op] == illegal, model == M68000) << std::hex << op;
    }
}

TEST_F(ArithTest, AddAndSubLinesRegisterEveryOpcodeButTheLeftOutForms)
{
    // Left out per line: byte from An (64), mode 7 with register 5-7 for
    // <ea>,Dn (72) and ADDA (48), Dn,<ea> with mode 7 register 2-7 (144).
    for (int model : {M68000, M68010}) {
        Quarn &cpu = make(model);
        const ExecHandler illegal = cpu.exec[0x4AFC];
        for (u32 line : {0xD000u, 0x9000u}) {
            int n = 0;
            // The expected 328 follows from the register fields: 8 * 8 = 64 byte forms from An, 3
            // * 8 * 3 = 72 for <ea>,Dn, 3 * 8 * 2 = 48 for the address forms and 6 * 8 * 3 = 144
            // for Dn,<ea>. Modes 0 and 1 of the last group are not missing: they encode ADDX and
            // SUBX.
            for (u32 op = line; op < line + 0x1000; op++) n += cpu.exec[op] == illegal;
            EXPECT_EQ(n, 328) << std::hex << line;
        }
    }
}

TEST_F(ArithTest, LoopTableHoldsTheTwinsOfThisFamily)
{
    struct Entry { u16 op; ExecHandler h; };
    // Twins are 68010 instances of the same handler templates, selected by the _LOOP instruction
    // value. They exist for the plain indirect, postincrement and predecrement modes, which need
    // no extension word.
    const Entry twins[] = {
        {0xD059, &Quarn::execAddEaRg<C68010, Instr::ADD_LOOP, Mode::PI, Word>},
        {0x9191, &Quarn::execAddRgEa<C68010, Instr::SUB_LOOP, Mode::AI, Long>},
        {0xD1E1, &Quarn::execAdda<C68010, Instr::ADDA_LOOP, Mode::PD, Long>},
        {0x90D9, &Quarn::execAdda<C68010, Instr::SUBA_LOOP, Mode::PI, Word>},
        {0xB021, &Quarn::execCmp<C68010, Instr::CMP_LOOP, Mode::PD, Byte>},
        {0xB0D1, &Quarn::execCmpa<C68010, Instr::CMPA_LOOP, Mode::AI, Word>},
        {0xB149, &Quarn::execCmpm<C68010, Instr::CMPM_LOOP, Mode::PI, Word>},
        {0xD189, &Quarn::execAddxEa<C68010, Instr::ADDX_LOOP, Mode::PD, Long>},
        {0x9109, &Quarn::execAddxEa<C68010, Instr::SUBX_LOOP, Mode::PD, Byte>},
        {0xC109, &Quarn::execAbcdEa<C68010, Instr::ABCD_LOOP, Mode::PD, Byte>},
        {0x8F0F, &Quarn::execAbcdEa<C68010, Instr::SBCD_LOOP, Mode::PD, Byte>},
        {0x4819, &Quarn::execNbcdEa<C68010, Instr::NBCD_LOOP, Mode::PI, Byte>},
    };
    // No twins: registers, immediates, displacements, quick and immediate forms.
    const u16 none[] = {0xD081, 0xD069, 0xD07C, 0xD1A9, 0xD0C1, 0xB081, 0x0C51, 0x5291, 0x0651,
                        0xD181, 0xC101, 0x4800, 0x4829};
    // The loop table is expected to hold the same entries on both models. Having them does not put
    // a 68000 into loop mode: the chain test at the end counts no loop passes there.
    for (int model : {M68000, M68010}) {
        Quarn &cpu = make(model);
        for (const auto &t : twins) EXPECT_TRUE(cpu.loop[t.op] == t.h) << std::hex << t.op;
        // A null entry marks an opcode without a loop form, unlike the exec table, where unused
        // slots hold the illegal handler.
        for (u16 op : none) EXPECT_TRUE(cpu.loop[op] == nullptr) << std::hex << op;
    }
}

//
// Cycle counts of the 68000 and 68010
//

struct TimingCase {
    const char *name;
    std::vector<u16> prog;
    // 0 means the model does not have the instruction, and the case is skipped there; it is used
    // for the PC-relative CMPI forms on the 68000.
    int c68000, c68010;
};

TEST_F(ArithTest, CycleCountsOf68000And68010)
{
    // A word bus cycle takes 4 clocks. ADDI.L to $4000.L replaces five program words (20), reads a
    // long (8) and writes it back (8), which makes 36. ADD.L (A1)+,D0 has three bus cycles and 2
    // internal clocks, which makes 14.
    const TimingCase cases[] = {
        {"ADD.B D1,D0", {0xD001}, 4, 4},
        {"ADD.L D1,D0", {0xD081}, 8, 6},
        {"ADD.W A1,D0", {0xD049}, 4, 4},
        {"ADD.L A1,D0", {0xD089}, 8, 6},
        {"ADD.W (A1),D0", {0xD051}, 8, 8},
        {"ADD.L (A1)+,D0", {0xD099}, 14, 14},
        {"ADD.W -(A1),D0", {0xD061}, 10, 10},
        {"ADD.L 4(A1),D0", {0xD0A9, 0x0004}, 18, 18},
        {"ADD.W 4(A1,D1.W),D0", {0xD071, 0x1004}, 14, 14},
        {"ADD.L $4000.W,D0", {0xD0B8, 0x4000}, 18, 18},
        {"ADD.W $4000.L,D0", {0xD079, 0x0000, 0x4000}, 16, 16},
        {"ADD.L d16(PC),D0", {0xD0BA, 0x4000}, 18, 18},
        {"ADD.W d8(PC,D1.W),D0", {0xD07B, 0x1004}, 14, 14},
        {"ADD.W #imm,D0", {0xD07C, 0x1234}, 8, 8},
        {"ADD.L #imm,D0", {0xD0BC, 0x1234, 0x5678}, 16, 14},
        {"SUB.L D1,D0", {0x9081}, 8, 6},
        {"ADD.W D0,(A1)", {0xD151}, 12, 12},
        {"ADD.L D0,(A1)", {0xD191}, 20, 20},
        {"ADD.L D0,-(A1)", {0xD1A1}, 22, 22},
        {"ADD.B D0,$4000.L", {0xD139, 0x0000, 0x4000}, 20, 20},
        {"ADDA.W D1,A0", {0xD0C1}, 8, 8},
        {"ADDA.L D1,A0", {0xD1C1}, 8, 8},
        {"ADDA.W (A1),A0", {0xD0D1}, 12, 12},
        {"ADDA.L (A1),A0", {0xD1D1}, 14, 14},
        {"ADDA.L -(A1),A0", {0xD1E1}, 16, 16},
        {"ADDA.W #imm,A0", {0xD0FC, 0x1234}, 12, 12},
        {"ADDA.L #imm,A0", {0xD1FC, 0x1234, 0x5678}, 16, 16},
        {"CMP.B D1,D0", {0xB001}, 4, 4},
        {"CMP.L D1,D0", {0xB081}, 6, 6},
        {"CMP.L (A1),D0", {0xB091}, 14, 12},
        {"CMP.L #imm,D0", {0xB0BC, 0x1234, 0x5678}, 14, 14},
        {"CMP.W (A1)+,D0", {0xB059}, 8, 8},
        {"CMPA.W D1,A0", {0xB0C1}, 6, 6},
        {"CMPA.L (A1),A0", {0xB1D1}, 14, 14},
        {"CMPA.W -(A1),A0", {0xB0E1}, 12, 12},
        {"CMPA.L #imm,A0", {0xB1FC, 0x1234, 0x5678}, 14, 14},
        {"CMPI.W #imm,D0", {0x0C40, 0x1234}, 8, 8},
        {"CMPI.L #imm,D0", {0x0C80, 0x1234, 0x5678}, 14, 12},
        {"CMPI.L #imm,(A1)", {0x0C91, 0x1234, 0x5678}, 20, 20},
        {"CMPI.W #imm,-(A1)", {0x0C61, 0x1234}, 14, 14},
        {"CMPI.B #imm,$4000.L", {0x0C39, 0x0012, 0x0000, 0x4000}, 20, 20},
        {"CMPM.B (A1)+,(A0)+", {0xB109}, 12, 12},
        {"CMPM.L (A1)+,(A0)+", {0xB189}, 20, 20},
        {"ADDQ.B #1,D0", {0x5200}, 4, 4},
        {"ADDQ.L #8,D0", {0x5080}, 8, 8},
        {"ADDQ.W #1,A0", {0x5248}, 8, 8},
        {"ADDQ.L #1,(A1)", {0x5291}, 20, 20},
        {"ADDQ.W #1,4(A1,D1.W)", {0x5271, 0x1004}, 18, 18},
        {"SUBQ.L #1,$4000.L", {0x53B9, 0x0000, 0x4000}, 28, 28},
        {"ADDI.B #1,D0", {0x0600, 0x0001}, 8, 8},
        {"ADDI.L #imm,D0", {0x0680, 0x1234, 0x5678}, 16, 14},
        {"ADDI.W #imm,(A1)", {0x0651, 0x1234}, 16, 16},
        {"ADDI.L #imm,-(A1)", {0x06A1, 0x1234, 0x5678}, 30, 30},
        {"ADDI.L #imm,$4000.L", {0x06B9, 0x1234, 0x5678, 0x0000, 0x4000}, 36, 36},
        {"SUBI.W #imm,4(A1,D1.W)", {0x0471, 0x1234, 0x1004}, 22, 22},
        {"ADDX.B D1,D0", {0xD101}, 4, 4},
        {"ADDX.L D1,D0", {0xD181}, 8, 6},
        {"ADDX.W -(A1),-(A0)", {0xD149}, 18, 18},
        {"ADDX.L -(A1),-(A0)", {0xD189}, 30, 30},
        {"SUBX.L -(A1),-(A0)", {0x9189}, 30, 30},
        {"ABCD D1,D0", {0xC101}, 6, 6},
        {"SBCD -(A1),-(A0)", {0x8109}, 18, 18},
        {"NBCD D0", {0x4800}, 6, 6},
        {"NBCD (A1)", {0x4811}, 12, 12},
        {"NBCD -(A1)", {0x4821}, 14, 14},
        {"NBCD 4(A1,D1.W)", {0x4831, 0x1004}, 18, 18},
        {"NBCD $4000.L", {0x4839, 0x0000, 0x4000}, 20, 20},
        {"CMPI.W #imm,d16(PC)", {0x0C7A, 0x1234, 0x0100}, 0, 16},
        {"CMPI.L #imm,d8(PC,D1.W)", {0x0CBB, 0x1234, 0x5678, 0x1004}, 0, 26},
    };
    for (int model : {M68000, M68010}) {
        for (const auto &c : cases) {
            const int want = model == M68000 ? c.c68000 : c.c68010;
            if (want == 0) continue;
            // A new core per case gives back the base registers, which the previous case may have
            // stepped or changed.
            make(model);
            load(c.prog);
            EXPECT_EQ(runTable(), want) << c.name << " on model " << model;
            // A handler leaves pc and pc0 both at the next opcode, with that opcode in ird. After
            // the five-word ADDI.L both must be 0x100A; a handler that fetched one extension word
            // too few or too many shows up here even if its cycle count happened to match.
            EXPECT_EQ(core->reg.pc, kPc + 2 * u32(c.prog.size())) << c.name;
            EXPECT_EQ(core->reg.pc0, core->reg.pc) << c.name;
            EXPECT_EQ(core->queue.ird, 0x4E71) << c.name;
        }
    }
}

//
// 68010 loop twins
//

TEST_F(ArithTest, LoopTwinsReadNoProgramWordAndChargeTheirOwnTime)
{
    // latches tells whether the twin samples the interrupt level itself. For the cases where it is
    // false, reg.ipl must keep its old value through the whole handler.
    struct LoopCase { const char *name; u16 op; int cycles; bool latches; };
    const LoopCase cases[] = {
        {"ADD.W (A1)+,D0", 0xD059, 10, true},
        {"ADD.L (A1),D0", 0xD091, 16, true},
        {"ADD.W -(A1),D0", 0xD061, 12, true},
        {"ADD.L D0,(A1)", 0xD191, 18, false},
        {"ADD.B D0,-(A1)", 0xD121, 12, false},
        {"ADDA.W (A1)+,A0", 0xD0D9, 12, true},
        {"ADDA.L (A1)+,A0", 0xD1D9, 16, true},
        {"ADDA.L -(A1),A0", 0xD1E1, 18, true},
        {"CMP.W (A1)+,D0", 0xB059, 6, true},
        {"CMP.L (A1)+,D0", 0xB099, 12, true},
        {"CMPA.W (A1)+,A0", 0xB0D9, 8, true},
        {"CMPA.L -(A1),A0", 0xB1E1, 14, true},
        {"CMPM.W (A1)+,(A0)+", 0xB149, 8, true},
        {"CMPM.L (A1)+,(A0)+", 0xB189, 18, true},
        {"ADDX.W -(A1),-(A0)", 0xD149, 16, true},
        {"ADDX.L -(A1),-(A0)", 0xD189, 26, false},
        {"ABCD -(A1),-(A0)", 0xC109, 18, true},
        {"NBCD (A1)", 0x4811, 12, false},
        {"NBCD -(A1)", 0x4821, 14, false},
    };
    for (const auto &c : cases) {
        Quarn &cpu = make(M68010);
        load({c.op, kDbf});
        // Set by hand because the handler is called directly; the test does not go through a DBcc
        // that would enter loop mode.
        cpu.flags |= State::LOOPING;
        // Marker values: readBuffer must come out unchanged, and the level on the pins (5) differs
        // from the latched one (0), so a latch is visible afterwards as a 5 in reg.ipl.
        cpu.readBuffer = 0xBEEF;
        cpu.ipl = 5;
        cpu.reg.ipl = 0;
        int programReads = 0;
        bus().trace = [&](char kind, u32, int, u32, i64) {
            // Function code 6 is supervisor program space, and make has set supervisor state, so
            // this counts instruction fetches and leaves out operand reads, which use 5.
            if (kind == 'r' && core->readFC() == 6) programReads++;
        };
        EXPECT_EQ(run(cpu.loop[c.op]), c.cycles) << c.name;
        // The hook refers to locals of this loop pass, so it must be removed before they go out of
        // scope; the bus outlives them.
        bus().trace = nullptr;
        EXPECT_EQ(programReads, 0) << c.name;
        // The two words of the loop swap places: the DBcc word moves to ird and the opcode goes
        // back to irc. Body and DBcc can then alternate without fetching either again, which is
        // also why pc stays at kPc + 2.
        EXPECT_EQ(cpu.queue.ird, kDbf) << c.name;
        EXPECT_EQ(cpu.queue.irc, c.op) << c.name;
        EXPECT_EQ(cpu.reg.pc0, cpu.reg.pc) << c.name;
        EXPECT_EQ(cpu.reg.pc, kPc + 2) << c.name;
        EXPECT_EQ(cpu.readBuffer, 0xBEEF) << c.name;
        EXPECT_EQ(cpu.reg.ipl, c.latches ? 5 : 0) << c.name;
    }
}

//
// Interrupt latch points
//

struct LatchCase {
    // Where a form has two rows for one model, they bracket its latch point: ADD.W D0,(A1) on the
    // 68000 sees a level raised at cycle 6 and misses one raised at 7. Moving the sampling by even
    // a short step breaks one of the two rows.
    const char *name;
    int model;
    std::vector<u16> prog;
    int raiseAt;   // cycles into the instruction at which the level goes up
    bool seen;     // whether the instruction latches the new level
};

TEST_F(ArithTest, InterruptLevelIsLatchedAtTheInstructionsPoint)
{
    const LatchCase cases[] = {
        // 68000: 2 cycles into the closing read; 68010: before its internal cycles.
        {"ADD.L D1,D0", M68000, {0xD081}, 2, true},
        {"ADD.L D1,D0", M68010, {0xD081}, 2, false},
        // The 68010 CMP.L Dn charges 2 before its latch.
        {"CMP.L D1,D0", M68010, {0xB081}, 2, true},
        {"CMP.L D1,D0", M68010, {0xB081}, 3, false},
        // ADDA.L Dn: 68000 latches in the read at 2, 68010 between its two charges.
        {"ADDA.L D1,A0", M68000, {0xD1C1}, 3, false},
        {"ADDA.L D1,A0", M68010, {0xD1C1}, 2, true},
        {"ADDA.L D1,A0", M68010, {0xD1C1}, 3, false},
        // ADD Dn,<ea>: in the closing read (at 6), not in the write that follows.
        {"ADD.W D0,(A1)", M68000, {0xD151}, 6, true},
        {"ADD.W D0,(A1)", M68000, {0xD151}, 7, false},
        // ADDI to memory: inside the write, 2 cycles in (word), 6 cycles in (long).
        {"ADDI.W #imm,(A1)", M68000, {0x0651, 0x1234}, 14, true},
        {"ADDI.W #imm,(A1)", M68010, {0x0651, 0x1234}, 15, false},
        {"ADDI.L #imm,(A1)", M68000, {0x0691, 0x1234, 0x5678}, 26, true},
        {"ADDI.L #imm,(A1)", M68000, {0x0691, 0x1234, 0x5678}, 27, false},
        // CMPM: between the reads on the 68000, after them on the 68010.
        {"CMPM.W (A1)+,(A0)+", M68000, {0xB149}, 5, false},
        {"CMPM.W (A1)+,(A0)+", M68000, {0xB149}, 4, true},
        {"CMPM.W (A1)+,(A0)+", M68010, {0xB149}, 8, true},
        {"CMPM.W (A1)+,(A0)+", M68010, {0xB149}, 9, false},
        // ADDX.L memory: 68000 in the low-word write (at 20), 68010 in the closing read (at 28).
        {"ADDX.L -(A1),-(A0)", M68000, {0xD189}, 20, true},
        {"ADDX.L -(A1),-(A0)", M68000, {0xD189}, 21, false},
        {"ADDX.L -(A1),-(A0)", M68010, {0xD189}, 28, true},
        {"ADDX.L -(A1),-(A0)", M68010, {0xD189}, 29, false},
        // ADDX.W memory and ABCD memory: between the reads.
        {"ADDX.W -(A1),-(A0)", M68000, {0xD149}, 6, true},
        {"ADDX.W -(A1),-(A0)", M68000, {0xD149}, 7, false},
        {"ABCD -(A1),-(A0)", M68010, {0xC109}, 6, true},
        {"ABCD -(A1),-(A0)", M68010, {0xC109}, 7, false},
        // ADDQ.L Dn latches before its 4 internal cycles.
        {"ADDQ.L #1,D0", M68000, {0x5280}, 3, false},
        {"ADDI.L #imm,D0", M68010, {0x0680, 0x1234, 0x5678}, 10, true},
        {"ADDI.L #imm,D0", M68010, {0x0680, 0x1234, 0x5678}, 11, false},
    };
    for (const auto &c : cases) {
        Quarn &cpu = make(c.model);
        load(c.prog);
        cpu.ipl = 0;
        cpu.reg.ipl = 0;
        // Taken before the hook is installed, because raiseAt counts from the start of the
        // instruction and not from the core's clock zero.
        const i64 start = cpu.clock;
        bus().onClock = [&](Quarn &q, i64 clock) {
            // The comparison is >= because the clock may advance by more than one cycle between
            // calls: a level due at 7 goes up at the first call that reaches or passes 7. It then
            // stays up until the instruction ends.
            if (clock - start >= c.raiseAt) q.ipl = 3;
        };
        runTable();
        bus().onClock = nullptr;
        // cpu.ipl is the level on the pins and reg.ipl the latched copy. The pins read 3 once the
        // level has gone up, so only the latched copy tells whether the handler sampled in time.
        EXPECT_EQ(cpu.reg.ipl, c.seen ? 3 : 0) << c.name << " on model " << c.model << " raised at " << c.raiseAt;
    }
}

//
// Bus order of the read-modify-write forms
//

TEST_F(ArithTest, LongOperandsGoOverTheBusInTheirCoresWordOrder)
{
    // 'r' data read, 'p' program read, 'w' write. A1 = 0x6000, A0 = 0x5000.
    using Access = std::pair<char, u32>;
    struct OrderCase { const char *name; int model; u16 op; std::vector<Access> bus; };
    // The opcodes are one word long and the word after them is already in irc, so the closing
    // prefetch reads the second word after the opcode, at 0x1004.
    const u32 next = kPc + 4;
    // ADD.L and ADDQ.L write the low word first, after the prefetch. ADDX.L differs between the
    // cores: the 68000 writes low, prefetches, then writes high, while the 68010 writes high, then
    // low, and prefetches last. Such an order matters to devices that react to accesses and to
    // what a bus error finds already done.
    const OrderCase cases[] = {
        {"ADD.L D0,(A1)", M68000, 0xD191,
         {{'r', 0x6000}, {'r', 0x6002}, {'p', next}, {'w', 0x6002}, {'w', 0x6000}}},
        {"ADDQ.L #1,(A1)", M68010, 0x5291,
         {{'r', 0x6000}, {'r', 0x6002}, {'p', next}, {'w', 0x6002}, {'w', 0x6000}}},
        {"ADDX.L -(A1),-(A0)", M68000, 0xD189,
         {{'r', 0x5FFE}, {'r', 0x5FFC}, {'r', 0x4FFE}, {'r', 0x4FFC}, {'w', 0x4FFE}, {'p', next}, {'w', 0x4FFC}}},
        {"ADDX.L -(A1),-(A0)", M68010, 0xD189,
         {{'r', 0x5FFE}, {'r', 0x5FFC}, {'r', 0x4FFE}, {'r', 0x4FFC}, {'w', 0x4FFC}, {'w', 0x4FFE}, {'p', next}}},
    };
    for (const auto &c : cases) {
        make(c.model);
        load({c.op});
        std::vector<Access> seen;
        bus().trace = [&](char kind, u32 addr, int, u32, i64) {
            // The low two bits of the function code are 2 for program space in both user and
            // supervisor state, so program reads are relabelled 'p' and can be told from operand
            // reads.
            seen.push_back({kind == 'r' && (core->readFC() & 3) == 2 ? 'p' : kind, addr});
        };
        runTable();
        bus().trace = nullptr;
        EXPECT_EQ(seen, c.bus) << c.name << " on model " << c.model;
    }
}

TEST_F(ArithTest, ReadModifyWriteRecordsTheDataWordBeforeItsWrite)
{
    // The word at 0x6000 is built from memByte and the low byte of memWord. For the byte forms the
    // expected word is the sum before it is cut to a byte: 0xFF + 1 leaves 0x0100, and 0x00 - 1
    // leaves 0xFFFF. The long form ends with its high word, 0x1234, in the buffer.
    struct BufferCase { const char *name; std::vector<u16> prog; u8 memByte; u16 memWord; u16 want; };
    const BufferCase cases[] = {
        {"ADDQ.B #1,(A1)", {0x5211}, 0xFF, 0, 0x0100},
        {"SUBQ.B #1,(A1)", {0x5311}, 0x00, 0, 0xFFFF},
        {"ADDI.B #1,(A1)", {0x0611, 0x0001}, 0xFF, 0, 0x0100},
        {"SUBI.B #2,(A1)", {0x0411, 0x0002}, 0x01, 0, 0xFFFF},
        {"ADDI.W #1,(A1)", {0x0651, 0x0001}, 0x7F, 0xFF, 0x8000},
        {"ADDQ.L #1,(A1)", {0x5291}, 0x12, 0x34, 0x1234},
    };
    for (const auto &c : cases) {
        Quarn &cpu = make(M68000);
        load(c.prog);
        bus().poke8(0x6000, c.memByte);
        bus().poke8(0x6001, u8(c.memWord));
        // A marker that none of the cases expects, so a handler that never records its data word
        // fails.
        cpu.writeBuffer = 0xAAAA;
        runTable();
        EXPECT_EQ(cpu.writeBuffer, c.want) << c.name;
    }
}

//
// Address-error records
//

struct FaultCase {
    // The recorded PC and the register left behind depend on the form. In ADD.W (A0)+ the step is
    // already made when the address is refused (0x2001 becomes 0x2003), while in ADD.L (A0)+ it is
    // not. CMPM.L with an odd destination keeps the source step, 0x2000 to 0x2004, but leaves A1
    // at 0x1001.
    const char *name;
    int model;
    std::vector<u16> prog;
    u32 a0, a1;     // initial A0, A1
    u32 addr;       // fault address
    u32 pc;         // recorded PC
    u32 a0After, a1After;
    int cycles;     // charged until the fault (0: not checked)
};

TEST_F(ArithTest, OddOperandsRecordTheirAddressAndProgramCounter)
{
    const FaultCase cases[] = {
        {"ADD.W -(A0),D0", M68000, {0xD060}, 0x2003, 0x6000, 0x2001, kPc + 4, 0x2001, 0x6000, 4},
        {"ADD.W (A0)+,D0", M68010, {0xD058}, 0x2001, 0x6000, 0x2001, kPc + 2, 0x2003, 0x6000, 2},
        {"ADD.L (A0)+,D0", M68000, {0xD098}, 0x2001, 0x6000, 0x2001, kPc + 2, 0x2001, 0x6000, 2},
        {"ADD.L D0,-(A1)", M68010, {0xD1A1}, 0x5000, 0x1005, 0x1001, kPc + 2, 0x5000, 0x1001, 4},
        {"ADDA.W -(A1),A0", M68000, {0xD0E1}, 0x5000, 0x1003, 0x1001, kPc + 4, 0x5000, 0x1001, 4},
        {"ADDA.L -(A1),A0", M68000, {0xD1E1}, 0x5000, 0x1005, 0x1001, kPc + 2, 0x5000, 0x1001, 4},
        {"CMP.L -(A1),D0", M68010, {0xB0A1}, 0x5000, 0x1005, 0x1001, kPc + 2, 0x5000, 0x1001, 4},
        {"CMP.W 4(A1),D0", M68000, {0xB069, 0x0004}, 0x5000, 0x1001, 0x1005, kPc + 2, 0x5000, 0x1001, 6},
        {"ADDQ.W #1,-(A1)", M68000, {0x5261}, 0x5000, 0x1003, 0x1001, kPc + 4, 0x5000, 0x1001, 4},
        {"SUBI.W #imm,-(A1)", M68010, {0x0461, 0x0001}, 0x5000, 0x1003, 0x1001, kPc + 6, 0x5000, 0x1001, 8},
        {"ADDI.W #imm,(A1)", M68000, {0x0651, 0x0001}, 0x5000, 0x1001, 0x1001, kPc + 4, 0x5000, 0x1001, 6},
        {"ADDI.L #imm,4(A0)", M68000, {0x06A8, 0, 1, 0x0004}, 0x1001, 0x6000, 0x1005, kPc + 6, 0x1001, 0x6000, 14},
        {"CMPI.W #imm,$1001.W", M68010, {0x0C78, 0x0001, 0x1001}, 0x5000, 0x6000, 0x1001, kPc + 6, 0x5000, 0x6000, 10},
        {"CMPM.L (A0)+,(A1)+", M68010, {0xB388}, 0x2000, 0x1001, 0x1001, kPc + 4, 0x2004, 0x1001, 10},
        {"CMPM.W (A0)+,(A1)+", M68000, {0xB348}, 0x2001, 0x6000, 0x2001, kPc + 4, 0x2003, 0x6000, 2},
        {"ADDX.W -(A0),-(A1)", M68000, {0xD348}, 0x2003, 0x6000, 0x2001, kPc + 4, 0x2001, 0x6000, 4},
        {"SUBX.W -(A0),-(A1)", M68010, {0x9348}, 0x2000, 0x1003, 0x1001, kPc + 4, 0x1FFE, 0x1001, 8},
        // The long forms read low word first and give back the step of the faulting register.
        {"ADDX.L -(A0),-(A1)", M68000, {0xD388}, 0x2000, 0x1005, 0x1003, kPc + 4, 0x1FFC, 0x1005, 12},
        {"SUBX.L -(A0),-(A1)", M68010, {0x9388}, 0x2005, 0x6000, 0x2003, kPc + 4, 0x2005, 0x6000, 4},
    };
    for (const auto &c : cases) {
        Quarn &cpu = make(c.model);
        load(c.prog);
        // Set after make, which gave the address registers even defaults; the odd value in one of
        // them, or an odd displacement or absolute address, causes the fault.
        cpu.reg.a[0] = c.a0;
        cpu.reg.a[1] = c.a1;
        // 0x15 sets X, Z and C. A handler that computes flags before its operand access has
        // succeeded would disturb this pattern or the marker in D0.
        cpu.setCCR(0x15);
        const u32 d0 = cpu.reg.d[0] = 0x11112222;
        bool wrote = false;
        bus().trace = [&](char kind, u32, int, u32, i64) { wrote |= kind == 'w'; };
        const i64 c0 = cpu.clock;
        const ErrorFrame f = runFaulting(cpu.exec[c.prog[0]]);
        bus().trace = nullptr;
        EXPECT_EQ(f.addr, c.addr) << c.name;
        EXPECT_EQ(f.pc, c.pc) << c.name;
        EXPECT_EQ(f.ird, c.prog[0]) << c.name;
        // The code word combines the upper 11 bits of the opcode, bit 4 for a read and the
        // function code in the low three bits, here 5 for supervisor data. For 0xD060 that is
        // 0xD060 | 0x10 | 5 = 0xD075.
        EXPECT_EQ(f.code, (c.prog[0] & 0xFFE0) | 0x10 | 5) << c.name;
        EXPECT_EQ(cpu.reg.a[0], c.a0After) << c.name;
        EXPECT_EQ(cpu.reg.a[1], c.a1After) << c.name;
        if (c.cycles) {
            EXPECT_EQ(cpu.clock - c0, c.cycles) << c.name;
        }
        EXPECT_EQ(cpu.getCCR(), 0x15) << c.name;
        EXPECT_EQ(cpu.reg.d[0], d0) << c.name;
        // Holds for the read-modify-write forms as well: they read the operand first, so an odd
        // address stops them before they store anything.
        EXPECT_FALSE(wrote) << c.name;
        // The faulting opcode must still be in ird, so the handler may not move the queue on to
        // the next instruction before the operand access.
        EXPECT_EQ(cpu.queue.ird, c.prog[0]) << c.name;
    }
}

TEST_F(ArithTest, BusErrorsLeaveTheStepsAlreadyMade)
{
    // Only the address error of a long ADDX/SUBX read gives the step back.
    struct BusCase { const char *name; int model; u16 op; u32 refused; u32 a0After, a1After; };
    // The first row refuses the first source read at 0x5FFE: A1 keeps its full step of 4 to 0x5FFC
    // and A0 has not moved. In ADD.L (A1)+ the second word is refused, yet A1 is still 0x6000,
    // because the long form steps only after both reads.
    const BusCase cases[] = {
        {"ADDX.L -(A1),-(A0) source", M68000, 0xD189, 0x5FFE, 0x5000, 0x5FFC},
        {"ADDX.L -(A1),-(A0) destination", M68010, 0xD189, 0x4FFE, 0x4FFC, 0x5FFC},
        // A word (An)+ read has stepped An before its bus cycle, as its address errors show.
        {"ADD.W (A1)+,D0", M68000, 0xD059, 0x6000, 0x5000, 0x6002},
        {"ADD.L (A1)+,D0", M68000, 0xD099, 0x6002, 0x5000, 0x6000},
        {"CMP.L -(A1),D0", M68010, 0xB0A1, 0x5FFC, 0x5000, 0x5FFC},
    };
    for (const auto &c : cases) {
        Quarn &cpu = make(c.model);
        load({c.op});
        cpu.setCCR(0x1F);
        // Only a read of the one address is refused, so the accesses before it complete and the
        // fault falls on a chosen word of a long operand.
        bus().refuse = [&](u32 addr, bool read) { return read && addr == c.refused; };
        bool caught = false;
        try {
            runTable();
        } catch (const BusError &) {
            caught = true;
        }
        bus().refuse = nullptr;
        EXPECT_TRUE(caught) << c.name;
        EXPECT_EQ(cpu.reg.a[0], c.a0After) << c.name;
        EXPECT_EQ(cpu.reg.a[1], c.a1After) << c.name;
        EXPECT_EQ(cpu.getCCR(), 0x1F) << c.name;
    }
}

TEST_F(ArithTest, ProgramRelativeOperandsFaultInProgramSpace)
{
    Quarn &cpu = make(M68010);
    // The displacement counts from its own extension word: 0x1002 + 1 = 0x1003, which is odd.
    load({0xB07A, 0x0001}); // CMP.W d16(PC),D0 with an odd target
    const ErrorFrame f = runFaulting(cpu.exec[0xB07A]);
    EXPECT_EQ(f.addr, kPc + 3);
    EXPECT_EQ(f.pc, kPc + 2);
    // The operand is addressed relative to the PC, so the function code is 6, supervisor program,
    // where the data operands of the previous tests have 5. The whole code word is 0xB076.
    EXPECT_EQ(f.code, 0xB060 | 0x10 | 6);
}

//
// Results through the tables: register merges, address-register steps
//

TEST_F(ArithTest, ResultsAndRegisterStepsThroughTheTables)
{
    // Byte accesses through A7 step by 2, which keeps the stack pointer even. ADDX.B -(A7),-(A7)
    // from 0x7004 therefore reads 0x7002 and 0x7000, adds 5 + 5 and leaves the word 0x0A05. Where
    // source and destination are the same register, the step comes first: ADDA.L (A0)+,A0 adds the
    // long to 0x5004.
    struct ResultCase {
        const char *name;
        std::vector<u16> prog;
        u32 d0, d1, a0, a7;
        u32 d0After, a0After, a7After;
        u32 memAddr, memAfter; // a memory word to check, 0 for none
    };
    // A memory byte 0x05 sits at every address the cases read.
    const ResultCase cases[] = {
        {"ADD.B D1,D0 keeps bits 31-8", {0xD001}, 0xABCDEFFF, 0x01, 0x5000, 0x7000, 0xABCDEF00, 0x5000, 0x7000, 0, 0},
        {"ADD.W A0,D0 uses the low word of A0", {0xD048}, 0x12340001, 0, 0x0001FFFF, 0x7000, 0x12340000, 0x0001FFFF, 0x7000, 0, 0},
        {"SUB.L D0,D0", {0x9080}, 0x12345678, 0, 0x5000, 0x7000, 0, 0x5000, 0x7000, 0, 0},
        {"ADD.B (A7)+,D0 steps A7 by 2", {0xD01F}, 0, 0, 0x5000, 0x7000, 0x05, 0x5000, 0x7002, 0, 0},
        {"SUB.B -(A7),D0", {0x9027}, 0x10, 0, 0x5000, 0x7002, 0x0B, 0x5000, 0x7000, 0, 0},
        {"ADD.B (A0)+,D0 steps by 1", {0xD018}, 0, 0, 0x5000, 0x7000, 0x05, 0x5001, 0x7000, 0, 0},
        {"ADDA.W D0,A0 sign-extends", {0xD0C0}, 0xFFFF8000, 0, 0x00010000, 0x7000, 0xFFFF8000, 0x00008000, 0x7000, 0, 0},
        {"SUBA.W D0,A0", {0x90C0}, 0x0000FFFF, 0, 0x5000, 0x7000, 0xFFFF, 0x5001, 0x7000, 0, 0},
        {"ADDA.L (A0)+,A0", {0xD1D8}, 0, 0, 0x5000, 0x7000, 0, 0x5004 + 0x05050505, 0x7000, 0, 0},
        {"ADDQ.W #1,A0 carries into bit 16", {0x5248}, 0, 0, 0x0000FFFF, 0x7000, 0, 0x00010000, 0x7000, 0, 0},
        {"SUBQ.L #8,A7", {0x518F}, 0, 0, 0x5000, 0x7000, 0, 0x5000, 0x6FF8, 0, 0},
        {"ADDQ.L #8 (field 0),D0", {0x5080}, 0xFFFFFFF8, 0, 0x5000, 0x7000, 0, 0x5000, 0x7000, 0, 0},
        {"ADDI.B #$12FF,D0 uses the low byte", {0x0600, 0x12FF}, 0x11111101, 0, 0x5000, 0x7000, 0x11111100, 0x5000, 0x7000, 0, 0},
        {"SUB.W D1,(A0)", {0x9350}, 0, 0x0506, 0x5000, 0x7000, 0, 0x5000, 0x7000, 0x5000, 0xFFFF},
        {"ADDX.B -(A7),-(A7)", {0xDF0F}, 0, 0, 0x5000, 0x7004, 0, 0x5000, 0x7000, 0x7000, 0x0A05},
        {"ABCD -(A0),-(A0)", {0xC108}, 0, 0, 0x5002, 0x7000, 0, 0x5000, 0x7000, 0x5000, 0x1005},
        {"NBCD (A7)+", {0x481F}, 0, 0, 0x5000, 0x7000, 0, 0x5000, 0x7002, 0x7000, 0x9505},
        {"NBCD D0 keeps bits 31-8", {0x4800}, 0xFFFFFF01, 0, 0x5000, 0x7000, 0xFFFFFF99, 0x5000, 0x7000, 0, 0},
        {"CMPM.B (A7)+,(A7)+", {0xBF0F}, 0, 0, 0x5000, 0x7000, 0, 0x5000, 0x7004, 0, 0},
        {"CMPA.L (A0)+,A0", {0xB1D8}, 0, 0, 0x5000, 0x7000, 0, 0x5004, 0x7000, 0, 0},
    };
    for (const auto &c : cases) {
        Quarn &cpu = make(M68000);
        // Refilled for each case, because some cases write into these ranges. The fill covers both
        // sides of 0x5000 and 0x7000, so predecrement and postincrement operands find the same
        // bytes.
        for (u32 a = 0x4FF0; a < 0x5010; a++) bus().poke8(a, 0x05);
        for (u32 a = 0x6FF0; a < 0x7010; a++) bus().poke8(a, 0x05);
        load(c.prog);
        cpu.reg.d[0] = c.d0;
        cpu.reg.d[1] = c.d1;
        cpu.reg.a[0] = c.a0;
        cpu.reg.a[7] = c.a7;
        // ADDX, ABCD and NBCD take X as an input; with X clear, NBCD of 0x05 is exactly 0x95.
        cpu.reg.sr.x = false;
        runTable();
        EXPECT_EQ(cpu.reg.d[0], c.d0After) << c.name;
        EXPECT_EQ(cpu.reg.a[0], c.a0After) << c.name;
        EXPECT_EQ(cpu.reg.a[7], c.a7After) << c.name;
        if (c.memAddr) {
            EXPECT_EQ(bus().peek16(c.memAddr), c.memAfter) << c.name;
        }
    }
}

TEST_F(ArithTest, CompareAndAddressArithmeticLeaveWhatTheyMust)
{
    Quarn &cpu = make(M68010);
    // CMP keeps X and both operands; ADDA keeps every flag.
    for (u8 ccr : {u8(0x00), u8(0x1F)}) {
        load({0xB081}); // CMP.L D1,D0
        cpu.reg.d[0] = cpu.reg.d[1] = 0x80000000;
        cpu.setCCR(ccr);
        runTable();
        // Equal operands set Z and clear N, V and C, while X stays as it was: starting from 0x1F
        // the result is 0x14, from 0x00 it is 0x04.
        EXPECT_EQ(cpu.getCCR(), (ccr & 0x10) | 0x04);
        EXPECT_EQ(cpu.reg.d[0], 0x80000000u);

        load({0xD1C1}); // ADDA.L D1,A0
        // D1 still holds the 0x80000000 used by the compare, so the addition wraps to 0 with a
        // carry. A handler that set flags would be caught for either starting CCR.
        cpu.reg.a[0] = 0x80000000;
        cpu.setCCR(ccr);
        runTable();
        EXPECT_EQ(cpu.reg.a[0], 0u);
        EXPECT_EQ(cpu.getCCR(), ccr);
    }
    // CMPA.W sign-extends its source and compares all 32 bits.
    load({0xB0FC, 0x8000}); // CMPA.W #$8000,A0
    // The immediate becomes 0xFFFF8000. 0x00008000 minus that is 0x00010000 with a borrow, so only
    // C is set; a compare of the low words alone would have found them equal and set Z.
    cpu.reg.a[0] = 0x8000;
    runTable();
    EXPECT_EQ(cpu.getCCR() & 0x0F, 0x01);
    load({0xB0FC, 0x8000});
    cpu.reg.a[0] = 0xFFFF8000;
    runTable();
    EXPECT_EQ(cpu.getCCR() & 0x0F, 0x04);
    // CMPI.B uses the low byte of its extension word.
    load({0x0C00, 0xFF05});
    cpu.reg.d[0] = 0x12345605;
    runTable();
    EXPECT_EQ(cpu.getCCR() & 0x0F, 0x04);
    // CMPI with a PC-relative operand reads in program space on the 68010.
    load({0x0C7A, 0x1234, 0x0100});
    // The displacement word is the third word of the program, at kPc + 4, and the target counts
    // from there: 0x1004 + 0x100 = 0x1104.
    bus().poke16(kPc + 4 + 0x100, 0x1234);
    u32 fc = 0;
    bus().trace = [&](char kind, u32 addr, int, u32, i64) {
        // Filtered by address, since the prefetches of the instruction are program reads too and
        // would give 6 whatever the operand did.
        if (kind == 'r' && addr == kPc + 4 + 0x100) fc = core->readFC();
    };
    runTable();
    bus().trace = nullptr;
    EXPECT_EQ(fc, 6u);
    EXPECT_EQ(cpu.getCCR() & 0x0F, 0x04);
}

//
// Multi-precision chains through the execute loop, in and out of loop mode,
// on a program assembled with m68k-linux-gnu-as -m68010:
//
//   start:  lea     aend(%pc),%a0       41fa 002c
//           lea     bend(%pc),%a1       43fa 0034
//           moveq   #2,%d0              7002
//   1:      addx.l  -(%a0),-(%a1)       d388
//           dbra    %d0,1b              51c8 fffc
//           lea     cend(%pc),%a0       41fa 002c
//           lea     dend(%pc),%a1       43fa 002c
//           moveq   #3,%d0              7003
//   2:      abcd    -(%a0),-(%a1)       c308
//           dbra    %d0,2b              51c8 fffc
//           nop                         4e71
//   a:      .long   0x89abcdef,0xffffffff,0xfedcba98
//   b:      .long   0x12345678,0x00000001,0x01234568
//   c:      .byte   0x12,0x34,0x56,0x78
//   d:      .byte   0x87,0x65,0x43,0x22
//

TEST_F(ArithTest, ChainsGiveTheSameSumsInAndOutOfLoopMode)
{
    const std::vector<u16> program = {0x41fa, 0x002c, 0x43fa, 0x0034, 0x7002, 0xd388, 0x51c8, 0xfffc, 0x41fa,
                                      0x002c, 0x43fa, 0x002c, 0x7003, 0xc308, 0x51c8, 0xfffc, 0x4e71, 0x89ab,
                                      0xcdef, 0xffff, 0xffff, 0xfedc, 0xba98, 0x1234, 0x5678, 0x0000, 0x0001,
                                      0x0123, 0x4568, 0x1234, 0x5678, 0x8765, 0x4322};
    // The four operands and the closing NOP at offsets from the program start. The lea
    // instructions load the address just past each operand, as predecrement works from the
    // low-order end up; after the second loop the pointers rest on c and d.
    const u32 a = kPc + 0x22, b = kPc + 0x2E, c = kPc + 0x3A, d = kPc + 0x3E, end = kPc + 0x20;

    // The reference: a 96-bit sum long by long from the low end, then a
    // decimal sum of the 8-digit numbers with the carry the first chain left.
    const u32 words[2][3] = {{0x89abcdef, 0xffffffff, 0xfedcba98}, {0x12345678, 0x00000001, 0x01234568}};
    u32 want[3];
    u64 carry = 0;
    // Traced from the low end: 0xfedcba98 + 0x01234568 gives 0 with a carry, 0xffffffff + 1 + 1
    // gives 1 with a carry, and 0x89abcdef + 0x12345678 + 1 gives 0x9be02468 without one. The
    // carry thus crosses two long boundaries and X is clear when the decimal chain begins.
    for (int i = 2; i >= 0; i--) {
        const u64 sum = u64(words[0][i]) + words[1][i] + carry;
        want[i] = u32(sum);
        carry = sum >> 32;
    }
    // The instructions between the two chains leave X alone, so the carry of the first feeds the
    // second. 12345678 + 87654322 is 100000000, one digit too many, so the eight digits are all
    // zero and the carry is set.
    long long decimalSum = 12345678LL + 87654322LL + (long long)carry;
    const bool wantCarry = decimalSum >= 100000000LL;
    u32 wantBcd = 0;
    // Puts the lowest decimal digit in the lowest four bits, which gives the packed form the ABCD
    // chain leaves in memory.
    for (int i = 0; i < 8; i++, decimalSum /= 10) wantBcd |= u32(decimalSum % 10) << (4 * i);

    for (int model : {M68000, M68010}) {
        Quarn &cpu = make(model);
        bus().clear();
        bus().load(kPc, program);
        // The state between instructions, with pc equal to pc0, because this test goes through
        // execute and not straight into a handler.
        cpu.reg.pc = cpu.reg.pc0 = kPc;
        cpu.queue.ird = program[0];
        cpu.queue.irc = program[1];
        cpu.reg.sr.x = false;
        cpu.reg.sr.z = true;
        int loopPasses = 0;
        // The program needs 20 instructions to reach the NOP, which is not executed. The limit of
        // 64 ends a run that has gone astray, and the assertion after the loop then reports it.
        for (int steps = 0; cpu.reg.pc0 != end && steps < 64; steps++) {
            // Both are read before execute, which replaces ird and may enter or leave loop mode.
            const bool looping = cpu.flags & State::LOOPING;
            const u16 op = cpu.queue.ird;
            const i64 c0 = cpu.clock;
            cpu.execute();
            if (looping && (op == 0xD388 || op == 0xC308)) {
                loopPasses++;
                // The same charges as in the loop twin table: 26 for ADDX.L and 18 for ABCD.
                EXPECT_EQ(cpu.clock - c0, op == 0xD388 ? 26 : 18) << std::hex << op;
            }
        }
        ASSERT_EQ(cpu.reg.pc0, end) << "model " << model;
        // The first pass of each loop runs normally, because loop mode starts only once the DBcc
        // has branched back. Of 3 and 4 passes, 2 and 3 are left for the 68010; the 68000 has no
        // loop mode.
        EXPECT_EQ(loopPasses, model == M68010 ? 2 + 3 : 0);
        for (int i = 0; i < 3; i++) EXPECT_EQ(bus().peek32(b + 4 * u32(i)), want[i]) << "model " << model;
        EXPECT_EQ(bus().peek32(d), wantBcd) << "model " << model;
        EXPECT_EQ(cpu.reg.sr.x, wantCarry);
        // The decimal result is zero, but the moveq before that loop loaded 3 and cleared Z, and
        // ABCD never sets it again.
        EXPECT_FALSE(cpu.reg.sr.z);
        EXPECT_EQ(cpu.reg.a[0], c);
        EXPECT_EQ(cpu.reg.a[1], d);
        EXPECT_EQ(bus().peek32(a), 0x89abcdefu);
    }
}

//
// 68020 instances, called directly
//

TEST_F(ArithTest, Instances68020ChargeCpPlusTheirConstant)
{
    // The handler is part of the case, since the opcode is not looked up in a table; ird only
    // feeds the register fields, so the program word must match the instance named beside it.
    struct Case020 { const char *name; ExecHandler h; std::vector<u16> prog; int cycles; };
    const Case020 cases[] = {
        {"CMP.B D1,D0", &Quarn::execCmp<C68020, Instr::CMP, Mode::DN, Byte>, {0xB001}, 2},
        {"CMPA.W D1,A0", &Quarn::execCmpa<C68020, Instr::CMPA, Mode::DN, Word>, {0xB0C1}, 4},
        {"CMP.L #imm,D0", &Quarn::execCmp<C68020, Instr::CMP, Mode::IM, Long>, {0xB0BC, 0, 1}, 6},
        {"CMPA.L #imm,A0", &Quarn::execCmpa<C68020, Instr::CMPA, Mode::IM, Long>, {0xB1FC, 0, 1}, 8},
        {"ADD.L (d8,A1,D1.L*4),D0", &Quarn::execAddEaRg<C68020, Instr::ADD, Mode::IX, Long>, {0xD0B1, 0x1C04}, 9},
        // Full format, word base displacement, no memory indirection: penalty 2.
        {"ADD.L (bd.W,A1,D1.W),D0", &Quarn::execAddEaRg<C68020, Instr::ADD, Mode::IX, Long>, {0xD0B1, 0x1120, 0x0010}, 11},
        {"ADDA.W #imm,A0", &Quarn::execAdda<C68020, Instr::ADDA, Mode::IM, Word>, {0xD0FC, 1}, 4},
        {"ADDA.L #imm,A0", &Quarn::execAdda<C68020, Instr::ADDA, Mode::IM, Long>, {0xD1FC, 0, 1}, 6},
        {"SUB.B D0,-(A1)", &Quarn::execAddRgEa<C68020, Instr::SUB, Mode::PD, Byte>, {0x9121}, 9},
        {"ADDI.L #imm,(A1)", &Quarn::execAddiEa<C68020, Instr::ADDI, Mode::AI, Long>, {0x0691, 0, 1}, 8},
        {"ADDI.W #imm,D0", &Quarn::execAddiRg<C68020, Instr::ADDI, Mode::DN, Word>, {0x0640, 1}, 2},
        {"ADDQ.L #1,(d8,A1,D1)", &Quarn::execAddqEa<C68020, Instr::ADDQ, Mode::IX, Long>, {0x52B1, 0x1004}, 11},
        {"ADDQ.W #1,A0", &Quarn::execAddqAn<C68020, Instr::ADDQ, Mode::AN, Word>, {0x5248}, 2},
        {"CMPI.W #imm,(d16,PC)", &Quarn::execCmpiEa<C68020, Instr::CMPI, Mode::DIPC, Word>, {0x0C7A, 1, 0x100}, 7},
        {"CMPM.L", &Quarn::execCmpm<C68020, Instr::CMPM, Mode::PI, Long>, {0xB189}, 9},
        {"ADDX.L -(A1),-(A0)", &Quarn::execAddxEa<C68020, Instr::ADDX, Mode::PD, Long>, {0xD189}, 12},
        {"ADDX.L D1,D0", &Quarn::execAddxRg<C68020, Instr::ADDX, Mode::DN, Long>, {0xD181}, 2},
        {"ABCD -(A1),-(A0)", &Quarn::execAbcdEa<C68020, Instr::ABCD, Mode::PD, Byte>, {0xC109}, 16},
        {"ABCD D1,D0", &Quarn::execAbcdRg<C68020, Instr::ABCD, Mode::DN, Byte>, {0xC101}, 4},
        {"NBCD D0", &Quarn::execNbcdRg<C68020, Instr::NBCD, Mode::DN, Byte>, {0x4800}, 6},
        {"NBCD (d8,A1,D1)", &Quarn::execNbcdEa<C68020, Instr::NBCD, Mode::IX, Byte>, {0x4831, 0x1004}, 13},
    };
    for (const auto &c : cases) {
        Quarn &cpu = make(M68020);
        load(c.prog);
        EXPECT_EQ(run(c.h), c.cycles) << c.name;
        // The end state is the same as on the older cores: pc and pc0 at the next opcode, with
        // that opcode in ird. The one case with a full-format extension must also have consumed
        // its displacement word, which puts pc at 0x1006.
        EXPECT_EQ(cpu.reg.pc, kPc + 2 * u32(c.prog.size())) << c.name;
        EXPECT_EQ(cpu.reg.pc0, cpu.reg.pc) << c.name;
        EXPECT_EQ(cpu.queue.ird, 0x4E71) << c.name;
    }
}

TEST_F(ArithTest, Instances68020ComputeTheirOperandsAndIgnoreAlignment)
{
    Quarn &cpu = make(M68020);
    // Scaled index: (4,A1,D1.L*4) with D1 = 0x10 reads at A1 + 0x44.
    bus().poke32(0x6044, 0x01020304);
    load({0xD0B1, 0x1C04});
    cpu.reg.d[0] = 0x10;
    run(&Quarn::execAddEaRg<C68020, Instr::ADD, Mode::IX, Long>);
    EXPECT_EQ(cpu.reg.d[0], 0x01020314u);

    // Full format with a word base displacement: A1 + bd + D1.W.
    bus().poke32(0x6120, 0x00000005);
    // The address is 0x6000 + 0x0110 + 0x10 = 0x6120. The displacement replaces the 8-bit one of
    // the brief format, so reading the extension word as brief would miss the value stored there.
    load({0xD0B1, 0x1120, 0x0110});
    cpu.reg.d[0] = 1;
    run(&Quarn::execAddEaRg<C68020, Instr::ADD, Mode::IX, Long>);
    EXPECT_EQ(cpu.reg.d[0], 6u);

    // An odd long operand is read and written without a fault, high word first.
    bus().poke32(0x6001, 0x00010002);
    load({0x5291}); // ADDQ.L #1,(A1)
    cpu.reg.a[1] = 0x6001;
    std::vector<u32> writes;
    bus().trace = [&](char kind, u32 addr, int, u32, i64) { if (kind == 'w') writes.push_back(addr); };
    run(&Quarn::execAddqEa<C68020, Instr::ADDQ, Mode::AI, Long>);
    bus().trace = nullptr;
    EXPECT_EQ(bus().peek32(0x6001), 0x00010003u);
    // High word first, the reverse of the order the 68010 case expects for the same instruction
    // above.
    EXPECT_EQ(writes, (std::vector<u32>{0x6001, 0x6003}));

    // ADDX.L memory on the 68020: no fault at odd addresses, no latch.
    load({0xD189});
    cpu.reg.a[1] = 0x7005;
    cpu.reg.a[0] = 0x5005;
    // The pins show 4 and the latched level is 1; it must still be 1 afterwards, so the handler
    // itself takes no sample.
    cpu.ipl = 4;
    cpu.reg.ipl = 1;
    run(&Quarn::execAddxEa<C68020, Instr::ADDX, Mode::PD, Long>);
    EXPECT_EQ(cpu.reg.a[1], 0x7001u);
    EXPECT_EQ(cpu.reg.a[0], 0x5001u);
    EXPECT_EQ(cpu.reg.ipl, 1);

    // A word immediate, then the closing read of the next opcode.
    load({0xD07C, 0x1234, 0xCAFE});
    cpu.reg.d[0] = 0xFFFF0001;
    run(&Quarn::execAddEaRg<C68020, Instr::ADD, Mode::IM, Word>);
    EXPECT_EQ(cpu.reg.d[0], 0xFFFF1235u);
    EXPECT_EQ(cpu.queue.ird, 0xCAFE);

    // The 68020 decimal operations clear V.
    load({0xC101});
    cpu.reg.d[0] = 0x41;
    cpu.reg.d[1] = 0x39;
    cpu.reg.sr.x = false;
    // V is set beforehand so that clearing it can be seen. The operands are those of the first
    // decimal edge case, for which the 68000 sets V.
    cpu.reg.sr.v = true;
    run(&Quarn::execAbcdRg<C68020, Instr::ABCD, Mode::DN, Byte>);
    EXPECT_EQ(cpu.reg.d[0] & 0xFF, 0x80u);
    EXPECT_FALSE(cpu.reg.sr.v);
}

TEST_F(ArithTest, The68020TableOfThisFamilyFillsEveryRow)
{
    Quarn &cpu = make(M68020);
    // A separate table that starts out null, so only slots written by this family are counted, and
    // a slot written twice counts once.
    std::vector<ExecHandler> table(65536, nullptr);
    cpu.putArithHandlers<C68020>(table.data(), true);
    // The numbers come from the addressing modes: 61 in all, 53 without An. <ea>,Dn has 8 * (53 +
    // 61 + 61) = 1400 opcodes and Dn,<ea> 8 * 3 * 42 = 1008; the address forms have 8 * 2 * 61 =
    // 976 and the extended ones 8 * 8 * 2 * 3 = 384. CMPI has two PC-relative modes more than
    // ADDI, so 3 * 52 = 156 against 3 * 50 = 150. ADDQ has 8 * (50 + 58 + 58) = 1328.
    int n = 0;
    for (auto h : table) n += h != nullptr;
    // ADD, SUB: 1400 + 1008 + 976 + 384 each; CMP 1400 + 976 + 192; ADDI, SUBI
    // 150 each, CMPI 156; ADDQ, SUBQ 1328 each; ABCD, SBCD 128 each; NBCD 50.
    EXPECT_EQ(n, 2 * (1400 + 1008 + 976 + 384) + 1400 + 976 + 192 + 2 * 150 + 156 + 2 * 1328 + 2 * 128 + 50);
    // The count alone would not notice instances of another core in the slots; this entry shows
    // that the 68020 ones were stored.
    EXPECT_TRUE(table[0xD081] == (&Quarn::execAddEaRg<C68020, Instr::ADD, Mode::DN, Long>));
}

} // namespace
