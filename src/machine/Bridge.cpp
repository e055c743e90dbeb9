// The bridge: flat extern "C" functions on the machine handle. Each one
// tests the handle, takes the machine lock where it reads or changes machine
// state, and stops every exception at the border.
#include "atarist_bridge.h"

#include "AtariST.h"
#include "CpuController.h"
#include "CpuHooks.h"
#include "Logger.h"
#include "Scheduler.h"
#include "../chips/AudioOutput.h"
#include "../chips/Blitter.h"
#include "../chips/IKBD.h"
#include "../chips/MFP68901.h"
#include "../chips/VideoChip.h"
#include "../storage/ACSI.h"
#include "../storage/DMAController.h"
#include "../storage/FloppyDisk.h"
#include "../storage/GemdosDrive.h"
#include "../storage/HDDDrives.h"
#include "../storage/WD1772.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using zelvor::AtariST;
using zelvor::Logger;

namespace {

// The handle is the object's own address, cast out by atarist_create and cast back here. Null is
// the one value that can be told from a live machine, so a handle must not be used again after
// atarist_destroy.
AtariST *machine(atarist_handle h) { return reinterpret_cast<AtariST *>(h); }

// The machine lock, counted as waiting until it is held (see lockWaiters).
class Lock {
public:
    // The count goes up before the blocking call and comes down once the lock is held, so
    // lockWaiters above zero means that some call is queued for the machine at this moment.
    explicit Lock(AtariST &m) : m_(m)
    {
        m_.lockWaiters.fetch_add(1, std::memory_order_acq_rel);
        try {
            m_.lock.lock();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the count is taken back by
            // hand. Without this step it would stay one too high for the rest of the machine's
            // life.
            m_.lockWaiters.fetch_sub(1, std::memory_order_acq_rel);
            throw;
        }
        m_.lockWaiters.fetch_sub(1, std::memory_order_acq_rel);
    }
    // Runs during stack unwinding too, so when f throws, the lock is already free by the time the
    // catch block in locked or lockedDo is reached.
    ~Lock() { m_.lock.unlock(); }
    // A copy would unlock a second time for a single lock() call.
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    // A reference, so the machine has to outlive the Lock. atarist_destroy does not take the lock
    // and cannot wait for this.
    AtariST &m_;
};

// Runs f under the machine lock; a null handle or an exception gives fallback.
template <class R, class F> R locked(atarist_handle h, R fallback, F &&f) noexcept
{
    AtariST *m = machine(h);
    // The test has to come before the Lock, because the mutex is a member of the machine.
    if (!m) return fallback;
    try {
        Lock lock(*m);
        // R is the type of the fallback, which is why callers spell out uint16_t(0) and not just
        // 0; what f returns is converted to it. The result is built before the Lock goes out of
        // scope, so it is still read under the lock.
        return f(*m);
    } catch (...) {
        return fallback;
    }
}

// The form of locked for calls without a result. An exception ends f early and is dropped;
// whatever f had already changed stays changed, and the caller is not told.
template <class F> void lockedDo(atarist_handle h, F &&f) noexcept
{
    AtariST *m = machine(h);
    if (!m) return;
    try {
        Lock lock(*m);
        f(*m);
    } catch (...) {
    }
}

// Calls that only queue or only touch atomics: no machine lock.
template <class F> void unlockedDo(atarist_handle h, F &&f) noexcept
{
    AtariST *m = machine(h);
    if (!m) return;
    try {
        // f runs without mutual exclusion at this level, so it may use only what can be touched
        // while another thread holds the machine lock.
        f(*m);
    } catch (...) {
    }
}

// The logger's mutex may throw on a broken system; nothing crosses the border.
template <class R, class F> R guarded(R fallback, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// One callback for the whole process, not one for each machine. Null means that nobody listens. It
// is atomic because it can be set on one thread while another is reporting activity.
std::atomic<atarist_activity_callback> g_activity{nullptr};

// A text into the caller's buffer of len bytes, cut to fit and NUL-ended;
// its full length.
std::size_t copyText(const std::string &text, char *buf, std::size_t len)
{
    // A null buffer or a length of 0 only asks for the size. For example, "harddisk" with len 5
    // gives n = min(4, 8) = 4: the buffer gets "hard" and a NUL, and 8 is returned. A result of
    // len or more therefore means the text was cut, and result + 1 bytes would hold it.
    if (buf && len) {
        const std::size_t n = std::min(len - 1, text.size());
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return text.size();
}

// A media call under the machine lock: when the medium is refused, the last
// line the loader logged is kept as the reason. Every core line logged
// meanwhile is the loader's: the lock keeps frames and other calls out.
template <class F> bool loadMedium(atarist_handle h, F &&load) noexcept
{
    // The two log queries, the load and the change of refusal share one take of the lock. If they
    // were split, another call could log in between and its line would be taken for the loader's
    // reason.
    return locked(h, false, [&](AtariST &m) {
        Logger &log = Logger::instance();
        std::uint64_t oldest = 0, mark = 0;
        // The returned lines are dropped; the call is made for mark, the position from which the
        // second query reads. Without it, a line from before this load could be reported as the
        // reason.
        log.linesSince(~std::uint64_t(0), oldest, mark);
        const bool ok = load(m);
        // Cleared on success as well, so an old reason does not outlive a later load that worked.
        m.refusal.clear();
        if (!ok) {
            std::uint64_t next = 0;
            const std::vector<std::string> lines = log.linesSince(mark, oldest, next);
            // "hh:mm:ss [Module] text": the text.
            const std::string last = lines.empty() ? std::string() : lines.back();
            // For "12:30:05 [FDC] bad size" the first "] " is at index 13, so the text from index
            // 15, "bad size", is kept. A later "] " inside the text does no harm. A line without a
            // tag is kept whole, and with no new line the reason is empty.
            const std::size_t tag = last.find("] ");
            m.refusal = tag == std::string::npos ? last : last.substr(tag + 2);
        }
        return ok;
    });
}

// The 14 log module switches, in the order All .. Debug.
enum LogModule { ALL, SHIFTER, FDC, MFP, YM, ACIA, DMA, MMU, CPU, BLITTER, IKBD, HDD, UNMAPPED, DEBUG, kModules };
// One initialiser for each entry of LogModule: a module added to the enum without another 1 here
// would start switched off. ALL is a slot like the others; setting it does not change the rest.
std::atomic<std::uint8_t> g_logFlags[kModules] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Gives one malloc'd block that the caller owns and must release with free. An empty list gives an
// empty string; null means that the allocation failed.
char *joinLines(const std::vector<std::string> &lines) noexcept
{
    // One byte for the final NUL, then each line with one byte for a separator. The lines "ab" and
    // "c" give 1 + 3 + 2 = 6 bytes, of which "ab\nc" and its NUL use 5, because the last line
    // needs no separator.
    std::size_t size = 1;
    for (const auto &l : lines) size += l.size() + 1;
    char *text = static_cast<char *>(std::malloc(size));
    if (!text) return nullptr;
    char *p = text;
    for (std::size_t i = 0; i < lines.size(); i++) {
        // The newline goes in front of each line but the first, so the text does not end in one.
        if (i) *p++ = '\n';
        std::memcpy(p, lines[i].data(), lines[i].size());
        p += lines[i].size();
    }
    *p = 0;
    return text;
}

// Clears out first, so an empty or absent drive reads as inserted = false with zeros in the other
// fields, and not as the disk asked about before.
void fillDiskInfo(zelvor::FloppyDisk *d, atarist_disk_info *out)
{
    *out = atarist_disk_info{};
    if (!d || !d->loaded) return;
    out->inserted = true;
    out->tracks = d->tracks;
    out->sides = d->sides;
    out->sectors_per_track = d->sectorsPerTrack;
    out->total_sectors = d->tracks * d->sides * d->sectorsPerTrack;
    // Two sectors make one KB, so this counts 512-byte sectors: 80 tracks * 2 sides * 9 sectors =
    // 1440 sectors, or 720 KB.
    out->size_kb = out->total_sectors / 2;
}

// The disk the user put in drive n, also while a disk change still keeps it
// from the controller: the inserted state, the disk info and the switches
// are the drive's, not what TOS sees of it. No controller, no drives.
zelvor::FloppyDisk *floppy(AtariST &m, unsigned n) { return m.fdc ? m.drive(int(n)) : nullptr; }

bool diskIn(AtariST &m, unsigned n)
{
    // A drive can have its disk object with nothing loaded into it, so the pointer alone does not
    // answer the question.
    const zelvor::FloppyDisk *d = floppy(m, n);
    return d && d->loaded;
}

} // namespace

extern "C" {

//
// Lifecycle and run control
//

atarist_handle atarist_create(void)
{
    try {
        // The caller owns the machine until atarist_destroy. When memory runs out or the
        // constructor throws, the result is null, which the calls below take as "no machine".
        return reinterpret_cast<atarist_handle>(new AtariST());
    } catch (...) {
        return nullptr;
    }
}

// Cannot hold the machine lock, since the mutex goes away with the object. The caller must have
// ended frames and all other calls on this handle first. Deleting a null handle does nothing.
void atarist_destroy(atarist_handle h)
{
    try {
        delete machine(h);
    } catch (...) {
    }
}

// The argument of reset picks the kind: false here, true for the hard reset. Both hold the lock,
// so no other locked call sees a machine that is half reset.
void atarist_soft_reset(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) { m.reset(false); });
}

void atarist_hard_reset(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) {
        Logger::instance().log("Debug", "atarist_hard_reset called");
        m.reset(true);
    });
}

