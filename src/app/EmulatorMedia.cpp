// Media: the commands that change them, their remembered paths, and the
// restore at start-up in a fixed order. A remembered medium is the absolute
// path of the file; one that no longer exists is not restored and its key
// stays, as an unresolvable reference does. What the restore refuses is told
// as the same refusal from the menus is, once the window is up.
#include "AtariSTEmulator.h"

#include "EmulatorStatus.h"
#include "HostPath.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace zelvor::app {

namespace {

// What saving and restoring need to know of one medium, so that saveBookmark() and
// resolveBookmark() work the same for both drives, the cartridge and the ACSI image. The TOS ROM
// and the shared folder have no entry: their own methods read and write their keys.
struct Medium {
    const char *key;
    const char *lower; // "disk A"
    const char *upper; // "Disk A"
    const char *loader; // "loadLastDiskA"
    const char *refusal; // the command's words for a refused file, %1 its name
};

// The refusal keeps its %1 until refused() or tellGone() puts the file's name in, so each of these
// texts needs that one placeholder.
constexpr Medium kDiskA{settings::kDiskABookmark, "disk A", "Disk A", "loadLastDiskA", "Could not insert \"%1\" in drive A"};
constexpr Medium kDiskB{settings::kDiskBBookmark, "disk B", "Disk B", "loadLastDiskB", "Could not insert \"%1\" in drive B"};
constexpr Medium kCartridge{settings::kCartridgeBookmark, "cartridge", "Cartridge", "loadLastCartridge",
                            "Could not load \"%1\" as the cartridge"};
constexpr Medium kACSI{settings::kACSIBookmark, "ACSI", "ACSI", "loadLastACSI", "Could not mount \"%1\" as the ACSI hard disk"};
// Shared by loadROM() and loadLastTOS(), so that a ROM refused from a menu and one refused at
// start-up read alike.
constexpr const char *kTOSRefusal = "Could not load \"%1\" as the TOS ROM";

// For messages: /st/game.st gives game.st. Comparing and storing use the whole path, since two
// folders can hold files of the same name.
QString fileName(const QString &path) { return QFileInfo(path).fileName(); }
// The form a path is remembered in: absolute, without "." or "..".
QString absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
// Reads the text as UTF-8, whatever the name suggests; plain ASCII comes out the same either way.
QString latin(const char *text) { return QString::fromUtf8(text); }

// Stores the absolute path of a chosen medium under its key.
void saveBookmark(const Medium &m, const QString &path, const char *caller)
{
    status(latin(caller) + QStringLiteral("() called for: ") + path);
    // Callers may pass the path as the user chose it or already in absolute form; a second pass
    // changes nothing.
    const QString stored = absolute(path);
    // An empty value under the key would read as no medium at all in resolveBookmark(), so it is
    // not written.
    if (stored.isEmpty()) {
        status(QStringLiteral("Error saving %1 bookmark: empty path").arg(latin(m.lower)));
        return;
    }
    // A failed write is told on the status line and nothing more: the medium stays in the machine,
    // and just its return at the next start is at stake.
    if (!settings::writePath(m.key, stored)) {
        status(QStringLiteral("Error saving %1 bookmark: %2").arg(latin(m.lower), settings::storeProblem()));
        return;
    }
    status(QStringLiteral("%1 bookmark saved: %2 bytes").arg(latin(m.upper)).arg(hostpath::toHost(stored).size()));
}

// A remembered file that is gone, told at the top of the window (once it is
// up) with the words of the command that would have taken it.
void tellGone(AtariSTEmulator *model, const char *refusal, const QString &path)
{
    // The two arg() calls work on separate strings: the first fills the refusal, the second the
    // literal after the plus sign. A file name that contains "%1" is therefore not filled in again
    // with the path.
    const QString line = latin(refusal).arg(fileName(path)) +
                         QStringLiteral(": the file remembered from the last run no longer exists (%1)").arg(path);
    status(line);
    emit model->mediumRefused(line);
}

// The remembered path of a medium when its file is still there; else empty,
// with the line that says why. A file that is there but is no image the
// drive takes (a named pipe, a folder) is left to its command, which refuses
// it with the reason.
QString resolveBookmark(AtariSTEmulator *model, const Medium &m)
{
    status(latin(m.loader) + QStringLiteral("() called"));
    const QString path = settings::readPath(m.key);
    if (path.isEmpty()) {
        status(QStringLiteral("No bookmark data found for ") + latin(m.lower));
        return {};
    }
    status(QStringLiteral("Found bookmark data for %1: %2 bytes").arg(latin(m.lower)).arg(hostpath::toHost(path).size()));
    // The key is left alone here, so a file that comes back, say on a disk plugged in later, is
    // restored at a later start.
    if (!hostpath::exists(path)) {
        status(QStringLiteral("Error loading %1 bookmark: file no longer exists: %2").arg(latin(m.lower), path));
        tellGone(model, m.refusal, path);
        return {};
    }
    status(QStringLiteral("Resolved URL: ") + path + QStringLiteral(", isStale: false"));
    return path;
}

} // namespace

