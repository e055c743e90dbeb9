// Bit, Scc, TAS, CHK, multiply and divide instructions on the three cores,
// and the 68020 extensions (bit fields, CHK2/CMP2, CAS/CAS2, PACK/UNPK,
// MULL/DIVL). The 68000 and 68010 run through the decoder tables; the 68020
// handlers are called directly, as its own table builder will call them.
#include "TestBus.h"
#include "TestConditions.h"

#include "QuarnExecBit.ipp"
#include "QuarnExecDefaults.ipp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;
using zelvor::quarn::test::conditionHolds;

namespace {

constexpr u32 kPc = 0x1000;
constexpr u32 kStack = 0x8000;
// Vectors 2 to 63 point here, so reg.pc at this address shows that some exception was taken but
// not which one; took() tells them apart.
constexpr u32 kVectorTarget = 0x3000;
// Bit positions of the condition codes in the CCR, combined with | for setCCR and for the values
// getCCR is compared with.
constexpr u8 X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

struct Access {
    // 'r' for a read and 'w' for a write, as the bus trace reports it.
    char kind;
    u32 addr;
    int size;
    u32 data;
    // Clock at the moment the bus reports the access, which cyclesBeforeFrame() treats as 2 cycles
    // after the access began.
    i64 clock;
    // Taken from cpu.fcl: 1 for data and 2 for program space. The supervisor bit is not part of
    // it, so accesses made in supervisor mode still show 1 and 2, while an address error record
    // shows the full code 5.
    u8 fc;
};

// Fixture of the whole suite. load() places an instruction and fills the prefetch queue by hand,
// step() or call() runs it, and the trace collects its bus accesses for the checks. GoogleTest
// builds a new fixture, and with it a new cpu, for each test, but bus() outlives the fixture and
// has to be set up again.
struct BitTest : ::testing::Test {
    Quarn cpu;
    std::vector<Access> accesses;
    i64 start = 0;

    // Also called by hand inside tests that want a new start for a row. Vectors 0 and 1 hold the
    // reset values and are left out; vector v lies at 4 * v, so vector 5 is at 0x14.
    void SetUp() override
    {
        bus().clear();
        for (int v = 2; v < 64; v++) bus().poke32(u32(4 * v), kVectorTarget);
        bus().load(kVectorTarget, {0x4E71, 0x4E71, 0x4E71, 0x4E71});
        // The callback reads cpu.fcl while the access is being reported. Reading it after the run
        // would give the value of a later access for the earlier ones.
        bus().trace = [this](char kind, u32 addr, int size, u32 data, i64 clock) {
            accesses.push_back({kind, addr, size, data, clock, cpu.fcl});
        };
    }
    void TearDown() override
    {
        // The callbacks can refer to the fixture or to a test's locals, so both are cut before
        // those objects go away.
        bus().trace = nullptr;
        bus().onClock = nullptr;
    }

    // The instruction words at kPc, NOPs behind them, supervisor mode.
    void load(int model, std::vector<u16> words)
    {
        // Operands go in after this call: A7 is set back to kStack here, while this function
        // itself writes no data register and no condition code.
        cpu.setModel(model);
        bus().load(kPc, words);
        // The NOPs give the prefetch a known word to read. After a run the tests can therefore
        // expect 0x4E71 as the next opcode in queue.ird.
        bus().load(kPc + 2 * u32(words.size()), {0x4E71, 0x4E71, 0x4E71, 0x4E71});
        cpu.reg.sr.s = true;
        cpu.reg.a[7] = kStack;
        cpu.flags = 0;
        cpu.reg.pc = cpu.reg.pc0 = kPc;
        // The queue holds the first two words before the run, so fetching the opcode is not part
        // of the trace or the cycle count. For a one-word instruction the second slot must be the
        // NOP that memory holds at kPc + 2.
        cpu.queue.ird = words[0];
        cpu.queue.irc = words.size() > 1 ? words[1] : 0x4E71;
    }
    // 68000 and 68010: one instruction through the decoder table.
    i64 step()
    {
        // The log is emptied first, so count() and accesses.back() speak for this one instruction.
        accesses.clear();
        start = cpu.clock;
        cpu.execute();
        return cpu.clock - start;
    }
    // 68020: the handler itself, entered as the execute loop enters it.
    i64 call(ExecHandler h)
    {
        accesses.clear();
        // The handler expects the PC past the opcode word and gets the opcode as its argument.
        // With kPc = 0x1000 it starts at 0x1002, where the first extension word lies.
        cpu.reg.pc = kPc + 2;
        start = cpu.clock;
        (cpu.*h)(cpu.queue.ird);
        return cpu.clock - start;
    }
    // Cycles the handler spent before the exception entry wrote its frame.
    i64 cyclesBeforeFrame() const
    {
        // The first write in the log is taken as the start of the stack frame. That holds for
        // instructions that write nothing to memory themselves, such as CHK and the divisions.
        for (const auto &a : accesses)
            if (a.kind == 'w') return a.clock - 2 - start;
        // No write means no frame, and -1 matches none of the expected cycle counts.
        return -1;
    }
    int count(char kind, u32 addr) const
    {
        int n = 0;
        // Kind and address must match exactly, the size is not compared. A long access is logged
        // as two words, so a long at 0x5000 counts once for 0x5000 and once for 0x5002.
        for (const auto &a : accesses) n += a.kind == kind && a.addr == addr;
        return n;
    }
    bool took(int type) const
    {
        // load() does not empty this list on the bus, so a test that runs several rows has to
        // clear exceptionsBegun before each of them, or an earlier exception would count for a
        // later row.
        for (auto [t, v] : bus().exceptionsBegun)
            if (t == type) return true;
        return false;
    }
};

// Numbers other than 0 and 1 are printed as 68020; the tests use model 3 for it.
const char *coreName(int model) { return model == 0 ? "68000" : model == 1 ? "68010" : "68020"; }

//
// Scc
//

TEST_F(BitTest, SccRegisterEveryConditionOnEveryFlagCombination)
{
    // Two cores, 16 conditions and 32 flag combinations give 1024 runs. The expected outcome comes
    // from conditionHolds(), a test helper, so the core is not checked against its own evaluation.
    for (int model : {0, 1}) {
        for (int field = 0; field < 16; field++) {
            for (int ccr = 0; ccr < 32; ccr++) {
                // The condition goes into bits 11-8 of the opcode: field 7 makes 0x57C3, which is
                // SEQ D3.
                load(model, {u16(0x50C3 | field << 8)});
                cpu.reg.d[3] = 0x12345678;
                cpu.setCCR(u8(ccr));
                const i64 cycles = step();
                const bool t = conditionHolds(field, u16(ccr));
                SCOPED_TRACE(testing::Message() << coreName(model) << " cond " << field << " ccr " << ccr);
                EXPECT_EQ(cpu.reg.d[3], t ? 0x123456FFu : 0x12345600u);
                EXPECT_EQ(cpu.getCCR(), ccr);
                // On the 68000 a true condition costs 2 more cycles in the register form; the
                // 68010 takes 4 either way.
                EXPECT_EQ(cycles, model == 0 && t ? 6 : 4);
            }
        }
    }
}

TEST_F(BitTest, SccMemoryFormsByCore)
{
    struct Row {
        const char *name;
        std::vector<u16> words; // ST <ea>
        u32 a0, ea, a0After;
        int c68000, c68010, n68020;
        ExecHandler h020;
    };
    // ea and a0After are written out by hand rather than computed. For (d8,A0,D1) the extension
    // word 0x1004 selects D1.W with displacement 4, so the byte goes to 0x5000 + 0x100 + 4 =
    // 0x5104.
    const std::vector<Row> rows = {
        {"(A0)", {0x50D0}, 0x5000, 0x5000, 0x5000, 12, 10, 10, &Quarn::execSccEa<C68020, Instr::ST, Mode::AI, Byte>},
        {"(A0)+", {0x50D8}, 0x5000, 0x5000, 0x5001, 12, 12, 10, &Quarn::execSccEa<C68020, Instr::ST, Mode::PI, Byte>},
        {"-(A0)", {0x50E0}, 0x5000, 0x4FFF, 0x4FFF, 14, 12, 11, &Quarn::execSccEa<C68020, Instr::ST, Mode::PD, Byte>},
        {"(d16,A0)", {0x50E8, 0x0010}, 0x5000, 0x5010, 0x5000, 16, 12, 11, &Quarn::execSccEa<C68020, Instr::ST, Mode::DI, Byte>},
        {"(d8,A0,D1)", {0x50F0, 0x1004}, 0x5000, 0x5104, 0x5000, 18, 16, 13, &Quarn::execSccEa<C68020, Instr::ST, Mode::IX, Byte>},
        {"(xxx).W", {0x50F8, 0x5020}, 0, 0x5020, 0, 16, 12, 10, &Quarn::execSccEa<C68020, Instr::ST, Mode::AW, Byte>},
        {"(xxx).L", {0x50F9, 0x0000, 0x5030}, 0, 0x5030, 0, 20, 16, 10, &Quarn::execSccEa<C68020, Instr::ST, Mode::AL, Byte>},
    };
    for (const auto &r : rows) {
        for (int model : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << coreName(model) << " ST " << r.name);
            bus().clear();
            // Puts vectors, NOPs and trace in place again after the clear, so that the rows meet
            // the same bus whatever ran before them.
            SetUp();
            load(model, r.words);
            cpu.reg.a[0] = r.a0;
            cpu.reg.d[1] = 0x100;
            // 0x5A is neither of the two results of Scc, so a missing store shows up.
            bus().poke8(r.ea, 0x5A);
            const i64 cycles = model == 3 ? call(r.h020) : step();
            EXPECT_EQ(bus().peek8(r.ea), 0xFF);
            EXPECT_EQ(cpu.writeBuffer, 0x00FF);
            EXPECT_EQ(cpu.reg.a[0], r.a0After);
            EXPECT_EQ(cpu.reg.pc, kPc + 2 * u32(r.words.size()));
            EXPECT_EQ(cpu.queue.ird, 0x4E71);
            // Only the 68000 reads the destination, before the prefetch and the write.
            EXPECT_EQ(count('r', r.ea), model == 0 ? 1 : 0);
            EXPECT_EQ(count('w', r.ea), 1);
            // Here the write is the last access and the prefetch comes before it, the reverse of
            // TAS below.
            EXPECT_EQ(accesses.back().kind, 'w');
            EXPECT_EQ(cycles, model == 0 ? r.c68000 : model == 1 ? r.c68010 : r.n68020);
        }
    }
}

TEST_F(BitTest, SccFalseWritesZeroAndA7StepsByTwo)
{
    for (int model : {0, 1}) {
        // SF (A7)+ then SF -(A7): A7 moves by 2 each time.
        load(model, {0x51DF});
        bus().poke8(kStack, 0x77);
        step();
        EXPECT_EQ(bus().peek8(kStack), 0x00);
        EXPECT_EQ(cpu.writeBuffer, 0x0000);
        EXPECT_EQ(cpu.reg.a[7], kStack + 2);
        // load() sets A7 back to kStack, so the predecrement starts there and not at the kStack +
        // 2 that the first instruction left.
        load(model, {0x51E7});
        step();
        EXPECT_EQ(cpu.reg.a[7], kStack - 2);
    }
}

TEST_F(BitTest, SccFullFormatIndexAddsItsPenalty020)
{
    // ST (bd.w,A0,D0.w): full format, word base displacement.
    const u16 ext = 0x0120;
    // 0x0120 has bit 8 set, the mark of the full format, and 10 in bits 5-4 for a word
    // displacement. The address is 0x5000 + 0x40 + 0x10 = 0x5050.
    load(3, {0x50F0, ext, 0x0040});
    cpu.reg.a[0] = 0x5000;
    cpu.reg.d[0] = 0x10;
    const i64 cycles = call(&Quarn::execSccEa<C68020, Instr::ST, Mode::IX, Byte>);
    EXPECT_EQ(bus().peek8(0x5050), 0xFF);
    // 13 is the cost of the brief format in SccMemoryFormsByCore, and the low six bits of the
    // extension word, here 0x20, pick the surcharge. The check after this one keeps the sum from
    // holding merely because the table entry is 0.
    EXPECT_EQ(cycles, 13 + fullFormatPenalty[ext & 0x3F]);
    EXPECT_GT(fullFormatPenalty[ext & 0x3F], 0);
}

//
// BTST, BCHG, BCLR, BSET
//

