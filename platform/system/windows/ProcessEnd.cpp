#include "platform/system/windows/ProcessEnd.h"

#include <windows.h>

namespace quelvor::system {

void terminateNow(int status)
{
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
    // TerminateProcess on the own process does not return; should it, leave the hard way.
    ::ExitProcess(UINT(status));
}

} // namespace quelvor::system
