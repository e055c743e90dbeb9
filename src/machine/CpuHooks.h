// Machine-side state and controls of the CPU hooks.
#pragma once

#include "Quarn.h"

#include <atomic>
#include <cstdint>

namespace zelvor {

void enableConsoleTrace();
void disableConsoleTrace();
bool consoleTraceEnabled();
void setDebugTrigger(std::uint32_t pc);
std::uint32_t getDebugTrigger();
std::uint32_t getLineABase();
void clearLineABase();
int cpuResetCount();
// Has the exit hook count instruction boundaries (KORVALDEN_INSTRDIAG).
void watchInstructionBoundaries();

extern std::atomic<bool> vdiReady;

// The stop request the core raises at a double fault (atarist_request_stop
// is defined with the hooks, since the core calls it).
bool stopRequestedFlag();
void clearStopRequest();
std::int32_t stopReason();

} // namespace zelvor
