#include "platform/mailsystem/MailSystem.h"

#include "core/Error.h"
#include "platform/mailsystem/AddressBook.h"
#include "platform/mailsystem/AddressSyntax.h"
#include "platform/mailsystem/MessageComposer.h"
#include "platform/mailsystem/NameResolver.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

struct MailSystem::Session
{
    std::unique_ptr<Transport> transport;
    std::unique_ptr<NameResolver> resolver;
    QString sender;
};

MailSystem::MailSystem(TransportFactory factory, const Clock& clock)
    : m_factory(std::move(factory)), m_clock(clock)
{
}

MailSystem::~MailSystem() = default;

QString senderAddress(const MailSystemSettings& settings, const Login& login)
{
    if (!settings.sender.isEmpty()) {
        const auto box = parseMailbox(settings.sender);
        if (!box)
            throw mailError(err::MapiFailure,
                            u"Absender ist keine gültige Adresse: "_s + settings.sender);
        return box->address;
    }
    if (login.present() && isValidAddrSpec(login.user))
        return login.user;
    if (settings.transport == u"smtp"_s)
        throw mailError(err::MapiFailure,
                        u"Kein Absender: Absender im Abschnitt [Mailsystem] setzen"_s);
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = u"localhost"_s;
    return u"quelvor@"_s + host;
}

qint32 MailSystem::signOn(Login login)
{
    if (!m_settings.problems.isEmpty())
        throw mailError(err::MapiFailure, m_settings.problems.join(u"; "_s));
    auto s = std::make_shared<Session>();
    s->sender = senderAddress(m_settings, login);
    s->resolver = std::make_unique<NameResolver>(AddressBook::load(m_settings.addressBook));
    s->transport = m_factory(m_settings, std::move(login));
    s->transport->open();
    const qint32 id = m_nextId++;
    m_sessions.insert(id, s);
    return id;
}

void MailSystem::signOff(qint32 sessionId)
{
    Session& s = session(sessionId);
    // The session is gone whatever the transport says on closing.
    const std::shared_ptr<Session> keep = m_sessions.take(sessionId);
    s.transport->close();
}

MailSystem::Session& MailSystem::session(qint32 sessionId) const
{
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        throw mailError(err::MapiInvalidSession,
                        u"Sitzung "_s + QString::number(sessionId) + u" ist nicht angemeldet"_s);
    return **it;
}

void MailSystem::requireSession(qint32 sessionId) const
{
    session(sessionId);
}

Mailbox MailSystem::resolve(qint32 sessionId, const QString& entry, bool allowUi) const
{
    const Session& s = session(sessionId);
    return s.resolver->resolve(entry, allowUi ? m_ui : nullptr);
}

void MailSystem::submit(Session& s, Draft& draft, bool allowUi)
{
    OutgoingMessage message;
    message.from = Mailbox{QString(), s.sender};
    message.subject = draft.subject;
    message.body = draft.noteText;
    message.date = m_clock.now();
    Envelope envelope;
    envelope.sender = s.sender;
    for (DraftRecipient& r : draft.recipients) {
        if (!r.resolved) {
            const QString entry = r.address.isEmpty() ? r.displayName : r.address;
            r.resolved = s.resolver->resolve(entry, allowUi ? m_ui : nullptr);
        }
        (r.type == RecipientType::Cc ? message.cc : message.to).append(*r.resolved);
    }
    for (const Mailbox& m : std::as_const(message.to))
        envelope.recipients.append(m.address);
    for (const Mailbox& m : std::as_const(message.cc))
        envelope.recipients.append(m.address);
    checkEnvelope(envelope);
    s.transport->submit(envelope, composeMessage(message));
}

void MailSystem::send(qint32 sessionId, Draft& draft, bool dialog, bool allowUi)
{
    Session& s = session(sessionId);
    if (!dialog) {
        submit(s, draft, allowUi);
        return;
    }
    if (!m_ui)
        throw mailError(err::MapiNotSupported,
                        u"Der Sendedialog braucht eine Anzeige; ohne Anzeige MailSend=1 setzen"_s);
    m_ui->editAndSend(draft, [&](Draft& edited) { submit(s, edited, allowUi); });
}

} // namespace quelvor::mapi
