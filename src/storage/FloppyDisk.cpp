#include "FloppyDisk.h"

#include "MsaImage.h"
#include "../machine/HostFile.h"
#include "../machine/Logger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelvor {

const DiskGeometry diskGeometryTable[15] = {
    {737280, 80, 2, 9, "720KB DS/DD 9 sectors"},
    {819200, 80, 2, 10, "800KB DS/DD 10 sectors"},
    {901120, 80, 2, 11, "880KB DS/DD 11 sectors"},
    {655360, 80, 2, 8, "640KB DS/DD 8 sectors"},
    {829440, 81, 2, 10, "810KB DS/DD 81 tracks 10 sectors"},
    {746496, 81, 2, 9, "729KB DS/DD 81 tracks 9 sectors"},
    {912384, 81, 2, 11, "891KB DS/DD 81 tracks 11 sectors"},
    {839680, 82, 2, 10, "820KB DS/DD 82 tracks 10 sectors"},
    {755712, 82, 2, 9, "738KB DS/DD 82 tracks 9 sectors"},
    {368640, 80, 1, 9, "360KB SS/DD 9 sectors"},
    {409600, 80, 1, 10, "400KB SS/DD 10 sectors"},
    {450560, 80, 1, 11, "440KB SS/DD 11 sectors"},
    {327680, 80, 1, 8, "320KB SS/DD 8 sectors"},
    {368640, 40, 2, 9, "360KB DS/DD 40 tracks"},
    {184320, 40, 1, 9, "180KB SS/DD 40 tracks"},
};

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint16_t kBootChecksum = 0x1234;

void log(const std::string &text) { Logger::instance().log("FDC", text); }

unsigned le16(const std::uint8_t *p) { return unsigned(p[0] | p[1] << 8); }

std::string where(int track, int side, int sector)
{
    return "T" + std::to_string(track) + "/S" + std::to_string(side) + "/N" + std::to_string(sector);
}

bool endsWithMsa(const std::string &file)
{
    std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = file.substr(dot);
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".msa";
}

// Reads a whole file of at most limit bytes from an open descriptor. Empty
// result with the size set when it is bigger or empty; ok false when it
// cannot be read.
struct FileBytes {
    bool ok = false;
    std::uint64_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
};

FileBytes readFile(int fd, std::uint64_t limit)
{
    FileBytes r;
    struct stat st {};
    if (fstat(fd, &st) != 0) return r;
    r.size = std::uint64_t(st.st_size);
    if (r.size > limit || r.size == 0) {
        r.ok = true; // size says the rest
        return r;
    }
    r.bytes.reset(new std::uint8_t[r.size]);
    r.ok = hostfile::readAt(fd, r.bytes.get(), std::size_t(r.size), 0) == r.size;
    if (!r.ok) r.bytes.reset();
    return r;
}

std::string parentDir(const std::string &file)
{
    std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string baseName(const std::string &file)
{
    std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// 0 when this process may write the file, else why not, found by opening it
// for writing (access() would ask for the real user, not the effective one).
int writeError(const std::string &file)
{
    int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// The longest file name the folder takes (NAME_MAX where it cannot say).
std::size_t nameMax(const std::string &dir)
{
    const long n = pathconf(dir.c_str(), _PC_NAME_MAX);
    return n > 0 ? std::size_t(n) : 255;
}

// At most n bytes of text, never ending inside a UTF-8 character.
std::string cutName(const std::string &text, std::size_t n)
{
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    return text.substr(0, n);
}

// What a temporary file's name takes of the image's: all of it unless the
// name would be too long for the folder ("." base "." six ".tmp").
std::string tempStem(const std::string &dir, const std::string &base)
{
    return cutName(base, std::max<std::size_t>(nameMax(dir), 13) - 12);
}

// The temporary file of a write-back: hidden, beside the image, named after
// it ("." base "." six characters ".tmp", the base cut short for a long
// name), never with an image's extension, and locked while it is written.
// It is made with the mode any new file of the user gets (0666 less the
// umask), which mkstemp's 0600 would not give.
int makeTemp(const std::string &target, std::string &temp)
{
    static std::atomic<std::uint64_t> serial{0};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t seed = std::uint64_t(getpid()) << 40 ^
                         std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (serial++ * 0x9E3779B97F4A7C15ull);
    const std::string dir = parentDir(target);
    const std::string stem = dir + "/." + tempStem(dir, baseName(target)) + ".";
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string six;
        for (int i = 0; i < 6; i++) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            six += kChars[(seed >> 33) % 62];
        }
        temp = stem + six + ".tmp";
        int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool isTempOf(const std::string &name, const std::string &stem)
{
    // "." stem "." six characters ".tmp"
    return name.size() == stem.size() + 12 && name[0] == '.' && name.compare(1, stem.size(), stem) == 0 &&
           name[stem.size() + 1] == '.' && name.compare(stem.size() + 8, 4, ".tmp") == 0;
}

// A process killed during a write-back leaves its temporary file behind;
// the next load of the image removes those no living write-back holds.
void removeStaleTemps(const std::string &file)
{
    std::string target = file;
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved)) target = resolved;
    std::string dir = parentDir(target), stem = tempStem(dir, baseName(target));
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (!isTempOf(name, stem)) continue;
        std::string full = dir + "/" + name;
        int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlink(full.c_str()) == 0)
            log("Removed the temporary file of an unfinished write-back: " + full);
        close(fd);
    }
    closedir(d);
}

