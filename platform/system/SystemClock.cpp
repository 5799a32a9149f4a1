#include "platform/system/SystemClock.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvor::system {

void pinLocalTimeZone()
{
#ifdef _WIN32
    // Windows keeps its zone in the registry, read once by the C runtime.
#else
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("TZ"))
            return;
        constexpr const char* Default = "/etc/localtime";
        char target[PATH_MAX];
        const ssize_t n = ::readlink(Default, target, sizeof target - 1);
        std::string zone;
        if (n > 0) {
            const std::string_view link(target, size_t(n));
            constexpr std::string_view Zones = "zoneinfo/";
            const size_t at = link.rfind(Zones);
            if (at != std::string_view::npos && at + Zones.size() < link.size())
                zone = std::string(link.substr(at + Zones.size()));
        }
        struct stat st;
        struct stat named;
        // The name only where the C library's zone folder holds that very file.
        if (!zone.empty() && (::stat(Default, &st) != 0 ||
                              ::stat(("/usr/share/zoneinfo/" + zone).c_str(), &named) != 0 ||
                              st.st_dev != named.st_dev || st.st_ino != named.st_ino))
            zone.clear();
        if (zone.empty()) {
            // A copy rather than a link, or nothing: UTC either way without TZ.
            if (::stat(Default, &st) != 0)
                return;
            zone = std::string(":") + Default;
        }
        ::setenv("TZ", zone.c_str(), 0);
        ::tzset();
    });
#endif
}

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