// The message has %1 for the file's name; the core's reason follows it.
void AtariSTEmulator::refused(const QString &message, const QString &path)
{
    // The reason comes from the core, so without a machine there is nothing to tell.
    if (!machine) return;
    // Zeroed, so that a call that writes nothing leaves an empty reason, which gets the general
    // words below.
    char text[256] = {};
    atarist_get_refusal(machine, text, sizeof text);
    // For the path /st/game.st, "cannot open: /st/game.st" becomes "cannot open". The suffix with
    // the colon is tried first; the one with just a space would match too and leave "cannot open:"
    // with its colon.
    QString reason = hostpath::fromHost(text);
    // The core's line may end in the path, which the message names already.
    for (const QString &suffix : {QStringLiteral(": ") + path, QStringLiteral(" ") + path})
        if (reason.endsWith(suffix)) reason.chop(suffix.size());
    if (reason.isEmpty()) reason = QStringLiteral("the file was refused");
    // Goes through tellWriteBackFailures() so that write-back failures the same command caused
    // appear in one message with the refusal, and one the refusal already states is not told
    // twice.
    tellWriteBackFailures(message.arg(fileName(path)) + QStringLiteral(": ") + reason);
}

// Empties the core's list: it asks until the core has no more to give. An entry taken here does
// not turn up in a later call, so the caller has to tell it or act on it.
QList<AtariSTEmulator::DiskWriteBack> AtariSTEmulator::takeWriteBackFailures()
{
    QList<DiskWriteBack> list;
    if (!machine) return list;
    // Large for a stack: one is reused for every failure.
    auto f = std::make_unique<atarist_write_back_failure>();
    // The braces fill DiskWriteBack by position: path, reason, kept file, kind. A change to the
    // order of its members must be followed here.
    while (atarist_take_write_back_failure(machine, f.get()))
        list.append({hostpath::fromHost(f->path), hostpath::fromHost(f->reason), hostpath::fromHost(f->kept), f->kind});
    return list;
}

// Gives 0 for drive A, 1 for drive B and -1 when neither holds the file. Both sides are in the
// form absolute() makes, so /st/./a.st finds /st/a.st. Symbolic links are not resolved: two names
// for one file count as two files.
int AtariSTEmulator::driveHolding(const QString &path) const
{
    const QString file = absolute(path);
    if (diskAIn && diskAFile == file) return 0;
    if (diskBIn && diskBFile == file) return 1;
    return -1;
}

namespace {

// Whether the kept file is in the image's own folder: /st/a.st and /st/a-1.st are beside each
// other, /st/a.st and /data/a.st are not. Just the paths are compared.
bool besideIt(const AtariSTEmulator::DiskWriteBack &f)
{
    return QFileInfo(f.kept).absolutePath() == QFileInfo(f.path).absolutePath();
}

} // namespace

// Says where a failure's changes went, with full paths where describe() mostly gives names. It
// needs a failure with a kept file, and it changes nothing: the drive and toldFailures stay as
// they are. All strings go in with a single arg() call, so a path that itself contains "%2" comes
// through unaltered.
QString AtariSTEmulator::keptText(const DiskWriteBack &f)
{
    if (f.kind == ATARIST_WRITE_BACK_CHANGED_ON_HOST)
        return QStringLiteral("%1 was changed on the host while it was in a drive: it is left as it is, and the "
                              "machine's changes are saved %2 as %3")
            .arg(f.path, besideIt(f) ? QStringLiteral("beside it") : QStringLiteral("instead"), f.kept);
    return QStringLiteral("%1 cannot take the machine's changes (%2): it is left as it is, and they are saved as %3")
        .arg(f.path, f.reason, f.kept);
}

// Makes one sentence from the failures, with the steps in the order of the list. A reason with
// "(Permission denied)" and then one with "(No space left on device)" give "Make the file and its
// folder writable, or free some space on its disk, then try again."
QString AtariSTEmulator::advice(const QList<DiskWriteBack> &failures)
{
    // Only what fits the reasons given: the system's error ends each one.
    // The image's own, not the data folders' after it.
    QStringList steps;
    // Two disks that fail for the same cause give one step, not the same words twice.
    auto add = [&](const QString &step) {
        if (!steps.contains(step)) steps << step;
    };
    for (const DiskWriteBack &f : failures) {
        // section() gives the text before the first separator, or the whole reason when the
        // separator is not in it. "... (Permission denied); no data folder takes them: ... (No
        // space left on device)" therefore yields the step about permissions alone.
        const QString r = f.reason.section(QLatin1String("; no data folder takes them"), 0, 0);
        // The match is on the English text of the system's errors, brackets included. A reason
        // worded in another way falls through to the last step, which fits whatever the cause is.
        if (r.contains(QLatin1String("(No such file or directory)")) || r.contains(QLatin1String("(Not a directory)")))
            add(QStringLiteral("put the image's folder back where it was"));
        else if (r.contains(QLatin1String("(No space left on device)")) || r.contains(QLatin1String("(Disk quota exceeded)")) ||
                 r.contains(QLatin1String("(File too large)")))
            add(QStringLiteral("free some space on its disk"));
        else if (r.contains(QLatin1String("(Permission denied)")) || r.contains(QLatin1String("(Operation not permitted)")) ||
                 r.contains(QLatin1String("(Read-only file system)")))
            add(QStringLiteral("make the file and its folder writable"));
        else add(QStringLiteral("check the disk the image is on"));
    }
    // Without failures there is no advice, and text[0] below needs a string with at least one
    // character.
    if (steps.isEmpty()) return {};
    QString text = steps.join(QStringLiteral(", or "));
    text[0] = text[0].toUpper();
    return text + QStringLiteral(", then try again.");
}

