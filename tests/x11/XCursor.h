#pragma once

#include <QImage>
#include <QString>

namespace quelvor::test {

// The cursor image the X server shows at the pointer right now, as a person sees it
// (XFixes), read over a connection of its own.
QImage shownCursor(const QString& display);

} // namespace quelvor::test