FloppyDisk::FileState stateOf(const struct stat &st)
{
    FloppyDisk::FileState f;
    f.dev = std::uint64_t(st.st_dev);
    f.ino = std::uint64_t(st.st_ino);
    f.size = std::uint64_t(st.st_size);
    f.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.mode = std::uint32_t(st.st_mode & 07777);
    f.valid = true;
    return f;
}

FloppyDisk::FileState stateOf(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? stateOf(st) : FloppyDisk::FileState{};
}

FloppyDisk::FileState stateOf(const std::string &file)
{
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? stateOf(st) : FloppyDisk::FileState{};
}

// Why a step of a write-back failed: the reason as the user is told it, and
// the system's error.
struct Why {
    std::string text;
    int err = 0;
};

bool failed(Why &why, const std::string &line, const std::string &reason, int err)
{
    why.text = reason + " (" + std::strerror(err) + ")";
    why.err = err;
    log("Write-back failed: " + line + " (" + std::strerror(err) + ")");
    return false;
}

// A failure of the file's name or folder rather than of the disk under it:
// a file or folder the user may not write, a read-only file system, a name
// too long. Another file in a place that takes it holds the changes; a full
// disk, an I/O error or a folder that is gone is not that.
bool elsewhereHelps(int err) { return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG; }

// The folder a path names is not there, or is no folder.
bool folderGone(int err) { return err == ENOENT || err == ENOTDIR; }

// Writes bytes to a new temporary file for target (see makeTemp), flushed
// to the disk, with mode when it is not negative. Its path, or empty when a
// step failed: then nothing is left behind and why says what failed.
std::string writeTemp(const std::string &target, const std::string &file, const std::uint8_t *bytes,
                      std::size_t length, int mode, Why &why)
{
    std::string temp;
    int fd = makeTemp(target, temp);
    if (fd < 0) {
        const int err = errno;
        failed(why, "cannot create temporary file for " + file,
               err == EACCES || err == EPERM || err == EROFS ? "its folder cannot be written"
               : folderGone(err)                             ? "its folder is gone"
                                                             : "no temporary file can be made beside it",
               err);
        return {};
    }
    // Held until the file is closed: a load elsewhere leaves it alone.
    flock(fd, LOCK_EX);
    auto fail = [&](const char *what, const char *reason) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        failed(why, std::string(what) + " " + file, reason, err);
        return std::string();
    };
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return fail("cannot write", "it cannot be written");
        done += std::size_t(n);
    }
    if (mode >= 0 && fchmod(fd, mode_t(mode)) != 0) return fail("cannot set mode of", "its mode cannot be kept");
    if (fsync(fd) != 0) return fail("cannot flush", "it cannot be flushed to the disk");
    if (close(fd) != 0) {
        int err = errno;
        unlink(temp.c_str());
        failed(why, "cannot close " + file, "it cannot be closed", err);
        return {};
    }
    return temp;
}

