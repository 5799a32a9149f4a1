#pragma once

namespace quelvor::system {

// Ends the process at once with status: no destructors, and no detach code of the DLLs,
// where a library may wait for a thread of its own for ever.
[[noreturn]] void terminateNow(int status);

} // namespace quelvor::system
