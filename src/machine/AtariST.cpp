#include "AtariST.h"

#include "CpuController.h"
#include "CpuHooks.h"
#include "HostFile.h"
#include "Logger.h"
#include "Scheduler.h"
#include "../chips/AudioOutput.h"
#include "../chips/Blitter.h"
#include "../chips/IKBD.h"
#include "../chips/MFP68901.h"
#include "../chips/PsgGenerator.h"
#include "../chips/VideoChip.h"
#include "../storage/ACSI.h"
#include "../storage/DMAController.h"
#include "../storage/FloppyDisk.h"
#include "../storage/GemdosDrive.h"
#include "../storage/HDDDrives.h"
#include "../storage/WD1772.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <thread>

namespace zelvor {

std::atomic<int> g_monitorType{0};
AtariST *g_bus = nullptr;
Scheduler *g_scheduler = nullptr;
MFP68901 *g_mfp = nullptr;
CpuController *g_cpuController = nullptr;

namespace {
std::atomic<std::uint8_t> g_breakpointHit{0};
std::atomic<std::uint8_t> g_debuggerActive{0};
std::atomic<bool> g_runFrameStarted{false};
std::atomic<bool> g_runCyclesStarted{false};
} // namespace

bool breakpointHitFlag() { return g_breakpointHit.load(std::memory_order_relaxed) != 0; }
void raiseBreakpointHit() { g_breakpointHit.store(1, std::memory_order_relaxed); }
void clearBreakpointHit() { g_breakpointHit.store(0, std::memory_order_relaxed); }
bool debuggerActiveFlag() { return g_debuggerActive.load(std::memory_order_relaxed) != 0; }
void setDebuggerActiveFlag(bool on) { g_debuggerActive.store(on ? 1 : 0, std::memory_order_relaxed); }

AtariST::AtariST()
{
    try {
        cpuController = new CpuController(this);
        video = new VideoChip(this);
        sched = new Scheduler(this, cpuController);
        mfp = new MFP68901(sched);
        ikbd = new ikbd::IKBD(mfp, sched);
        ikbd->bus = this;
        ikbd->video = video;
        driveA = new FloppyDisk();
        driveB = new FloppyDisk();
        driveA->failures = &writeBackFailures;
        driveB->failures = &writeBackFailures;
        fdc = new WD1772();
        dma = new DMAController();
        fdc->attachDisk(0, driveA);
        fdc->attachDisk(1, driveB);
        fdc->bus = this;
        fdc->mfp = mfp;
        fdc->dma = dma;
        dma->fdc = fdc;
        dma->bus = this;
        dma->mfp = mfp;
        change = new DiskChange(*this, *fdc, *sched, tosCalls);
        fdc->change = change;
        psg = new PsgGenerator();
        audio = new AudioOutput();
        configurePsg();
        blitter = new Blitter(this, mfp);
        hdd = new HDDDrives(this);
        gemdos = new GemdosDrive(this);
        acsi = new ACSI(this);
        acsi->mfp = mfp;
        acsi->dma = dma;
        acsi->scheduler = sched;
        dma->acsi = acsi;
        sched->acsi = acsi;
    } catch (...) {
        destroyParts();
        throw;
    }
    cpuController->scheduler = sched;
    g_scheduler = sched;
    g_mfp = mfp;
    g_cpuController = cpuController;

    cpu = cpuController;
    attachCpuClock(&cpuController->core->clock);
    scheduler = sched;
    sched->video = video;
    sched->mfp = mfp;
    sched->ikbd = ikbd;
    sched->dma = dma;
    sched->psg = psg;
    dma->scheduler = sched;
    video->mfp = mfp;
    video->scheduler = sched;
    mfp->setMonitorType(g_monitorType != 1);
}

void AtariST::destroyParts()
{
    if (audio) audio->stop();
    delete audio;
    delete psg;
    delete acsi;
    delete gemdos;
    delete hdd;
    delete blitter;
    leaving[0].reset();
    leaving[1].reset();
    held[0].reset();
    held[1].reset();
    delete driveB;
    delete driveA;
    delete dma;
    delete change;
    delete fdc;
    delete ikbd;
    delete mfp;
    delete sched;
    delete cpuController;
    delete video;
    audio = nullptr;
    psg = nullptr;
    acsi = nullptr;
    gemdos = nullptr;
    hdd = nullptr;
    blitter = nullptr;
    driveA = driveB = nullptr;
    dma = nullptr;
    change = nullptr;
    fdc = nullptr;
    ikbd = nullptr;
    mfp = nullptr;
    sched = nullptr;
    scheduler = nullptr;
    cpuController = nullptr;
    cpu = nullptr;
    attachCpuClock(nullptr);
    video = nullptr;
}

AtariST::~AtariST()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    destroyParts();
    // Nothing may reach a destroyed machine through the process-wide pointers.
    if (g_bus == this) {
        g_bus = nullptr;
        g_scheduler = nullptr;
        g_mfp = nullptr;
        g_cpuController = nullptr;
    }
}

