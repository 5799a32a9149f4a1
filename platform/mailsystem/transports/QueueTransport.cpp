#include "platform/mailsystem/transports/QueueTransport.h"

#include "core/Error.h"

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

QueueTransport::QueueTransport(std::unique_ptr<Transport> peer, const QueueFolders& folders,
                               store::MailLog* log, const Clock& clock)
    : m_peer(std::move(peer)), m_peerName(folders.peerName), m_queue(folders.outbox), m_log(log),
      m_clock(clock)
{
    if (!folders.sentFolder.isEmpty())
        m_sent.emplace(folders.sentFolder);
}

void QueueTransport::open()
{
    m_queue.open(m_clock.now());
    if (m_sent)
        m_sent->open(m_clock.now());
    try {
        m_peer->open();
        m_delivering = true;
    } catch (const Error& e) {
        // Away for now: the queue keeps everything until a later delivery.
        if (!e.temporary())
            throw;
        // The log says why the oldest one still waits; the others were not tried.
        const QStringList names = m_queue.waiting();
        if (!names.isEmpty())
            if (const auto claim = m_queue.claim(names.first()))
                log(*claim, u"zurückgestellt, "_s + store::logResult(e), true);
    }
    deliver();
}

QString QueueTransport::submit(const message::Envelope& envelope, const QByteArray& message)
{
    QString name = m_queue.enqueue(envelope, message, m_clock.now());
    deliver();
    return name;
}

void QueueTransport::close()
{
    try {
        deliver();
    } catch (...) {
        m_peer->close();
        throw;
    }
    m_peer->close();
}

void QueueTransport::log(const store::MailQueue::Claim& claim, const QString& result, bool failed)
{
    if (!m_log)
        return;
    m_log->write(store::LogEntry{m_peerName, claim.envelope().sender, claim.envelope().recipients,
                                 claim.message().size(), result, failed});
}

void QueueTransport::deliver()
{
    // Not even a look into the folder: a long run while the peer is away stays linear.
    if (!m_delivering)
        return;
    std::optional<Error> first;
    const auto keep = [&first](const Error& e) {
        if (!first)
            first = e;
    };
    for (const QString& name : m_queue.waiting()) {
        if (!m_delivering)
            break;
        const std::unique_ptr<store::MailQueue::Claim> claim = m_queue.claim(name);
        if (!claim)
            continue; // another delivery has it, or it went meanwhile
        const QString where = u" (Nachricht "_s + name +
                              u" der Warteschlange, jetzt in cur/ des Postausgangs "_s +
                              m_queue.folder() + u')';
        if (!claim->damage().isEmpty()) {
            m_queue.refused(*claim);
            const Error e =
                mailError(err::MapiFailure, u"Nachricht der Warteschlange nicht lesbar: "_s +
                                                claim->damage() + where);
            log(*claim, u"abgelehnt, "_s + store::logResult(e), true);
            keep(e);
            continue;
        }
        QString receipt;
        try {
            receipt = m_peer->submit(claim->envelope(), claim->message());
        } catch (const Error& e) {
            if (e.temporary()) {
                log(*claim, u"zurückgestellt, "_s + store::logResult(e), true);
                m_delivering = false;
                break;
            }
            if (e.number() == err::MapiLoginFailure) {
                // Not the message's fault: it waits until the login is mended.
                log(*claim, u"zurückgestellt, "_s + store::logResult(e), true);
                m_delivering = false;
                throw;
            }
            m_queue.refused(*claim);
            log(*claim, u"abgelehnt, "_s + store::logResult(e), true);
            keep(withNote(e, where));
            continue;
        }
        try {
            m_queue.delivered(*claim);
        } catch (const Error& e) {
            // Still in new/ although it went out: the next delivery would send it again.
            log(*claim, receipt, false);
            m_delivering = false;
            throw withNote(e, u"; die Nachricht "_s + name + u" ist gesendet ("_s + receipt +
                                  u"), liegt aber noch in new/ und ginge noch einmal hinaus"_s);
        }
        log(*claim, receipt, false);
        if (m_sent) {
            try {
                m_sent->store(claim->message(), receipt, m_clock.now());
            } catch (const Error& e) {
                keep(e);
            }
        }
    }
    if (first)
        throw *first;
}

} // namespace quelvor::mailsystem::transports