// Replaces target with bytes: a temporary file made exclusively in the same
// folder, written, flushed to disk and renamed over it. On any failure the
// temporary file goes, the target stays as it was and why says what failed.
// An existing file keeps its mode; one that is gone is made anew with the
// usual mode.
bool replaceFile(const std::string &file, const std::uint8_t *bytes, std::size_t length, Why &why)
{
    std::string target = file;
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved)) target = resolved; // write through a symlink, keep the link

    // A rename needs only the folder's permission; a file the user made
    // read-only must still never be replaced.
    int denied = writeError(target);
    if (folderGone(denied)) {
        struct stat dir {};
        const int gone = stat(parentDir(target).c_str(), &dir) != 0 ? errno : S_ISDIR(dir.st_mode) ? 0 : ENOTDIR;
        if (gone) return failed(why, file + "'s folder is gone", "its folder is gone", gone);
    }
    if (denied && denied != ENOENT) return failed(why, file + " is not writable", "the file is not writable", denied);

    struct stat st {};
    const int mode = stat(target.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    const std::string temp = writeTemp(target, file, bytes, length, mode, why);
    if (temp.empty()) return false;
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return failed(why, "cannot replace " + file, "the file cannot be replaced", err);
    }
    return true;
}

// A name in folder for the machine's version of file that says what it is,
// keeps the extension (so the picker offers it) and differs from the
// original: "GAME (changes made in Korvalden).st", then " 2", " 3" inside;
// a long name is cut short before the tag so that the whole fits.
std::string besideName(const std::string &file, const std::string &folder, int n)
{
    const std::string base = baseName(file);
    const std::size_t dot = base.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0 && base.size() - dot <= 16;
    const std::string stem = hasExt ? base.substr(0, dot) : base, ext = hasExt ? base.substr(dot) : std::string();
    const std::string tag = n < 2 ? " (changes made in Korvalden)" : " (changes made in Korvalden " + std::to_string(n) + ")";
    const std::size_t room = nameMax(folder);
    return folder + "/" + cutName(stem, room > tag.size() + ext.size() ? room - tag.size() - ext.size() : 0) + tag + ext;
}

// Writes bytes to a new file in folder that no existing file is replaced
// by: the complete temporary file is linked under the first free name.
// That name, or empty with why set.
std::string placeIn(const std::string &folder, const std::string &file, const std::uint8_t *bytes, std::size_t length,
                    int mode, Why &why)
{
    // Named after the image in its own folder, after the new file elsewhere:
    // a temporary file a killed process left goes at the next load of either.
    const std::string named = folder == parentDir(file) ? file : besideName(file, folder, 1);
    const std::string temp = writeTemp(named, file, bytes, length, mode, why);
    if (temp.empty()) return {};
    for (int n = 1; n < 1000; n++) {
        const std::string name = besideName(file, folder, n);
        if (link(temp.c_str(), name.c_str()) == 0) {
            unlink(temp.c_str());
            return name;
        }
        if (errno != EEXIST) break;
    }
    failed(why, "cannot keep the machine's version of " + file + " in " + folder, "no new file can be made there",
           errno);
    unlink(temp.c_str());
    return {};
}

// A new file for the machine's version of file, which cannot take it (why
// says how; no error when it changed on the host): beside it when its folder
// lets a file be made, else in the user's data folder, the first of its
// places that takes one; at the last write-back (last) whatever the failure.
// The new file has the image's permission bits, with the user's own reading
// and writing so that it takes the next write-back: never more open to
// others than the image. Its name, or empty with every reason added to why.
std::string placeElsewhere(const std::string &file, const std::uint8_t *bytes, std::size_t length, std::uint32_t mode,
                           bool last, Why &why)
{
    const int keptMode = int((mode & 0777) | 0600);
    if (!folderGone(why.err)) {
        Why beside;
        const std::string kept = placeIn(parentDir(file), file, bytes, length, keptMode, beside);
        if (!kept.empty()) return kept;
        if (beside.text != why.text) why.text += "; " + beside.text;
        if (!last && !elsewhereHelps(beside.err)) return {};
    } else if (!last) {
        return {};
    }
    std::string problems;
    for (const std::string &data : hostfile::userDataFolders()) {
        std::string problem;
        Why there;
        if (hostfile::makeDataFolder(data, &problem)) {
            const std::string kept = placeIn(data, file, bytes, length, keptMode, there);
            if (!kept.empty()) return kept;
            problem = data + ": " + there.text;
        }
        problems += (problems.empty() ? "" : "; ") + problem;
    }
    if (problems.empty()) problems = "no home folder is known";
    log("Write-back failed: no data folder takes the machine's version of " + file + ": " + problems);
    why.text += "; no data folder takes them: " + problems;
    return {};
}

} // namespace