// Goes through loadMedium like the disks, so after a refused ROM atarist_get_refusal has the
// reason.
bool atarist_load_rom(atarist_handle h, const char *path)
{
    return loadMedium(h, [&](AtariST &m) { return m.loadRom(path); });
}

void atarist_run_cycles(atarist_handle h, int32_t cycles)
{
    // The bridge itself takes no lock around a run, here or in atarist_run_frame, and an exception
    // from the core ends the run without a word to the caller.
    unlockedDo(h, [&](AtariST &m) { m.runCycles(cycles); });
}

void atarist_run_frame(atarist_handle h)
{
    unlockedDo(h, [](AtariST &m) { m.runFrame(); });
}

void atarist_pause(atarist_handle h)
{
    // Pause and resume do not queue for the machine lock, so they get through while another thread
    // holds it.
    unlockedDo(h, [](AtariST &m) { m.pause(); });
}

void atarist_resume(atarist_handle h)
{
    unlockedDo(h, [](AtariST &m) { m.resume(); });
}

bool atarist_is_running(atarist_handle h)
{
    AtariST *m = machine(h);
    // An atomic load, so the state can be asked for at any moment without waiting for the lock.
    return m && m->running.load();
}

//
// CPU inspection
//

uint32_t atarist_cpu_get_pc(atarist_handle h)
{
    // cpuController is used without a null test in this group and in the breakpoint calls, unlike
    // the scheduler and the chips. It has to exist for as long as the machine does.
    return locked(h, uint32_t(0), [](AtariST &m) { return m.cpuController->getPC(); });
}

uint16_t atarist_cpu_get_sr(atarist_handle h)
{
    return locked(h, uint16_t(0), [](AtariST &m) { return m.cpuController->getSR(); });
}

uint32_t atarist_cpu_get_d(atarist_handle h, int32_t n)
{
    // The register number is passed on unchecked; atarist_get_cpu_snapshot uses 0 to 7.
    return locked(h, uint32_t(0), [&](AtariST &m) { return m.cpuController->readD(n); });
}

uint32_t atarist_cpu_get_a(atarist_handle h, int32_t n)
{
    return locked(h, uint32_t(0), [&](AtariST &m) { return m.cpuController->readA(n); });
}

void atarist_cpu_step(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) { m.stepInstruction(); });
}

bool atarist_cpu_step_over(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.stepOver(); });
}

// The count and the entries are fetched under separate takes of the lock, so if the CPU runs
// between the calls, an index may no longer mean the same entry.
int32_t atarist_trace_count(atarist_handle h)
{
    return locked(h, int32_t(0), [](AtariST &m) { return int32_t(m.cpuController->traceCount()); });
}

uint32_t atarist_trace_get(atarist_handle h, int32_t i)
{
    return locked(h, uint32_t(0), [&](AtariST &m) { return m.cpuController->traceAt(i); });
}

void atarist_trace_disassemble(atarist_handle h, int32_t i, char *out, int32_t len)
{
    // lockedDo would return without touching out, and the caller would print whatever was in the
    // buffer. A null handle therefore ends the text here, provided there is room for the NUL.
    if (!machine(h)) {
        if (out && len > 0) out[0] = 0;
        return;
    }
    lockedDo(h, [&](AtariST &m) { m.cpuController->traceDisassemble(i, out, len); });
}

int32_t atarist_disassemble(atarist_handle h, uint32_t addr, char *dst, int32_t len)
{
    // As in atarist_trace_disassemble, a null handle still leaves an ended, empty text; the length
    // of 0 tells the caller that nothing was decoded.
    if (!machine(h)) {
        if (dst && len > 0) dst[0] = 0;
        return 0;
    }
    return locked(h, int32_t(0), [&](AtariST &m) { return int32_t(m.cpuController->disassembleAt(addr, dst, len)); });
}

int32_t atarist_instruction_length(atarist_handle h, uint32_t addr)
{
    // Decodes the instruction in full and throws the text away, since the length is what
    // disassembleAt returns. atarist_disassemble gives the same number along with the text.
    return locked(h, int32_t(0), [&](AtariST &m) {
        char scratch[256];
        return int32_t(m.cpuController->disassembleAt(addr, scratch, sizeof scratch));
    });
}

uint64_t atarist_get_cycles(atarist_handle h)
{
    // A machine without a scheduler answers 0, the same as a null handle, so 0 does not prove that
    // a machine is there.
    return locked(h, uint64_t(0), [](AtariST &m) { return m.sched ? m.cycles() : 0; });
}

uint64_t atarist_get_frame_count(atarist_handle h)
{
    return locked(h, uint64_t(0), [](AtariST &m) { return m.sched ? m.frameCount() : 0; });
}

//
// Scheduler panel
//

#define SCHED_GETTER(name, field)                                                                 \
    uint64_t name(atarist_handle h)                                                               \
    {                                                                                             \
        return locked(h, uint64_t(0), [](AtariST &m) { return m.sched ? uint64_t(m.sched->field) : 0; }); \
    }
