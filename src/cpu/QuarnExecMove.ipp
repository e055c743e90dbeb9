// Data-movement instructions: MOVE in all forms, MOVEA, MOVEM, MOVEP, MOVEQ,
// LEA, PEA, EXG, SWAP, EXT, EXTB, LINK and UNLK.
//
// The 68000 and 68010 pay every bus access as it happens, so the order of the
// accesses, the internal waits and the point where the interrupt level is
// latched are what these handlers are about. The 68020 pays cp + n once at
// the end.
#pragma once

#include "Quarn.h"
#include "QuarnDataflow.ipp"

#include <utility>

namespace zelvor::quarn {

namespace move {

constexpr bool isRegSource(Mode m) { return m == Mode::DN || m == Mode::AN || m == Mode::IM; }
constexpr bool isMemSource(Mode m) { return !isRegSource(m); }

// Recorded PC of a faulting MOVE/MOVEA source read, relative to reg.pc.
template <Mode M, Size S> constexpr Flags sourcePc()
{
    if constexpr (M == Mode::PD) return S == Long ? 0 : AE_INC_PC;
    else if constexpr (M == Mode::DI || M == Mode::IX || M == Mode::DIPC || M == Mode::IXPC)
        return AE_DEC_PC;
    else return 0;
}

// The word the bus gets first: a long's high word, else the value itself.
template <Size S> constexpr u16 firstWord(u32 v) { return S == Long ? u16(v >> 16) : u16(v); }

// 68020 constants of the final charge cp + n, indexed by source mode 0-11;
// a long immediate source has its own entry.
struct Cost020 { u8 n[12]; u8 longImm; };
constexpr Cost020 kMove0 = {{2, 2, 6, 6, 7, 7, 9, 6, 6, 7, 9, 4}, 6};
constexpr Cost020 kMove2 = {{4, 4, 8, 8, 9, 9, 11, 8, 8, 9, 11, 6}, 8};   // (An), (An)+, (xxx).W
constexpr Cost020 kMove4 = {{5, 5, 9, 9, 10, 10, 12, 9, 9, 10, 12, 7}, 9}; // -(An), (d16,An)
constexpr Cost020 kMove6 = {{7, 7, 11, 11, 12, 12, 14, 11, 11, 12, 14, 9}, 11};
constexpr Cost020 kMove8 = {{6, 6, 10, 10, 11, 11, 13, 10, 10, 11, 13, 8}, 10};

template <Mode M, Size S> constexpr int cost(const Cost020 &t)
{
    return (M == Mode::IM && S == Long) ? t.longImm : t.n[int(M)];
}

} // namespace move

template <Core C, Mode M, Size S, Flags F> u32 Quarn::readMoveSource(int n)
{
    if constexpr (M == Mode::DN) {
        return readD<S>(n);
    } else if constexpr (M == Mode::AN) {
        return readA<S>(n);
    } else if constexpr (M == Mode::IM) {
        if constexpr (C == C68020 && S == Long) return readImmediateLong<C>();
        else return readImm<C, S>();
    } else if constexpr (M == Mode::PI && S == Word && C != C68020) {
        // A word read that faults has already advanced An; a long one has not.
        const u32 ea = reg.a[n];
        reg.a[n] += 2;
        return readBus<C, DATA, Word, F>(ea);
    } else {
        u32 ea, v;
        readOperand<C, M, S, F | move::sourcePc<M, S>()>(n, ea, v);
        return v;
    }
}

//
// MOVE to Dn, MOVEA
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove0(u16 opcode)
{
    beginCharge<C>();
    u32 v = readMoveSource<C, M, S>(opcode & 7);
    setMoveFlags<S>(v);
    writeD<S>((opcode >> 9) & 7, v);
    prefetch<C, POLL>();
    endCharge<C>(move::cost<M, S>(move::kMove0));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMovea(u16 opcode)
{
    beginCharge<C>();
    u32 v;
    if constexpr (C != C68020 && move::isMemSource(M)) {
        // A faulting source read is reported as a fetch of this instruction.
        try {
            v = readMoveSource<C, M, S>(opcode & 7);
        } catch (const AddressError &e) {
            throwAddressError(makeAddressErrorFrame<AE_FETCH | move::sourcePc<M, S>()>(e.frame.addr));
        }
    } else {
        v = readMoveSource<C, M, S>(opcode & 7);
    }
    prefetch<C, POLL>();
    // Written after the prefetch, so MOVEA (A0)+,A0 ends with the loaded value.
    writeA((opcode >> 9) & 7, u32(SEXT<S>(v)));
    endCharge<C>(move::cost<M, S>(move::kMove0));
}

//
// MOVE to (An) and (An)+
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove2(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    constexpr bool regSource = move::isRegSource(M);
    beginCharge<C>();
    u32 v = readMoveSource<C, M, S>(opcode & 7);
    const u32 ea = reg.a[(opcode >> 9) & 7];

    if constexpr (C == C68000 && regSource && S == Long) {
        // The latch falls inside the write, before its low word.
        writeBuffer = move::firstWord<S>(v);
        writeBusPoll<C, DATA, S, AE_INC_PC>(ea, v);
        setMoveFlags<S>(v);
        prefetch<C, 0>();
    } else if constexpr (C != C68000 && regSource) {
        reg.ipl = ipl;
        writeBuffer = move::firstWord<S>(v);
        writeBus<C, DATA, S, AE_INC_PC>(ea, v);
        setMoveFlags<S>(v);
        if constexpr (looping) noPrefetch<C>(0);
        else prefetch<C, 0>();
    } else {
        setWordProvisionalFlags(v);
        writeBuffer = move::firstWord<S>(v);
        writeBus<C, DATA, S, AE_INC_PC>(ea, v);
        setMoveFlags<S>(v);
        if constexpr (looping) {
            noPrefetch<C>(0);
            if constexpr (S == Long) loopModeDelay = 0;
        } else {
            prefetch<C, POLL>();
        }
    }
    endCharge<C>(move::cost<M, S>(move::kMove2));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove3(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    constexpr bool regSource = move::isRegSource(M);
    const int n = (opcode >> 9) & 7;
    beginCharge<C>();
    u32 v = readMoveSource<C, M, S>(opcode & 7);
    const u32 ea = reg.a[n];

    if constexpr (C == C68000) {
        if constexpr (!(regSource && S == Long)) setWordProvisionalFlags(v);
        writeBuffer = move::firstWord<S>(v);
        writeBusPoll<C, DATA, S, AE_INC_PC>(ea, v);
        reg.a[n] += anStep<S>(n);
        setMoveFlags<S>(v);
        prefetch<C, 0>();
    } else if constexpr (regSource) {
        reg.ipl = ipl;
        writeBuffer = move::firstWord<S>(v);
        writeBus<C, DATA, S, AE_INC_PC>(ea, v);
        reg.a[n] += anStep<S>(n);
        setMoveFlags<S>(v);
        if constexpr (looping) noPrefetch<C>(0);
        else prefetch<C, 0>();
    } else {
        // The final N and Z come after the prefetch here.
        setWordProvisionalFlags(v);
        writeBuffer = move::firstWord<S>(v);
        writeBusPoll<C, DATA, S, AE_INC_PC>(ea, v);
        reg.a[n] += anStep<S>(n);
        if constexpr (looping) {
            noPrefetch<C>(0);
            if constexpr (S == Long) loopModeDelay = 0;
        } else {
            prefetch<C, 0>();
        }
        setMoveFlags<S>(v);
    }
    endCharge<C>(move::cost<M, S>(move::kMove2));
}

//
// MOVE to -(An): the prefetch comes before the write, a long goes low word
// first and An is lowered only after the write.
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove4(u16 opcode)
{
    constexpr bool looping = isLoopMode(I);
    const int n = (opcode >> 9) & 7;
    beginCharge<C>();
    [[maybe_unused]] const u16 opcodeWord = queue.ird;
    u32 v = readMoveSource<C, M, S>(opcode & 7);
    setMoveFlags<S>(v);

    if constexpr (looping) {
        noPrefetch<C>(2);
        if constexpr (S == Long) loopModeDelay = 0;
    } else {
        prefetch<C, POLL>();
    }

    const u32 ea = reg.a[n] - anStep<S>(n);
    writeBuffer = u16(v);
    if constexpr (C != C68020 && S != Byte) {
        if (reg.a[n] & 1) [[unlikely]] {
            if constexpr (S == Word) {
                // The record names the opcode already in the queue; its
                // instruction/not bit stays clear whatever S and C were.
                reg.a[n] = ea;
                advanceClock(2);
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE>(ea, reg.pc + 2));
            } else {
                // Reported as the low word's write, by this MOVE's own opcode.
                ErrorFrame f = makeAddressErrorFrame<AE_DATA | AE_WRITE>(reg.a[n] - 2, reg.pc + 2);
                f.ird = opcodeWord;
                f.code = u16((opcodeWord & 0xFFE0) | (f.code & 0x1F));
                throwAddressError(f);
            }
        }
    }
    writeBus<C, DATA, S, REVERSE>(ea, v);
    reg.a[n] = ea;
    endCharge<C>(move::cost<M, S>(move::kMove4));
}

//
// MOVE to (d16,An) and (d8,An,Xn)
//

template <Core C, Mode M, Mode D, Size S> void Quarn::moveToIndexed(u16 opcode)
{
    const int n = (opcode >> 9) & 7;
    u32 v = readMoveSource<C, M, S>(opcode & 7);

    if constexpr (move::isRegSource(M) && S == Long) {
        reg.sr.n = v & 0x80000000;
        if (v >> 16) reg.sr.z = false;
        writeBuffer = u16(v >> 16);
        const u32 ea = computeEA<C, D, S>(u32(n));
        writeBusPoll<C, DATA, S>(ea, v);
        setMoveFlags<S>(v);
        prefetch<C, 0>();
    } else {
        setMoveFlags<S>(v);
        writeBuffer = move::firstWord<S>(v);
        const u32 ea = computeEA<C, D, S>(u32(n));
        writeBus<C, DATA, S>(ea, v);
        prefetch<C, POLL>();
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove5(u16 opcode)
{
    beginCharge<C>();
    moveToIndexed<C, M, Mode::DI, S>(opcode);
    endCharge<C>(move::cost<M, S>(move::kMove4));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove6(u16 opcode)
{
    beginCharge<C>();
    moveToIndexed<C, M, Mode::IX, S>(opcode);
    endCharge<C>(move::cost<M, S>(move::kMove6));
}

//
// MOVE to absolute addresses
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove7(u16 opcode)
{
    beginCharge<C>();
    u32 v = readMoveSource<C, M, S>(opcode & 7);
    setMoveFlags<S>(v);
    writeBuffer = move::firstWord<S>(v);
    // Consuming the address word fetches the next opcode before the write.
    const u32 ea = computeEA<C, Mode::AW, S>((opcode >> 9) & 7);
    writeBus<C, DATA, S>(ea, v);
    prefetch<C, POLL>();
    endCharge<C>(move::cost<M, S>(move::kMove2));
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMove8(u16 opcode)
{
    beginCharge<C>();
    u32 v = readMoveSource<C, M, S>(opcode & 7);

    if constexpr (move::isRegSource(M)) {
        setMoveFlags<S>(v);
        writeBuffer = move::firstWord<S>(v);
        const u32 ea = computeEA<C, Mode::AL, S>((opcode >> 9) & 7);
        writeBus<C, DATA, S>(ea, v);
    } else {
        // From memory the write comes before the next opcode is fetched, and
        // the destination is tested before any write cycle.
        setWordProvisionalFlags(v);
        u32 ea = u32(queue.irc) << 16;
        readExt<C>();
        ea |= queue.irc;
        if constexpr (C != C68020 && S != Byte) {
            if (ea & 1) [[unlikely]]
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE>(ea));
        }
        setMoveFlags<S>(v);
        writeBus<C, DATA, S>(ea, v);
        readExt<C>();
    }
    prefetch<C, POLL>();
    endCharge<C>(move::cost<M, S>(move::kMove8));
}

//
// MOVEQ, EXG, SWAP, EXT, EXTB
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMoveq(u16 opcode)
{
    beginCharge<C>();
    const u32 v = u32(i32(i8(opcode)));
    writeD((opcode >> 9) & 7, v);
    setMoveFlags<Long>(v);
    prefetch<C, POLL>();
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execExgDxDy(u16 opcode)
{
    beginCharge<C>();
    std::swap(reg.d[(opcode >> 9) & 7], reg.d[opcode & 7]);
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(2);
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execExgAxDy(u16 opcode)
{
    beginCharge<C>();
    std::swap(reg.d[(opcode >> 9) & 7], reg.a[opcode & 7]);
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(2);
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execExgAxAy(u16 opcode)
{
    beginCharge<C>();
    std::swap(reg.a[(opcode >> 9) & 7], reg.a[opcode & 7]);
    prefetch<C, POLL>();
    if constexpr (C != C68020) advanceClock(2);
    endCharge<C>(2);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execSwap(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    const u32 v = reg.d[n];
    // The register changes only after the prefetch.
    prefetch<C, POLL>();
    const u32 result = v >> 16 | v << 16;
    reg.d[n] = result;
    setMoveFlags<Long>(result);
    endCharge<C>(4);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execExt(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    if constexpr (S == Word) {
        const u32 v = u32(i32(i8(reg.d[n])));
        writeD<Word>(n, v);
        setMoveFlags<Word>(v);
    } else {
        const u32 v = u32(i32(i16(reg.d[n])));
        writeD(n, v);
        setMoveFlags<Long>(v);
    }
    prefetch<C, POLL>();
    endCharge<C>(4);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execExtb(u16 opcode)
{
    beginCharge<C>();
    const int n = opcode & 7;
    const u32 v = u32(i32(i8(reg.d[n])));
    writeD(n, v);
    setMoveFlags<Long>(v);
    prefetch<C, POLL>();
    endCharge<C>(4);
}

//
// MOVEM
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMovemEaRg(u16 opcode)
{
    constexpr bool pcRelative = M == Mode::DIPC || M == Mode::IXPC;
    constexpr Space space = pcRelative ? PROG : DATA;
    const int an = opcode & 7;
    beginCharge<C>();

    const u16 mask = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;
    u32 addr = computeEA<C, M, S>(u32(an));

    if constexpr (C != C68020) {
        if (addr & 1) [[unlikely]] {
            // Recorded PC: one word past the extension words, in every mode.
            const u32 pc = reg.pc + 2;
            if constexpr (pcRelative)
                throwAddressError(makeAddressErrorFrame<AE_PROG | AE_FETCH>(addr, pc));
            else
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_FETCH>(addr, pc));
        }
    }

    int count = 0;
    for (int i = 0; i < 16; i++) {
        if (mask & (1 << i)) {
            reg.r[i] = u32(SEXT<S>(readBus<C, space, S>(addr)));
            addr += S;
            count++;
        }
    }
    if constexpr (M == Mode::PI) reg.a[an] = addr;
    // One more word is read past the list, in the operand's space, and
    // dropped, for both sizes.
    readBus<C, space, Word>(addr);

    prefetch<C, POLL>();
    if constexpr (C == C68020) {
        constexpr int k = M == Mode::AI ? 12 : M == Mode::PI ? 8 : M == Mode::DI ? 13
                        : M == Mode::IX ? 15 : M == Mode::DIPC ? 9 : M == Mode::IXPC ? 11 : 12;
        endCharge<C>(4 * count + k);
    }
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMovemRgEa(u16 opcode)
{
    const int an = opcode & 7;
    beginCharge<C>();

    const u16 mask = queue.irc;
    readExt<C>();
    readBuffer = queue.irc;

    // An odd address faults at the first register to be written, not before.
    auto checkOdd = [&](u32 addr, u32 first) {
        if constexpr (C != C68020) {
            if (addr & 1) [[unlikely]] {
                readBuffer = mask;
                writeBuffer = u16(first);
                const u32 faultAddr = M == Mode::PD ? addr - 2 : addr;
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE>(faultAddr, reg.pc + 2));
            }
        }
    };

    int count = 0;
    if constexpr (M == Mode::PD) {
        u32 addr = reg.a[an];
        // Bit 0 selects A7, bit 15 D0.
        for (int i = 0; i < 16; i++) {
            if (mask & (1 << i)) {
                checkOdd(addr, reg.r[15 - i]);
                addr -= S;
                // The 68020 lowers An before each write, so An stores its own slot.
                if constexpr (C == C68020) reg.a[an] = addr;
                const u32 v = reg.r[15 - i];
                // Downwards, a long goes low word first, like MOVE to -(An).
                writeBuffer = u16(v);
                writeBus<C, DATA, S, REVERSE>(addr, v);
                count++;
            }
        }
        reg.a[an] = addr;
    } else {
        u32 addr = computeEA<C, M, S>(u32(an));
        for (int i = 0; i < 16; i++) {
            if (mask & (1 << i)) {
                const u32 v = reg.r[i];
                checkOdd(addr, move::firstWord<S>(v));
                writeBuffer = move::firstWord<S>(v);
                writeBus<C, DATA, S>(addr, v);
                addr += S;
                count++;
            }
        }
    }

    prefetch<C, POLL>();
    if constexpr (C == C68020) {
        constexpr int k = M == Mode::PD ? 4 : M == Mode::DI ? 9 : M == Mode::IX ? 11 : 8;
        endCharge<C>(4 * count + k);
    }
}

//
// MOVEP: alternate bytes, most significant first
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execMovepDxEa(u16 opcode)
{
    beginCharge<C>();
    const u32 ea = computeEA<C, Mode::DI, S>(opcode & 7);
    const u32 v = reg.d[(opcode >> 9) & 7];
    for (int i = 0; i < S; i++) {
        const u8 b = u8(v >> (8 * (S - 1 - i)));
        writeBuffer = b;
        writeBus<C, DATA, Byte>(ea + 2 * i, b);
    }
    prefetch<C, POLL>();
    endCharge<C>(S == Word ? 11 : 17);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execMovepEaDx(u16 opcode)
{
    beginCharge<C>();
    const u32 ea = computeEA<C, Mode::DI, S>(opcode & 7);
    u32 v = 0;
    for (int i = 0; i < S; i++) {
        if (i == S - 1) reg.ipl = ipl;
        v = v << 8 | readBus<C, DATA, Byte>(ea + 2 * i);
    }
    writeD<S>((opcode >> 9) & 7, v);
    prefetch<C, 0>();
    endCharge<C>(S == Word ? 12 : 18);
}

//
// LEA, PEA
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execLea(u16 opcode)
{
    constexpr bool indexed = M == Mode::IX || M == Mode::IXPC;
    constexpr int n020 = M == Mode::AI || M == Mode::AW || M == Mode::AL ? 6 : indexed ? 9 : 7;
    beginCharge<C>();
    if constexpr (C == C68020 && indexed) {
        // The brief format and the full one without indirection read no
        // memory: their words and the closing fetch are one run of the stream.
        if ((queue.irc & 0x1C7) <= 0x100 && plainStream020(reg.pc + 2, reg.pc + 8)) [[likely]] {
            fcl = u8(PROG);
            constexpr Space sp = M == Mode::IX ? DATA : PROG;
            const u32 base = M == Mode::IX ? reg.a[opcode & 7] : reg.pc;
            writeA((opcode >> 9) & 7, indexedEA020<sp, false, true>(base));
            prefetchPlain020();
            endCharge<C>(n020);
            return;
        }
    } else if constexpr (C == C68020 && (M == Mode::DI || M == Mode::DIPC)) {
        // Likewise the displacement word.
        if (plainStream020(reg.pc + 2, reg.pc + 4)) [[likely]] {
            fcl = u8(PROG);
            const u32 base = M == Mode::DI ? reg.a[opcode & 7] : reg.pc;
            const u32 ea = base + u32(i32(i16(queue.irc)));
            readExtPlain020();
            writeA((opcode >> 9) & 7, ea);
            prefetchPlain020();
            endCharge<C>(n020);
            return;
        }
    }
    writeA((opcode >> 9) & 7, computeEA<C, M, Long>(opcode & 7));
    if constexpr (C != C68020 && indexed) advanceClock(2);
    prefetch<C, POLL>();
    endCharge<C>(n020);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execPea(u16 opcode)
{
    constexpr bool indexed = M == Mode::IX || M == Mode::IXPC;
    constexpr bool absolute = M == Mode::AW || M == Mode::AL;
    beginCharge<C>();
    [[maybe_unused]] const u32 opcodeAddr = reg.pc - 2;
    const u32 ea = computeEA<C, M, Long>(opcode & 7);
    if constexpr (C != C68020 && indexed) advanceClock(2);

    auto push = [&]() {
        reg.a[7] -= 4;
        writeBuffer = u16(ea >> 16);
        writeBus<C, DATA, Long>(reg.a[7], ea);
    };

    if constexpr (C == C68000) {
        if constexpr (absolute) {
            const u32 sp = reg.a[7];
            reg.a[7] -= 4;
            if (sp & 1) [[unlikely]]
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE>(reg.a[7]));
            writeBuffer = u16(ea >> 16);
            writeBus<C, DATA, Long>(reg.a[7], ea);
            prefetch<C, POLL>();
        } else {
            if (reg.a[7] & 1) [[unlikely]] {
                reg.a[7] -= 4;
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE | AE_INC_PC>(reg.a[7]));
            }
            if constexpr (indexed) {
                reg.ipl = ipl;
                prefetch<C, 0>();
            } else {
                prefetch<C, POLL>();
            }
            push();
        }
    } else if constexpr (C == C68010) {
        if constexpr (absolute) {
            if (reg.a[7] & 1) [[unlikely]] {
                writeBuffer = u16(ea >> 16);
                readBuffer = queue.irc;
                reg.a[7] -= 4;
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE>(reg.a[7], opcodeAddr + (M == Mode::AL ? 2 : 0)));
            }
            reg.ipl = ipl;
            push();
            prefetch<C, 0>();
        } else {
            if (reg.a[7] & 1) [[unlikely]] {
                // The 68010 has already run the prefetch when it sees the odd stack.
                writeBuffer = u16(ea >> 16);
                prefetch<C, 0>();
                reg.a[7] -= 4;
                throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE>(reg.a[7], opcodeAddr + 2));
            }
            prefetch<C, POLL>();
            push();
        }
    } else {
        if constexpr (absolute) {
            reg.ipl = ipl;
            push();
            prefetch<C, 0>();
        } else {
            prefetch<C, POLL>();
            push();
        }
        endCharge<C>(M == Mode::AI || absolute ? 9 : indexed ? 12 : 10);
    }
}

//
// LINK, UNLK
//

template <Core C, Instr I, Mode M, Size S> void Quarn::execLink(u16 opcode)
{
    const int n = opcode & 7;
    beginCharge<C>();
    const u32 sp = reg.a[7];
    u32 disp;
    if constexpr (C == C68020 && S == Long) {
        disp = readImmediateLong<C>();
    } else {
        disp = u32(i32(i16(queue.irc)));
        readExt<C>();
    }
    readBuffer = queue.irc;

    if constexpr (C != C68020) {
        if (sp & 1) [[unlikely]] {
            writeBuffer = u16(reg.a[n] >> 16);
            reg.a[n] = sp - 4;
            throwAddressError(makeAddressErrorFrame<AE_DATA | AE_WRITE | AE_INC_PC>(sp - 4));
        }
    }
    reg.ipl = ipl;
    const u32 v = reg.a[n];
    reg.a[7] -= 4;
    writeBuffer = u16(v >> 16);
    writeBus<C, DATA, Long>(reg.a[7], v);
    reg.a[n] = sp - 4;
    reg.a[7] += disp;
    prefetch<C, 0>();
    endCharge<C>(S == Long ? 6 : 5);
}

template <Core C, Instr I, Mode M, Size S> void Quarn::execUnlk(u16 opcode)
{
    const int n = opcode & 7;
    beginCharge<C>();
    if constexpr (C != C68020) {
        if (reg.a[n] & 1) [[unlikely]]
            throwAddressError(makeAddressErrorFrame<AE_DATA | AE_FETCH | AE_INC_PC>(reg.a[n]));
    }
    reg.a[7] = reg.a[n];
    // The interrupt level is latched between the two words of the pop.
    const u32 v = readBus<C, DATA, Long, POLL>(reg.a[7]);
    reg.a[n] = v;
    if (n != 7) reg.a[7] += 4;
    prefetch<C, 0>();
    endCharge<C>(6);
}

} // namespace zelvor::quarn