void WriteBackFailures::add(Failure failure)
{
    std::lock_guard<std::mutex> hold(mutex_);
    const bool unsaved = failure.kept.empty() && failure.kind != Failure::lost;
    auto told = std::find_if(told_.begin(), told_.end(), [&](const Failure &t) { return t.path == failure.path; });
    if (unsaved && told != told_.end() && told->reason == failure.reason) return;
    if (!unsaved && told != told_.end()) told_.erase(told);
    // The changes have a file again: what waited of them is old news.
    if (!failure.kept.empty())
        std::erase_if(failures_, [&](const Failure &f) { return f.path == failure.path && f.kept.empty(); });
    if (failure.kind == Failure::savedElsewhere || failure.kind == Failure::rescued) {
        std::erase_if(moved_, [&](const auto &m) { return m.first == failure.path; });
        moved_.emplace_back(failure.path, failure.kept);
    }
    auto same = std::find_if(failures_.begin(), failures_.end(), [&](const Failure &f) {
        return unsaved && f.kept.empty() && f.kind != Failure::saved && f.path == failure.path &&
               f.reason == failure.reason;
    });
    if (same != failures_.end()) *same = std::move(failure);
    else failures_.push_back(std::move(failure));
    count_.store(failures_.size(), std::memory_order_release);
}

void WriteBackFailures::saved(const std::string &path)
{
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(failures_,
                  [&](const Failure &f) { return f.path == path && f.kept.empty() && f.kind != Failure::saved; });
    if (std::erase_if(told_, [&](const Failure &t) { return t.path == path; }))
        failures_.push_back({path, {}, {}, Failure::saved});
    count_.store(failures_.size(), std::memory_order_release);
}

void WriteBackFailures::askAfresh(const std::string &path)
{
    std::lock_guard<std::mutex> hold(mutex_);
    for (Failure &t : told_)
        if (path.empty() || t.path == path) t.reason.clear();
}

std::string WriteBackFailures::movedTo(const std::string &path)
{
    std::lock_guard<std::mutex> hold(mutex_);
    std::string file = path;
    // A file kept in its turn may have moved on again.
    for (std::size_t hops = 0; hops <= moved_.size(); hops++) {
        auto m = std::find_if(moved_.begin(), moved_.end(), [&](const auto &e) { return e.first == file; });
        if (m == moved_.end()) break;
        file = m->second;
    }
    return file == path ? std::string() : file;
}

bool WriteBackFailures::take(Failure &failure)
{
    if (!waiting()) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    if (failures_.empty()) return false;
    failure = std::move(failures_.front());
    failures_.pop_front();
    if (failure.kept.empty() && failure.kind != Failure::saved && failure.kind != Failure::lost) {
        std::erase_if(told_, [&](const Failure &t) { return t.path == failure.path; });
        told_.push_back(failure);
    }
    count_.store(failures_.size(), std::memory_order_release);
    return true;
}

FloppyDisk::FloppyDisk() = default;

FloppyDisk::~FloppyDisk() { eject(); }

void FloppyDisk::clear()
{
    data.reset();
    size = 0;
    loaded = false;
    modified = false;
    readOnlyFile = false;
    protectedImage = false;
    path.clear();
    fileState = {};
    tracks = 80;
    sides = 2;
    sectorsPerTrack = 9;
    bytesPerSector = 512;
    hasExecutableBootSector = false;
    isMsa = false;
    msaSectorsPerTrack = msaSides = msaFirstTrack = msaLastTrack = 0;
}

void FloppyDisk::eject()
{
    // What the guest wrote must not be lost: a writable, changed image goes
    // back to its file before the drive lets go of it.
    if (loaded && modified) writeBack(WriteBackFailures::Failure::lost);
    clear();
}

void FloppyDisk::takeOver(FloppyDisk &from)
{
    if (&from == this) return;
    eject();
    WriteBackFailures *mine = failures;
    *this = std::move(from);
    failures = mine;
    from.clear();
}

