/*
 * Filters events for the whole application for as long as the object lives and stops mouse and
 * keyboard events aimed at one window. The destructor must pump the event loop before it removes
 * the filter, or queued clicks and keys would reach the window afterwards.
 */
#include "platform/ui/qt/InputBlocker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <utility>

namespace quelvor::ui::qt {

InputBlocker::InputBlocker(QWidget* window, Observer observer)
    : m_window(window), m_observer(std::move(observer))
{
    qApp->installEventFilter(this);
}

InputBlocker::~InputBlocker()
{
    // Input that arrived during the busy time is delivered now, and swallowed.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A dialog is its own window() even when it is a child of the blocked window, so its input
        // passes.
        if (widget && m_window && widget->window() == m_window) {
            if (m_observer)
                m_observer(widget, event);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quelvor::ui::qt
