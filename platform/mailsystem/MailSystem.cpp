#include "platform/mailsystem/MailSystem.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/LdapDirectory.h"
#include "platform/mailsystem/addressbook/NameResolver.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/mailsystem/message/MessageComposer.h"
#include "platform/mailsystem/store/MailLog.h"
#include "platform/mailsystem/transports/QueueTransport.h"
#include "platform/mailsystem/transports/SentCopyTransport.h"

#include <QSysInfo>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem {

struct MailSystem::Session
{
    // Before the transport, which writes to it until it is gone.
    std::unique_ptr<store::MailLog> log;
    std::unique_ptr<transports::Transport> transport;
    std::unique_ptr<addressbook::NameResolver> resolver;
    QString sender;
    QString transportName; // as the log names it
};

// What one Send composed, for its line in the log.
struct MailSystem::Attempt
{
    QStringList recipients;
    qint64 size = -1;
    QString sender = {}; // once in the wire form; empty before
};

namespace {

// The recipients of a draft as far as they are known: the address once resolved, else the
// entry as given.
QStringList entriesOf(const message::Draft& draft)
{
    QStringList entries;
    for (const message::DraftRecipient& r : draft.recipients)
        entries.append(r.resolved ? r.resolved->address : r.entry());
    return entries;
}

// The company directory when the book is a URL: bound now, so that a directory that is down
// or refuses the login stops the sign-on, not the first name.
std::unique_ptr<addressbook::NameResolver> makeResolver(const MailSystemSettings& settings)
{
    if (!addressbook::isDirectoryUrl(settings.addressBook))
        return std::make_unique<addressbook::NameResolver>(
            addressbook::AddressBook::load(settings.addressBook));
    addressbook::LdapOptions options;
    options.url = settings.addressBook;
    // The password follows the last comma: a DN has commas of its own.
    QString login = settings.addressBookLogin;
    const qsizetype comma = login.lastIndexOf(u',');
    if (comma >= 0) {
        options.bindDn = login.left(comma).trimmed();
        QString password = login.mid(comma + 1);
        options.password = Secret::take(password);
    } else {
        options.bindDn = login.trimmed();
    }
    wipe(login);
    options.caBundle = settings.caBundle;
    options.timeoutSeconds = settings.timeoutSeconds;
    if (!settings.addressBookAttributes.isEmpty())
        options.attributes = settings.addressBookAttributes;
    return std::make_unique<addressbook::NameResolver>(
        std::make_unique<addressbook::LdapDirectory>(std::move(options)));
}

// What a run must hear of that is no error of its own: the queue's refusals and what it keeps.
void noticeOnStandardError(const QString& line)
{
    const QByteArray bytes = escapeControls(line).toUtf8() + '\n';
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, bytes.constData(), bytes.size());
}

// The draft's entry, as the send dialog shows it, of the recipient whose envelope address a
// transport named; empty when none has it.
QString entryFor(const message::Draft& draft, const QString& address)
{
    if (address.isEmpty())
        return {};
    for (const message::DraftRecipient& r : draft.recipients) {
        if (r.resolved &&
            message::wireAddress(r.resolved->address).compare(address, Qt::CaseInsensitive) == 0)
            return r.displayName.isEmpty() ? r.address : r.displayName;
    }
    return {};
}

} // namespace

MailSystem::MailSystem(TransportFactory factory, const Clock& clock)
    : m_factory(std::move(factory)), m_clock(clock)
{
}

MailSystem::~MailSystem() = default;

QString senderAddress(const MailSystemSettings& settings, const message::Login& login)
{
    if (!settings.sender.isEmpty()) {
        const auto box = message::parseMailbox(settings.sender);
        if (!box)
            throw mailError(err::MapiFailure,
                            u"Absender ist keine gültige Adresse: "_s + settings.sender);
        return box->address;
    }
    if (login.present() && message::isValidAddrSpec(login.user))
        return login.user;
    if (settings.transport == TransportKind::Smtp)
        throw mailError(err::MapiFailure,
                        u"Kein Absender: Absender im Abschnitt [Mailsystem] setzen"_s);
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = u"localhost"_s;
    return u"quelvor@"_s + host;
}

