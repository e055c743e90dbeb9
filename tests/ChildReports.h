// A test's child process reports what it has done through a pipe, one
// fixed-size record at a time, so that a kill at any moment can be judged
// by what was reported before it.
#pragma once

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childreports {

// The child runs body(fd), fd the pipe's write end; body does not return
// (it _exits, or the kill ends it). A child the test leaves running, as a
// failed assertion does, is killed when this goes.
class Child {
public:
    template <class Body>
    explicit Child(Body body)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            body(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        if (pid_ < 0) close(fds[0]);
        else fd_ = fds[0];
    }
    ~Child()
    {
        kill();
        if (fd_ >= 0) close(fd_);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return fd_ >= 0; }

    // Hands take each whole record waiting in the pipe: waits up to
    // timeoutMs for the first, then takes only those already there; stops
    // at the pipe's end or a record cut short.
    template <class Record, class Take>
    void takeReports(int timeoutMs, Take take)
    {
        pollfd p{fd_, POLLIN, 0};
        while (fd_ >= 0 && poll(&p, 1, timeoutMs) > 0) {
            Record r;
            if (read(fd_, &r, sizeof r) != ssize_t(sizeof r)) return;
            take(r);
            timeoutMs = 0;
        }
    }

    // Ends the child with SIGKILL and waits for it: its wait status, or -1
    // when there is none to wait for. What it reported stays to be taken.
    int kill()
    {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGKILL);
        int status = 0;
        const pid_t waited = waitpid(pid_, &status, 0);
        pid_ = -1;
        return waited > 0 ? status : -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

} // namespace childreports