TEST_F(BitTest, BitRegisterFormsResultsAndTiming)
{
    struct Row {
        u16 dx, im; // opcode with the bit number in D1, and with an immediate
        int kind;   // 0 BTST, 1 BCHG, 2 BCLR, 3 BSET
        // May exceed 31, because a register operand takes the bit number modulo 32.
        u32 bit;
        int cyclesDx, cyclesIm;
    };
    // BCHG, BCLR and BSET cost 2 more on the 68000 and 68010 when the reduced number is 16 or
    // above; BTST does not. BCHG with 32 works on bit 0 and takes 6, with 48 it works on bit 16
    // and takes 8. The immediate forms add 4 for the extension word.
    const std::vector<Row> rows = {
        {0x0300, 0x0800, 0, 33, 6, 10}, {0x0300, 0x0800, 0, 48, 6, 10},
        {0x0340, 0x0840, 1, 32, 6, 10}, {0x0340, 0x0840, 1, 48, 8, 12},
        {0x0380, 0x0880, 2, 3, 8, 12},  {0x0380, 0x0880, 2, 20, 10, 14},
        {0x03C0, 0x08C0, 3, 15, 6, 10}, {0x03C0, 0x08C0, 3, 31, 8, 12},
    };
    for (const auto &r : rows) {
        // The first two values show the tested bit once clear and once set, whatever its number.
        for (u32 d0 : {0x00000000u, 0xFFFFFFFFu, 0x80010002u, 0x0001FFFEu}) {
            const u32 m = 1u << (r.bit & 31);
            const u32 want = r.kind == 0 ? d0 : r.kind == 1 ? d0 ^ m : r.kind == 2 ? d0 & ~m : d0 | m;
            for (int model : {0, 1, 3}) {
                for (bool imm : {false, true}) {
                    SCOPED_TRACE(testing::Message() << coreName(model) << " kind " << r.kind << " bit "
                                                    << r.bit << " d0 " << d0 << (imm ? " #n" : " Dx"));
                    if (imm) load(model, {r.im, u16(r.bit)});
                    else load(model, {r.dx});
                    cpu.reg.d[0] = d0;
                    cpu.reg.d[1] = r.bit;
                    // Z starts clear. It has to follow the old state of the bit, while X, N, V and
                    // C must come through unchanged.
                    cpu.setCCR(X | N | V | C);
                    ExecHandler h = nullptr;
                    if (model == 3) {
                        // Indexed by kind, so the order has to stay BTST, BCHG, BCLR, BSET.
                        static const ExecHandler dx[4] = {
                            &Quarn::execBitDxDy<C68020, Instr::BTST, Mode::DN, Byte>,
                            &Quarn::execBitDxDy<C68020, Instr::BCHG, Mode::DN, Byte>,
                            &Quarn::execBitDxDy<C68020, Instr::BCLR, Mode::DN, Byte>,
                            &Quarn::execBitDxDy<C68020, Instr::BSET, Mode::DN, Byte>};
                        static const ExecHandler im[4] = {
                            &Quarn::execBitImDy<C68020, Instr::BTST, Mode::DN, Byte>,
                            &Quarn::execBitImDy<C68020, Instr::BCHG, Mode::DN, Byte>,
                            &Quarn::execBitImDy<C68020, Instr::BCLR, Mode::DN, Byte>,
                            &Quarn::execBitImDy<C68020, Instr::BSET, Mode::DN, Byte>};
                        h = imm ? im[r.kind] : dx[r.kind];
                    }
                    const i64 cycles = model == 3 ? call(h) : step();
                    EXPECT_EQ(cpu.reg.d[0], want);
                    EXPECT_EQ(cpu.getCCR(), (X | N | V | C) | ((d0 & m) ? 0 : Z));
                    EXPECT_EQ(cycles, model == 3 ? 4 : imm ? r.cyclesIm : r.cyclesDx);
                    EXPECT_EQ(cpu.reg.pc, kPc + (imm ? 4u : 2u));
                }
            }
        }
    }
}

TEST_F(BitTest, BitMemoryFormsAndTheirBusCycles)
{
    struct Row {
        const char *name;
        std::vector<u16> words;
        u32 d0;
        u8 before, after;
        bool zero;
        int c68000, c68010;
    };
    // In memory the bit number counts modulo 8. BSET #9 sets bit 1, so 0x00 becomes 0x02; D1 = 15
    // means bit 7, so 0x01 becomes 0x81; BCHG with 12 flips bit 4. The zero column gives Z, which
    // reflects the bit before the change.
    const std::vector<Row> rows = {
        {"BSET #9,(A0)", {0x08D0, 9}, 0, 0x00, 0x02, true, 16, 16},
        {"BSET D1,(A0) D1=15", {0x03D0}, 0, 0x01, 0x81, true, 12, 12},
        {"BSET on a set bit", {0x03D0}, 0, 0x80, 0x80, false, 12, 12},
        {"BCLR D0,(A0)", {0x0190}, 3, 0xFF, 0xF7, false, 12, 14},
        {"BCLR on a clear bit", {0x0190}, 3, 0x00, 0x00, true, 12, 14},
        {"BCLR #0,(A0)", {0x0890, 0}, 0, 0x01, 0x00, false, 16, 16},
        {"BCHG D0,(A0)", {0x0150}, 12, 0x10, 0x00, false, 12, 12},
        {"BTST D0,(A0)", {0x0110}, 6, 0x40, 0x40, false, 8, 8},
        {"BTST #2,(A0)", {0x0810, 2}, 0, 0x00, 0x00, true, 12, 12},
    };
    for (const auto &r : rows) {
        for (int model : {0, 1}) {
            SCOPED_TRACE(testing::Message() << coreName(model) << " " << r.name);
            load(model, r.words);
            // An odd address is legal here, since the operand is a byte.
            cpu.reg.a[0] = 0x5001;
            cpu.reg.d[0] = r.d0;
            cpu.reg.d[1] = 15;
            cpu.setCCR(X | N | V | C);
            bus().poke8(0x5001, r.before);
            const i64 cycles = step();
            EXPECT_EQ(bus().peek8(0x5001), r.after);
            EXPECT_EQ(cpu.getCCR(), (X | N | V | C) | (r.zero ? Z : 0));
            EXPECT_EQ(cycles, model == 0 ? r.c68000 : r.c68010);
            // Bits 7-6 of the opcode tell the four instructions apart, and 00 is BTST: 0x0110 and
            // 0x0810 have them clear, 0x0150 does not.
            const bool isBtst = (r.words[0] & 0xC0) == 0;
            // Written back also when unchanged, after the prefetch; BTST never writes.
            EXPECT_EQ(count('w', 0x5001), isBtst ? 0 : 1);
            if (!isBtst) {
                EXPECT_EQ(accesses.back().kind, 'w');
            }
        }
    }
}

TEST_F(BitTest, BitOperandSpecialCases)
{
    for (int model : {0, 1}) {
        SCOPED_TRACE(coreName(model));
        // BTST D0,#imm: the low byte of the extension word, its high byte ignored.
        for (auto [d0, zero] : {std::pair{7u, false}, std::pair{4u, true}}) {
            // The low byte 0x80 has bit 7 set and bit 4 clear, giving Z = 0 for 7 and Z = 1 for 4.
            // The high byte 0x12 has bit 4 set, so reading the wrong byte would change the second
            // result.
            load(model, {0x013C, 0x1280});
            cpu.reg.d[0] = d0;
            const i64 cycles = step();
            EXPECT_EQ(cpu.reg.sr.z, zero);
            // The 68000 vectors show the register form's 2 internal cycles here.
            EXPECT_EQ(cycles, model == 0 ? 10 : 8);
        }
        // BCHG D0,D0 takes its bit number before the change.
        load(model, {0x0140});
        // 0x11 is 17, so bit 17 flips and D0 becomes 0x00020011.
        cpu.reg.d[0] = 0x11;
        step();
        EXPECT_EQ(cpu.reg.d[0], 0x00020011u);
        // (A7)+ steps by 2.
        load(model, {0x011F});
        step();
        // A byte access through A7 moves it by 2, which keeps the stack pointer even.
        EXPECT_EQ(cpu.reg.a[7], kStack + 2);
        // BTST on (d16,PC) reads in program space.
        load(model, {0x013A, 0x0100});
        // The base of a PC-relative operand is the address of its extension word, kPc + 2, so the
        // byte lies at 0x1102.
        bus().poke8(kPc + 2 + 0x100, 0x01);
        cpu.reg.d[0] = 0;
        step();
        EXPECT_FALSE(cpu.reg.sr.z);
        // Without this check the loop below could pass with no matching access in the log.
        ASSERT_GE(count('r', kPc + 0x102), 1);
        for (const auto &a : accesses) {
            if (a.addr == kPc + 0x102) {
                EXPECT_EQ(a.fc, 2);
            }
        }
    }
}

TEST_F(BitTest, BitTiming020)
{
    // The charge does not depend on the bit number.
    for (u16 bit : {u16(31), u16(0)}) {
        load(3, {0x0840, bit});
        EXPECT_EQ(call(&Quarn::execBitImDy<C68020, Instr::BCHG, Mode::DN, Byte>), 4);
    }
    // BTST D0,(bd.w,A0,D1.w): 11 plus the full-format penalty.
    const u16 ext = 0x1120;
    // D1.W is the index, so the address is 0x5000 + 2 + 1 = 0x5003. Bit 0 of the byte there is
    // set, hence Z is clear at the end.
    load(3, {0x0130, ext, 0x0002});
    cpu.reg.a[0] = 0x5000;
    cpu.reg.d[1] = 1;
    cpu.reg.d[0] = 0;
    bus().poke8(0x5003, 0x01);
    EXPECT_EQ(call(&Quarn::execBitDxEa<C68020, Instr::BTST, Mode::IX, Byte>), 11 + fullFormatPenalty[ext & 0x3F]);
    EXPECT_FALSE(cpu.reg.sr.z);
}

//
// TAS
//

TEST_F(BitTest, TasRegister)
{
    for (int model : {0, 1}) {
        load(model, {0x4AC0});
        // The flags come from the low byte before bit 7 is set. That byte is 0, so Z is set
        // although the rest of D0 is not 0, and the new value 0x80 does not raise N.
        cpu.reg.d[0] = 0xFFFFFF00;
        cpu.setCCR(X | V | C);
        EXPECT_EQ(step(), 4);
        EXPECT_EQ(cpu.reg.d[0], 0xFFFFFF80u);
        EXPECT_EQ(cpu.getCCR(), X | Z);

        load(model, {0x4AC0});
        cpu.reg.d[0] = 0x80;
        cpu.setCCR(Z | V | C);
        step();
        EXPECT_EQ(cpu.reg.d[0], 0x80u);
        EXPECT_EQ(cpu.getCCR(), N);
    }
}

TEST_F(BitTest, TasMemoryReadThenWrite)
{
    struct Row {
        const char *name;
        std::vector<u16> words;
        u32 ea, a0After;
        int c68000, c68010, n68020;
        ExecHandler h020;
    };
    const std::vector<Row> rows = {
        {"(A0)", {0x4AD0}, 0x5000, 0x5000, 14, 16, 12, &Quarn::execTasEa<C68020, Instr::TAS, Mode::AI, Byte>},
        {"(A0)+", {0x4AD8}, 0x5000, 0x5001, 14, 18, 12, &Quarn::execTasEa<C68020, Instr::TAS, Mode::PI, Byte>},
        {"-(A0)", {0x4AE0}, 0x4FFF, 0x4FFF, 16, 18, 13, &Quarn::execTasEa<C68020, Instr::TAS, Mode::PD, Byte>},
        {"(d16,A0)", {0x4AE8, 0x0008}, 0x5008, 0x5000, 18, 18, 13, &Quarn::execTasEa<C68020, Instr::TAS, Mode::DI, Byte>},
        {"(d8,A0,D1)", {0x4AF0, 0x1002}, 0x5012, 0x5000, 20, 22, 15, &Quarn::execTasEa<C68020, Instr::TAS, Mode::IX, Byte>},
        {"(xxx).W", {0x4AF8, 0x5020}, 0x5020, 0x5000, 18, 18, 12, &Quarn::execTasEa<C68020, Instr::TAS, Mode::AW, Byte>},
        {"(xxx).L", {0x4AF9, 0x0000, 0x5030}, 0x5030, 0x5000, 22, 22, 12, &Quarn::execTasEa<C68020, Instr::TAS, Mode::AL, Byte>},
    };
    for (const auto &r : rows) {
        // One byte for each flag outcome: 0x05 leaves N and Z clear, 0x80 sets N, 0x00 sets Z.
        for (u8 before : {u8(0x05), u8(0x80), u8(0x00)}) {
            for (int model : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << coreName(model) << " TAS " << r.name << " byte " << int(before));
                load(model, r.words);
                cpu.reg.a[0] = 0x5000;
                cpu.reg.d[1] = 0x10;
                cpu.setCCR(X | V | C);
                bus().poke8(r.ea, before);
                const i64 cycles = model == 3 ? call(r.h020) : step();
                EXPECT_EQ(bus().peek8(r.ea), before | 0x80);
                EXPECT_EQ(cpu.writeBuffer, before | 0x80);
                EXPECT_EQ(cpu.getCCR(), X | (before & 0x80 ? N : 0) | (before == 0 ? Z : 0));
                EXPECT_EQ(cpu.reg.a[0], r.a0After);
                // A separate read and write, also when bit 7 was set already.
                EXPECT_EQ(count('r', r.ea), 1);
                EXPECT_EQ(count('w', r.ea), 1);
                // The write comes before the closing prefetch on every core.
                ASSERT_GE(accesses.size(), 2u);
                // The last access refills the second slot of the queue. For a one-word TAS at
                // 0x1000 that reads 0x1004, and the write to the operand must be the access just
                // ahead of it.
                EXPECT_EQ(accesses[accesses.size() - 2].kind, 'w');
                EXPECT_EQ(accesses.back().addr, kPc + 2 * u32(r.words.size()) + 2);
                EXPECT_EQ(cycles, model == 0 ? r.c68000 : model == 1 ? r.c68010 : r.n68020);
            }
        }
    }
}

//
// CHK
//

