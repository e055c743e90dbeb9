// Member declarations of exception, interrupt and fault processing (included inside class Quarn).

public:
// Entry of every exception an instruction or the execute loop raises.
void execException(ExceptionType type, int number = 0);
template <Core C> void execException(ExceptionType type, int number = 0);

// Variants of jumpToVector: the fault record used when the vector holds an odd address.
enum class VectorJump { PLAIN, NOT_INSTRUCTION, INSTRUCTION_FETCH };
template <Core C, VectorJump V = VectorJump::PLAIN> void jumpToVector(int vector);

// Frame writers, each pushing one frame onto reg.a[7].
template <Core C> void writeShortFrame(u16 sr, u32 pc);
template <Core C> void writeStackFrame0000(u16 sr, u32 pc, u16 vector);
template <Core C> void writeStackFrame0001(u16 sr, u32 pc, u16 vector);
template <Core C> void writeStackFrame0010(u16 sr, u32 pc, u32 instructionAddress, u16 vector);
template <Core C> void writeGroup0Frame(const ErrorFrame &frame);
template <Core C> void writeStackFrame1000(const ErrorFrame &frame, u16 sr, u16 vector);
// 68020 long bus-cycle fault frame (format 0xB, 92 bytes).
template <Core C> void writeStackFrame1011(const ErrorFrame &frame, u16 sr, u16 vector);

// Interrupts.
// Set while a level-7 interrupt may be taken: cleared when one is taken,
// set again once the latched level has been below 7.
bool nmiArmed = true;
// Set by a handler whose instruction has not run yet, so execute leaves out
// the exit hook.
bool exitHookSkipped = false;
void execInterrupt(u8 level);
template <Core C> void execInterrupt(u8 level);
u16 getIrqVector(u8 level);

// Bus and address errors.
template <Core C> void execAddressError(ErrorFrame frame, int delay = 0);
template <Core C> void execBusError(ErrorFrame frame, int delay = 0);

// Turns a fault caught by the execute loop into exception processing or a halt.
void dispatchFault(const std::exception &fault);
template <Core C> void dispatchFault(const std::exception &fault);

private:
// Enters supervisor mode without setSR (CHECK_IRQ is left alone).
void enterSupervisorMode()
{
    if (!reg.sr.s) {
        reg.usp = reg.a[7];
        reg.sr.s = true;
        reg.a[7] = reg.sr.m ? reg.msp : reg.isp;
    }
}
// Raises the fault of a vector that holds an odd handler address.
template <Core C, VectorJump V> [[noreturn, gnu::noinline, gnu::cold]] void throwOddVector(int vector, u32 oldPc);
template <Core C> void pushWord(u16 value);
template <Core C> void pushLong(u32 value);
template <Core C> void execFault(const ErrorFrame &frame, int delay, int vector, const char *name);

public:
