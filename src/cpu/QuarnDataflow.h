// Member declarations of the bus, prefetch and operand layer (included inside class Quarn).
// The definitions are in QuarnDataflow.ipp, which every handler translation unit includes.

public:
//
// Bus accesses. 68000/68010: every byte or word access costs 4 cycles (2, bus
// cycle, 2), a long one 8 (2, word, 4, word, 2). The 68020 charges nothing
// per access.
//

template <Core C, Space S, Size Sz, Flags F = 0> u32 readBus(u32 addr);
template <Core C, Space S, Size Sz, Flags F = 0> void writeBus(u32 addr, u32 val);
template <Core C, Space S, Size Sz, Flags F = 0> void writeBusPoll(u32 addr, u32 val);
template <Core C, Flags F = 0> u16 prefetchRead(u32 addr);
template <Core C, Flags F = 0> u16 prefetchReadPoll(u32 addr);
// 68020: the address a bus access drives. Only an address above 16 MB reads
// the model's address lines: a load of them on every access made the 68020
// run programs a tenth slower.
u32 lines020(u32 addr) const
{
    if (addr >> 24) [[unlikely]] return addr & addressLines;
    return addr;
}
// 68020: one word of the instruction stream, with nothing a word fetch does
// not need, inlined into the fetch functions (about one per instruction).
template <bool poll> [[gnu::always_inline]] u16 fetchWord020(u32 addr);
// 68020: whether the instruction-stream words from first to last can go to
// the bus without the per-word watchpoint and address-line checks. Handlers
// that read no memory besides their own words then read their whole run of
// words inline, with fcl set once, instead of one fetch call per word.
bool plainStream020(u32 first, u32 last) const
{
    return !(flags & State::CHECK_WP) && ((first | last) >> 24) == 0;
}
// readExt and the closing prefetch within a run plainStream020 cleared.
void readExtPlain020()
{
    reg.pc += 2;
    queue.irc = read16(reg.pc);
}
template <Flags F = POLL> void prefetchPlain020()
{
    reg.pc0 = reg.pc;
    queue.ird = queue.irc;
    if constexpr ((F & POLL) != 0) reg.ipl = ipl;
    queue.irc = read16(reg.pc + 2);
    readBuffer = queue.irc;
}
// readExt, or its form within a run.
template <bool plain> void readExt020()
{
    if constexpr (plain) readExtPlain020();
    else readExt<C68020>();
}
// readImmediateLong, or its form within a run.
template <bool plain> u32 readLong020()
{
    if constexpr (!plain) return readImmediateLong<C68020>();
    u32 v = u32(queue.irc) << 16;
    readExtPlain020();
    v |= queue.irc;
    readExtPlain020();
    return v;
}

// Consumes queue.irc as an extension word and refills it.
template <Core C> void readExt();
// Reads an immediate operand of size S from the instruction stream.
template <Core C, Size S> u32 readImm();
// 68020: two words from the instruction stream, high word first.
template <Core C> u32 readImmediateLong();

// The closing prefetch of an instruction (POLL samples the interrupt level).
template <Core C, Flags F = POLL> void prefetch();
// Refills both queue words at reg.pc after a change of flow.
template <Core C, Flags F = POLL, int delay = 0> void fullPrefetch();
// 68010 loop mode: the closing step in place of prefetch.
template <Core C> void noPrefetch(int cycles = 0);

// Fault records of the access that detects an odd address.
template <Flags F> [[gnu::noinline, gnu::cold]] ErrorFrame makeAddressErrorFrame(u32 addr);
template <Flags F> [[gnu::noinline, gnu::cold]] ErrorFrame makeAddressErrorFrame(u32 addr, u32 pc);

//
// Effective addresses and operands
//

// Address of the operand of mode M; consumes extension words and idle cycles.
// Never changes An.
template <Core C, Mode M, Size S, Flags F = 0> u32 computeEA(u32 n);
// computeEA, then the data read (with the (An)+ / -(An) register step).
template <Core C, Mode M, Size S, Flags F = 0> void readOperand(int n, u32 &ea, u32 &result);

// Address-register steps (run-time mode and size; nothing for other modes).
void stepAn(int mode, int size, int n) {
    if (mode == 3) reg.a[n] += stepOf(size, n);
    else if (mode == 4) reg.a[n] -= stepOf(size, n);
}
void unstepAn(int mode, int size, int n) {
    if (mode == 3) reg.a[n] -= stepOf(size, n);
    else if (mode == 4) reg.a[n] += stepOf(size, n);
}
void stepAnPostInc(int mode, int size, int n) { if (mode == 3) reg.a[n] += stepOf(size, n); }
void stepAnPreDec(int mode, int size, int n) { if (mode == 4) reg.a[n] -= stepOf(size, n); }
void unstepAnPostInc(int mode, int size, int n) { if (mode == 3) reg.a[n] -= stepOf(size, n); }
void unstepAnPreDec(int mode, int size, int n) { if (mode == 4) reg.a[n] += stepOf(size, n); }
static constexpr u32 stepOf(int size, int n) { return (size == 1 && n == 7) ? 2 : u32(size); }

// dst - src - X on bytes, with the flags of SUBX.B / NEGX.B (Z only ever cleared).
u32 subxByte(u32 src, u32 dst);

//
// 68020 operand layer (QuarnDataflow020.ipp)
//

// computeEA and readOperand of the 68020 core; computeEA and readOperand
// forward here for C68020. SKIP_LAST_READ is the jump variant (JMP, JSR).
template <Mode M, Size S, Flags F = 0> u32 computeEA020(u32 n);
template <Mode M, Size S, Flags F = 0> void readOperand020(int n, u32 &ea, u32 &result);
// (d8,An,Xn) and (d8,PC,Xn): brief or full extension word at queue.irc.
// S is the space of a memory-indirect pointer read.
template <Space S, bool skipLast, bool plain = false> u32 indexedEA020(u32 base);
// The full extension format with a suppressed base or index, or a memory
// indirection, out of the way of the common forms.
template <Space S> [[gnu::noinline]] u32 fullIndexedEA020(u32 base);
u32 indexValue020(u16 ext) const;
template <bool plain = false> u32 readDisplacement020(unsigned size);

// Number of words of the base and outer displacement of a full-format word.
static constexpr int baseDispWords(u16 ext)
{
    return (ext & 0x30) == 0x20 ? 1 : (ext & 0x30) == 0x30 ? 2 : 0;
}
static constexpr int outerDispWords(u16 ext)
{
    return (ext & 0x03) == 0x02 ? 1 : (ext & 0x03) == 0x03 ? 2 : 0;
}

// The 68020 charges an instruction's time once, at its end: beginCharge
// zeroes the penalty accumulator cp on entry, endCharge adds cp + n cycles
// after the closing prefetch. Both are empty on the 68000 and 68010.
template <Core C> void beginCharge()
{
    if constexpr (C == C68020) cp = 0;
}
template <Core C> void endCharge(int n)
{
    if constexpr (C == C68020) advanceClock(cp + n);
}
