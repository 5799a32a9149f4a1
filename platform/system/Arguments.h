#pragma once

#include <QStringList>

namespace quelvor::system {

// The program's command line, its name first, before Qt is started. On Linux the bytes of
// argv in the locale's encoding; on Windows the UTF-16 command line itself, since argv holds
// the ANSI code page's version, where any other character is already a "?".
QStringList programArguments(int argc, char** argv);

} // namespace quelvor::system
