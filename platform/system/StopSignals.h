#pragma once

// SIGTERM, SIGINT and SIGHUP as a request to stop: the first one is only noted, so that the
// program ends at a point of its choosing (after the current item, after a delivery the
// queue has finished); a second one ends the process at once with 128 + its number, unless
// a step that must not be cut is under way (UncutStep), then at that step's end.
//
// The handler is async-signal-safe: it stores the number, writes one byte to a pipe whose
// read end an event loop may watch (a QSocketNotifier), and calls nothing else but _exit.

namespace quelvor::system {

// Installs the handlers (once; later calls change nothing). Returns the read end of the
// pipe, readable once a stop was requested; -1 when no pipe could be made (the request is
// then still noted for stopRequested()).
int installStopSignals();

// The number of the signal that asked to stop, 0 while none did.
int stopRequested();

// The exit status for a stop by that signal: 128 + its number.
constexpr int stopExitStatus(int signal)
{
    return 128 + signal;
}

// While one lives, a second signal does not end the process; the last one to end carries
// the end out if a second signal came meanwhile. For steps such as a queue delivery
// between the peer's acceptance and the message's removal from the queue.
class UncutStep
{
public:
    UncutStep();
    ~UncutStep();
    UncutStep(const UncutStep&) = delete;
    UncutStep& operator=(const UncutStep&) = delete;
};

// For tests: forgets a noted request, as if no signal had come.
void clearStopRequest();

} // namespace quelvor::system
