// Bit, Scc, TAS, CHK, multiply and divide instructions on the three cores,
// and the 68020 extensions (bit fields, CHK2/CMP2, CAS/CAS2, PACK/UNPK,
// MULL/DIVL). The 68000 and 68010 run through the decoder tables; the 68020
// handlers are called directly, as its own table builder will call them.
#include "TestBus.h"

#include "QuarnExecBit.ipp"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

constexpr u32 kPc = 0x1000;
constexpr u32 kStack = 0x8000;
constexpr u32 kVectorTarget = 0x3000;
constexpr u8 X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

struct Access {
    char kind;
    u32 addr;
    int size;
    u32 data;
    i64 clock;
    u8 fc;
};

struct BitTest : ::testing::Test {
    Quarn cpu;
    std::vector<Access> accesses;
    i64 start = 0;

    void SetUp() override
    {
        bus().clear();
        for (int v = 2; v < 64; v++) bus().poke32(u32(4 * v), kVectorTarget);
        bus().load(kVectorTarget, {0x4E71, 0x4E71, 0x4E71, 0x4E71});
        bus().trace = [this](char kind, u32 addr, int size, u32 data, i64 clock) {
            accesses.push_back({kind, addr, size, data, clock, cpu.fcl});
        };
    }
    void TearDown() override
    {
        bus().trace = nullptr;
        bus().onClock = nullptr;
    }

    // The instruction words at kPc, NOPs behind them, supervisor mode.
    void load(int model, std::vector<u16> words)
    {
        cpu.setModel(model);
        bus().load(kPc, words);
        bus().load(kPc + 2 * u32(words.size()), {0x4E71, 0x4E71, 0x4E71, 0x4E71});
        cpu.reg.sr.s = true;
        cpu.reg.a[7] = kStack;
        cpu.flags = 0;
        cpu.reg.pc = cpu.reg.pc0 = kPc;
        cpu.queue.ird = words[0];
        cpu.queue.irc = words.size() > 1 ? words[1] : 0x4E71;
    }
    // 68000 and 68010: one instruction through the decoder table.
    i64 step()
    {
        accesses.clear();
        start = cpu.clock;
        cpu.execute();
        return cpu.clock - start;
    }
    // 68020: the handler itself, entered as the execute loop enters it.
    i64 call(ExecHandler h)
    {
        accesses.clear();
        cpu.reg.pc = kPc + 2;
        start = cpu.clock;
        (cpu.*h)(cpu.queue.ird);
        return cpu.clock - start;
    }
    // Cycles the handler spent before the exception entry wrote its frame.
    i64 cyclesBeforeFrame() const
    {
        for (const auto &a : accesses)
            if (a.kind == 'w') return a.clock - 2 - start;
        return -1;
    }
    int count(char kind, u32 addr) const
    {
        int n = 0;
        for (const auto &a : accesses) n += a.kind == kind && a.addr == addr;
        return n;
    }
    bool took(int type) const
    {
        for (auto [t, v] : bus().exceptionsBegun)
            if (t == type) return true;
        return false;
    }
};

const char *coreName(int model) { return model == 0 ? "68000" : model == 1 ? "68010" : "68020"; }

//
// Scc
//

// The conditions by their field, written from the flag formulas.
bool holds(int field, u8 ccr)
{
    const bool n = ccr & N, z = ccr & Z, v = ccr & V, c = ccr & C;
    switch (field) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;
    case 3: return c || z;
    case 4: return !c;
    case 5: return c;
    case 6: return !z;
    case 7: return z;
    case 8: return !v;
    case 9: return v;
    case 10: return !n;
    case 11: return n;
    case 12: return n == v;
    case 13: return n != v;
    case 14: return n == v && !z;
    default: return z || n != v;
    }
}

