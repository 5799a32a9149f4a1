#pragma once

// Drives modal dialogs from inside their own event loop, so a test can call the blocking
// exec() path the program uses.

#include "support/QtPrinters.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace quelvor::test {

// Runs action once a modal dialog of type T is showing. The action must end the dialog; one
// it leaves open is rejected with a failure, so a broken test never hangs. Keep the returned
// timer alive until the dialog has run.
template <class T> [[nodiscard]] std::unique_ptr<QTimer> whenShown(std::function<void(T*)> action)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    QObject::connect(
        timer.get(), &QTimer::timeout, timer.get(),
        [t = timer.get(), action = std::move(action), deadline = QDeadlineTimer(10000)] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                if (deadline.hasExpired()) {
                    t->stop();
                    ADD_FAILURE() << "no dialog showed";
                }
                return;
            }
            t->stop();
            const QPointer<T> guard(dialog);
            action(dialog);
            if (guard && guard->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                guard->reject();
            }
        });
    timer->start();
    return timer;
}

template <class W> W* child(QWidget* parent, const QString& name)
{
    W* widget = parent->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

} // namespace quelvor::test
