// The emulated Atari ST as one object: it is the memory bus (its Mmu part)
// and owns every chip, links them, resets them and runs frames.
#pragma once

#include "HostFile.h"
#include "Mmu.h"
#include "../storage/FloppyDisk.h"

#include <atomic>
#include <cstdint>
#include <deque>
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
    // seen no write for this long in emulated time, so a crash of the host
    // program loses at most the last moments. Called between frames.
    static constexpr int kIdleWriteBackSeconds = 2;
    void writeBackIdleDisks();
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

    // A disk that takes the place of another, or comes soon after one was
    // ejected, is loaded at once (the answer says whether it loaded) but
    // reaches the controller only once the drive has read empty for
    // diskChangeVbls VBLs: TOS learns of a disk change only from the
    // write-protect signal going up and down (an empty drive reads as
    // protected), which it samples for one drive every eighth VBL,
    // alternating drives and skipping while the floppy is in use. A disk
    // that came straight in would meet the old disk's directory and FAT in
    // TOS's buffers, and TOS would write them onto it.
    bool insertDiskA(const char *path) { return insertDisk(0, path); }
    bool insertDiskB(const char *path) { return insertDisk(1, path); }
    void ejectDiskA() { ejectDisk(0); }
    void ejectDiskB() { ejectDisk(1); }
    // The drive object of slot 0 (A) or 1 (B): the disk the user put in,
    // also while the controller still sees the drive empty.
    FloppyDisk *drive(int slot) const { return slot == 0 ? driveA : slot == 1 ? driveB : nullptr; }
    // EmuTOS saw an empty drive within 40 VBLs at worst (71 Hz, the floppy
    // busy at the change; 24 at 50 Hz and 29 at 60 Hz with it idle, 28 and
    // 33 busy): it looks only from about half a second after the drive's
    // last use, then at one drive each 16 VBLs. This holds four such rounds
    // beyond the worst (2.1 s at 50 Hz, 1.7 s at 60, 1.5 s at 71); measured
    // by the disabled test in tests/machine/emutos_disk_change_test.cpp.
    static constexpr int kDiskChangeVbls = 104;
    int diskChangeVbls = kDiskChangeVbls;
    // VBLs the drive of slot must still read empty, 0 when it shows its disk.
    int emptyVblsLeft(int slot) const { return (slot == 0 || slot == 1) ? emptyVbls[slot] : 0; }
    // The scheduler's VBL: one test a frame while no disk change is under way.
    void onVBL()
    {
        if (emptyVbls[0] | emptyVbls[1]) [[unlikely]] countEmptyDrives();
    }
    void setHddFirstDrive(std::uint16_t drive);
    // The drive that holds the file (by device and inode): "drive A" or
    // "drive B" (a floppy), "drive C" or "drive D" (a partition image), "the
    // ACSI disk"; empty when none does. Two drives on one file would each
    // write it from their own view of it.
    std::string driveHolding(const hostfile::FileId &file) const;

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

private:
    struct InputEvent {
        enum Kind { KEY, MOUSE_MOVE, MOUSE_POSITION, MOUSE_BUTTON, JOYSTICK } kind;
        int a = 0, b = 0, c = 0, d = 0;
        double scale = 1.0;
    };

    bool insertDisk(int slot, const char *path);
    void ejectDisk(int slot);
    // The controller's view of a drive whose disk leaves: empty from now on
    // for diskChangeVbls VBLs, whatever comes in meanwhile.
    void diskLeaves(int slot);
    void countEmptyDrives();
    // Ends the empty spell of slot: the controller sees its drive again.
    void showDrive(int slot);
    void pushInput(const InputEvent &e);
    void configurePsg();
    void destroyParts();

    std::mutex inputMutex;
    std::deque<InputEvent> input;

    // Per drive: the write count last seen and the clock when it changed.
    struct DriveWatch {
        std::uint64_t writes = 0;
        std::uint64_t lastWrite = 0;
    };
    DriveWatch driveWatch[2];
    int emptyVbls[2] = {0, 0};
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
