#include "Scheduler.h"

#include "AtariST.h"
#include "CpuController.h"
#include "CpuHooks.h"
#include "../chips/IKBD.h"
#include "../chips/MFP68901.h"
#include "../chips/PsgGenerator.h"
#include "../chips/VideoChip.h"
#include "../storage/ACSI.h"
#include "../storage/DMAController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zelvor {

// Read once, at start-up.
const bool Scheduler::instrDiag = std::getenv("KORVALDEN_INSTRDIAG") != nullptr;

Scheduler::Scheduler(AtariST *machine, CpuController *cpu)
    : machine(machine), cpu(cpu), clock(cpu ? cpu->core->chargedClock : ownClock)
{
    clock = 0;
    if (cpu) {
        cpuClock = &cpu->core->clock;
        coreEventClock = &cpu->core->eventClock;
    }
    if (instrDiag) watchInstructionBoundaries();
    setGeometry(g_monitorType == 1, false);
}

Scheduler::~Scheduler() = default;

void Scheduler::setGeometry(bool mono, bool sixty)
{
    if (mono) lineCycles = 224, lines = 501;
    else if (sixty) lineCycles = 508, lines = 263;
    else lineCycles = 512, lines = 313;
    frameCycles = lineCycles * lines;
    ikbdStartDelay = frameCycles;
}

void Scheduler::recompute()
{
    std::uint64_t rare = std::min(std::min(vbl, ikbdTime), std::min(fdc, dmaTime));
    if (parked != 0xF) {
        // A parked timer's slot keeps its time but is no event.
        const std::uint64_t timers[4] = {timerA, timerB, timerC, timerD};
        for (int t = 0; t < 4; t++)
            if (!(parked >> t & 1)) rare = std::min(rare, timers[t]);
    }
    rareNext = rare;
    next = std::min(std::min(timerBLine, hbl), rare);
    syncEventClock();
}

void Scheduler::reset()
{
    std::uint64_t now = cpu ? cpu->getClock() : clock;
    clock = now;
    hbl = now + std::uint64_t(lineCycles);
    vbl = now + std::uint64_t(frameCycles) + 64;
    ikbdTime = now + std::uint64_t(ikbdStartDelay);
    timerBLine = timerBEdge = timerA = timerB = timerC = timerD = fdc = dmaTime = kNever;
    parked = 0;
    hblPending = vblPending = false;
    iplDirty = true;
    frameCount = 0;
    frameStart = now;
    ipl = 0;
    recompute();
}

void Scheduler::applyMonitorType()
{
    setGeometry(g_monitorType == 1, false);
    hbl = clock + std::uint64_t(lineCycles);
    vbl = clock + std::uint64_t(frameCycles) + 64;
    ikbdTime = clock + std::uint64_t(frameCycles);
    recompute();
}

void Scheduler::setRefresh60Hz(bool sixty)
{
    if (g_monitorType == 1) return;
    setGeometry(false, sixty);
}

int Scheduler::cyclesPerTick(int control)
{
    return MFP68901::prescale(control) * 326 / 100;
}

std::uint64_t Scheduler::timerTime(int t) const
{
    if (!mfp || !mfp->delayMode(t)) return kNever;
    const MFP68901::Timer &timer = mfp->timers[t];
    std::int32_t count = std::int32_t(timer.count & 0xFF);
    if (count == 0) count = 256;
    return clock + std::uint64_t(std::int64_t(cyclesPerTick(timer.control) * count));
}

void Scheduler::armTimer(int t)
{
    timerSlot(t) = timerTime(t);
    parked &= std::uint8_t(~(1u << t));
    // Timer B set to count events: this line's edge, still ahead, becomes an event.
    if (t == 1 && timerBCounts() && timerBLine == kNever && timerBEdge > clock) timerBLine = timerBEdge;
    recompute();
}

bool Scheduler::timerBCounts() const { return mfp && (mfp->timers[1].control & 0x08); }

void Scheduler::expireTimer(int t)
{
    if (mfp) {
        switch (t) {
        case 0: mfp->timerAExpired(); break;
        case 1: mfp->timerBExpired(); break;
        case 2: mfp->timerCExpired(); break;
        default: mfp->timerDExpired(); break;
        }
    }
    std::uint64_t &time = timerSlot(t);
    time = timerTime(t);
    if (time != kNever && !timerChannelEnabled(t)) parked |= std::uint8_t(1u << t);
    recompute();
}

bool Scheduler::timerChannelEnabled(int t) const
{
    // Interrupt enable bits of Timers A, B (IERA bits 5, 0) and C, D (IERB bits 5, 4).
    static constexpr int kEnableReg[4] = {MFP68901::IERA, MFP68901::IERA, MFP68901::IERB, MFP68901::IERB};
    static constexpr std::uint8_t kEnableBit[4] = {0x20, 0x01, 0x20, 0x10};
    return !mfp || (mfp->regs[kEnableReg[t]] & kEnableBit[t]);
}

void Scheduler::wakeEnabledTimers()
{
    if (!parked) return;
    refreshClock();
    for (int t = 0; t < 4; t++) {
        if (!(parked >> t & 1) || !timerChannelEnabled(t)) continue;
        timerEventTime(t);
        parked &= std::uint8_t(~(1u << t));
    }
    recompute();
}

std::uint64_t Scheduler::timerEventTime(int t)
{
    std::uint64_t &time = timerSlot(t);
    if ((parked >> t & 1) && time != kNever && time <= clock) {
        // The count was reloaded at the parking underflow, so every later
        // period is the same.
        std::uint64_t armed = timerTime(t);
        if (armed == kNever || armed <= clock) return time;
        std::uint64_t period = armed - clock;
        time += ((clock - time) / period + 1) * period;
    }
    return time;
}

