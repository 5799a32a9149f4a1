#pragma once

#include <QString>

namespace quelvor::system {

// The full path of the running program, from the module path; the long form whatever its
// length.
QString programFilePath();

} // namespace quelvor::system
