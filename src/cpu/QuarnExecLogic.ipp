// Logic, unary and shift instructions: AND, OR, EOR, ANDI, ORI, EORI (also
// to CCR and SR), NEG, NEGX, NOT, CLR, TST and the shifts and rotates.
//
// The 68000 and 68010 pay every bus access as it happens, so the order of the
// accesses, the internal waits and the point where the interrupt level is
// latched are what these handlers are about. The read-modify-write forms
// read, prefetch, then write, a long low word first. The 68020 pays cp + n
// once at the end.
#pragma once

#include "Quarn.h"
#include "QuarnDataflow.ipp"

namespace zelvor::quarn {

namespace logic {

// The ordinary instruction of a 68010 loop-mode twin.
constexpr Instr baseOf(Instr i)
{
    switch (i) {
    case Instr::AND_LOOP: return Instr::AND;
    case Instr::OR_LOOP: return Instr::OR;
    case Instr::EOR_LOOP: return Instr::EOR;
    case Instr::ASL_LOOP: return Instr::ASL;
    case Instr::ASR_LOOP: return Instr::ASR;
    case Instr::LSL_LOOP: return Instr::LSL;
    case Instr::LSR_LOOP: return Instr::LSR;
    case Instr::ROL_LOOP: return Instr::ROL;
    case Instr::ROR_LOOP: return Instr::ROR;
    case Instr::ROXL_LOOP: return Instr::ROXL;
    case Instr::ROXR_LOOP: return Instr::ROXR;
    case Instr::NEG_LOOP: return Instr::NEG;
    case Instr::NEGX_LOOP: return Instr::NEGX;
    case Instr::NOT_LOOP: return Instr::NOT;
    case Instr::CLR_LOOP: return Instr::CLR;
    case Instr::TST_LOOP: return Instr::TST;
    default: return i;
    }
}

enum class Op { AND, OR, EOR };

constexpr Op opOf(Instr i)
{
    switch (baseOf(i)) {
    case Instr::AND: case Instr::ANDI: case Instr::ANDICCR: case Instr::ANDISR: return Op::AND;
    case Instr::OR: case Instr::ORI: case Instr::ORICCR: case Instr::ORISR: return Op::OR;
    default: return Op::EOR;
    }
}

template <Instr I> constexpr u32 apply(u32 a, u32 b)
{
    constexpr Op op = opOf(I);
    if constexpr (op == Op::AND) return a & b;
    else if constexpr (op == Op::OR) return a | b;
    else return a ^ b;
}

// Recorded PC of a faulting operand read, relative to reg.pc.
template <Mode M, Size S> constexpr Flags readPc()
{
    if constexpr (M == Mode::PD) return S == Long ? 0 : AE_INC_PC;
    else if constexpr (M == Mode::DI || M == Mode::IX || M == Mode::DIPC || M == Mode::IXPC)
        return AE_DEC_PC;
    else return 0;
}

// The word a memory write puts in the data output buffer: a long's high
// word, else the low 16 bits of the value.
template <Size S> constexpr u16 outWord(u32 v) { return S == Long ? u16(v >> 16) : u16(v); }

// 68020 end charges by mode 0-11.
struct Cost020 { u8 n[12]; };
constexpr Cost020 kEaRg = {{2, 2, 6, 6, 7, 7, 9, 6, 6, 7, 9, 4}};  // #imm .L: 6
constexpr Cost020 kRmw = {{2, 2, 8, 8, 9, 9, 11, 8, 8, 0, 0, 0}};  // read-modify-write and CLR
constexpr Cost020 kTst = {{2, 2, 6, 6, 7, 7, 9, 6, 6, 7, 9, 6}};

template <Mode M> constexpr int rmwCost() { return kRmw.n[int(M)]; }

// 68020 end charge of a memory shift: base by operation, plus a mode part.
template <Instr I, Mode M> constexpr int shiftEaCost()
{
    constexpr Instr b = baseOf(I);
    constexpr int base = b == Instr::ASL ? 10 : (b == Instr::ROL || b == Instr::ROR) ? 11 : 9;
    constexpr int extra = (M == Mode::PD || M == Mode::DI) ? 1 : M == Mode::IX ? 3 : 0;
    return base + extra;
}

// 68020 end charge of a register shift (count in a register: count + base).
template <Instr I> constexpr int shiftRgBase()
{
    if constexpr (I == Instr::ASL || I == Instr::ROL || I == Instr::ROR) return 8;
    else if constexpr (I == Instr::ROXL || I == Instr::ROXR) return 12;
    else return 6;
}
template <Instr I> constexpr int shiftImCost()
{
    if constexpr (I == Instr::ASL || I == Instr::ROL || I == Instr::ROR) return 8;
    else if constexpr (I == Instr::ROXL || I == Instr::ROXR) return 12;
    else if constexpr (I == Instr::ASR) return 6;
    else return 4;
}

} // namespace logic

template <Core C, Mode M, Size S> void Quarn::readLogicOperand(int n, u32 &ea, u32 &v)
{
    if constexpr (M == Mode::PI && S == Word && C != C68020) {
        // A word read that faults has already advanced An; a long one has not.
        QUARN_ASSERT("computeEA", "QuarnDataflow_cpp", u32(n) < 8);
        ea = reg.a[n];
        reg.a[n] += 2;
        v = readBus<C, DATA, Word>(ea);
    } else {
        readOperand<C, M, S, logic::readPc<M, S>()>(n, ea, v);
    }
}

//
// Shift and rotate arithmetic
//

template <Instr I, Size S> u32 Quarn::shift(int count, u32 data)
{
    // Every shift below is done on 64 bits with an amount under 64, so no
    // C++ shift reaches the operand width.
    constexpr int w = 8 * S;
    constexpr u64 mask = (u64(1) << w) - 1;
    const u64 v = data & mask;
    const int c = count & 63;
    u64 result = v;
    bool carry = false;

    if constexpr (I == Instr::ASL || I == Instr::LSL) {
        if (c > 0) {
            result = (v << c) & mask;
            carry = c <= w ? (v >> (w - c)) & 1 : false;
            reg.sr.x = carry;
        }
        if constexpr (I == Instr::ASL) {
            // V: the top c + 1 bits of the operand are not all equal, with
            // zeros below bit 0.
            bool v_ = false;
            if (c >= w) {
                v_ = v != 0;
            } else if (c > 0) {
                const u64 top = ((u64(1) << (c + 1)) - 1) << (w - 1 - c);
                v_ = (v & top) != 0 && (v & top) != top;
            }
            reg.sr.v = v_;
        } else {
            reg.sr.v = false;
        }
    } else if constexpr (I == Instr::ASR) {
        const i64 sv = i64(v << (64 - w)) >> (64 - w);
        if (c > 0) {
            result = u64(sv >> c) & mask;
            carry = (sv >> (c - 1)) & 1;
            reg.sr.x = carry;
        }
        reg.sr.v = false;
    } else if constexpr (I == Instr::LSR) {
        if (c > 0) {
            result = v >> c;
            carry = (v >> (c - 1)) & 1;
            reg.sr.x = carry;
        }
        reg.sr.v = false;
    } else if constexpr (I == Instr::ROL || I == Instr::ROR) {
        const int r = c % w;
        if (r != 0) {
            if constexpr (I == Instr::ROL) result = ((v << r) | (v >> (w - r))) & mask;
            else result = ((v >> r) | (v << (w - r))) & mask;
        }
        if (c > 0) carry = I == Instr::ROL ? (result & 1) : ((result >> (w - 1)) & 1);
        reg.sr.v = false;
    } else if constexpr (I == Instr::ROXL || I == Instr::ROXR) {
        // A rotation of the (w + 1)-bit value X:operand.
        constexpr u64 mask1 = (u64(1) << (w + 1)) - 1;
        const u64 big = u64(reg.sr.x) << w | v;
        const int r = c % (w + 1);
        u64 rot = big;
        if (r != 0) {
            if constexpr (I == Instr::ROXL) rot = ((big << r) | (big >> (w + 1 - r))) & mask1;
            else rot = ((big >> r) | (big << (w + 1 - r))) & mask1;
        }
        result = rot & mask;
        carry = (rot >> w) & 1;
        reg.sr.x = carry;
        reg.sr.v = false;
    } else {
        static_assert(I == Instr::ASL, "not a shift or rotate");
    }

    reg.sr.c = carry;
    reg.sr.n = (result >> (w - 1)) & 1;
    reg.sr.z = result == 0;
    return u32(result);
}

inline u32 Quarn::negxWord(u32 operand)
{
    const u32 result = 0u - (operand & 0xFFFF) - (reg.sr.x ? 1u : 0u);
    reg.sr.x = reg.sr.c = (result >> 16) & 1;
    reg.sr.v = ((operand & result) >> 15) & 1;
    if (result & 0xFFFF) reg.sr.z = false;
    reg.sr.n = (result >> 15) & 1;
    return result;
}

//
// Condition codes of the logic instructions
//

namespace logic {

template <Size S> inline void setLogicFlags(StatusRegister &sr, u32 r)
{
    sr.n = Quarn::NBIT<S>(r);
    sr.z = Quarn::ZERO<S>(r);
    sr.v = false;
    sr.c = false;
}

inline void setClrFlags(StatusRegister &sr)
{
    sr.n = false;
    sr.z = true;
    sr.v = false;
    sr.c = false;
}

} // namespace logic

//
// AND and OR into a data register
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAndEaRg(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    constexpr bool regSource = M == Mode::DN || M == Mode::IM;
    beginCharge<C>();
    const int dx = (opcode >> 9) & 7;
    const int r = opcode & 7;

    u32 src;
    if constexpr (M == Mode::DN) {
        src = readD<S>(r);
    } else if constexpr (M == Mode::IM) {
        src = readImm<C, S>();
        readBuffer = queue.irc;
    } else {
        u32 ea;
        readLogicOperand<C, M, S>(r, ea, src);
    }

    const u32 result = clip<S>(logic::apply<I>(readD<S>(dx), src));
    logic::setLogicFlags<S>(reg.sr, result);
    writeD<S>(dx, result);

    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        if constexpr (S == Long) advanceClock(regSource ? 4 : 2);
    } else if constexpr (C == C68010) {
        // The 68010 latches here, ahead of its long wait and the prefetch.
        reg.ipl = ipl;
        if constexpr (S == Long) advanceClock(2);
        if constexpr (looping) noPrefetch<C>(6);
        else prefetch<C, 0>();
    } else {
        reg.ipl = ipl;
        prefetch<C, 0>();
        endCharge<C>(M == Mode::IM && S == Long ? 6 : logic::kEaRg.n[int(M)]);
    }
}