void Scheduler::scheduleIkbdEvent()
{
    ikbdTime = (mfp && ikbd && ikbd->outputPending()) ? clock + 10240 : kNever;
    recompute();
}

void Scheduler::scheduleFdcEvent(int cycles)
{
    refreshClock();
    fdc = cycles > 0 ? clock + std::uint64_t(cycles) : kNever;
    recompute();
}

void Scheduler::scheduleDmaEvent(int cycles)
{
    refreshClock();
    dmaTime = cycles > 0 ? clock + std::uint64_t(cycles) : kNever;
    recompute();
}

void Scheduler::armTimerBLine()
{
    if (!video || !video->timerBPos) {
        timerBLine = timerBEdge = kNever;
        return;
    }
    std::uint64_t start = hbl - std::uint64_t(lineCycles);
    bool edge = mfp && (mfp->regs[MFP68901::AER] & 0x08);
    int offset;
    if (video->res == 2) offset = edge ? 0 : 160;
    else if (video->frame60) offset = edge ? 52 : 372;
    else offset = edge ? 56 : 376;
    std::uint64_t t = start + std::uint64_t(offset) + 24;
    timerBEdge = t > clock ? t : kNever;
    // Only an event count takes the edge; in any other mode it changes nothing.
    timerBLine = timerBCounts() ? timerBEdge : kNever;
    // The event fires at its own cycle, in the border of this line, not at
    // the next due event.
    if (timerBLine < next) next = timerBLine;
    syncEventClock();
}

void Scheduler::onHBL()
{
    hblPending = true;
    if (video) video->onHBL();
    hbl += std::uint64_t(lineCycles);
    // Only the line events moved: every change to the others recomputes
    // rareNext at once.
    next = std::min(std::min(timerBLine, hbl), rareNext);
    syncEventClock();
    armTimerBLine();
}

void Scheduler::onVBL()
{
    vblPending = true;
    frameCount++;
    if (video) video->onVBL();
    if (ikbd) ikbd->syncMouse();
    if (machine) machine->onVBL();
    if (psg) {
        psg->endFrame();
        // A 60 Hz frame is shorter: it takes fewer samples, so the host
        // still plays 44100 a second.
        if (psg->cyclesPerFrame != std::int64_t(frameCycles)) psg->setFrameTiming(frameCycles);
    }
    frameStart = clock;
    vbl += std::uint64_t(frameCycles);
    recompute();
}

void Scheduler::chargeSlow()
{
    if (clock >= next) fireDue();
    iplDirty = false;
    updateIpl();
    syncEventClock();
}

void Scheduler::fireDue()
{
    if (clock >= timerBLine) {
        timerBLine = timerBEdge = kNever;
        if (video && video->timerBPos) video->clockTimerB();
        recompute();
    }
    if (clock >= hbl) onHBL();
    // Most calls come for the two line events alone.
    if (clock < rareNext) return;
    if (clock >= vbl) onVBL();
    if (clock >= timerA && !(parked & 1)) expireTimer(0);
    if (clock >= timerB && !(parked & 2)) expireTimer(1);
    if (clock >= timerC && !(parked & 4)) expireTimer(2);
    if (clock >= timerD && !(parked & 8)) expireTimer(3);
    if (clock >= ikbdTime) {
        if (ikbd) ikbd->deliverByte(clock);
        scheduleIkbdEvent();
    }
    if (clock >= fdc) {
        fdc = kNever;
        recompute();
        if (dma) dma->fdcCompletion();
    }
    if (clock >= dmaTime) {
        // Disarmed before the handler runs, so a re-arm made inside it stands.
        dmaTime = kNever;
        recompute();
        if (acsi) acsi->transferComplete();
    }
}

bool Scheduler::mfpPending() const { return mfp && mfp->hasPendingInterrupt(); }

void Scheduler::setLevel(int level)
{
    ipl = level;
    if (cpu) cpu->setIPL(level);
}

void Scheduler::runFrame()
{
    std::uint64_t end = clock + std::uint64_t(frameCycles);
    while (clock < end) {
        // Events fire inside the CPU's clock charges, so a slice need not end
        // at each of them: slices of a line let a breakpoint hit end the
        // frame soon after it.
        std::uint64_t target = (hbl > clock && hbl < end) ? hbl : end;
        std::uint64_t before = clock;
        if (cpu) {
            cpu->runCycles(int(target - clock));
            clock = cpu->getClock();
        }
        // A CPU that is not running yet moves no clock: the frame is over.
        if (clock == before) break;
        if (breakpointHitFlag()) break;
    }
}

void Scheduler::countBoundary()
{
    static long boundaries = 0, frames = 0;
    static std::uint64_t lastFrame = 0;
    boundaries++;
    std::uint64_t frame = boundaryClock / 160256;
    if (frame != lastFrame) {
        lastFrame = frame;
        if (++frames % 50 == 0)
            std::fprintf(stderr, "[INSTR] %ld frontieres sur %ld trames (%.0f/trame)\n", boundaries,
                         frames, double(boundaries) / double(frames));
    }
}

std::int64_t Scheduler::lineCycle() const
{
    std::uint64_t now = cpu ? cpu->getClock() : clock;
    return std::int64_t(now + std::uint64_t(lineCycles) - hbl);
}

void Scheduler::addWaitCycles(int n)
{
    if (cpu) cpu->addWaitCycles(n);
}

} // namespace zelvor
