// A disk change goes as a careful hand makes it at a real drive, and always
// ends with the new disk in the drive:
//
// 1. The hand waits while the drive is in use: while it was written in the
//    last kWriteLightSeconds, or while a GEMDOS call that worked the drive
//    is still open (a call writes its data, FAT and directory back to back,
//    and a Retry of a write the old disk refused comes inside that same
//    call). A drive that is only read is no reason to wait. Past the bound,
//    kBoundSeconds after the insert, it waits only while such a call is still
//    working the drive, never for a call that stands still.
// 2. It takes the old disk out: for kHandSeconds the drive is empty to every
//    command and every status read, long enough for TOS's floppy VBL to see
//    it go. Writes until then went to the old disk (and to its file).
// 3. The new disk is in, for every command but GEMDOS's. GEMDOS alone keeps
//    buffers of a disk, and it may not have seen the change: a command made
//    from inside a GEMDOS call meets an empty drive, until GEMDOS logs the
//    drive in again: the boot-sector read of the BIOS Getbpb it calls. A
//    look at the drive (a status read with no command under way, as TOS's
//    floppy VBL makes one) finds the write-protect sensor covered; once a
//    GEMDOS command has met the empty drive, the disk is going in again to
//    GEMDOS: the first look after each such command finds the sensor
//    covered, later looks the new disk's own sensor. That change is how TOS
//    learns of a new disk at once, however often it used the drive. So
//    nothing GEMDOS holds of the old disk reaches the new one, whether TOS
//    saw the change or not, and no other reader waits.
//
// A drive that held no disk since the reset takes one at once; an ST reset
// ends a change at once (TOS then holds nothing of any disk), and so does
// the same disk put in again while the old one is still in.
#pragma once

#include <cstdint>
#include <string>

namespace zelvor {

class AtariST;
class Scheduler;
class TosCalls;
class WD1772;

class DiskChange {
public:
    static constexpr double kWriteLightSeconds = 1.8; // the motor's nine turns after the last command
    static constexpr int kBoundSeconds = 10;
    // Longer than the gaps between a loader's own commands (48 VBLs), so that
    // one that waits for the write-protect line to change sees the drive empty.
    static constexpr double kHandSeconds = 1.0;
    // Past the bound a call works the drive while it gave a command this recently.
    static constexpr double kWorkingSeconds = 0.1;

    DiskChange(AtariST &machine, WD1772 &fdc, Scheduler &scheduler, const TosCalls &calls);

    // The machine: the user's hand at an occupied drive (an insert or an
    // eject); the same disk back in; an ST reset; the scheduler's VBL.
    void begin(int slot);
    void sameDiskAgain(int slot);
    void reset(const char *why);
    void onVBL()
    {
        if (steps[0] != Step::none || steps[1] != Step::none) [[unlikely]] advance();
    }
    bool underWay(int slot) const { return (slot == 0 || slot == 1) && steps[slot] != Step::none; }
    // The old disk is still in the drive (step 1).
    bool waiting(int slot) const { return (slot == 0 || slot == 1) && steps[slot] == Step::waiting; }
    // A GEMDOS call that worked the drive is still open: the disk in the
    // drive holds only part of what the call writes.
    bool midGemdosCall(int slot) const;

    // The controller: each command before it is carried out, and whether
    // the access under way meets an empty drive although a disk is in.
    void command(int slot, std::uint8_t command);
    bool hidesDisk(int slot) const;
    // A look at the drive (a status read with no command under way): it
    // finds the write-protect sensor covered, as with no disk in.
    bool looksCovered(int slot);
    // GEMDOS has not logged in the disk in the drive.
    bool goingIn(int slot) const { return drives[slot].gemdosStale; }

private:
    enum class Step : std::uint8_t { none, waiting, empty };
    void advance();
    void takeOut(int slot);
    void putIn(int slot, const std::string &why);
    std::uint64_t cyclesFor(double seconds) const;
    bool isBootSectorRead(int slot, std::uint8_t command) const;

    AtariST &machine;
    WD1772 &fdc;
    Scheduler &sched;
    const TosCalls &calls;

    struct Drive {
        std::uint64_t begunAt = 0, emptySince = 0, lastWrite = 0, lastCommand = 0;
        bool written = false;
        // The GEMDOS call that last worked the drive: open while the CPU
        // has not left GEMDOS since.
        bool gemdosWorked = false;
        std::uint64_t gemdosLeftAt = 0;
        // GEMDOS has not logged the drive in since a disk left it.
        bool gemdosStale = false;
        // A GEMDOS command met the empty drive since; the next look finds
        // the sensor covered by the disk going in.
        bool gemdosMet = false, coverNextLook = false;
    };
    Step steps[2] = {Step::none, Step::none};
    Drive drives[2];
};

} // namespace zelvor
