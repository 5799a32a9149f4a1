#include "platform/system/windows/ModulePath.h"

#include <string>
#include <windows.h>

namespace quelvor::system {

QString programFilePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // A path cut to the buffer fills it entirely: try again with a larger one.
        if (n < path.size()) {
            path.resize(n);
            return QString::fromStdWString(path);
        }
        path.resize(path.size() * 2);
    }
}

} // namespace quelvor::system
