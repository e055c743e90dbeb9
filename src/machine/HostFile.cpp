/*
 * Wraps the POSIX file calls so that the openers end in openRegular, which judges the descriptor
 * it holds rather than the path. An opener's failure comes back as text in the optional why and as
 * errno, which is saved around calls that could overwrite it. The folder functions work on paths
 * alone: one lists the candidates, the other creates the one the caller picks. No state is shared
 * between calls; only the signal handlers, installed during static initialisation, act on the
 * whole process.
 */
#include "HostFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvor::hostfile {

namespace {

// Caught rather than ignored: a program this one starts gets the signals'
// usual meaning back when it executes, as a caught signal does not carry
// over. The handler does nothing; the write it interrupted fails instead.
void failTheWrite(int) {}

[[maybe_unused]] const bool writeSignalsCaught = [] {
    struct sigaction action {};
    action.sa_handler = failTheWrite;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets other interrupted system calls resume. The failing write still ends, as it
    // reports EPIPE or EFBIG and not EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &action, nullptr) == 0 && sigaction(SIGXFSZ, &action, nullptr) == 0;
}();

// The empty string marks a regular file. kindOf also returns empty when stat fails, so openRegular
// then falls back to the system's error text.
const char *kindName(mode_t mode)
{
    if (S_ISREG(mode)) return "";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

std::string notRegular(const char *kind) { return std::string("not a regular file (") + kind + ")"; }

// Only the first letter and a '+' anywhere count, so "r+b" and "rb+" both give O_RDWR and the 'b'
// is ignored. Any other first letter gives -1.
int streamFlags(const char *mode)
{
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
    }
}

} // namespace

std::string kindOf(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return kindName(st.st_mode);
}

int openRegular(const std::string &path, int flags, std::string *why, int mode)
{
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        // Saved first, because the stat inside kindOf may change errno.
        const int err = errno;
        // A pipe opened for writing with no reader fails (ENXIO) instead of
        // blocking: name what it is rather than the error.
        const std::string kind = kindOf(path);
        if (why) *why = kind.empty() ? std::string(std::strerror(err)) : notRegular(kind.c_str());
        errno = err;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        if (why) *why = std::strerror(err);
        ::close(fd);
        errno = err;
        return -1;
    }
    // The open itself succeeded here, so errno holds no reason and is set to EINVAL by hand.
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = notRegular(kindName(st.st_mode));
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // F_SETFL replaces all the status flags, so they are read first and only O_NONBLOCK is taken
    // out; the O_APPEND of an "a" stream survives.
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

std::FILE *fopenRegular(const std::string &path, const char *mode, std::string *why)
{
    const int flags = mode ? streamFlags(mode) : -1;
    if (flags < 0) {
        if (why) *why = "bad open mode";
        errno = EINVAL;
        return nullptr;
    }
    const int fd = openRegular(path, flags, why);
    if (fd < 0) return nullptr;
    // On success the stream owns fd and fclose closes it; on failure fd is still ours and must be
    // closed here.
    std::FILE *f = fdopen(fd, mode);
    if (!f) {
        const int err = errno;
        if (why) *why = std::strerror(err);
        ::close(fd);
        errno = err;
    }
    return f;
}

// A failed "r+b" may leave its reason in why even though the "rb" after it succeeds, so callers
// must test the returned pointer and not why. When both fail, readOnly is false.
std::FILE *fopenRegularWritable(const std::string &path, bool &readOnly, std::string *why)
{
    std::FILE *f = fopenRegular(path, "r+b", why);
    readOnly = false;
    if (!f) {
        f = fopenRegular(path, "rb", why);
        readOnly = f != nullptr;
    }
    return f;
}

// pread leaves the descriptor's own position alone. If 512 bytes are wanted at offset 1000 and the
// first call gives 200, the next asks for 312 at 1200.
std::size_t readAt(int fd, void *buffer, std::size_t length, std::uint64_t offset)
{
    auto *at = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, at + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

// A failed stat gives the default FileId with valid false, which compares equal to nothing, not
// even to itself.
FileId fileId(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), true};
}

FileId fileId(int fd)
{
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return {};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), true};
}

std::vector<std::string> userDataFolders()
{
    std::vector<std::string> folders;
    // A relative XDG_DATA_HOME is to be ignored, as the XDG rules say.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        folders.push_back(std::string(xdg) + "/Korvalden");
    const char *home = std::getenv("HOME");
    // An unset or relative HOME is replaced by the home folder in the password database; if that
    // is no absolute path either, the fallback is left out and the list may be empty.
    if (!home || home[0] != '/') {
        const passwd *pw = getpwuid(geteuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (home && home[0] == '/') {
        const std::string fallback = std::string(home) + "/.local/share/Korvalden";
        // With XDG_DATA_HOME=/home/me/.local/share both rules give the same text, and the folder
        // is listed once.
        if (folders.empty() || folders.front() != fallback) folders.push_back(fallback);
    }
    return folders;
}

bool makeDataFolder(const std::string &folder, std::string *why)
{
    // Each missing level is made in turn; one that exists is left as it is.
    for (std::size_t at = 1; at != std::string::npos;) {
        // The search starts past the leading '/'. For "/a/b" the first turn makes "/a", then find
        // returns npos, substr takes the whole path and the loop ends after "/a/b".
        at = folder.find('/', at + 1);
        const std::string level = folder.substr(0, at);
        if (mkdir(level.c_str(), 0700) == 0) {
            // Private whatever the umask lets through.
            chmod(level.c_str(), 0700);
        } else if (errno != EEXIST) {
            if (why) *why = level + " cannot be made (" + std::strerror(errno) + ")";
            return false;
        }
    }
    struct stat st {};
    // mkdir also reports EEXIST for a plain file at the last level, so the end result is checked
    // once more.
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) *why = folder + " is not a folder";
        return false;
    }
    return true;
}

} // namespace zelvor::hostfile
