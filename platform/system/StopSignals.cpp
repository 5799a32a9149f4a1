#include "platform/system/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quelvor::system {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

std::atomic<int> requested{0};  // the first signal
std::atomic<int> endPending{0}; // a second signal that came during an uncut step
std::atomic<int> uncutSteps{0};
std::atomic<int> pipeWrite{-1};
std::atomic<bool> installed{false};

void onSignal(int signal)
{
    const int saved = errno;
    int none = 0;
    if (requested.compare_exchange_strong(none, signal)) {
        const int fd = pipeWrite.load();
        if (fd >= 0) {
            const char byte = char(signal);
            // Nonblocking: a full pipe already says what the byte would.
            [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        }
        errno = saved;
        return;
    }
    // First noted, then the steps looked at: an UncutStep that ends meanwhile sees the note.
    endPending.store(signal);
    if (uncutSteps.load() == 0)
        ::_exit(stopExitStatus(signal));
    errno = saved;
}

} // namespace

int installStopSignals()
{
    static int readEnd = -1;
    if (installed.exchange(true))
        return readEnd;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        readEnd = ends[0];
        pipeWrite.store(ends[1]);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A blocking read or wait of the run goes on where it was.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return readEnd;
}

int stopRequested()
{
    return requested.load();
}

void clearStopRequest()
{
    requested.store(0);
    endPending.store(0);
}

UncutStep::UncutStep()
{
    uncutSteps.fetch_add(1);
}

UncutStep::~UncutStep()
{
    if (uncutSteps.fetch_sub(1) == 1) {
        if (const int signal = endPending.load())
            ::_exit(stopExitStatus(signal));
    }
}

} // namespace quelvor::system
