#pragma once

// The outbox as a queue in front of a peer (smtp, sendmail). A submission is the message
// queued in new/ of the outbox (see MailQueue.h), with its line in the log; then the queue is
// delivered to the peer, oldest first, over the session's one connection. What waits from
// earlier sessions goes out at sign-on and once more at sign-off. The peer is opened when
// something first waits: a session with nothing to deliver never connects nor logs in.
//
// What the peer took is filed in the sent folder when there is one, and then leaves the
// queue: a delivery killed in between leaves a second copy at most, never none. A temporary
// failure (Error::temporary(): no connection, a time limit, a 4xx reply, a dropped
// connection) leaves the message queued and stops delivery for the session, without an
// error: the session goes on queueing, and at sign-off a line in the log and one notice say
// how many messages wait and why. A refused login also leaves the message queued, and is
// raised. Any other failure is final for the message: it moves to cur/ of the outbox,
// flagged, the later messages are still queued and delivered, and at sign-off, once the
// peer is closed, the first such failure is raised with a note naming the message (and how
// many others failed). One refused while a message is submitted is also noticed at once.
// Every delivery attempt gets a line in the log, in the order they happen.

#include "core/Seams.h"
#include "platform/mailsystem/store/FileWorker.h"
#include "platform/mailsystem/store/MailLog.h"
#include "platform/mailsystem/store/MailQueue.h"
#include "platform/mailsystem/store/SentFolder.h"
#include "platform/mailsystem/transports/Transport.h"
#include "platform/system/StopSignals.h"

#include <QElapsedTimer>
#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quelvor::mailsystem::transports {

struct QueueFolders
{
    QString peerName; // as the log names the peer: smtp, sendmail
    QString outbox;
    QString sentFolder; // empty: no copies
};

// A line for the person or the scheduler running the program (standard error).
using Notice = std::function<void(const QString&)>;

class QueueTransport : public Transport
{
public:
    // The log may be null; it must outlive the transport. An empty notice says nothing.
    QueueTransport(std::unique_ptr<Transport> peer, const QueueFolders& folders,
                   store::MailLog* log, const Clock& clock, Notice notice = {});

    // Opens the outbox (and the sent folder) and delivers what waits from earlier sessions.
    // A peer that cannot be reached now is no error.
    void open() override;
    // Queues the message (the receipt is its name in new/), then delivers the queue.
    QString submit(const message::Envelope& envelope, const QByteArray& message) override;
    // Delivers the queue once more and closes the peer.
    void close() override;

private:
    // A batch is settled at the latest after this many messages, bytes or milliseconds,
    // and always at sign-off.
    static constexpr size_t BatchMessages = 100;
    static constexpr qint64 BatchBytes = qint64(32) << 20;
    static constexpr qint64 BatchMs = 1000;

    enum class Peer
    {
        Closed,
        Open,
        Away, // for the rest of the session
    };
    bool connect();
    void deliver(bool noticeRefusals);
    void deliverBatched(bool noticeRefusals);
    // Makes what the batch sent durable: its copies synced, then its files out of the
    // queue, each folder synced once.
    void settle();
    void refuse(const store::MailQueue::Claim& claim, const Error& error, bool notice);
    void sayWhatWaits();
    void log(const store::MailQueue::Claim& claim, const QString& result, bool failed);
    void write(const store::LogEntry& entry);

    std::unique_ptr<Transport> m_peer;
    QString m_peerName;
    // The last closes of delivered files, off the delivery's own path.
    store::FileWorker m_files;
    store::MailQueue m_queue;
    std::optional<store::SentFolder> m_sent;
    store::MailLog* m_log;
    const Clock& m_clock;
    Notice m_notice;
    Peer m_state = Peer::Closed;
    bool m_opened = false;
    std::optional<Error> m_awayBecause;
    QStringList m_pending; // what this session still means to deliver, oldest first
    QList<Error> m_failures;

    // Sent, its copy filed but not yet synced, still in the queue (and still claimed): a
    // crash before settle() sends it again, never loses it.
    struct Sent
    {
        std::unique_ptr<store::MailQueue::Claim> claim;
        QString receipt;
    };
    std::vector<Sent> m_batch;
    // While a batch is unsettled no stop signal ends the program: what went out must leave
    // the queue first.
    std::optional<system::UncutStep> m_unsettled;
    qint64 m_batchBytes = 0;
    QElapsedTimer m_batchAge;
};

} // namespace quelvor::mailsystem::transports
