// Which processor models have which instruction, and whether the extension
// word of a 68020, MMU or FPU instruction is a legal encoding.
#pragma once

#include "QuarnTypes.h"

#include <string>

namespace zelvor::quarn {

// Bit n set: model n (CpuModel) has the instruction.
u16 availabilityMask(Instr I);
// Refined by addressing mode and size.
u16 availabilityMask(Instr I, Mode M, Size S);
// Refined by the extension word (MOVEC's control register, MOVES's reserved bits).
u16 availabilityMask(Instr I, Mode M, Size S, u16 ext);

bool isAvailable(int model, Instr I);
bool isAvailable(int model, Instr I, Mode M, Size S);
bool isAvailable(int model, Instr I, Mode M, Size S, u16 ext);

// Short text for the mask of the four-argument form: "(1+)", "(2+)", ...
std::string availabilityText(Instr I, Mode M, Size S, u16 ext);

// True when ext has none of the bits that must be zero for I.
// CAS2 takes both extension words in ext (first << 16 | second).
bool isValidExt(Instr I, Mode M, u16 op, u32 ext);
bool isValidExtMMU(Instr I, Mode M, u16 op, u16 ext);
bool isValidExtFPU(Instr I, Mode M, u16 op, u16 ext);

} // namespace zelvor::quarn
