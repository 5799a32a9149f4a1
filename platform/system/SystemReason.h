#pragma once

#include <QString>
#include <chrono>

namespace quelvor::system {

// The operating system's reason for a failure (an errno value), in German like the rest of
// the program's texts.
QString reasonText(int error);

// The C library's own English text for error, after the call that failed
// ("posix_spawn: No such file or directory"): for the expert, beside the German text.
QString libraryText(const char* call, int error);

// A time limit as the texts name it: "1 Sekunde", "60 Sekunden", "250 Millisekunden".
QString durationText(std::chrono::milliseconds limit);

} // namespace quelvor::system
