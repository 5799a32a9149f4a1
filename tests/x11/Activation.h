#pragma once

// A window the window manager does not activate by itself (now and then on a machine busy
// with a whole test suite, openbox leaves a new window without the keyboard) is asked to be,
// and then clicked into as a person would.

#include "X11Session.h"
#include "support/Eventually.h"

#include <QElapsedTimer>
#include <QWidget>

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
        if (++m_asked % 2 == 0) {
            // Just inside the top edge: the frame's own background, no control.
            session().click(m_window->mapToGlobal(QPoint(m_window->width() / 2, 4)));
        } else {
            m_window->activateWindow();
        }
    }

private:
    QWidget* m_window;
    QElapsedTimer m_clock;
    qint64 m_lastAsked = 0;
    int m_asked = 0;
};

// Handles events until the window has the keyboard, asking for it while it has not.
inline bool becomesActive(QWidget* window, int timeoutMs = WindowTimeoutMs)
{
    Activation activation(window);
    return eventually(
        [&] {
            if (window->isActiveWindow())
                return true;
            activation.nudge();
            return false;
        },
        timeoutMs);
}

} // namespace quelvor::test
