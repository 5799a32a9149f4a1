#pragma once

// Windows and dialogs that fit the screen: the place and size asked for where they fit, else
// moved and shrunk into the screen's available area (never below the window's minimum), so
// that every button stays on the screen, also with a large scale factor on a small screen.

#include <QMargins>
#include <QRect>

class QWidget;

namespace quelvor::ui::qt {

// The client area wanted, fitted with its frame into the available area; kept as it is when
// the client area lies within that area.
QRect fittedGeometry(const QRect& wanted, const QSize& minimum, const QRect& available,
                     const QMargins& frame);

// The frame a window manager puts around a window: the real one of a window that has been
// shown, else a generous estimate.
QMargins frameOf(const QWidget* window);

// Fits the window on the screen it stands on (or will): place and size.
void fitOnScreen(QWidget* window);

// Only the size, for a dialog that Qt places over its parent when it shows (and keeps on
// the screen then).
void fitSizeOnScreen(QWidget* dialog);

} // namespace quelvor::ui::qt
