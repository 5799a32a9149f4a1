#pragma once

#include "core/Seams.h"

namespace quelvor::system {

class SystemClock : public Clock
{
public:
    QDateTime now() const override;
};

// Sleeps through signals: the whole pause always passes.
class ThreadSleeper : public Sleeper
{
public:
    void sleepMs(qint32 milliseconds) override;
};

} // namespace quelvor::system