bool FloppyDisk::load(const char *file)
{
    if (loaded) eject();
    if (!file || !*file) {
        log("Cannot open file: (no path)");
        return false;
    }
    // Opened once, without blocking: a named pipe or a device given as an
    // image is refused for what it is instead of holding the caller.
    std::string why;
    const int fd = hostfile::openRegular(file, O_RDONLY, &why);
    if (fd < 0) {
        log(std::string("Cannot open file: ") + file + (hostfile::kindOf(file).empty() ? " (" + why + ")" : " is " + why));
        return false;
    }
    bool msa = endsWithMsa(file);
    if (!msa) {
        std::uint8_t magic[2] = {};
        msa = hostfile::readAt(fd, magic, 2, 0) == 2 && magic[0] == 0x0E && magic[1] == 0x0F;
    }
    bool ok;
    if (msa) {
        log("Detected MSA format, decompressing...");
        ok = loadMsa(file, fd);
    } else {
        ok = loadRaw(file, fd);
    }
    if (ok) fileState = stateOf(fd);
    close(fd);
    return ok;
}

bool FloppyDisk::loadRaw(const char *file, int fd)
{
    FileBytes in = readFile(fd, kMaxImageSize);
    if (in.ok && in.size < kMinImageSize) {
        log("File too small: " + std::to_string(in.size) + " bytes");
        return false;
    }
    if (in.ok && in.size > kMaxImageSize) {
        log("File too large: " + std::to_string(in.size) + " bytes");
        return false;
    }
    if (!in.ok || !in.bytes) {
        log("Error reading file");
        return false;
    }
    if (!takeImage(std::move(in.bytes), in.size)) {
        log("Cannot detect disk geometry");
        return false;
    }
    finishLoad(file, "Loaded: ");
    return true;
}

bool FloppyDisk::loadMsa(const char *file, int fd)
{
    // The file is unpacked in memory: no expanded copy ever lies on disk.
    FileBytes in = readFile(fd, kMaxImageSize);
    if (in.ok && in.size <= 9) {
        log("MSA: File too small: " + std::to_string(in.size) + " bytes");
        log("MSA decompression failed");
        return false;
    }
    if (in.ok && in.size > kMaxImageSize) {
        log("MSA: File too large: " + std::to_string(in.size) + " bytes");
        log("MSA decompression failed");
        return false;
    }
    if (!in.ok || !in.bytes) {
        log("Error reading file");
        log("MSA decompression failed");
        return false;
    }
    std::uint64_t expected = msaExpectedSize(in.bytes.get(), std::size_t(in.size));
    if (!expected) {
        log("MSA: Cannot determine decompressed size");
        log("MSA decompression failed");
        return false;
    }
    // A header may claim up to 65536 tracks; no image that loads is larger
    // than kMaxImageSize, and the decoder refuses such a header with its
    // reason before it writes a byte.
    const std::uint64_t room = std::min(expected, kMaxImageSize);
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[room]);
    MsaHeader header;
    std::size_t got = msaDecode(in.bytes.get(), std::size_t(in.size), image.get(), std::size_t(room), &header);
    if (!got) {
        log("MSA: Decompression failed");
        log("MSA decompression failed");
        return false;
    }
    if (got < kMinImageSize || got > kMaxImageSize) {
        log("Invalid decompressed size: " + std::to_string(got));
        return false;
    }
    if (!takeImage(std::move(image), got)) {
        log("Cannot detect geometry for decompressed MSA");
        return false;
    }
    isMsa = true;
    msaSectorsPerTrack = header.sectorsPerTrack;
    msaSides = header.sides;
    msaFirstTrack = header.firstTrack;
    msaLastTrack = header.lastTrack;
    protectedImage = true;
    finishLoad(file, "Loaded MSA: ");
    return true;
}

bool FloppyDisk::takeImage(std::unique_ptr<std::uint8_t[]> bytes, std::uint64_t length)
{
    data = std::move(bytes);
    size = length;
    if (validateBootSector() || detectGeometry()) return true;
    clear();
    return false;
}

void FloppyDisk::finishLoad(const char *file, const char *what)
{
    removeStaleTemps(file);
    path = file;
    loaded = true;
    modified = false;
    refreshBootChecksum();
    std::uint16_t sum = bootChecksum();
    log(std::string(what) + path + " (boot sector checksum=0x" + hex(sum) +
        ", executable=" + (hasExecutableBootSector ? "YES" : "NO") + ")");
    if (int denied = writeError(path)) {
        readOnlyFile = true;
        log("Image " + path + " cannot be written on the host (" + std::strerror(denied) +
            "): disk is write-protected");
    }
    dumpInfo();
}