TEST_F(BitTest, ChkOutcomesFlagsAndTiming)
{
    struct Row {
        u32 d0, bound;
        int outcome; // 0 in range, 1 above, 2 below zero
        u8 nz;       // N and Z on 68000/68010
        int c68000, c68010; // in range: total; trap: cycles before the frame
    };
    // Both operands are compared as signed words. The two negative cases against a positive bound
    // differ in time on the 68000: 100 - (-32768) = 32868 exceeds 32767 and the trap starts after
    // 8 cycles, while 10 - (-3) = 13 stays in range and it starts after 10. On the 68010 the two
    // times are 10 in both rows.
    const std::vector<Row> rows = {
        {5, 5, 0, 0, 10, 8},
        {0, 7, 0, Z, 10, 8},
        {0, 0xFFFF, 1, Z, 8, 8},          // 0 above a negative bound
        {0xFFFF, 0xFFFB, 1, N, 8, 8},     // -1 above -5, not below zero
        {0x00018000, 100, 2, N, 8, 10},   // upper word ignored; B - D overflows 16 bits
        {0xFFFFFFFD, 10, 2, N, 10, 10},
        {0x7FFF, 0x7FFF, 0, 0, 10, 8},
    };
    for (const auto &r : rows) {
        for (int model : {0, 1}) {
            SCOPED_TRACE(testing::Message() << coreName(model) << " D " << r.d0 << " B " << r.bound);
            // took() searches this list, so an exception from the row before must not remain in
            // it.
            bus().exceptionsBegun.clear();
            load(model, {0x4181});
            cpu.reg.d[0] = r.d0;
            cpu.reg.d[1] = r.bound;
            cpu.setCCR(X | V | C);
            const i64 cycles = step();
            EXPECT_EQ(cpu.getCCR(), X | r.nz);
            EXPECT_EQ(took(6), r.outcome != 0);
            const int want = model == 0 ? r.c68000 : r.c68010;
            if (r.outcome == 0) {
                EXPECT_EQ(cycles, want);
                EXPECT_EQ(cpu.reg.pc, kPc + 2);
            } else {
                EXPECT_EQ(cyclesBeforeFrame(), want);
                EXPECT_EQ(cpu.reg.pc, kVectorTarget);
                // The stacked PC is the word after the instruction.
                const u32 sp = cpu.reg.a[7];
                EXPECT_EQ(bus().peek32(sp + 2), kPc + 2);
            }
        }
    }
}

TEST_F(BitTest, ChkFlagsAndCharges020)
{
    struct Row {
        bool isLong;
        u32 d0, bound;
        bool traps;
        u8 ccr;
    };
    // Unlike the two older cores, the 68020 does not simply clear V and C: CHK.W of 0x8000 against
    // 0x7FFF expects N, V and C, and 5 against 2 expects C alone. X survives throughout.
    const std::vector<Row> rows = {
        {false, 0x8000, 0x7FFF, true, N | V | C},
        {true, 5, 0xFFFFFFFD, true, 0},
        {true, 0xFFFFFFFF, 0xFFFFFFFB, true, N | C},
        {false, 3, 0x7FFF, false, 0},
        {true, 0, 0, false, Z},
        {false, 0x0005, 0x0002, true, C},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << (r.isLong ? "CHK.L " : "CHK.W ") << r.d0 << " " << r.bound);
        bus().exceptionsBegun.clear();
        load(3, {u16(r.isLong ? 0x4101 : 0x4181)});
        cpu.reg.d[0] = r.d0;
        cpu.reg.d[1] = r.bound;
        cpu.setCCR(X | V | C);
        const i64 cycles = call(r.isLong ? &Quarn::execChk<C68020, Instr::CHK, Mode::DN, Long>
                                          : &Quarn::execChk<C68020, Instr::CHK, Mode::DN, Word>);
        EXPECT_EQ(cpu.getCCR(), X | r.ccr);
        EXPECT_EQ(took(6), r.traps);
        // The 40 cycles include the exception, since call() returns after the handler has entered
        // it.
        EXPECT_EQ(cycles, r.traps ? 40 : 8);
    }
    // #imm: 10 for the word form, 12 for the long form.
    load(3, {0x41BC, 0x0010});
    EXPECT_EQ(call(&Quarn::execChk<C68020, Instr::CHK, Mode::IM, Word>), 10);
    load(3, {0x413C, 0x0000, 0x0010});
    EXPECT_EQ(call(&Quarn::execChk<C68020, Instr::CHK, Mode::IM, Long>), 12);
    EXPECT_EQ(cpu.reg.pc, kPc + 6);
}

//
// Address errors of the word operand: DIVU, DIVS and CHK catch them, add
// their cycles and raise them again; MULU does not.
//

TEST_F(BitTest, OddOperandAddressErrorFrames)
{
    struct Row {
        const char *name;
        std::vector<u16> words;
        int model;
        u32 ea;
        // -2 for (d16,A0), where the record holds a PC one word behind reg.pc, and +2 for -(A0) on
        // the 68000, where it is one word ahead.
        int pcOffset; // the record's PC relative to reg.pc at the fault
        u16 ssw;      // beyond the function code
        int cycles;   // spent until the throw
        bool reread;  // the 68010 reads the even word below first
        ExecHandler h;
    };
    const std::vector<Row> rows = {
        {"MULU (A0)", {0xC0D0}, 0, 0x5001, 0, 0, 2, false, &Quarn::execMulu<C68000, Instr::MULU, Mode::AI, Word>},
        {"DIVU (A0)", {0x80D0}, 0, 0x5001, 0, 0, 4, false, &Quarn::execDivu<C68000, Instr::DIVU, Mode::AI, Word>},
        {"DIVU -(A0)", {0x80E0}, 0, 0x5001 - 2, 2, 0, 6, false, &Quarn::execDivu<C68000, Instr::DIVU, Mode::PD, Word>},
        {"DIVS (d16,A0)", {0x81E8, 0x0010}, 0, 0x5011, -2, 0, 8, false, &Quarn::execDivs<C68000, Instr::DIVS, Mode::DI, Word>},
        {"CHK (A0)", {0x4190}, 0, 0x5001, 0, 0, 4, false, &Quarn::execChk<C68000, Instr::CHK, Mode::AI, Word>},
        {"DIVU (A0)", {0x80D0}, 1, 0x5001, 0, 0x1100, 8, true, &Quarn::execDivu<C68010, Instr::DIVU, Mode::AI, Word>},
        {"DIVU -(A0)", {0x80E0}, 1, 0x5001 - 2, 0, 0x1100, 10, true, &Quarn::execDivu<C68010, Instr::DIVU, Mode::PD, Word>},
        {"CHK (d16,A0)", {0x41A8, 0x0010}, 1, 0x5011, -2, 0x1100, 12, true, &Quarn::execChk<C68010, Instr::CHK, Mode::DI, Word>},
        {"MULS (A0)", {0xC1D0}, 1, 0x5001, 0, 0, 2, false, &Quarn::execMuls<C68010, Instr::MULS, Mode::AI, Word>},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << coreName(r.model) << " " << r.name);
        load(r.model, r.words);
        // Odd on purpose. -(A0) then gives 0x4FFF and (d16,A0) gives 0x5011, so the operand
        // address is odd in the three modes used.
        cpu.reg.a[0] = 0x5001;
        cpu.reg.d[0] = 0x12345678;
        cpu.setCCR(X);
        bus().poke16(r.ea & ~1u, 0xBEEF);
        bus().poke16(0x5000, 0xBEEF);
        accesses.clear();
        cpu.reg.pc = kPc + 2;
        const i64 c0 = cpu.clock;
        // The handler is entered without execute(), so the AddressError arrives here as thrown and
        // its record can be read before an exception entry deals with it.
        bool thrown = false;
        try {
            (cpu.*r.h)(r.words[0]);
        } catch (const AddressError &e) {
            thrown = true;
            EXPECT_EQ(e.frame.addr, r.ea);
            EXPECT_EQ(e.frame.pc, cpu.reg.pc + u32(r.pcOffset));
            EXPECT_EQ(e.frame.fc, 5);
            EXPECT_EQ(e.frame.ssw, 5 | r.ssw);
            // The opcode supplies the upper eleven bits, 0x10 marks a read and 5 is supervisor
            // data. For DIVU (A0), 0x80D0 keeps 0x80C0 and the code becomes 0x80D5.
            EXPECT_EQ(e.frame.code, (r.words[0] & 0xFFE0) | 0x10 | 5);
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(cpu.clock - c0, r.cycles);
        // An operand that faults must leave the destination and the flags as they were.
        EXPECT_EQ(cpu.reg.d[0], 0x12345678u);
        EXPECT_EQ(cpu.getCCR(), X);
        // The reread goes to the even word below the operand: for 0x5001 that is 0x5000, where
        // 0xBEEF was placed, and the read buffer must then hold that word.
        EXPECT_EQ(count('r', r.ea & ~1u), r.reread ? 1 : 0);
        if (r.reread) {
            EXPECT_EQ(cpu.readBuffer, 0xBEEF);
        }
    }
}

//
// MULU, MULS
//

TEST_F(BitTest, MultiplyResultsFlagsAndTiming)
{
    struct Row {
        bool isSigned;
        u32 d0;
        u16 src;
        u32 product;
        u8 ccr;
        int c68000, c68010;
    };
    // On the 68000 MULU costs 38 plus 2 for each 1 bit of the source: 0xFFFF has 16 of them,
    // giving 70. MULS counts the changes between neighbouring bits with a 0 appended at the right:
    // 0xFFFF has one, giving 40, and 0x5555 has 16, giving 70. The 68010 rows show 40, or 42 when
    // the source of MULS is negative.
    const std::vector<Row> rows = {
        {false, 0xFFFF, 0xFFFF, 0xFFFE0001, N, 70, 40},
        {false, 0xABCD0002, 3, 6, 0, 42, 40},
        {false, 0x1234, 0, 0, Z, 38, 40},
        {true, 0x8000, 0x8000, 0x40000000, 0, 40, 42},
        {true, 3, 0xFFFF, 0xFFFFFFFD, N, 40, 42},
        {true, 0x7FFF, 0x0001, 0x7FFF, 0, 42, 40},
        {true, 2, 0x5555, 0xAAAA, 0, 70, 40},
        {true, 0xFFFF0002, 3, 6, 0, 42, 40},
        {true, 0x5555, 0, 0, Z, 38, 40},
    };
    for (const auto &r : rows) {
        for (int model : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << coreName(model) << (r.isSigned ? " MULS " : " MULU ") << r.d0
                                            << " x " << r.src);
            load(model, {u16(r.isSigned ? 0xC1C1 : 0xC0C1)});
            cpu.reg.d[0] = r.d0;
            // Ones in the upper half show that the source is read as a word; they would change the
            // product otherwise.
            cpu.reg.d[1] = 0xFFFF0000 | r.src;
            cpu.setCCR(X | V | C);
            const i64 cycles =
                model == 3 ? call(r.isSigned ? &Quarn::execMuls<C68020, Instr::MULS, Mode::DN, Word>
                                             : &Quarn::execMulu<C68020, Instr::MULU, Mode::DN, Word>)
                           : step();
            EXPECT_EQ(cpu.reg.d[0], r.product);
            EXPECT_EQ(cpu.getCCR(), X | r.ccr);
            EXPECT_EQ(cycles, model == 0 ? r.c68000 : model == 1 ? r.c68010 : 27);
        }
    }
    // 68020 closing constants of two other modes.
    load(3, {0xC0FC, 0x0003});
    EXPECT_EQ(call(&Quarn::execMulu<C68020, Instr::MULU, Mode::IM, Word>), 29);
    load(3, {0xC1F0, 0x0000});
    cpu.reg.a[0] = 0x5000;
    EXPECT_EQ(call(&Quarn::execMuls<C68020, Instr::MULS, Mode::IX, Word>), 34);
}

// Where the internal charge lies relative to the prefetch decides whether an
// interrupt raised during it is latched by the instruction.
TEST_F(BitTest, InterruptLatchRelativeToTheInternalCharge)
{
    struct Row {
        const char *name;
        u16 opcode;
        int model;
        bool latched;
    };
    // The 68000 multiplications prefetch first and spend their internal cycles afterwards, so a
    // level raised meanwhile comes too late to be latched; its divisions spend the cycles first
    // and then prefetch. On the 68010 the two orders are exchanged.
    const std::vector<Row> rows = {
        {"MULU", 0xC0C1, 0, false}, {"MULU", 0xC0C1, 1, true},
        {"MULS", 0xC1C1, 0, false}, {"MULS", 0xC1C1, 1, true},
        {"DIVU", 0x80C1, 0, true},  {"DIVU", 0x80C1, 1, false},
        {"DIVS", 0x81C1, 0, true},  {"DIVS", 0x81C1, 1, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << coreName(r.model) << " " << r.name);
        load(r.model, {r.opcode});
        cpu.reg.d[0] = 1000;
        cpu.reg.d[1] = 7;
        // setIPL() changes the requested level and reg.ipl is the level the instruction latched.
        // Both start from 0, so a 5 in reg.ipl comes from this run.
        cpu.setIPL(0);
        cpu.reg.ipl = 0;
        cpu.flags = 0;
        // Ten cycles in is past a prefetch made at the start, yet well inside the long internal
        // part of these instructions.
        const i64 raiseAt = cpu.clock + 10;
        bus().onClock = [raiseAt](Quarn &q, i64 clock) {
            if (clock >= raiseAt) q.setIPL(5);
        };
        step();
        // Dropped before the next row, where the clock would already be past this raiseAt and the
        // level would rise at once.
        bus().onClock = nullptr;
        EXPECT_EQ(cpu.reg.ipl, r.latched ? 5 : 0);
    }
}

