/*
 * Turns raw processor, scheduler and trace data into the strings the debugger panel shows, and
 * reads typed breakpoint addresses. The work goes in two steps: the read functions copy bridge
 * values into plain snapshots, and the formatting functions work on those snapshots without
 * calling the bridge. A caller that already holds a processor snapshot passes it in, so that the
 * registers and the scheduler's counts come from one read. Trace rows arrive through two
 * callbacks, which keeps their ordering independent of the machine.
 */
#include "DebuggerModel.h"

#include <cstdarg>
#include <cstdio>

namespace zelvor::ui::inspector {

std::string format(const char *fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) return {};
    // vsnprintf answers the full length, not what it stored: a text of 300 characters is cut to
    // the 255 that fit before the terminating zero.
    return std::string(buf, std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1);
}

CpuRegisterSnapshot readCpuRegisters(atarist_handle h)
{
    atarist_cpu_snapshot cpu{};
    if (!h || !atarist_get_cpu_snapshot(h, &cpu)) return {};
    return cpuRegisters(cpu);
}

CpuRegisterSnapshot cpuRegisters(const atarist_cpu_snapshot &cpu)
{
    CpuRegisterSnapshot s;
    for (int n = 0; n < 8; n++) {
        s.d[n] = cpu.d[n];
        s.a[n] = cpu.a[n];
    }
    s.pc = cpu.pc;
    s.sr = cpu.sr;
    return s;
}

std::vector<DebuggerRegisterRow> registerRows(const CpuRegisterSnapshot &s)
{
    std::vector<DebuggerRegisterRow> rows;
    for (int n = 0; n < 8; n++) rows.push_back({format("D%d", n), format("%08X", s.d[n])});
    for (int n = 0; n < 8; n++) rows.push_back({format("A%d", n), format("%08X", s.a[n])});
    rows.push_back({"PC", format("%08X", s.pc)});
    rows.push_back({"SR", format("%04X", s.sr)});
    return rows;
}

std::vector<FlagView> flagViews(std::uint16_t sr)
{
    static const std::pair<const char *, std::uint16_t> kFlags[] = {
        {"T", 0x8000}, {"S", 0x2000}, {"X", 0x0010}, {"N", 0x0008}, {"Z", 0x0004}, {"V", 0x0002}, {"C", 0x0001}};
    std::vector<FlagView> flags;
    // For example, 0x2704 sets S and Z and leaves the other five clear.
    for (const auto &[label, mask] : kFlags) flags.push_back({label, (sr & mask) != 0});
    return flags;
}

// Bits 8 to 10 are the interrupt mask: 0x2700 >> 8 is 0x27, and & 7 leaves 7.
std::string interruptLine(std::uint16_t sr) { return format("INT: %u", unsigned((sr >> 8) & 7)); }

const char *const kSchedulerEventLabels[kSchedulerEvents] = {"HBL",   "VBL",   "MFP_A", "MFP_B",
                                                             "MFP_C", "MFP_D", "DMA_S", "DMA_D"};

SchedulerSnapshot readScheduler(atarist_handle h)
{
    atarist_cpu_snapshot cpu{};
    // A failed read is treated like a missing handle, so no half-filled snapshot is shown.
    if (h && !atarist_get_cpu_snapshot(h, &cpu)) h = nullptr;
    return readScheduler(h, cpu);
}

SchedulerSnapshot readScheduler(atarist_handle h, const atarist_cpu_snapshot &cpu)
{
    SchedulerSnapshot s;
    s.nextKind = h ? int(atarist_scheduler_get_base()) : 0;
    s.nextName = atarist_scheduler_get_next_name();
    if (!h) return s;
    s.cycles = cpu.cycles;
    s.frames = cpu.frames;
    s.nextTime = cpu.next;
    s.due[0] = cpu.hbl;
    s.due[1] = cpu.vbl;
    // The slots follow kSchedulerEventLabels: timers A to D take 2 to 5. The two DMA times are not
    // in the processor snapshot and need their own bridge calls.
    for (int t = 0; t < 4; t++) s.due[2 + t] = cpu.timer[t];
    s.due[6] = atarist_scheduler_get_dma_s();
    s.due[7] = atarist_scheduler_get_dma_d();
    return s;
}

