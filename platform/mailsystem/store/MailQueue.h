#pragma once

// The outbox as a queue in front of smtp and sendmail. A queued message is a file of the
// outbox Maildir, stored like any outbox message, whose first lines hold the envelope:
//   X-Quelvor-Envelope-From: <a@example.org>
//   X-Quelvor-Envelope-To: <b@example.org>      (one line per recipient)
// and then the message. A mail program shows it like any other; the envelope lines never go
// out. Files without them (an outbox of the past) are no queue messages and stay.
//
// Messages are queued into new/. A mail program pointed at the outbox (an IMAP server's
// SELECT, a reader) moves what it has seen into cur/: queued messages there still wait,
// unless flagged (F: refused for good, see refused()) or marked as trashed (T) by the user.
// Queued messages are named by their place in the Maildir: "new/<file>" or "cur/<file>".
//
// A delivery claims a message before it sends it: an exclusive lock on its open file, taken
// without waiting, and the file checked to be still the one at its place. Another delivery
// skips a claimed message; a lock ends with its process, so the claim of a process that died
// passes to the next delivery by itself.
//
// Failures of the folder raise 32002 "Postausgang <folder>: <reason>"; a message larger
// than the queue holds raises 32002 at enqueue, and nothing is queued.

#include "platform/mailsystem/message/MailTypes.h"
#include "platform/mailsystem/store/Maildir.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <ctime>
#include <memory>
#include <optional>

namespace quelvor::mailsystem::store {

class MailQueue
{
public:
    // Above what the composer makes of the largest item the job file reader passes: 64 Mi
    // characters of three UTF-8 bytes each, all in the subject, are some 805 MB of encoded
    // words; with the envelope lines of the most recipients a message may have.
    static constexpr qint64 MaxFileBytes = qint64(1) << 30;

    explicit MailQueue(QString outbox, qint64 maxFileBytes = MaxFileBytes);

    const QString& folder() const { return m_maildir.folder(); }

    // Opens the outbox Maildir (see Maildir::open).
    void open(const QDateTime& now);

    // Queues one message given in the wire form (CR LF); returns its name in new/ ("new/"
    // not included).
    QString enqueue(const message::Envelope& envelope, const QByteArray& message,
                    const QDateTime& now);

    enum class Look
    {
        Read,     // each file's first line read: only queue messages listed
        NameOnly, // also files not yet known to be none, which claim() then finds out
    };
    // The queued messages in new/ and cur/, oldest first. Files found to be none of the
    // queue's are remembered by name and never read again by this object: a Maildir file
    // keeps its content under its name, so each pass costs a listing of the folders and a
    // read of what is queued. A delivery lists by name only, so that it reads each file
    // once, when it claims it.
    QStringList waiting(Look look = Look::Read) const;

    // A message held for delivery; the claim ends when it is destroyed.
    class Claim
    {
    public:
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // "new/<file>" or "cur/<file>".
        const QString& name() const { return m_name; }
        const message::Envelope& envelope() const { return m_envelope; }
        // The message in the wire form, without the envelope lines.
        const QByteArray& message() const { return m_message; }
        // Why the file cannot be delivered as it stands; empty for a sound message.
        const QString& damage() const { return m_damage; }

    private:
        friend class MailQueue;
        Claim(QString name, int fd) : m_name(std::move(name)), m_fd(fd) {}
        QString m_name;
        int m_fd;
        message::Envelope m_envelope;
        QByteArray m_message;
        QString m_damage;
    };

    // Claims the named message; null when it is gone, another delivery holds it, or it is no
    // queue message.
    std::unique_ptr<Claim> claim(const QString& name) const;

    // The peer took it: out of the queue. With Sync::Later the removal is made durable by
    // syncDelivered(), once for a batch; a crash before may bring it back.
    void delivered(const Claim& claim, Maildir::Sync sync = Maildir::Sync::Now) const;
    void syncDelivered() const;
    // The peer refused it for good: into cur/, flagged (F added to its info), never tried
    // again by itself. Returns its new name in cur/.
    QString refused(const Claim& claim) const;

private:
    Maildir m_maildir;
    qint64 m_maxFileBytes;
    mutable QSet<QByteArray> m_foreign; // "new/<file>", "cur/<file>"

    std::optional<bool> queuedByName(int dir, const char* name, timespec& modified) const;
    std::optional<bool> queuedByContent(const QByteArray& path, timespec& modified) const;
    mutable bool m_unsyncedNew = false;
    mutable bool m_unsyncedCur = false;
};

// Whether message bytes start as a queued message does.
bool isQueuedMessage(QByteArrayView bytes);

} // namespace quelvor::mailsystem::store
