// Ways to make the host refuse file access to the code under test, also when
// the tests run as root.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace storagetest {

// Root may write any file, so a read-only file would be read-only only for
// other users. While one of these lives, the calling thread writes files as
// their mode bits say: it puts CAP_DAC_OVERRIDE out of its effective set and
// back at the end. The kernel keeps capabilities per thread and the raw
// call changes only this one (glibc's seteuid would change every thread's
// user, and another user may not reach a private build folder); reading and
// searching folders stay as they were. A process without that capability
// has nothing to give up.
class Unprivileged {
public:
    Unprivileged()
    {
        failed = !get(caps);
        if (!failed && (caps[0].effective & kOverride)) {
            caps[0].effective &= ~kOverride;
            failed = !set(caps);
            dropped = !failed;
        }
    }
    ~Unprivileged()
    {
        if (!dropped) return;
        caps[0].effective |= kOverride;
        if (!set(caps)) std::abort();
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;
    bool ok() const { return !failed; }

private:
    static constexpr std::uint32_t kOverride = 1u << CAP_DAC_OVERRIDE;
    using Sets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];
    static bool get(Sets &sets)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &header, sets) == 0;
    }
    static bool set(Sets &sets)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, sets) == 0;
    }

    Sets caps{};
    bool dropped = false;
    bool failed = false;
};

// While one of these lives, every write at or beyond the byte offset limit of
// a regular file fails with EFBIG: a buffered write then fails at its flush.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        failed = getrlimit(RLIMIT_FSIZE, &saved) != 0;
        if (!failed) {
            rlimit lower = saved;
            lower.rlim_cur = limit;
            failed = setrlimit(RLIMIT_FSIZE, &lower) != 0;
        }
    }
    ~FileSizeLimit()
    {
        if (!failed) setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return !failed; }

private:
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
    bool failed = false;
};

// A fresh folder under /tmp with the given mode, gone at the end with all
// in it: a place the user "nobody" can reach, which TMPDIR or a build folder
// under a private home may not be.
class ReachableFolder {
public:
    explicit ReachableFolder(mode_t mode)
    {
        char name[] = "/tmp/korvalden_reach_XXXXXX";
        if (mkdtemp(name) && chmod(name, mode) == 0) dir_ = name;
    }
    ~ReachableFolder()
    {
        if (!dir_.empty()) std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
    }
    ReachableFolder(const ReachableFolder &) = delete;
    ReachableFolder &operator=(const ReachableFolder &) = delete;
    bool ok() const { return !dir_.empty(); }
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// While one of these lives, the environment variable name has value. For a
// test with no other thread running.
class Variable {
public:
    Variable(const char *name, const std::string &value) : name_(name)
    {
        if (const char *old = std::getenv(name)) {
            had_ = true;
            saved_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~Variable()
    {
        if (had_) setenv(name_.c_str(), saved_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    Variable(const Variable &) = delete;
    Variable &operator=(const Variable &) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string saved_;
};

// While one of these lives, the user's data folder (where changes go that
// their own file cannot take) is XDG_DATA_HOME=home: "home/Korvalden". For
// a test with no other thread running.
class DataHome : public Variable {
public:
    explicit DataHome(const std::string &home) : Variable("XDG_DATA_HOME", home) {}
};

} // namespace storagetest