// The macro pastes the field name into a whole function, so the lambda needs no capture, and the
// cast gives the fields one common type. Each getter locks for itself: values fetched one after
// another may come from different moments, which atarist_get_cpu_snapshot avoids.
SCHED_GETTER(atarist_scheduler_get_next, next)
SCHED_GETTER(atarist_scheduler_get_hbl, hbl)
SCHED_GETTER(atarist_scheduler_get_vbl, vbl)
#define TIMER_GETTER(name, t)                                                                             \
    uint64_t name(atarist_handle h)                                                                       \
    {                                                                                                     \
        return locked(h, uint64_t(0), [](AtariST &m) { return m.sched ? m.sched->timerEventTime(t) : 0; }); \
    }
TIMER_GETTER(atarist_scheduler_get_timer_a, 0)
TIMER_GETTER(atarist_scheduler_get_timer_b, 1)
TIMER_GETTER(atarist_scheduler_get_timer_c, 2)
TIMER_GETTER(atarist_scheduler_get_timer_d, 3)
#undef TIMER_GETTER
SCHED_GETTER(atarist_scheduler_get_ikbd, ikbdTime)
#undef SCHED_GETTER

uint64_t atarist_scheduler_get_base(void) { return 0; }
// A string literal, valid for the life of the program; the caller must not free it.
const char *atarist_scheduler_get_next_name(void) { return "EVENT"; }
// The largest uint64_t, so in a comparison of times this event is never earlier than another.
// atarist_scheduler_get_dma_d answers the same, and neither needs a handle.
uint64_t atarist_scheduler_get_dma_s(void) { return ~uint64_t(0); }
uint64_t atarist_scheduler_get_dma_d(void) { return ~uint64_t(0); }

//
// Monitor
//

void atarist_set_monitor_type(atarist_handle h, int32_t type)
{
    lockedDo(h, [&](AtariST &m) { m.selectMonitor(type); });
}

// The type is static in AtariST, so it is shared by all machines. That is why reading takes no
// handle, although setting it does.
int32_t atarist_get_monitor_type(void) { return AtariST::monitorType(); }

void atarist_set_color_monitor(atarist_handle h, bool colour)
{
    // Turns the flag into a monitor type: true is 1 ^ 1 = 0, false is 0 ^ 1 = 1.
    // atarist_is_color_monitor relies on the same numbering when it tests for 0. The mask changes
    // neither value.
    lockedDo(h, [&](AtariST &m) { m.selectMonitor((uint8_t(colour) ^ 1) & 0xFF); });
}

bool atarist_is_color_monitor(void) { return AtariST::monitorType() == 0; }

//
// Debugger flags
//

bool atarist_breakpoint_hit(void) { return zelvor::breakpointHitFlag(); }
// The debugger flags in this group take no handle and no machine lock: they belong to the process,
// so two machines would share them.
void atarist_clear_breakpoint_hit(void) { zelvor::clearBreakpointHit(); }
void atarist_set_breakpoint_hit(void) { zelvor::raiseBreakpointHit(); }
void atarist_set_debugger_active(bool on) { zelvor::setDebuggerActiveFlag(on); }
bool atarist_debugger_active(void) { return zelvor::debuggerActiveFlag(); }
bool atarist_stop_requested(void) { return zelvor::stopRequestedFlag(); }
void atarist_clear_stop_request(void) { zelvor::clearStopRequest(); }
int32_t atarist_stop_reason(void) { return zelvor::stopReason(); }

//
// Breakpoints
//

void atarist_add_breakpoint(atarist_handle h, uint32_t addr)
{
    // The set is changed under the lock, so it does not shift under another locked call that is
    // reading it.
    lockedDo(h, [&](AtariST &m) { m.cpuController->addBreakpoint(addr); });
}

void atarist_remove_breakpoint(atarist_handle h, uint32_t addr)
{
    lockedDo(h, [&](AtariST &m) { m.cpuController->removeBreakpoint(addr); });
}

void atarist_clear_breakpoints(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) { m.cpuController->clearBreakpoints(); });
}

bool atarist_has_breakpoint(atarist_handle h, uint32_t addr)
{
    return locked(h, false, [&](AtariST &m) { return m.cpuController->hasBreakpoint(addr); });
}

int32_t atarist_breakpoint_count(atarist_handle h)
{
    return locked(h, int32_t(0), [](AtariST &m) { return int32_t(m.cpuController->breakpointCount()); });
}

uint32_t atarist_get_breakpoint(atarist_handle h, int32_t i)
{
    // A null handle gives 0, which is also a possible address. Go by atarist_breakpoint_count,
    // which is 0 in that case, and allow for the list changing between the two calls.
    return locked(h, uint32_t(0), [&](AtariST &m) { return m.cpuController->breakpointAt(i); });
}

void atarist_set_console_trace(bool on)
{
    try {
        if (on) zelvor::enableConsoleTrace();
        else zelvor::disableConsoleTrace();
    } catch (...) {
    }
}

bool atarist_console_trace_enabled(void) { return zelvor::consoleTraceEnabled(); }

void atarist_set_debug_trigger(uint32_t pc)
{
    try {
        zelvor::setDebugTrigger(pc);
    } catch (...) {
    }
}

uint32_t atarist_get_debug_trigger(void) { return zelvor::getDebugTrigger(); }

//
// Logger
//

#define LOG_FLAG(name, index)                                                                 \
    void atarist_log_set_flag_##name(bool on) { g_logFlags[index].store(on ? 1 : 0); }        \
    bool atarist_log_get_flag_##name(void) { return g_logFlags[index].load() != 0; }
// Each line makes a setter and a getter; LOG_FLAG(fdc, FDC) gives atarist_log_set_flag_fdc and
// atarist_log_get_flag_fdc on slot 2. The compiler accepts a wrong pairing of name and slot, so
// check both words when adding a module.
LOG_FLAG(all, ALL)
LOG_FLAG(shifter, SHIFTER)
LOG_FLAG(fdc, FDC)
LOG_FLAG(mfp, MFP)
LOG_FLAG(ym, YM)
LOG_FLAG(acia, ACIA)
LOG_FLAG(dma, DMA)
LOG_FLAG(mmu, MMU)
LOG_FLAG(cpu, CPU)
LOG_FLAG(blitter, BLITTER)
LOG_FLAG(ikbd, IKBD)
LOG_FLAG(hdd, HDD)
LOG_FLAG(unmapped, UNMAPPED)
LOG_FLAG(debug, DEBUG)
#undef LOG_FLAG

void atarist_log_disable_all(void)
{
    // These are separate stores and not one step: a reader on another thread can see some flags
    // already off and others still on.
    for (auto &flag : g_logFlags) flag.store(0);
}

uint64_t atarist_log_version(void)
{
    return guarded(uint64_t(0), [] { return Logger::instance().version(); });
}

size_t atarist_log_line_count(void)
{
    return guarded(size_t(0), [] { return Logger::instance().count(); });
}

void atarist_log_clear(void)
{
    // guarded has to return a value, so the comma expression runs clear() and then yields 0, which
    // is dropped. atarist_log_stop_file does the same.
    guarded(0, [] { return Logger::instance().clear(), 0; });
}

