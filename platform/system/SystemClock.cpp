#include "platform/system/SystemClock.h"

#include <ctime>

namespace quelvor::system {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

void ThreadSleeper::sleepMs(qint32 milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec rest{milliseconds / 1000, long(milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
}

} // namespace quelvor::system