void AtariST::configurePsg()
{
    if (psg && sched) psg->configure(sched->frameCycles, &AudioOutput::pushSample);
}

void AtariST::reset(bool hard)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    endChangesAtReset(" (reset)");
    tosCalls.reset();
    osStarted = true;
    if (audio) audio->stop();
    Mmu::reset(hard);
    video->reset();
    mfp->reset();
    ikbd->reset();
    fdc->reset();
    dma->reset();
    if (psg) psg->reset();
    if (blitter) blitter->reset();
    if (gemdos) gemdos->reset();
    cpuController->reset();
    sched->reset();
    mfp->setMonitorType(g_monitorType != 1);
    if (g_monitorType == 1) {
        video->setPaletteEntry(0, 0x777);
        video->setPaletteEntry(1, 0x000);
    }
    running = false;
    Logger::instance().log("Debug", std::string("AtariST ") + (hard ? "hard" : "soft") + " reset");
}

void AtariST::selectMonitor(int type)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    g_monitorType = unsigned(type) <= 2 ? type : 0;
    int t = g_monitorType;
    video->setDisplayWindow();
    sched->applyMonitorType();
    mfp->setMonitorType(t != 1);
    if (t == 1) {
        video->setPaletteEntry(0, 0x777);
        video->setPaletteEntry(1, 0x000);
    }
    configurePsg();
}

int AtariST::monitorType() { return g_monitorType; }

void AtariST::pause()
{
    running = false;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (ikbd) ikbd->emulatorPaused = 1;
    if (audio) audio->stop();
}

void AtariST::resume()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    running = true;
    if (ikbd) ikbd->emulatorPaused = 0;
    if (audio) audio->start();
}

namespace {
// Once per frame or slice, never per cycle.
void letWaitersGoFirst(const std::atomic<int> &waiters)
{
    while (waiters.load(std::memory_order_acquire) > 0) std::this_thread::yield();
}
} // namespace

void AtariST::runFrame()
{
    if (!running) return;
    letWaitersGoFirst(lockWaiters);
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (ikbd && !g_runFrameStarted.exchange(true)) ikbd->emulatorStarted = 1;
    drainInput();
    sched->runFrame();
    // The sound keeps pace with the host's audio clock, not only the CPU's.
    if (psg && audio) psg->setPace(audio->pace());
    if (blitter) blitter->resume();
    writeBackIdleDisks();
}

