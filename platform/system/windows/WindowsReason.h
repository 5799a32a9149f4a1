#pragma once

#include <QString>

namespace quelvor::system {

// The reason of a Win32 error code (GetLastError), in German for the common ones, else the
// system's own text with its number.
QString windowsReasonText(unsigned long error);

} // namespace quelvor::system
