// The emulation thread: whole frames held to the emulated rate on the
// monotonic clock, or, while the debugger is open, single instructions in
// batches held to the emulated clock the same way. Every published change it
// causes is queued to the GUI thread.
#include "AtariSTEmulator.h"

#include "AppNotifications.h"
#include "EmulatorStatus.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <thread>

namespace zelvor::app {

namespace {

constexpr double kCpuClockHz = ATARIST_CPU_CLOCK_HZ;
constexpr int kDebuggerBatch = 1000;
constexpr auto kCoarseSleep = std::chrono::microseconds(1000);
constexpr auto kFineSleep = std::chrono::microseconds(50);
constexpr auto kCoarseThreshold = std::chrono::nanoseconds(2000000);
constexpr auto kFineThreshold = std::chrono::nanoseconds(100000);

QString text(const char *buffer) { return QString::fromUtf8(buffer); } // repairs invalid UTF-8

using Clock = std::chrono::steady_clock;

// Coarse sleeps while much is left, fine ones near the end, then a spin: the
// deadline holds within a fraction of a millisecond without burning a core.
void waitUntil(Clock::time_point deadline)
{
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
        const auto left = deadline - now;
        if (left > kCoarseThreshold) std::this_thread::sleep_for(kCoarseSleep);
        else if (left > kFineThreshold) std::this_thread::sleep_for(kFineSleep);
    }
}

Clock::duration emulatedTime(std::uint64_t cycles)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(cycles) / kCpuClockHz));
}

} // namespace

void AtariSTEmulator::startRunning()
{
    setIsStepping(false);
    start();
    startFPSTimer();
}

void AtariSTEmulator::start()
{
    if (shouldRun.load() || !machine) return;
    // A loop that ended by itself (breakpoint, double fault) left its thread
    // to be joined here before the next one starts.
    if (runThread.joinable()) runThread.join();
    shouldRun.store(true);
    setIsRunning(true);
    setIsStepping(false);
    atarist_resume(machine);
    runThread = std::thread([this] { runLoop(); });
}

void AtariSTEmulator::stop()
{
    shouldRun.store(false);
    setIsRunning(false);
    if (machine) atarist_pause(machine);
    // The join is what guarantees that no frame runs after stop returns.
    if (runThread.joinable()) runThread.join();
}

void AtariSTEmulator::step()
{
    if (running) {
        stop();
        setIsStepping(true);
    }
    if (!machine) return;
    atarist_cpu_step(machine);
    toggleDebuggerNeedsUpdate();
}

void AtariSTEmulator::stepOver()
{
    if (!machine) return;
    if (running) stop();
    if (atarist_cpu_step_over(machine)) {
        startRunning();
    } else {
        setIsStepping(true);
        toggleDebuggerNeedsUpdate();
    }
}

QPair<quint32, QString> AtariSTEmulator::traceHistory(int index) const
{
    if (!machine || index < 0 || index >= atarist_trace_count(machine)) return {0, QString()};
    char buffer[256] = {};
    atarist_trace_disassemble(machine, index, buffer, int(sizeof buffer) - 1);
    return {atarist_trace_get(machine, index), text(buffer)};
}

QList<QPair<quint32, QString>> AtariSTEmulator::disassemble(quint32 address, int count) const
{
    QList<QPair<quint32, QString>> lines;
    if (!machine) return lines;
    for (int i = 0; i < count; i++) {
        char buffer[256] = {};
        atarist_disassemble(machine, address, buffer, int(sizeof buffer) - 1);
        lines.append({address, text(buffer)});
        const int length = atarist_instruction_length(machine, address);
        address += quint32(length > 0 ? length : 2);
    }
    return lines;
}

void AtariSTEmulator::runLoop()
{
    // Debugger mode is paced against a mark: the host time and the machine's
    // cycle clock when the mode began (or when it last fell behind).
    bool marked = false;
    Clock::time_point markTime;
    std::uint64_t markCycles = 0;
    // Frame mode: when the next frame is due.
    bool paced = false;
    Clock::time_point frameDue;
    while (shouldRun.load() && machine) {
        const int rate = atarist_get_frame_rate(machine);
        if (rate != frameRate.load()) {
            QMetaObject::invokeMethod(
                this,
                [this, rate] {
                    if (frameRate.exchange(rate) != rate) emit frameRateHzChanged();
                },
                Qt::QueuedConnection);
        }
        const auto frameLength =
            std::chrono::microseconds(std::uint64_t(double(atarist_get_cycles_per_frame(machine)) * 1000000.0 / kCpuClockHz));

        if (debuggerIsOpen.load()) {
            if (!marked) {
                markTime = Clock::now();
                markCycles = atarist_get_cycles(machine);
                marked = true;
            }
            bool ended = false;
            for (int i = 0; i < kDebuggerBatch && shouldRun.load() && !ended; i++) {
                atarist_cpu_step(machine);
                ended = endOnBreakpoint(false) || endOnStopRequest();
            }
            announceAdvance();
            // Frames write changed disks back; batches must too.
            atarist_write_back_idle_disks(machine, false);
            tellWaitingFailures();
            if (ended || fullSpeedOn.load()) continue;
            // A batch waits until the host clock reaches the emulated time it
            // ran to, so the machine keeps its real speed under the debugger.
            const std::uint64_t cycles = atarist_get_cycles(machine);
            const Clock::time_point due = markTime + emulatedTime(cycles - markCycles);
            const Clock::time_point now = Clock::now();
            if (cycles < markCycles || now - due > frameLength) {
                // Behind by more than a frame (or reset): as in frame mode,
                // time lost is not made up later.
                markTime = now;
                markCycles = cycles;
            } else {
                waitUntil(due);
            }
            continue;
        }
        marked = false;

        // Each frame is due a frame after the last one was: a wake-up a little
        // late (a busy host) is made up by the next frame, so the machine keeps
        // the host's time and its sound its pitch. A frame more than a frame
        // late (the first, a stall, after full speed) starts the count afresh:
        // time lost is not made up.
        const Clock::time_point frameStart = Clock::now();
        if (!paced || frameStart - frameDue > frameLength) frameDue = frameStart;
        atarist_run_frame(machine);
        announceAdvance();
        tellWaitingFailures();
        if (endOnBreakpoint(true)) break;
        if (endOnStopRequest()) continue;
        paced = !fullSpeedOn.load();
        if (!paced) continue;
        frameDue += frameLength;
        waitUntil(frameDue);
    }
    status(QStringLiteral("Run loop exited, shouldRun=") + yesNo(shouldRun.load()));
    QMetaObject::invokeMethod(this, [this] { onLoopEnded(); }, Qt::QueuedConnection);
}