void AtariST::writeBackIdleDisks(bool still)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Both clocks: the machine's tells when the guest's work has paused, the
    // host's bounds what is lost when the machine is slow or stands still.
    const std::uint64_t now = sched->clock;
    const DriveWatch::Time nowAt = hostClock();
    const bool paused = still || !running.load();
    const std::uint64_t idle = cyclesFor(kIdleWriteBackSeconds), unsaved = cyclesFor(kUnsavedWriteBackSeconds);
    const auto idleAt = std::chrono::seconds(kIdleWriteBackSeconds), unsavedAt = std::chrono::seconds(kUnsavedWriteBackSeconds);
    for (int i = 0; i < 2; i++) {
        // The disk the guest writes to: during a change, the one TOS believes is in.
        FloppyDisk *disk = fdc->disk(i);
        DriveWatch &w = driveWatch[i];
        if (w.disk != disk) w = DriveWatch{disk, disk ? disk->writeCount : 0, now, now, nowAt, nowAt, nowAt, false};
        if (!disk || !disk->loaded) continue;
        if (disk->writeCount != w.writes || now < w.lastWrite) {
            w.writes = disk->writeCount;
            w.lastWrite = now;
            w.lastWriteAt = nowAt;
        }
        if (!disk->modified) {
            w.unsavedSince = now;
            w.unsavedSinceAt = nowAt;
            continue;
        }
        // The file holds only what finished GEMDOS calls left: a call still
        // open may have written its data and not yet its FAT and directory.
        if (change->midGemdosCall(i)) continue;
        // A failed write-back (logged) is tried again only after another spell.
        if (w.failed && nowAt - w.failedAt < idleAt) continue;
        const bool due = paused || now - w.lastWrite >= idle || now - w.unsavedSince >= unsaved ||
                         nowAt - w.lastWriteAt >= idleAt || nowAt - w.unsavedSinceAt >= unsavedAt;
        if (!due) continue;
        w.failed = !disk->writeBack();
        if (w.failed) w.lastWrite = now;
        w.failedAt = nowAt;
        w.unsavedSince = now;
        w.unsavedSinceAt = nowAt;
    }
    // A kept disk's write-back failed as it left: tried again after each spell.
    for (int slot = 0; slot < 2; slot++) {
        if (!held[slot]) continue;
        if (held[slot]->modified && nowAt - heldFailedAt[slot] < idleAt) continue;
        writeBackHeldDisk(slot);
        heldFailedAt[slot] = nowAt;
    }
}

bool AtariST::writeBackHeldDisk(int slot, bool last)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    FloppyDisk *disk = heldDisk(slot);
    if (!disk) return true;
    if (disk->modified && !disk->writeBack(WriteBackFailures::Failure::held, last)) return false;
    Logger::instance().log("FDC", "The changes to " + disk->path + ", which left drive " + (slot ? "B" : "A") +
                                      ", are saved: the machine lets the disk go");
    held[slot].reset();
    return true;
}

void AtariST::letGo(int slot, std::unique_ptr<FloppyDisk> &disk)
{
    // One kept a drive: a drive that keeps one begins no change (see
    // insertDisk and ejectDisk), so a second never has to be.
    if (disk && disk->loaded && disk->modified && !held[slot] &&
        !disk->writeBack(WriteBackFailures::Failure::held)) {
        keep(slot, disk);
        return;
    }
    disk.reset();
}

void AtariST::keep(int slot, std::unique_ptr<FloppyDisk> &disk)
{
    Logger::instance().log("FDC", "The changes to " + disk->path + ", which left drive " + (slot ? "B" : "A") +
                                      ", cannot be saved: " + disk->writeBackError +
                                      "; the machine keeps them and tries again");
    held[slot] = std::move(disk);
    heldFailedAt[slot] = hostClock();
}

std::string AtariST::heldReason(int slot) const
{
    return "the changes to " + held[slot]->path + ", which left the drive, cannot be saved yet: " + held[slot]->writeBackError;
}

bool AtariST::finishDiskWork()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto midCall = [this] { return change->midGemdosCall(0) || change->midGemdosCall(1); };
    if (!midCall()) return true;
    const std::uint64_t start = sched->clock, bound = cyclesFor(kFinishDiskWorkSeconds);
    std::uint64_t before = start;
    while (midCall()) {
        cpuController->stepInstruction();
        const std::uint64_t now = sched->clock;
        // A halted CPU no longer moves the clock.
        if (now == before || now - start >= bound) {
            Logger::instance().log("FDC", "The guest's GEMDOS call did not return within 1 s: its disk is written back as it stands");
            return false;
        }
        before = now;
    }
    return true;
}

