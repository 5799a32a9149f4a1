#include "platform/mailsystem/transports/QueueTransport.h"

#include "core/Error.h"
#include "platform/system/StopSignals.h"

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

QueueTransport::QueueTransport(std::unique_ptr<Transport> peer, const QueueFolders& folders,
                               store::MailLog* log, const Clock& clock, Notice notice)
    : m_peer(std::move(peer)), m_peerName(folders.peerName), m_queue(folders.outbox), m_log(log),
      m_clock(clock), m_notice(std::move(notice))
{
    if (!folders.sentFolder.isEmpty()) {
        m_sent.emplace(folders.sentFolder);
        m_sent->batchFileSyncs();
    }
}

void QueueTransport::open()
{
    m_queue.open(m_clock.now());
    if (m_sent)
        m_sent->open(m_clock.now());
    m_pending = m_queue.waiting(store::MailQueue::Look::NameOnly);
    deliver(false);
}

QString QueueTransport::submit(const message::Envelope& envelope, const QByteArray& message)
{
    QString name = m_queue.enqueue(envelope, message, m_clock.now());
    try {
        write(store::LogEntry{u"warteschlange"_s, envelope.sender, envelope.recipients,
                              message.size(), name, false});
    } catch (const Error& e) {
        throw withNote(e, u"; die Nachricht selbst ist eingereiht ("_s + name + u')');
    }
    // Only what this session queued or found at sign-on: a pass never reads the folder.
    m_pending.append(u"new/"_s + name);
    deliver(true);
    return name;
}

void QueueTransport::close()
{
    try {
        settle();
        if (m_state != Peer::Away) {
            // What went into the folder meanwhile (another run, a mail program) goes too.
            m_pending = m_queue.waiting(store::MailQueue::Look::NameOnly);
            deliver(false);
        }
        sayWhatWaits();
    } catch (...) {
        if (m_opened)
            m_peer->close();
        throw;
    }
    if (m_opened)
        m_peer->close();
    if (m_failures.isEmpty())
        return;
    Error first = m_failures.first();
    if (m_failures.size() > 1)
        first =
            withNote(first, u"; dazu "_s + QString::number(m_failures.size() - 1) +
                                u" weitere Fehler der Warteschlange"_s +
                                (m_log ? u", jeder mit seiner Zeile im Protokoll"_s : QString()));
    m_failures.clear();
    throw first;
}

bool QueueTransport::connect()
{
    if (m_state != Peer::Closed)
        return m_state == Peer::Open;
    try {
        m_peer->open();
        m_state = Peer::Open;
        m_opened = true;
        return true;
    } catch (const Error& e) {
        m_state = Peer::Away;
        if (!e.temporary() && e.number() != err::MapiLoginFailure)
            throw;
        m_awayBecause = e;
        // The attempt was for the oldest; the others were not tried.
        if (const auto claim = m_queue.claim(m_pending.first()))
            log(*claim, u"zurückgestellt, "_s + store::logResult(e), true);
        if (!e.temporary())
            throw;
        return false;
    }
}

void QueueTransport::deliver(bool noticeRefusals)
{
    try {
        deliverBatched(noticeRefusals);
    } catch (...) {
        // What went out before the failure is settled first; its own failure is reported
        // after the one that stopped the delivery.
        try {
            settle();
        } catch (const Error& e) {
            m_failures.append(e);
        }
        throw;
    }
    // A call delivers what waited at sign-on, or the one message just queued: its end ends
    // the batch.
    settle();
}

void QueueTransport::deliverBatched(bool noticeRefusals)
{
    if (m_pending.isEmpty() || !connect())
        return;
    while (!m_pending.isEmpty() && m_state == Peer::Open) {
        // A stop asked for: what has not begun waits in the queue for the next run.
        if (system::stopRequested())
            return;
        const QString name = m_pending.takeFirst();
        std::unique_ptr<store::MailQueue::Claim> claim = m_queue.claim(name);
        if (!claim)
            continue; // another delivery has it, or it went meanwhile
        if (!claim->damage().isEmpty()) {
            refuse(*claim,
                   mailError(err::MapiFailure,
                             u"Nachricht der Warteschlange nicht lesbar: "_s + claim->damage()),
                   noticeRefusals);
            continue;
        }
        // From the hand-over to the removal from the queue no signal cuts the delivery: one
        // cut after the peer took the message would send it again next time.
        const system::UncutStep uncut;
        QString receipt;
        try {
            receipt = m_peer->submit(claim->envelope(), claim->message());
        } catch (const Error& e) {
            if (e.temporary() || e.number() == err::MapiLoginFailure) {
                // Not the message's fault: it waits for a later delivery.
                settle(); // the log keeps the order of the attempts
                log(*claim, u"zurückgestellt, "_s + store::logResult(e), true);
                m_state = Peer::Away;
                m_awayBecause = e;
                if (!e.temporary())
                    throw;
                break;
            }
            refuse(*claim, e, noticeRefusals);
            continue;
        }
        // Filed before the queue lets go of it: a kill in between leaves a second copy, never
        // a message without one.
        if (m_sent) {
            try {
                m_sent->store(claim->message(), receipt, m_clock.now(),
                              store::Maildir::Sync::Later);
            } catch (const Error& e) {
                m_failures.append(e);
            }
        }
        if (m_batch.empty()) {
            m_batchAge.start();
            m_unsettled.emplace();
        }
        m_batchBytes += claim->message().size();
        m_batch.push_back({std::move(claim), receipt});
        if (m_batch.size() >= BatchMessages || m_batchBytes >= BatchBytes ||
            m_batchAge.elapsed() >= BatchMs)
            settle();
    }
}