void atarist_log_message(const char *module, const char *text)
{
    // A null module or text makes the call do nothing, so the logger only ever gets real strings
    // from here.
    if (!module || !text) return;
    try {
        Logger::instance().log(module, text);
    } catch (...) {
    }
}

char *atarist_log_get_text(void)
{
    try {
        // The block belongs to the caller, to be released with free. An empty log gives an empty
        // text, while null means failure; atarist_log_get_last_lines keeps to the same rule.
        return joinLines(Logger::instance().lines());
    } catch (...) {
        return nullptr;
    }
}

char *atarist_log_get_last_lines(size_t n)
{
    try {
        return joinLines(Logger::instance().lastLines(n));
    } catch (...) {
        return nullptr;
    }
}

// Packs the lines one after the other, each with its own NUL, so a line may contain a newline, and
// count is needed to know where to stop. "ab" and "c" give the 5 bytes a, b, NUL, c, NUL and a
// count of 2. Pass the value from next as from in the following call. The caller releases the
// block with free.
char *atarist_log_get_lines_since(uint64_t from, uint64_t *first, uint64_t *next, size_t *count)
{
    std::uint64_t oldest = 0, end = 0;
    std::vector<std::string> lines;
    try {
        lines = Logger::instance().linesSince(from, oldest, end);
    } catch (...) {
        // A failed query is treated like one without new lines: the result is null and the count
        // is 0.
        lines.clear();
    }
    // The positions are handed out before the early returns, so a caller with nothing new to read
    // still gets them. Each out pointer may be null.
    if (first) *first = oldest;
    if (next) *next = end;
    // Set to 0 ahead of both null returns; the real number is written only once the block has been
    // filled, so count never promises lines that are not there.
    if (count) *count = 0;
    if (lines.empty()) return nullptr;
    std::size_t size = 0;
    for (const auto &l : lines) size += l.size() + 1;
    // No extra byte is needed, because size already counts one NUL for each line and the list is
    // not empty at this point.
    char *text = static_cast<char *>(std::malloc(size));
    if (!text) return nullptr;
    char *p = text;
    for (const auto &l : lines) {
        std::memcpy(p, l.data(), l.size());
        p += l.size();
        *p++ = 0;
    }
    if (count) *count = lines.size();
    return text;
}

bool atarist_log_start_file(const char *path)
{
    if (!path) return false;
    try {
        return Logger::instance().openFile(path);
    } catch (...) {
        return false;
    }
}

void atarist_log_stop_file(void)
{
    guarded(0, [] { return Logger::instance().closeFile(), 0; });
}

bool atarist_log_is_file_logging(void)
{
    return guarded(false, [] { return Logger::instance().isFileLogging(); });
}

size_t atarist_log_file_error(char *buf, size_t len)
{
    // Emptied first, so an exception from the logger leaves an ended text and not old bytes.
    if (buf && len) buf[0] = '\0';
    return guarded(size_t(0), [&] { return copyText(Logger::instance().fileError(), buf, len); });
}

//
// Frame buffer
//

const uint32_t *atarist_get_framebuffer(atarist_handle h, int *width, int *height)
{
    AtariST *m = machine(h);
    // Without the machine lock, so the call does not wait for a frame to finish. The result is a
    // pointer and not a copy: the caller does not own it and must drop it before the machine is
    // destroyed. On a null handle, width and height are left as they were.
    if (!m || !m->video) return nullptr;
    try {
        return m->video->getFramebuffer(width, height);
    } catch (...) {
        return nullptr;
    }
}

bool atarist_copy_framebuffer(atarist_handle h, void *dst, size_t len, int *width, int *height)
{
    AtariST *m = machine(h);
    // Like atarist_get_framebuffer this does not take the machine lock, but the pixels go into the
    // caller's own memory. After a null handle, dst, width and height are untouched, so test the
    // result before using them.
    if (!m || !m->video) return false;
    try {
        return m->video->copyFramebuffer(dst, len, width, height);
    } catch (...) {
        return false;
    }
}

bool atarist_take_frame_ready(atarist_handle h)
{
    AtariST *m = machine(h);
    return m && m->video && m->video->takeFrameReady();
}

//
// Input: queued, handed to the IKBD on the emulation thread
//

void atarist_key_down(atarist_handle h, int scancode)
{
    // Host events must not wait for a frame, so input goes through unlockedDo. With locked calls,
    // the host's event thread would stall whenever the machine was busy.
    unlockedDo(h, [&](AtariST &m) { m.keyDown(scancode); });
}

void atarist_key_up(atarist_handle h, int scancode)
{
    unlockedDo(h, [&](AtariST &m) { m.keyUp(scancode); });
}

void atarist_mouse_move(atarist_handle h, int dx, int dy)
{
    unlockedDo(h, [&](AtariST &m) { m.mouseMove(dx, dy); });
}

void atarist_mouse_position(atarist_handle h, int x, int y, int viewWidth, int viewHeight, double scale)
{
    unlockedDo(h, [&](AtariST &m) { m.mousePosition(x, y, viewWidth, viewHeight, scale); });
}

void atarist_mouse_button(atarist_handle h, int left, int right)
{
    // Any value but 0 means pressed. Both buttons are sent each time, so the caller has to repeat
    // the state of the one that did not change.
    unlockedDo(h, [&](AtariST &m) { m.mouseButton(left != 0, right != 0); });
}

bool atarist_mouse_sync_engaged(atarist_handle h)
{
    // Asked on every host pointer motion: an atomic, so no wait for a frame.
    AtariST *m = machine(h);
    // Relaxed order is enough, because no other data is read on the strength of this flag.
    return m && m->ikbd && m->ikbd->mouseSyncEngaged.load(std::memory_order_relaxed);
}

bool atarist_get_gem_pointer(atarist_handle h, int *x, int *y)
{
    return locked(h, false, [&](AtariST &m) {
        // Read into locals first, so x and y change only when guestPointer succeeds. Either may be
        // null if only one coordinate is wanted.
        int gx = 0, gy = 0;
        if (!m.ikbd || !m.ikbd->guestPointer(gx, gy)) return false;
        if (x) *x = gx;
        if (y) *y = gy;
        return true;
    });
}

void atarist_set_joystick(atarist_handle h, int bits)
{
    // Only the low eight bits survive the cast: 0x101 arrives as 0x01.
    unlockedDo(h, [&](AtariST &m) { m.setJoystick(uint8_t(bits)); });
}

void atarist_set_mouse_sync(atarist_handle h, bool on)
{
    lockedDo(h, [&](AtariST &m) {
        // This switch is set and read under the lock. It is a different field from the atomic
        // mouseSyncEngaged, which atarist_mouse_sync_engaged reads without it.
        if (m.ikbd) m.ikbd->mouseSync = on;
    });
}

bool atarist_get_mouse_sync(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.ikbd && m.ikbd->mouseSync; });
}

//
// MFP
//

#define MFP_GETTER(name, reg)                                                                 \
    uint8_t atarist_mfp_get_##name(atarist_handle h)                                          \
    {                                                                                         \
        return locked(h, uint8_t(0), [](AtariST &m) { return m.mfp ? m.mfp->regs[reg] : uint8_t(0); }); \
    }