void AtariST::runCycles(int n)
{
    if (!running) return;
    letWaitersGoFirst(lockWaiters);
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (ikbd && !g_runCyclesStarted.exchange(true)) ikbd->emulatorStarted = 1;
    drainInput();
    cpuController->runCycles(n);
}

void AtariST::stepInstruction()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    drainInput();
    cpuController->stepInstruction();
}

bool AtariST::stepOver()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    drainInput();
    return cpuController->stepOver();
}

std::uint64_t AtariST::cycles() const { return sched->clock; }
std::uint64_t AtariST::frameCount() const { return sched->frameCount; }

int AtariST::frameRate() const { return video ? video->refreshRate() : 50; }

static std::string lowHex(int code)
{
    std::ostringstream out;
    out << std::hex << (code & 0xFF);
    return out.str();
}

void AtariST::pushInput(const InputEvent &e)
{
    std::lock_guard<std::mutex> guard(inputMutex);
    // A stalled emulation thread must not let the queue grow without bound.
    if (input.size() < 4096) input.push_back(e);
}

void AtariST::drainInput()
{
    std::deque<InputEvent> events;
    {
        std::lock_guard<std::mutex> guard(inputMutex);
        events.swap(input);
    }
    if (!ikbd) return;
    for (const InputEvent &e : events) {
        switch (e.kind) {
        case InputEvent::KEY: ikbd->queueByte(std::uint8_t(e.a)); break;
        case InputEvent::MOUSE_MOVE: ikbd->mouseMove(e.a, e.b); break;
        case InputEvent::MOUSE_POSITION: ikbd->mousePosition(e.a, e.b, e.c, e.d, e.scale); break;
        case InputEvent::MOUSE_BUTTON: ikbd->mouseButton(e.a != 0, e.b != 0); break;
        case InputEvent::JOYSTICK: ikbd->setJoystick1(std::uint8_t(e.a)); break;
        }
    }
}

void AtariST::keyDown(int code)
{
    Logger::instance().log("IKBD", "Key down: 0x" + lowHex(code));
    if (ikbd) pushInput({InputEvent::KEY, code & 0xFF});
}

void AtariST::keyUp(int code)
{
    Logger::instance().log("IKBD", "Key up: 0x" + lowHex(code));
    if (ikbd) pushInput({InputEvent::KEY, (code | 0x80) & 0xFF});
}

void AtariST::mouseMove(int dx, int dy)
{
    if (ikbd) pushInput({InputEvent::MOUSE_MOVE, dx, dy});
}

void AtariST::mousePosition(int x, int y, int w, int h, double scale)
{
    if (ikbd) pushInput({InputEvent::MOUSE_POSITION, x, y, w, h, scale});
}

void AtariST::mouseButton(bool left, bool right)
{
    if (ikbd) pushInput({InputEvent::MOUSE_BUTTON, left, right});
}

void AtariST::setJoystick(std::uint8_t bits)
{
    if (ikbd) pushInput({InputEvent::JOYSTICK, bits});
}

namespace {
const char *driveName(int slot) { return slot ? "B" : "A"; }
} // namespace

std::uint64_t AtariST::cyclesFor(double seconds) const
{
    return std::uint64_t(seconds * double(sched->framesPerSecond()) * double(sched->frameCycles));
}

namespace {
// Two disks with the same bytes: TOS's buffers of one hold for the other.
bool sameImage(const FloppyDisk &a, const FloppyDisk &b)
{
    return a.loaded && b.loaded && a.size == b.size && a.tracks == b.tracks && a.sides == b.sides &&
           a.sectorsPerTrack == b.sectorsPerTrack && std::memcmp(a.data.get(), b.data.get(), a.size) == 0;
}
} // namespace