// The idle write-back may have failed: the GUI thread tells it, one
// announcement at a time.
void AtariSTEmulator::tellWaitingFailures()
{
    if (atarist_write_back_failure_waiting(machine) && !failuresQueued.exchange(true)) emit writeBackFailuresWaiting();
}

// On the GUI thread, while the machine stands still (paused, stepped, at a
// breakpoint): nothing else saves its disks, so this timer does.
void AtariSTEmulator::writeBackWhileStill()
{
    // No loop runs once shouldRun is down, though the published state may
    // follow a moment later.
    if (!machine || shouldRun.load()) return;
    atarist_write_back_idle_disks(machine, true);
    tellWaitingFailures();
}

// On the emulation thread: one announcement waits in the queue at a time, so
// a machine at full speed does not flood the GUI thread.
void AtariSTEmulator::announceAdvance()
{
    if (advanceQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            advanceQueued.store(false);
            emit machineAdvanced();
        },
        Qt::QueuedConnection);
}

// On the emulation thread: a raised breakpoint flag is taken and ends the loop.
bool AtariSTEmulator::endOnBreakpoint(bool frameMode)
{
    if (!atarist_breakpoint_hit()) return false;
    if (frameMode) status(QStringLiteral("Breakpoint hit detected! Stopping emulation. shouldRun=") + yesNo(shouldRun.load()));
    atarist_clear_breakpoint_hit();
    shouldRun.store(false);
    if (frameMode) status(QStringLiteral("After setting shouldRun=false: ") + yesNo(shouldRun.load()));
    QMetaObject::invokeMethod(this, [this, frameMode] { onBreakpoint(frameMode); }, Qt::QueuedConnection);
    if (frameMode) status(QStringLiteral("Breaking out of run loop"));
    return true;
}

// On the emulation thread: every stop request of the core is a double fault
// at the program counter it carries; it ends the loop.
bool AtariSTEmulator::endOnStopRequest()
{
    if (!atarist_stop_requested()) return false;
    const quint32 pc = quint32(atarist_stop_reason());
    atarist_clear_stop_request();
    shouldRun.store(false);
    QMetaObject::invokeMethod(this, [this, pc] { onDoubleFault(pc); }, Qt::QueuedConnection);
    return true;
}

void AtariSTEmulator::onBreakpoint(bool printLine)
{
    if (printLine) status(QStringLiteral("Main thread: setting isRunning=false, isStepping=true"));
    setIsRunning(false);
    setIsStepping(true);
    toggleDebuggerNeedsUpdate();
}

void AtariSTEmulator::onDoubleFault(quint32 pc)
{
    publish(this, doubleFaultAt, pc, &AtariSTEmulator::doubleFaultPCChanged);
    publish(this, doubleFault, true, &AtariSTEmulator::doubleFaultOccurredChanged);
    setIsRunning(false);
    if (cursorHidden) {
        cursorHidden = false;
        emit AppNotifications::instance().cursorVisibilityChanged();
    }
}

void AtariSTEmulator::onLoopEnded()
{
    status(QStringLiteral("End of run loop - Main thread cleanup"));
    if (!shouldRun.load()) setIsRunning(false);
    toggleDebuggerNeedsUpdate();
}

void AtariSTEmulator::startFPSTimer()
{
    if (fpsTimer) return;
    lastFrameCount = machine ? atarist_get_frame_count(machine) : 0;
    fpsTimer = new QTimer(this);
    fpsTimer->setInterval(1000);
    connect(fpsTimer, &QTimer::timeout, this, [this] {
        const quint64 count = machine ? atarist_get_frame_count(machine) : 0;
        // A count below the last one only follows a reset that did not clear it.
        setCurrentFPS(count >= lastFrameCount ? double(count - lastFrameCount) : double(count));
        lastFrameCount = count;
    });
    fpsTimer->start();
}

void AtariSTEmulator::stopFPSTimer()
{
    delete fpsTimer;
    fpsTimer = nullptr;
}

} // namespace zelvor::app
