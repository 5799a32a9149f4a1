#include "platform/system/Process.h"

#include <sys/prctl.h>

namespace quelvor::os {

void protectMemory()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace quelvor::os
