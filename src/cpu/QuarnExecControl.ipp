// Program control, system and coprocessor instructions: branches, DBcc with
// the 68010 loop mode, jumps, calls and returns, RTE, traps, STOP, RESET,
// the SR/CCR/USP/control-register moves, MOVES, and the handlers of the
// units the core does not emulate (FPU, coprocessor interface, MMU, 68040).
//
// The 68000 and 68010 pay every bus access as it happens; where the time
// goes between the accesses, and which read latches the interrupt level, is
// most of what these handlers are about. The 68020 pays cp + n once.
#pragma once

#include "Quarn.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecDefaults.ipp"

#include <stdexcept>

namespace zelvor::quarn {

namespace control {

// Condition test by index in the alphabetical order of the Instr condition
// families: CC CS EQ GE GT HI LE LS LT MI NE PL VC VS F T.
template <int cond> inline bool test(const StatusRegister &sr)
{
    static_assert(cond >= 0 && cond < 16);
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

// Condition index of a Bcc, DBcc (or its loop twin) or TRAPcc instance.
template <Instr I> constexpr int condOf()
{
    constexpr int i = int(I);
    if constexpr (i >= int(Instr::BCC) && i <= int(Instr::BVS)) return i - int(Instr::BCC);
    else if constexpr (i >= int(Instr::DBCC) && i <= int(Instr::DBT)) return i - int(Instr::DBCC);
    else if constexpr (i >= int(Instr::DBCC_LOOP) && i <= int(Instr::DBT_LOOP)) return i - int(Instr::DBCC_LOOP);
    else if constexpr (i >= int(Instr::TRAPCC) && i <= int(Instr::TRAPT)) return i - int(Instr::TRAPCC);
    else static_assert(i < 0, "not a condition family");
}

constexpr bool isPcRelative(Mode m) { return m == Mode::DIPC || m == Mode::IXPC; }

// Recorded PC of a faulting SR/CCR word operand access, relative to reg.pc.
template <Mode M> constexpr Flags statusFaultPc()
{
    if constexpr (M == Mode::PD) return AE_INC_PC;
    else if constexpr (M == Mode::DI || M == Mode::IX || M == Mode::DIPC || M == Mode::IXPC)
        return AE_DEC_PC;
    else return 0;
}

// 68020 closing charges of JMP and JSR (and the base of CALLM's), by mode.
template <Mode M> constexpr int jumpCost020()
{
    if constexpr (M == Mode::DI || M == Mode::DIPC) return 5;
    else if constexpr (M == Mode::IX || M == Mode::IXPC) return 7;
    else return 4;
}

// 68020 closing charges of MOVE to CCR by source mode 0-11 (MOVE to SR: + 4).
inline constexpr u8 kMoveToCcr020[12] = {4, 0, 8, 8, 9, 9, 11, 8, 8, 9, 11, 6};

// 68020 closing charges of MOVE from CCR by destination mode 0-8 (from SR: + 4).
inline constexpr u8 kMoveFromCcr020[9] = {4, 0, 8, 8, 9, 9, 11, 8, 8};

// 68010 internal charge of MOVES by mode 2-8.
inline constexpr u8 kMoves010[9] = {0, 0, 6, 8, 6, 4, 6, 4, 4};
// 68020 closing charge of MOVES by mode 2-8.
inline constexpr u8 kMoves020[9] = {0, 0, 9, 9, 10, 10, 12, 9, 9};

// Throwaway (format 1) frames one 68020 RTE follows before it gives up with a
// format error; a real stack holds at most one, memory full of them must not
// keep the emulation in one instruction forever.
inline constexpr int kMaxThrowawayFrames = 8;
// Cycles charged for each throwaway frame popped.
inline constexpr int kThrowawayFrameCycles = 8;

} // namespace control

inline void Quarn::throwUnsupported(int unit)
{
    switch (unit) {
    case 30: throw std::runtime_error("Attempt to execute an unsupported 68030 instruction.");
    case 40: throw std::runtime_error("Attempt to execute an unsupported 68040 instruction.");
    default: throw std::runtime_error("Attempt to execute an unsupported FPU instruction.");
    }
}

template <Core C> bool Quarn::checkPrivilege()
{
    if (reg.sr.s) [[likely]] return true;
    execException<C>(ExceptionType::PRIVILEGE);
    endCharge<C>(34);
    return false;
}

//
// Branches
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execBra(u16 opcode)
{
    beginCharge<C>();
    const u32 base = reg.pc;
    if constexpr (C == C68020) {
        u32 disp;
        if constexpr (S == Byte) disp = u32(i32(i8(opcode)));
        else if constexpr (S == Word) disp = u32(i32(i16(queue.irc)));
        else {
            u32 hi = queue.irc;
            reg.pc += 2;
            queue.irc = prefetchRead<C>(reg.pc);
            disp = hi << 16 | queue.irc;
        }
        reg.pc = base + disp;
        fullPrefetch<C, POLL>();
        endCharge<C>(10);
    } else {
        advanceClock(2);
        const u32 target = base + u32(S == Byte ? i32(i8(opcode)) : i32(i16(queue.irc)));
        if (target & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<0>(target));
        reg.pc = target;
        fullPrefetch<C, POLL>();
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execBcc(u16 opcode)
{
    constexpr int cond = control::condOf<I>();
    beginCharge<C>();
    const u32 base = reg.pc;
    if constexpr (C == C68020) {
        if (control::test<cond>(reg.sr)) {
            u32 disp;
            if constexpr (S == Byte) disp = u32(i32(i8(opcode)));
            else if constexpr (S == Word) disp = u32(i32(i16(queue.irc)));
            else {
                u32 hi = queue.irc;
                reg.pc += 2;
                queue.irc = prefetchRead<C>(reg.pc);
                disp = hi << 16 | queue.irc;
            }
            reg.pc = base + disp;
            fullPrefetch<C, POLL>();
            endCharge<C>(6);
        } else {
            // Step over the displacement words.
            for (int i = 0; i < S / 2; i++) {
                reg.pc += 2;
                queue.irc = prefetchRead<C>(reg.pc);
            }
            prefetch<C, POLL>();
            endCharge<C>(S == Byte ? 4 : 6);
        }
    } else {
        advanceClock(2);
        if (control::test<cond>(reg.sr)) {
            const u32 target = base + u32(S == Byte ? i32(i8(opcode)) : i32(i16(queue.irc)));
            if (target & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<0>(target));
            reg.pc = target;
            fullPrefetch<C, POLL>();
        } else {
            // The 68000 spends two more cycles deciding; the displacement is never looked at.
            if constexpr (C == C68000) advanceClock(2);
            if constexpr (S == Word) readExt<C>();
            prefetch<C, POLL>();
        }
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execBsr(u16 opcode)
{
    beginCharge<C>();
    const u32 base = reg.pc;
    if constexpr (C == C68020) {
        u32 disp;
        if constexpr (S == Byte) disp = u32(i32(i8(opcode)));
        else if constexpr (S == Word) disp = u32(i32(i16(queue.irc)));
        else {
            u32 hi = queue.irc;
            reg.pc += 2;
            queue.irc = prefetchRead<C>(reg.pc);
            disp = hi << 16 | queue.irc;
        }
        const u32 ret = base + (S == Byte ? 0 : S == Word ? 2 : 4);
        reg.a[7] -= 4;
        writeBusPoll<C, DATA, Long>(reg.a[7], ret);
        reg.pc = base + disp;
        fullPrefetch<C, 0>();
        endCharge<C>(7);
    } else {
        const u32 target = base + u32(S == Byte ? i32(i8(opcode)) : i32(i16(queue.irc)));
        const u32 ret = base + (S == Byte ? 0 : 2);
        advanceClock(2);
        // The stack is tested before the target, so with both odd the push faults.
        if (reg.a[7] & 1) [[unlikely]] {
            if constexpr (C == C68000) {
                reg.a[7] -= 4;
                throwAddressError(makeAddressErrorFrame<AE_WRITE | AE_DATA>(reg.a[7]));
            } else {
                writeBuffer = 0;
                throwAddressError(makeAddressErrorFrame<AE_WRITE | AE_DATA>(target));
            }
        }
        if constexpr (C == C68000) {
            // The 68000 pushes first and faults on the fetch at an odd target.
            reg.a[7] -= 4;
            writeBus<C, DATA, Long>(reg.a[7], ret);
            if (target & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<AE_PROG>(target, target));
            reg.pc = target;
            fullPrefetch<C, POLL>();
        } else {
            if (target & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<0>(target));
            reg.a[7] -= 4;
            // The 68010 latches the interrupt level during the push, not in the refill.
            writeBusPoll<C, DATA, Long>(reg.a[7], ret);
            reg.pc = target;
            fullPrefetch<C, 0>();
        }
    }
}

//
// DBcc and the 68010 loop mode
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execDbcc(u16 opcode)
{
    constexpr int cond = control::condOf<I>();
    constexpr bool always = cond == 15; // DBT
    const int n = opcode & 7;
    auto decrement = [this, n]() -> bool {
        const u16 count = u16(reg.d[n]);
        reg.d[n] = (reg.d[n] & 0xFFFF0000) | u16(count - 1);
        return count == 0; // expired
    };
    beginCharge<C>();

    if constexpr (isLoopMode(I)) {
        static_assert(C == C68010, "loop mode exists on the 68010 only");
        // reg.pc is the DBcc's address + 2; the loop instruction is 4 below it.
        if (always || control::test<cond>(reg.sr)) {
            advanceClock(4);
            reg.pc += 2;
            fullPrefetch<C, POLL>();
            flags &= ~State::LOOPING;
            return;
        }
        if (reg.pc & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<AE_INC_PC>(reg.pc - 4));
        if (!decrement()) {
            // Another pass out of the queue: no fetch at all.
            advanceClock(6);
            reg.pc = reg.pc0 = reg.pc - 4;
            queue.ird = queue.irc;
            queue.irc = opcode;
            reg.ipl = ipl;
            return;
        }
        // loopModeDelay carries what the last loop twin left (CLR: 4, some
        // MOVE.L and TST.L forms: 0) and is re-armed to 2 only here.
        if (loopModeDelay) advanceClock(loopModeDelay);
        loopModeDelay = 2;
        reg.pc += 2;
        fullPrefetch<C, POLL>();
        flags &= ~State::LOOPING;
    } else if constexpr (C == C68020) {
        const u32 base = reg.pc;
        if (always || control::test<cond>(reg.sr)) {
            endCharge<C>(6);
            reg.pc += 2;
            fullPrefetch<C, POLL>();
            return;
        }
        const u32 target = base + u32(i32(i16(queue.irc)));
        if (!decrement()) {
            reg.pc = target;
            fullPrefetch<C, POLL>();
            endCharge<C>(6);
        } else {
            (void)prefetchRead<C>(base + 2);
            endCharge<C>(10);
            reg.pc = base + 2;
            fullPrefetch<C, POLL>();
        }
    } else {
        const u32 base = reg.pc;
        const u16 disp = queue.irc;
        advanceClock(2);
        if (always || control::test<cond>(reg.sr)) {
            if constexpr (C == C68000) advanceClock(2);
            reg.pc += 2;
            fullPrefetch<C, POLL>();
            return;
        }
        const u32 target = base + u32(i32(i16(disp)));
        // Tested before the counter moves: a faulting DBcc leaves Dn alone.
        if (target & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<AE_INC_PC>(target));
        if (decrement()) {
            // The word after the DBcc is fetched and dropped before the refill there.
            (void)prefetchRead<C>(base + 2);
            if constexpr (C == C68010) advanceClock(2);
            reg.pc = base + 2;
            fullPrefetch<C, POLL>();
            return;
        }
        reg.pc = target;
        fullPrefetch<C, POLL>();
        if constexpr (C == C68010 && !always) {
            // A branch back over exactly one instruction that has a loop twin
            // starts loop mode; queue.ird now holds that instruction.
            if (disp == 0xFFFC && loop[queue.ird] != nullptr) {
                flags |= State::LOOPING;
                queue.irc = opcode;
            }
        }
    }
}

//
// Jumps, calls and returns
//

template <Core C, Mode M> u32 Quarn::jumpTarget(u16 opcode)
{
    const int n = opcode & 7;
    if constexpr (C == C68020) {
        return computeEA<C, M, Long, SKIP_LAST_READ>(u32(n));
    } else {
        if constexpr (M == Mode::AI) {
            return reg.a[n];
        } else {
            // The last extension word is used in place; the refill at the
            // target replaces the queue anyway.
            const u32 target = computeEA<C, M, Long, SKIP_LAST_READ>(u32(n));
            if constexpr (M == Mode::DI || M == Mode::AW || M == Mode::DIPC) advanceClock(2);
            else if constexpr (M == Mode::IX || M == Mode::IXPC) advanceClock(4);
            return target;
        }
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execJmp(u16 opcode)
{
    beginCharge<C>();
    const u32 entryPc = reg.pc;
    const u32 target = jumpTarget<C, M>(opcode);
    if constexpr (C != C68020) {
        if (target & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<0>(target, entryPc));
    }
    reg.pc = target;
    fullPrefetch<C, POLL>();
    endCharge<C>(control::jumpCost020<M>());
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execJsr(u16 opcode)
{
    beginCharge<C>();
    const u32 target = jumpTarget<C, M>(opcode);
    const u32 e = reg.pc; // the return address
    constexpr bool extWords = M != Mode::AI && M != Mode::AW && M != Mode::AL;

    if constexpr (C == C68000) {
        if (target & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<0>(target));
        // The first word at the target is fetched before the push.
        const u16 first = prefetchRead<C>(target);
        reg.a[7] -= 4;
        writeBus<C, DATA, Long>(reg.a[7], e);
        reg.pc = reg.pc0 = target;
        queue.ird = first;
        queue.irc = prefetchReadPoll<C>(target + 2);
        readBuffer = queue.irc;
    } else if constexpr (C == C68010) {
        const bool oddStack = reg.a[7] & 1;
        if (target & 1) [[unlikely]] {
            u32 pc = e;
            bool fetch = extWords;
            if (oddStack) {
                fetch = true;
                if constexpr (M == Mode::AI) queue.irc = prefetchRead<C>(target & ~1u);
                else if constexpr (M == Mode::AW || M == Mode::AL) pc = e - 4;
                else pc = e - 2;
            }
            ErrorFrame f = makeAddressErrorFrame<0>(target, pc);
            if (fetch) f.ssw = u16(f.fc | 0x2100);
            throwAddressError(f);
        }
        if (oddStack) [[unlikely]] {
            reg.pc0 = e;
            queue.ird = queue.irc;
            queue.irc = prefetchRead<C>(e + 2);
            readBuffer = queue.irc;
            reg.a[7] -= 4;
            writeBuffer = u16(e >> 16);
            throwAddressError(makeAddressErrorFrame<AE_WRITE | AE_DATA>(reg.a[7]));
        }
        reg.a[7] -= 4;
        writeBusPoll<C, DATA, Long>(reg.a[7], e);
        reg.pc = target;
        fullPrefetch<C, 0>();
    } else {
        reg.a[7] -= 4;
        writeBusPoll<C, DATA, Long>(reg.a[7], e);
        reg.pc = target;
        fullPrefetch<C, 0>();
        endCharge<C>(control::jumpCost020<M>());
    }
}

// RTS, RTR and RTD share one body: what to pop first and how far A7 moves.
template <Core C, Instr I, Mode M, Size S> void Quarn::execRts(u16)
{
    beginCharge<C>();
    constexpr bool rtr = I == Instr::RTR;
    constexpr bool rtd = I == Instr::RTD;
    if constexpr (C != C68020) {
        if (reg.a[7] & 1) [[unlikely]] {
            fcl = 1;
            readBuffer = u16(readBus<C, DATA, Word>(reg.a[7] & ~1u));
            throwAddressError(makeAddressErrorFrame<AE_FETCH | AE_DATA>(reg.a[7]));
        }
    }
    u16 ccr = 0;
    if constexpr (rtr) {
        ccr = u16(readBus<C, DATA, Word>(reg.a[7]));
        reg.a[7] += 2;
    }
    const u32 newPc = readBus<C, DATA, Long>(reg.a[7]);
    if constexpr (rtd) reg.a[7] += 4 + u32(i32(i16(queue.irc)));
    else reg.a[7] += 4;
    if constexpr (rtr) setCCR(u8(ccr));
    if constexpr (C != C68020) {
        if (newPc & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<AE_PROG>(newPc));
    }
    reg.pc = newPc;
    fullPrefetch<C, POLL>();
    endCharge<C>(rtr ? 14 : 10);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execRtr(u16 opcode)
{
    execRts<C, Instr::RTR, M, S>(opcode);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execRtd(u16 opcode)
{
    static_assert(C != C68000, "RTD exists from the 68010 on");
    execRts<C, Instr::RTD, M, S>(opcode);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execRte(u16)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    onReturnFromException();

    if constexpr (C == C68000) {
        const u16 sr = u16(readBus<C, DATA, Word>(reg.a[7]));
        reg.a[7] += 2;
        const u32 newPc = readBus<C, DATA, Long>(reg.a[7]);
        reg.a[7] += 4;
        setSR(sr);
        if (newPc & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<AE_PROG>(newPc));
        reg.pc = newPc;
        fullPrefetch<C, POLL>();
    } else if constexpr (C == C68010) {
        const u32 sp = reg.a[7];
        const u16 format = u16(readBus<C, DATA, Word>(sp + 6));
        u16 sr;
        u32 newPc;
        u32 length;
        switch (format >> 12) {
        case 0x0:
            sr = u16(readBus<C, DATA, Word>(sp));
            newPc = readBus<C, DATA, Long>(sp + 2);
            length = 8;
            break;
        case 0x8: {
            sr = u16(readBus<C, DATA, Word>(sp));
            newPc = readBus<C, DATA, Long>(sp + 2);
            (void)readBus<C, DATA, Word>(sp + 8);
            (void)readBus<C, DATA, Long>(sp + 10);
            const u16 internal = u16(readBus<C, DATA, Word>(sp + 26));
            // Internal state this core never writes means the frame is not ours.
            if (internal & 0x3C00) {
                advanceClock(4);
                execException<C>(ExceptionType::FORMAT_ERROR);
                return;
            }
            (void)readBus<C, DATA, Word>(sp + 28);
            for (u32 off = 14; off <= 24; off += 2) (void)readBus<C, DATA, Word>(sp + off);
            // The longs at 34 and 36 overlap; bytes 30-33 are not read.
            for (u32 off : {34u, 36u, 38u, 42u, 46u, 50u, 54u}) (void)readBus<C, DATA, Long>(sp + off);
            length = 58;
            break;
        }
        default:
            reg.sr.n = format & 0x8000;
            reg.sr.z = false;
            reg.sr.v = false;
            advanceClock(4);
            (void)readBus<C, DATA, Long>(sp + 2);
            execException<C>(ExceptionType::FORMAT_ERROR);
            return;
        }
        reg.a[7] += length;
        setSR(sr);
        if (newPc & 1) [[unlikely]] throwAddressError(makeAddressErrorFrame<AE_PROG>(newPc));
        reg.pc = newPc;
        fullPrefetch<C, POLL>();
    } else {
        auto pop16 = [this]() {
            u16 v = u16(readBus<C, DATA, Word>(reg.a[7]));
            reg.a[7] += 2;
            return v;
        };
        auto pop32 = [this]() {
            u32 v = readBus<C, DATA, Long>(reg.a[7]);
            reg.a[7] += 4;
            return v;
        };
        // Throwaway frames: take their SR (which may switch the stack) and go on.
        int throwaways = 0;
        while ((readBus<C, DATA, Word>(reg.a[7] + 6) >> 12) == 0x1) {
            if (throwaways++ == control::kMaxThrowawayFrames) {
                execException<C>(ExceptionType::FORMAT_ERROR);
                endCharge<C>(4);
                return;
            }
            const u16 sr1 = pop16();
            (void)pop32();
            (void)pop16();
            setSR(sr1);
            advanceClock(control::kThrowawayFrameCycles);
        }
        const u16 format = u16(readBus<C, DATA, Word>(reg.a[7] + 6) >> 12);
        if (format != 0x0 && format != 0x2 && format != 0xB) {
            execException<C>(ExceptionType::FORMAT_ERROR);
            endCharge<C>(4);
            return;
        }
        const u16 sr = pop16();
        const u32 newPc = pop32();
        (void)pop16();
        if (format == 0x2) {
            (void)pop32();
        } else if (format == 0xB) {
            // Offsets 8 to 91, each byte once, in the order the frame lists them.
            for (int i = 0; i < 4; i++) (void)pop16(); // 8, 10, 12, 14
            (void)pop32();                               // 16
            (void)pop16();                               // 20
            (void)pop16();                               // 22
            for (int i = 0; i < 6; i++) (void)pop32();   // 24-44
            (void)pop16();                               // 48
            (void)pop32();                               // 50
            (void)pop16();                               // 54
            for (int i = 0; i < 9; i++) (void)pop32();   // 56-88
        }
        setSR(sr);
        reg.pc = newPc;
        fullPrefetch<C, POLL>();
        endCharge<C>(20);
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCallm(u16 opcode)
{
    static_assert(C == C68020, "CALLM exists on the 68020 only");
    beginCharge<C>();
    // The module mechanism is not emulated: step over the words, touch the
    // descriptor, go on with the next instruction.
    reg.pc += 2;
    queue.irc = prefetchRead<C>(reg.pc);
    const u32 ea = computeEA<C, M, Byte>(u32(opcode & 7));
    (void)readBus<C, control::isPcRelative(M) ? PROG : DATA, Byte>(ea);
    prefetch<C, POLL>();
    endCharge<C>(60 + control::jumpCost020<M>());
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execRtm(u16)
{
    static_assert(C == C68020, "RTM exists on the 68020 only");
    beginCharge<C>();
    fullPrefetch<C, POLL>();
    endCharge<C>(19);
}

//
// Traps
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execTrap(u16 opcode)
{
    beginCharge<C>();
    if constexpr (C != C68020) advanceClock(4);
    execException<C>(ExceptionType::TRAP, opcode & 0xF);
    endCharge<C>(20);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execTrapv(u16)
{
    beginCharge<C>();
    if (!reg.sr.v) {
        prefetch<C, POLL>();
        endCharge<C>(4);
        return;
    }
    (void)prefetchRead<C>(reg.pc + 2);
    if constexpr (C == C68010) advanceClock(2);
    execException<C>(ExceptionType::TRAPV);
    endCharge<C>(20);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execTrapcc(u16 opcode)
{
    static_assert(C == C68020, "TRAPcc exists on the 68020 only");
    constexpr int cond = control::condOf<I>();
    beginCharge<C>();
    const int form = opcode & 7;
    const int words = form == 3 ? 2 : form == 2 ? 1 : 0;
    for (int i = 0; i < words; i++) {
        reg.pc += 2;
        queue.irc = prefetchRead<C>(reg.pc);
        readBuffer = queue.irc;
    }
    if (control::test<cond>(reg.sr)) {
        execException<C>(ExceptionType::TRAPV);
        endCharge<C>(20);
        return;
    }
    // Charged before the prefetch, so an interrupt raised meanwhile is seen now.
    endCharge<C>(4 + 2 * words);
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execBkpt(u16)
{
    static_assert(C != C68000, "BKPT exists from the 68010 on");
    beginCharge<C>();
    execException<C>(ExceptionType::BKPT);
    endCharge<C>(20);
}

//
// STOP, RESET
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execStop(u16)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    const u16 sr = queue.irc;
    if constexpr (C == C68020) {
        reg.pc += 2;
        queue.irc = prefetchRead<C>(reg.pc);
    } else {
        readExt<C>();
    }
    readBuffer = queue.irc;
    setSR(sr);
    flags |= State::STOPPED;
    reg.pc0 = reg.pc;
    endCharge<C>(8);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execReset(u16)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    // The reset line is pulsed for its time; the devices on it are told.
    if constexpr (C == C68000) advanceClock(128);
    else if constexpr (C == C68010) advanceClock(126);
    onResetInstruction();
    prefetch<C, POLL>();
    endCharge<C>(518);
}

//
// MOVE to SR / CCR, MOVE from SR / CCR, MOVE USP
//

template <Core C, Mode M> u16 Quarn::readSrSource(u16 opcode)
{
    const int n = opcode & 7;
    if constexpr (M == Mode::DN) {
        return u16(reg.d[n]);
    } else if constexpr (M == Mode::IM) {
        const u16 v = queue.irc;
        readExt<C>();
        if constexpr (C == C68020) readBuffer = queue.irc;
        return v;
    } else if constexpr (C != C68020 && M == Mode::PI) {
        // The register steps even when the read faults.
        const u32 ea = reg.a[n];
        reg.a[n] += 2;
        return u16(readBus<C, DATA, Word>(ea));
    } else {
        u32 ea, v;
        readOperand<C, M, Word, control::statusFaultPc<M>()>(n, ea, v);
        return u16(v);
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveToSr(u16 opcode)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    const u16 v = readSrSource<C, M>(opcode);
    if constexpr (C != C68020) advanceClock(4);
    setSR(v);
    // The word in irc is fetched again before the prefetch reads the one
    // after it; both reads already run under the new SR.
    (void)prefetchRead<C>(reg.pc);
    prefetch<C, POLL>();
    endCharge<C>(control::kMoveToCcr020[int(M)] + 4);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveToCcr(u16 opcode)
{
    beginCharge<C>();
    const u16 v = readSrSource<C, M>(opcode);
    if constexpr (C != C68020) advanceClock(4);
    setCCR(u8(v));
    (void)prefetchRead<C>(reg.pc);
    prefetch<C, POLL>();
    endCharge<C>(control::kMoveToCcr020[int(M)]);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveSrRg(u16 opcode)
{
    beginCharge<C>();
    if constexpr (C == C68000) {
        // Not privileged on the 68000.
        prefetch<C, POLL>();
        advanceClock(2);
        writeD<Word>(opcode & 7, getSR());
    } else {
        if (!checkPrivilege<C>()) return;
        prefetch<C, POLL>();
        writeD<Word>(opcode & 7, getSR());
        endCharge<C>(8);
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveCcrRg(u16 opcode)
{
    static_assert(C != C68000, "MOVE from CCR exists from the 68010 on");
    beginCharge<C>();
    prefetch<C, POLL>();
    writeD<Word>(opcode & 7, getCCR());
    endCharge<C>(4);
}

template <Core C, Mode M, bool fromSr> void Quarn::moveStatusToEa(u16 opcode)
{
    const int n = opcode & 7;
    if constexpr (C == C68000) {
        // The 68000 reads the destination before it writes it.
        u32 ea, dummy;
        if constexpr (M == Mode::PI) {
            ea = reg.a[n];
            reg.a[n] += 2;
            (void)readBus<C, DATA, Word>(ea);
        } else {
            readOperand<C, M, Word, control::statusFaultPc<M>()>(n, ea, dummy);
        }
        prefetch<C, 0>();
        const u16 v = getSR();
        writeBuffer = v;
        writeBusPoll<C, DATA, Word>(ea, v);
    } else if constexpr (C == C68010) {
        if constexpr (M == Mode::AI || M == Mode::PD) advanceClock(2);
        else if constexpr (M == Mode::PI) advanceClock(4);
        const u16 v = fromSr ? getSR() : getCCR();
        const u32 ea = computeEA<C, M, Word>(u32(n));
        if constexpr (M == Mode::PD) reg.a[n] = ea;
        prefetch<C, 0>();
        if (ea & 1) [[unlikely]] {
            writeBuffer = v;
            if constexpr (M == Mode::PI) reg.a[n] += 2;
            throwAddressError(makeAddressErrorFrame<AE_WRITE | AE_DATA | AE_INC_PC>(ea));
        }
        writeBusPoll<C, DATA, Word>(ea, v);
        if constexpr (M == Mode::PI) reg.a[n] += 2;
    } else {
        const u16 v = fromSr ? getSR() : getCCR();
        const u32 ea = computeEA<C, M, Word>(u32(n));
        if constexpr (M == Mode::PD) reg.a[n] = ea;
        prefetch<C, 0>();
        writeBusPoll<C, DATA, Word>(ea, v);
        if constexpr (M == Mode::PI) reg.a[n] += 2;
        endCharge<C>(control::kMoveFromCcr020[int(M)] + (fromSr ? 4 : 0));
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveSrEa(u16 opcode)
{
    beginCharge<C>();
    if constexpr (C != C68000) {
        if (!checkPrivilege<C>()) return;
    }
    moveStatusToEa<C, M, true>(opcode);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveCcrEa(u16 opcode)
{
    static_assert(C != C68000, "MOVE from CCR exists from the 68010 on");
    beginCharge<C>();
    moveStatusToEa<C, M, false>(opcode);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveUspAn(u16 opcode)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    if constexpr (C == C68010) advanceClock(2);
    prefetch<C, POLL>();
    reg.a[opcode & 7] = reg.usp;
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveAnUsp(u16 opcode)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    if constexpr (C == C68010) advanceClock(2);
    prefetch<C, POLL>();
    reg.usp = reg.a[opcode & 7];
    endCharge<C>(2);
}

//
// MOVEC
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMovecRcRx(u16 opcode)
{
    static_assert(C != C68000, "MOVEC exists from the 68010 on");
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    if constexpr (C == C68010) advanceClock(4);
    const u16 ext = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;

    const int rn = ext >> 12;
    u32 v;
    switch (ext & 0xFFF) {
    case 0x000: v = reg.sfc; break;
    case 0x001: v = reg.dfc; break;
    case 0x800: v = reg.usp; break;
    case 0x801: v = reg.vbr; break;
    case 0x002: if (C == C68020) { v = reg.cacr; break; } [[fallthrough]];
    case 0x802: if (C == C68020) { v = reg.caar; break; } [[fallthrough]];
    case 0x803: if (C == C68020) { v = reg.sr.m ? reg.a[7] : reg.msp; break; } [[fallthrough]];
    case 0x804: if (C == C68020) { v = reg.sr.m ? reg.isp : reg.a[7]; break; } [[fallthrough]];
    default:
        execIllegal<C, Instr::MOVEC, Mode::IP, Long>(opcode);
        return;
    }
    reg.r[rn] = v;
    prefetch<C, POLL>();
    endCharge<C>(6);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMovecRxRc(u16 opcode)
{
    static_assert(C != C68000, "MOVEC exists from the 68010 on");
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    if constexpr (C == C68010) advanceClock(2);
    const u16 ext = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;

    const u32 v = reg.r[ext >> 12];
    switch (ext & 0xFFF) {
    case 0x000: reg.sfc = v & 7; break;
    case 0x001: reg.dfc = v & 7; break;
    case 0x800: reg.usp = v; break;
    case 0x801: reg.vbr = v; break;
    case 0x002: if (C == C68020) { setCACR(v); break; } [[fallthrough]];
    case 0x802: if (C == C68020) { setCAAR(v); break; } [[fallthrough]];
    case 0x803: if (C == C68020) { (reg.sr.m ? reg.a[7] : reg.msp) = v; break; } [[fallthrough]];
    case 0x804: if (C == C68020) { (reg.sr.m ? reg.isp : reg.a[7]) = v; break; } [[fallthrough]];
    default:
        execIllegal<C, Instr::MOVEC, Mode::IP, Long>(opcode);
        return;
    }
    prefetch<C, POLL>();
    endCharge<C>(12);
}

//
// MOVES
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoves(u16 opcode)
{
    static_assert(C != C68000, "MOVES exists from the 68010 on");
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;

    const u16 ext = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    const int rn = ext >> 12;
    const int n = opcode & 7;
    const bool toMemory = ext & 0x800;
    const bool sameAn = rn == n + 8 && (M == Mode::PI || M == Mode::PD);
    u32 value = clip<S>(reg.r[rn]);

    u32 ea;
    if constexpr (M == Mode::AI) {
        ea = reg.a[n];
    } else if constexpr (M == Mode::PI) {
        ea = reg.a[n];
        reg.a[n] += anStep<S>(n);
    } else if constexpr (M == Mode::PD) {
        ea = computeEA<C, M, S>(u32(n));
        reg.a[n] = ea;
    } else {
        ea = computeEA<C, M, S>(u32(n));
    }
    if (toMemory && sameAn) value = clip<S>(reg.a[n]);
    if constexpr (C == C68010) advanceClock(control::kMoves010[int(M)]);

    // Whatever leaves this handler, the processor's own function code must
    // be back in force: later fault records are built from it.
    struct RestoreFc {
        u8 &src;
        ~RestoreFc() { src = 0; }
    } restore{fcSource};

    if (toMemory) {
        fcSource = 2;
        if constexpr (C == C68010 && S != Byte) {
            try {
                writeBus<C, DATA, S, AE_INC_PC>(ea, value);
            } catch (AddressError &) {
                writeBuffer = S == Long ? u16(value >> 16) : u16(value);
                fcSource = 0;
                queue.irc = ext;
                throw;
            }
        } else {
            writeBus<C, DATA, S>(ea, value);
        }
        fcSource = 0;
    } else {
        fcSource = 1;
        const u32 v = readBus<C, DATA, S>(ea);
        fcSource = 0;
        if (rn >= 8) reg.r[rn] = u32(SEXT<S>(v));
        else writeD<S>(rn, v);
    }

    if constexpr (C == C68020) {
        if ((cpuModel == M68EC020 || cpuModel == M68020) && (S == Long || !toMemory)) cp += 2;
    }
    prefetch<C, POLL>();
    endCharge<C>(control::kMoves020[int(M)]);
}

//
// Units the core does not emulate
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execFGen(u16) { throwUnsupported(0); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execFBcc(u16) { throwUnsupported(0); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execFDbcc(u16) { throwUnsupported(0); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execFScc(u16) { throwUnsupported(0); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execFTrapcc(u16) { throwUnsupported(0); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execFSave(u16) { throwUnsupported(0); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execFRestore(u16) { throwUnsupported(0); }

template <Core C, Instr I, Mode M, Size S> void Quarn::lineFStep(u16 opcode)
{
    execLineF<C, I, M, S>(opcode);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCpGen(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execCpScc(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execCpDbcc(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execCpTrapcc(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execCpBcc(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }

template <Core C, Instr I, Mode M, Size S> void Quarn::execCpSave(u16 op)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    lineFStep<C, I, M, S>(op);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCpRestore(u16 op)
{
    beginCharge<C>();
    if (!checkPrivilege<C>()) return;
    lineFStep<C, I, M, S>(op);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execPGen(u16 opcode)
{
    // Only looks at the first extension word; reg.pc stays where it is.
    const u16 ext = queue.irc;
    const bool pload = (ext & 0xFDE0) == 0x2000;
    const bool pflusha = (ext & 0xFE00) == 0x2400;
    const bool pflush = (ext & 0xE200) == 0x2000;
    const bool ptest = (ext & 0xE000) == 0x8000;
    const bool pmove = (ext & 0xFDFF) == 0x6000 || (ext & 0xA0FF) == 0;
    if (pload || pflusha || pflush || ptest || pmove) {
        beginCharge<C>();
        throwUnsupported(30);
    }
    execIllegal<C, Instr::cpGEN, M, Unsized>(opcode);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execPFlush40(u16)
{
    beginCharge<C>();
    throwUnsupported(40);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execPTest40(u16)
{
    beginCharge<C>();
    throwUnsupported(40);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execCinv(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execCpush(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execMove16PiPi(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execMove16PiAl(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execMove16AlPi(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execMove16AiAl(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }
template <Core C, Instr I, Mode M, Size S> void Quarn::execMove16AlAi(u16 op) { beginCharge<C>(); lineFStep<C, I, M, S>(op); }

} // namespace zelvor::quarn
