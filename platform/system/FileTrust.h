#pragma once

#include <QString>

namespace quelvor::system {

// Why someone besides this program's user may change the file at path: the file after its
// links, or a folder that holds it or a link to it, is owned by another user than the
// effective one (root aside) or may be written by its group or by others. Empty when only
// the user (or root) can change it, and when there is no such file. The text names what is
// wrong and what fixes it.
QString othersMayChange(const QString& path);

} // namespace quelvor::system