//
// AND, OR and EOR from a data register
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAndRgEa(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    beginCharge<C>();
    const int dx = (opcode >> 9) & 7;
    const int r = opcode & 7;

    if constexpr (M == Mode::DN) {
        // EOR Dx,Dy
        const u32 result = clip<S>(logic::apply<I>(readD<S>(r), readD<S>(dx)));
        logic::setLogicFlags<S>(reg.sr, result);
        prefetch<C, POLL>();
        if constexpr (C != C68020 && S == Long) advanceClock(C == C68000 ? 4 : 2);
        writeD<S>(r, result);
        endCharge<C>(2);
    } else {
        u32 ea, data;
        readLogicOperand<C, M, S>(r, ea, data);
        const u32 result = clip<S>(logic::apply<I>(data, readD<S>(dx)));
        logic::setLogicFlags<S>(reg.sr, result);
        if constexpr (looping) noPrefetch<C>(2);
        else prefetch<C, POLL>();
        writeBuffer = logic::outWord<S>(result);
        writeBus<C, DATA, S, REVERSE>(ea, result);
        endCharge<C>(logic::rmwCost<M>());
    }
}

//
// ANDI, ORI and EORI
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAndiRg(u16 opcode)
{
    beginCharge<C>();
    const int r = opcode & 7;
    const u32 imm = readImm<C, S>();
    readBuffer = queue.irc;
    const u32 result = clip<S>(logic::apply<I>(readD<S>(r), imm));
    logic::setLogicFlags<S>(reg.sr, result);
    prefetch<C, POLL>();
    if constexpr (C != C68020 && S == Long) advanceClock(C == C68000 ? 4 : 2);
    writeD<S>(r, result);
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execAndiEa(u16 opcode)
{
    beginCharge<C>();
    const int r = opcode & 7;
    const u32 imm = readImm<C, S>();
    readBuffer = queue.irc;
    u32 ea, data;
    readLogicOperand<C, M, S>(r, ea, data);
    const u32 result = clip<S>(logic::apply<I>(data, imm));
    logic::setLogicFlags<S>(reg.sr, result);
    prefetch<C, POLL>();
    writeBuffer = logic::outWord<S>(result);
    writeBus<C, DATA, S, REVERSE>(ea, result);
    endCharge<C>(logic::rmwCost<M>());
}

//
// ANDI, ORI and EORI to CCR and SR
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execAndiccr(u16)
{
    beginCharge<C>();
    if constexpr (C == C68010) advanceClock(8);
    const u32 imm = queue.irc & 0xFF;
    readExt<C>();
    readBuffer = queue.irc;
    setCCR(u8(logic::apply<I>(imm, getCCR())));
    if constexpr (C == C68000) {
        advanceClock(8);
        // The 68000 refetches both queue words, the next opcode included.
        fullPrefetch<C, POLL>();
    } else {
        prefetch<C, POLL>();
    }
    endCharge<C>(12);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execAndisr(u16)
{
    beginCharge<C>();
    if (!reg.sr.s) {
        execException<C>(ExceptionType::PRIVILEGE);
        endCharge<C>(34);
        return;
    }
    const u32 imm = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    const u16 sr = getSR();
    if constexpr (C == C68000) advanceClock(8);
    else if constexpr (C == C68010) advanceClock(4);
    setSR(u16(logic::apply<I>(imm, sr)));
    // Both queue words are fetched again, in the mode the new SR selects.
    fullPrefetch<C, POLL>();
    endCharge<C>(12);
}

//
// Register shifts and rotates
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execShiftRg(u16 opcode)
{
    beginCharge<C>();
    const int count = int(reg.d[(opcode >> 9) & 7] & 63);
    const int dy = opcode & 7;
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(2 * count + (S == Long ? 4 : 2));
    writeD<S>(dy, shift<I, S>(count, readD<S>(dy)));
    endCharge<C>(count + logic::shiftRgBase<I>());
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execShiftIm(u16 opcode)
{
    beginCharge<C>();
    const int field = (opcode >> 9) & 7;
    const int count = field ? field : 8;
    const int dy = opcode & 7;
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(2 * count + (S == Long ? 4 : 2));
    writeD<S>(dy, shift<I, S>(count, readD<S>(dy)));
    endCharge<C>(logic::shiftImCost<I>());
}

//
// Memory shifts and rotates
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execShiftEa(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    beginCharge<C>();
    u32 ea, data;
    readLogicOperand<C, M, Word>(opcode & 7, ea, data);
    if constexpr (looping) noPrefetch<C>(4);
    else prefetch<C, POLL>();
    const u32 result = shift<logic::baseOf(I), Word>(1, data);
    // The memory shifts leave writeBuffer as it was.
    writeBus<C, DATA, Word>(ea, result);
    endCharge<C>(logic::shiftEaCost<I, M>());
}

//
// NEG, NEGX and NOT
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execNegRg(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    const u32 result = negate<I, S>(readD<S>(n));
    prefetch<C, POLL>();
    if constexpr (C != C68020 && S == Long) advanceClock(2);
    writeD<S>(n, result);
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execNegEa(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    beginCharge<C>();
    u32 ea, data;
    readLogicOperand<C, M, S>(opcode & 7, ea, data);
    const u32 result = negate<logic::baseOf(I), S>(data);
    if constexpr (looping) noPrefetch<C>(2);
    else prefetch<C, POLL>();
    writeBuffer = logic::outWord<S>(result);
    writeBus<C, DATA, S, REVERSE>(ea, result);
    endCharge<C>(logic::rmwCost<M>());
}

template <Instr I, Size S> u32 Quarn::negate(u32 d)
{
    constexpr Instr b = logic::baseOf(I);
    if constexpr (b == Instr::NOT) {
        const u32 result = ~d;
        logic::setLogicFlags<S>(reg.sr, result);
        return result;
    } else if constexpr (b == Instr::NEG) {
        // 0 - d in 64 bits: the borrow is bit 8, 16 or 32.
        const u64 wide = 0 - u64(d);
        const u32 result = u32(wide);
        reg.sr.x = reg.sr.c = d != 0;
        reg.sr.v = NBIT<S>(d & result);
        reg.sr.n = NBIT<S>(result);
        reg.sr.z = ZERO<S>(result);
        return result;
    } else if constexpr (S == Byte) {
        return subxByte(d, 0);
    } else if constexpr (S == Word) {
        return negxWord(d);
    } else {
        const u64 wide = 0 - u64(d) - (reg.sr.x ? 1 : 0);
        const u32 result = u32(wide);
        reg.sr.x = reg.sr.c = (wide >> 32) & 1;
        reg.sr.v = NBIT<S>(d & result);
        if (result) reg.sr.z = false;
        reg.sr.n = NBIT<S>(result);
        return result;
    }
}

//
// CLR
//

inline ErrorFrame Quarn::makeClrWriteFrame(u32 ea)
{
    return makeAddressErrorFrame<AE_WRITE>(ea + 2, reg.pc + 2);
}

template <Core C, bool latch> void Quarn::clrWriteLong(u32 ea)
{
    fcl = 1;
    advanceClock(2);
    if (ea & 1) [[unlikely]]
        throwAddressError(makeClrWriteFrame(ea));
    if (flags & State::CHECK_WP) [[unlikely]] {
        if (debugger.checkWatchpoint(ea, Long)) onWatchpointReached(ea);
    }
    write16((ea + 2) & 0xFFFFFE, 0);
    advanceClock(4);
    if constexpr (latch) reg.ipl = ipl;
    write16(ea & 0xFFFFFE, 0);
    advanceClock(2);
}

template <Core C> void Quarn::clrWritePdLong(u32 ea) { clrWriteLong<C, true>(ea); }
template <Core C> void Quarn::clrWriteDispLong(u32 ea) { clrWriteLong<C, false>(ea); }

template <Core C, Instr I, Mode M, Size S> void Quarn::execClr(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    beginCharge<C>();
    const int n = opcode & 7;

    if constexpr (M == Mode::DN) {
        if constexpr (C == C68010) {
            writeD<S>(n, 0);
            prefetch<C, POLL>();
        } else {
            prefetch<C, POLL>();
            if constexpr (C == C68000 && S == Long) advanceClock(2);
            writeD<S>(n, 0);
        }
        logic::setClrFlags(reg.sr);
        endCharge<C>(2);
    } else if constexpr (C != C68010) {
        // The 68000 and 68020 read the operand before they clear it.
        u32 ea, data;
        readLogicOperand<C, M, S>(n, ea, data);
        prefetch<C, POLL>();
        writeBuffer = 0;
        writeBus<C, DATA, S, REVERSE>(ea, 0);
        logic::setClrFlags(reg.sr);
        endCharge<C>(logic::rmwCost<M>());
    } else if constexpr (M == Mode::AI || M == Mode::PI || M == Mode::PD) {
        // The 68010 does not read; the write latches the interrupt level.
        const u32 ea = M == Mode::PD ? computeEA<C, M, S>(n) : reg.a[n];
        writeBuffer = 0;
        if constexpr (M == Mode::PD && S == Long) clrWritePdLong<C>(ea);
        else writeBusPoll<C, DATA, S, AE_INC_PC>(ea, 0);
        if constexpr (M == Mode::PI) reg.a[n] += anStep<S>(n);
        if constexpr (M == Mode::PD) reg.a[n] = ea;
        if constexpr (looping) {
            noPrefetch<C>(0);
            loopModeDelay = 4;
        } else {
            prefetch<C, 0>();
        }
        logic::setClrFlags(reg.sr);
    } else if constexpr (M == Mode::DI || M == Mode::IX) {
        const u32 ea = computeEA<C, M, S>(n);
        logic::setClrFlags(reg.sr);
        if constexpr (M == Mode::IX) advanceClock(2);
        prefetch<C, POLL>();
        writeBuffer = 0;
        if constexpr (S == Long) clrWriteDispLong<C>(ea);
        else writeBus<C, DATA, S, AE_INC_PC>(ea, 0);
        logic::setClrFlags(reg.sr);
    } else {
        const u32 ea = computeEA<C, M, S>(n);
        prefetch<C, POLL>();
        writeBuffer = 0;
        writeBus<C, DATA, S, REVERSE>(ea, 0);
        logic::setClrFlags(reg.sr);
    }
}

//
// TST
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execTst(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    beginCharge<C>();
    const int n = opcode & 7;

    u32 v;
    if constexpr (M == Mode::DN) {
        v = readD<S>(n);
    } else if constexpr (M == Mode::AN) {
        v = readA<S>(n);
    } else if constexpr (M == Mode::IM) {
        v = readImm<C, S>();
        readBuffer = queue.irc;
    } else {
        u32 ea;
        readLogicOperand<C, M, S>(n, ea, v);
    }
    logic::setLogicFlags<S>(reg.sr, v);

    if constexpr (looping) {
        noPrefetch<C>(S == Long ? 4 : 2);
        // The long loop already paid what the DBcc would charge at its end.
        if constexpr (S == Long) loopModeDelay = 0;
    } else {
        prefetch<C, POLL>();
    }
    endCharge<C>(logic::kTst.n[int(M)]);
}

} // namespace zelvor::quarn