// The drive (0 A, 1 B; none when negative) goes on with the file that holds
// the machine's version, and so does the next start.
void AtariSTEmulator::followKeptFile(int drive, const QString &file)
{
    // driveHolding() gives -1 when the disk has left its drive; then neither a drive's path nor a
    // remembered one may change, as they belong to other disks.
    if (drive < 0) return;
    const QString kept = absolute(file);
    // driveHolding() finds a disk by this path, so it has to move along with the file, or later
    // failures of the kept file would be told as those of a disk that is in no drive.
    publish(this, drive == 0 ? diskAFile : diskBFile, kept,
            drive == 0 ? &AtariSTEmulator::diskAPathChanged : &AtariSTEmulator::diskBPathChanged);
    settings::writePath(drive == 0 ? kDiskA.key : kDiskB.key, kept);
}

namespace {

// A reason that says the image's folder is gone.
bool folderGone(const QString &reason) { return reason.startsWith(QLatin1String("its folder is gone")); }

} // namespace

QString AtariSTEmulator::describe(const DiskWriteBack &f)
{
    // Looked up before followKeptFile() runs, which changes the path it is found by. The letter
    // reads B for a disk in no drive too, so the branches that print it deal with a negative drive
    // first.
    const int drive = driveHolding(f.path);
    const QString name = fileName(f.path), where = drive == 0 ? QStringLiteral("A") : QStringLiteral("B");
    if (f.kind == ATARIST_WRITE_BACK_SAVED) {
        // The matter is closed, so the told reason is forgotten: should the same file fail again
        // later for the same reason, that is news and is told.
        toldFailures.remove(f.path);
        return QStringLiteral("The changes to \"%1\" are saved in it at last").arg(name);
    }
    // As the quit's question says it: what brings the folder back saves them.
    const QString untilBack =
        folderGone(f.reason) ? QStringLiteral(" once the image's folder is back where it was") : QString();
    // A kept file settles the failure whatever its kind: the changes are on the host, though under
    // another name, and nothing is tried again.
    if (!f.kept.isEmpty()) {
        toldFailures.remove(f.path);
        const QString line =
            f.kind == ATARIST_WRITE_BACK_CHANGED_ON_HOST
                ? QStringLiteral("\"%1\" was changed on the host while it was in a drive: it is left as it is, and "
                                 "the machine's changes are saved %2")
                      .arg(name, besideIt(f) ? QStringLiteral("beside it as \"%1\"").arg(fileName(f.kept))
                                             : QStringLiteral("as \"%1\"").arg(f.kept))
                : QStringLiteral("\"%1\" cannot take the machine's changes: %2; it is left as it is, and they are "
                                 "saved as \"%3\"")
                      .arg(name, f.reason, f.kept);
        // The disk is in neither drive, so no drive has to follow the kept file and the line is
        // complete without a letter.
        if (drive < 0) return line;
        followKeptFile(drive, f.kept);
        return line + QStringLiteral(", which drive %1 now holds").arg(where);
    }
    if (f.kind == ATARIST_WRITE_BACK_LOST) {
        toldFailures.remove(f.path);
        return QStringLiteral("The changes to \"%1\" were lost: %2").arg(name, f.reason);
    }
    // A write-back of held changes is tried again after every idle spell
    // and when a change ends: told once while the reason stays.
    if (auto told = toldFailures.constFind(f.path); told != toldFailures.constEnd() && *told == f.reason) return {};
    // Holds just the last reason for each path. "Permission denied" twice in a row is told once;
    // if "No space left on device" follows it is told, and "Permission denied" after that is told
    // again.
    toldFailures.insert(f.path, f.reason);
    if (f.kind == ATARIST_WRITE_BACK_HELD)
        return QStringLiteral("The changes to \"%1\" could not be saved as it left the drive: %2; the machine keeps "
                              "them and tries again%3")
            .arg(name, f.reason, untilBack);
    // A disk that is in neither drive cannot be named by its drive, so this text leaves the letter
    // out.
    if (drive < 0)
        return QStringLiteral("The changes to \"%1\" could not be saved yet: %2; the machine keeps them and tries "
                              "again once TOS has seen the disk go")
            .arg(name, f.reason);
    // The last part is empty unless the folder is gone. Then the line ends in "they stay in the
    // drive, and the machine saves them once the image's folder is back where it was".
    return QStringLiteral("The changes to \"%1\" in drive %2 could not be saved: %3; they stay in the drive%4")
        .arg(name, where, f.reason,
             folderGone(f.reason) ? QStringLiteral(", and the machine saves them") + untilBack : QString());
}

