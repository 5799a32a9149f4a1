#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace quelvor::ui::qt {

// While it lives, mouse and keyboard input to one window is swallowed, also input that
// was queued while the thread was busy. Dialogs of their own stay usable. The observer, when
// given, sees each swallowed event first (with the widget it was meant for), so that the
// window can take note of what it must not lose.
class InputBlocker : public QObject
{
public:
    using Observer = std::function<void(QWidget* target, QEvent* event)>;

    explicit InputBlocker(QWidget* window, Observer observer = {});
    ~InputBlocker() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    Observer m_observer;
};

} // namespace quelvor::ui::qt
