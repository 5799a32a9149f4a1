#pragma once

// The sent folder ("Gesendet"): a Maildir with a copy of every message that smtp or
// sendmail accepted, filed as a mail program files what it sent: in cur/, seen (":2,S"),
// LF line ends, by the same tmp, fsync, rename rule as the outbox.
//
// Raises 32002 "Gesendet <folder>: <reason>"; a copy that fails after the peer took the
// message says in its description that the message itself went out.

#include "platform/mailsystem/store/Maildir.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quelvor::mailsystem::store {

class SentFolder
{
public:
    explicit SentFolder(QString folder);

    // Creates the Maildir where missing (see Maildir::open).
    void open(const QDateTime& now);
    // Files a copy of the message (wire form) that the peer took with the receipt. Returns
    // the copy's name in cur/.
    QString store(const QByteArray& message, const QString& receipt, const QDateTime& now,
                  Maildir::Sync sync = Maildir::Sync::Now);
    // Makes the copies stored with Maildir::Sync::Later durable.
    void sync() { m_maildir.syncDelivered(); }
    // Copies stored with Maildir::Sync::Later wait in tmp/ for one sync of the batch (see
    // Maildir::batchFileSyncs).
    void batchFileSyncs() { m_maildir.batchFileSyncs(); }

private:
    Maildir m_maildir;
};

} // namespace quelvor::mailsystem::store