TEST_F(BitTest, SccRegisterEveryConditionOnEveryFlagCombination)
{
    for (int model : {0, 1}) {
        for (int field = 0; field < 16; field++) {
            for (int ccr = 0; ccr < 32; ccr++) {
                load(model, {u16(0x50C3 | field << 8)});
                cpu.reg.d[3] = 0x12345678;
                cpu.setCCR(u8(ccr));
                const i64 cycles = step();
                const bool t = holds(field, u8(ccr));
                SCOPED_TRACE(testing::Message() << coreName(model) << " cond " << field << " ccr " << ccr);
                EXPECT_EQ(cpu.reg.d[3], t ? 0x123456FFu : 0x12345600u);
                EXPECT_EQ(cpu.getCCR(), ccr);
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
            SetUp();
            load(model, r.words);
            cpu.reg.a[0] = r.a0;
            cpu.reg.d[1] = 0x100;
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
        load(model, {0x51E7});
        step();
        EXPECT_EQ(cpu.reg.a[7], kStack - 2);
    }
}

TEST_F(BitTest, SccFullFormatIndexAddsItsPenalty020)
{
    // ST (bd.w,A0,D0.w): full format, word base displacement.
    const u16 ext = 0x0120;
    load(3, {0x50F0, ext, 0x0040});
    cpu.reg.a[0] = 0x5000;
    cpu.reg.d[0] = 0x10;
    const i64 cycles = call(&Quarn::execSccEa<C68020, Instr::ST, Mode::IX, Byte>);
    EXPECT_EQ(bus().peek8(0x5050), 0xFF);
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
        u32 bit;
        int cyclesDx, cyclesIm;
    };
    const std::vector<Row> rows = {
        {0x0300, 0x0800, 0, 33, 6, 10}, {0x0300, 0x0800, 0, 48, 6, 10},
        {0x0340, 0x0840, 1, 32, 6, 10}, {0x0340, 0x0840, 1, 48, 8, 12},
        {0x0380, 0x0880, 2, 3, 8, 12},  {0x0380, 0x0880, 2, 20, 10, 14},
        {0x03C0, 0x08C0, 3, 15, 6, 10}, {0x03C0, 0x08C0, 3, 31, 8, 12},
    };
    for (const auto &r : rows) {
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
                    cpu.setCCR(X | N | V | C);
                    ExecHandler h = nullptr;
                    if (model == 3) {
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
            cpu.reg.a[0] = 0x5001;
            cpu.reg.d[0] = r.d0;
            cpu.reg.d[1] = 15;
            cpu.setCCR(X | N | V | C);
            bus().poke8(0x5001, r.before);
            const i64 cycles = step();
            EXPECT_EQ(bus().peek8(0x5001), r.after);
            EXPECT_EQ(cpu.getCCR(), (X | N | V | C) | (r.zero ? Z : 0));
            EXPECT_EQ(cycles, model == 0 ? r.c68000 : r.c68010);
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
            load(model, {0x013C, 0x1280});
            cpu.reg.d[0] = d0;
            const i64 cycles = step();
            EXPECT_EQ(cpu.reg.sr.z, zero);
            // The 68000 vectors show the register form's 2 internal cycles here.
            EXPECT_EQ(cycles, model == 0 ? 10 : 8);
        }
        // BCHG D0,D0 takes its bit number before the change.
        load(model, {0x0140});
        cpu.reg.d[0] = 0x11;
        step();
        EXPECT_EQ(cpu.reg.d[0], 0x00020011u);
        // (A7)+ steps by 2.
        load(model, {0x011F});
        step();
        EXPECT_EQ(cpu.reg.a[7], kStack + 2);
        // BTST on (d16,PC) reads in program space.
        load(model, {0x013A, 0x0100});
        bus().poke8(kPc + 2 + 0x100, 0x01);
        cpu.reg.d[0] = 0;
        step();
        EXPECT_FALSE(cpu.reg.sr.z);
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
        cpu.reg.a[0] = 0x5001;
        cpu.reg.d[0] = 0x12345678;
        cpu.setCCR(X);
        bus().poke16(r.ea & ~1u, 0xBEEF);
        bus().poke16(0x5000, 0xBEEF);
        accesses.clear();
        cpu.reg.pc = kPc + 2;
        const i64 c0 = cpu.clock;
        bool thrown = false;
        try {
            (cpu.*r.h)(r.words[0]);
        } catch (const AddressError &e) {
            thrown = true;
            EXPECT_EQ(e.frame.addr, r.ea);
            EXPECT_EQ(e.frame.pc, cpu.reg.pc + u32(r.pcOffset));
            EXPECT_EQ(e.frame.fc, 5);
            EXPECT_EQ(e.frame.ssw, 5 | r.ssw);
            EXPECT_EQ(e.frame.code, (r.words[0] & 0xFFE0) | 0x10 | 5);
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(cpu.clock - c0, r.cycles);
        EXPECT_EQ(cpu.reg.d[0], 0x12345678u);
        EXPECT_EQ(cpu.getCCR(), X);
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
        cpu.setIPL(0);
        cpu.reg.ipl = 0;
        cpu.flags = 0;
        const i64 raiseAt = cpu.clock + 10;
        bus().onClock = [raiseAt](Quarn &q, i64 clock) {
            if (clock >= raiseAt) q.setIPL(5);
        };
        step();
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
        u8 ccr, ccr020;    // flags with X, V and C set beforehand (X stays)
        int c68000, c68010; // 0: not checked
    };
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

} // namespace
