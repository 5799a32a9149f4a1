#pragma once

// Drives the send dialog that a call opens modally: once it shows and has the keyboard, the
// action gets it. A dialog the window manager does not activate by itself (a busy machine)
// is asked to be, and then clicked into as a person would; one that never is gets rejected
// after the deadline with a failure, so no test can hang in exec().

#include "X11Session.h"
#include "platform/ui/qt/SendDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace quelvor::test {

class ModalDriver
{
public:
    explicit ModalDriver(std::function<void(ui::SendDialog*)> action, int deadlineMs = 30000)
        : m_action(std::move(action)), m_deadlineMs(deadlineMs)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_clock.start();
        m_timer.start();
    }

    bool acted() const { return m_acted; }

private:
    void poll()
    {
        auto* dialog = qobject_cast<ui::SendDialog*>(QApplication::activeModalWidget());
        const bool shown = dialog && dialog->isVisible();
        if (shown && dialog->isActiveWindow()) {
            m_timer.stop();
            m_acted = true;
            m_action(dialog);
            return;
        }
        if (m_clock.elapsed() > m_deadlineMs) {
            m_timer.stop();
            ADD_FAILURE() << "the send dialog never became the active window";
            if (shown)
                dialog->reject();
            return;
        }
        if (shown && m_clock.elapsed() - m_lastAsked > 500) {
            m_lastAsked = m_clock.elapsed();
            if (++m_asked % 2 == 0) {
                // The window manager gives the focus to a window that is clicked.
                const QPoint p = dialog->mapToGlobal(QPoint(dialog->width() / 2, 4));
                session().client(QStringLiteral("xdotool"),
                                 {QStringLiteral("mousemove"), QString::number(p.x()),
                                  QString::number(p.y()), QStringLiteral("click"),
                                  QStringLiteral("1")});
            } else {
                dialog->activateWindow();
            }
        }
    }

    std::function<void(ui::SendDialog*)> m_action;
    int m_deadlineMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastAsked = 0;
    int m_asked = 0;
    bool m_acted = false;
};

} // namespace quelvor::test
