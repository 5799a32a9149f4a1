#pragma once

namespace quelvor::system {

// No core dump of this process, and no other process of the user may read its memory: it
// holds the login password.
void protectMemory();

} // namespace quelvor::system