std::uint16_t FloppyDisk::bootChecksum() const
{
    if (!data || size < kSector) return 0;
    unsigned sum = 0;
    for (unsigned i = 0; i < kSector; i += 2) sum += unsigned(data[i] << 8 | data[i + 1]);
    return std::uint16_t(sum);
}

void FloppyDisk::refreshBootChecksum() { hasExecutableBootSector = bootChecksum() == kBootChecksum; }

bool FloppyDisk::validateBootSector()
{
    if (!data || size < kSector) return false;
    const std::uint8_t *b = data.get();
    unsigned bps = le16(b + 11), total = le16(b + 19), spt = le16(b + 24), heads = le16(b + 26);
    if (bps != 512) {
        log("Boot sector: invalid BPS=" + std::to_string(bps));
        return false;
    }
    if (spt < 8 || spt > 11) {
        log("Boot sector: invalid SPT=" + std::to_string(spt));
        return false;
    }
    if (heads != 1 && heads != 2) {
        log("Boot sector: invalid heads=" + std::to_string(heads));
        return false;
    }
    if (total == 0) {
        log("Boot sector: invalid total sectors=0");
        return false;
    }
    std::uint64_t t = total;
    unsigned sd = 2;
    if (heads == 1) {
        sd = 1;
        // Single-sided BPBs on double-sided images are common: a file at
        // least 1.9 times the declared size is taken as two sides.
        if (t * kSector < size && size >= t * 97280 / 100) {
            log("Boot sector correction: forcing double-sided (file=" + std::to_string(size) +
                ", boot=" + std::to_string(t * kSector) + ")");
            t *= 2;
            sd = 2;
        }
    }
    std::uint64_t trk = t / (sd * spt);
    if (trk < 40 || trk > 85) {
        log("Boot sector: invalid tracks=" + std::to_string(trk));
        return false;
    }
    if (trk != 40 && (trk < 79 || trk > 83)) {
        log("Boot sector: non-standard tracks=" + std::to_string(trk) + ", rejecting BPB");
        return false;
    }
    std::uint64_t needed = trk * sd * spt;
    if (size < needed * 48640 / 100) {
        log("Boot sector: file too small for geometry. Expected " + std::to_string(needed * kSector) + ", got " +
            std::to_string(size));
        return false;
    }
    if (size < needed * kSector) {
        std::uint64_t fewer = size / (sd * spt * kSector);
        log("Boot sector: truncated image, adjusting tracks from " + std::to_string(trk) + " to " +
            std::to_string(fewer));
        trk = fewer;
    }
    tracks = std::uint32_t(trk);
    sides = sd;
    sectorsPerTrack = spt;
    bytesPerSector = 512;
    log("Geometry detected from boot sector");
    return true;
}

bool FloppyDisk::detectGeometry()
{
    for (const DiskGeometry &g : diskGeometryTable) {
        if (g.size != size) continue;
        tracks = std::uint32_t(g.tracks);
        sides = std::uint32_t(g.sides);
        sectorsPerTrack = std::uint32_t(g.sectorsPerTrack);
        bytesPerSector = 512;
        log(std::string("Geometry detected from file size: ") + g.name);
        return true;
    }
    std::uint64_t count = size / kSector;
    for (unsigned spt : {9u, 10u, 11u}) {
        if (count >= 76 * 2 * spt && count <= 80 * 2 * spt && count / (2 * spt) >= 79) {
            tracks = std::uint32_t(count / (2 * spt));
            sides = 2;
            sectorsPerTrack = spt;
            bytesPerSector = 512;
            log("Geometry guessed (truncated image): " + std::to_string(tracks) + " tracks, 2 sides, " +
                std::to_string(spt) + " spt");
            return true;
        }
    }
    log("Cannot determine geometry for " + std::to_string(size) + " bytes");
    return false;
}