bool AtariST::insertDisk(int slot, const char *path)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    FloppyDisk *disk = drive(slot);
    if (!disk || !fdc) return false;
    Logger &log = Logger::instance();
    std::string file = path ? path : "";
    const std::string name = driveName(slot);
    // An image whose changes went to another file in this run, as its own
    // could not take them, goes in as that file: the disk keeps the one file
    // it moved to, with every change made to it.
    if (const std::string moved = writeBackFailures.movedTo(file); !moved.empty() && hostfile::fileId(moved).valid) {
        log.log("FDC", "The changes to " + file + " made in this run are in " + moved + ": drive " + name +
                           " takes that file");
        file = moved;
        path = file.c_str();
    }
    // Two drives with copies of one file would each write their own back
    // over the other's changes.
    if (std::string holder = driveHolding(hostfile::fileId(file), slot); !holder.empty()) {
        holder[0] = char(std::toupper(static_cast<unsigned char>(holder[0])));
        log.log("FDC", holder + " holds this image already: " + file);
        return false;
    }
    // A drive whose last disk is kept with its changes takes that file back
    // (the guest's bytes, not the file's) and no other.
    const bool takeBack = held[slot] && (held[slot]->path == file || (hostfile::fileId(file).valid &&
                                                                      hostfile::fileId(file) == hostfile::fileId(held[slot]->path)));
    if (held[slot] && !takeBack) {
        log.log("FDC", "Drive " + name + " takes no other disk yet: " + heldReason(slot));
        return false;
    }
    // What the guest wrote goes to the file of the disk it sees before
    // another disk takes its place (or the same file loads afresh); when it
    // cannot, the disk stays with its changes, for the user to make the file
    // writable and try again. During a change that disk is the one leaving:
    // the change goes on with the disk it was going to.
    FloppyDisk *seen = fdc->disk(slot);
    if (seen && seen->loaded && seen->modified && !seen->writeBack()) {
        log.log("FDC", changeUnderWay(slot) ? "Drive " + name + " takes no other disk yet: the changes to " +
                                                  seen->path + ", on its way out, cannot be saved: " +
                                                  seen->writeBackError
                                            : "Disk " + name + " stays in: its changes cannot be saved to " +
                                                  seen->path + ": " + seen->writeBackError);
        return false;
    }
    // A disk on its way in that holds changes (one taken back) is no less the user's.
    if (disk != seen && disk->loaded && disk->modified && !disk->writeBack()) {
        log.log("FDC", "Disk " + name + " stays in: its changes cannot be saved to " + disk->path + ": " +
                           disk->writeBackError);
        return false;
    }
    if (!changeUnderWay(slot) && heldADisk[slot]) beginChange(slot);
    bool ok = false;
    if (takeBack) {
        // The drive's own switch and options stay.
        const bool protect = disk->writeProtected, skip = disk->skipBootSector;
        disk->takeOver(*held[slot]);
        held[slot].reset();
        disk->writeProtected = protect;
        disk->skipBootSector = skip;
        ok = true;
        log.log("FDC", "Drive " + name + " takes back the kept disk " + disk->path + " with its changes");
    } else {
        ok = disk->load(path);
    }
    if (changeUnderWay(slot) && leaving[slot] && ok && sameImage(*disk, *leaving[slot])) {
        change->sameDiskAgain(slot);
    } else if (!changeUnderWay(slot)) {
        fdc->attachDisk(slot, disk);
        heldADisk[slot] = ok && osStarted;
    }
    if (!ok) return false;
    std::string line = "Disk " + name + " inserted: " + file;
    if (change->waiting(slot)) line += " (the drive keeps the disk TOS knows until the hand takes it out)";
    log.log("FDC", line);
    return true;
}