//
// DIVU, DIVS
//

TEST_F(BitTest, DivideResultsFlagsAndTiming)
{
    struct Row {
        bool isSigned;
        u32 d0;
        u16 src;
        u32 result;        // Dx afterwards (its old value on overflow)
        // The cores disagree on overflow. For 0x10000 / 2, 0x10100 / 2 and 0x10002 / 2 the
        // quotients are 0x8000, 0x8080 and 0x8001. The 68020 column expects Z, N and neither
        // beside V, which matches the low byte of the quotient, while the older cores expect N in
        // these three rows.
        u8 ccr, ccr020;    // flags with X, V and C set beforehand (X stays)
        // Overflow is cheap when the upper word of the dividend already reaches the divisor:
        // 0x7FFFFFFF / 2 ends after 16 cycles. For 0x10000 / 2 the upper word is 1, so the
        // division runs through and takes 148 on the 68000.
        int c68000, c68010; // 0: not checked
    };
    // The quotient goes to the low word and the remainder to the high word: 100 / 7 is 14 with
    // remainder 2, or 0x0002000E. The remainder takes the sign of the dividend, so -100 / 7 gives
    // -14 and -2. The quotient must fit 16 bits: -65536 / 2 = -32768 does as a signed word, 65536
    // / 2 = 32768 does not.
    const std::vector<Row> rows = {
        {false, 100, 7, 0x0002000E, 0, 0, 130, 108},
        {false, 0, 1, 0, Z, Z, 136, 0},
        {false, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF, N | V, N | V | C, 10, 8},
        {false, 0x7FFFFFFF, 0x1000, 0x7FFFFFFF, N | V, V | C, 10, 8},
        {true, u32(-100), 7, 0xFFFEFFF2, N, N, 0, 0},
        {true, u32(-65536), 2, 0x00008000, N, N, 0, 0},
        {true, 0x10000, 2, 0x10000, N | V, Z | V, 148, 118},
        {true, 0x10100, 2, 0x10100, N | V, N | V, 0, 0},
        {true, 0x10002, 2, 0x10002, N | V, V, 0, 0},
        {true, 0x80000000, 0xFFFF, 0x80000000, N | V, V, 18, 16},
        {true, 0x7FFFFFFF, 2, 0x7FFFFFFF, N | V, V, 16, 16},
        {true, 7, 0xFFFE, 0x0001FFFD, N, N, 0, 0},
    };
    for (const auto &r : rows) {
        for (int model : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << coreName(model) << (r.isSigned ? " DIVS " : " DIVU ") << r.d0
                                            << " / " << r.src);
            load(model, {u16(r.isSigned ? 0x81C1 : 0x80C1)});
            cpu.reg.d[0] = r.d0;
            cpu.reg.d[1] = r.src;
            cpu.setCCR(X | V | C);
            const i64 cycles =
                model == 3 ? call(r.isSigned ? &Quarn::execDivs<C68020, Instr::DIVS, Mode::DN, Word>
                                             : &Quarn::execDivu<C68020, Instr::DIVU, Mode::DN, Word>)
                           : step();
            EXPECT_EQ(cpu.reg.d[0], r.result);
            EXPECT_EQ(cpu.getCCR(), X | (model == 3 ? r.ccr020 : r.ccr));
            const int want = model == 0 ? r.c68000 : model == 1 ? r.c68010 : r.isSigned ? 56 : 44;
            if (want) {
                EXPECT_EQ(cycles, want);
            }
        }
    }
}

TEST_F(BitTest, DivideByZero)
{
    struct Row {
        bool isSigned;
        u32 d0;
        u8 ccr; // 68000/68010; the 68020 adds V to DIVU
    };
    // DIVU takes N and Z from the upper word of the dividend: 0x0000FFFF gives Z, 0x80000000 gives
    // N and 0x00010000 gives neither. DIVS expects Z in both of its rows, whatever the dividend.
    const std::vector<Row> rows = {
        {false, 0x0000FFFF, Z}, {false, 0x80000000, N}, {false, 0x00010000, 0},
        {true, 0x0000FFFF, Z},  {true, 0x80000000, Z},
    };
    for (const auto &r : rows) {
        for (int model : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << coreName(model) << (r.isSigned ? " DIVS " : " DIVU ") << r.d0);
            bus().exceptionsBegun.clear();
            load(model, {u16(r.isSigned ? 0x81C1 : 0x80C1)});
            cpu.reg.d[0] = r.d0;
            // The low word is 0 and the upper one is not, so a handler that tested the whole
            // register would miss the zero divisor.
            cpu.reg.d[1] = 0xFFFF0000;
            cpu.setCCR(X | N | V | C);
            const i64 cycles =
                model == 3 ? call(r.isSigned ? &Quarn::execDivs<C68020, Instr::DIVS, Mode::DN, Word>
                                             : &Quarn::execDivu<C68020, Instr::DIVU, Mode::DN, Word>)
                           : step();
            EXPECT_EQ(cpu.reg.d[0], r.d0);
            EXPECT_EQ(cpu.getCCR(), X | r.ccr | (model == 3 && !r.isSigned ? V : 0));
            EXPECT_TRUE(took(5));
            EXPECT_EQ(cpu.reg.pc, kVectorTarget);
            if (model == 3) {
                // The 68020 entry charges nothing; the handler adds cp + 38 after it.
                EXPECT_EQ(cycles, 38);
            } else {
                EXPECT_EQ(cyclesBeforeFrame(), 8);
                // Short (68000) or format 0 (68010) frame: SR, then the PC after the instruction.
                EXPECT_EQ(bus().peek32(cpu.reg.a[7] + 2), kPc + 2);
            }
        }
    }
}

//
// Bit fields (68020)
//

enum BfOp { BFTST, BFEXTU, BFCHG, BFEXTS, BFCLR, BFFFO, BFSET, BFINS };

// Handlers and cycle counts of one bit-field instruction in its Dn and (An) forms. The table index
// equals the BfOp value and bits 10-8 of the opcode, so the order is fixed: 7 makes 0xEFC0, BFINS.
struct BfForm {
    ExecHandler dn, ai;
    int costDn, costAi;
};
// In the order of the opcodes 0xE8C0-0xEFC0.
const BfForm kBf[8] = {
    {&Quarn::execBitFieldDn<C68020, Instr::BFTST, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFTST, Mode::AI, Long>, 6, 17},
    {&Quarn::execBitFieldDn<C68020, Instr::BFEXTU, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFEXTU, Mode::AI, Long>, 8, 19},
    {&Quarn::execBitFieldDn<C68020, Instr::BFCHG, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFCHG, Mode::AI, Long>, 12, 24},
    {&Quarn::execBitFieldDn<C68020, Instr::BFEXTS, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFEXTS, Mode::AI, Long>, 8, 19},
    {&Quarn::execBitFieldDn<C68020, Instr::BFCLR, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFCLR, Mode::AI, Long>, 12, 24},
    {&Quarn::execBitFieldDn<C68020, Instr::BFFFO, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFFFO, Mode::AI, Long>, 18, 32},
    {&Quarn::execBitFieldDn<C68020, Instr::BFSET, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFSET, Mode::AI, Long>, 12, 24},
    {&Quarn::execBitFieldDn<C68020, Instr::BFINS, Mode::DN, Long>,
     &Quarn::execBitFieldEa<C68020, Instr::BFINS, Mode::AI, Long>, 10, 21},
};

// A bit-by-bit model of one bit-field instruction over a bit store, field
// bit i at position offset + i, counted from the store's first bit.
struct BfModel {
    // The caller supplies the storage, so one model serves a register, where positions wrap
    // around, and memory, where they may be negative.
    std::function<bool(i64)> get;
    std::function<void(i64, bool)> set;

    // Returns the new Dr; sets n and z.
    u32 run(BfOp op, i64 offset, u32 decodedOffset, int width, u32 dr, bool &n, bool &z)
    {
        // The field is copied before anything is written, so the flags and the inversion of BFCHG
        // work from the old bits.
        std::vector<bool> f;
        for (int i = 0; i < width; i++) f.push_back(get(offset + i));
        u32 value = 0;
        // The first bit of the field becomes the most significant bit of the value. width is at
        // least 1, which f[0] below relies on.
        for (bool b : f) value = u32(u64(value) << 1 | b);
        n = f[0];
        z = value == 0;
        switch (op) {
        case BFEXTU: return value;
        // The mask is built in 64 bits because a width of 32 would shift a 32-bit one by its full
        // size, which C++ leaves undefined. For width 4 and value 0xA the result is 0xFFFFFFFA.
        case BFEXTS: return f[0] ? u32(u64(value) | ~((u64(1) << width) - 1)) : value;
        case BFFFO: {
            u32 k = 0;
            while (k < u32(width) && !f[k]) k++;
            // The offset is added as given, not reduced modulo 32: offset 40 with the first one at
            // k = 3 reports 43. In a field of zeros k ends at the width.
            return decodedOffset + k;
        }
        case BFCHG: case BFCLR: case BFSET:
            for (int i = 0; i < width; i++)
                set(offset + i, op == BFCHG ? !f[i] : op == BFSET);
            return dr;
        case BFINS: {
            // BFINS replaces the flags taken from the old field with those of the inserted bits.
            // The low width bits of dr go in, the highest of them at the field's first position.
            z = true;
            for (int i = 0; i < width; i++) {
                const bool b = (dr >> (width - 1 - i)) & 1;
                if (i == 0) n = b;
                if (b) z = false;
                set(offset + i, b);
            }
            return dr;
        }
        default: return dr;
        }
    }
};

// Random instructions go through a handler and through BfModel, and flags, Dr, operand and PC have
// to agree. Offset and width are decoded from d[] and the model works on copies, because the
// handler may overwrite the very registers that held them.
TEST_F(BitTest, BitFieldsMatchABitByBitModel)
{
    // A fixed seed gives the same cases in each run, so a failure can be repeated.
    std::mt19937 rng(20260101);
    auto pick = [&](std::initializer_list<u32> v) { return *(v.begin() + rng() % v.size()); };
    for (int opIndex = 0; opIndex < 8; opIndex++) {
        const BfOp op = BfOp(opIndex);
        for (int iter = 0; iter < 400; iter++) {
            // Odd iterations test the (A0) form and even ones the D0 form, 200 of each per
            // instruction.
            const bool memory = iter & 1;
            const bool regOffset = rng() & 1, regWidth = rng() & 1;
            const int n = 0, dr = int(rng() % 8), offReg = int(1 + rng() % 7);
            // The offset and width registers differ from each other and from D0, the operand:
            // offReg 3 pairs with D4, offReg 7 with D1. Either may still coincide with Dr.
            const int widthReg = offReg == 7 ? 1 : offReg + 1;
            u32 d[8];
            for (auto &x : d) x = u32(rng());
            const u32 immOffset = rng() % 32, immWidth = rng() % 32;
            if (regOffset) {
                // Memory offsets stay between -100 and 99 bits, so a field of 32 bits ends at bit
                // 130 at the latest and fits the 80 random bytes, which span bits -320 to 319. A
                // register operand can take arbitrary offsets, since it reduces them modulo 32.
                d[offReg] = memory ? u32(i32(rng() % 200) - 100) : pick({u32(rng()), 40, 0xFFFFFFFF, 31, 32, 0});
            }
            if (regWidth) d[widthReg] = pick({u32(rng()), 32, 33, 64, 0, 1});
            // Bits 15-12 hold Dr. Bit 11 makes bits 8-6 name an offset register and bit 5 makes
            // bits 2-0 name a width register; otherwise bits 10-6 and 4-0 hold the numbers
            // themselves.
            const u16 ext = u16(dr << 12 | (regOffset ? 0x800 | offReg << 6 : immOffset << 6) |
                                (regWidth ? 0x20 | widthReg : immWidth));
            // The width register may be Dr or Dn: decode before anything changes.
            const u32 decodedOffset = regOffset ? d[offReg] : immOffset;
            const u32 w = (regWidth ? d[widthReg] : immWidth) % 32;
            // A width of 32 does not fit the five-bit field and is encoded as 0.
            const int width = w == 0 ? 32 : int(w);
            SCOPED_TRACE(testing::Message() << "op " << opIndex << (memory ? " mem" : " reg") << " ext " << ext
                                            << " offset " << i32(decodedOffset) << " width " << width);

            load(3, {u16((memory ? 0xE8D0 : 0xE8C0) | opIndex << 8), ext});
            for (int i = 0; i < 8; i++) cpu.reg.d[i] = d[i];
            cpu.reg.a[0] = 0x5000;
            std::vector<u8> mem(80);
            for (auto &b : mem) b = u8(rng());
            for (int i = 0; i < 80; i++) bus().poke8(0x5000 - 40 + u32(i), mem[size_t(i)]);
            cpu.setCCR(X | V | C);

            u32 dn = d[n];
            BfModel model;
            if (memory) {
                model.get = [&](i64 p) {
                    // Division in C++ rounds toward zero, so negative positions are rounded down
                    // by hand: bit -1 gives -((1 + 7) / 8) = -1 and bit -9 gives -2. Adding 40
                    // maps the byte just below A0 to mem[39].
                    const i64 byte = (p >= 0 ? p / 8 : -((-p + 7) / 8)) + 40;
                    return bool((mem[size_t(byte)] >> (7 - (((p % 8) + 8) % 8))) & 1);
                };
                model.set = [&](i64 p, bool b) {
                    const i64 byte = (p >= 0 ? p / 8 : -((-p + 7) / 8)) + 40;
                    const u8 m = u8(1 << (7 - (((p % 8) + 8) % 8)));
                    mem[size_t(byte)] = b ? (mem[size_t(byte)] | m) : (mem[size_t(byte)] & ~m);
                };
            } else {
                // Position 0 is bit 31, and positions past 31 wrap to the top of the register: 33
                // is bit 30.
                model.get = [&](i64 p) { return bool((dn >> (31 - (p % 32))) & 1); };
                model.set = [&](i64 p, bool b) {
                    const u32 m = 1u << (31 - (p % 32));
                    dn = b ? dn | m : dn & ~m;
                };
            }
            bool wantN, wantZ;
            // In memory the offset register is a signed bit count from A0; for a register operand
            // its low five bits decide.
            const i64 start = memory ? i64(i32(decodedOffset)) : i64(decodedOffset & 31);
            const u32 wantDr = model.run(op, start, decodedOffset, width, d[dr], wantN, wantZ);

            const i64 cycles = call(memory ? kBf[opIndex].ai : kBf[opIndex].dn);
            EXPECT_EQ(cycles, memory ? kBf[opIndex].costAi : kBf[opIndex].costDn);
            EXPECT_EQ(cpu.getCCR(), X | (wantN ? N : 0) | (wantZ ? Z : 0));
            // These three write Dr, which may be D0 itself, so the operand is compared for the
            // other instructions alone. BFTST is among those and must leave D0 unchanged.
            if (op == BFEXTU || op == BFEXTS || op == BFFFO) {
                EXPECT_EQ(cpu.reg.d[dr], wantDr);
            } else if (!memory) {
                EXPECT_EQ(cpu.reg.d[n], dn);
            }
            if (memory) {
                // The whole window is compared, so a write outside the field fails as well.
                for (int i = 0; i < 80; i++)
                    EXPECT_EQ(bus().peek8(0x5000 - 40 + u32(i)), mem[size_t(i)]) << "byte " << i - 40;
            }
            EXPECT_EQ(cpu.reg.pc, kPc + 4);
        }
    }
}