// Tells everything the core has gathered since the last call, after the caller's own line if it
// has one. The commands call it last, when the model already shows the drives as they now are,
// because describe() reads that state.
void AtariSTEmulator::tellWriteBackFailures(const QString &first)
{
    QStringList lines;
    if (!first.isEmpty()) lines << first;
    for (const DiskWriteBack &f : takeWriteBackFailures()) {
        // A change refused for this very failure says it already.
        if (f.kind == ATARIST_WRITE_BACK_NOT_SAVED && !first.isEmpty() && first.contains(f.path) &&
            first.contains(f.reason)) {
            // Counted as told, so that the next try that fails for the same reason stays silent in
            // describe().
            toldFailures.insert(f.path, f.reason);
            continue;
        }
        const QString line = describe(f);
        // An empty line is a failure that was told before and has not changed.
        if (line.isEmpty()) continue;
        status(line);
        lines << line;
    }
    // One signal carries all the lines, so that several failures make one message; with nothing to
    // tell there is no signal.
    if (!lines.isEmpty()) emit mediumRefused(lines.join(QLatin1Char('\n')));
}

// Writes the disks back before a quit and returns what is still not in its own file; an empty list
// means nothing is outstanding. It shows nothing itself: the caller has the list to put into
// words. The emulation is stopped first and is not started again here, which matters if the quit
// is called off.
QList<AtariSTEmulator::DiskWriteBack> AtariSTEmulator::writeBackForQuit(QuitStep step)
{
    stop();
    // A quit in the middle of the guest's disk work would save half of it.
    if (machine && step != QuitStep::asking) atarist_finish_disk_work(machine);
    // The last chance has a call of its own in the core; the other steps use the ordinary
    // write-back, which can be repeated.
    if (machine) step == QuitStep::lastChance ? atarist_write_back_disks_last(machine) : atarist_write_back_disks(machine);
    // A file failed before and again now is one entry: the last word on it.
    QList<DiskWriteBack> list;
    for (const DiskWriteBack &f : takeWriteBackFailures()) {
        // Done before the test for a saved file, so that a success also clears the older failure:
        // held and then saved for the same path leaves no entry. Entries with a kept file stay,
        // since they say where changes have gone.
        list.removeIf([&](const DiskWriteBack &o) { return o.path == f.path && o.kept.isEmpty(); });
        if (f.kind == ATARIST_WRITE_BACK_SAVED) continue;
        list.append(f);
        // The remembered disk becomes the file that holds the machine's version.
        if (!f.kept.isEmpty()) followKeptFile(driveHolding(f.path), f.kept);
    }
    return list;
}

// Puts a ROM in and remembers it, but does not reset the machine: that is the caller's part, as in
// applyAutomation(), which calls hardReset() after a success. A refused ROM leaves the remembered
// path and tosFile as they were.
bool AtariSTEmulator::loadROM(const QString &path)
{
    status(QStringLiteral("loadROM(url:) called for: ") + path);
    if (!machine) {
        status(QStringLiteral("loadROM: handle is nil"));
        return false;
    }
    const bool ok = atarist_load_rom(machine, hostpath::toHost(path).constData());
    // Only a ROM the core accepted replaces the remembered one.
    if (!ok) refused(latin(kTOSRefusal), path);
    if (ok) {
        status(QStringLiteral("saveTOSBookmark() called for: ") + path);
        const QString stored = absolute(path);
        if (settings::writePath(settings::kTOSBookmark, stored))
            status(QStringLiteral("saveTOSBookmark: Bookmark saved: %1 bytes").arg(hostpath::toHost(stored).size()));
        else status(QStringLiteral("saveTOSBookmark: Error: ") + settings::storeProblem());
        // Done even when the path could not be stored: tosFile says what is in the machine now,
        // not what the next start will find.
        publish(this, tosFile, stored, &AtariSTEmulator::tosPathChanged);
    }
    status(QStringLiteral("loadROM: atarist_load_rom returned ") + yesNo(ok));
    return ok;
}

