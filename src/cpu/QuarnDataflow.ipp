// Bus accesses, prefetch queue and effective addresses of every core variant.
// Included by the translation units that instantiate instruction handlers.
#pragma once

#include "Quarn.h"

namespace zelvor::quarn {

//
// Fault records
//

template <Flags F> ErrorFrame Quarn::makeAddressErrorFrame(u32 addr, u32 pc)
{
    ErrorFrame f;
    f.pc = pc;
    f.sr = getSR();
    f.ird = queue.ird;
    if constexpr ((F & AE_DATA) != 0) fcl = 1;
    if constexpr ((F & AE_PROG) != 0) fcl = 2;
    u8 fc = readFC();
    u16 code = u16((queue.ird & 0xFFE0) | fc);
    if constexpr ((F & AE_WRITE) == 0) code |= 0x10;
    if constexpr ((F & AE_BIT3) != 0) code |= 0x08;
    f.code = code;
    f.addr = addr;
    f.fc = fc;
    f.ssw = ((F & AE_FETCH) != 0) ? u16(fc | 0x1100) : u16(fc);
    return f;
}

template <Flags F> ErrorFrame Quarn::makeAddressErrorFrame(u32 addr)
{
    u32 pc = reg.pc;
    if constexpr ((F & AE_INC_PC) != 0) pc += 2;
    if constexpr ((F & AE_DEC_PC) != 0) pc -= 2;
    if constexpr ((F & AE_INC_ADDR) != 0) addr += 2;
    return makeAddressErrorFrame<F>(addr, pc);
}

//
// Bus accesses
//

template <Core C, Space S, Size Sz, Flags F> u32 Quarn::readBus(u32 addr)
{
    if constexpr (C == C68020 && (F & ~POLL) != 0) {
        // The fault-record options mean nothing here: one copy per access kind.
        return readBus<C, S, Sz, F & POLL>(addr);
    } else if constexpr (C == C68020) {
        fcl = u8(S);
        if (flags & State::CHECK_WP) [[unlikely]] {
            if (debugger.checkWatchpoint(addr, Sz)) onWatchpointReached(addr);
        }
        if constexpr (Sz == Byte) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            return read8(lines020(addr));
        } else if constexpr (Sz == Word) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            return read16(lines020(addr));
        } else {
            u32 hi = read16(lines020(addr));
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            return hi << 16 | read16(lines020(addr + 2));
        }
    } else {
        fcl = u8(S);
        advanceClock(2);
        if constexpr (Sz != Byte) {
            if (addr & 1) [[unlikely]]
                throwAddressError(makeAddressErrorFrame<F & ~AE_WRITE>(addr));
        }
        if (flags & State::CHECK_WP) [[unlikely]] {
            if (debugger.checkWatchpoint(addr, Sz)) onWatchpointReached(addr);
        }
        u32 result;
        if constexpr (Sz == Byte) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            result = read8(addr & 0xFFFFFF);
        } else if constexpr (Sz == Word) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            result = read16(addr & 0xFFFFFE);
        } else if constexpr ((F & REVERSE) != 0) {
            u32 lo = read16((addr + 2) & 0xFFFFFE);
            advanceClock(4);
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            result = u32(read16(addr & 0xFFFFFE)) << 16 | lo;
        } else {
            u32 hi = read16(addr & 0xFFFFFE);
            advanceClock(4);
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            result = hi << 16 | read16((addr + 2) & 0xFFFFFE);
        }
        advanceClock(2);
        return result;
    }
}

