#pragma once

// A window the window manager does not activate by itself (now and then on a machine busy
// with a whole test suite, openbox leaves a new window without the keyboard) is asked to be,
// and then clicked into as a person would.

#include "WindowReport.h"
#include "X11Session.h"
#include "support/Eventually.h"

#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

namespace quelvor::test {

class Activation
{
public:
    explicit Activation(QWidget* window) : m_window(window) { m_clock.start(); }

    QWidget* window() const { return m_window; }

    // Asks once more when the last request has had half a second to take effect.
    void nudge()
    {
        if (!m_window->isVisible() || m_clock.elapsed() - m_lastAsked < 500)
            return;
        m_lastAsked = m_clock.elapsed();
        // A click only once the window is on the screen: before that its place is only the
        // one asked for, and the click would land on whatever lies there.
        const QWindow* handle = m_window->windowHandle();
        if (++m_asked % 2 == 0 && handle && handle->isExposed()) {
            // Just inside the top edge: the frame's own background, no control.
            session().click(m_window->mapToGlobal(QPoint(m_window->width() / 2, 4)));
        } else {
            m_window->activateWindow();
        }
    }

    int asked() const { return m_asked; }

private:
    QWidget* m_window;
    QElapsedTimer m_clock;
    qint64 m_lastAsked = 0;
    int m_asked = 0;
};

// Handles events until the window has the keyboard and the window manager holds it active
// too (its own keys, such as the close key, act on it), asking while it does not.
inline ::testing::AssertionResult becomesActive(QWidget* window, int timeoutMs = WindowTimeoutMs)
{
    EventTrail trail(window);
    Activation activation(window);
    const QString id = QString::number(window->winId());
    if (eventually(
            [&] {
                if (window->isActiveWindow() && session().activeWindow() == id)
                    return true;
                activation.nudge();
                return false;
            },
            timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window was not active within " << timeoutMs
                                         << " ms, asked " << activation.asked() << " times\n"
                                         << report(window, &trail);
}

} // namespace quelvor::test
