// Event scheduler and frame loop: one absolute CPU-cycle time per kind of
// event, fired from inside the CPU's clock charges, and the interrupt level
// the chips present to the CPU.
#pragma once

#include <cstdint>

namespace zelvor {

class ACSI;
class AtariST;
class CpuController;
class DMAController;
class MFP68901;
class PsgGenerator;
class VideoChip;
namespace ikbd { class IKBD; }

class Scheduler {
public:
    static constexpr std::uint64_t kNever = ~std::uint64_t(0);

    Scheduler(AtariST *machine, CpuController *cpu);
    ~Scheduler();

    void reset();
    void applyMonitorType();
    void setRefresh60Hz(bool sixty);
    void runFrame();
    void dispatch()
    {
        refreshClock();
        chargeSlow();
    }
    // The dispatch of a cycle charge. The interrupt level is worked out again
    // only when an event fell due or one of its inputs changed
    // (markIplDirty): between the two it cannot move.
    void onCharge()
    {
        refreshClock();
        if (clock >= next || iplDirty) [[unlikely]] chargeSlow();
    }
    // Every change to what the interrupt level is made of (the MFP's pending,
    // mask, in-service and vector registers, the VBL and HBL flags) calls this.
    void markIplDirty()
    {
        iplDirty = true;
        if (coreEventClock) *coreEventClock = 0;
    }
    // A CPU slice starts: the level's inputs may have been set from outside
    // since the last one. Only a level that would now differ needs the dirty
    // path; an unchanged one would be worked out again to no effect, and a
    // dirty level keeps a stopped CPU from skipping its idle steps.
    void onSliceStart()
    {
        if (iplDirty || currentLevel() != ipl) markIplDirty();
        else syncEventClock();
    }
    // Stamps the end of an instruction at the core's clock now; runs after
    // every instruction, before the charge dispatch.
    void onInstructionBoundary(std::uint64_t now) { boundaryClock = now; }
    // KORVALDEN_INSTRDIAG: the exit hook counts the boundaries, printed
    // every 50 frames.
    static const bool instrDiag;
    void countBoundary();
    std::int64_t lineCycle() const;
    // Frames a second of the current geometry, as the sound chip counts them.
    int framesPerSecond() const { return lines == 501 ? 71 : lines == 263 ? 60 : 50; }
    void addWaitCycles(int n);

    void scheduleTimerA() { armTimer(0); }
    void scheduleTimerB() { armTimer(1); }
    void scheduleTimerC() { armTimer(2); }
    void scheduleTimerD() { armTimer(3); }
    // Next underflow of MFP timer t (0 A .. 3 D), brought up to date.
    std::uint64_t timerEventTime(int t);
    // After an interrupt-enable write: parked timers whose channel is now
    // enabled become events again, at their next underflow.
    void wakeEnabledTimers();
    void scheduleIkbdEvent();
    void scheduleFdcEvent(int cycles);
    void scheduleDmaEvent(int cycles);

    // Cycles per MFP timer tick for a control value (delay mode).
    static int cyclesPerTick(int control);

    AtariST *machine;
    CpuController *cpu;
    VideoChip *video = nullptr;
    MFP68901 *mfp = nullptr;
    ikbd::IKBD *ikbd = nullptr;
    DMAController *dma = nullptr;
    ACSI *acsi = nullptr;
    PsgGenerator *psg = nullptr;

private:
    std::uint64_t ownClock = 0;

public:
    // The clock as of the last cycle charge. With a CPU it lives in the core,
    // which stores it at every charge without calling out.
    std::uint64_t &clock;
    std::uint64_t boundaryClock = 0;
    std::uint64_t next = 0;
    std::uint64_t hbl = 0;
    std::uint64_t timerBLine = kNever;
    // The display-enable edge of the current line that Timer B's event input
    // sees: an event (timerBLine) only while Timer B counts events.
    std::uint64_t timerBEdge = kNever;
    std::uint64_t vbl = 0;
    std::uint64_t timerA = kNever, timerB = kNever, timerC = kNever, timerD = kNever;
    std::uint64_t ikbdTime = kNever;
    std::uint64_t fdc = kNever;
    std::uint64_t dmaTime = kNever;
    // The soonest event but for the two line events (timerBLine, hbl).
    std::uint64_t rareNext = 0;
    bool hblPending = false;
    bool vblPending = false;
    // Set when an input of the interrupt level changed since it was last worked out.
    bool iplDirty = true;
    std::int32_t lineCycles = 512;
    std::int32_t frameCycles = 160256;
    std::int32_t lines = 313;
    std::uint64_t frameCount = 0;
    std::uint64_t frameStart = 0;
    std::int32_t ikbdStartDelay = 160256;
    std::int32_t ipl = 0;
    // Timers (bit t) whose interrupt channel was disabled at their last
    // underflow. Such an underflow changes nothing but the count's reload,
    // and the serial clock (Timer D) runs every few dozen cycles, so a
    // parked timer leaves the event minimum; its time is moved on by whole
    // periods when its count is read or its channel is enabled again, and a
    // re-arm (a control or data write) brings it back.
    std::uint8_t parked = 0;

private:
    // The clock and the interrupt level are refreshed on every cycle charge:
    // both stay inline, reading the core's clock through a cached pointer.
    void refreshClock()
    {
        if (cpuClock) clock = std::uint64_t(*cpuClock);
    }
    void updateIpl()
    {
        int level = currentLevel();
        if (level != ipl) [[unlikely]] setLevel(level);
    }
    bool mfpPending() const;
    int currentLevel() const { return mfpPending() ? 6 : vblPending ? 4 : hblPending ? 2 : 0; }
    void setLevel(int level);
    void chargeSlow();
    // Out of line: a charge that only finds the level dirty stays short.
    [[gnu::noinline]] void fireDue();
    void recompute();
    void setGeometry(bool mono, bool sixty);
    std::uint64_t timerTime(int t) const;
    std::uint64_t &timerSlot(int t) { return t == 0 ? timerA : t == 1 ? timerB : t == 2 ? timerC : timerD; }
    void armTimer(int t);
    void expireTimer(int t);
    bool timerChannelEnabled(int t) const;
    void onHBL();
    void onVBL();
    void armTimerBLine();
    bool timerBCounts() const;

    // The core's charge hook runs only once the clock reaches the next event
    // or a dirty level (then 0).
    void syncEventClock()
    {
        if (!coreEventClock) return;
        constexpr std::uint64_t kMax = std::uint64_t(INT64_MAX);
        *coreEventClock = iplDirty ? 0 : std::int64_t(next < kMax ? next : kMax);
    }

    const std::int64_t *cpuClock = nullptr;
    std::int64_t *coreEventClock = nullptr;
};

} // namespace zelvor
