#pragma once

// The outbox as a queue in front of a peer (smtp, sendmail). A submission is the message
// queued in new/ of the outbox (see MailQueue.h); then, and at sign-on and at sign-off, the
// queue is delivered to the peer, oldest first, over the session's one connection.
//
// What the peer took leaves the queue, into the sent folder when there is one. A temporary
// failure (Error::temporary(): no connection, a time limit, a 4xx reply, a dropped
// connection) leaves the message queued and stops delivery for the session, without an
// error: the session goes on queueing. A refused login also leaves the message queued, and
// is raised. Any other failure is final for the message: it moves to cur/ of the outbox,
// flagged, the other messages are still delivered, and the first such failure is raised
// afterwards with a note naming the message. Every delivery attempt gets a line in the log.

#include "core/Seams.h"
#include "platform/mailsystem/store/MailLog.h"
#include "platform/mailsystem/store/MailQueue.h"
#include "platform/mailsystem/store/SentFolder.h"
#include "platform/mailsystem/transports/Transport.h"

#include <memory>
#include <optional>

namespace quelvor::mailsystem::transports {

struct QueueFolders
{
    QString peerName; // as the log names the peer: smtp, sendmail
    QString outbox;
    QString sentFolder; // empty: no copies
};

class QueueTransport : public Transport
{
public:
    // The log may be null; it must outlive the transport.
    QueueTransport(std::unique_ptr<Transport> peer, const QueueFolders& folders,
                   store::MailLog* log, const Clock& clock);

    // Opens the outbox (and the sent folder), connects to the peer and delivers what waits
    // from earlier sessions. A peer that cannot be reached now is no error.
    void open() override;
    // Queues the message (the receipt is its name in new/), then delivers the queue.
    QString submit(const message::Envelope& envelope, const QByteArray& message) override;
    // Delivers the queue once more and closes the peer.
    void close() override;

private:
    void deliver();
    void log(const store::MailQueue::Claim& claim, const QString& result, bool failed);

    std::unique_ptr<Transport> m_peer;
    QString m_peerName;
    store::MailQueue m_queue;
    std::optional<store::SentFolder> m_sent;
    store::MailLog* m_log;
    const Clock& m_clock;
    bool m_delivering = false;
};

} // namespace quelvor::mailsystem::transports