TEST_F(BitTest, BitFieldEdgeCases)
{
    // op goes into the opcode and also indexes kBf, so the instruction word and the handler belong
    // together. Memory cases address from A0 = 0x5000.
    auto run = [&](int op, bool memory, u16 ext, u32 d0, u32 d1, u32 d2 = 0) {
        load(3, {u16((memory ? 0xE8D0 : 0xE8C0) | op << 8), ext});
        cpu.reg.d[0] = d0;
        cpu.reg.d[1] = d1;
        cpu.reg.d[2] = d2;
        cpu.reg.a[0] = 0x5000;
        return call(memory ? kBf[op].ai : kBf[op].dn);
    };
    // Offset 30, width 4: bits 1, 0, 31, 30.
    run(BFEXTU, false, 0x1000 | 30 << 6 | 4, 0x80000002, 0);
    // Bits 1 and 0 of 0x80000002 are 1 and 0, and bits 31 and 30 are 1 and 0 again, which reads
    // 1010, or 0xA.
    EXPECT_EQ(cpu.reg.d[1], 0xAu);
    EXPECT_TRUE(cpu.reg.sr.n);
    // A register offset of 40 starts at bit 23, and BFFFO reports 40 + k.
    run(BFFFO, false, 0x1000 | 0x800 | 2 << 6 | 8, 0x00100000, 0, 40);
    EXPECT_EQ(cpu.reg.d[1], 43u);
    // An all-zero field: offset + width, Z.
    run(BFFFO, false, 0x1000 | 5 << 6 | 7, 0, 0);
    EXPECT_EQ(cpu.reg.d[1], 12u);
    EXPECT_TRUE(cpu.reg.sr.z);
    EXPECT_FALSE(cpu.reg.sr.n);
    // Width 0 means 32; register widths 32 and 64 too, 33 means 1.
    run(BFEXTU, false, 0x1000, 0xDEADBEEF, 0);
    EXPECT_EQ(cpu.reg.d[1], 0xDEADBEEFu);
    // The register value is reduced modulo 32 before 0 is read as 32. 33 leaves a width of 1, the
    // top bit of 0xDEADBEEF, which is 1.
    for (auto [w, want] : {std::pair{32u, 0xDEADBEEFu}, std::pair{64u, 0xDEADBEEFu}, std::pair{33u, 1u}}) {
        run(BFEXTU, false, 0x1000 | 0x20 | 2, 0xDEADBEEF, 0, w);
        EXPECT_EQ(cpu.reg.d[1], want) << w;
    }
    // BFEXTS of one bit is 0 or -1.
    run(BFEXTS, false, 0x1000 | 1, 0x80000000, 0);
    EXPECT_EQ(cpu.reg.d[1], 0xFFFFFFFFu);
    run(BFEXTS, false, 0x1000 | 1 << 6 | 1, 0x80000000, 0);
    EXPECT_EQ(cpu.reg.d[1], 0u);
    // BFINS sets N and Z from the inserted bits, also when they equal the old field.
    run(BFINS, false, 0x1000 | 4, 0xF0000000, 0x0000000F);
    EXPECT_EQ(cpu.reg.d[0], 0xF0000000u);
    EXPECT_TRUE(cpu.reg.sr.n);
    EXPECT_FALSE(cpu.reg.sr.z);

    // Memory, register offset -1: bit 0 of the byte below the address.
    bus().poke8(0x4FFF, 0x00);
    run(BFSET, true, 0x800 | 2 << 6 | 1, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(bus().peek8(0x4FFF), 0x01);
    EXPECT_EQ(count('r', 0x4FFF), 1);
    // Offset 7, width 32 reaches a fifth byte: long read, long write, byte read, byte write.
    bus().poke32(0x5000, 0x12345678);
    bus().poke8(0x5004, 0x9A);
    run(BFCHG, true, 7 << 6, 0, 0);
    // Offset 7 leaves 25 bits of the field in the long, mask 0x01FFFFFF, and 7 bits in the fifth
    // byte, mask 0xFE.
    EXPECT_EQ(bus().peek32(0x5000), 0x12345678u ^ 0x01FFFFFFu);
    EXPECT_EQ(bus().peek8(0x5004), 0x9A ^ 0xFE);
    // Prefetches carry function code 2 and are left out, so this list shows the operand accesses
    // alone, in their order.
    std::vector<std::tuple<char, u32, int>> data;
    for (const auto &a : accesses)
        if (a.fc == 1) data.push_back({a.kind, a.addr, a.size});
    const std::vector<std::tuple<char, u32, int>> order = {
        {'r', 0x5000, 2}, {'r', 0x5002, 2}, {'w', 0x5000, 2}, {'w', 0x5002, 2}, {'r', 0x5004, 1}, {'w', 0x5004, 1}};
    EXPECT_EQ(data, order);
    // Offset 0, width 1: the whole long is read and written back.
    bus().poke32(0x5000, 0x00000001);
    run(BFSET, true, 1, 0, 0);
    EXPECT_EQ(bus().peek32(0x5000), 0x80000001u);
    EXPECT_EQ(count('w', 0x5000) + count('w', 0x5002), 2);
    // PC-relative operands are read in program space.
    load(3, {0xE9FA, 0x1008, 0x0100});
    // The displacement counts from its own word at kPc + 4, because the bit-field extension word
    // comes before it.
    bus().poke8(kPc + 4 + 0x100, 0xA5);
    call(&Quarn::execBitFieldEa<C68020, Instr::BFEXTU, Mode::DIPC, Long>);
    EXPECT_EQ(cpu.reg.d[1], 0xA5u);
    for (const auto &a : accesses) {
        if (a.addr == kPc + 0x104) {
            EXPECT_EQ(a.fc, 2);
        }
    }
}

// The bit fields charge before their closing prefetch, MULL after it: an
// interrupt raised during the charge is latched by the one and not the other.
TEST_F(BitTest, ChargeBeforeOrAfterTheClosingPrefetch020)
{
    struct Row {
        const char *name;
        std::vector<u16> words;
        ExecHandler h;
        bool latched;
    };
    const std::vector<Row> rows = {
        {"BFTST", {0xE8C0, 0x0000}, &Quarn::execBitFieldDn<C68020, Instr::BFTST, Mode::DN, Long>, true},
        {"BFINS", {0xEFD0, 0x0000}, &Quarn::execBitFieldEa<C68020, Instr::BFINS, Mode::AI, Long>, true},
        {"CAS", {0x0CD0, 0x0000}, &Quarn::execCas<C68020, Instr::CAS, Mode::AI, Word>, true},
        {"CAS2", {0x0CFC, 0x8000, 0x9000}, &Quarn::execCas2<C68020, Instr::CAS2, Mode::IM, Word>, false},
        {"MULL", {0x4C01, 0x0000}, &Quarn::execMull<C68020, Instr::MULL, Mode::DN, Long>, false},
        {"PACK", {0x8340, 0x0000}, &Quarn::execPackDn<C68020, Instr::PACK, Mode::DN, Word>, false},
        {"MULU", {0xC0C1}, &Quarn::execMulu<C68020, Instr::MULU, Mode::DN, Word>, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        load(3, r.words);
        // Both CAS2 operands share one address here, which is enough because the latched level is
        // all that is checked.
        cpu.reg.a[0] = cpu.reg.a[1] = 0x5000;
        cpu.setIPL(0);
        cpu.reg.ipl = 0;
        // The level rises the first time the clock moves. A latched 5 therefore means that the
        // charge came before the point where reg.ipl was last taken.
        bus().onClock = [](Quarn &q, i64) { q.setIPL(5); };
        call(r.h);
        bus().onClock = nullptr;
        EXPECT_EQ(cpu.reg.ipl, r.latched ? 5 : 0);
    }
}

//
// CHK2, CMP2 (68020)
//

TEST_F(BitTest, Chk2Cmp2Bounds)
{
    struct Row {
        int size;
        u32 lo, hi;
        // Index into reg.r, where the D registers come before the A registers, and at the same
        // time bits 15-12 of the extension word.
        int reg; // 0-7 D0-D7, 8-15 A0-A7
        u32 value;
        u8 ccr;
    };
    // Data registers are compared at operand size, address registers in full: 0x00010005 counts as
    // 5 in D0 and lies within 0 to 0x7FFF, in A0 it lies above. Z marks a value equal to a bound.
    // The bounds 0xFFF6 and 0x0064 form the signed range -10 to 100, so 5 is inside.
    const std::vector<Row> rows = {
        {1, 0x10, 0xF0, 0, 0x05, N | C},
        {1, 0x10, 0xF0, 0, 0xF8, N | C},
        {1, 0x10, 0xF0, 0, 0x80, 0},
        {1, 0x10, 0xF0, 0, 0x10, Z},
        {1, 0x07, 0x07, 0, 0x07, Z},
        {1, 0x07, 0x07, 0, 0x08, N | C},
        {2, 0x0000, 0x7FFF, 8, 0x00010005, N | C},
        {2, 0x0000, 0x7FFF, 0, 0x00010005, 0},
        {2, 0xFFF6, 0x0064, 0, 5, N},
        {2, 0xFFF6, 0x0064, 0, 0xFFF6, Z},
        {4, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000, N | C},
        {4, 0x00000000, 0x0000000A, 0, 0x80000000, N | V | C},
        {4, 0x00000000, 0x0000000A, 0, 0x0000000A, Z},
    };
    for (const auto &r : rows) {
        for (bool chk2 : {false, true}) {
            SCOPED_TRACE(testing::Message() << (chk2 ? "CHK2" : "CMP2") << " size " << r.size << " lo " << r.lo
                                            << " hi " << r.hi << " value " << r.value);
            bus().exceptionsBegun.clear();
            const u16 op = r.size == 1 ? 0x00D1 : r.size == 2 ? 0x02D1 : 0x04D1;
            // Both instructions use the same opcode and handler; bit 11 asks for the trap.
            load(3, {op, u16(r.reg << 12 | (chk2 ? 0x800 : 0))});
            cpu.reg.a[1] = 0x5000;
            cpu.reg.r[r.reg] = r.value;
            // The lower bound lies at A1 and the upper one follows it at a distance of the operand
            // size.
            if (r.size == 1) {
                bus().poke8(0x5000, u8(r.lo));
                bus().poke8(0x5001, u8(r.hi));
            } else if (r.size == 2) {
                bus().poke16(0x5000, u16(r.lo));
                bus().poke16(0x5002, u16(r.hi));
            } else {
                bus().poke32(0x5000, r.lo);
                bus().poke32(0x5004, r.hi);
            }
            // Starts with the five flags set, so the ones an instruction should clear are seen to
            // be cleared and X to survive.
            cpu.setCCR(X | N | Z | V | C);
            ExecHandler h = r.size == 1 ? &Quarn::execChkCmp2<C68020, Instr::CHK2, Mode::AI, Byte>
                          : r.size == 2 ? &Quarn::execChkCmp2<C68020, Instr::CHK2, Mode::AI, Word>
                                        : &Quarn::execChkCmp2<C68020, Instr::CHK2, Mode::AI, Long>;
            const i64 cycles = call(h);
            EXPECT_EQ(cpu.getCCR(), X | r.ccr);
            // C means out of bounds. Both instructions set it, and CHK2 alone goes on to the
            // exception.
            const bool traps = chk2 && (r.ccr & C);
            EXPECT_EQ(took(6), traps);
            EXPECT_EQ(cycles, traps ? 40 : 22);
            EXPECT_EQ(cpu.reg.pc, traps ? kVectorTarget : kPc + 4);
        }
    }
}

//
// CAS, CAS2 (68020)
//

TEST_F(BitTest, CompareAndSwap)
{
    // CAS.B D1,D2,(A0), unequal: Dc takes the byte.
    load(3, {0x0AD0, 0x0081});
    // The extension word 0x0081 names D2 as Du in bits 8-6 and D1 as Dc in bits 2-0.
    cpu.reg.a[0] = 0x5000;
    cpu.reg.d[1] = 0x12345678;
    cpu.reg.d[2] = 0x000000AA;
    bus().poke8(0x5000, 0x9A);
    cpu.setCCR(X);
    EXPECT_EQ(call(&Quarn::execCas<C68020, Instr::CAS, Mode::AI, Byte>), 16);
    EXPECT_EQ(cpu.reg.d[1], 0x1234569Au);
    // The flags are those of memory minus Dc: 0x9A - 0x78 = 0x22. A negative byte minus a positive
    // one has turned positive, so V is set, and there is no borrow.
    EXPECT_EQ(cpu.getCCR(), X | V);
    EXPECT_EQ(bus().peek8(0x5000), 0x9A);
    EXPECT_EQ(count('w', 0x5000), 0);

    // CAS.W equal: the low word of Du goes to memory.
    load(3, {0x0CD0, 0x0081});
    cpu.reg.a[0] = 0x5000;
    cpu.reg.d[1] = 0xFFFF1234;
    cpu.reg.d[2] = 0xABCD5678;
    bus().poke16(0x5000, 0x1234);
    cpu.setCCR(N | V | C);
    EXPECT_EQ(call(&Quarn::execCas<C68020, Instr::CAS, Mode::AI, Word>), 19);
    EXPECT_EQ(bus().peek16(0x5000), 0x5678);
    // The neighbouring word shows that a word was written and not the whole of D2.
    EXPECT_EQ(bus().peek16(0x5002), 0x0000);
    EXPECT_EQ(cpu.getCCR(), Z);

    // CAS.L -(A7) steps by 4, CAS.B (A7)+ by 2.
    load(3, {0x0EE7, 0x0081});
    call(&Quarn::execCas<C68020, Instr::CAS, Mode::PD, Long>);
    EXPECT_EQ(cpu.reg.a[7], kStack - 4);
    load(3, {0x0ADF, 0x0081});
    call(&Quarn::execCas<C68020, Instr::CAS, Mode::PI, Byte>);
    EXPECT_EQ(cpu.reg.a[7], kStack + 2);
    // (d8,An,Xn): 19 unequal.
    load(3, {0x0CF0, 0x0081, 0x0000});
    cpu.reg.a[0] = 0x5000;
    cpu.reg.d[1] = 1;
    EXPECT_EQ(call(&Quarn::execCas<C68020, Instr::CAS, Mode::IX, Word>), 19);
}

TEST_F(BitTest, CompareAndSwapTwo)
{
    // Extension words: Rn in 15-12, Du in 8-6, Dc in 2-0.
    auto setUpCas2 = [&](u16 op, u16 ext1, u16 ext2) {
        load(3, {op, ext1, ext2});
        // An Rn field of 8 or 9 means A0 or A1, so extension words starting with 0x8 and 0x9 point
        // at 0x5000 and 0x6000.
        cpu.reg.a[0] = 0x5000;
        cpu.reg.a[1] = 0x6000;
    };
    // CAS2.L, first unequal: both compare registers loaded, flags of the first.
    setUpCas2(0x0EFC, u16(0x8000 | 2 << 6 | 0), u16(0x9000 | 3 << 6 | 1));
    // The first pair fails with 4 - 5 = -1, hence N and C. The second pair matches, and loading
    // its operand leaves D1 with the value it already had.
    cpu.reg.d[0] = 5;
    cpu.reg.d[1] = 0x22222222;
    bus().poke32(0x5000, 4);
    bus().poke32(0x6000, 0x22222222);
    EXPECT_EQ(call(&Quarn::execCas2<C68020, Instr::CAS2, Mode::IM, Long>), 12);
    EXPECT_EQ(cpu.reg.d[0], 4u);
    EXPECT_EQ(cpu.reg.d[1], 0x22222222u);
    EXPECT_EQ(cpu.getCCR(), N | C);
    EXPECT_EQ(cpu.reg.pc, kPc + 6);

    // CAS2.W, first equal, second unequal: flags of the second.
    setUpCas2(0x0CFC, u16(0x8000 | 2 << 6 | 0), u16(0x9000 | 3 << 6 | 1));
    cpu.reg.d[0] = 0xAAAA0007;
    cpu.reg.d[1] = 0xBBBB0001;
    bus().poke16(0x5000, 0x0007);
    bus().poke16(0x6000, 0x0003);
    call(&Quarn::execCas2<C68020, Instr::CAS2, Mode::IM, Word>);
    // The word-sized load leaves the upper halves of D0 and D1 alone. The second comparison is 3 -
    // 1 = 2, which sets no flag.
    EXPECT_EQ(cpu.reg.d[0], 0xAAAA0007u);
    EXPECT_EQ(cpu.reg.d[1], 0xBBBB0003u);
    EXPECT_EQ(cpu.getCCR(), 0);
    EXPECT_EQ(count('w', 0x5000) + count('w', 0x6000), 0);

    // Both equal, Rn1 = Rn2: the second write wins.
    setUpCas2(0x0CFC, u16(0x8000 | 2 << 6 | 0), u16(0x8000 | 3 << 6 | 1));
    // Both comparisons have to succeed, which requires both reads to come before the first write.
    // 0x2222 is stored and then overwritten by 0x3333 at the same address.
    cpu.reg.d[0] = 0x0011;
    cpu.reg.d[1] = 0x0011;
    cpu.reg.d[2] = 0x2222;
    cpu.reg.d[3] = 0x3333;
    bus().poke16(0x5000, 0x0011);
    EXPECT_EQ(call(&Quarn::execCas2<C68020, Instr::CAS2, Mode::IM, Word>), 15);
    EXPECT_EQ(bus().peek16(0x5000), 0x3333);
    EXPECT_EQ(count('w', 0x5000), 2);
    EXPECT_TRUE(cpu.reg.sr.z);

    // Dc1 = Dc2 on a mismatch ends with operand 2.
    setUpCas2(0x0EFC, u16(0x8000 | 0), u16(0x9000 | 0));
    // D0 is the compare register of both pairs, so it takes 2 and then 3 as the operands are
    // loaded in order.
    cpu.reg.d[0] = 1;
    bus().poke32(0x5000, 2);
    bus().poke32(0x6000, 3);
    call(&Quarn::execCas2<C68020, Instr::CAS2, Mode::IM, Long>);
    EXPECT_EQ(cpu.reg.d[0], 3u);
}

//
// PACK, UNPK (68020)
//

TEST_F(BitTest, PackAndUnpack)
{
    load(3, {0x8340, 0x0000});
    // The low digits of the two bytes are joined: 0x0304 becomes 0x34, which replaces the low byte
    // of D1 alone.
    cpu.reg.d[0] = 0x0304;
    cpu.reg.d[1] = 0xAABBCCDD;
    EXPECT_EQ(call(&Quarn::execPackDn<C68020, Instr::PACK, Mode::DN, Word>), 6);
    EXPECT_EQ(cpu.reg.d[1], 0xAABBCC34u);
    // The adjustment is added first; a carry out of the low byte reaches the high digit.
    load(3, {0x8340, 0x0001});
    // 0x03FF + 1 = 0x0400, whose digits are 4 and 0. Without the carry into the upper byte the
    // result would be 0x30.
    cpu.reg.d[0] = 0x03FF;
    call(&Quarn::execPackDn<C68020, Instr::PACK, Mode::DN, Word>);
    EXPECT_EQ(cpu.reg.d[1] & 0xFF, 0x40u);

    load(3, {0x8380, 0x3030});
    // 0x12 spreads to 0x0102, and adding 0x3030 makes 0x3132, the ASCII characters 1 and 2.
    cpu.reg.d[0] = 0x12;
    cpu.reg.d[1] = 0xAABBCCDD;
    EXPECT_EQ(call(&Quarn::execUnpkDn<C68020, Instr::PACK, Mode::DN, Word>), 8);
    EXPECT_EQ(cpu.reg.d[1], 0xAABB3132u);

    // PACK -(A0),-(A1): the first byte is read before the adjustment word.
    load(3, {0x8348, 0x0000});
    // Each address is lowered before its use, so the source bytes come from 0x5001 and then from
    // 0x5000. They form 0x0708, which packs to 0x78.
    cpu.reg.a[0] = 0x5002;
    cpu.reg.a[1] = 0x6001;
    bus().poke8(0x5000, 0x07);
    bus().poke8(0x5001, 0x08);
    EXPECT_EQ(call(&Quarn::execPackPd<C68020, Instr::PACK, Mode::PD, Word>), 13);
    EXPECT_EQ(bus().peek8(0x6000), 0x78);
    EXPECT_EQ(cpu.writeBuffer, 0x0078);
    EXPECT_EQ(cpu.reg.a[0], 0x5000u);
    EXPECT_EQ(cpu.reg.a[1], 0x6000u);
    ASSERT_GE(accesses.size(), 3u);
    EXPECT_EQ(accesses[0].addr, 0x5001u);
    EXPECT_EQ(accesses[1].addr, kPc + 4);
    EXPECT_EQ(accesses[2].addr, 0x5000u);

    // UNPK -(A0),-(A1): the high digit at the lower address.
    load(3, {0x8388, 0x3030});
    cpu.reg.a[0] = 0x5001;
    cpu.reg.a[1] = 0x6002;
    // 0x47 spreads to 0x0407, and the adjustment makes it 0x3437.
    bus().poke8(0x5000, 0x47);
    EXPECT_EQ(call(&Quarn::execUnpkPd<C68020, Instr::UNPK, Mode::PD, Word>), 13);
    EXPECT_EQ(bus().peek16(0x6000), 0x3437);

    // On A7: PACK and UNPK each lower it by 4.
    load(3, {0x8F4F, 0x0000});
    call(&Quarn::execPackPd<C68020, Instr::PACK, Mode::PD, Word>);
    EXPECT_EQ(cpu.reg.a[7], kStack - 4);
    load(3, {0x8F8F, 0x0000});
    call(&Quarn::execUnpkPd<C68020, Instr::UNPK, Mode::PD, Word>);
    EXPECT_EQ(cpu.reg.a[7], kStack - 4);
}

//
// MULL, DIVL (68020)
//

TEST_F(BitTest, LongMultiply)
{
    struct Row {
        u16 ext; // Dl = D0, Dh = D2
        u32 d0, d1, d2;
        u32 wantD0, wantD2;
        u8 ccr;
    };
    // Bit 10 of ext asks for the 64-bit product in D2:D0 and bit 11 for signed operands. Without
    // bit 10, D2 keeps its 7 and V reports a product that does not fit: 0x10000 * 0x8000 = 2^31 is
    // too large for a signed long, 0x10000 * -0x8000 = -2^31 still fits.
    const std::vector<Row> rows = {
        {0x0402, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 0xFFFFFFFE, N},
        {0x0002, 0x10000, 0x10000, 7, 0, 7, Z | V},
        {0x0802, 0x10000, 0x8000, 7, 0x80000000, 7, N | V},
        {0x0802, 0x10000, 0xFFFF8000, 7, 0x80000000, 7, N},
        {0x0C02, 0xFFFFFFFF, 2, 7, 0xFFFFFFFE, 0xFFFFFFFF, N},
        {0x0C02, 0, 0x1234, 7, 0, 0, Z},
        {0x8402 | 0x01F8, 3, 5, 0, 15, 0, 0}, // bits 15 and 9-3 are ignored
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "ext " << r.ext);
        load(3, {0x4C01, r.ext});
        cpu.reg.d[0] = r.d0;
        cpu.reg.d[1] = r.d1;
        cpu.reg.d[2] = r.d2;
        cpu.setCCR(X | C);
        EXPECT_EQ(call(&Quarn::execMull<C68020, Instr::MULL, Mode::DN, Long>), 43);
        EXPECT_EQ(cpu.reg.d[0], r.wantD0);
        EXPECT_EQ(cpu.reg.d[2], r.wantD2);
        EXPECT_EQ(cpu.getCCR(), X | r.ccr);
    }
    // MULS.L 64 with Dh = Dl keeps the high half.
    load(3, {0x4C01, 0x0C00});
    // -1 * 2 = -2 has the halves 0xFFFFFFFF and 0xFFFFFFFE. Both are meant for D0, and the high
    // one must be what remains.
    cpu.reg.d[0] = 0xFFFFFFFF;
    cpu.reg.d[1] = 2;
    call(&Quarn::execMull<C68020, Instr::MULL, Mode::DN, Long>);
    EXPECT_EQ(cpu.reg.d[0], 0xFFFFFFFFu);
    // #imm reads a long and costs 47.
    load(3, {0x4C3C, 0x0000, 0x0001, 0x0000});
    cpu.reg.d[0] = 3;
    EXPECT_EQ(call(&Quarn::execMull<C68020, Instr::MULL, Mode::IM, Long>), 47);
    EXPECT_EQ(cpu.reg.d[0], 0x30000u);
    EXPECT_EQ(cpu.reg.pc, kPc + 8);
}

TEST_F(BitTest, LongDivide)
{
    struct Row {
        u16 ext; // Dq = D0, Dr = D2
        u32 d0, d2, divisor;
        u32 wantD0, wantD2;
        u8 ccr; // X, N, Z, V, C all set beforehand (X stays)
    };
    // Bit 10 of ext makes D2:D0 a 64-bit dividend and bit 11 makes the division signed. 2^32 / 2 =
    // 2^31 fits an unsigned quotient but not a signed one, so the same numbers succeed with 0x0402
    // and overflow with 0x0C02. On overflow D0 and D2 keep what they held.
    const std::vector<Row> rows = {
        {0x0002, 100, 0, 7, 14, 2, 0},
        {0x0002, 3, 0, 7, 0, 3, Z},
        {0x0402, 0x00000000, 0x00000001, 1, 0, 1, Z | V},               // unsigned 64 overflow
        {0x0402, 0x00000000, 0x00000001, 2, 0x80000000, 0, N},
        {0x0C02, 0x00000000, 0x80000000, 0xFFFFFFFF, 0, 0x80000000, Z | V}, // -2^63 / -1
        {0x0802, u32(-7), 0, 2, u32(-3), u32(-1), N},
        {0x0802, 0x80000000, 5, 0xFFFFFFFF, 0x80000000, 5, V},          // -2^31 / -1
        {0x0C02, 0x00000000, 0x00000001, 2, 0, 1, Z | V},               // +2^31 does not fit
        {0x0C02, u32(-10), 0xFFFFFFFF, 3, u32(-3), u32(-1), N},
        {0x0800, u32(-7), 0, 2, u32(-3), 0, N},                        // Dr = Dq: the quotient stays
        {0x89FA, u32(-7), 0, 2, u32(-3), u32(-1), N},                   // bits 15 and 9-3 ignored
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "ext " << r.ext << " " << r.d2 << ":" << r.d0 << " / " << r.divisor);
        bus().exceptionsBegun.clear();
        load(3, {0x4C41, r.ext});
        cpu.reg.d[0] = r.d0;
        cpu.reg.d[1] = r.divisor;
        cpu.reg.d[2] = r.d2;
        cpu.setCCR(X | N | Z | V | C);
        EXPECT_EQ(call(&Quarn::execDivl<C68020, Instr::DIVL, Mode::DN, Long>), 84);
        EXPECT_EQ(cpu.reg.d[0], r.wantD0);
        EXPECT_EQ(cpu.reg.d[2], r.wantD2);
        EXPECT_EQ(cpu.getCCR(), X | r.ccr);
        // Overflow is reported through V, without the zero-divide exception, and costs the same 84
        // cycles as a completed division.
        EXPECT_FALSE(took(5));
    }
}

