// Integer arithmetic: ADD/SUB in all forms, ADDA/SUBA, ADDQ/SUBQ, ADDI/SUBI,
// CMP/CMPA/CMPI/CMPM, ADDX/SUBX and ABCD/SBCD/NBCD.
//
// On the 68000 and 68010 every bus access pays its cycles as it happens, so
// what these handlers fix is the order of accesses and internal waits and the
// point where the interrupt level is latched. The 68020 pays cp + n once at
// the end.
#pragma once

#include "Quarn.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

namespace arith {

constexpr bool isSub(Instr i)
{
    switch (i) {
    case Instr::SUB: case Instr::SUB_LOOP: case Instr::SUBA: case Instr::SUBA_LOOP:
    case Instr::SUBI: case Instr::SUBQ: case Instr::SUBX: case Instr::SUBX_LOOP:
    case Instr::SBCD: case Instr::SBCD_LOOP:
        return true;
    default:
        return false;
    }
}

constexpr bool isRegSource(Mode m) { return m == Mode::DN || m == Mode::AN || m == Mode::IM; }

// PC of the fault record of a failing operand read, relative to reg.pc.
template <Mode M, Size S> constexpr Flags operandPc()
{
    if constexpr (M == Mode::PD) return S == Long ? 0 : AE_INC_PC;
    else if constexpr (M == Mode::DI || M == Mode::IX || M == Mode::DIPC || M == Mode::IXPC)
        return AE_DEC_PC;
    else return 0;
}

// 68020 closing charges (cp + n). <ea>,Rn forms by source mode 0-11; a long
// immediate costs 2 more.
constexpr int kEaRg020[12] = {2, 2, 6, 6, 7, 7, 9, 6, 6, 7, 9, 4};
template <Mode M, Size S> constexpr int eaRg020()
{
    return kEaRg020[int(M)] + ((M == Mode::IM && S == Long) ? 2 : 0);
}
// Read-modify-write forms (ADD Dn,<ea>, ADDI, ADDQ) by destination mode 2-8.
constexpr int kRmw020[9] = {0, 0, 8, 8, 9, 9, 11, 8, 8};
// CMPI by mode 0-10.
constexpr int kCmpi020[11] = {2, 0, 6, 6, 7, 7, 9, 6, 6, 7, 9};
// NBCD by mode 0-8.
constexpr int kNbcd020[9] = {6, 0, 10, 10, 11, 11, 13, 10, 10};

// The data word recorded before a read-modify-write: a long's high word,
// otherwise the low 16 bits of the uncut result.
template <Size S> constexpr u16 writeData(u64 r) { return S == Long ? u16(r >> 16) : u16(r); }

// Long read-modify-write results go out low word first on the 68000 and
// 68010, high word first on the 68020.
template <Core C> constexpr Flags rmwOrder() { return C == C68020 ? 0 : REVERSE; }

// ADDQ/SUBQ: bits 11-9, where 0 stands for 8.
constexpr u32 quickValue(u16 opcode)
{
    u32 q = (opcode >> 9) & 7;
    return q ? q : 8;
}

} // namespace arith

//
// ALU helpers
//

template <bool Sub, Size S> u64 Quarn::addSubFlags(u32 src, u32 dst)
{
    constexpr int n = 8 * S;
    const u64 s = clip<S>(src), d = clip<S>(dst);
    const u64 r = Sub ? d - s : d + s;
    const u64 v = Sub ? (s ^ d) & (r ^ d) : (s ^ r) & (d ^ r);
    reg.sr.x = reg.sr.c = (r >> n) & 1;
    reg.sr.v = (v >> (n - 1)) & 1;
    reg.sr.z = clip<S>(u32(r)) == 0;
    reg.sr.n = (r >> (n - 1)) & 1;
    return r;
}

template <Size S> void Quarn::cmpFlags(u32 src, u32 dst)
{
    constexpr int n = 8 * S;
    const u64 s = clip<S>(src), d = clip<S>(dst);
    const u64 r = d - s;
    reg.sr.c = (r >> n) & 1;
    reg.sr.v = (((s ^ d) & (r ^ d)) >> (n - 1)) & 1;
    reg.sr.z = clip<S>(u32(r)) == 0;
    reg.sr.n = (r >> (n - 1)) & 1;
}

