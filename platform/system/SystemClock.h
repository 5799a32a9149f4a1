#pragma once

#include "core/Seams.h"

namespace quelvor::system {

// Without TZ the C library looks at /etc/localtime again for every local time it works out;
// naming the zone it links to (or the file itself) in TZ, once at start, makes that one
// look per run. Leaves a TZ that is set alone.
void pinLocalTimeZone();

class SystemClock : public Clock
{
public:
    SystemClock() { pinLocalTimeZone(); }
    QDateTime now() const override;
};

// Sleeps through signals: the whole pause always passes.
class ThreadSleeper : public Sleeper
{
public:
    void sleepMs(qint32 milliseconds) override;
};

} // namespace quelvor::system
