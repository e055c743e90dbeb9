#include "QuitSignals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace zelvor::app {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
// A burst of signals is one request to quit: a logout sends SIGTERM and
// SIGHUP together, a closed terminal's hang-up and its shell's reach the
// program within milliseconds. A signal 2 s or more after the first is the
// user asking again because the quit hangs: it ends the program at once.
constexpr std::int64_t kAgainAfterNs = 2'000'000'000;
// The pipe the handler writes to, -1 while no object holds the signals.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];
// When the first signal came (monotonic ns), 0 before it; lock-free, so
// safe to use in a handler, on any thread.
std::atomic<std::int64_t> g_firstAt{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

void onSignal(int number)
{
    // Only what is safe in a handler: clock_gettime, one byte into a
    // non-blocking pipe, sigaction and raise.
    const int saved = errno;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const std::int64_t at = std::max<std::int64_t>(1, std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
    std::int64_t first = 0;
    if (g_firstAt.compare_exchange_strong(first, at)) {
        const unsigned char byte = static_cast<unsigned char>(number);
        if (g_pipe[1] >= 0) (void)!write(g_pipe[1], &byte, 1);
    } else if (at - first >= kAgainAfterNs) {
        // Blocked while this handler runs: raised now, it ends the program
        // as the handler returns.
        struct sigaction end {};
        end.sa_handler = SIG_DFL;
        sigemptyset(&end.sa_mask);
        sigaction(number, &end, nullptr);
        raise(number);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (g_pipe[0] < 0) g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    // One handler at a time on a thread: the three do not nest.
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    g_firstAt.store(0);
    for (int i = 0; i < 3; i++) sigaction(kSignals[i], &action, &g_previous[i]);
    notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
}

QuitSignals::~QuitSignals()
{
    if (!notifier) return;
    for (int i = 0; i < 3; i++) sigaction(kSignals[i], &g_previous[i], nullptr);
    delete notifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) emit quitRequested(int(byte));
}

} // namespace zelvor::app
