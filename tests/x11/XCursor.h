#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

namespace quelvor::test {

// The cursor image the X server shows at the pointer right now, as a person sees it
// (XFixes), read over a connection of its own.
QImage shownCursor(const QString& display);

// Moves the pointer of the test's X server to a point of the screen and gives the cursor
// shown there once the server has the pointer there, however busy the machine; a null
// image after the time limit.
QImage cursorAtScreenPoint(QPoint point, int timeoutMs = 10000);

} // namespace quelvor::test