// The number is the register's index in the MFP, which sits at $FFFA01 + 2 * index: VR, index 11,
// is at $FFFA17. The values come straight from the array and not through a bus read, so looking
// does not disturb the chip. Indexes 15 to 18 are left out because atarist_mfp_get_timer_data
// serves the four timer data registers.
MFP_GETTER(gpip, 0)
MFP_GETTER(aer, 1)
MFP_GETTER(ddr, 2)
MFP_GETTER(iera, 3)
MFP_GETTER(ierb, 4)
MFP_GETTER(ipra, 5)
MFP_GETTER(iprb, 6)
MFP_GETTER(isra, 7)
MFP_GETTER(isrb, 8)
MFP_GETTER(imra, 9)
MFP_GETTER(imrb, 10)
MFP_GETTER(vr, 11)
MFP_GETTER(tacr, 12)
MFP_GETTER(tbcr, 13)
MFP_GETTER(tcdcr, 14)
MFP_GETTER(scr, 19)
MFP_GETTER(ucr, 20)
MFP_GETTER(rsr, 21)
MFP_GETTER(tsr, 22)
MFP_GETTER(udr, 23)
#undef MFP_GETTER

uint8_t atarist_mfp_get_timer_control(atarist_handle h, unsigned t)
{
    // t is unsigned, so the single comparison also stops negative numbers: -1 arrives as
    // 4294967295 and gives 0.
    return locked(h, uint8_t(0), [&](AtariST &m) { return (m.mfp && t < 4) ? m.mfp->timers[t].control : uint8_t(0); });
}

uint8_t atarist_mfp_get_timer_counter(atarist_handle h, unsigned t)
{
    // The count is cut to eight bits, the width of the chip's data register, so a count of 256
    // shows as 0.
    return locked(h, uint8_t(0), [&](AtariST &m) { return (m.mfp && t < 4) ? uint8_t(m.mfp->timers[t].count) : uint8_t(0); });
}

uint8_t atarist_mfp_get_timer_data(atarist_handle h, int t)
{
    return locked(h, uint8_t(0), [&](AtariST &m) { return m.mfp ? m.mfp->timerData(t) : uint8_t(0); });
}

void atarist_mfp_dump_state(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) {
        if (m.mfp) m.mfp->dumpState();
    });
}

//
// DMA and FDC
//

#define CHIP_GETTER(type, name, chip, expr)                                                   \
    type name(atarist_handle h)                                                               \
    {                                                                                         \
        return locked(h, type(0), [](AtariST &m) { return m.chip ? type(expr) : type(0); }); \
    }
// The third argument names the member to test, and the expression is evaluated only if that chip
// exists; otherwise the result is 0 or false. The expressions refer to the lambda's parameter, so
// it has to keep the name m.
CHIP_GETTER(uint16_t, atarist_dma_get_mode, dma, m.dma->modeReg)
CHIP_GETTER(uint16_t, atarist_dma_get_status, dma, m.dma->status)
CHIP_GETTER(uint16_t, atarist_dma_get_sector_count, dma, m.dma->sectorCount)
CHIP_GETTER(uint32_t, atarist_dma_get_address, dma,
            uint32_t(m.dma->addrHigh) << 16 | uint32_t(m.dma->addrMid) << 8 | m.dma->addrLow)
CHIP_GETTER(bool, atarist_dma_is_active, dma, m.dma->transferActive)
CHIP_GETTER(uint8_t, atarist_fdc_get_status, fdc, m.fdc->readStatus())
CHIP_GETTER(uint8_t, atarist_fdc_get_track, fdc, m.fdc->track)
CHIP_GETTER(uint8_t, atarist_fdc_get_sector, fdc, m.fdc->sector)
CHIP_GETTER(uint8_t, atarist_fdc_get_data, fdc, m.fdc->data)
CHIP_GETTER(int, atarist_fdc_get_side, fdc, m.fdc->side)
CHIP_GETTER(uint8_t, atarist_shifter_get_resolution, video, m.video->res)
CHIP_GETTER(uint8_t, atarist_shifter_get_sync_mode, video, m.video->sync)
CHIP_GETTER(bool, atarist_get_spec512, video, m.video->spec512)
#undef CHIP_GETTER

int atarist_fdc_get_drive(atarist_handle h)
{
    return locked(h, 0, [](AtariST &m) { return m.fdc ? m.fdc->selectedDrive : 0; });
}

int atarist_fdc_get_head_track(atarist_handle h)
{
    return locked(h, 0, [](AtariST &m) {
        if (!m.fdc) return 0;
        int d = m.fdc->selectedDrive;
        // headTrack is read for drives 0 and 1 only. With any other selection, such as -1, the
        // answer is 0 and the array is not touched.
        return (d == 0 || d == 1) ? m.fdc->headTrack[d] : 0;
    });
}

//
// Video and timing
//

int atarist_get_cycles_per_frame(atarist_handle h)
{
    // The fallback is a usable number and not 0, so a host that paces itself by it can go on
    // without a machine. It goes with the 50 in atarist_get_frame_rate: 160256 * 50 = 8012800
    // cycles a second.
    return locked(h, 160256, [](AtariST &m) { return m.sched ? int(m.sched->frameCycles) : 160256; });
}

int atarist_get_frame_rate(atarist_handle h)
{
    return locked(h, 50, [](AtariST &m) { return m.frameRate(); });
}

void atarist_set_spec512(atarist_handle h, bool on)
{
    lockedDo(h, [&](AtariST &m) {
        if (m.video) m.video->spec512 = on;
    });
}

//
// Configuration
//

int atarist_get_tos_version(atarist_handle h)
{
    return locked(h, 0, [](AtariST &m) { return int(m.tosVersion); });
}

uint32_t atarist_get_rom_base(atarist_handle h)
{
    // A tosVersion of 0 stands for "no ROM": base and size are then reported as 0, whatever the
    // fields hold.
    return locked(h, uint32_t(0), [](AtariST &m) { return m.tosVersion ? m.romBase : 0; });
}

size_t atarist_get_rom_size(atarist_handle h)
{
    return locked(h, size_t(0), [](AtariST &m) { return m.tosVersion ? size_t(m.romSize) : 0; });
}

size_t atarist_get_ram_size(atarist_handle h)
{
    return locked(h, size_t(0), [](AtariST &m) { return size_t(m.ramSize); });
}

void atarist_set_ram_size(atarist_handle h, size_t bytes)
{
    // Under the machine lock: no frame is running while RAM is replaced.
    lockedDo(h, [&](AtariST &m) { m.setRamSize(bytes); });
}

// Makes a locked getter and setter for one switch: BOOL_OPTION(blitter_enabled, blitterEnabled)
// gives atarist_get_blitter_enabled and atarist_set_blitter_enabled. The field must be a member of
// AtariST itself; there is no null test, so a field inside a chip needs written-out functions like
// those for the slow FDC.
#define BOOL_OPTION(name, field)                                                              \
    bool atarist_get_##name(atarist_handle h)                                                 \
    {                                                                                         \
        return locked(h, false, [](AtariST &m) { return bool(m.field); });                   \
    }                                                                                         \
    void atarist_set_##name(atarist_handle h, bool on)                                        \
    {                                                                                         \
        lockedDo(h, [&](AtariST &m) { m.field = on; });                                       \
    }
