#include "platform/system/StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace quelvor::system {

namespace {

std::atomic<int> requested{0};  // the first signal
std::atomic<int> endPending{0}; // a second signal that came during an uncut step
std::atomic<int> uncutSteps{0};

// The C runtime calls it on a thread of its own for Ctrl+C and Ctrl+Break, and resets the
// handler each time.
void onSignal(int signal)
{
    std::signal(signal, onSignal);
    int none = 0;
    if (requested.compare_exchange_strong(none, signal))
        return;
    endPending.store(signal);
    if (uncutSteps.load() == 0)
        std::_Exit(stopExitStatus(signal));
}

} // namespace

// No pipe on Windows: the run looks at stopRequested() between its items.
int installStopSignals()
{
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) {
        for (const int signal : {SIGTERM, SIGINT, SIGBREAK})
            std::signal(signal, onSignal);
    }
    return -1;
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
            std::_Exit(stopExitStatus(signal));
    }
}

} // namespace quelvor::system