qint32 MailSystem::signOn(message::Login login)
{
    if (!m_settings.problems.isEmpty())
        throw mailError(err::MapiFailure, m_settings.problems.join(u"; "_s));
    auto s = std::make_shared<Session>();
    s->sender = senderAddress(m_settings, login);
    s->resolver = makeResolver(m_settings);
    if (!m_settings.log.isEmpty())
        s->log = std::make_unique<store::MailLog>(m_settings.log, m_clock);
    std::unique_ptr<transports::Transport> transport =
        m_factory(m_settings, std::move(login), m_clock);
    s->transportName = transportName(m_settings.transport);
    if (reachesAPeer(m_settings) && m_settings.queue) {
        s->transport = std::make_unique<transports::QueueTransport>(
            std::move(transport),
            transports::QueueFolders{.peerName = transportName(m_settings.transport),
                                     .outbox = m_settings.outbox,
                                     .sentFolder = m_settings.sentFolder},
            s->log.get(), m_clock, noticeOnStandardError);
        s->transportName = u"warteschlange"_s;
    } else if (reachesAPeer(m_settings) && !m_settings.sentFolder.isEmpty()) {
        s->transport = std::make_unique<transports::SentCopyTransport>(
            std::move(transport), m_settings.sentFolder, m_clock);
    } else {
        s->transport = std::move(transport);
    }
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

message::Mailbox MailSystem::resolve(qint32 sessionId, const QString& entry, bool allowUi) const
{
    const Session& s = session(sessionId);
    try {
        return s.resolver->resolve(entry, chooser(allowUi));
    } catch (const Error& e) {
        // The item ends here, before it reaches Send: its line says why.
        logFailure(s, Attempt{{entry}}, e);
        throw;
    }
}

addressbook::RecipientChooser* MailSystem::chooser(bool allowUi) const
{
    return allowUi && m_recipientChoice ? m_ui : nullptr;
}

QString MailSystem::submit(Session& s, message::Draft& draft, bool allowUi, Attempt& attempt)
{
    attempt = Attempt{entriesOf(draft)};
    message::OutgoingMessage message;
    message.subject = draft.subject;
    message.body = draft.noteText;
    message.date = m_clock.now();
    message::Envelope envelope;
    envelope.sender = s.sender;
    for (message::DraftRecipient& r : draft.recipients) {
        if (!r.resolved)
            r.resolved = s.resolver->resolve(r.entry(), chooser(allowUi));
        (r.type == message::RecipientType::Cc ? message.cc : message.to).append(*r.resolved);
    }
    for (const message::Mailbox& m : std::as_const(message.to))
        envelope.recipients.append(m.address);
    for (const message::Mailbox& m : std::as_const(message.cc))
        envelope.recipients.append(m.address);
    attempt.recipients = envelope.recipients;
    message::checkEnvelope(envelope);
    // Checked as given, then written in the one form that header and envelope share.
    envelope.sender = message::wireAddress(envelope.sender);
    message.from = message::Mailbox{QString(), envelope.sender};
    envelope.recipients.clear();
    for (QList<message::Mailbox>* boxes : {&message.to, &message.cc}) {
        for (message::Mailbox& m : *boxes) {
            m.address = message::wireAddress(m.address);
            envelope.recipients.append(m.address);
        }
    }
    // The log names what went out, as the queue's lines do.
    attempt.sender = envelope.sender;
    attempt.recipients = envelope.recipients;
    const QByteArray bytes = message::composeMessage(message);
    attempt.size = bytes.size();
    try {
        return s.transport->submit(envelope, bytes);
    } catch (Error& e) {
        // A peer that refused one recipient took nothing: the entry that stands for it can
        // be corrected in the send dialog. A queue has taken the message already, and its
        // failures may be about other messages: they name no entry of this draft.
        e.setEntry(s.transportName == u"warteschlange"_s ? QString() : entryFor(draft, e.entry()));
        throw;
    }
}

void MailSystem::send(qint32 sessionId, message::Draft& draft, bool dialog, bool allowUi)
{
    Session& s = session(sessionId);
    Attempt attempt;
    QString receipt;
    try {
        if (!dialog) {
            receipt = submit(s, draft, allowUi, attempt);
        } else {
            if (!m_ui)
                throw mailError(err::MapiNotSupported, u"Der Sendedialog braucht eine Anzeige; "
                                                       u"ohne Anzeige MailSend=1 setzen"_s);
            m_ui->editAndSend(draft, [&](message::Draft& edited) {
                receipt = submit(s, edited, allowUi, attempt);
            });
        }
    } catch (const Error& e) {
        // Cancelled in the dialog before any attempt: the entries as they stood.
        if (attempt.recipients.isEmpty())
            attempt.recipients = entriesOf(draft);
        logFailure(s, attempt, e);
        throw;
    }
    // The queue writes the line of what it queued itself, before it tries to deliver it.
    if (s.transportName == u"warteschlange"_s)
        return;
    try {
        log(s, attempt, receipt, false);
    } catch (const Error& e) {
        throw withNote(e, u"; die Nachricht selbst ist übergeben ("_s + receipt + u')');
    }
}

void MailSystem::log(const Session& s, const Attempt& attempt, const QString& result,
                     bool failed) const
{
    if (!s.log)
        return;
    s.log->write(store::LogEntry{s.transportName,
                                 attempt.sender.isEmpty() ? s.sender : attempt.sender,
                                 attempt.recipients, attempt.size, result, failed});
}

void MailSystem::logFailure(const Session& s, const Attempt& attempt, const Error& e) const
{
    try {
        log(s, attempt, e.number() == err::MapiUserAbort ? u"abgebrochen"_s : store::logResult(e),
            e.number() != err::MapiUserAbort);
    } catch (const Error&) {
        // The failure of the message is what the user must hear of.
    }
}

} // namespace quelvor::mailsystem