BOOL_OPTION(blitter_enabled, blitterEnabled)
BOOL_OPTION(extended_bus_errors, extendedBusErrors)
BOOL_OPTION(shared_folder_enabled, sharedFolderEnabled)
#undef BOOL_OPTION

uint8_t atarist_get_bus_error_mode(atarist_handle h)
{
    return locked(h, uint8_t(1), [](AtariST &m) { return m.busErrorMode; });
}

void atarist_set_bus_error_mode(atarist_handle h, int mode)
{
    // Goes through setBusErrorMode and does not write the field, so the range of mode is for that
    // method to judge.
    lockedDo(h, [&](AtariST &m) { m.setBusErrorMode(mode); });
}

bool atarist_get_slow_fdc(atarist_handle h)
{
    // Both a null handle and a machine without a DMA controller answer true, so the two cases look
    // alike to the caller.
    return locked(h, true, [](AtariST &m) { return m.dma ? m.dma->slowFDC : true; });
}

void atarist_set_slow_fdc(atarist_handle h, bool on)
{
    lockedDo(h, [&](AtariST &m) {
        if (m.dma) m.dma->slowFDC = on;
    });
}

//
// Activity
//

void atarist_set_activity_callback(atarist_activity_callback callback) { g_activity.store(callback); }

void atarist_notify_activity(uint64_t device, bool isWrite)
{
    // The storage chips call this from inside an instruction: nothing the
    // callback throws may travel back into the core.
    atarist_activity_callback cb = g_activity.load();
    // The pointer is loaded once and then tested and called through the local. Loading it twice
    // would let another thread clear it between the test and the call. A callback just replaced
    // may still run once more, so its code must stay valid for a moment longer.
    if (!cb) return;
    guarded(0, [&] {
        cb(device, isWrite);
        return 0;
    });
}

//
// Floppy drives
//

bool atarist_insert_disk_a(atarist_handle h, const char *path)
{
    return loadMedium(h, [&](AtariST &m) { return m.insertDiskA(path); });
}

bool atarist_insert_disk_b(atarist_handle h, const char *path)
{
    return loadMedium(h, [&](AtariST &m) { return m.insertDiskB(path); });
}

void atarist_eject_disk_a(atarist_handle h)
{
    // An eject can be refused as well, so it goes through loadMedium. The function returns
    // nothing; the reason is left for atarist_get_refusal.
    loadMedium(h, [](AtariST &m) { return m.ejectDiskA(); });
}

void atarist_eject_disk_b(atarist_handle h)
{
    loadMedium(h, [](AtariST &m) { return m.ejectDiskB(); });
}

// atarist_take_write_back_failure hands the kind over with a plain cast to int, so both enums must
// agree number by number. A change to only one of them stops the build here.
static_assert(int(ATARIST_WRITE_BACK_NOT_SAVED) == int(zelvor::WriteBackFailures::Failure::notSaved) &&
              int(ATARIST_WRITE_BACK_LOST) == int(zelvor::WriteBackFailures::Failure::lost) &&
              int(ATARIST_WRITE_BACK_CHANGED_ON_HOST) == int(zelvor::WriteBackFailures::Failure::changedOnHost) &&
              int(ATARIST_WRITE_BACK_SAVED_ELSEWHERE) == int(zelvor::WriteBackFailures::Failure::savedElsewhere) &&
              int(ATARIST_WRITE_BACK_HELD) == int(zelvor::WriteBackFailures::Failure::held) &&
              int(ATARIST_WRITE_BACK_SAVED) == int(zelvor::WriteBackFailures::Failure::saved) &&
              int(ATARIST_WRITE_BACK_RESCUED) == int(zelvor::WriteBackFailures::Failure::rescued));

bool atarist_take_write_back_failure(atarist_handle h, atarist_write_back_failure *out)
{
    // Tested before anything is taken, since a report taken with nowhere to put it would be lost.
    if (!out) return false;
    AtariST *m = machine(h);
    if (!m) return false;
    return guarded(false, [&] {
        zelvor::WriteBackFailures::Failure f;
        if (!m->writeBackFailures.take(f)) return false;
        *out = atarist_write_back_failure{};
        // std::string::copy writes no NUL. Copying at most size - 1 bytes into a struct that was
        // just zeroed leaves the last byte 0, so a longer text is cut but still ended.
        f.path.copy(out->path, sizeof out->path - 1);
        f.reason.copy(out->reason, sizeof out->reason - 1);
        f.kept.copy(out->kept, sizeof out->kept - 1);
        out->kind = int(f.kind);
        return true;
    });
}

bool atarist_write_back_failure_waiting(atarist_handle h)
{
    AtariST *m = machine(h);
    // Takes no machine lock, so a host can poll this often and call
    // atarist_take_write_back_failure only when it says yes.
    return m && m->writeBackFailures.waiting();
}

// Shared by both write-back calls; last is passed down unchanged. False also covers a null handle
// and an exception, so it means "not known to be saved".
static bool writeBackDisks(atarist_handle h, bool last)
{
    return locked(h, false, [last](AtariST &m) {
        m.writeBackFailures.askAfresh();
        // Starts as true, so a machine with nothing to save reports success.
        bool ok = true;
        // A disk still leaving in a change holds what TOS wrote last; one
        // the machine keeps since it left holds changes its file has not.
        for (int slot = 0; slot < 2; slot++) {
            // Looks at the disk in the drive and at the one still on its way out. Null, empty and
            // unmodified disks are passed over and do not count as failures.
            for (zelvor::FloppyDisk *disk : {m.drive(slot), m.leavingDisk(slot)})
                if (disk && disk->loaded && disk->modified)
                    ok = disk->writeBack(zelvor::WriteBackFailures::Failure::notSaved, last) && ok;
            // The call stands to the left of &&, so it runs even after an earlier failure. Written
            // as ok && call, one disk that could not be saved would keep the remaining ones from
            // being tried.
            ok = m.writeBackHeldDisk(slot, last) && ok;
        }
        return ok;
    });
}

bool atarist_write_back_disks(atarist_handle h) { return writeBackDisks(h, false); }
bool atarist_write_back_disks_last(atarist_handle h) { return writeBackDisks(h, true); }

bool atarist_finish_disk_work(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.finishDiskWork(); });
}

void atarist_write_back_idle_disks(atarist_handle h, bool still)
{
    lockedDo(h, [still](AtariST &m) { m.writeBackIdleDisks(still); });
}

bool atarist_disk_a_inserted(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return diskIn(m, 0); });
}

bool atarist_disk_b_inserted(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return diskIn(m, 1); });
}

void atarist_get_disk_a_info(atarist_handle h, atarist_disk_info *out)
{
    // out is cleared before the lock is asked for, because on a null handle the lambda does not
    // run and the caller would otherwise read old contents.
    if (!out) return;
    *out = atarist_disk_info{};
    lockedDo(h, [&](AtariST &m) { fillDiskInfo(floppy(m, 0), out); });
}

void atarist_get_disk_b_info(atarist_handle h, atarist_disk_info *out)
{
    if (!out) return;
    *out = atarist_disk_info{};
    lockedDo(h, [&](AtariST &m) { fillDiskInfo(floppy(m, 1), out); });
}