// Drive 0 is A, and any other number is taken as B. On success the drive's path, its inserted
// state and the remembered disk all follow what the core really took, which need not be the path
// asked for.
bool AtariSTEmulator::insertDisk(int drive, const QString &path)
{
    const QString letter = drive == 0 ? QStringLiteral("A") : QStringLiteral("B");
    status(QStringLiteral("insertDisk%1() called for: ").arg(letter) + path);
    if (!machine) {
        status(QStringLiteral("insertDisk%1: handle is nil").arg(letter));
        return false;
    }
    const QByteArray p = hostpath::toHost(path);
    const bool ok = drive == 0 ? atarist_insert_disk_a(machine, p.constData()) : atarist_insert_disk_b(machine, p.constData());
    if (!ok) {
        status(QStringLiteral("Failed to insert disk %1: ").arg(letter) + fileName(path));
        refused(latin((drive == 0 ? kDiskA : kDiskB).refusal), path);
        // A refused file may have taken the old disk's place, which leaves
        // the drive empty; a refused change leaves the old disk in.
        const bool shown = drive == 0 ? diskAIn : diskBIn;
        // The model's view is compared with the core's. If the old disk is gone, showDriveEmpty()
        // also forgets it for the next start. If no disk was shown before, it is not called and
        // the remembered path stays, so an image refused at start-up is tried again next time.
        const bool stillIn = drive == 0 ? atarist_disk_a_inserted(machine) : atarist_disk_b_inserted(machine);
        if (shown && !stillIn) showDriveEmpty(drive);
        return false;
    }
    // The drive may have taken the file this image's changes moved to.
    std::unique_ptr<char[]> file(new char[4096]);
    atarist_get_disk_file(machine, drive, file.get(), 4096);
    const QString taken = hostpath::fromHost(file.get());
    // An empty answer from the core means falling back on the path asked for. If a.st was changed
    // and its changes went to a-1.st, asking for a.st gives a-1.st here; the user is told, and
    // a-1.st is what gets remembered.
    const QString stored = absolute(taken.isEmpty() ? path : taken);
    if (stored != absolute(path)) {
        const QString line = QStringLiteral("\"%1\" goes in as \"%2\", which holds the changes made to it in this run")
                                 .arg(fileName(path), stored);
        status(line);
        emit mediumRefused(line);
    }
    // A disk that has just gone in starts afresh: a reason told during an earlier stay must not
    // silence the same failure now.
    toldFailures.remove(stored);
    if (drive == 0) {
        // The path is set before the inserted state, so that whoever reacts to the second change
        // finds the new path, not the old one.
        publish(this, diskAFile, stored, &AtariSTEmulator::diskAPathChanged);
        publish(this, diskAIn, true, &AtariSTEmulator::diskAInsertedChanged);
        saveBookmark(kDiskA, stored, "saveDiskABookmark");
        status(QStringLiteral("Disk A inserted successfully: ") + fileName(path));
    } else {
        publish(this, diskBFile, stored, &AtariSTEmulator::diskBPathChanged);
        publish(this, diskBIn, true, &AtariSTEmulator::diskBInsertedChanged);
        saveBookmark(kDiskB, stored, "saveDiskBBookmark");
        status(QStringLiteral("Disk B inserted: ") + fileName(path));
    }
    // The disk it took the place of may not have gone back to its file.
    tellWriteBackFailures();
    return true;
}

bool AtariSTEmulator::insertDiskA(const QString &path) { return insertDisk(0, path); }
bool AtariSTEmulator::insertDiskB(const QString &path) { return insertDisk(1, path); }

// The core may keep the disk in, so its own answer after the eject, not the request, decides
// whether the drive is shown as empty.
void AtariSTEmulator::ejectDisk(int drive)
{
    if (!machine) return;
    drive == 0 ? atarist_eject_disk_a(machine) : atarist_eject_disk_b(machine);
    // Refused while the drive's last disk is kept with changes not yet saved.
    if (drive == 0 ? atarist_disk_a_inserted(machine) : atarist_disk_b_inserted(machine)) {
        // The drive is unchanged at this point, so its path still names the disk that would not
        // go.
        refused(drive == 0 ? QStringLiteral("Could not eject \"%1\" from drive A")
                           : QStringLiteral("Could not eject \"%1\" from drive B"),
                drive == 0 ? diskAFile : diskBFile);
        return;
    }
    // Comes before tellWriteBackFailures(): with the path cleared, describe() finds the disk in no
    // drive and words the failure that way. With its told reason forgotten, a failure already told
    // while it was in the drive is told once more.
    showDriveEmpty(drive);
    status(drive == 0 ? QStringLiteral("Disk A ejected") : QStringLiteral("Disk B ejected"));
    // The disk's changes may not have reached its file: say where they are.
    tellWriteBackFailures();
}

// Brings the model and the settings in line with a drive the core has already emptied; it does not
// touch the core. The told reason goes first, because it is filed under the path that is cleared
// next.
void AtariSTEmulator::showDriveEmpty(int drive)
{
    // What becomes of the disk's changes from here on is news.
    toldFailures.remove(drive == 0 ? diskAFile : diskBFile);
    if (drive == 0) {
        publish(this, diskAFile, QString(), &AtariSTEmulator::diskAPathChanged);
        publish(this, diskAIn, false, &AtariSTEmulator::diskAInsertedChanged);
    } else {
        publish(this, diskBFile, QString(), &AtariSTEmulator::diskBPathChanged);
        publish(this, diskBIn, false, &AtariSTEmulator::diskBInsertedChanged);
    }
    // Turns the indicator off now and deletes its timer, instead of leaving it on for the rest of
    // its second.
    showActivity(drive, DiskActivity::idle);
    settings::remove(drive == 0 ? settings::kDiskABookmark : settings::kDiskBBookmark);
}

void AtariSTEmulator::ejectDiskA() { ejectDisk(0); }
void AtariSTEmulator::ejectDiskB() { ejectDisk(1); }

