#pragma once

// For tests of faults that are hangs: a hung test would never report, so these bound it.

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace quelvor::test {

// The most a wait under a time limit of limitMs may take before it counts as a hang: the
// limit, and ten seconds for what goes on around the wait (a TLS handshake, a process
// started and killed, a sanitizer's slowness) on a loaded two-core machine. No speed check:
// a limit that is applied ends well inside it, one that is not, never does.
constexpr qint64 hangBoundMs(qint64 limitMs)
{
    return limitMs + 10000;
}

// Runs body on a thread of its own and gives back what it returns. A body still running
// after ten seconds is taken to wait for a writer of the FIFO at fifoPath: one is opened, so
// that the body ends, and the test fails with what.
template <typename Body> auto releasingFifo(const QString& fifoPath, const char* what, Body body)
{
    auto running = std::async(std::launch::async, std::move(body));
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(fifoPath).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        ADD_FAILURE() << what;
    }
    return running.get();
}

// Runs body; when it has not returned after a minute, says so with what and ends the
// program: a read of a device has nothing to release it.
template <typename Body> void withinAMinute(const char* what, Body body)
{
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            std::fprintf(stderr, "%s: still running after a minute\n", what);
            std::_Exit(1);
        }
    });
    try {
        body();
    } catch (...) {
        done = true;
        watchdog.join();
        throw;
    }
    done = true;
    watchdog.join();
}

} // namespace quelvor::test