TEST_F(BitTest, LongDivideByZero)
{
    for (bool isSigned : {false, true}) {
        SCOPED_TRACE(isSigned ? "DIVS.L" : "DIVU.L");
        bus().exceptionsBegun.clear();
        load(3, {0x4C41, u16(isSigned ? 0x0802 : 0x0002)});
        cpu.reg.d[0] = 0x80000000;
        cpu.reg.d[1] = 0;
        cpu.reg.d[2] = 0x1234;
        cpu.setCCR(X | C);
        // The same charge as for the word divisions by zero. D0 and D2 must come through
        // unchanged, as the checks below show.
        EXPECT_EQ(call(&Quarn::execDivl<C68020, Instr::DIVL, Mode::DN, Long>), 38);
        EXPECT_TRUE(took(5));
        EXPECT_EQ(cpu.reg.d[0], 0x80000000u);
        EXPECT_EQ(cpu.reg.d[2], 0x1234u);
        // Unsigned: V = 1, N from Dq; signed: V left alone, Z = 1.
        EXPECT_EQ(cpu.getCCR(), isSigned ? (X | Z) : (X | N | V));
    }
}

TEST_F(BitTest, SignedDivisionHelpersNeverTrap)
{
    // Dividing the lowest integer by -1 is undefined in C++ and stops the program on some hosts,
    // so the helpers have to recognize it beforehand and return false. q still being 1 after two
    // refusals shows that they leave it alone then.
    u32 q = 1, r = 2;
    EXPECT_FALSE(Quarn::divlsQuarn(u32(0x80000000), u32(0xFFFFFFFF), q, r));
    EXPECT_FALSE(Quarn::divlsQuarn(u64(0x8000000000000000), u32(0xFFFFFFFF), q, r));
    EXPECT_EQ(q, 1u);
    EXPECT_TRUE(Quarn::divlsQuarn(u32(-7), u32(2), q, r));
    EXPECT_EQ(q, u32(-3));
    EXPECT_EQ(r, u32(-1));
    // -2^31 * 3 needs the 64-bit overload, and its quotient -2^31 is the lowest that fits. The
    // quotient 2^31 in the last check is one past the highest.
    EXPECT_TRUE(Quarn::divlsQuarn(u64(i64(-0x80000000LL) * 3), u32(3), q, r));
    EXPECT_EQ(q, 0x80000000u);
    EXPECT_FALSE(Quarn::divlsQuarn(u64(0x80000000), u32(1), q, r));
}

