/*
 * Takes each drive through a disk change, from waiting to empty and back to none, with times
 * measured on the scheduler's clock. The machine starts it with begin and the VBL drives advance.
 * The controller must report commands through command, which records the use that prolongs the
 * wait and whether GEMDOS still holds the old disk. hidesDisk and looksCovered answer from that
 * record even after the step is none again.
 */
#include "DiskChange.h"

#include "FloppyDisk.h"
#include "WD1772.h"
#include "../machine/AtariST.h"
#include "../machine/Logger.h"
#include "../machine/Scheduler.h"
#include "../machine/TosCalls.h"

namespace zelvor {

namespace {
std::string driveName(int slot) { return slot ? "B" : "A"; }
} // namespace

DiskChange::DiskChange(AtariST &m, WD1772 &controller, Scheduler &scheduler, const TosCalls &tosCalls)
    : machine(m), fdc(controller), sched(scheduler), calls(tosCalls)
{
}

std::uint64_t DiskChange::cyclesFor(double seconds) const
{
    // At 50 frames per second, 1.8 seconds are the cycles of 90 frames.
    return std::uint64_t(seconds * double(sched.framesPerSecond()) * double(sched.frameCycles));
}

void DiskChange::begin(int slot)
{
    steps[slot] = Step::waiting;
    drives[slot].begunAt = sched.clock;
}

void DiskChange::sameDiskAgain(int slot)
{
    if (waiting(slot)) putIn(slot, " (the same disk again)");
}

// A drive still waiting gets its new disk directly, without the empty phase.
void DiskChange::reset(const char *why)
{
    for (int slot = 0; slot < 2; slot++) {
        if (underWay(slot)) putIn(slot, why);
        drives[slot].gemdosStale = drives[slot].gemdosWorked = false;
    }
}

bool DiskChange::midGemdosCall(int slot) const
{
    const Drive &d = drives[slot];
    // An unchanged gemdosLeft() value shows that the CPU has not left GEMDOS since the drive's
    // last command there, so it is still the same call.
    return d.gemdosWorked && calls.inGemdos() && calls.gemdosLeft() == d.gemdosLeftAt;
}

void DiskChange::advance()
{
    const std::uint64_t now = sched.clock;
    for (int slot = 0; slot < 2; slot++) {
        const Drive &d = drives[slot];
        if (steps[slot] == Step::waiting) {
            const bool call = midGemdosCall(slot);
            // Within the bound an open call or a recent write holds the disk; after it, only an
            // open call whose last command is under 0.1 seconds old.
            const bool hold = now - d.begunAt < cyclesFor(kBoundSeconds)
                                  ? call || (d.written && now - d.lastWrite < cyclesFor(kWriteLightSeconds))
                                  : call && now - d.lastCommand < cyclesFor(kWorkingSeconds);
            if (!hold) takeOut(slot);
        } else if (steps[slot] == Step::empty && now - d.emptySince >= cyclesFor(kHandSeconds)) {
            putIn(slot, "");
        }
    }
}

void DiskChange::takeOut(int slot)
{
    Drive &d = drives[slot];
    steps[slot] = Step::empty;
    d.emptySince = sched.clock;
    d.gemdosStale = true;
    d.gemdosMet = false;
    machine.leavingDiskGoes(slot);
    Logger::instance().log("FDC", "Drive " + driveName(slot) + " empty for the change");
}

void DiskChange::putIn(int slot, const std::string &why)
{
    // Cleared first, so underWay() is already false while the machine inserts the disk.
    steps[slot] = Step::none;
    machine.newDiskIn(slot, why);
}

bool DiskChange::isBootSectorRead(int slot, std::uint8_t c) const
{
    // The mask ignores the low five bits, so 0x80 and 0x90 both count as sector reads.
    return (c & 0xE0) == 0x80 && fdc.headTrack[slot] == 0 && fdc.side == 0 && fdc.sector == 1;
}

void DiskChange::command(int slot, std::uint8_t c)
{
    Drive &d = drives[slot];
    const std::uint64_t now = sched.clock;
    d.lastCommand = now;
    // WRITE SECTOR (0xA0-0xBF) and WRITE TRACK (0xF0-0xFF).
    if ((c & 0xE0) == 0xA0 || (c & 0xF0) == 0xF0) {
        d.written = true;
        d.lastWrite = now;
    }
    if (!calls.inGemdos()) return;
    d.gemdosWorked = true;
    d.gemdosLeftAt = calls.gemdosLeft();
    if (!d.gemdosStale) return;
    // Set for the login read too, but harmlessly: once gemdosStale is false, looksCovered returns
    // before it looks at either flag.
    d.gemdosMet = d.coverNextLook = true;
    const FloppyDisk *in = fdc.disk(slot);
    if (isBootSectorRead(slot, c) && calls.innermost(TosCalls::kBios, TosCalls::kGetbpb) && in && in->loaded) {
        d.gemdosStale = false;
        Logger::instance().log("FDC", "Drive " + driveName(slot) + ": GEMDOS logs the disk in the drive in");
    }
}

bool DiskChange::hidesDisk(int slot) const { return drives[slot].gemdosStale && calls.inGemdos(); }

bool DiskChange::looksCovered(int slot)
{
    Drive &d = drives[slot];
    if (!d.gemdosStale) return false;
    const bool covered = !d.gemdosMet || d.coverNextLook;
    d.coverNextLook = false;
    return covered;
}

} // namespace zelvor
