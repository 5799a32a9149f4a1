/*
 * Keeps the signed-on sessions of the mail system and turns drafts into messages for their
 * transports. signOn fixes a session's sender, address book and opened transport, and the number
 * it returns is what the other calls look the session up by. send goes straight to submit, or
 * hands submit to the screen as a callback for the edited draft. submit resolves the recipients
 * still open, builds the message and the envelope from the same mailboxes and gives the composed
 * bytes to the transport.
 */
#include "platform/mapi/MailSystem.h"

#include "platform/Error.h"
#include "platform/mapi/AddressBook.h"
#include "platform/mapi/AddressSyntax.h"
#include "platform/mapi/MessageComposer.h"
#include "platform/mapi/NameResolver.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

struct MailSystem::Session
{
    std::unique_ptr<Transport> transport;
    std::unique_ptr<NameResolver> resolver;
    QString sender;
};

MailSystem::MailSystem(TransportFactory factory, Now now)
    : m_factory(std::move(factory)), m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTime(); };
}

MailSystem::~MailSystem() = default;

QString senderAddress(const MailSystemSettings& settings, const Login& login)
{
    // A setting that does not parse raises instead of falling through to the login. Only the
    // address is kept: "Name <a@b>" gives a@b.
    if (!settings.sender.isEmpty()) {
        const auto box = parseMailbox(settings.sender);
        if (!box)
            throw mapiError(err::MapiFailure, QString::fromUtf16(src::Session),
                            u"Absender ist keine gültige Adresse: "_s + settings.sender);
        return box->address;
    }
    // A user name that is no address, such as "office", falls through: smtp then raises, the other
    // transports get quelvor@ and the host name.
    if (login.present() && isValidAddrSpec(login.user))
        return login.user;
    if (settings.transport == u"smtp"_s)
        throw mapiError(err::MapiFailure, QString::fromUtf16(src::Session),
                        u"Kein Absender: Absender im Abschnitt [Mailsystem] setzen"_s);
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = u"localhost"_s;
    return u"quelvor@"_s + host;
}

qint32 MailSystem::signOn(const Login& login)
{
    auto s = std::make_shared<Session>();
    s->sender = senderAddress(m_settings, login);
    s->resolver = std::make_unique<NameResolver>(AddressBook::load(m_settings.addressBook));
    s->transport = m_factory(m_settings, login);
    s->transport->open();
    // The number is drawn only after open() has succeeded, so a failed sign-on leaves no session
    // behind and uses up no number.
    const qint32 id = m_nextId++;
    m_sessions.insert(id, std::move(s));
    return id;
}

void MailSystem::signOff(qint32 sessionId)
{
    // The lookup comes first because it raises for an unknown number, where take() would just give
    // a null pointer. keep then holds the object, so s stays valid until close() returns.
    Session& s = session(sessionId, QString::fromUtf16(src::Session));
    // The session is gone whatever the transport says on closing.
    const std::shared_ptr<Session> keep = m_sessions.take(sessionId);
    s.transport->close();
}

MailSystem::Session& MailSystem::session(qint32 sessionId, const QString& source) const
{
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        throw mapiError(err::MapiInvalidSession, source,
                        u"Sitzung "_s + QString::number(sessionId) + u" ist nicht angemeldet"_s);
    return **it;
}

void MailSystem::requireSession(qint32 sessionId, const QString& source) const
{
    session(sessionId, source);
}

Mailbox MailSystem::resolve(qint32 sessionId, const QString& entry, bool allowUi) const
{
    const Session& s = session(sessionId, QString::fromUtf16(src::Messages));
    return s.resolver->resolve(entry, allowUi ? m_ui : nullptr);
}

void MailSystem::submit(Session& s, Draft& draft, bool allowUi)
{
    OutgoingMessage message;
    message.from = Mailbox{QString(), s.sender};
    message.subject = draft.subject;
    message.body = draft.noteText;
    message.date = m_now();
    Envelope envelope;
    envelope.sender = s.sender;
    for (DraftRecipient& r : draft.recipients) {
        // The result is stored in the draft, so sending the same draft again does not look up or
        // ask for this recipient a second time.
        if (!r.resolved) {
            const QString entry = r.address.isEmpty() ? r.displayName : r.address;
            r.resolved = s.resolver->resolve(entry, allowUi ? m_ui : nullptr);
        }
        (r.type == RecipientType::Cc ? message.cc : message.to).append(*r.resolved);
    }
    // To goes before Cc whatever the order in the draft: Cc x, To y gives y, x.
    for (const Mailbox& m : std::as_const(message.to))
        envelope.recipients.append(m.address);
    for (const Mailbox& m : std::as_const(message.cc))
        envelope.recipients.append(m.address);
    if (envelope.recipients.isEmpty())
        throw mapiError(err::MapiInvalidRecips, QString::fromUtf16(src::Messages),
                        u"Die Nachricht hat keinen Empfänger"_s);
    s.transport->submit(envelope, composeMessage(message));
}

void MailSystem::send(qint32 sessionId, Draft& draft, bool dialog, bool allowUi)
{
    Session& s = session(sessionId, QString::fromUtf16(src::Messages));
    if (!dialog) {
        submit(s, draft, allowUi);
        return;
    }
    if (!m_ui)
        throw mapiError(err::MapiNotSupported, QString::fromUtf16(src::Messages),
                        u"Der Sendedialog braucht eine Anzeige; ohne Anzeige MailSend=1 setzen"_s);
    // The callback refers to locals of this call, so it may run only until editAndSend returns.
    m_ui->editAndSend(draft, [&](Draft& edited) { submit(s, edited, allowUi); });
}

} // namespace quelvor::mapi