//
// 68020 forms as the GNU assembler encodes them (m68k-linux-gnu-as -m68020;
// the words are its output for the source in each row).
//

TEST_F(BitTest, AssembledForms020)
{
    struct Row {
        const char *source;
        std::vector<u16> words;
        ExecHandler h;
        // Runs after load() and after A0 = 0x5000 and A1 = 0x6000 are set, so it can overwrite
        // them, as the cmp2.w row does with A0.
        std::function<void(Quarn &)> before;
        std::function<void(Quarn &)> check;
    };
    auto &b = bus();
    const std::vector<Row> rows = {
        {"bfextu %d0{#4:#8},%d1", {0xE9C0, 0x1108}, &Quarn::execBitFieldDn<C68020, Instr::BFEXTU, Mode::DN, Long>,
         [](Quarn &q) { q.reg.d[0] = 0x12345678; },
         [](Quarn &q) { EXPECT_EQ(q.reg.d[1], 0x23u); }},
        {"bfins %d2,(%a0){%d3:#12}", {0xEFD0, 0x28CC}, &Quarn::execBitFieldEa<C68020, Instr::BFINS, Mode::AI, Long>,
         [&](Quarn &q) {
             // An offset of -4 bits starts in the low half of the byte below A0. The digits A, B
             // and C land in 0x4FFF and 0x5000, giving 0xFA and 0xBC, and 0x5001 lies outside the
             // 12 bits.
             q.reg.d[2] = 0xABC;
             q.reg.d[3] = u32(-4);
             b.poke8(0x4FFF, 0xF0);
             b.poke8(0x5000, 0x00);
             b.poke8(0x5001, 0xFF);
         },
         [&](Quarn &q) {
             EXPECT_EQ(b.peek8(0x4FFF), 0xFA);
             EXPECT_EQ(b.peek8(0x5000), 0xBC);
             EXPECT_EQ(b.peek8(0x5001), 0xFF);
             EXPECT_TRUE(q.reg.sr.n);
         }},
        {"bfffo (%a0){#3:#20},%d4", {0xEDD0, 0x40D4}, &Quarn::execBitFieldEa<C68020, Instr::BFFFO, Mode::AI, Long>,
         [&](Quarn &) { b.poke8(0x5001, 0x04); },
         [](Quarn &q) { EXPECT_EQ(q.reg.d[4], 13u); }},
        {"bfchg %d5{%d6:%d7}", {0xEAC5, 0x09A7}, &Quarn::execBitFieldDn<C68020, Instr::BFCHG, Mode::DN, Long>,
         [](Quarn &q) {
             // Offset 30 and width 4 wrap around the register, so bits 1, 0, 31 and 30 flip. Z
             // comes from the field before the change, which was 0.
             q.reg.d[5] = 0;
             q.reg.d[6] = 30;
             q.reg.d[7] = 4;
         },
         [](Quarn &q) {
             EXPECT_EQ(q.reg.d[5], 0xC0000003u);
             EXPECT_TRUE(q.reg.sr.z);
         }},
        {"bfexts 8(%a0){#30:#6},%d1", {0xEBE8, 0x1786, 0x0008},
         &Quarn::execBitFieldEa<C68020, Instr::BFEXTS, Mode::DI, Long>,
         [&](Quarn &) {
             // The field starts 30 bits after 0x5008, at the last two bits of byte 0x500B. The
             // bits 10 from there and 1111 from 0x500C make 101111, which is -17 in six bits.
             b.poke8(0x500B, 0x02);
             b.poke8(0x500C, 0xF0);
         },
         [](Quarn &q) { EXPECT_EQ(q.reg.d[1], u32(-17)); }},
        {"bftst (%a0){%d1:#0}", {0xE8D0, 0x0840}, &Quarn::execBitFieldEa<C68020, Instr::BFTST, Mode::AI, Long>,
         [&](Quarn &q) {
             // Offset -8 and width 32 cover the bytes 0x4FFF to 0x5002. The set bit at 0x5003 lies
             // just beyond and must not clear Z, as it would if the offset were ignored.
             q.reg.d[1] = u32(-8);
             b.poke8(0x5003, 0x80);
         },
         [](Quarn &q) { EXPECT_TRUE(q.reg.sr.z); }},
        {"cas.w %d1,%d2,(%a0)", {0x0CD0, 0x0081}, &Quarn::execCas<C68020, Instr::CAS, Mode::AI, Word>,
         [&](Quarn &q) {
             q.reg.d[1] = 0x1234;
             q.reg.d[2] = 0x9876;
             b.poke16(0x5000, 0x1234);
         },
         [&](Quarn &) { EXPECT_EQ(b.peek16(0x5000), 0x9876); }},
        {"cas2.l %d0:%d1,%d2:%d3,(%a0):(%a1)", {0x0EFC, 0x8080, 0x90C1},
         &Quarn::execCas2<C68020, Instr::CAS2, Mode::IM, Long>,
         [&](Quarn &q) {
             q.reg.d[0] = 10;
             q.reg.d[1] = 11;
             q.reg.d[2] = 20;
             q.reg.d[3] = 21;
             b.poke32(0x5000, 10);
             b.poke32(0x6000, 11);
         },
         [&](Quarn &) {
             EXPECT_EQ(b.peek32(0x5000), 20u);
             EXPECT_EQ(b.peek32(0x6000), 21u);
         }},
        {"chk2.b (%a1),%d0", {0x00D1, 0x0800}, &Quarn::execChkCmp2<C68020, Instr::CHK2, Mode::AI, Byte>,
         [&](Quarn &q) {
             q.reg.d[0] = 0x30;
             b.poke8(0x6000, 0x10);
             b.poke8(0x6001, 0x20);
         },
         [&](Quarn &q) {
             EXPECT_TRUE(q.reg.sr.c);
             EXPECT_EQ(q.reg.pc, kVectorTarget);
         }},
        {"cmp2.w (%a1),%a0", {0x02D1, 0x8000}, &Quarn::execChkCmp2<C68020, Instr::CHK2, Mode::AI, Word>,
         [&](Quarn &q) {
             q.reg.a[0] = 0x00010005;
             b.poke16(0x6000, 0x0000);
             b.poke16(0x6002, 0x7FFF);
         },
         [](Quarn &q) {
             EXPECT_TRUE(q.reg.sr.c);
             EXPECT_EQ(q.reg.pc, kPc + 4);
         }},
        {"chk.l %d1,%d0", {0x4101}, &Quarn::execChk<C68020, Instr::CHK, Mode::DN, Long>,
         [](Quarn &q) {
             q.reg.d[0] = 0x80000000;
             q.reg.d[1] = 5;
         },
         [](Quarn &q) {
             EXPECT_TRUE(q.reg.sr.n);
             EXPECT_EQ(q.reg.pc, kVectorTarget);
         }},
        {"pack %d0,%d1,#0", {0x8340, 0x0000}, &Quarn::execPackDn<C68020, Instr::PACK, Mode::DN, Word>,
         [](Quarn &q) { q.reg.d[0] = 0x0506; },
         [](Quarn &q) { EXPECT_EQ(q.reg.d[1] & 0xFF, 0x56u); }},
        {"unpk -(%a0),-(%a1),#0x3030", {0x8388, 0x3030}, &Quarn::execUnpkPd<C68020, Instr::UNPK, Mode::PD, Word>,
         [&](Quarn &) { b.poke8(0x4FFF, 0x29); },
         [&](Quarn &q) {
             // A1 steps down by two to 0x5FFE, and A0 by one to 0x4FFF, where 0x29 was placed.
             // That byte spreads to 0x0209, and adding 0x3030 makes 0x3239.
             EXPECT_EQ(q.reg.a[1], 0x5FFEu);
             EXPECT_EQ(b.peek16(0x5FFE), 0x3239);
         }},
        {"mulu.l %d1,%d2:%d0", {0x4C01, 0x0402}, &Quarn::execMull<C68020, Instr::MULL, Mode::DN, Long>,
         [](Quarn &q) { q.reg.d[0] = q.reg.d[1] = 0x10000; },
         [](Quarn &q) {
             EXPECT_EQ(q.reg.d[2], 1u);
             EXPECT_EQ(q.reg.d[0], 0u);
         }},
        {"muls.l #5,%d0", {0x4C3C, 0x0800, 0x0000, 0x0005}, &Quarn::execMull<C68020, Instr::MULL, Mode::IM, Long>,
         [](Quarn &q) { q.reg.d[0] = u32(-3); },
         [](Quarn &q) { EXPECT_EQ(q.reg.d[0], u32(-15)); }},
        {"divs.l %d1,%d2:%d0", {0x4C41, 0x0C02}, &Quarn::execDivl<C68020, Instr::DIVL, Mode::DN, Long>,
         [](Quarn &q) {
             // D2:D0 holds -100 in 64 bits, so D2 is filled with the sign. -100 / 7 is -14 with
             // remainder -2.
             q.reg.d[2] = 0xFFFFFFFF;
             q.reg.d[0] = u32(-100);
             q.reg.d[1] = 7;
         },
         [](Quarn &q) {
             EXPECT_EQ(q.reg.d[0], u32(-14));
             EXPECT_EQ(q.reg.d[2], u32(-2));
         }},
        {"divul.l %d1,%d2:%d0", {0x4C41, 0x0002}, &Quarn::execDivl<C68020, Instr::DIVL, Mode::DN, Long>,
         [](Quarn &q) {
             q.reg.d[0] = 100;
             q.reg.d[1] = 7;
         },
         [](Quarn &q) {
             EXPECT_EQ(q.reg.d[0], 14u);
             EXPECT_EQ(q.reg.d[2], 2u);
         }},
        {"divu.l %d1,%d0", {0x4C41, 0x0000}, &Quarn::execDivl<C68020, Instr::DIVL, Mode::DN, Long>,
         [](Quarn &q) {
             q.reg.d[0] = 100;
             q.reg.d[1] = 7;
         },
         [](Quarn &q) { EXPECT_EQ(q.reg.d[0], 14u); }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.source);
        bus().clear();
        SetUp();
        load(3, r.words);
        cpu.reg.a[0] = 0x5000;
        cpu.reg.a[1] = 0x6000;
        r.before(cpu);
        call(r.h);
        r.check(cpu);
        // Every word of the instruction is consumed (unless it trapped).
        if (cpu.reg.pc != kVectorTarget) {
            // An extension word read twice or left out would show in the PC, and a missing
            // prefetch in queue.ird.
            EXPECT_EQ(cpu.reg.pc, kPc + 2 * u32(r.words.size()));
            EXPECT_EQ(cpu.queue.ird, 0x4E71);
        }
    }
}

