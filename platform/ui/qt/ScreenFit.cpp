#include "platform/ui/qt/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quelvor::ui::qt {

QRect fittedGeometry(const QRect& wanted, const QSize& minimum, const QRect& available,
                     const QMargins& frame)
{
    // The frame is only estimated before a window shows: a client area on the screen keeps
    // its place and size.
    if (available.contains(wanted))
        return wanted;
    const QRect inside = available.marginsRemoved(frame);
    const QSize size(std::max(minimum.width(), std::min(wanted.width(), inside.width())),
                     std::max(minimum.height(), std::min(wanted.height(), inside.height())));
    // As near to the place asked for as the size allows; the top left wins when even the
    // minimum is larger than the screen, so the title and the first buttons stay reachable.
    const int left =
        std::max(inside.left(), std::min(wanted.left(), inside.right() + 1 - size.width()));
    const int top =
        std::max(inside.top(), std::min(wanted.top(), inside.bottom() + 1 - size.height()));
    return QRect(QPoint(left, top), size);
}

QMargins frameOf(const QWidget* window)
{
    if (window->isVisible()) {
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        if (frame != client)
            return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                            frame.right() - client.right(), frame.bottom() - client.bottom());
    }
    // A title bar and thin borders, as window managers draw them, with room to spare.
    return QMargins(8, 32, 8, 8);
}

namespace {

QScreen* screenOf(const QWidget* window)
{
    const QWidget* placed = window->parentWidget() ? window->parentWidget()->window() : window;
    return placed->screen() ? placed->screen() : QGuiApplication::primaryScreen();
}

// The layout's smallest size counts as well: below it buttons would overlap.
QSize minimumOf(const QWidget* window)
{
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

} // namespace

void fitOnScreen(QWidget* window)
{
    QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QRect fitted = fittedGeometry(window->geometry(), minimumOf(window),
                                        screen->availableGeometry(), frameOf(window));
    if (fitted != window->geometry())
        window->setGeometry(fitted);
}

void fitSizeOnScreen(QWidget* dialog)
{
    QScreen* screen = screenOf(dialog);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameOf(dialog);
    // Where Qt will put it is not known yet: the size alone, against the whole area.
    const QRect wanted(available.marginsRemoved(frame).topLeft(), dialog->size());
    const QSize fitted = fittedGeometry(wanted, minimumOf(dialog), available, frame).size();
    if (fitted != dialog->size())
        dialog->resize(fitted);
}

} // namespace quelvor::ui::qt
