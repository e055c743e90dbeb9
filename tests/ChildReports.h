// A test's child process reports what it has done through a pipe, one
// fixed-size record at a time, so that a kill at any moment can be judged
// by what was reported before it.
#pragma once

#include <poll.h>
#include <unistd.h>

namespace childreports {

// Hands take each whole record waiting in the pipe: waits up to timeoutMs
// for the first, then takes only those already there; stops at the pipe's
// end or a record cut short.
template <class Record, class Take>
void takeReports(int fd, int timeoutMs, Take take)
{
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, timeoutMs) > 0) {
        Record r;
        if (read(fd, &r, sizeof r) != ssize_t(sizeof r)) return;
        take(r);
        timeoutMs = 0;
    }
}

} // namespace childreports