bool AtariST::ejectDisk(int slot)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    FloppyDisk *disk = drive(slot);
    if (!disk) return false;
    // The disk the guest sees could not be kept too once it has left.
    if (held[slot] && disk->loaded && fdc && fdc->disk(slot) == disk) {
        Logger::instance().log("FDC", std::string("Disk ") + driveName(slot) + " stays in: " + heldReason(slot));
        return false;
    }
    // Where the changes go from here is news, also when they fail as before.
    if (disk->loaded) writeBackFailures.askAfresh(disk->path);
    if (fdc && !changeUnderWay(slot) && heldADisk[slot] && disk->loaded) {
        // The changes go to the file at once, not only when TOS has seen the
        // disk go; the eject goes on when they cannot.
        if (disk->modified) disk->writeBack();
        beginChange(slot);
    }
    if (disk->loaded && disk->modified) {
        // Leaves at once: kept when its file cannot take the changes, unless
        // the drive keeps one or has one still to leave (which may need it).
        const bool canKeep = !held[slot] && !leaving[slot];
        if (!disk->writeBack(canKeep ? WriteBackFailures::Failure::held : WriteBackFailures::Failure::notSaved)) {
            if (!canKeep) {
                Logger::instance().log("FDC", std::string("Disk ") + driveName(slot) + " stays in: its changes cannot be saved to " +
                                                  disk->path + ": " + disk->writeBackError);
                return false;
            }
            std::unique_ptr<FloppyDisk> out(new FloppyDisk());
            out->failures = &writeBackFailures;
            out->takeOver(*disk);
            keep(slot, out);
        }
    }
    disk->eject();
    Logger::instance().log("FDC", std::string("Disk ") + driveName(slot) + " ejected");
    return true;
}

void AtariST::beginChange(int slot)
{
    FloppyDisk *disk = drive(slot);
    if (fdc->disk(slot) == disk && disk->loaded) {
        leaving[slot].reset(new FloppyDisk());
        leaving[slot]->failures = &writeBackFailures;
        leaving[slot]->takeOver(*disk);
    }
    fdc->attachDisk(slot, leaving[slot].get());
    change->begin(slot);
}

void AtariST::endChangesAtReset(const char *why)
{
    // TOS starts afresh with no buffers: a disk on its way in is there at once.
    change->reset(why);
    for (int slot = 0; slot < 2; slot++) heldADisk[slot] = drive(slot)->loaded;
}

void AtariST::resetInstruction()
{
    tosCalls.reset();
    endChangesAtReset(" (the ST reset)");
}

void AtariST::setWriteProtected(int slot, bool on)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (FloppyDisk *d : {drive(slot), leavingDisk(slot)})
        if (d && d->loaded) d->setWriteProtected(on);
}

void AtariST::leavingDiskGoes(int slot)
{
    letGo(slot, leaving[slot]);
    fdc->attachDisk(slot, nullptr);
}

void AtariST::newDiskIn(int slot, const std::string &why)
{
    FloppyDisk *disk = drive(slot);
    letGo(slot, leaving[slot]);
    fdc->attachDisk(slot, disk);
    if (disk->loaded) heldADisk[slot] = true;
    Logger::instance().log("FDC", (disk->loaded ? "Disk " + std::string(driveName(slot)) + " in the drive: " + disk->path
                                                : "Drive " + std::string(driveName(slot)) + " empty") +
                                      why);
}

void AtariST::setHddFirstDrive(std::uint16_t drive)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (hdd) hdd->setFirstDrive(drive);
    if (gemdos) gemdos->setDriveNumber(drive);
}

std::string AtariST::driveHolding(const hostfile::FileId &file, int exceptSlot) const
{
    if (!file.valid) return {};
    for (int slot = 0; slot < 2; slot++) {
        if (slot == exceptSlot) continue;
        for (const FloppyDisk *d : {drive(slot), leavingDisk(slot), heldDisk(slot)})
            if (d && d->loaded && hostfile::fileId(d->path) == file) return slot ? "drive B" : "drive A";
    }
    for (int unit = 0; unit < 2 && hdd; unit++)
        if (hdd->isLoaded(unit) && hdd->unit(unit).id == file) return unit ? "drive D" : "drive C";
    if (acsi && acsi->imageId() == file) return "the ACSI disk";
    return {};
}

} // namespace zelvor