template <bool Sub, Size S> u64 Quarn::addxFlags(u32 src, u32 dst)
{
    constexpr int n = 8 * S;
    const u64 s = clip<S>(src), d = clip<S>(dst), x = reg.sr.x ? 1 : 0;
    const u64 r = Sub ? d - s - x : d + s + x;
    const u64 v = Sub ? (s ^ d) & (r ^ d) : (s ^ r) & (d ^ r);
    reg.sr.x = reg.sr.c = (r >> n) & 1;
    reg.sr.v = (v >> (n - 1)) & 1;
    // Multi-precision zero: a zero partial result keeps Z.
    if (clip<S>(u32(r)) != 0) reg.sr.z = false;
    reg.sr.n = (r >> (n - 1)) & 1;
    return r;
}

template <Core C> u32 Quarn::abcdByte(u32 src, u32 dst)
{
    const u32 s = src & 0xFF, d = dst & 0xFF, x = reg.sr.x ? 1 : 0;
    const u32 lo = (s & 0x0F) + (d & 0x0F) + x;
    const u32 t = s + d + x;
    u32 r = t + (lo > 9 ? 6 : 0);
    const bool carry = r >= 0xA0;
    if (carry) r += 0x60;
    reg.sr.x = reg.sr.c = carry;
    // V follows the decimal correction turning bit 7 on; the 68020 clears it.
    reg.sr.v = C == C68020 ? false : (!(t & 0x80) && (r & 0x80));
    reg.sr.n = r & 0x80;
    if (r & 0xFF) reg.sr.z = false;
    return r & 0xFF;
}

template <Core C> u32 Quarn::sbcdByte(u32 src, u32 dst)
{
    const int s = int(src & 0xFF), d = int(dst & 0xFF), x = reg.sr.x ? 1 : 0;
    const int lo = (d & 0x0F) - (s & 0x0F) - x;
    const int diff = d - s - x;
    const int t = diff & 0xFF;
    const int adjust = lo < 0 ? 6 : 0;
    int r = t - adjust;
    reg.sr.x = reg.sr.c = diff - adjust < 0;
    if (diff < 0) r -= 0x60;
    const u32 res = u32(r) & 0xFF;
    reg.sr.v = C == C68020 ? false : ((t & 0x80) && !(res & 0x80));
    reg.sr.n = res & 0x80;
    if (res) reg.sr.z = false;
    return res;
}

//
// Operand fetch
//

template <Core C, Size S> u32 Quarn::readArithImm()
{
    u32 v;
    if constexpr (C == C68020 && S == Long) v = readImmediateLong<C>();
    else v = readImm<C, S>();
    readBuffer = queue.irc;
    return v;
}

template <Core C, Mode M, Size S, Flags F> void Quarn::readArithOperand(int n, u32 &ea, u32 &v)
{
    if constexpr (M == Mode::PI && S == Word && C != C68020) {
        // A word read that faults has already advanced An; a long one has not.
        QUARN_ASSERT("computeEA", "QuarnDataflow_cpp", u32(n) < 8);
        ea = reg.a[n];
        reg.a[n] += 2;
        v = readBus<C, DATA, Word, F>(ea);
    } else {
        readOperand<C, M, S, F>(n, ea, v);
    }
}

template <Core C, Mode M, Size S> u32 Quarn::readArithSource(int n)
{
    if constexpr (M == Mode::DN) {
        return readD<S>(n);
    } else if constexpr (M == Mode::AN) {
        return readA<S>(n);
    } else if constexpr (M == Mode::IM) {
        return readArithImm<C, S>();
    } else {
        u32 ea, v;
        readArithOperand<C, M, S, arith::operandPc<M, S>()>(n, ea, v);
        return v;
    }
}