void QueueTransport::settle()
{
    if (m_batch.empty())
        return;
    std::vector<Sent> batch = std::move(m_batch);
    m_batch.clear();
    m_batchBytes = 0;
    // Ended however settle() ends; a stop that came meanwhile is carried out then.
    struct Release
    {
        std::optional<system::UncutStep>& step;
        ~Release() { step.reset(); }
    } const release{m_unsettled};
    if (m_sent) {
        try {
            m_sent->sync();
        } catch (const Error& e) {
            m_failures.append(withNote(e, u"; "_s + QString::number(batch.size()) +
                                              u" gesendete Nachrichten fehlen danach vielleicht "
                                              u"im Ordner Gesendet"_s));
        }
    }
    std::optional<Error> failure;
    for (const Sent& s : batch) {
        try {
            m_queue.delivered(*s.claim, store::Maildir::Sync::Later);
        } catch (const Error& e) {
            // Still queued although it went out: the next delivery would send it again.
            if (!failure)
                failure = withNote(e, u"; die Nachricht "_s + s.claim->name() +
                                          u" ist gesendet ("_s + s.receipt +
                                          u"), liegt aber noch in der Warteschlange und ginge "
                                          u"noch einmal hinaus"_s);
        }
        log(*s.claim, s.receipt, false);
    }
    if (!failure) {
        try {
            m_queue.syncDelivered();
        } catch (const Error& e) {
            failure = withNote(e, u"; "_s + QString::number(batch.size()) +
                                      u" gesendete Nachrichten können nach einem Absturz wieder "
                                      u"in der Warteschlange liegen und gingen noch einmal "
                                      u"hinaus"_s);
        }
    }
    if (failure) {
        m_state = Peer::Away;
        throw *failure;
    }
    // Out of the queue for good: the last close of a removed file frees its blocks, which may
    // wait for the disk.
    for (Sent& s : batch)
        m_files.post([claim = std::shared_ptr<store::MailQueue::Claim>(std::move(s.claim))] {});
}

void QueueTransport::refuse(const store::MailQueue::Claim& claim, const Error& error, bool notice)
{
    settle(); // the log keeps the order of the attempts
    m_queue.refused(claim);
    log(claim, u"abgelehnt, "_s + store::logResult(error), true);
    const Error noted =
        withNote(error, u" (Nachricht "_s + claim.name() +
                            u" der Warteschlange, jetzt in cur/ des Postausgangs "_s +
                            m_queue.folder() + u')');
    m_failures.append(noted);
    if (notice && m_notice)
        m_notice(u"abgelehnt, "_s + store::logResult(noted));
}

void QueueTransport::sayWhatWaits()
{
    if (!m_awayBecause)
        return;
    const qsizetype waiting = m_queue.waiting().size();
    if (waiting == 0)
        return;
    const QString text = (waiting == 1 ? u"1 Nachricht wartet"_s
                                       : QString::number(waiting) + u" Nachrichten warten"_s) +
                         u" in der Warteschlange "_s + m_queue.folder() + u": "_s +
                         store::logResult(*m_awayBecause);
    write(store::LogEntry{u"warteschlange"_s, QString(), QStringList(), -1, text, true});
    if (m_notice)
        m_notice(text);
}

void QueueTransport::log(const store::MailQueue::Claim& claim, const QString& result, bool failed)
{
    write(store::LogEntry{m_peerName, claim.envelope().sender, claim.envelope().recipients,
                          claim.message().size(), result, failed});
}

void QueueTransport::write(const store::LogEntry& entry)
{
    if (m_log)
        m_log->write(entry);
}

} // namespace quelvor::mailsystem::transports
