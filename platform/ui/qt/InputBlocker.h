#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace quelvor::ui::qt {

// While it lives, mouse and keyboard input to one window is swallowed, also input that
// was queued while the thread was busy. Dialogs of their own stay usable.
class InputBlocker : public QObject
{
public:
    explicit InputBlocker(QWidget* window);
    ~InputBlocker() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace quelvor::ui::qt
