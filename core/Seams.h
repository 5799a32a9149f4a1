#pragma once

// The clock and the pause: the program gets real ones, tests inject their own, so nothing
// that stamps a time or waits reads the system directly.

#include <QDateTime>

namespace quelvor {

class Clock
{
public:
    virtual ~Clock() = default;
    // The current local date and time.
    virtual QDateTime now() const = 0;
};

class Sleeper
{
public:
    virtual ~Sleeper() = default;
    // Holds the calling thread; nothing else runs meanwhile.
    virtual void sleepMs(qint32 milliseconds) = 0;
};

} // namespace quelvor
