#include "platform/system/Arguments.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

namespace quelvor::system {

QStringList programArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Out of memory: the ANSI version is all there is.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        return arguments;
    }
    QStringList arguments;
    arguments.reserve(count);
    for (int i = 0; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace quelvor::system
