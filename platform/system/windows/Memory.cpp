#include "platform/system/Process.h"

#include <windows.h>

namespace quelvor::system {

// Another user's process cannot read this one's memory on Windows. What is left is the crash:
// no box that waits for a click in an unattended run, and no report that carries the memory
// (with the password) off the machine.
void protectMemory()
{
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                   SEM_NOOPENFILEERRORBOX);
    using SetFlags = HRESULT(WINAPI*)(DWORD);
    // WER_FAULT_REPORTING_FLAG_NOHEAP: a report holds no heap memory. Looked up, as Wine
    // may not have it.
    if (const auto setFlags = reinterpret_cast<SetFlags>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "WerSetFlags"))))
        setFlags(1);
}

} // namespace quelvor::system
