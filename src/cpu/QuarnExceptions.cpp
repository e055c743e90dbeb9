// Exception, interrupt, bus-error and address-error processing.
#include "Quarn.h"
#include "QuarnDataflow.ipp"

#include "../machine/Logger.h"


namespace zelvor::quarn {

namespace {

void cpuLog(const std::string &text)
{
    Logger::instance().log("CPU", text);
}

// Exceptions whose stacked PC is the instruction's own address on the 68010
// when the vector fetch fails.
constexpr bool restartsInstruction(int vector)
{
    // Vectors 4, 8, 10 and 11 make throwOddVector record oldPc - 2. With oldPc 0x2002, vector 8
    // gives 0x2000, while vector 5 keeps 0x2002.
    return vector == 4 || vector == 8 || vector == 10 || vector == 11;
}

// The exception types execException takes on a core; FORMAT_ERROR and BKPT
// exist from the 68010 on.
template <Core C> constexpr bool raisedByInstructions(ExceptionType type, int number)
{
    const int t = int(type);
    // The number is checked for type 32 alone, where 0 to 15 leads to vectors 32 to 47. For the
    // other types execException ignores it, so it is not tested.
    return (t >= 4 && t <= 11) || (t == 32 && number >= 0 && number < 16) ||
           (C != C68000 && (t == 14 || t == 33));
}

} // namespace

//
// Frame writers
//

template <Core C> void Quarn::pushWord(u16 value)
{
    // The stack pointer moves before the write, so reg.a[7] is already lowered if the bus access
    // faults.
    reg.a[7] -= 2;
    writeBus<C, DATA, Word>(reg.a[7], value);
}

template <Core C> void Quarn::pushLong(u32 value)
{
    reg.a[7] -= 4;
    writeBus<C, DATA, Long>(reg.a[7], value);
}

// Bit 0 of the addresses is cleared: an odd supervisor stack only matters to
// bus- and address-error processing.
template <Core C> void Quarn::writeShortFrame(u16 sr, u32 pc)
{
    // With s = 0x1000 the frame starts at 0xFFA: the low PC word goes to 0xFFE first, then SR to
    // 0xFFA, then the high PC word to 0xFFC. With s = 0x1001 the same addresses are written, but
    // reg.a[7] becomes 0xFFB and so stays odd.
    u32 s = reg.a[7];
    reg.a[7] = s - 6;
    writeBus<C, DATA, Word>((s & ~1u) - 2, pc & 0xFFFF);
    writeBus<C, DATA, Word>(reg.a[7] & ~1u, sr);
    writeBus<C, DATA, Word>((reg.a[7] & ~1u) + 2, pc >> 16);
}

// Eight bytes: SR at offset 0, PC at 2, and the vector offset at 6 with a zero format in its top
// four bits. The words are written from the individual offsets rather than pushed, in the order
// offset word, low PC, SR, high PC. TRAP #0 uses vector 32 and stores 0x0080.
template <Core C> void Quarn::writeStackFrame0000(u16 sr, u32 pc, u16 vector)
{
    u32 s = reg.a[7];
    reg.a[7] = s - 8;
    writeBus<C, DATA, Word>((s & ~1u) - 2, u32(vector) * 4);
    writeBus<C, DATA, Word>((reg.a[7] & ~1u) + 4, pc & 0xFFFF);
    writeBus<C, DATA, Word>(reg.a[7] & ~1u, sr);
    writeBus<C, DATA, Word>((reg.a[7] & ~1u) + 2, pc >> 16);
}

template <Core C> void Quarn::writeStackFrame0001(u16 sr, u32 pc, u16 vector)
{
    // Pushes run from the highest address down, so the format word goes first and SR ends up at
    // the final stack pointer. Vector 64 gives 0x1100.
    pushWord<C>(u16(0x1000 | vector * 4));
    pushLong<C>(pc);
    pushWord<C>(sr);
}

// Twelve bytes: SR at offset 0, PC at 2, the format word at 6 and the instruction address at 8.
// The handler thus sees both where to resume and which instruction raised the exception. Vector 5
// stores 0x2014.
template <Core C> void Quarn::writeStackFrame0010(u16 sr, u32 pc, u32 instructionAddress, u16 vector)
{
    pushLong<C>(instructionAddress);
    pushWord<C>(u16(0x2000 | vector * 4));
    pushLong<C>(pc);
    pushWord<C>(sr);
}

// Seven words: code at offset 0, fault address at 2, ird at 6, SR at 8 and PC at 10. Each 32-bit
// value is pushed low word first so that it reads back in big-endian order. SR comes from the
// frame record here, whereas the 68010 and 68020 writers get it as an argument.
template <Core C> void Quarn::writeGroup0Frame(const ErrorFrame &frame)
{
    pushWord<C>(u16(frame.pc));
    pushWord<C>(u16(frame.pc >> 16));
    pushWord<C>(frame.sr);
    pushWord<C>(frame.ird);
    pushWord<C>(u16(frame.addr));
    pushWord<C>(u16(frame.addr >> 16));
    pushWord<C>(frame.code);
}

// The unwritten words at offsets 14, 18 and 22 keep what memory held.
template <Core C> void Quarn::writeStackFrame1000(const ErrorFrame &frame, u16 sr, u16 vector)
{
    QUARN_ASSERT("writeStackFrame1000", "QuarnExceptions_cpp", C == Core::C68010);
    // The frame takes 58 bytes in all; these 32 zero bytes fill offsets 26 to 57, its upper end.
    for (int i = 0; i < 8; i++) pushLong<C>(0);
    pushWord<C>(queue.irc);
    // Moving by four but writing one word leaves a gap above it: the read buffer lands at offset
    // 20 and offset 22 is untouched. The write buffer at 16 and the fault address at 10 get their
    // gaps the same way.
    reg.a[7] -= 4;
    writeBus<C, DATA, Word>(reg.a[7], readBuffer);
    reg.a[7] -= 4;
    writeBus<C, DATA, Word>(reg.a[7], writeBuffer);
    reg.a[7] -= 6;
    writeBus<C, DATA, Long>(reg.a[7], frame.addr);
    pushWord<C>(frame.ssw);
    pushWord<C>(u16(0x8000 | vector * 4));
    pushLong<C>(frame.pc);
    pushWord<C>(sr);
}

// The 68020 stacks its faults as a long bus-cycle fault frame, which its RTE
// accepts. Internal registers we do not model are written as zero.
template <Core C> void Quarn::writeStackFrame1011(const ErrorFrame &frame, u16 sr, u16 vector)
{
    // The index is the word offset in the finished frame, so w[n] lies at byte 2 * n above the
    // final stack pointer; w[3], for instance, is the format word at offset 6, 0xB008 for vector
    // 2.
    u16 w[46] = {};
    w[0] = sr;
    w[1] = u16(frame.pc >> 16);
    w[2] = u16(frame.pc);
    w[3] = u16(0xB000 | vector * 4);
    w[5] = frame.ssw;
    w[6] = queue.irc;                   // instruction pipe stage C
    w[8] = u16(frame.addr >> 16);       // data cycle fault address
    w[9] = u16(frame.addr);
    w[13] = writeBuffer;                // data output buffer, low word
    w[23] = readBuffer;                 // data input buffer, low word
    // Pushing from the last word down puts w[0], the status register, at the lowest address.
    for (int i = 45; i >= 0; i--) pushWord<C>(w[i]);
}

//
// Vector jump
//

template <Core C, Quarn::VectorJump V> void Quarn::throwOddVector(int vector, u32 oldPc)
{
    // An odd address-error handler cannot be entered at all.
    if (vector == 3) throw DoubleFault();

    fcl = 2;
    u8 fc = readFC();
    ErrorFrame f;
    // The upper eleven bits come from the instruction register, the low five from the access. An
    // ird of 0x4AFC with fc 6 and NOT_INSTRUCTION gives 0x4AE0 | 0x06 | 0x10 | 0x08 = 0x4AFE.
    f.code = u16((queue.ird & 0xFFE0) | fc | 0x10 | (V == VectorJump::NOT_INSTRUCTION ? 0x08 : 0));
    f.addr = reg.pc;
    f.ird = queue.ird;
    // The callers in this file have already entered supervisor mode and cleared the trace bits, so
    // this is the status of the exception being processed, not that of the interrupted program.
    f.sr = getSR();
    f.fc = fc;
    if constexpr (C == C68000) {
        // The 68000 records the address of the table entry instead of a program address: vector 4
        // gives 0x10.
        f.pc = 4 * u32(vector);
        f.ssw = V == VectorJump::INSTRUCTION_FETCH ? u16(fc | 0x2100) : u16(fc);
    } else {
        f.pc = restartsInstruction(vector) ? oldPc - 2 : oldPc;
        f.ssw = u16(fc | 0x2100);
        // writeStackFrame1000 stacks these three values, so they must be replaced before the fault
        // is thrown: the low word of the odd address goes into irc and readBuffer, the table
        // offset into writeBuffer.
        readBuffer = queue.irc = u16(reg.pc);
        writeBuffer = u16(4 * vector);
    }
    throwAddressError(f);
}

// Loads the handler address, refills both prefetch words and then calls the debugger and the hook.
// Frames must be complete before this call, because reg.pc is overwritten. V has no effect unless
// the vector holds an odd address.
template <Core C, Quarn::VectorJump V> void Quarn::jumpToVector(int vector)
{
    // Kept for throwOddVector, which needs the PC from before the vector fetch on the 68010.
    const u32 oldPc = reg.pc;
    if constexpr (C == C68000) reg.pc = readBus<C, DATA, Long>(4 * u32(vector));
    else reg.pc = readBus<C, DATA, Long>((reg.vbr & ~1u) + 4 * u32(vector));

    // The 68020 has no parity test here and goes straight on to the prefetch.
    if constexpr (C != C68020) {
        if (reg.pc & 1) [[unlikely]] throwOddVector<C, V>(vector, oldPc);
    }

    queue.irc = prefetchRead<C>(reg.pc);
    if constexpr (C != C68020) advanceClock(2);
    // For a handler at 0x2000, pc0 and pc are both 0x2000, ird holds the word from 0x2000 and irc
    // the word from 0x2002. The execute loop then finds the queue as it would be between two
    // instructions.
    reg.pc0 = reg.pc;
    queue.ird = queue.irc;
    queue.irc = prefetchReadPoll<C>(reg.pc + 2);
    readBuffer = queue.irc;

    // Checked after the queue is full, so a catchpoint sees the machine at the first handler
    // instruction.
    if (debugger.checkCatchpoint(u8(vector))) onCatchpointReached(u8(vector));
    onJumpToVector(vector, reg.pc);
}

//
// Exceptions raised by instructions and by the execute loop
//

void Quarn::execException(ExceptionType type, int number)
{
    // Every model other than the 68000 and 68010 runs the 68020 core.
    switch (cpuModel) {
    case M68000: execException<C68000>(type, number); break;
    case M68010: execException<C68010>(type, number); break;
    default: execException<C68020>(type, number); break;
    }
}

template <Core C> void Quarn::execException(ExceptionType type, int number)
{
    using enum ExceptionType;
    using VJ = VectorJump;

    // Bus and address errors have entries of their own; any other value is a
    // caller's bug, not something to paper over with a bare mode switch.
    QUARN_ASSERT("execException", "QuarnExceptions_cpp", raisedByInstructions<C>(type, number));
    const int t = int(type);

    // Read before the mode switch and the clearing of the trace bits, since the frame must carry
    // the interrupted program's status for RTE to restore.
    const u16 sr = getSR();
    // TRAP #3 gives vector 35. BKPT shares vector 4 with illegal instructions, yet the hooks still
    // get its own type number in t.
    const int vector = type == TRAP ? 32 + number : type == BKPT ? 4 : t;
    onExceptionBegin(t, vector);

    // Has to come before any frame write: from user mode it saves reg.a[7] to usp and loads the
    // supervisor stack that the frame goes onto.
    enterSupervisorMode();
    reg.sr.t1 = reg.sr.t0 = false;
    // Leaving loop mode here keeps a loop-mode opcode from being dispatched
    // through the loop table after the handler has refilled the queue.
    flags &= ~(State::TRACING | State::LOOPING);

    if constexpr (C == C68000) {
        switch (type) {
        case ILLEGAL: case PRIVILEGE: case LINEA: case LINEF:
            // These instructions did not execute, so a pending trace exception is dropped.
            // DIVIDE_BY_ZERO, CHK, TRAPV and TRAP leave TRACE_EXC as it is on all three cores.
            flags &= ~State::TRACE_EXC;
            advanceClock(4);
            // The stacked address is that of the instruction itself, 0x1000 when reg.pc is 0x1002,
            // whereas the cases below stack reg.pc unchanged.
            writeShortFrame<C>(sr, reg.pc - 2);
            jumpToVector<C, VJ::NOT_INSTRUCTION>(vector);
            break;
        case DIVIDE_BY_ZERO: case CHK: case TRAPV:
            writeShortFrame<C>(sr, reg.pc);
            jumpToVector<C, VJ::INSTRUCTION_FETCH>(vector);
            break;
        case TRACE:
            // Clearing STOPPED lets the handler run when the traced instruction was STOP.
            flags &= ~(State::STOPPED | State::TRACE_EXC);
            advanceClock(4);
            writeShortFrame<C>(sr, reg.pc);
            jumpToVector<C, VJ::PLAIN>(vector);
            break;
        default: // TRAP
            writeShortFrame<C>(sr, reg.pc);
            jumpToVector<C, VJ::PLAIN>(vector);
            break;
        }
    } else if constexpr (C == C68010) {
        switch (type) {
        case ILLEGAL: case LINEA: case LINEF:
            flags &= ~State::TRACE_EXC;
            advanceClock(4);
            writeStackFrame0000<C>(sr, reg.pc0, u16(vector));
            jumpToVector<C, VJ::NOT_INSTRUCTION>(vector);
            break;
        case PRIVILEGE:
            flags &= ~State::TRACE_EXC;
            advanceClock(4);
            writeStackFrame0000<C>(sr, reg.pc - 2, u16(vector));
            jumpToVector<C, VJ::NOT_INSTRUCTION>(vector);
            break;
        case TRACE:
            flags &= ~(State::STOPPED | State::TRACE_EXC);
            advanceClock(4);
            writeStackFrame0000<C>(sr, reg.pc, u16(vector));
            jumpToVector<C, VJ::PLAIN>(vector);
            break;
        case FORMAT_ERROR:
            flags &= ~State::TRACE_EXC;
            writeStackFrame0000<C>(sr, reg.pc - 2, u16(vector));
            jumpToVector<C, VJ::NOT_INSTRUCTION>(vector);
            break;
        case BKPT:
            // The breakpoint-acknowledge cycle, seen as a data read whose value is ignored.
            flags &= ~State::TRACE_EXC;
            advanceClock(2);
            readBus<C, DATA, Word>(reg.pc);
            advanceClock(2);
            writeStackFrame0000<C>(sr, reg.pc - 2, u16(vector));
            jumpToVector<C, VJ::NOT_INSTRUCTION>(vector);
            break;
        default: // DIVIDE_BY_ZERO, CHK, TRAPV, TRAP
            writeStackFrame0000<C>(sr, reg.pc, u16(vector));
            jumpToVector<C, VJ::PLAIN>(vector);
            break;
        }
    } else {
        switch (type) {
        case ILLEGAL: case LINEA: case LINEF:
            flags &= ~State::TRACE_EXC;
            writeStackFrame0000<C>(sr, reg.pc0, u16(vector));
            break;
        case DIVIDE_BY_ZERO: case CHK: case TRAPV:
            // The only group with the longer frame: reg.pc is the return address and reg.pc0 the
            // start of the instruction that raised the exception.
            writeStackFrame0010<C>(sr, reg.pc, reg.pc0, u16(vector));
            break;
        case PRIVILEGE: case FORMAT_ERROR:
            flags &= ~State::TRACE_EXC;
            writeStackFrame0000<C>(sr, reg.pc - 2, u16(vector));
            break;
        case TRACE:
            flags &= ~(State::STOPPED | State::TRACE_EXC);
            writeStackFrame0000<C>(sr, reg.pc, u16(vector));
            break;
        case BKPT:
            readBus<C, DATA, Word>(reg.pc);
            flags &= ~State::TRACE_EXC;
            writeStackFrame0000<C>(sr, reg.pc - 2, u16(vector));
            break;
        default: // TRAP
            writeStackFrame0000<C>(sr, reg.pc, u16(vector));
            break;
        }
        jumpToVector<C>(vector);
    }

    // Not reached if a frame write or the vector fetch throws, so onExceptionBegin can occur
    // without a matching end.
    onExceptionEnd(t, vector);
}

//
// Interrupts
//

void Quarn::execInterrupt(u8 level)
{
    switch (cpuModel) {
    case M68000: execInterrupt<C68000>(level); break;
    case M68010: execInterrupt<C68010>(level); break;
    default: execInterrupt<C68020>(level); break;
    }
}

template <Core C> void Quarn::execInterrupt(u8 level)
{
    QUARN_ASSERT("execInterrupt", "QuarnExceptions_cpp", level < 8);
    onInterruptAck(level);

    // Taken before the mask is raised, so that returning from the handler restores the old
    // interrupt level.
    const u16 sr = getSR();
    reg.ipl = 0;
    // The handler runs with its own level as the mask, which holds off further requests up to that
    // level, except level 7.
    reg.sr.ipl = level;
    enterSupervisorMode();
    reg.sr.t1 = reg.sr.t0 = false;
    // An interrupt ends the STOP state and leaves loop mode, as the handler's opcodes must be
    // dispatched normally.
    flags &= ~(State::STOPPED | State::LOOPING | State::TRACING | State::TRACE_EXC);

    // The frames are written without clearing bit 0: an odd supervisor stack
    // faults on the first write.
    if constexpr (C == C68000) {
        advanceClock(6);
        u32 s = reg.a[7];
        reg.a[7] = s - 6;
        // Only the low PC word is written before the acknowledge cycle; SR and the high PC word
        // follow once the vector is known.
        writeBus<C, DATA, Word>(s - 2, reg.pc & 0xFFFF);
        // Acknowledge timing of the ST: HBL (2) and VBL (4) come from the Glue,
        // level 6 from the MFP, which answers the vector late.
        advanceClock(level == 6 ? 0 : 4);
        // The vector number replaces the opcode in ird until jumpToVector refills it. If the
        // handler address is odd, the fault record therefore carries the vector number as its
        // instruction word.
        queue.ird = getIrqVector(level);
        advanceClock(level == 2 || level == 4 ? 14 : level == 6 ? 20 : 4);
        writeBus<C, DATA, Word>(reg.a[7], sr);
        writeBus<C, DATA, Word>(reg.a[7] + 2, reg.pc >> 16);
        jumpToVector<C, VectorJump::NOT_INSTRUCTION>(queue.ird);
    } else if constexpr (C == C68010) {
        advanceClock(12);
        // Space for all four words is reserved at once, and the vector is fetched before the first
        // write, unlike on the 68000.
        reg.a[7] -= 8;
        queue.ird = getIrqVector(level);
        writeBus<C, DATA, Word>(reg.a[7] + 4, reg.pc & 0xFFFF);
        writeBus<C, DATA, Word>(reg.a[7], sr);
        writeBus<C, DATA, Word>(reg.a[7] + 2, reg.pc >> 16);
        writeBus<C, DATA, Word>(reg.a[7] + 6, u32(queue.ird) * 4);
        jumpToVector<C, VectorJump::NOT_INSTRUCTION>(queue.ird);
    } else {
        queue.ird = getIrqVector(level);
        writeStackFrame0000<C>(sr, reg.pc, queue.ird);
        if (reg.sr.m) writeStackFrame0001<C>(sr, reg.pc, queue.ird);
        jumpToVector<C>(queue.ird);
    }
}

//
// Bus and address errors
//

template <Core C> void Quarn::execFault(const ErrorFrame &frame, int delay, int vector, const char *name)
{
    // Read before supervisor mode is entered, for the 68010 and 68020 frames; the 68000 frame uses
    // frame.sr instead.
    const u16 sr = getSR();
    cpuLog(std::string(name) + ": PC=0x" + hex(reg.pc) + " addr=0x" + hex(frame.addr) + " SR=0x" +
           hex(sr) + " SSP=0x" + hex(reg.a[7]));
    onExceptionBegin(vector, vector);
    advanceClock(delay);

    enterSupervisorMode();
    reg.sr.t1 = reg.sr.t0 = false;
    flags &= ~(State::TRACING | State::TRACE_EXC | State::LOOPING);
    // A fault inside MOVES leaves its function-code source behind; the frame
    // and the vector fetch are supervisor data accesses.
    fcSource = 0;

    if constexpr (C == C68020) {
        writeStackFrame1011<C>(frame, sr, u16(vector));
    } else {
        advanceClock(8);
        // Pushing onto an odd stack would raise another address error while this one is being
        // processed, so the CPU gives up before writing anything.
        if (reg.a[7] & 1) {
            cpuLog(std::string(name) + ": SSP=0x" + hex(reg.a[7]) + " is MISALIGNED -> DoubleFault!");
            throw DoubleFault();
        }
        if constexpr (C == C68000) writeGroup0Frame<C>(frame);
        else writeStackFrame1000<C>(frame, sr, u16(vector));
        advanceClock(2);
    }

    // An odd address in vector 3 ends in DoubleFault here, while one in vector 2 raises an address
    // error in turn.
    jumpToVector<C, VectorJump::PLAIN>(vector);
    onExceptionEnd(vector, vector);
}

template <Core C> void Quarn::execAddressError(ErrorFrame frame, int delay)
{
    execFault<C>(frame, delay, 3, "execAddressError");
}

template <Core C> void Quarn::execBusError(ErrorFrame frame, int delay)
{
    execFault<C>(frame, delay, 2, "execBusError");
}

//
// Instances
//

#define QUARN_EXC_INSTANCES(C)                                                          \
    template void Quarn::execException<C>(ExceptionType, int);                          \
    template void Quarn::execInterrupt<C>(u8);                                          \
    template void Quarn::execAddressError<C>(ErrorFrame, int);                          \
    template void Quarn::execBusError<C>(ErrorFrame, int);                              \
    template void Quarn::jumpToVector<C, Quarn::VectorJump::PLAIN>(int);                \
    template void Quarn::jumpToVector<C, Quarn::VectorJump::NOT_INSTRUCTION>(int);      \
    template void Quarn::jumpToVector<C, Quarn::VectorJump::INSTRUCTION_FETCH>(int);    \
    template void Quarn::writeShortFrame<C>(u16, u32);                                  \
    template void Quarn::writeStackFrame0000<C>(u16, u32, u16);                         \
    template void Quarn::writeStackFrame0001<C>(u16, u32, u16);                         \
    template void Quarn::writeStackFrame0010<C>(u16, u32, u32, u16);                    \
    template void Quarn::writeGroup0Frame<C>(const ErrorFrame &);

// The template bodies live in this source file, so other translation units can link only to
// instances listed here. A further core or VectorJump value needs its own entries.
QUARN_EXC_INSTANCES(C68000)
QUARN_EXC_INSTANCES(C68010)
QUARN_EXC_INSTANCES(C68020)
#undef QUARN_EXC_INSTANCES

template void Quarn::writeStackFrame1000<C68010>(const ErrorFrame &, u16, u16);
// The two long fault frames are instantiated for one core each, matching the choice execFault
// makes at compile time.
template void Quarn::writeStackFrame1011<C68020>(const ErrorFrame &, u16, u16);

} // namespace zelvor::quarn
