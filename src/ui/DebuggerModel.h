// What the debugger panel shows, as texts built from one read of the machine
// through the bridge: registers and flags, the scheduler, the execution trace
// and the breakpoint address parser. No user-interface toolkit here.
#pragma once

#include "machine/atarist_bridge.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvor::ui::inspector {

// printf into a std::string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

struct CpuRegisterSnapshot {
    std::uint32_t d[8] = {};
    std::uint32_t a[8] = {};
    std::uint32_t pc = 0;
    std::uint16_t sr = 0;
};

struct DebuggerRegisterRow {
    std::string label;
    std::string value;
};

struct FlagView {
    std::string label;
    bool isSet;
};

// All zeros without a handle (and no bridge call).
CpuRegisterSnapshot readCpuRegisters(atarist_handle h);
CpuRegisterSnapshot cpuRegisters(const atarist_cpu_snapshot &cpu);
// D0-D7, A0-A7, PC, SR.
std::vector<DebuggerRegisterRow> registerRows(const CpuRegisterSnapshot &s);
// T S X N Z V C.
std::vector<FlagView> flagViews(std::uint16_t sr);
std::string interruptLine(std::uint16_t sr);

// The scheduler's events in display order; kind = index + 1.
constexpr int kSchedulerEvents = 8;
extern const char *const kSchedulerEventLabels[kSchedulerEvents];
// Every position in a frame is taken modulo the colour 50 Hz frame.
constexpr std::uint64_t kSchedulerFrameCycles = 160256;

struct SchedulerSnapshot {
    std::uint64_t cycles = 0;
    std::uint64_t frames = 0;
    int nextKind = 0;
    const char *nextName = nullptr;
    std::uint64_t nextTime = 0;
    std::uint64_t due[kSchedulerEvents] = {};
};

struct SchedulerEventRow {
    std::string label;
    std::uint64_t cycle;
    std::uint64_t currentCycle;
    bool isNext;
    bool scheduled() const { return cycle != ~std::uint64_t(0); }
    std::string text() const;
};

struct SchedulerLines {
    std::string cycles, frame, next, at, in;
    std::vector<SchedulerEventRow> events;
};

SchedulerSnapshot readScheduler(atarist_handle h);
// The scheduler at the moment of a processor snapshot already read.
SchedulerSnapshot readScheduler(atarist_handle h, const atarist_cpu_snapshot &cpu);
SchedulerLines schedulerLines(const SchedulerSnapshot &s);

struct UnifiedTraceRow {
    std::uint32_t pc;
    std::string text;
    bool isPast;
    bool isCurrent;
    std::string id;
};

using TraceEntry = std::pair<std::uint32_t, std::string>;
constexpr int kTraceHistoryRows = 10;
constexpr int kTraceLookAhead = 30;

// history(k): the k-th log entry counted back from the newest, or none;
// lookAhead(n): n instructions from the program counter on.
std::vector<UnifiedTraceRow> buildTraceRows(int traceCount, const std::function<std::optional<TraceEntry>(int)> &history,
                                            const std::function<std::vector<TraceEntry>(int)> &lookAhead);

// The breakpoint field's text as an address: blanks around, "0x" and then "$"
// dropped, hexadecimal with an optional sign; none when it does not read.
std::optional<std::uint32_t> parseBreakpointAddress(const std::string &text);

} // namespace zelvor::ui::inspector