//
// ADD, SUB <ea>,Dn
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddEaRg(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readArithSource<C, M, S>(opcode & 7);
    const int dx = (opcode >> 9) & 7;
    const u64 r = addSubFlags<arith::isSub(I), S>(s, readD<S>(dx));
    writeD<S>(dx, u32(r));

    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        if constexpr (S == Long) advanceClock(arith::isRegSource(M) ? 4 : 2);
    } else if constexpr (C == C68010) {
        reg.ipl = ipl;
        if constexpr (S == Long) advanceClock(2);
        if constexpr (isLoopMode(I)) noPrefetch<C>(6);
        else prefetch<C, 0>();
    } else {
        reg.ipl = ipl;
        prefetch<C, 0>();
        endCharge<C>(arith::eaRg020<M, S>());
    }
}

//
// ADD, SUB Dn,<ea>
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddRgEa(u16 opcode)
{
    beginCharge<C>();
    u32 ea, d;
    readArithOperand<C, M, S, arith::operandPc<M, S>()>(opcode & 7, ea, d);
    const u64 r = addSubFlags<arith::isSub(I), S>(readD<S>((opcode >> 9) & 7), d);

    // The next program word is read before the result goes out.
    if constexpr (isLoopMode(I)) noPrefetch<C>(2);
    else prefetch<C, POLL>();
    writeBus<C, DATA, S, arith::rmwOrder<C>()>(ea, u32(r));
    endCharge<C>(arith::kRmw020[int(M)]);
}

//
// ADDA, SUBA
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAdda(u16 opcode)
{
    beginCharge<C>();
    u32 s = readArithSource<C, M, S>(opcode & 7);
    if constexpr (S == Word) s = u32(SEXT<Word>(s));
    const int ax = (opcode >> 9) & 7;
    reg.a[ax] = arith::isSub(I) ? reg.a[ax] - s : reg.a[ax] + s;

    // The ALU works a full 32-bit cycle except for long memory sources,
    // whose second bus word overlaps the first half of it.
    constexpr bool twoWaits = S == Word || arith::isRegSource(M);
    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        advanceClock(2);
        if constexpr (twoWaits) advanceClock(2);
    } else if constexpr (C == C68010) {
        advanceClock(2);
        reg.ipl = ipl;
        if constexpr (isLoopMode(I)) {
            if constexpr (S == Word) {
                advanceClock(2);
                noPrefetch<C>(4);
            } else {
                noPrefetch<C>(6);
            }
        } else {
            if constexpr (twoWaits) advanceClock(2);
            prefetch<C, 0>();
        }
    } else {
        reg.ipl = ipl;
        prefetch<C, 0>();
        endCharge<C>(arith::eaRg020<M, S>());
    }
}

