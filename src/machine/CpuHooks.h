// Machine-side state and controls of the CPU hooks.
#pragma once

#include "Quarn.h"

#include <cstdint>

namespace zelvor {

// The instruction-exit step: debug trigger, Line-A capture after RTE,
// console trace, boundary stamp and dispatch. Run after every execute step.
void instructionExit(quarn::Quarn &cpu, std::uint16_t opcode);

void enableConsoleTrace();
void disableConsoleTrace();
bool consoleTraceEnabled();
void setDebugTrigger(std::uint32_t pc);
std::uint32_t getDebugTrigger();
std::uint32_t getLineABase();
void clearLineABase();
int cpuResetCount();

extern bool vdiReady;

} // namespace zelvor
