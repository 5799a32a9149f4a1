#pragma once

// What a test on the X server that waited in vain prints, so that the failure explains
// itself: Qt's view of the window, the events the server sent it, and the server's view (the
// window manager, the windows, their map state, the active window and the focus).

#include "X11Session.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <string>

namespace quelvor::test {

// The events from the window system that reach a shown window, in order: mapping, exposure,
// focus, keys, clicks and the close request, without the paints and timers of every frame.
class EventTrail : public QObject
{
public:
    explicit EventTrail(QWidget* window)
    {
        window->winId(); // its window on the server, also before it is shown
        m_window = window->windowHandle();
        if (m_window)
            m_window->installEventFilter(this);
    }
    ~EventTrail() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }
    EventTrail(const EventTrail&) = delete;
    EventTrail& operator=(const EventTrail&) = delete;

    QString text() const
    {
        return m_window ? QStringLiteral("events: ") +
                              (m_seen.isEmpty() ? QStringLiteral("none") : m_seen.join(u' '))
                        : QStringLiteral("events: the window had no window handle");
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
            m_seen.append(m_window->isExposed() ? QStringLiteral("Expose")
                                                : QStringLiteral("Expose(hidden)"));
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            m_seen.append(
                name(event->type()) + u'(' +
                QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()).toString() + u')');
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Close:
        case QEvent::WindowStateChange:
            m_seen.append(name(event->type()));
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QString name(QEvent::Type type)
    {
        QString text;
        QDebug(&text).noquote().nospace() << type;
        return text.remove(QStringLiteral("QEvent::"));
    }

    QPointer<QWindow> m_window;
    QStringList m_seen;
};

// Qt's view of the window and the X server's.
inline std::string report(QWidget* window, const EventTrail* trail = nullptr)
{
    QString text;
    {
        QDebug d(&text);
        d.nospace().noquote();
        const QWindow* handle = window->windowHandle();
        d << "window " << window->winId() << " (" << window->metaObject()->className()
          << "): visible " << window->isVisible() << ", exposed " << (handle && handle->isExposed())
          << ", active " << window->isActiveWindow() << ", frame " << window->frameGeometry()
          << "; Qt's active window " << QApplication::activeWindow() << ", focus window "
          << QGuiApplication::focusWindow() << '\n';
    }
    if (trail)
        text += trail->text() + u'\n';
    text += session().describe({QString::number(window->winId())});
    return text.toStdString();
}

// Handles events until the shown window is on the screen (mapped and exposed).
inline ::testing::AssertionResult exposed(QWidget* window, int timeoutMs = WindowTimeoutMs)
{
    EventTrail trail(window);
    if (QTest::qWaitForWindowExposed(window, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the window was not exposed within " << timeoutMs << " ms\n"
           << report(window, &trail);
}

} // namespace quelvor::test