static bool writeProtect(atarist_handle h, unsigned n)
{
    return locked(h, false, [&](AtariST &m) {
        zelvor::FloppyDisk *d = floppy(m, n);
        // An empty drive answers false, so false alone does not mean that a writable disk is in.
        return d && d->loaded && d->isWriteProtected();
    });
}

static void setWriteProtect(atarist_handle h, unsigned n, bool on)
{
    lockedDo(h, [&](AtariST &m) {
        // Tests for the controller as floppy does, and goes through the machine and not the disk
        // object. A loaded disk is not required here.
        if (m.fdc) m.setWriteProtected(int(n), on);
    });
}

bool atarist_get_write_protect_a(atarist_handle h) { return writeProtect(h, 0); }
bool atarist_get_write_protect_b(atarist_handle h) { return writeProtect(h, 1); }
void atarist_set_write_protect_a(atarist_handle h, bool on) { setWriteProtect(h, 0, on); }
void atarist_set_write_protect_b(atarist_handle h, bool on) { setWriteProtect(h, 1, on); }

void atarist_set_skip_boot_sector(atarist_handle h, bool on)
{
    lockedDo(h, [&](AtariST &m) {
        const char *want = on ? "ON" : "OFF";
        for (unsigned n = 0; n < 2; n++) {
            zelvor::FloppyDisk *d = floppy(m, n);
            // A drive without a disk object is passed over. Whether a disk is loaded does not
            // matter, as the flag sits on the object.
            if (!d) continue;
            d->skipBootSector = on;
            Logger::instance().log("FDC", "Drive " + std::to_string(n) + " skipBootSector set to " + want +
                                              ", verify: " + (d->skipBootSector ? "ON" : "OFF"));
        }
        Logger::instance().log("FDC", std::string("atarist_set_skip_boot_sector(") + want + ") done");
    });
}

bool atarist_get_skip_boot_sector(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) {
        // Drive 0 answers for both, since atarist_set_skip_boot_sector gives the two drives the
        // same value.
        zelvor::FloppyDisk *d = floppy(m, 0);
        return d && d->skipBootSector;
    });
}

//
// Hard disks, host folder, cartridge, driver, audio, ACSI
//

void atarist_set_hdd_enabled(atarist_handle h, bool on)
{
    lockedDo(h, [&](AtariST &m) {
        if (m.hdd) m.hdd->enabled = on;
    });
}

bool atarist_get_hdd_enabled(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.hdd && m.hdd->enabled; });
}

bool atarist_load_hdd_c(atarist_handle h, const char *path)
{
    // Without a hard disk unit this is a refusal with no new log line, so atarist_get_refusal then
    // gives an empty text.
    return loadMedium(h, [&](AtariST &m) { return m.hdd && m.hdd->loadDriveC(path); });
}

bool atarist_load_hdd_d(atarist_handle h, const char *path)
{
    return loadMedium(h, [&](AtariST &m) { return m.hdd && m.hdd->loadDriveD(path); });
}

void atarist_eject_hdd_c(atarist_handle h)
{
    // Unlike the floppy ejects this does not go through loadMedium, so the stored refusal stays as
    // the last media call left it.
    lockedDo(h, [](AtariST &m) {
        if (m.hdd) m.hdd->ejectDriveC();
    });
}

void atarist_eject_hdd_d(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) {
        if (m.hdd) m.hdd->ejectDriveD();
    });
}

bool atarist_hdd_c_mounted(atarist_handle h)
{
    // Index 0 is drive C and index 1 is drive D.
    return locked(h, false, [](AtariST &m) { return m.hdd && m.hdd->isLoaded(0); });
}

bool atarist_hdd_d_mounted(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.hdd && m.hdd->isLoaded(1); });
}

void atarist_set_hdd_first_drive(atarist_handle h, int n)
{
    // The cast keeps the low 16 bits: -1 arrives as 65535 and 65538 as 2.
    lockedDo(h, [&](AtariST &m) { m.setHddFirstDrive(uint16_t(n)); });
}

uint16_t atarist_get_hdd_first_drive(atarist_handle h)
{
    // TOS counts drives from A = 0, so the fallback of 2 is drive C.
    return locked(h, uint16_t(2), [](AtariST &m) { return m.hdd ? m.hdd->firstDrive : uint16_t(2); });
}

void atarist_set_shared_folder(atarist_handle h, const char *path)
{
    lockedDo(h, [&](AtariST &m) {
        // A null path is passed on as an empty string, so setRootPath does not have to deal with
        // null.
        if (m.gemdos) m.gemdos->setRootPath(path ? path : "");
    });
}

bool atarist_load_cartridge(atarist_handle h, const char *path)
{
    return loadMedium(h, [&](AtariST &m) { return m.loadCartridge(path); });
}

void atarist_eject_cartridge(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) { m.ejectCartridge(); });
}

bool atarist_has_cartridge(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.hasCartridge(); });
}

void atarist_install_hdd_driver(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) { m.installHddDriver(); });
}

// The audio switch and volume are atomics read by the audio thread: no machine lock.
void atarist_set_audio_enabled(atarist_handle h, bool on)
{
    unlockedDo(h, [&](AtariST &m) {
        // The old value that exchange returns is not used; the switch is kept as 1 or 0.
        if (m.audio) m.audio->enabled.exchange(on ? 1 : 0);
    });
}

bool atarist_get_audio_enabled(atarist_handle h)
{
    AtariST *m = machine(h);
    return m && m->audio && m->audio->enabled.load() != 0;
}

void atarist_set_volume(atarist_handle h, float volume)
{
    unlockedDo(h, [&](AtariST &m) {
        if (m.audio) m.audio->volume.store(volume);
    });
}

float atarist_get_volume(atarist_handle h)
{
    AtariST *m = machine(h);
    // With no machine or no audio output this is 0, which cannot be told from a volume turned down
    // to 0.
    return (m && m->audio) ? m->audio->volume.load() : 0.0f;
}

bool atarist_acsi_mount(atarist_handle h, const char *path)
{
    return loadMedium(h, [&](AtariST &m) { return m.acsi && m.acsi->mountImage(path); });
}

void atarist_acsi_unmount(atarist_handle h)
{
    lockedDo(h, [](AtariST &m) {
        if (m.acsi) m.acsi->unmountImage();
    });
}

size_t atarist_get_disk_file(atarist_handle h, int drive, char *buf, size_t len)
{
    // Ends the buffer before anything can fail, so a result of 0 comes with an empty text and not
    // with old bytes.
    if (buf && len) buf[0] = '\0';
    return locked(h, size_t(0), [&](AtariST &m) {
        const zelvor::FloppyDisk *d = m.drive(drive);
        // Copied while the lock is held, so the path cannot change halfway. The result is the full
        // length, even when the buffer got only part of it.
        return d && d->loaded ? copyText(d->path, buf, len) : size_t(0);
    });
}

size_t atarist_get_refusal(atarist_handle h, char *buf, size_t len)
{
    if (buf && len) buf[0] = '\0';
    // Holds the outcome of the latest call that went through loadMedium, so read it before the
    // next load or floppy eject.
    return locked(h, size_t(0), [&](AtariST &m) { return copyText(m.refusal, buf, len); });
}

