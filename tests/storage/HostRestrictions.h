// Ways to make the host refuse file access to the code under test, also when
// the tests run as root.
#pragma once

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace storagetest {

// Root may write any file, so a read-only image would be read-only only for
// other users. While one of these lives, a root test process acts as the
// unprivileged user "nobody" for file access; it switches back at the end.
class Unprivileged {
public:
    Unprivileged() : was(geteuid())
    {
        if (was == 0 && seteuid(65534) != 0) failed = true;
    }
    ~Unprivileged()
    {
        if (was == 0 && !failed && seteuid(0) != 0) std::abort();
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;
    bool ok() const { return !failed; }

private:
    uid_t was;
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

} // namespace storagetest
