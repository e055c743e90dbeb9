// The emulated Atari ST as one object: it is the memory bus (its Mmu part)
// and owns every chip, links them, resets them and runs frames.
#pragma once

#include "HostFile.h"
#include "Mmu.h"
#include "TosCalls.h"
#include "../storage/DiskChange.h"
#include "../storage/FloppyDisk.h"
#include "../storage/WD1772.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace zelvor {

class ACSI;
class AudioOutput;
class CpuController;
class GemdosDrive;
class HDDDrives;
class MFP68901;
class Scheduler;

class AtariST : public Mmu {
public:
    AtariST();
    ~AtariST();

    void reset(bool hard);
    void selectMonitor(int type);
    static int monitorType();

    void pause();
    void resume();
    void runCycles(int cycles);
    // One frame, then the idle write-back of changed floppies.
    void runFrame();
    // A changed, writable floppy goes back to its file once its drive has
    // seen no write for this long, in emulated or in host time, so a crash
    // of the host program loses at most the last moments. Called between
    // frames or batches of instructions, and by the host while paused.
    static constexpr int kIdleWriteBackSeconds = 2;
    // Changes are written back this long after the first of them at the
    // latest, also on a drive that never stays idle.
    static constexpr int kUnsavedWriteBackSeconds = 5;
    // A paused machine (or one the host says stands still) writes nothing
    // more: its changes go back at once. A write-back that failed is tried
    // again only after an idle spell.
    void writeBackIdleDisks(bool still = false);
    // Before the last write-back: a guest in the middle of a GEMDOS call
    // that has worked a floppy drive (and may have written only part of its
    // sectors) runs on until that call has returned, at most this long of
    // emulated time, so that the file gets the whole sequence. True when it
    // returned.
    static constexpr double kFinishDiskWorkSeconds = 1.0;
    bool finishDiskWork();
    // The host clock the write-back counts; a test may give one of its own.
    std::chrono::steady_clock::time_point (*hostClock)() = &std::chrono::steady_clock::now;
    void stepInstruction();
    bool stepOver();
    std::uint64_t cycles() const;
    std::uint64_t frameCount() const;

    int frameRate() const;
    void keyDown(int code);
    void keyUp(int code);
    void mouseMove(int dx, int dy);
    void mousePosition(int x, int y, int viewWidth, int viewHeight, double scale);
    void mouseButton(bool left, bool right);
    void setJoystick(std::uint8_t bits);
    // Hands the queued input events to the IKBD; on the emulation thread.
    void drainInput();

    // A disk put into (or taken from) a drive goes as a careful hand's
    // change on a real ST, by the one rule of storage/DiskChange.h. The
    // bridge shows the new disk at once; the controller keeps the old one
    // for as long as the hand waits.
    bool insertDiskA(const char *path) { return insertDisk(0, path); }
    bool insertDiskB(const char *path) { return insertDisk(1, path); }
    bool ejectDiskA() { return ejectDisk(0); }
    bool ejectDiskB() { return ejectDisk(1); }
    // The drive object of slot 0 (A) or 1 (B): the disk the user put in,
    // also while the controller still serves the one TOS believes is in.
    FloppyDisk *drive(int slot) const { return slot == 0 ? driveA : slot == 1 ? driveB : nullptr; }
    // That disk TOS believes is in while a change is under way, else null.
    FloppyDisk *leavingDisk(int slot) const { return (slot == 0 || slot == 1) ? leaving[slot].get() : nullptr; }
    bool changeUnderWay(int slot) const { return change && change->underWay(slot); }
    // A disk that left the drive (at the end of a change, at its bound, at
    // an eject) with changes its file could not take: the machine keeps it,
    // off the controller, until the idle write-back or the one at the end
    // saves them; else null. One a drive: while it is kept the drive takes
    // no other disk and ejects none, and the same file put in again takes
    // the kept disk, changes and all, back into the drive.
    FloppyDisk *heldDisk(int slot) const { return (slot == 0 || slot == 1) ? held[slot].get() : nullptr; }
    // Writes the kept disk of the drive back now (at the end, the last
    // write-back when last); false when it could not be, its failure then
    // waiting.
    bool writeBackHeldDisk(int slot, bool last = false);
    // The change's steps on the machine: the old disk leaves the controller
    // (its changes to its file), and the disk in the user's drive goes in.
    void leavingDiskGoes(int slot);
    void newDiskIn(int slot, const std::string &why);
    // The user's write-protect switch: the disk in the drive and the one
    // still leaving it, so that a write the leaving disk refused can be
    // made once its protection is lifted. It refuses later writes only: the
    // changes made before it went on still go back to their file.
    void setWriteProtected(int slot, bool on);
    // The ST's RESET instruction: TOS runs it when it starts, also at a
    // restart through its reset vector, and holds no buffers after it.
    void resetInstruction();
    // The scheduler's VBL: one test a frame while no disk change is under way.
    void onVBL()
    {
        if (change) change->onVBL();
    }
    void setHddFirstDrive(std::uint16_t drive);
    // The drive that holds the file (by device and inode): "drive A" or
    // "drive B" (a floppy, the user's disk or one still leaving in a change),
    // "drive C" or "drive D" (a partition image), "the ACSI disk"; empty when
    // none does. Two drives on one file would each write it from their own
    // view of it. The floppy slot exceptSlot is not asked: it may take its
    // own file again.
    std::string driveHolding(const hostfile::FileId &file, int exceptSlot = -1) const;

