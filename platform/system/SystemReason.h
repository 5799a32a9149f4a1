#pragma once

#include <QString>

namespace quelvor::os {

// The operating system's reason for a failure (an errno value), in German like the rest of
// the program's texts.
QString reasonText(int error);

} // namespace quelvor::os
