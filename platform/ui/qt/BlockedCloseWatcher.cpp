/*
 * Watches the application's native X events for a close request that a modal dialog keeps from the
 * window, and reports it through the callback. The constructor looks up the atom of the close
 * protocol and installs the filter only if it gets one, so a nonzero m_deleteAtom also means
 * "installed", which the destructor relies on. The filter merely observes: it returns false on
 * every path, so Qt still processes each event.
 */
#include "platform/ui/qt/BlockedCloseWatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef QUELVOR_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace quelvor::ui::qt {

BlockedCloseWatcher::BlockedCloseWatcher(QWidget* window, std::function<void()> onClose)
    : m_window(window), m_onClose(std::move(onClose))
{
#ifdef QUELVOR_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    static const char name[] = "WM_DELETE_WINDOW";
    xcb_connection_t* connection = x11->connection();
    // The 1 asks for an existing atom only: if no client has registered the name, the reply
    // carries 0 and no filter is installed.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, std::strlen(name), name);
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
        m_deleteAtom = reply->atom;
        std::free(reply);
    }
    if (m_deleteAtom)
        QCoreApplication::instance()->installNativeEventFilter(this);
#endif
}

BlockedCloseWatcher::~BlockedCloseWatcher()
{
    if (m_deleteAtom && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool BlockedCloseWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef QUELVOR_HAVE_XCB
    if (!m_window || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as window managers' messages are: 33 | 0x80
    // = 161, masked back to 33, the client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->data.data32[0] != m_deleteAtom ||
        client->window != xcb_window_t(m_window->winId()))
        return false;
    // Unblocked, the close event reaches the window itself.
    if (QGuiApplication::modalWindow() &&
        QGuiApplication::modalWindow() != m_window->windowHandle())
        m_onClose();
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

} // namespace quelvor::ui::qt
