#include "QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zelvor::app {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
// The pipe the handler writes to, -1 while no object holds the signals.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];
// Signals taken so far; lock-free, so safe to count in a handler.
std::atomic<int> g_taken{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number)
{
    // Only what is safe in a handler: one byte into a non-blocking pipe,
    // sigaction and raise.
    const int saved = errno;
    // From now on any of the three ends the program at once, whichever
    // came first; a second one here, also on another thread, ends it now.
    struct sigaction end {};
    end.sa_handler = SIG_DFL;
    sigemptyset(&end.sa_mask);
    for (int s : kSignals) sigaction(s, &end, nullptr);
    if (g_taken.fetch_add(1) > 0) {
        raise(number);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_pipe[1] >= 0) (void)!write(g_pipe[1], &byte, 1);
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
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    g_taken.store(0);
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