template <Core C, Space S, Size Sz, Flags F> void Quarn::writeBus(u32 addr, u32 val)
{
    if constexpr (C == C68020 && (F & ~(POLL | REVERSE)) != 0) {
        writeBus<C, S, Sz, F & (POLL | REVERSE)>(addr, val);
    } else if constexpr (C == C68020) {
        fcl = 1;
        if (flags & State::CHECK_WP) [[unlikely]] {
            if (debugger.checkWatchpoint(addr, Sz)) onWatchpointReached(addr);
        }
        if constexpr (Sz == Byte) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write8(lines020(addr), u8(val));
        } else if constexpr (Sz == Word) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write16(lines020(addr), u16(val));
        } else if constexpr ((F & REVERSE) != 0) {
            write16(lines020(addr + 2), u16(val));
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write16(lines020(addr), u16(val >> 16));
        } else {
            write16(lines020(addr), u16(val >> 16));
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write16(lines020(addr + 2), u16(val));
        }
    } else {
        fcl = 1;
        advanceClock(2);
        if constexpr (Sz != Byte) {
            if (addr & 1) [[unlikely]]
                throwAddressError(makeAddressErrorFrame<F | AE_WRITE>(addr));
        }
        if (flags & State::CHECK_WP) [[unlikely]] {
            if (debugger.checkWatchpoint(addr, Sz)) onWatchpointReached(addr);
        }
        if constexpr (Sz == Byte) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write8(addr & 0xFFFFFF, u8(val));
        } else if constexpr (Sz == Word) {
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write16(addr & 0xFFFFFE, u16(val));
        } else if constexpr ((F & REVERSE) != 0) {
            write16((addr + 2) & 0xFFFFFE, u16(val));
            advanceClock(4);
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write16(addr & 0xFFFFFE, u16(val >> 16));
        } else {
            write16(addr & 0xFFFFFE, u16(val >> 16));
            advanceClock(4);
            if constexpr ((F & POLL) != 0) reg.ipl = ipl;
            write16((addr + 2) & 0xFFFFFE, u16(val));
        }
        advanceClock(2);
    }
}

template <Core C, Space S, Size Sz, Flags F> void Quarn::writeBusPoll(u32 addr, u32 val)
{
    writeBus<C, S, Sz, F | POLL>(addr, val);
}

template <bool poll> inline u16 Quarn::fetchWord020(u32 addr)
{
    fcl = u8(PROG);
    if (flags & State::CHECK_WP) [[unlikely]] {
        if (debugger.checkWatchpoint(addr, Word)) onWatchpointReached(addr);
    }
    if constexpr (poll) reg.ipl = ipl;
    return read16(lines020(addr));
}

template <Core C, Flags F> u16 Quarn::prefetchRead(u32 addr)
{
    if constexpr (C == C68020) return fetchWord020<false>(addr);
    else return u16(readBus<C, PROG, Word, F & ~POLL>(addr));
}

template <Core C, Flags F> u16 Quarn::prefetchReadPoll(u32 addr)
{
    if constexpr (C == C68020) return fetchWord020<true>(addr);
    else return u16(readBus<C, PROG, Word, F | POLL>(addr));
}

//
// Instruction stream
//

template <Core C> void Quarn::readExt()
{
    if constexpr (C != C68020) QUARN_ASSERT("readExt", "QuarnDataflow_cpp", !misaligned<C>(reg.pc));
    reg.pc += 2;
    queue.irc = prefetchRead<C>(reg.pc);
}

template <Core C> u32 Quarn::readImmediateLong()
{
    u32 v = u32(queue.irc) << 16;
    readExt<C>();
    v |= queue.irc;
    readExt<C>();
    return v;
}

template <Core C, Size S> u32 Quarn::readImm()
{
    u32 result;
    if constexpr (S == Byte) {
        result = queue.irc & 0xFF;
        readExt<C>();
    } else if constexpr (S == Word) {
        result = queue.irc;
        readExt<C>();
    } else {
        result = u32(queue.irc) << 16;
        readExt<C>();
        result |= queue.irc;
        readExt<C>();
    }
    if constexpr (C != C68020) readBuffer = queue.irc;
    return result;
}

template <Core C, Flags F> void Quarn::prefetch()
{
    reg.pc0 = reg.pc;
    queue.ird = queue.irc;
    if constexpr ((F & POLL) != 0) queue.irc = prefetchReadPoll<C>(reg.pc + 2);
    else queue.irc = prefetchRead<C>(reg.pc + 2);
    readBuffer = queue.irc;
}

template <Core C, Flags F, int delay> void Quarn::fullPrefetch()
{
    if constexpr (C != C68020)
        QUARN_ASSERT("fullPrefetch", "QuarnDataflow_cpp", !misaligned<C>(reg.pc));
    queue.irc = prefetchRead<C>(reg.pc);
    // The 68020 charges its time once, at the end of the instruction.
    if constexpr (delay != 0 && C != C68020) advanceClock(delay);
    reg.pc0 = reg.pc;
    queue.ird = queue.irc;
    if constexpr ((F & POLL) != 0) queue.irc = prefetchReadPoll<C>(reg.pc + 2);
    else queue.irc = prefetchRead<C>(reg.pc + 2);
    readBuffer = queue.irc;
}

template <Core C> void Quarn::noPrefetch(int cycles)
{
    QUARN_ASSERT("noPrefetch", "QuarnDataflow_cpp", flags & State::LOOPING);
    reg.pc0 = reg.pc;
    u16 t = queue.irc;
    queue.irc = queue.ird;
    queue.ird = t;
    if (cycles) advanceClock(cycles);
}

