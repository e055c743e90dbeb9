// The opcode decoder tables: the dispatcher and the builder of each core.
// The instruction families register themselves from QuarnInit<Family>.cpp.
#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecDefaults.ipp"

namespace zelvor::quarn {

static Core coreOfModel(int model)
{
    return model == M68000 ? C68000 : model == M68010 ? C68010 : C68020;
}

void Quarn::createJumpTable(int newCpuModel, int newDasmModel)
{
    auto build = [this](int model, bool regDasm) {
        switch (coreOfModel(model)) {
        case C68000: createJumpTable<C68000>(model, regDasm); break;
        case C68010: createJumpTable<C68010>(model, regDasm); break;
        case C68020: createJumpTable<C68020>(model, regDasm); break;
        }
    };
    build(newDasmModel, true);
    if (newCpuModel != newDasmModel) build(newCpuModel, false);
}

template <Core C> void Quarn::createJumpTable(int model, bool regDasm)
{
    const ExecHandler illegal = &Quarn::execIllegal<C, Instr::ILLEGAL, Mode::IP, Unsized>;
    for (int i = 0; i < 65536; i++) {
        exec[i] = illegal;
        loop[i] = nullptr;
    }

    // Line A and line F: 1010 ---- ---- ---- and 1111 ---- ---- ----
    const ExecHandler lineA = &Quarn::execLineA<C, Instr::LINE_A, Mode::IP, Unsized>;
    const ExecHandler lineF = &Quarn::execLineF<C, Instr::LINE_F, Mode::IP, Unsized>;
    for (int i = 0; i < 4096; i++) {
        exec[0xA000 | i] = lineA;
        exec[0xF000 | i] = lineF;
    }

    // The families, each with the forms its core has; the 68020 build adds
    // the model-dependent line-F groups last (registerControl020).
    registerMoveInstructions<C>(model);
    registerArithInstructions<C>(model);
    registerLogicInstructions<C>(model);
    registerBitInstructions<C>(model);
    registerControlInstructions<C>(model);

    if (regDasm) registerDasmInstructions(model);
}

template void Quarn::createJumpTable<C68000>(int, bool);
template void Quarn::createJumpTable<C68010>(int, bool);
template void Quarn::createJumpTable<C68020>(int, bool);

} // namespace zelvor::quarn