//
// Decoder tables of the 68000 and 68010
//

TEST_F(BitTest, RegistrationsCoverTheirOpcodes)
{
    // Each row: the opcodes a registration covers, by fixed bits and the
    // effective-address fields it accepts, and their number in the table.
    struct Row {
        const char *name;
        // An opcode falls under the row when op & mask equals value and its low six bits, mode and
        // register, are in modes.
        u16 mask, value;
        std::vector<int> modes; // 0-6 with any register; 7x for mode 7 register x
        int opcodes;
    };
    // memAlt lists the alterable memory modes, without Dn, An, PC-relative and immediate. BTST
    // does not write its operand and takes PC-relative ones as well; 74, the immediate, is added
    // to the Dx form but not to the #n form.
    const std::vector<int> dn = {0}, memAlt = {2, 3, 4, 5, 6, 70, 71};
    std::vector<int> btstDx = memAlt, btstIm = memAlt, data = {0, 2, 3, 4, 5, 6, 70, 71, 72, 73, 74};
    btstDx.insert(btstDx.end(), {72, 73, 74});
    btstIm.insert(btstIm.end(), {72, 73});
    // The counts follow from the fields. memAlt accepts 5 * 8 + 2 = 42 operand codes, and 8
    // registers Dx make 336. data accepts 8 + 40 + 5 = 53, which makes 424. Scc has 16 conditions
    // in place of Dx, so 16 * 42 = 672.
    const std::vector<Row> rows = {
        {"BCHG Dx,Dy", 0xF1C0, 0x0140, dn, 64},     {"BCHG Dx,<ea>", 0xF1C0, 0x0140, memAlt, 336},
        {"BCLR Dx,Dy", 0xF1C0, 0x0180, dn, 64},     {"BCLR Dx,<ea>", 0xF1C0, 0x0180, memAlt, 336},
        {"BSET Dx,Dy", 0xF1C0, 0x01C0, dn, 64},     {"BSET Dx,<ea>", 0xF1C0, 0x01C0, memAlt, 336},
        {"BTST Dx,Dy", 0xF1C0, 0x0100, dn, 64},     {"BTST Dx,<ea>", 0xF1C0, 0x0100, btstDx, 360},
        {"BCHG #,Dy", 0xFFC0, 0x0840, dn, 8},       {"BCHG #,<ea>", 0xFFC0, 0x0840, memAlt, 42},
        {"BCLR #,Dy", 0xFFC0, 0x0880, dn, 8},       {"BCLR #,<ea>", 0xFFC0, 0x0880, memAlt, 42},
        {"BSET #,Dy", 0xFFC0, 0x08C0, dn, 8},       {"BSET #,<ea>", 0xFFC0, 0x08C0, memAlt, 42},
        {"BTST #,Dy", 0xFFC0, 0x0800, dn, 8},       {"BTST #,<ea>", 0xFFC0, 0x0800, btstIm, 44},
        {"CHK", 0xF1C0, 0x4180, data, 424},         {"DIVS", 0xF1C0, 0x81C0, data, 424},
        {"DIVU", 0xF1C0, 0x80C0, data, 424},        {"MULS", 0xF1C0, 0xC1C0, data, 424},
        {"MULU", 0xF1C0, 0xC0C0, data, 424},        {"Scc Dn", 0xF0C0, 0x50C0, dn, 128},
        {"Scc <ea>", 0xF0C0, 0x50C0, memAlt, 672},  {"TAS Dn", 0xFFC0, 0x4AC0, dn, 8},
        {"TAS <ea>", 0xFFC0, 0x4AC0, memAlt, 42},
    };
    auto accepts = [](const std::vector<int> &modes, u16 op) {
        // For modes 0 to 6 the register does not matter. Mode 7 uses it as a subtype, written 70 +
        // r: 0x4AF9 has mode 7 and register 1, so it matches 71.
        const int m = (op >> 3) & 7, r = op & 7;
        for (int x : modes)
            if (m < 7 ? x == m : x == 70 + r) return true;
        return false;
    };
    for (int model : {0, 1}) {
        SCOPED_TRACE(coreName(model));
        cpu.setModel(model);
        const ExecHandler illegal = model == 0 ? &Quarn::execIllegal<C68000, Instr::ILLEGAL, Mode::IP, Unsized>
                                               : &Quarn::execIllegal<C68010, Instr::ILLEGAL, Mode::IP, Unsized>;
        int total = 0;
        for (const auto &r : rows) {
            // n counts the opcodes the row describes, registered those that reach a handler other
            // than the illegal one. Comparing both with the listed number separates a mistake in
            // the row from a missing registration.
            int n = 0, registered = 0;
            for (int op = 0; op < 65536; op++) {
                if ((op & r.mask) != r.value || !accepts(r.modes, u16(op))) continue;
                n++;
                registered += cpu.exec[op] != illegal;
                EXPECT_EQ(cpu.loop[op], nullptr) << r.name << " " << op;
            }
            EXPECT_EQ(n, r.opcodes) << r.name;
            EXPECT_EQ(registered, r.opcodes) << r.name;
            total += registered;
        }
        // Sum of the rows: 1826 for the bit instructions, 2120 for CHK and the word
        // multiplications and divisions, 800 for Scc and 50 for TAS.
        EXPECT_EQ(total, 4796);

        // Spot checks of the instance an opcode reaches.
        auto is = [&](u16 op, ExecHandler h) { return cpu.exec[op] == h; };
        // The counts above accept a wrong handler as long as it is not the illegal one, so some
        // opcodes are compared with the exact instance. The core is a template argument, so each
        // model needs pointers of its own.
        if (model == 0) {
            EXPECT_TRUE(is(0x013C, &Quarn::execBitDxEa<C68000, Instr::BTST, Mode::IM, Byte>));
            EXPECT_TRUE(is(0x083A, &Quarn::execBitImEa<C68000, Instr::BTST, Mode::DIPC, Byte>));
            EXPECT_TRUE(is(0x0F40, &Quarn::execBitDxDy<C68000, Instr::BCHG, Mode::DN, Byte>));
            EXPECT_TRUE(is(0x52D0, &Quarn::execSccEa<C68000, Instr::SHI, Mode::AI, Byte>));
            EXPECT_TRUE(is(0x5FF9, &Quarn::execSccEa<C68000, Instr::SLE, Mode::AL, Byte>));
            EXPECT_TRUE(is(0x50C7, &Quarn::execSccRg<C68000, Instr::ST, Mode::DN, Byte>));
            EXPECT_TRUE(is(0x51C0, &Quarn::execSccRg<C68000, Instr::SF, Mode::DN, Byte>));
            EXPECT_TRUE(is(0x81FC, &Quarn::execDivs<C68000, Instr::DIVS, Mode::IM, Word>));
            EXPECT_TRUE(is(0xC0FB, &Quarn::execMulu<C68000, Instr::MULU, Mode::IXPC, Word>));
            EXPECT_TRUE(is(0x4FBA, &Quarn::execChk<C68000, Instr::CHK, Mode::DIPC, Word>));
            EXPECT_TRUE(is(0x4AF9, &Quarn::execTasEa<C68000, Instr::TAS, Mode::AL, Byte>));
        } else {
            EXPECT_TRUE(is(0x0190, &Quarn::execBitDxEa<C68010, Instr::BCLR, Mode::AI, Byte>));
            EXPECT_TRUE(is(0x5EE8, &Quarn::execSccEa<C68010, Instr::SGT, Mode::DI, Byte>));
            EXPECT_TRUE(is(0x80C1, &Quarn::execDivu<C68010, Instr::DIVU, Mode::DN, Word>));
        }
        // Forms these instructions do not have stay away from them.
        for (u16 op : {u16(0x083C), u16(0x087C), u16(0x08FA), u16(0x01FA), u16(0x4AFC), u16(0x4AFA),
                       u16(0x4188), u16(0x50FA), u16(0x50FC), u16(0xC0C8), u16(0x81C8)}) {
            // These opcodes lie next to registered ones. 0x083C is BTST #n with an immediate
            // operand and 0x4188 is CHK with an address register: both match the fixed bits of a
            // row but not its modes.
            EXPECT_TRUE(cpu.exec[op] == illegal) << op;
        }
    }
}

// With every family registered, the tables hold exactly what the decoder
// design lays down.
TEST_F(BitTest, DecoderTableTotals)
{
    struct Row {
        int model;
        int registered, illegal, loop;
    };
    // The four groups fill the table: 45815 + 11529 + 4096 + 4096 = 65536, and 46008 + 11336 +
    // 8192 for the 68010. An opcode that gains a handler moves from illegal to registered, so both
    // numbers have to change together.
    for (const Row r : {Row{0, 45815, 11529, 11008}, Row{1, 46008, 11336, 11008}}) {
        SCOPED_TRACE(coreName(r.model));
        cpu.setModel(r.model);
        const ExecHandler illegal = r.model == 0 ? &Quarn::execIllegal<C68000, Instr::ILLEGAL, Mode::IP, Unsized>
                                                 : &Quarn::execIllegal<C68010, Instr::ILLEGAL, Mode::IP, Unsized>;
        const ExecHandler lineA = r.model == 0 ? &Quarn::execLineA<C68000, Instr::LINE_A, Mode::IP, Unsized>
                                               : &Quarn::execLineA<C68010, Instr::LINE_A, Mode::IP, Unsized>;
        const ExecHandler lineF = r.model == 0 ? &Quarn::execLineF<C68000, Instr::LINE_F, Mode::IP, Unsized>
                                               : &Quarn::execLineF<C68010, Instr::LINE_F, Mode::IP, Unsized>;
        int ill = 0, a = 0, f = 0, other = 0, loops = 0;
        for (int op = 0; op < 65536; op++) {
            const ExecHandler h = cpu.exec[op];
            // The chain puts an opcode into exactly one group. loops is counted apart from it,
            // because it comes from a second table with the same index.
            if (h == illegal) ill++;
            else if (h == lineA) a++;
            else if (h == lineF) f++;
            else other++;
            loops += cpu.loop[op] != nullptr;
        }
        // Opcodes whose first hexadecimal digit is A, or F in the next check: 16 * 16 * 16 = 4096
        // of each.
        EXPECT_EQ(a, 4096);
        EXPECT_EQ(f, 4096);
        EXPECT_EQ(ill, r.illegal);
        EXPECT_EQ(other, r.registered);
        EXPECT_EQ(loops, r.loop);
    }
}

} // namespace