bool atarist_acsi_mounted(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.acsi && m.acsi->isMounted(); });
}

bool atarist_acsi_read_only(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.acsi && m.acsi->isReadOnly(); });
}

const char *atarist_acsi_image_path(atarist_handle h)
{
    // The fallback's type decides what locked returns; a bare nullptr would make that nullptr_t.
    // The pointer comes from the ACSI unit and is not a copy: the caller must not free it, and the
    // lock no longer covers the text once this returns.
    return locked(h, static_cast<const char *>(nullptr),
                  [](AtariST &m) { return m.acsi ? m.acsi->imagePath() : nullptr; });
}

void atarist_set_acsi_enabled(atarist_handle h, bool on)
{
    lockedDo(h, [&](AtariST &m) {
        if (m.acsi) m.acsi->acsiEnabled = on;
    });
}

bool atarist_get_acsi_enabled(atarist_handle h)
{
    return locked(h, false, [](AtariST &m) { return m.acsi && m.acsi->acsiEnabled; });
}

//
// Memory peeks
//

uint8_t atarist_peek_byte(atarist_handle h, uint32_t address)
{
    // Takes the lock for a single byte. For a range use atarist_peek_block, which takes it once
    // and so shows memory at one moment.
    return locked(h, uint8_t(0), [&](AtariST &m) { return m.peekByte(address); });
}

uint16_t atarist_peek_word(atarist_handle h, uint32_t address)
{
    return locked(h, uint16_t(0), [&](AtariST &m) { return m.peekWord(address); });
}

uint32_t atarist_peek_long(atarist_handle h, uint32_t address)
{
    return locked(h, uint32_t(0), [&](AtariST &m) { return m.peekLong(address); });
}

} // extern "C"

//
// Inspector snapshots: the getters above, called under one take of the
// (recursive) machine lock.
//

bool atarist_get_cpu_snapshot(atarist_handle h, atarist_cpu_snapshot *out)
{
    if (!out) return false;
    *out = atarist_cpu_snapshot{};
    // The outer lock makes all values belong to the same moment. The getters lock again on the
    // same thread, which would deadlock on a mutex that is not recursive. They take the handle, so
    // the machine passed to the lambda is not used.
    return locked(h, false, [&](AtariST &) {
        for (int n = 0; n < 8; n++) {
            out->d[n] = atarist_cpu_get_d(h, n);
            out->a[n] = atarist_cpu_get_a(h, n);
        }
        out->pc = atarist_cpu_get_pc(h);
        out->sr = atarist_cpu_get_sr(h);
        out->cycles = atarist_get_cycles(h);
        out->frames = atarist_get_frame_count(h);
        out->next = atarist_scheduler_get_next(h);
        out->hbl = atarist_scheduler_get_hbl(h);
        out->vbl = atarist_scheduler_get_vbl(h);
        // Slots 0 to 3 are timers A to D, the same numbers that timerEventTime takes.
        out->timer[0] = atarist_scheduler_get_timer_a(h);
        out->timer[1] = atarist_scheduler_get_timer_b(h);
        out->timer[2] = atarist_scheduler_get_timer_c(h);
        out->timer[3] = atarist_scheduler_get_timer_d(h);
        return true;
    });
}

bool atarist_get_chip_snapshot(atarist_handle h, atarist_chip_snapshot *out)
{
    if (!out) return false;
    *out = atarist_chip_snapshot{};
    return locked(h, false, [&](AtariST &) {
        // The order of this table is the register numbering: entry r fills mfp[r], from GPIP at 0
        // to TCDCR at 14. An entry added or moved would shift the ones behind it, and the loop's
        // bound of 15 has to match.
        uint8_t (*const registers[])(atarist_handle) = {
            atarist_mfp_get_gpip, atarist_mfp_get_aer,  atarist_mfp_get_ddr,  atarist_mfp_get_iera,
            atarist_mfp_get_ierb, atarist_mfp_get_ipra, atarist_mfp_get_iprb, atarist_mfp_get_isra,
            atarist_mfp_get_isrb, atarist_mfp_get_imra, atarist_mfp_get_imrb, atarist_mfp_get_vr,
            atarist_mfp_get_tacr, atarist_mfp_get_tbcr, atarist_mfp_get_tcdcr};
        for (unsigned r = 0; r < 15; r++) out->mfp[r] = registers[r](h);
        uint8_t (*const usart[])(atarist_handle) = {atarist_mfp_get_scr, atarist_mfp_get_ucr, atarist_mfp_get_rsr,
                                                     atarist_mfp_get_tsr, atarist_mfp_get_udr};
        // The serial registers follow after the gap: r = 0 puts SCR in slot 19 and r = 4 puts UDR
        // in slot 23.
        for (unsigned r = 0; r < 5; r++) out->mfp[19 + r] = usart[r](h);
        for (unsigned t = 0; t < 4; t++) {
            out->timer_control[t] = atarist_mfp_get_timer_control(h, t);
            out->timer_counter[t] = atarist_mfp_get_timer_counter(h, t);
            // Fills the gap from 15 to 18 while storing the timer data: timer C, t = 2, goes to
            // timer_data[2] and mfp[17]. With this, slots 0 to 23 are all set.
            out->timer_data[t] = out->mfp[15 + t] = atarist_mfp_get_timer_data(h, int(t));
        }
        out->dma_mode = atarist_dma_get_mode(h);
        out->dma_status = atarist_dma_get_status(h);
        out->dma_sector_count = atarist_dma_get_sector_count(h);
        // Put together from three byte registers: high 0x07, mid 0x80 and low 0x00 give 0x078000.
        out->dma_address = atarist_dma_get_address(h);
        out->dma_active = atarist_dma_is_active(h);
        out->fdc_status = atarist_fdc_get_status(h);
        out->fdc_track = atarist_fdc_get_track(h);
        out->fdc_sector = atarist_fdc_get_sector(h);
        out->fdc_data = atarist_fdc_get_data(h);
        out->fdc_drive = atarist_fdc_get_drive(h);
        out->fdc_side = atarist_fdc_get_side(h);
        out->fdc_head_track = atarist_fdc_get_head_track(h);
        out->shifter_resolution = atarist_shifter_get_resolution(h);
        out->shifter_sync_mode = atarist_shifter_get_sync_mode(h);
        out->cycles = atarist_get_cycles(h);
        out->frames = atarist_get_frame_count(h);
        out->hbl = atarist_scheduler_get_hbl(h);
        out->vbl = atarist_scheduler_get_vbl(h);
        return true;
    });
}

void atarist_peek_block(atarist_handle h, uint32_t address, uint8_t *dst, size_t len)
{
    if (!dst) return;
    // Zeroed first, so a null handle gives zeros. If a peek throws partway, the bytes read so far
    // stay and the rest remain 0.
    std::memset(dst, 0, len);
    lockedDo(h, [&](AtariST &m) {
        // The whole block is read under one lock, so no other locked call changes memory between
        // two bytes. The address wraps at 32 bits: the byte after 0xFFFFFFFF is read from 0.
        for (size_t i = 0; i < len; i++) dst[i] = m.peekByte(address + uint32_t(i));
    });
}
