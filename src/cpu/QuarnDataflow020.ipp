// Effective addresses and operands of the 68020 core (brief and full extension
// formats, memory indirect modes). Included by QuarnDataflow.ipp.
//
// Nothing here charges cycles or tests alignment: a 68020 instruction pays
// cp + its own count once at its end, and odd addresses go to the bus as they are.
#pragma once

namespace zelvor::quarn {

// Extra cycles of a full-format extension word, by its bits 5-0
// (BD SIZE, bit 3, I/IS).
inline constexpr u8 fullFormatPenalty[64] = {
    0, 0,  0,  0,  0, 0,  0,  0, // 000
    0, 0,  0,  0,  0, 0,  0,  0, // 001
    0, 5,  7,  7,  0, 5,  7,  7, // 010
    0, 5,  7,  7,  0, 5,  7,  7, // 011
    2, 7,  9,  9,  0, 7,  9,  9, // 100
    0, 7,  9,  9,  0, 7,  9,  9, // 101
    6, 11, 13, 13, 0, 11, 13, 13, // 110
    0, 11, 13, 13, 0, 11, 13, 13, // 111
};

template <Space S, bool skipLast, bool plain> inline u32 Quarn::indexedEA020(u32 base)
{
    const u16 ext = queue.irc;
    // Base and index not suppressed, no memory indirection: the brief format,
    // and the full one that compilers emit for a displacement beyond 8 bits.
    if ((ext & 0x1C7) > 0x100) [[unlikely]] return fullIndexedEA020<S>(base);
    const u32 index = indexValue020(ext);
    if (!(ext & 0x100)) {
        const u32 result = base + u32(i32(i8(ext))) + index;
        if constexpr (skipLast) reg.pc += 2;
        else readExt020<plain>();
        return result;
    }
    // Every word of the full format is fetched, also by the jump variant.
    readExt020<plain>();
    const u32 bd = readDisplacement020<plain>((ext >> 4) & 3);
    cp += fullFormatPenalty[ext & 0x3F];
    return base + bd + index;
}

// The index register of an extension word, sign-extended from a word if W/L
// says so, times its scale.
inline u32 Quarn::indexValue020(u16 ext) const
{
    u32 xn = reg.r[ext >> 12];
    if (!(ext & 0x800)) xn = u32(i32(i16(xn)));
    return xn << ((ext >> 9) & 3);
}

// A displacement of the full format by its two size bits (BD SIZE, or the
// low bits of I/IS for the outer one): 2 a word, 3 a long, otherwise none.
template <bool plain> inline u32 Quarn::readDisplacement020(unsigned size)
{
    if (size == 3) return readLong020<plain>();
    if (size != 2) return 0;
    const u32 d = u32(i32(i16(queue.irc)));
    readExt020<plain>();
    return d;
}

template <Space S> u32 Quarn::fullIndexedEA020(u32 base)
{
    const u16 ext = queue.irc;

    // The displacement words follow the extension word, base first. The
    // jump variant does not apply here; every word is fetched.
    readExt<C68020>();
    const u32 bd = readDisplacement020((ext >> 4) & 3);
    const u32 od = readDisplacement020(ext & 3);
    if (ext & 0x80) base = 0;
    const u32 index = (ext & 0x40) ? 0 : indexValue020(ext);

    u32 result;
    if (ext & 0x04) {
        // Post-indexed: the indirection always happens, even with OD SIZE 0.
        result = readBus<C68020, S, Long>(base + bd) + index + od;
    } else {
        result = base + bd + index;
        if (ext & 0x03) result = readBus<C68020, S, Long>(result) + od;
    }
    cp += fullFormatPenalty[ext & 0x3F];
    return result;
}

template <Mode M, Size S, Flags F> u32 Quarn::computeEA020(u32 n)
{
    QUARN_ASSERT("computeEA", "QuarnDataflow_cpp", n < 8);
    constexpr bool skipLast = (F & SKIP_LAST_READ) != 0;

    // The jump variant steps over the last word; the handler refills the
    // whole queue at the target.
    auto consumeLast = [this]() {
        if constexpr (skipLast) reg.pc += 2;
        else readExt<C68020>();
    };

    if constexpr (M == Mode::AI || M == Mode::PI) {
        return reg.a[n];
    } else if constexpr (M == Mode::PD) {
        if constexpr ((F & IMPL_DEC) != 0) return reg.a[n];
        else return reg.a[n] - anStep<S>(int(n));
    } else if constexpr (M == Mode::DI) {
        u32 result = reg.a[n] + u32(i32(i16(queue.irc)));
        consumeLast();
        return result;
    } else if constexpr (M == Mode::IX) {
        return indexedEA020<DATA, skipLast>(reg.a[n]);
    } else if constexpr (M == Mode::AW) {
        u32 result = u32(i32(i16(queue.irc)));
        consumeLast();
        return result;
    } else if constexpr (M == Mode::AL) {
        u32 result = u32(queue.irc) << 16;
        readExt<C68020>();
        result |= queue.irc;
        consumeLast();
        return result;
    } else if constexpr (M == Mode::DIPC) {
        u32 result = reg.pc + u32(i32(i16(queue.irc)));
        consumeLast();
        return result;
    } else if constexpr (M == Mode::IXPC) {
        return indexedEA020<PROG, skipLast>(reg.pc);
    } else {
        static_assert(M == Mode::AI, "computeEA exists for modes 2-10 only");
        return 0;
    }
}

template <Mode M, Size S, Flags F> void Quarn::readOperand020(int n, u32 &ea, u32 &result)
{
    if constexpr (M == Mode::PI) {
        QUARN_ASSERT("computeEA", "QuarnDataflow_cpp", u32(n) < 8);
        ea = reg.a[n];
        result = readBus<C68020, DATA, S, F>(ea);
        reg.a[n] += anStep<S>(n);
    } else if constexpr (M == Mode::PD) {
        // Decrement first: a read that faults leaves An decremented.
        ea = computeEA020<M, S, F>(u32(n));
        reg.a[n] = ea;
        result = readBus<C68020, DATA, S, F>(ea);
    } else if constexpr (M == Mode::DIPC || M == Mode::IXPC) {
        ea = computeEA020<M, S, F>(u32(n));
        result = readBus<C68020, PROG, S, F>(ea);
    } else {
        ea = computeEA020<M, S, F>(u32(n));
        result = readBus<C68020, DATA, S, F>(ea);
    }
}

} // namespace zelvor::quarn
