#pragma once

// The mail system behind the two controls: sessions over a transport, name resolution
// through the address book, composition and the send dialog. Every failure raises
// quelvor::Error with a 320xx number; the login password never appears in one.

#include "platform/mapi/MailSystemSettings.h"
#include "platform/mapi/MailTypes.h"
#include "platform/mapi/MailUi.h"
#include "platform/mapi/Transport.h"

#include <QMap>
#include <functional>
#include <memory>

namespace quelvor::mapi {

class NameResolver;

class MailSystem
{
public:
    using TransportFactory =
        std::function<std::unique_ptr<Transport>(const MailSystemSettings&, const Login&)>;
    using Now = std::function<QDateTime()>;

    explicit MailSystem(TransportFactory factory, Now now = {});
    ~MailSystem();

    // Settings take effect at the next sign-on.
    void configure(MailSystemSettings settings) { m_settings = std::move(settings); }
    // The screen for dialogs; none (the default) without a display.
    void setUi(MailUi* ui) { m_ui = ui; }

    qint32 signOn(const Login& login);
    void signOff(qint32 sessionId);
    // Raises 32019 with the given source when the session is not open.
    void requireSession(qint32 sessionId, const QString& source) const;

    // Resolves one entry of the session's address book; allowUi lets the user pick among
    // several matches when there is a screen.
    Mailbox resolve(qint32 sessionId, const QString& entry, bool allowUi) const;

    // Submits the draft; with dialog the user edits it first (cancel: 32001).
    void send(qint32 sessionId, Draft& draft, bool dialog, bool allowUi);

private:
    struct Session;
    Session& session(qint32 sessionId, const QString& source) const;
    void submit(Session& session, Draft& draft, bool allowUi);

    TransportFactory m_factory;
    Now m_now;
    MailSystemSettings m_settings;
    MailUi* m_ui = nullptr;
    QMap<qint32, std::shared_ptr<Session>> m_sessions;
    qint32 m_nextId = 1;
};

// The sender of a session: the setting, else the login user when it is an address, else
// quelvor@ and the host name for local transports. Raises 32002 for smtp without one.
QString senderAddress(const MailSystemSettings& settings, const Login& login);

} // namespace quelvor::mapi
