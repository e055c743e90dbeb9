// Member declarations of the opcode decoder tables (included inside class Quarn).

public:
// Rebuilds exec and loop for cpuModel and dasm for dasmModel.
void createJumpTable(int cpuModel, int dasmModel);
// The builder of one core variant; writes dasm only when regDasm is set.
template <Core C> void createJumpTable(int model, bool regDasm);

// Registrations of the instruction families into exec and loop, one function
// per family and core (QuarnInit*.cpp). The 68000 build also fills loop with
// the 68010 loop-mode twins.
template <Core C> void registerMoveInstructions(int model);
template <Core C> void registerArithInstructions(int model);
template <Core C> void registerLogicInstructions(int model);
template <Core C> void registerControlInstructions(int model);
template <Core C> void registerBitInstructions(int model);

// Registrations of the disassembler handlers into dasm for a model.
void registerDasmInstructions(int model);

// Stores a loop-mode handler; the slot must still be empty.
void putLoop(u16 opcode, ExecHandler handler)
{
    QUARN_ASSERT("createJumpTable", "QuarnInit_cpp", loop[opcode] == nullptr);
    loop[opcode] = handler;
}