std::int64_t FloppyDisk::sectorOffset(int track, int side, int sector) const
{
    if (sector < 1 || std::uint32_t(sector) > sectorsPerTrack) return -1;
    if (track < 0 || std::uint32_t(track) >= tracks || side < 0 || std::uint32_t(side) >= sides) return -1;
    return ((std::int64_t(sector) - 1) + std::int64_t(sectorsPerTrack) * (side + std::int64_t(track) * sides)) *
           std::int64_t(bytesPerSector);
}

bool FloppyDisk::readSector(int track, int side, int sector, std::uint8_t *buffer)
{
    if (!loaded || !data || !buffer) return false;
    std::int64_t off = sectorOffset(track, side, sector);
    if (off < 0 || std::uint64_t(off) + kSector > size) {
        log("Read error: invalid sector " + where(track, side, sector));
        return false;
    }
    std::memcpy(buffer, data.get() + off, kSector);
    if (off == 0) {
        log(std::string("Boot sector read, skipBootSector=") + (skipBootSector ? "ON" : "OFF") +
            ", hasExecutableBootSector=" + (hasExecutableBootSector ? "YES" : "NO"));
        // One more in the last word breaks the 0x1234 sum, so the system does
        // not run the boot code; the image itself keeps it.
        if (hasExecutableBootSector && skipBootSector) {
            unsigned last = unsigned(buffer[510] << 8 | buffer[511]) + 1;
            buffer[510] = std::uint8_t(last >> 8);
            buffer[511] = std::uint8_t(last);
        }
    }
    return true;
}

bool FloppyDisk::writeSector(int track, int side, int sector, const std::uint8_t *buffer)
{
    if (!loaded || !data || !buffer) return false;
    if (isWriteProtected()) {
        log("Write error: disk is write-protected");
        return false;
    }
    std::int64_t off = sectorOffset(track, side, sector);
    if (off < 0 || std::uint64_t(off) + kSector > size) {
        log("Write error: invalid sector " + where(track, side, sector));
        return false;
    }
    std::memcpy(data.get() + off, buffer, kSector);
    modified = true;
    writeCount++;
    if (off == 0) refreshBootChecksum();
    return true;
}

bool FloppyDisk::readSectorLinear(std::int64_t index, std::uint8_t *buffer) const
{
    if (!loaded || !data || !buffer || index < 0) return false;
    if (std::uint64_t(index) >= std::uint64_t(tracks) * sides * sectorsPerTrack) return false;
    if ((std::uint64_t(index) + 1) * kSector > size) return false;
    std::memcpy(buffer, data.get() + index * std::int64_t(kSector), kSector);
    return true;
}

bool FloppyDisk::writeSectorLinear(std::int64_t index, const std::uint8_t *buffer)
{
    if (!loaded || !data || !buffer || index < 0 || isWriteProtected()) return false;
    if (std::uint64_t(index) >= std::uint64_t(tracks) * sides * sectorsPerTrack) return false;
    if ((std::uint64_t(index) + 1) * kSector > size) return false;
    std::memcpy(data.get() + index * std::int64_t(kSector), buffer, kSector);
    modified = true;
    writeCount++;
    if (index == 0) refreshBootChecksum();
    return true;
}

bool FloppyDisk::save(const char *file)
{
    if (!loaded || !data) return false;
    if (writeProtected || protectedImage) {
        log("Disk is write-protected");
        return false;
    }
    Why why;
    if (!file || !*file || !replaceFile(file, data.get(), std::size_t(size), why)) {
        log(std::string("Cannot create file: ") + (file ? file : "(no path)"));
        return false;
    }
    path = file;
    fileState = stateOf(path);
    modified = false;
    readOnlyFile = false; // the file just written is writable
    isMsa = false; // the new file holds raw sectors
    log(std::string("Saved: ") + file);
    return true;
}

bool FloppyDisk::saveToOwnPath() { return loaded && !path.empty() && save(path.c_str()); }

bool FloppyDisk::changedOnHost() const
{
    if (!fileState.valid) return false;
    // A file that is gone is made anew; one that is there but not as this
    // drive left it was changed by someone else.
    const FileState now = stateOf(path);
    return now.valid && !(now == fileState);
}

bool FloppyDisk::writeBack() { return writeBack(WriteBackFailures::Failure::notSaved); }

