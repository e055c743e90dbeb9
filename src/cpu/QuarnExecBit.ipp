// Bit, Scc, TAS, CHK, multiply and divide instructions, and the 68020
// extensions CHK2/CMP2, bit fields, CAS/CAS2, PACK/UNPK, MULL and DIVL.
//
// The 68000 and 68010 pay every bus access as it happens, so the order of the
// accesses and the place of the internal waits relative to the closing
// prefetch (which latches the interrupt level) are what these handlers are
// about. The 68020 pays cp + n once, at the place each handler names.
#pragma once

#include "Quarn.h"
#include "QuarnDataflow.ipp"

#include <bit>

namespace zelvor::quarn {

namespace bit {

// The sixteen condition tests in Instr order: CC CS EQ GE GT HI LE LS LT MI NE PL VC VS F T.
template <int cond> constexpr bool test(const StatusRegister &sr)
{
    if constexpr (cond == 0) return !sr.c;
    else if constexpr (cond == 1) return sr.c;
    else if constexpr (cond == 2) return sr.z;
    else if constexpr (cond == 3) return sr.n == sr.v;
    else if constexpr (cond == 4) return sr.n == sr.v && !sr.z;
    else if constexpr (cond == 5) return !sr.c && !sr.z;
    else if constexpr (cond == 6) return sr.z || sr.n != sr.v;
    else if constexpr (cond == 7) return sr.c || sr.z;
    else if constexpr (cond == 8) return sr.n != sr.v;
    else if constexpr (cond == 9) return sr.n;
    else if constexpr (cond == 10) return !sr.z;
    else if constexpr (cond == 11) return !sr.n;
    else if constexpr (cond == 12) return !sr.v;
    else if constexpr (cond == 13) return sr.v;
    else if constexpr (cond == 14) return false;
    else return true;
}

constexpr bool isPcRelative(Mode m) { return m == Mode::DIPC || m == Mode::IXPC; }
constexpr bool isDisplaced(Mode m)
{
    return m == Mode::DI || m == Mode::IX || m == Mode::DIPC || m == Mode::IXPC;
}
constexpr bool isMemory(Mode m) { return m != Mode::DN && m != Mode::AN && m != Mode::IM; }

// PC field of the fault record of a faulting word read, relative to reg.pc.
template <Mode M> constexpr Flags wordReadPc()
{
    if constexpr (M == Mode::PD) return AE_INC_PC;
    else if constexpr (isDisplaced(M)) return AE_DEC_PC;
    else return 0;
}

// 68020 closing constants by mode 0-11 (index 1, An, unused).
struct Cost020 { u8 n[12]; };
constexpr Cost020 kScc = {{4, 0, 10, 10, 11, 11, 13, 10, 10, 0, 0, 0}};
constexpr Cost020 kBit = {{4, 0, 8, 8, 9, 9, 11, 8, 8, 9, 11, 6}};
// TAS: the bit-instruction pattern plus the 4 cycles of its write cycle.
constexpr Cost020 kTas = {{4, 0, 12, 12, 13, 13, 15, 12, 12, 0, 0, 0}};
constexpr Cost020 kChk = {{8, 0, 12, 12, 13, 13, 15, 12, 12, 13, 15, 10}};
constexpr Cost020 kMul = {{27, 0, 31, 31, 32, 32, 34, 31, 31, 32, 34, 29}};
constexpr Cost020 kDivu = {{44, 0, 48, 48, 49, 49, 51, 48, 48, 49, 51, 46}};
constexpr Cost020 kDivs = {{56, 0, 60, 60, 61, 61, 63, 60, 60, 61, 63, 58}};
constexpr Cost020 kMull = {{43, 0, 47, 47, 48, 48, 50, 47, 47, 48, 50, 47}};
constexpr Cost020 kDivl = {{84, 0, 88, 88, 89, 89, 91, 88, 88, 89, 91, 88}};
constexpr Cost020 kChk2 = {{0, 0, 22, 0, 0, 23, 25, 22, 22, 23, 23, 0}};
constexpr Cost020 kCas = {{0, 0, 16, 16, 17, 17, 19, 16, 16, 0, 0, 0}};

template <Mode M> constexpr int cost(const Cost020 &t) { return t.n[int(M)]; }

// Bit-field closing constants by instruction and mode.
template <Instr I, Mode M> constexpr int bitFieldCost()
{
    constexpr int reg = I == Instr::BFTST ? 6
                      : (I == Instr::BFEXTU || I == Instr::BFEXTS) ? 8
                      : I == Instr::BFFFO ? 18
                      : I == Instr::BFINS ? 10
                      : 12;
    if constexpr (M == Mode::DN) return reg;
    // The memory forms cost 11 (BFFFO 14, BFCHG/CLR/SET 12) more than the
    // register form, plus 1 for a displacement and 3 for an index.
    constexpr int mem = I == Instr::BFFFO ? 14 : (I == Instr::BFINS || I == Instr::BFTST ||
                        I == Instr::BFEXTU || I == Instr::BFEXTS) ? 11 : 12;
    constexpr int ea = (M == Mode::DI || M == Mode::DIPC) ? 1 : (M == Mode::IX || M == Mode::IXPC) ? 3 : 0;
    return reg + mem + ea;
}
static_assert(bitFieldCost<Instr::BFTST, Mode::AI>() == 17 && bitFieldCost<Instr::BFFFO, Mode::IXPC>() == 35);
static_assert(bitFieldCost<Instr::BFCHG, Mode::DI>() == 25 && bitFieldCost<Instr::BFINS, Mode::IX>() == 24);
static_assert(bitFieldCost<Instr::BFEXTU, Mode::AL>() == 19 && bitFieldCost<Instr::BFSET, Mode::DN>() == 12);

// Mask of the low w bits, w = 1..64.
constexpr u64 lowMask(int w) { return w >= 64 ? ~u64(0) : (u64(1) << w) - 1; }

} // namespace bit

//
// Operand reads
//

template <Core C, Mode M> u32 Quarn::readWordSource(int n)
{
    if constexpr (M == Mode::DN) {
        return reg.d[n] & 0xFFFF;
    } else if constexpr (M == Mode::IM) {
        u32 v = queue.irc;
        readExt<C>();
        readBuffer = queue.irc;
        return v;
    } else if constexpr (M == Mode::PI && C != C68020) {
        // The register steps before the word is read: a read that faults
        // leaves An advanced.
        const u32 ea = reg.a[n];
        reg.a[n] += 2;
        return readBus<C, DATA, Word>(ea);
    } else {
        u32 ea, v;
        readOperand<C, M, Word, bit::wordReadPc<M>()>(n, ea, v);
        return v;
    }
}

template <Core C, Mode M> u32 Quarn::readWordSourceRethrow(int n)
{
    if constexpr (C == C68020 || !bit::isMemory(M)) {
        return readWordSource<C, M>(n);
    } else {
        try {
            return readWordSource<C, M>(n);
        } catch (const AddressError &e) {
            const u32 ea = e.frame.addr;
            if constexpr (C == C68010) {
                // The 68010 runs the read on the even address below and
                // reports that word in the frame's data input buffer.
                constexpr Space sp = bit::isPcRelative(M) ? PROG : DATA;
                readBuffer = u16(readBus<C, sp, Word>(ea & ~1u));
                advanceClock(2);
                throwAddressError(makeAddressErrorFrame<AE_FETCH | (bit::isDisplaced(M) ? AE_DEC_PC : 0)>(ea));
            } else {
                advanceClock(2);
                throwAddressError(makeAddressErrorFrame<bit::wordReadPc<M>()>(ea));
            }
        }
    }
}

template <Mode M> u32 Quarn::readLongSource020(int n)
{
    if constexpr (M == Mode::DN) {
        return reg.d[n];
    } else if constexpr (M == Mode::IM) {
        u32 v = readImmediateLong<C68020>();
        readBuffer = queue.irc;
        return v;
    } else {
        u32 ea, v;
        readOperand<C68020, M, Long>(n, ea, v);
        return v;
    }
}

//
// Scc
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execSccRg(u16 opcode)
{
    beginCharge<C>();
    const bool t = bit::test<int(I) - int(Instr::SCC)>(reg.sr);
    prefetch<C, POLL>();
    if constexpr (C == C68000) {
        if (t) advanceClock(2);
    }
    writeD<Byte>(opcode & 7, t ? 0xFF : 0x00);
    endCharge<C>(bit::cost<M>(bit::kScc));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execSccEa(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    const u32 result = bit::test<int(I) - int(Instr::SCC)>(reg.sr) ? 0xFF : 0x00;
    u32 ea;
    if constexpr (C == C68000) {
        // The 68000 reads the destination first, as MOVE-like microcode does.
        u32 discarded;
        readOperand<C, M, Byte>(n, ea, discarded);
    } else if constexpr (M == Mode::AI) {
        ea = reg.a[n];
        if constexpr (C == C68010) advanceClock(2);
    } else if constexpr (M == Mode::PI) {
        ea = reg.a[n];
        reg.a[n] += anStep<Byte>(n);
        if constexpr (C == C68010) advanceClock(4);
    } else if constexpr (M == Mode::PD) {
        ea = computeEA<C, M, Byte>(n);
        reg.a[n] = ea;
        if constexpr (C == C68010) advanceClock(2);
    } else {
        ea = computeEA<C, M, Byte>(n);
        if constexpr (C == C68010 && M == Mode::IX) advanceClock(2);
    }
    prefetch<C, POLL>();
    writeBuffer = u16(result);
    writeBus<C, DATA, Byte>(ea, result);
    endCharge<C>(bit::cost<M>(bit::kScc));
}

//
// BTST, BCHG, BCLR, BSET
//

namespace bit {

template <Instr I> constexpr u32 apply(u32 v, u32 mask)
{
    if constexpr (I == Instr::BCHG) return v ^ mask;
    else if constexpr (I == Instr::BCLR) return v & ~mask;
    else if constexpr (I == Instr::BSET) return v | mask;
    else return v;
}

// Internal cycles of the register forms on the 68000 and 68010.
template <Instr I> constexpr int regCycles(u32 bitNumber)
{
    const bool high = bitNumber & 16;
    if constexpr (I == Instr::BTST) return 2;
    else if constexpr (I == Instr::BCLR) return high ? 6 : 4;
    else return high ? 4 : 2;
}

} // namespace bit

template <Core C, Instr I, Mode M, Size S> void Quarn::execBitDxDy(u16 opcode)
{
    beginCharge<C>();
    const u32 b = reg.d[(opcode >> 9) & 7] & 31;
    const int y = opcode & 7;
    const u32 mask = 1u << b;
    reg.sr.z = !(reg.d[y] & mask);
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(bit::regCycles<I>(b));
    if constexpr (I != Instr::BTST) reg.d[y] = bit::apply<I>(reg.d[y], mask);
    endCharge<C>(bit::cost<M>(bit::kBit));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execBitImDy(u16 opcode)
{
    beginCharge<C>();
    const u32 b = queue.irc & 31;
    readExt<C>();
    readBuffer = queue.irc;
    const int y = opcode & 7;
    const u32 mask = 1u << b;
    reg.sr.z = !(reg.d[y] & mask);
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(bit::regCycles<I>(b));
    if constexpr (I != Instr::BTST) reg.d[y] = bit::apply<I>(reg.d[y], mask);
    endCharge<C>(bit::cost<M>(bit::kBit));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execBitDxEa(u16 opcode)
{
    beginCharge<C>();
    const u32 mask = 1u << (reg.d[(opcode >> 9) & 7] & 7);
    u32 ea = 0, v;
    if constexpr (M == Mode::IM) {
        // BTST Dx,#imm: the low byte of the extension word.
        v = queue.irc & 0xFF;
        readExt<C>();
        readBuffer = queue.irc;
    } else {
        readOperand<C, M, Byte>(opcode & 7, ea, v);
    }
    reg.sr.z = !(v & mask);
    if constexpr (C == C68010 && I == Instr::BCLR) advanceClock(2);
    prefetch<C, POLL>();
    // BTST Dx,#imm ends with the register form's internal step.
    if constexpr (C == C68000 && M == Mode::IM) advanceClock(2);
    if constexpr (I != Instr::BTST) writeBus<C, DATA, Byte>(ea, bit::apply<I>(v, mask));
    endCharge<C>(bit::cost<M>(bit::kBit));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execBitImEa(u16 opcode)
{
    beginCharge<C>();
    const u32 mask = 1u << (queue.irc & 7);
    readExt<C>();
    readBuffer = queue.irc;
    u32 ea, v;
    readOperand<C, M, Byte>(opcode & 7, ea, v);
    reg.sr.z = !(v & mask);
    prefetch<C, POLL>();
    if constexpr (I != Instr::BTST) writeBus<C, DATA, Byte>(ea, bit::apply<I>(v, mask));
    endCharge<C>(bit::cost<M>(bit::kBit));
}

//
// TAS
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execTasRg(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    const u32 v = reg.d[n] & 0xFF;
    reg.sr.n = v & 0x80;
    reg.sr.z = v == 0;
    reg.sr.v = reg.sr.c = false;
    reg.d[n] |= 0x80;
    prefetch<C, POLL>();
    endCharge<C>(bit::cost<M>(bit::kTas));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execTasEa(u16 opcode)
{
    beginCharge<C>();
    if constexpr (C == C68010) {
        if constexpr (M == Mode::AI || M == Mode::PD || M == Mode::IX) advanceClock(2);
        else if constexpr (M == Mode::PI) advanceClock(4);
    }
    u32 ea, v;
    readOperand<C, M, Byte>(opcode & 7, ea, v);
    reg.sr.n = v & 0x80;
    reg.sr.z = v == 0;
    reg.sr.v = reg.sr.c = false;
    const u32 result = v | 0x80;
    if constexpr (C == C68000) {
        advanceClock(2);
        writeBuffer = u16(result);
        writeBus<C, DATA, Byte>(ea, result);
        prefetch<C, POLL>();
    } else {
        writeBuffer = u16(result);
        writeBus<C, DATA, Byte>(ea, result);
        prefetch<C, POLL>();
        if constexpr (C == C68010) advanceClock(2);
        // The 68020 pays for the read and the write cycle like any other
        // read-modify-write instruction.
        endCharge<C>(bit::cost<M>(bit::kTas));
    }
}

//
// CHK
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execChk(u16 opcode)
{
    beginCharge<C>();
    i32 b;
    if constexpr (S == Long) {
        static_assert(C == C68020, "CHK.L exists on the 68020 only");
        b = i32(readLongSource020<M>(opcode & 7));
    } else {
        b = i16(readWordSourceRethrow<C, M>(opcode & 7));
    }
    const i32 d = SEXT<S>(reg.d[(opcode >> 9) & 7]);
    if constexpr (C == C68000) advanceClock(6);

    reg.sr.n = false;
    reg.sr.z = d == 0;
    if constexpr (C == C68020) {
        if (d > b || d < 0) {
            const u32 diff = u32(b) - u32(d);
            reg.sr.v = (((u32(b) ^ diff) & (u32(b) ^ u32(d))) & msbit<S>()) != 0;
            reg.sr.c = b >= 0 || (d < 0 && d > b);
        } else {
            reg.sr.v = reg.sr.c = false;
        }
    } else {
        reg.sr.v = reg.sr.c = false;
    }

    if constexpr (C == C68010) prefetch<C, POLL>();

    if (d > b) {
        if constexpr (C == C68000) advanceClock(2);
        if constexpr (C == C68010) advanceClock(4);
        reg.sr.n = d < 0;
        execException<C>(ExceptionType::CHK);
        endCharge<C>(40);
        return;
    }
    if (d < 0) {
        // The 68000 takes the short exit of the bound test when B - D,
        // taken to 16 bits, looks negative (it overflowed).
        if constexpr (C == C68000) advanceClock(((u32(b) - u32(d)) & 0x8000) ? 2 : 4);
        if constexpr (C == C68010) advanceClock(6);
        reg.sr.n = true;
        execException<C>(ExceptionType::CHK);
        endCharge<C>(40);
        return;
    }
    if constexpr (C == C68010) {
        advanceClock(4);
    } else {
        prefetch<C, POLL>();
        if constexpr (C == C68020) endCharge<C>(M == Mode::IM && S == Long ? 12 : bit::cost<M>(bit::kChk));
    }
}

//
// MULU, MULS
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMulu(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readWordSource<C, M>(opcode & 7);
    const int x = (opcode >> 9) & 7;
    if constexpr (C == C68000) prefetch<C, POLL>();
    const u32 product = (reg.d[x] & 0xFFFF) * s;
    reg.sr.n = product & 0x80000000;
    reg.sr.z = product == 0;
    reg.sr.v = reg.sr.c = false;
    if constexpr (C == C68000) {
        advanceClock(34 + 2 * std::popcount(s));
    } else if constexpr (C == C68010) {
        advanceClock(36);
        prefetch<C, POLL>();
    } else {
        prefetch<C, POLL>();
    }
    reg.d[x] = product;
    endCharge<C>(bit::cost<M>(bit::kMul));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMuls(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readWordSource<C, M>(opcode & 7);
    const int x = (opcode >> 9) & 7;
    if constexpr (C == C68000) prefetch<C, POLL>();
    const u32 product = u32(i32(i16(reg.d[x])) * i32(i16(s)));
    reg.sr.n = product & 0x80000000;
    reg.sr.z = product == 0;
    reg.sr.v = reg.sr.c = false;
    if constexpr (C == C68000) {
        // One step per 01 or 10 pair in the source followed by a zero bit.
        advanceClock(34 + 2 * std::popcount(((s << 1) ^ s) & 0xFFFF));
    } else if constexpr (C == C68010) {
        advanceClock((s & 0x8000) ? 38 : 36);
        prefetch<C, POLL>();
    } else {
        prefetch<C, POLL>();
    }
    reg.d[x] = product;
    endCharge<C>(bit::cost<M>(bit::kMul));
}

//
// DIVU, DIVS
//

inline int Quarn::divuCycles68000(u32 dividend, u16 divisor)
{
    if ((dividend >> 16) >= divisor) return 6;
    int e = 38;
    const u32 h = u32(divisor) << 16;
    u32 v = dividend;
    for (int i = 0; i < 15; i++) {
        const u32 w = v << 1;
        if (v & 0x80000000) {
            v = w - h;
        } else if (w < h) {
            v = w;
            e += 2;
        } else {
            v = w - h;
            e += 1;
        }
    }
    return 2 * e - 4;
}

inline int Quarn::divuCycles68010(u32 dividend, u16 divisor)
{
    if ((dividend >> 16) >= divisor) return 4;
    int e = 78;
    const u32 h = u32(divisor) << 16;
    u32 v = dividend;
    for (int i = 0; i < 15; i++) {
        const u32 w = v << 1;
        if (v & 0x80000000) {
            v = w - h;
        } else {
            e += 2;
            v = w >= h ? w - h : w;
        }
    }
    return e - 4;
}

inline int Quarn::divsCycles68000(u32 dividend, u16 divisor)
{
    const bool dNeg = dividend & 0x80000000;
    const bool sNeg = divisor & 0x8000;
    const int b = dNeg ? 7 : 6;
    const u32 a = dNeg ? 0u - dividend : dividend;
    const u32 bm = sNeg ? u32(0x10000 - divisor) : u32(divisor);
    if ((a >> 16) >= bm) return 2 * b + 4 - 4;
    int m = 55 + b;
    if (!sNeg) m += dNeg ? 1 : -1;
    const u32 q = a / bm;
    for (int i = 15; i >= 1; i--)
        if (!((q >> i) & 1)) m++;
    return 2 * m - 4;
}

inline int Quarn::divsCycles68010(u32 dividend, u16 divisor)
{
    const bool dNeg = dividend & 0x80000000;
    const u32 a = dNeg ? 0u - dividend : dividend;
    const u32 bm = (divisor & 0x8000) ? u32(0x10000 - divisor) : u32(divisor);
    if ((a >> 16) >= bm) return 12;
    return dNeg ? 116 : 114;
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execDivu(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readWordSourceRethrow<C, M>(opcode & 7);
    const int x = (opcode >> 9) & 7;
    const u32 d = reg.d[x];

    if (s == 0) {
        reg.sr.n = d & 0x80000000;
        reg.sr.z = (d >> 16) == 0;
        reg.sr.v = C == C68020;
        reg.sr.c = false;
        if constexpr (C != C68020) advanceClock(8);
        execException<C>(ExceptionType::DIVIDE_BY_ZERO);
        endCharge<C>(38);
        return;
    }

    const u32 q = d / s;
    if (q <= 0xFFFF) {
        reg.d[x] = (d % s) << 16 | q;
        reg.sr.n = q & 0x8000;
        reg.sr.z = q == 0;
        reg.sr.v = reg.sr.c = false;
    } else {
        reg.sr.v = true;
        if constexpr (C == C68020) {
            if (d & 0x80000000) reg.sr.n = true;
        } else {
            reg.sr.n = true;
            reg.sr.z = reg.sr.c = false;
        }
    }
    // The 68000 divides before its closing prefetch, so an interrupt raised
    // during the division is latched by this instruction.
    if constexpr (C == C68000) advanceClock(divuCycles68000(d, u16(s)));
    prefetch<C, POLL>();
    if constexpr (C == C68010) advanceClock(divuCycles68010(d, u16(s)));
    endCharge<C>(bit::cost<M>(bit::kDivu));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execDivs(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readWordSourceRethrow<C, M>(opcode & 7);
    const int x = (opcode >> 9) & 7;
    const u32 d = reg.d[x];

    if (s == 0) {
        reg.sr.n = false;
        reg.sr.z = true;
        reg.sr.v = reg.sr.c = false;
        if constexpr (C != C68020) advanceClock(8);
        execException<C>(ExceptionType::DIVIDE_BY_ZERO);
        endCharge<C>(38);
        return;
    }

    // 0x80000000 / -1 traps on the host: it is an overflow, found before dividing.
    const i32 sd = i32(d), ss = i16(s);
    bool overflow = d == 0x80000000 && ss == -1;
    i32 q = 0, r = 0;
    if (!overflow) {
        q = sd / ss;
        r = sd % ss;
        overflow = q < -32768 || q > 32767;
    }
    if (!overflow) {
        reg.d[x] = (u32(r) & 0xFFFF) << 16 | (u32(q) & 0xFFFF);
        reg.sr.n = q & 0x8000;
        reg.sr.z = (q & 0xFFFF) == 0;
        reg.sr.v = reg.sr.c = false;
    } else {
        reg.sr.v = true;
        reg.sr.c = false;
        if constexpr (C == C68020) {
            const u32 a = (d & 0x80000000) ? 0u - d : d;
            const u32 b = ss < 0 ? u32(-ss) : u32(ss);
            reg.sr.n = reg.sr.z = false;
            if ((a >> 16) < b) {
                const u32 aq = a / b;
                if ((aq & 0xFF) == 0) reg.sr.z = true;
                else reg.sr.n = aq & 0x80;
            }
        } else {
            reg.sr.n = true;
            reg.sr.z = false;
        }
    }
    if constexpr (C == C68000) advanceClock(divsCycles68000(d, u16(s)));
    prefetch<C, POLL>();
    if constexpr (C == C68010) advanceClock(divsCycles68010(d, u16(s)));
    endCharge<C>(bit::cost<M>(bit::kDivs));
}

//
// CHK2, CMP2 (68020)
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execChkCmp2(u16 opcode)
{
    static_assert(C == C68020, "CHK2 and CMP2 exist on the 68020 only");
    beginCharge<C>();
    const u16 ext = queue.irc;
    readExt<C>();

    constexpr Space sp = bit::isPcRelative(M) ? PROG : DATA;
    const u32 ea = computeEA<C, M, S>(opcode & 7);
    const i32 lo = SEXT<S>(readBus<C, sp, S>(ea));
    const i32 hi = SEXT<S>(readBus<C, sp, S>(ea + u32(S)));

    const int rn = ext >> 12;
    const u32 raw = reg.r[rn];
    // A data register compares its low byte or word, an address register all of it.
    const i32 r = (rn < 8) ? SEXT<S>(raw) : i32(raw);

    auto &sr = reg.sr;
    sr.c = hi < lo ? (hi < r && r < lo) : (r < lo || r > hi);
    sr.z = r == lo || r == hi;
    sr.n = sr.v = false;
    if (!sr.z) {
        auto wrap = [](i32 x, i32 y) { return ((u32(x) - u32(y)) >> 31) != 0; };
        const u32 ur = u32(r), uh = u32(hi);
        if (lo < 0 && hi >= 0) {
            sr.n = r < lo || uh > ur;
            if (r >= 0 && !wrap(lo, r)) { sr.v = true; sr.n = uh < ur; }
        } else if (hi < 0 && lo >= 0) {
            sr.n = r > hi;
            if (r > lo && !wrap(hi, r)) { sr.v = true; sr.n = false; }
        } else if (hi >= 0 && hi < lo) {
            sr.n = (hi < r && r < lo) || r < 0;
            if (r < 0 && wrap(lo, r)) { sr.v = true; sr.n = false; }
        } else if (lo >= 0) {
            sr.n = r > hi || (r >= 0 && r < lo);
            if (r < 0 && wrap(hi, r)) { sr.v = true; sr.n = true; }
        } else if (hi < lo) {
            sr.n = r >= 0 || (hi < r && r < lo);
            if (r >= 0 && wrap(r, lo)) { sr.v = true; sr.n = false; }
        } else {
            sr.n = r < lo || (r < 0 && r > hi);
            if (r >= 0 && wrap(r, lo)) { sr.v = true; sr.n = true; }
        }
    }

    if ((ext & 0x800) && sr.c) {
        execException<C>(ExceptionType::CHK);
        endCharge<C>(40);
        return;
    }
    prefetch<C, POLL>();
    endCharge<C>(bit::cost<M>(bit::kChk2));
}

//
// Bit fields (68020)
//

namespace bit {

struct Field {
    u32 offset; // as decoded: 0-31, or a whole data register
    int width;  // 1-32
    int dr;     // Dr of BFEXTU, BFEXTS, BFFFO, BFINS
};

// Number of zero bits before the first one of a field of w bits.
constexpr u32 leadingZeros(u32 field, int w)
{
    return field == 0 ? u32(w) : u32(std::countl_zero(field) - (32 - w));
}

constexpr u32 signExtend(u32 field, int w)
{
    if (w == 32) return field;
    const u32 sign = 1u << (w - 1);
    return (field ^ sign) - sign;
}

} // namespace bit

template <Core C, Instr I, Mode M, Size S> void Quarn::execBitFieldDn(u16 opcode)
{
    static_assert(C == C68020, "bit fields exist on the 68020 only");
    beginCharge<C>();
    const u16 ext = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;

    const u32 offset = (ext & 0x800) ? reg.d[(ext >> 6) & 7] : u32((ext >> 6) & 31);
    const int w = int((((ext & 0x20) ? reg.d[ext & 7] : u32(ext)) - 1) & 31) + 1;
    const int dr = (ext >> 12) & 7;
    const int n = opcode & 7;
    const int o = int(offset & 31);

    // The field runs from bit 31 - o toward bit 0 and wraps around to bit 31.
    const u32 dn = reg.d[n];
    const u32 aligned = std::rotl(dn, o);
    const u32 field = w == 32 ? aligned : aligned >> (32 - w);
    const u32 mask = std::rotr(u32(bit::lowMask(w) << (32 - w)), o);

    reg.sr.n = aligned & 0x80000000;
    reg.sr.z = (dn & mask) == 0;
    reg.sr.v = reg.sr.c = false;

    if constexpr (I == Instr::BFCHG) {
        reg.d[n] = dn ^ mask;
    } else if constexpr (I == Instr::BFCLR) {
        reg.d[n] = dn & ~mask;
    } else if constexpr (I == Instr::BFSET) {
        reg.d[n] = dn | mask;
    } else if constexpr (I == Instr::BFEXTU) {
        reg.d[dr] = field;
    } else if constexpr (I == Instr::BFEXTS) {
        reg.d[dr] = bit::signExtend(field, w);
    } else if constexpr (I == Instr::BFFFO) {
        reg.d[dr] = offset + bit::leadingZeros(field, w);
    } else if constexpr (I == Instr::BFINS) {
        const u32 ins = u32(reg.d[dr] & bit::lowMask(w));
        reg.sr.n = (ins >> (w - 1)) & 1;
        reg.sr.z = ins == 0;
        reg.d[n] = (dn & ~mask) | std::rotr(u32(u64(ins) << (32 - w)), o);
    }

    endCharge<C>(bit::bitFieldCost<I, M>());
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execBitFieldEa(u16 opcode)
{
    static_assert(C == C68020, "bit fields exist on the 68020 only");
    constexpr bool writes = I == Instr::BFCHG || I == Instr::BFCLR || I == Instr::BFSET || I == Instr::BFINS;
    constexpr Space sp = bit::isPcRelative(M) ? PROG : DATA;
    beginCharge<C>();
    const u16 ext = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;

    const u32 offset = (ext & 0x800) ? reg.d[(ext >> 6) & 7] : u32((ext >> 6) & 31);
    const int w = int((((ext & 0x20) ? reg.d[ext & 7] : u32(ext)) - 1) & 31) + 1;
    const int dr = (ext >> 12) & 7;

    const u32 ea = computeEA<C, M, S>(opcode & 7);
    // A negative register offset reaches below the address: floor, not truncation.
    const u32 addr = ea + u32(i32(offset) >> 3);
    const int b = int(offset & 7);
    const bool fifth = b + w > 32;

    // The field inside the 40 bits of the long at addr and the byte after it.
    const int shift = 40 - b - w;
    const u64 mask = bit::lowMask(w) << shift;
    const u32 ins = u32(reg.d[dr] & bit::lowMask(w));
    auto modify = [&](u64 data) -> u64 {
        if constexpr (I == Instr::BFCHG) return data ^ mask;
        else if constexpr (I == Instr::BFCLR) return data & ~mask;
        else if constexpr (I == Instr::BFSET) return data | mask;
        else return (data & ~mask) | (u64(ins) << shift);
    };

    u64 data = u64(readBus<C, sp, Long>(addr)) << 8;
    if constexpr (writes) {
        writeBus<C, DATA, Long>(addr, u32(modify(data) >> 8));
        if (fifth) {
            data |= readBus<C, DATA, Byte>(addr + 4);
            writeBus<C, DATA, Byte>(addr + 4, u32(modify(data) & 0xFF));
        }
    } else if (fifth) {
        data |= readBus<C, sp, Byte>(addr + 4);
    }

    const u32 field = u32((data & mask) >> shift);
    reg.sr.n = (field >> (w - 1)) & 1;
    reg.sr.z = field == 0;
    reg.sr.v = reg.sr.c = false;

    if constexpr (I == Instr::BFEXTU) {
        reg.d[dr] = field;
    } else if constexpr (I == Instr::BFEXTS) {
        reg.d[dr] = bit::signExtend(field, w);
    } else if constexpr (I == Instr::BFFFO) {
        reg.d[dr] = offset + bit::leadingZeros(field, w);
    } else if constexpr (I == Instr::BFINS) {
        reg.sr.n = (ins >> (w - 1)) & 1;
        reg.sr.z = ins == 0;
    }

    endCharge<C>(bit::bitFieldCost<I, M>());
    prefetch<C, POLL>();
}

//
// CAS, CAS2 (68020)
//

namespace bit {

// The flags of CMP: destination minus source at size S.
template <Size S> inline void compareFlags(StatusRegister &sr, u32 dst, u32 src)
{
    const u32 d = Quarn::clip<S>(dst), s = Quarn::clip<S>(src);
    const u32 r = Quarn::clip<S>(d - s);
    sr.n = Quarn::NBIT<S>(r);
    sr.z = r == 0;
    sr.v = Quarn::NBIT<S>((d ^ r) & (d ^ s));
    sr.c = s > d;
}

} // namespace bit

template <Core C, Instr I, Mode M, Size S> void Quarn::execCas(u16 opcode)
{
    static_assert(C == C68020, "CAS exists on the 68020 only");
    beginCharge<C>();
    const u16 ext = queue.irc;
    readExt<C>();
    const int du = (ext >> 6) & 7, dc = ext & 7;

    u32 ea, v;
    readOperand<C, M, S>(opcode & 7, ea, v);
    bit::compareFlags<S>(reg.sr, v, reg.d[dc]);
    if (reg.sr.z) {
        writeBus<C, DATA, S>(ea, reg.d[du]);
        endCharge<C>(bit::cost<M>(bit::kCas) + 3);
    } else {
        writeD<S>(dc, v);
        endCharge<C>(bit::cost<M>(bit::kCas));
    }
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCas2(u16)
{
    static_assert(C == C68020, "CAS2 exists on the 68020 only");
    beginCharge<C>();
    const u16 ext1 = queue.irc;
    readExt<C>();
    const u16 ext2 = queue.irc;
    readExt<C>();

    const u32 a1 = reg.r[ext1 >> 12], a2 = reg.r[ext2 >> 12];
    const int du1 = (ext1 >> 6) & 7, dc1 = ext1 & 7;
    const int du2 = (ext2 >> 6) & 7, dc2 = ext2 & 7;
    const u32 v1 = readBus<C, DATA, S>(a1);
    const u32 v2 = readBus<C, DATA, S>(a2);

    bit::compareFlags<S>(reg.sr, v1, reg.d[dc1]);
    if (reg.sr.z) bit::compareFlags<S>(reg.sr, v2, reg.d[dc2]);
    if (reg.sr.z) {
        writeBus<C, DATA, S>(a1, reg.d[du1]);
        writeBus<C, DATA, S>(a2, reg.d[du2]);
        prefetch<C, POLL>();
        endCharge<C>(15);
    } else {
        // Dc1 first, so that with Dc1 = Dc2 the second operand remains.
        writeD<S>(dc1, v1);
        writeD<S>(dc2, v2);
        prefetch<C, POLL>();
        endCharge<C>(12);
    }
}

//
// PACK, UNPK (68020)
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execPackDn(u16 opcode)
{
    static_assert(C == C68020, "PACK exists on the 68020 only");
    beginCharge<C>();
    const u32 adj = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    const u32 sum = reg.d[opcode & 7] + adj;
    writeD<Byte>((opcode >> 9) & 7, (sum & 0x0F) | ((sum >> 4) & 0xF0));
    // No interrupt latch in the closing prefetch.
    prefetch<C, 0>();
    endCharge<C>(6);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execPackPd(u16 opcode)
{
    static_assert(C == C68020, "PACK exists on the 68020 only");
    beginCharge<C>();
    const int x = opcode & 7, y = (opcode >> 9) & 7;
    // Two source bytes: steps of 1, also on A7.
    reg.a[x] -= 1;
    const u32 low = readBus<C, DATA, Byte>(reg.a[x]);
    const u32 adj = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    reg.a[x] -= 1;
    const u32 high = readBus<C, DATA, Byte>(reg.a[x]);
    const u32 sum = (high << 8 | low) + adj;
    const u32 result = (sum & 0x0F) | ((sum >> 4) & 0xF0);
    writeBuffer = u16(result);
    reg.a[y] -= anStep<Byte>(y);
    writeBus<C, DATA, Byte>(reg.a[y], result);
    prefetch<C, 0>();
    endCharge<C>(13);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execUnpkDn(u16 opcode)
{
    static_assert(C == C68020, "UNPK exists on the 68020 only");
    beginCharge<C>();
    const u32 adj = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    const u32 v = reg.d[opcode & 7];
    writeD<Word>((opcode >> 9) & 7, ((v & 0x0F) | ((v & 0xF0) << 4)) + adj);
    prefetch<C, 0>();
    endCharge<C>(8);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execUnpkPd(u16 opcode)
{
    static_assert(C == C68020, "UNPK exists on the 68020 only");
    beginCharge<C>();
    const int x = opcode & 7, y = (opcode >> 9) & 7;
    reg.a[x] -= anStep<Byte>(x);
    const u32 v = readBus<C, DATA, Byte>(reg.a[x]);
    const u32 adj = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    const u32 word = (((v & 0x0F) | ((v & 0xF0) << 4)) + adj) & 0xFFFF;
    // Two result bytes: steps of 1, also on A7; the high digit ends up lower.
    reg.a[y] -= 1;
    writeBus<C, DATA, Byte>(reg.a[y], word & 0xFF);
    reg.a[y] -= 1;
    writeBus<C, DATA, Byte>(reg.a[y], word >> 8);
    prefetch<C, 0>();
    endCharge<C>(13);
}

//
// MULL, DIVL (68020)
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMull(u16 opcode)
{
    static_assert(C == C68020, "MULL exists on the 68020 only");
    beginCharge<C>();
    const u16 ext = queue.irc;
    u32 src;
    // A register or immediate source touches no memory: the extension word,
    // the immediate and the closing fetch are one run of the stream.
    constexpr u32 runEnd = M == Mode::IM ? 8 : 4;
    if ((M == Mode::DN || M == Mode::IM) && plainStream020(reg.pc + 2, reg.pc + runEnd)) [[likely]] {
        fcl = u8(PROG);
        readExtPlain020();
        readBuffer = queue.irc;
        if constexpr (M == Mode::IM) {
            src = readLong020<true>();
            readBuffer = queue.irc;
        } else {
            src = reg.d[opcode & 7];
        }
        prefetchPlain020();
    } else {
        readExt<C>();
        readBuffer = queue.irc;
        src = readLongSource020<M>(opcode & 7);
        prefetch<C, POLL>();
    }

    const int dl = (ext >> 12) & 7, dh = ext & 7;
    const bool isSigned = ext & 0x800, wide = ext & 0x400;
    const u64 product = isSigned ? u64(i64(i32(reg.d[dl])) * i64(i32(src)))
                                 : u64(reg.d[dl]) * u64(src);
    const u32 low = u32(product);
    reg.sr.c = false;
    if (wide) {
        reg.d[dl] = low;
        reg.d[dh] = u32(product >> 32);
        reg.sr.n = product >> 63;
        reg.sr.z = product == 0;
        reg.sr.v = false;
    } else {
        reg.d[dl] = low;
        reg.sr.n = low & 0x80000000;
        reg.sr.z = low == 0;
        reg.sr.v = isSigned ? i64(i32(low)) != i64(product) : (product >> 32) != 0;
    }
    endCharge<C>(bit::cost<M>(bit::kMull));
}

inline bool Quarn::divlsQuarn(u32 dividend, u32 divisor, u32 &quotient, u32 &remainder)
{
    // The one quotient of a 32-bit dividend that does not fit, and a host trap.
    if (dividend == 0x80000000 && divisor == 0xFFFFFFFF) return false;
    quotient = u32(i32(dividend) / i32(divisor));
    remainder = u32(i32(dividend) % i32(divisor));
    return true;
}

inline bool Quarn::divlsQuarn(u64 dividend, u32 divisor, u32 &quotient, u32 &remainder)
{
    const i64 a = i64(dividend);
    const i64 b = i32(divisor);
    // -2^63 / -1 traps on the host; its quotient does not fit anyway.
    if (a == INT64_MIN && b == -1) return false;
    const i64 q = a / b;
    if (q < INT32_MIN || q > INT32_MAX) return false;
    quotient = u32(q);
    remainder = u32(a % b);
    return true;
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execDivl(u16 opcode)
{
    static_assert(C == C68020, "DIVL exists on the 68020 only");
    beginCharge<C>();
    const u16 ext = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    const u32 divisor = readLongSource020<M>(opcode & 7);

    const int dq = (ext >> 12) & 7, dr = ext & 7;
    const bool isSigned = ext & 0x800, wide = ext & 0x400;
    const u32 lo = reg.d[dq], hi = reg.d[dr];
    auto &sr = reg.sr;

    if (divisor == 0) {
        if (isSigned) {
            sr.n = false;
            sr.z = true;
        } else {
            sr.v = true;
            sr.n = lo & 0x80000000;
            sr.z = lo == 0;
        }
        sr.c = false;
        execException<C>(ExceptionType::DIVIDE_BY_ZERO);
        endCharge<C>(38);
        return;
    }

    prefetch<C, POLL>();
    u32 q = 0, r = 0;
    bool ok;
    if (!isSigned) {
        const u64 a = wide ? (u64(hi) << 32 | lo) : u64(lo);
        const u64 q64 = a / divisor;
        ok = q64 <= 0xFFFFFFFF;
        if (ok) {
            q = u32(q64);
            r = u32(a % divisor);
        }
    } else if (wide) {
        ok = divlsQuarn(u64(hi) << 32 | lo, divisor, q, r);
    } else {
        ok = divlsQuarn(lo, divisor, q, r);
    }

    sr.c = false;
    if (ok) {
        reg.d[dr] = r;
        reg.d[dq] = q;
        sr.n = q & 0x80000000;
        sr.z = q == 0;
        sr.v = false;
    } else {
        sr.v = true;
        // A 32-bit signed dividend counts as its sign extension here.
        const u32 high = isSigned && !wide ? u32(i32(lo) >> 31) : hi;
        if (!isSigned) {
            sr.n = lo & 0x80000000;
            sr.z = lo == 0;
        } else if (high == 0) {
            sr.n = false;
            sr.z = true;
        } else if (i32(high) < 0 && i32(divisor) < 0 && i32(divisor) < i32(high)) {
            sr.n = sr.z = false;
        } else if (lo == 0) {
            sr.n = false;
            sr.z = true;
        } else {
            sr.z = false;
            sr.n = ((lo ^ high) & 0x80000000) != 0;
        }
    }
    endCharge<C>(bit::cost<M>(bit::kDivl));
}

} // namespace zelvor::quarn
