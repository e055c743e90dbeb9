// Root may write any file, so a read-only image would be read-only only for
// other users. While one of these lives, a root test process acts as the
// unprivileged user "nobody" for file access; it switches back at the end.
#pragma once

#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

namespace storagetest {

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

} // namespace storagetest
