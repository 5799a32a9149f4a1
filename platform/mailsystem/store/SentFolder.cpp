/*
 * Files copies through the Maildir it owns, and adds the receipt to the error when a copy fails
 * after sending.
 */
#include "platform/mailsystem/store/SentFolder.h"

#include "core/Error.h"

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::store {

SentFolder::SentFolder(QString folder) : m_maildir(std::move(folder), u"Gesendet"_s) {}

void SentFolder::open(const QDateTime& now)
{
    m_maildir.open(now);
}

QString SentFolder::store(const QByteArray& message, const QString& receipt, const QDateTime& now,
                          Maildir::Sync sync)
{
    try {
        // With Sync::Later after batchFileSyncs() the copy is still in tmp/ when this returns; a
        // failed move then surfaces from sync(), without the note below.
        return m_maildir.deliver(message, now, Maildir::Into::CurSeen, sync);
    } catch (const Error& e) {
        // Sent is sent: the report must not make the user send it again.
        throw withNote(e, u"; die Nachricht selbst ist gesendet ("_s + receipt +
                              u"), nur ihre Kopie im Ordner Gesendet fehlt"_s);
    }
}

} // namespace quelvor::mailsystem::store
