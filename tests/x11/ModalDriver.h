/*
 * A timer started before the modal call keeps firing inside the dialog's own event loop, where the
 * blocked caller can do nothing. Each tick looks for the active modal dialog and either hands it
 * to the action, gives up with a failure, or nudges it through Activation. The driver must
 * therefore be built before the call and live until it returns; the deadline counts from its
 * construction.
 */
#pragma once

// Drives the send dialog that a call opens modally: once it shows and has the keyboard, the
// action gets it. One that never is gets rejected after the deadline with a failure, so no
// test can hang in exec().

#include "Activation.h"
#include "platform/ui/qt/SendDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quelvor::test {

class ModalDriver
{
public:
    explicit ModalDriver(std::function<void(ui::qt::SendDialog*)> action, int deadlineMs = 30000)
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
        // Null when no modal widget is active or when it is of another type; both count as not
        // shown.
        auto* dialog = qobject_cast<ui::qt::SendDialog*>(QApplication::activeModalWidget());
        const bool shown = dialog && dialog->isVisible();
        if (shown && dialog->isActiveWindow()) {
            // Stopped before the action runs, because the action may handle events itself and a
            // further tick would start it a second time.
            m_timer.stop();
            m_acted = true;
            m_action(dialog);
            return;
        }
        if (m_clock.elapsed() > m_deadlineMs) {
            m_timer.stop();
            if (shown) {
                ADD_FAILURE() << "the send dialog never became the active window, asked "
                              << (m_activation ? m_activation->asked() : 0) << " times\n"
                              << report(dialog, m_trail.get());
                dialog->reject();
            } else {
                ADD_FAILURE() << "the send dialog never showed\n"
                              << session().describe().toStdString();
            }
            return;
        }
        if (shown) {
            // A different dialog gets a fresh count of requests and its own event trail, so a
            // failure report speaks of that one only.
            if (!m_activation || m_activation->window() != dialog) {
                m_activation = std::make_unique<Activation>(dialog);
                m_trail = std::make_unique<EventTrail>(dialog);
            }
            m_activation->nudge();
        }
    }

    std::function<void(ui::qt::SendDialog*)> m_action;
    int m_deadlineMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::unique_ptr<Activation> m_activation;
    std::unique_ptr<EventTrail> m_trail;
    bool m_acted = false;
};

} // namespace quelvor::test