// With saveBookmarkToo false the cartridge is for this run, and the remembered one stays as it is.
bool AtariSTEmulator::loadCartridge(const QString &path, bool saveBookmarkToo)
{
    status(QStringLiteral("loadCartridge() called for: ") + path);
    if (!machine) {
        status(QStringLiteral("loadCartridge: handle is nil"));
        return false;
    }
    if (!atarist_load_cartridge(machine, hostpath::toHost(path).constData())) {
        status(QStringLiteral("Failed to load cartridge: ") + fileName(path));
        refused(latin(kCartridge.refusal), path);
        return false;
    }
    publish(this, cartridgeFile, absolute(path), &AtariSTEmulator::cartridgePathChanged);
    publish(this, cartridgeIn, true, &AtariSTEmulator::cartridgeInsertedChanged);
    if (saveBookmarkToo) saveBookmark(kCartridge, path, "saveCartridgeBookmark");
    status(QStringLiteral("Cartridge loaded: ") + fileName(path));
    // An external cartridge takes the port the folder's driver needs, so a folder in use is told
    // as blocked. This has to follow the change of cartridgeIn, which sharedFolderBlocker() reads.
    // At start-up the folder is restored after the cartridge, and loadLastSharedFolder() tells it
    // then.
    if (sharedFolderOn && !sharedFolder.isEmpty()) tellSharedFolderBlocked();
    return true;
}

// Leaves the port empty: the built-in driver is not put back here, and sharedFolderBlocker() has
// its own words for that state.
void AtariSTEmulator::ejectCartridge()
{
    if (!machine) return;
    atarist_eject_cartridge(machine);
    publish(this, cartridgeFile, QString(), &AtariSTEmulator::cartridgePathChanged);
    publish(this, cartridgeIn, false, &AtariSTEmulator::cartridgeInsertedChanged);
    settings::remove(settings::kCartridgeBookmark);
    status(QStringLiteral("Cartridge ejected"));
}

void AtariSTEmulator::installBuiltinHDDDriver()
{
    if (!machine) {
        status(QStringLiteral("installBuiltinHDDDriver: handle is nil"));
        return;
    }
    // cartridgeIn and cartridgeFile stay untouched, which is how sharedFolderBlocker() tells the
    // driver from an external cartridge: the port is filled, yet cartridgeIn is false.
    atarist_install_hdd_driver(machine);
    status(QStringLiteral("Built-in HDD driver installed"));
}

// Mounts and remembers the image, but neither switches ACSI on nor resets the machine;
// useACSIImage() adds both. The restore at start-up uses this one, so a stored "off" is respected.
bool AtariSTEmulator::mountACSIImage(const QString &path)
{
    status(QStringLiteral("mountACSIImage() called: ") + path);
    if (!machine) {
        status(QStringLiteral("mountACSIImage: handle is nil"));
        return false;
    }
    if (!atarist_acsi_mount(machine, hostpath::toHost(path).constData())) {
        status(QStringLiteral("Failed to mount ACSI: ") + fileName(path));
        refused(latin(kACSI.refusal), path);
        return false;
    }
    publish(this, acsiFile, absolute(path), &AtariSTEmulator::acsiPathChanged);
    status(QStringLiteral("ACSI mounted: ") + fileName(path));
    // Read-only still counts as mounted: the image is remembered and the result is true, with a
    // message so that failing writes in the ST do not come as a surprise.
    if (atarist_acsi_read_only(machine)) {
        const QString line = QStringLiteral("\"%1\" is mounted read-only, Korvalden may not write it: the ST's writes "
                                            "to the ACSI hard disk fail").arg(fileName(path));
        status(line);
        emit mediumRefused(line);
    }
    saveBookmark(kACSI, path, "saveACSIBookmark");
    updateHDDFirstDrive();
    return true;
}

bool AtariSTEmulator::useACSIImage(const QString &path)
{
    // The mount goes first, so a refused image changes neither the switch nor the running machine.
    // The reset goes last, when the image, the switch and the first drive letter are in place for
    // the boot.
    if (!mountACSIImage(path)) return false;
    if (!acsiOn) setACSIEnabled(true);
    hardReset();
    return true;
}

// The switch acsiOn keeps its value, so an image mounted later is in use at once if ACSI was on.
void AtariSTEmulator::unmountACSI()
{
    if (!machine) return;
    atarist_acsi_unmount(machine);
    publish(this, acsiFile, QString(), &AtariSTEmulator::acsiPathChanged);
    settings::remove(settings::kACSIBookmark);
    status(QStringLiteral("ACSI unmounted and bookmark cleared"));
    updateHDDFirstDrive();
}

void AtariSTEmulator::setACSIEnabled(bool on)
{
    // Without a machine the choice is still shown and stored; the core has to have it before
    // updateHDDFirstDrive(), which asks the core and not acsiOn.
    if (machine) atarist_set_acsi_enabled(machine, on);
    publish(this, acsiOn, on, &AtariSTEmulator::acsiEnabledChanged);
    settings::write(settings::kACSIEnabled, on);
    status(QStringLiteral("ACSI enabled: ") + yesNo(on));
    updateHDDFirstDrive();
}

// The letter depends on two things, an image being mounted and ACSI being on, so each method that
// changes one of them calls this afterwards. With both true the index is 3, and 'A' + 3 is D,
// which leaves C to the ACSI disk; otherwise it is 2, C.
void AtariSTEmulator::updateHDDFirstDrive()
{
    if (!machine) return;
    const bool acsiActive = atarist_acsi_mounted(machine) && atarist_get_acsi_enabled(machine);
    const int first = acsiActive ? 3 : 2;
    atarist_set_hdd_first_drive(machine, first);
    status(QStringLiteral("HDD first drive auto-set to %1 (ACSI active: %2)").arg(QChar('A' + first)).arg(yesNo(acsiActive)));
}