bool FloppyDisk::writeBack(WriteBackFailures::Failure::Kind onFailure, bool last)
{
    using Failure = WriteBackFailures::Failure;
    if (!loaded || !data || path.empty()) return false;
    // What the guest wrote while it could write goes back; a protected disk
    // it never changed has nothing to give.
    if (!modified && isWriteProtected()) {
        log("Disk is write-protected");
        return false;
    }
    const std::uint8_t *bytes = data.get();
    std::size_t length = std::size_t(size);
    std::vector<std::uint8_t> packed;
    Why why;
    std::string kept;
    Failure::Kind told = onFailure;
    bool ok = true;
    // The image's permission bits as they are now, else as last seen.
    const FileState now = stateOf(path);
    const std::uint32_t mode = now.valid ? now.mode : fileState.mode;
    if (isMsa) {
        MsaHeader header{msaSectorsPerTrack, msaSides, msaFirstTrack, msaLastTrack};
        packed = msaEncode(data.get(), std::size_t(size), header);
        if (packed.empty()) {
            why.text = "it cannot be packed as MSA";
            log("Write-back failed: cannot pack " + path + " as MSA");
            ok = false;
        }
        bytes = packed.data();
        length = packed.size();
    }
    if (ok && changedOnHost()) {
        why.text = "it changed on the host since the machine last read or wrote it";
        kept = placeElsewhere(path, bytes, length, mode, false, why);
        ok = !kept.empty();
        if (ok) told = Failure::changedOnHost;
    } else if (ok) {
        ok = replaceFile(path, bytes, length, why);
        // The changes are not to wait in memory for a file that will not
        // take them: they go where a new file can be made, and the user is
        // told where.
        if (!ok && (last || elsewhereHelps(why.err))) {
            kept = placeElsewhere(path, bytes, length, mode, last, why);
            ok = !kept.empty();
            if (ok) told = elsewhereHelps(why.err) ? Failure::savedElsewhere : Failure::rescued;
        }
    }
    if (!ok) {
        writeBackError = why.text;
        if (failures) failures->add({path, why.text, {}, onFailure});
        return false;
    }
    const bool failedBefore = !writeBackError.empty();
    writeBackError.clear();
    modified = false;
    if (kept.empty() && failedBefore) {
        log("The changes to " + path + " are saved at last");
        if (failures) failures->saved(path);
    }
    if (!kept.empty()) {
        // Both stay: the file as it is, the machine's version in the new
        // file, which this drive uses from now on.
        log("Image " + path + (told == Failure::changedOnHost ? " changed on the host since it was read"
                                                               : " cannot take the changes: " + why.text) +
            ": left as it is, the machine's version is in " + kept);
        if (failures) failures->add({path, why.text, kept, told});
        path = kept;
        readOnlyFile = false;
    } else {
        log("Written back: " + path);
    }
    fileState = stateOf(path);
    return true;
}

void FloppyDisk::dumpInfo() const
{
    std::string line;
    for (int i = 0; i < 42; i++) line += "─";
    std::ostringstream out;
    out << "┌" << line << "\n│ FLOPPY DISK INFO\n├" << line << "\n";
    if (!loaded) {
        out << "│ No disk loaded\n";
    } else {
        std::uint64_t total = std::uint64_t(tracks) * sides * sectorsPerTrack;
        out << "│ File: " << path << "\n"
            << "│ Size: " << size << " bytes\n"
            << "│ Geometry:\n"
            << "│   Tracks: " << tracks << "\n"
            << "│   Sides: " << sides << "\n"
            << "│   Sectors/Track: " << sectorsPerTrack << "\n"
            << "│   Bytes/Sector: " << bytesPerSector << "\n"
            << "│   Total Sectors: " << total << "\n"
            << "│   Capacity: " << size / 1024 << " KB\n"
            << "│ Modified: " << (modified ? "Yes" : "No") << "\n"
            << "│ Write Protected: " << (isWriteProtected() ? "Yes" : "No") << "\n";
        if (data && size >= 32) {
            std::string oem;
            for (int i = 2; i < 8; i++) oem += (data[i] >= 0x20 && data[i] < 0x7F) ? char(data[i]) : '.';
            out << "│ Boot Sector:\n"
                << "│   OEM: " << oem << "\n"
                << "│   BPS: " << le16(&data[11]) << ", SPT: " << le16(&data[24]) << ", Heads: " << le16(&data[26])
                << "\n";
        }
    }
    out << "└" << line;
    log(out.str());
}

} // namespace zelvor