    std::uint8_t peekByte(std::uint32_t addr) const { return peek8(addr); }
    std::uint16_t peekWord(std::uint32_t addr) const
    {
        return std::uint16_t(peek8(addr) << 8 | peek8(addr + 1));
    }
    std::uint32_t peekLong(std::uint32_t addr) const
    {
        return std::uint32_t(peekWord(addr)) << 16 | peekWord(addr + 2);
    }

    // Serialises frames, steps and every bridge call that changes machine
    // state or media; recursive so a locked call may use another.
    std::recursive_mutex lock;
    // Bridge calls waiting for the lock. The mutex is not fair: a frame loop
    // at full speed would take it again at once and keep an inspector's read
    // waiting for many frames, so a frame lets waiting calls go first.
    std::atomic<int> lockWaiters{0};
    std::atomic<bool> running{false};
    // Why the medium of the last media call was refused: the last line its
    // loader logged; empty after one was taken.
    std::string refusal;
    // Every failed write-back of a floppy, until the desktop program takes it.
    WriteBackFailures writeBackFailures;

    // Owned parts, in the order they are built (video, mfp, ikbd, dma, fdc,
    // psg, blitter, hdd and gemdos pointers live in the bus part).
    CpuController *cpuController = nullptr;
    Scheduler *sched = nullptr;
    FloppyDisk *driveA = nullptr;
    FloppyDisk *driveB = nullptr;
    AudioOutput *audio = nullptr;
    ACSI *acsi = nullptr;
    // The TOS calls the CPU is inside, from the CPU's trap and RTE hooks.
    TosCalls tosCalls;
    DiskChange *change = nullptr;

private:
    struct InputEvent {
        enum Kind { KEY, MOUSE_MOVE, MOUSE_POSITION, MOUSE_BUTTON, JOYSTICK } kind;
        int a = 0, b = 0, c = 0, d = 0;
        double scale = 1.0;
    };

    bool insertDisk(int slot, const char *path);
    bool ejectDisk(int slot);
    // A disk that leaves the controller for good: its changes go to its
    // file, and when they cannot, the machine keeps it (see heldDisk).
    void letGo(int slot, std::unique_ptr<FloppyDisk> &disk);
    void keep(int slot, std::unique_ptr<FloppyDisk> &disk);
    // Why the drive takes no other disk while one is kept, for the log.
    std::string heldReason(int slot) const;
    // The disk TOS believes is in stays with the controller from now on,
    // whatever the user's drive gets, until the hand takes it out.
    void beginChange(int slot);
    void endChangesAtReset(const char *why);
    std::uint64_t cyclesFor(double seconds) const;
    void pushInput(const InputEvent &e);
    void configurePsg();
    void destroyParts();

    std::mutex inputMutex;
    std::deque<InputEvent> input;

    // Per drive: the disk the controller writes to, its write count last
    // seen, when that changed and since when it holds changes not yet in its
    // file (each on the machine's clock and on the host's), and when its
    // last write-back failed.
    struct DriveWatch {
        using Time = std::chrono::steady_clock::time_point;
        const FloppyDisk *disk = nullptr;
        std::uint64_t writes = 0;
        std::uint64_t lastWrite = 0, unsavedSince = 0;
        Time lastWriteAt{}, unsavedSinceAt{}, failedAt{};
        bool failed = false;
    };
    DriveWatch driveWatch[2];
    // Per drive during a change: the disk TOS believes is in (none when the
    // drive was empty), until the hand takes it out.
    std::unique_ptr<FloppyDisk> leaving[2];
    // Per drive: the disk kept since it left (see heldDisk) and when its
    // last write-back failed, on the host's clock.
    std::unique_ptr<FloppyDisk> held[2];
    std::chrono::steady_clock::time_point heldFailedAt[2]{};
    // The drive held a disk since the reset: TOS may hold buffers of it.
    // Before the first reset no program has run that could.
    bool heldADisk[2] = {false, false};
    bool osStarted = false;
};

// Process-wide state of the machine core.
extern std::atomic<int> g_monitorType;
extern AtariST *g_bus;
extern Scheduler *g_scheduler;
extern MFP68901 *g_mfp;
extern CpuController *g_cpuController;

// Process-wide debugger flags (relaxed atomics: one whole value each).
bool breakpointHitFlag();
void raiseBreakpointHit();
void clearBreakpointHit();
bool debuggerActiveFlag();
void setDebuggerActiveFlag(bool on);

} // namespace zelvor
