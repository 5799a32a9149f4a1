#pragma once

// The close box of a window that a modal dialog blocks: Qt drops such a request before any
// event reaches the window. On X the window manager's WM_DELETE_WINDOW message is seen here
// first, so that the window can note it (and carry it out later); Qt handles it as before.
// Elsewhere the watcher does nothing.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quelvor::ui::qt {

class BlockedCloseWatcher : public QAbstractNativeEventFilter
{
public:
    // Installs itself on the application; onClose runs for each request to close the
    // window while a modal window blocks it.
    BlockedCloseWatcher(QWidget* window, std::function<void()> onClose);
    ~BlockedCloseWatcher() override;
    BlockedCloseWatcher(const BlockedCloseWatcher&) = delete;
    BlockedCloseWatcher& operator=(const BlockedCloseWatcher&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onClose;
    quint32 m_deleteAtom = 0; // WM_DELETE_WINDOW, 0 when not on X
};

} // namespace quelvor::ui::qt