//
// ADDI, SUBI
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddiRg(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readArithImm<C, S>();
    const int n = opcode & 7;
    const u64 r = addSubFlags<arith::isSub(I), S>(s, readD<S>(n));
    prefetch<C, POLL>();
    if constexpr (S == Long && C != C68020) advanceClock(C == C68000 ? 4 : 2);
    writeD<S>(n, u32(r));
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddiEa(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readArithImm<C, S>();
    u32 ea, d;
    readArithOperand<C, M, S, arith::operandPc<M, S>()>(opcode & 7, ea, d);
    const u64 r = addSubFlags<arith::isSub(I), S>(s, d);
    prefetch<C, 0>();
    writeBuffer = arith::writeData<S>(r);
    // The interrupt level is sampled inside the final write.
    writeBusPoll<C, DATA, S, arith::rmwOrder<C>()>(ea, u32(r));
    endCharge<C>(arith::kRmw020[int(M)]);
}

//
// ADDQ, SUBQ
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddqDn(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    const u64 r = addSubFlags<arith::isSub(I), S>(arith::quickValue(opcode), readD<S>(n));
    prefetch<C, POLL>();
    if constexpr (S == Long && C != C68020) advanceClock(4);
    writeD<S>(n, u32(r));
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddqAn(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    // Always all 32 bits and no flags; the size only names the instance.
    const u32 q = arith::quickValue(opcode);
    const u32 r = arith::isSub(I) ? reg.a[n] - q : reg.a[n] + q;
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(4);
    reg.a[n] = r;
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddqEa(u16 opcode)
{
    beginCharge<C>();
    u32 ea, d;
    readArithOperand<C, M, S, arith::operandPc<M, S>()>(opcode & 7, ea, d);
    const u64 r = addSubFlags<arith::isSub(I), S>(arith::quickValue(opcode), d);
    prefetch<C, POLL>();
    writeBuffer = arith::writeData<S>(r);
    writeBus<C, DATA, S, arith::rmwOrder<C>()>(ea, u32(r));
    endCharge<C>(arith::kRmw020[int(M)]);
}

//
// ADDX, SUBX
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddxRg(u16 opcode)
{
    beginCharge<C>();
    const int dx = (opcode >> 9) & 7;
    const u64 r = addxFlags<arith::isSub(I), S>(readD<S>(opcode & 7), readD<S>(dx));
    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        if constexpr (S == Long) advanceClock(4);
    } else if constexpr (C == C68010) {
        reg.ipl = ipl;
        if constexpr (S == Long) advanceClock(2);
        prefetch<C, 0>();
    } else {
        reg.ipl = ipl;
        prefetch<C, 0>();
    }
    writeD<S>(dx, u32(r));
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execAddxEa(u16 opcode)
{
    beginCharge<C>();
    const int ay = opcode & 7, ax = (opcode >> 9) & 7;
    // Long operands are read low word first, so a fault reports address + 2.
    constexpr Flags aeFlags = AE_INC_PC | (S == Long ? REVERSE | AE_INC_ADDR : 0);
    // The long forms give back the pre-decrement of a read that faults.
    auto undo = [this](int n) {
        if constexpr (S == Long) reg.a[n] += 4;
        else (void)n;
    };

    u32 s, d, sea, dea;
    try {
        if constexpr (C == C68020) {
            readOperand<C, Mode::PD, S>(ay, sea, s);
        } else {
            sea = computeEA<C, Mode::PD, S>(ay);
            reg.a[ay] = sea;
            s = readBus<C, DATA, S, aeFlags>(sea);
        }
    } catch (const AddressError &) {
        undo(ay);
        throw;
    }
    if constexpr (S != Long) reg.ipl = ipl;
    try {
        readOperand<C, Mode::PD, S, NO_WAIT | aeFlags>(ax, dea, d);
    } catch (const AddressError &) {
        undo(ax);
        throw;
    }
    const u64 r = addxFlags<arith::isSub(I), S>(s, d);

    if constexpr (C == C68000 && S == Long) {
        // Low word first, the program word in between, then the high word.
        writeBusPoll<C, DATA, Word>(dea + 2, u32(r) & 0xFFFF);
        prefetch<C, 0>();
        writeBus<C, DATA, Word>(dea, u32(r) >> 16);
    } else if constexpr (C == C68010 && S == Long) {
        writeBus<C, DATA, Long>(dea, u32(r));
        if constexpr (isLoopMode(I)) noPrefetch<C>(0);
        else prefetch<C, POLL>();
    } else {
        if constexpr (isLoopMode(I)) noPrefetch<C>(2);
        else prefetch<C, 0>();
        writeBus<C, DATA, S>(dea, u32(r));
    }
    endCharge<C>(12);
}

//
// CMP, CMPA
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execCmp(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readArithSource<C, M, S>(opcode & 7);
    if constexpr (C == C68010 && S == Long && arith::isRegSource(M)) advanceClock(2);
    cmpFlags<S>(s, readD<S>((opcode >> 9) & 7));

    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        if constexpr (S == Long) advanceClock(2);
    } else if constexpr (C == C68010) {
        reg.ipl = ipl;
        if constexpr (isLoopMode(I)) noPrefetch<C>(S == Long ? 4 : 2);
        else prefetch<C, 0>();
    } else {
        reg.ipl = ipl;
        prefetch<C, 0>();
        endCharge<C>(arith::eaRg020<M, S>());
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCmpa(u16 opcode)
{
    beginCharge<C>();
    u32 s = readArithSource<C, M, S>(opcode & 7);
    if constexpr (S == Word) s = u32(SEXT<Word>(s));
    cmpFlags<Long>(s, reg.a[(opcode >> 9) & 7]);

    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        advanceClock(2);
    } else if constexpr (C == C68010) {
        advanceClock(2);
        reg.ipl = ipl;
        if constexpr (isLoopMode(I)) noPrefetch<C>(2);
        else prefetch<C, 0>();
    } else {
        reg.ipl = ipl;
        prefetch<C, 0>();
        endCharge<C>(arith::eaRg020<M, S>() + 2);
    }
}

//
// CMPI, CMPM
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execCmpiRg(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readArithImm<C, S>();
    prefetch<C, POLL>();
    if constexpr (C == C68000 && S == Long) advanceClock(2);
    cmpFlags<S>(s, readD<S>(opcode & 7));
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCmpiEa(u16 opcode)
{
    beginCharge<C>();
    const u32 s = readArithImm<C, S>();
    u32 ea, d;
    readArithOperand<C, M, S, arith::operandPc<M, S>()>(opcode & 7, ea, d);
    prefetch<C, POLL>();
    cmpFlags<S>(s, d);
    endCharge<C>(arith::kCmpi020[int(M)]);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCmpm(u16 opcode)
{
    beginCharge<C>();
    u32 ea, s, d;
    const int ay = opcode & 7;
    if constexpr (C != C68020 && S != Byte) {
        // The source register takes its first step of 2 before the address
        // test; the destination register only moves after its read.
        ea = reg.a[ay];
        reg.a[ay] += 2;
        s = readBus<C, DATA, S, AE_INC_PC>(ea);
        if constexpr (S == Long) reg.a[ay] += 2;
    } else {
        readOperand<C, Mode::PI, S>(ay, ea, s);
    }
    // The 68000 samples the interrupt level between the two reads.
    if constexpr (C == C68000) reg.ipl = ipl;
    readOperand<C, Mode::PI, S, AE_INC_PC>((opcode >> 9) & 7, ea, d);
    if constexpr (C != C68000) reg.ipl = ipl;
    cmpFlags<S>(s, d);
    if constexpr (isLoopMode(I)) noPrefetch<C>(S == Long ? 2 : 0);
    else prefetch<C, 0>();
    endCharge<C>(9);
}

//
// ABCD, SBCD, NBCD
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAbcdRg(u16 opcode)
{
    beginCharge<C>();
    const int dx = (opcode >> 9) & 7;
    const u32 s = readD<Byte>(opcode & 7), d = readD<Byte>(dx);
    const u32 r = arith::isSub(I) ? sbcdByte<C>(s, d) : abcdByte<C>(s, d);
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(2);
    writeD<Byte>(dx, r);
    endCharge<C>(4);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execAbcdEa(u16 opcode)
{
    beginCharge<C>();
    const int ay = opcode & 7, ax = (opcode >> 9) & 7;
    u32 s, d, sea, dea;
    if constexpr (C == C68020) {
        readOperand<C, Mode::PD, Byte>(ay, sea, s);
    } else {
        sea = computeEA<C, Mode::PD, Byte>(ay);
        reg.a[ay] = sea;
        s = readBus<C, DATA, Byte>(sea);
    }
    reg.ipl = ipl;
    readOperand<C, Mode::PD, Byte, NO_WAIT>(ax, dea, d);
    const u32 r = arith::isSub(I) ? sbcdByte<C>(s, d) : abcdByte<C>(s, d);
    if constexpr (isLoopMode(I)) noPrefetch<C>(4);
    else prefetch<C, 0>();
    writeBus<C, DATA, Byte>(dea, r);
    endCharge<C>(16);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execNbcdRg(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(2);
    writeD<Byte>(n, sbcdByte<C>(readD<Byte>(n), 0));
    endCharge<C>(6);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execNbcdEa(u16 opcode)
{
    beginCharge<C>();
    u32 ea, v;
    readOperand<C, M, Byte>(opcode & 7, ea, v);
    if constexpr (isLoopMode(I)) noPrefetch<C>(4);
    else prefetch<C, POLL>();
    writeBus<C, DATA, Byte>(ea, sbcdByte<C>(v, 0));
    endCharge<C>(arith::kNbcd020[int(M)]);
}

} // namespace zelvor::quarn