namespace {
std::string withFramePosition(std::uint64_t v)
{
    // 320600 becomes "320600 (88)": two whole frames of 160256 cycles, then 88 cycles into the
    // third.
    return format("%llu (%llu)", (unsigned long long)v, (unsigned long long)(v % kSchedulerFrameCycles));
}
} // namespace

std::string SchedulerEventRow::text() const
{
    if (!scheduled()) return "---";
    // An event already due shows 0; the plain unsigned difference would wrap to a huge number.
    std::uint64_t until = cycle > currentCycle ? cycle - currentCycle : 0;
    return format("%llu (%llu) [%llu]", (unsigned long long)cycle,
                  (unsigned long long)(cycle % kSchedulerFrameCycles), (unsigned long long)until);
}

SchedulerLines schedulerLines(const SchedulerSnapshot &s)
{
    SchedulerLines l;
    l.cycles = withFramePosition(s.cycles);
    l.frame = format("%llu", (unsigned long long)s.frames);
    l.next = s.nextName ? s.nextName : "?";
    l.at = withFramePosition(s.nextTime);
    // Taken as signed so that a next time behind the current cycle comes out negative and is shown
    // as 0.
    std::int64_t d = std::int64_t(s.nextTime) - std::int64_t(s.cycles);
    l.in = withFramePosition(d > 0 ? std::uint64_t(d) : 0);
    for (int k = 0; k < kSchedulerEvents; k++)
        l.events.push_back({kSchedulerEventLabels[k], s.due[k], s.cycles, s.nextKind == k + 1});
    return l;
}

std::vector<UnifiedTraceRow> buildTraceRows(int traceCount, const std::function<std::optional<TraceEntry>(int)> &history,
                                            const std::function<std::vector<TraceEntry>(int)> &lookAhead)
{
    std::vector<UnifiedTraceRow> rows;
    int n = traceCount < kTraceHistoryRows ? traceCount : kTraceHistoryRows;
    for (int i = 0; i < n; i++) {
        // history counts back from the newest, so the index runs down to put the oldest row first:
        // with n = 3 the calls are 2, 1, 0. An entry that is gone is skipped.
        std::optional<TraceEntry> e = history(n - 1 - i);
        if (!e) continue;
        rows.push_back({e->first, e->second, true, false, "past_" + std::to_string(i)});
    }
    std::vector<TraceEntry> next = lookAhead(kTraceLookAhead);
    for (std::size_t j = 0; j < next.size(); j++)
        rows.push_back({next[j].first, next[j].second, false, j == 0, j == 0 ? "current" : "next_" + std::to_string(j)});
    return rows;
}

namespace {
// The UTF-8 length of a blank at i (space, tab, no-break and the other Unicode
// space separators; line breaks are not blanks here), 0 for anything else.
std::size_t blankLength(const std::string &s, std::size_t i)
{
    // Reads beyond the end give 0, so a sequence cut short at the end of the text never matches.
    auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
    if (b0 == ' ' || b0 == '\t') return 1;
    if (b0 == 0xC2 && b1 == 0xA0) return 2;
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xAF)) return 3;
    if ((b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) || (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) ||
        (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80))
        return 3;
    return 0;
}
} // namespace

std::optional<std::uint32_t> parseBreakpointAddress(const std::string &input)
{
    std::size_t begin = 0, end = input.size();
    while (begin < end) {
        std::size_t n = blankLength(input, begin);
        if (!n) break;
        begin += n;
    }
    for (bool trimmed = true; trimmed && end > begin;) {
        trimmed = false;
        // Tries each possible blank length from the end; the length must match exactly, so that
        // only a blank ending right at the end is cut.
        for (std::size_t len : {1u, 2u, 3u})
            if (end - begin >= len && blankLength(input, end - len) == len) {
                end -= len;
                trimmed = true;
                break;
            }
    }
    std::string t = input.substr(begin, end - begin);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    if (!t.empty() && t[0] == '$') t.erase(0, 1);
    if (t.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i == t.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < t.size(); i++) {
        char c = t[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + unsigned(digit);
        // Checked after every digit, so value stays below 2^36 and the 64-bit sum cannot overflow.
        // Leading zeros are harmless: "000000000FF" still reads as 255.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // "-0" reads as 0; other negative values have no address.
    if (negative && value != 0) return std::nullopt;
    return std::uint32_t(value);
}

} // namespace zelvor::ui::inspector