void AtariSTEmulator::setSharedFolderEnabled(bool on)
{
    publish(this, sharedFolderOn, on, &AtariSTEmulator::sharedFolderEnabledChanged);
    settings::write(settings::kSharedFolderEnabled, on);
    if (machine) atarist_set_shared_folder_enabled(machine, on);
    status(QStringLiteral("Shared folder ") + (on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
}

// Chooses the folder but does not switch sharing on: that is left to setSharedFolderEnabled().
void AtariSTEmulator::setSharedFolder(const QString &path)
{
    const QString stored = absolute(path);
    publish(this, sharedFolder, stored, &AtariSTEmulator::sharedFolderPathChanged);
    settings::writePath(settings::kSharedFolderBookmark, stored);
    if (machine) atarist_set_shared_folder(machine, hostpath::toHost(stored).constData());
    status(QStringLiteral("Shared folder set: ") + stored);
}

// Takes back both the folder and the switch, in the model, the settings and the core, so a folder
// chosen later is not served until sharing is switched on again.
void AtariSTEmulator::clearSharedFolder()
{
    publish(this, sharedFolder, QString(), &AtariSTEmulator::sharedFolderPathChanged);
    publish(this, sharedFolderOn, false, &AtariSTEmulator::sharedFolderEnabledChanged);
    settings::remove(settings::kSharedFolderBookmark);
    settings::write(settings::kSharedFolderEnabled, false);
    if (machine) {
        atarist_set_shared_folder(machine, nullptr);
        atarist_set_shared_folder_enabled(machine, false);
    }
    status(QStringLiteral("Shared folder cleared"));
}

// Gives the reason the cartridge port keeps the folder from being served, as the second half of a
// sentence that tellSharedFolderBlocked() begins. Empty means the port is no obstacle, not that
// the folder is served: without a machine it is empty too, and sharedFolderServed() checks the
// rest. The external cartridge is tested first, because the core reports a filled port for it as
// well.
QString AtariSTEmulator::sharedFolderBlocker() const
{
    if (!machine) return {};
    if (cartridgeIn)
        return QStringLiteral("an external cartridge is loaded, and the folder needs the built-in hard-disk driver in "
                              "the cartridge port (eject the cartridge under File > Cartridge, then quit and start "
                              "Korvalden again)");
    // What the port holds, if not the external cartridge, is the driver.
    if (atarist_has_cartridge(machine)) return {};
    if (driverDisabled)
        return QStringLiteral("the built-in hard-disk driver it needs is turned off (the setting %1)")
            .arg(latin(settings::kHDDDriverDisabled.key));
    // What remains is an empty port with the driver allowed; loadLastCartridge() installs the
    // driver at the next start, since ejecting also removed the remembered cartridge.
    return QStringLiteral("the cartridge port is empty since the cartridge was ejected; the built-in hard-disk driver "
                          "the folder needs is back at the next start");
}

bool AtariSTEmulator::sharedFolderServed() const
{
    return machine && sharedFolderOn && !sharedFolder.isEmpty() && sharedFolderBlocker().isEmpty();
}

// Does not look at whether sharing is on: its callers check that first, so that a folder nobody
// wants served causes no message.
void AtariSTEmulator::tellSharedFolderBlocked()
{
    const QString why = sharedFolderBlocker();
    if (why.isEmpty()) return;
    const QString line = QStringLiteral("The shared folder is not mapped as a drive: ") + why;
    status(line);
    atarist_log_message("GEMDOS", line.toUtf8().constData());
    emit mediumRefused(line);
}

// Forgets the ROM for the next start; the machine is not touched and keeps the one it has.
void AtariSTEmulator::clearTOSBookmark()
{
    settings::remove(settings::kTOSBookmark);
    publish(this, tosFile, QString(), &AtariSTEmulator::tosPathChanged);
    status(QStringLiteral("TOS bookmark cleared"));
}

void AtariSTEmulator::addBreakpoint(quint32 address)
{
    if (!machine) return;
    atarist_add_breakpoint(machine, address);
    // Eight hexadecimal digits with leading zeros: 0xFC0000 is written as 0x00FC0000.
    status(QString::asprintf("Breakpoint added at 0x%08X", unsigned(address)));
}

QList<quint32> AtariSTEmulator::breakpoints() const
{
    QList<quint32> list;
    if (!machine) return list;
    const int n = atarist_breakpoint_count(machine);
    for (int i = 0; i < n; i++) list.append(atarist_get_breakpoint(machine, i));
    return list;
}

// Restore at start-up: cartridge (else the built-in driver), ACSI image,
// host folder, first hard-disk letter, TOS ROM, disk A, disk B. Each step
// stands alone; a failure leaves that medium empty.
void AtariSTEmulator::loadMedia()
{
    // Before the shared folder, because the warning about a blocked folder depends on what is in
    // the cartridge port.
    loadLastCartridge();
    loadLastACSI();
    loadLastSharedFolder();
    // mountACSIImage() has set the letter already if an image went in; this call covers a start
    // without one, where nothing else would.
    updateHDDFirstDrive();
    // A restored ROM resets the machine, so it follows the port, the hard disk and the folder,
    // which are then there when it boots. The floppies go in after that reset.
    loadLastTOS();
    loadLastDisk(0);
    loadLastDisk(1);
}

void AtariSTEmulator::loadLastCartridge()
{
    const QString path = resolveBookmark(this, kCartridge);
    if (!path.isEmpty()) {
        // A cartridge that is gone or refused does not end the method: it goes on to the built-in
        // driver, so the port is not left empty unless the driver is turned off.
        if (loadCartridge(path, true)) {
            status(QStringLiteral("loadLastCartridge: External cartridge loaded successfully"));
            return;
        }
        status(QStringLiteral("loadLastCartridge: Failed to load external cartridge"));
    }
    if (driverDisabled) {
        status(QStringLiteral("loadLastCartridge: Korvalden HDD driver disabled by preference"));
        return;
    }
    status(QStringLiteral("loadLastCartridge: Installing built-in HDD driver"));
    installBuiltinHDDDriver();
}

void AtariSTEmulator::loadLastACSI()
{
    const QString path = resolveBookmark(this, kACSI);
    if (path.isEmpty()) return;
    if (mountACSIImage(path)) status(QStringLiteral("ACSI restored: ") + fileName(path));
    else status(QStringLiteral("Failed to restore ACSI"));
}

void AtariSTEmulator::loadLastSharedFolder()
{
    sharedFolderOn = settings::read(settings::kSharedFolderEnabled);
    if (machine) atarist_set_shared_folder_enabled(machine, sharedFolderOn);
    const QString path = settings::readPath(settings::kSharedFolderBookmark);
    if (path.isEmpty()) return;
    // A path that is no longer a folder leaves sharedFolder empty, so sharedFolderServed() is
    // false, while the stored path and switch stay for a later start.
    if (!hostpath::isDir(path)) {
        status(QStringLiteral("Shared folder no longer exists: ") + path);
        // Only a folder the machine was to serve is missed.
        if (sharedFolderOn) {
            const QString line = QStringLiteral("The shared folder \"%1\" is not mapped as a drive: %2 (%3)")
                                     .arg(QFileInfo(path).fileName(),
                                          hostpath::exists(path) ? QStringLiteral("it is no longer a folder")
                                                                 : QStringLiteral("it no longer exists"),
                                          path);
            status(line);
            emit mediumRefused(line);
        }
        return;
    }
    sharedFolder = path;
    if (machine) atarist_set_shared_folder(machine, hostpath::toHost(path).constData());
    status(QStringLiteral("Shared folder restored: ") + path);
    if (sharedFolderOn) tellSharedFolderBlocked();
}

void AtariSTEmulator::loadLastTOS()
{
    status(QStringLiteral("loadLastTOS() called"));
    const QString path = settings::readPath(settings::kTOSBookmark);
    // Becomes true in one case, a ROM the core took. No stored path, a missing file, no machine
    // and a refused ROM all end in the same closing line.
    bool loaded = false;
    if (path.isEmpty()) {
        status(QStringLiteral("loadLastTOS: No bookmark data found for key '%1'").arg(latin(settings::kTOSBookmark)));
    } else {
        status(QStringLiteral("loadLastTOS: Found bookmark data: %1 bytes").arg(hostpath::toHost(path).size()));
        if (!hostpath::exists(path)) {
            status(QStringLiteral("loadLastTOS: Error loading bookmark: file no longer exists: ") + path);
            tellGone(this, kTOSRefusal, path);
        } else if (machine) {
            status(QStringLiteral("loadLastTOS: Resolved URL: ") + path);
            // Calls the core directly and not loadROM(): the path comes from the settings and need
            // not be stored again.
            loaded = atarist_load_rom(machine, hostpath::toHost(path).constData());
            if (loaded) {
                publish(this, tosFile, path, &AtariSTEmulator::tosPathChanged);
                status(QStringLiteral("loadLastTOS: ROM loaded successfully"));
                hardReset();
            } else {
                status(QStringLiteral("loadLastTOS: Failed to load ROM"));
                refused(latin(kTOSRefusal), path);
            }
        }
    }
    if (!loaded) status(QStringLiteral("loadLastTOS: No TOS ROM available - user must load one"));
}

void AtariSTEmulator::loadLastDisk(int drive)
{
    const Medium &m = drive == 0 ? kDiskA : kDiskB;
    const QString path = resolveBookmark(this, m);
    if (path.isEmpty()) return;
    // insertDisk() stores the path anew, so if the core takes another file for this image, the
    // next start begins with that one. It has also told the reason for a refusal; the line here is
    // for the log of the restore.
    if (insertDisk(drive, path)) status(QStringLiteral("%1 restored: ").arg(latin(m.upper)) + fileName(path));
    else status(QStringLiteral("Failed to restore ") + latin(m.lower));
}

} // namespace zelvor::app