//
// Effective addresses (68000 / 68010)
//

template <Core C, Mode M, Size S, Flags F> u32 Quarn::computeEA(u32 n)
{
    if constexpr (C == C68020) {
        return computeEA020<M, S, F>(n);
    } else {
        QUARN_ASSERT("computeEA", "QuarnDataflow_cpp", n < 8);

        // Brief extension word: register, word/long index, 8-bit displacement.
        auto index = [this](u16 ext) -> u32 {
            u32 xn = reg.r[ext >> 12];
            if (!(ext & 0x800)) xn = u32(i32(i16(xn)));
            return u32(i32(i8(ext))) + xn;
        };

        if constexpr (M == Mode::AI || M == Mode::PI) {
            return reg.a[n];
        } else if constexpr (M == Mode::PD) {
            if constexpr ((F & NO_WAIT) == 0) advanceClock(2);
            return reg.a[n] - anStep<S>(int(n));
        } else if constexpr (M == Mode::DI) {
            u32 result = reg.a[n] + u32(i32(i16(queue.irc)));
            if constexpr ((F & SKIP_LAST_READ) != 0) reg.pc += 2;
            else readExt<C>();
            return result;
        } else if constexpr (M == Mode::IX) {
            u32 result = reg.a[n] + index(queue.irc);
            advanceClock(2);
            if constexpr ((F & SKIP_LAST_READ) != 0) reg.pc += 2;
            else readExt<C>();
            return result;
        } else if constexpr (M == Mode::AW) {
            u32 result = u32(i32(i16(queue.irc)));
            readBuffer = queue.irc;
            if constexpr ((F & SKIP_LAST_READ) != 0) reg.pc += 2;
            else readExt<C>();
            return result;
        } else if constexpr (M == Mode::AL) {
            u32 result = u32(queue.irc) << 16;
            readExt<C>();
            result |= queue.irc;
            readBuffer = queue.irc;
            if constexpr ((F & SKIP_LAST_READ) != 0) reg.pc += 2;
            else readExt<C>();
            return result;
        } else if constexpr (M == Mode::DIPC) {
            u32 result = reg.pc + u32(i32(i16(queue.irc)));
            if constexpr ((F & SKIP_LAST_READ) != 0) reg.pc += 2;
            else readExt<C>();
            return result;
        } else if constexpr (M == Mode::IXPC) {
            u32 result = reg.pc + index(queue.irc);
            advanceClock(2);
            if constexpr ((F & SKIP_LAST_READ) != 0) reg.pc += 2;
            else readExt<C>();
            return result;
        } else {
            static_assert(M == Mode::AI, "computeEA exists for modes 2-10 only");
            return 0;
        }
    }
}

template <Core C, Mode M, Size S, Flags F> void Quarn::readOperand(int n, u32 &ea, u32 &result)
{
    if constexpr (C == C68020) {
        readOperand020<M, S, F>(n, ea, result);
    } else if constexpr (M == Mode::AI) {
        ea = computeEA<C, M, S, F>(n);
        result = readBus<C, DATA, S, F>(ea);
    } else if constexpr (M == Mode::PI) {
        ea = computeEA<C, M, S, F>(n);
        result = readBus<C, DATA, S, F>(ea);
        reg.a[n] += anStep<S>(n);
    } else if constexpr (M == Mode::PD) {
        ea = computeEA<C, M, S, F>(n);
        reg.a[n] = ea;
        result = readBus<C, DATA, S, F>(ea);
    } else if constexpr (M == Mode::DIPC || M == Mode::IXPC) {
        ea = computeEA<C, M, S, F>(n);
        result = readBus<C, PROG, S, F>(ea);
    } else {
        ea = computeEA<C, M, S, F>(n);
        result = readBus<C, DATA, S, F>(ea);
    }
}

inline u32 Quarn::subxByte(u32 src, u32 dst)
{
    u32 result = (dst & 0xFF) - (src & 0xFF) - (reg.sr.x ? 1 : 0);
    reg.sr.x = reg.sr.c = (result >> 8) & 1;
    reg.sr.v = ((src ^ dst) & (dst ^ result)) & 0x80;
    if (result & 0xFF) reg.sr.z = false;
    reg.sr.n = result & 0x80;
    return result;
}

} // namespace zelvor::quarn

#include "QuarnDataflow020.ipp"
