#include "platform/system/Process.h"

#include <sys/prctl.h>

namespace quelvor::system {

void protectMemory()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace quelvor::system
