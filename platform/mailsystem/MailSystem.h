#pragma once

// The mail system behind the two controls: sessions over a transport, name resolution
// through the address book, composition and the send dialog.
//
// Beside smtp and sendmail it keeps, as the settings ask, the queue in front of them (the
// outbox, see QueueTransport.h) and the sent folder behind them (SentCopyTransport.h); with
// a log set, every Send gets one line in it, whatever its outcome, and so does every
// resolution that fails (MailLog.h). Addresses of a composed message are logged in their
// wire form.
//
// Raises 32002 at sign-on for settings it cannot work with (a problem of the [Mailsystem]
// section, a sender that is no address, no sender for smtp, an address book that cannot be
// read, a log that cannot be opened), 32019 for a session that is not open, 32026 for the
// send dialog without a screen, and whatever the resolver, the composer and the transport
// raise.

#include "core/Seams.h"
#include "platform/mailsystem/MailSystemSettings.h"
#include "platform/mailsystem/MailUi.h"
#include "platform/mailsystem/message/MailTypes.h"
#include "platform/mailsystem/transports/Transport.h"

#include <QMap>
#include <functional>
#include <memory>

namespace quelvor {
class Error;
}

namespace quelvor::mailsystem::addressbook {
class NameResolver;
}

namespace quelvor::mailsystem {

class MailSystem
{
public:
    // Makes the transport of a session; the clock is the mail system's own.
    using TransportFactory = std::function<std::unique_ptr<transports::Transport>(
        const MailSystemSettings&, message::Login, const Clock&)>;

    // The clock dates every message.
    MailSystem(TransportFactory factory, const Clock& clock);
    ~MailSystem();

    // Settings take effect at the next sign-on.
    void configure(MailSystemSettings settings) { m_settings = std::move(settings); }
    // The screen for dialogs; none (the default) without a display.
    void setUi(MailUi* ui) { m_ui = ui; }
    // Whether name resolution may ask the user to pick among several matches (the default);
    // without, an ambiguous name is 32021 naming the candidates, screen or not.
    void setRecipientChoice(bool allowed) { m_recipientChoice = allowed; }

    qint32 signOn(message::Login login);
    void signOff(qint32 sessionId);
    // Raises 32019 when the session is not open.
    void requireSession(qint32 sessionId) const;

    // Resolves one entry of the session's address book; allowUi lets the user pick among
    // several matches when there is a screen.
    message::Mailbox resolve(qint32 sessionId, const QString& entry, bool allowUi) const;

    // Submits the draft; with dialog the user edits it first (cancel: 32001).
    void send(qint32 sessionId, message::Draft& draft, bool dialog, bool allowUi);

private:
    struct Session;
    struct Attempt;
    Session& session(qint32 sessionId) const;
    QString submit(Session& session, message::Draft& draft, bool allowUi, Attempt& attempt);
    addressbook::RecipientChooser* chooser(bool allowUi) const;
    void log(const Session& session, const Attempt& attempt, const QString& result,
             bool failed) const;
    // The line of an item that ends in the error; a log that fails too stays unsaid.
    void logFailure(const Session& session, const Attempt& attempt, const Error& e) const;

    TransportFactory m_factory;
    const Clock& m_clock;
    MailSystemSettings m_settings;
    MailUi* m_ui = nullptr;
    bool m_recipientChoice = true;
    QMap<qint32, std::shared_ptr<Session>> m_sessions;
    qint32 m_nextId = 1;
};

// The sender of a session: the setting, else the login user when it is an address, else
// quelvor@ and the host name for local transports. Raises 32002 for a setting that is no
// address, and for smtp without a sender.
QString senderAddress(const MailSystemSettings& settings, const message::Login& login);

} // namespace quelvor::mailsystem
