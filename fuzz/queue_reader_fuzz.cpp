// The queue's reader on any file in new/ of the outbox: the file is listed and claimed
// exactly when it starts as a queued message does; a sound one has a recipient and its
// message in the wire's line ends; and queued again from what was read, it reads back the
// same. Each input is written as a file of a real Maildir.

#include "FuzzSupport.h"
#include "core/Error.h"
#include "platform/mailsystem/store/MailQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace quelvor;
using fuzz::require;
using mailsystem::store::MailQueue;

namespace {

const QDateTime Now(QDate(2026, 12, 20), QTime(9, 0), QTimeZone::utc());
// Each input under a name of its own: the queue remembers a name it found to be none of its
// own, as it may, since a Maildir file keeps its content under its name.
QString nextName()
{
    static quint64 count = 0;
    return QStringLiteral("1766221200.fuzz%1.host").arg(++count);
}

MailQueue& queue()
{
    static QTemporaryDir folder;
    static MailQueue* queue = [] {
        auto* q = new MailQueue(folder.filePath(QStringLiteral("Postausgang")));
        q->open(Now);
        return q;
    }();
    return *queue;
}

QString inNew(const QString& name)
{
    return queue().folder() + QStringLiteral("/new/") + name;
}

// Lone CR and lone LF are not line ends of the wire.
bool crLfOnly(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return false;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    }
    return true;
}

void requireReadsBack(const MailQueue::Claim& first)
{
    const QString again = queue().enqueue(first.envelope(), first.message(), Now);
    {
        const auto second = queue().claim(QStringLiteral("new/") + again);
        require(second != nullptr, "a message the queue wrote is claimed", again);
        require(second->damage().isEmpty(), "a message the queue wrote is sound", second->damage());
        require(second->envelope().sender == first.envelope().sender, "the same sender",
                second->envelope().sender);
        require(second->envelope().recipients == first.envelope().recipients, "the same recipients",
                second->envelope().recipients.join(u'|'));
        require(second->message() == first.message(), "the same message");
    }
    QFile::remove(inNew(again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool queued = file.startsWith("X-Quelvor-Envelope-From: ");
    const QString name = nextName();
    const QString listed = QStringLiteral("new/") + name;
    QFile written(inNew(name));
    require(written.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                written.write(file) == file.size() && written.flush(),
            "the input is written to new/");
    written.close();
    try {
        require(queue().waiting() == (queued ? QStringList{listed} : QStringList{}),
                "listed exactly when it starts as a queued message");
        const auto claim = queue().claim(listed);
        require((claim != nullptr) == queued, "claimed exactly when it is listed");
        if (claim && claim->damage().isEmpty()) {
            require(!claim->envelope().recipients.isEmpty(), "a sound message has a recipient");
            require(crLfOnly(claim->message()), "a sound message has CR LF line ends");
            requireReadsBack(*claim);
        }
    } catch (const Error& e) {
        fuzz::broken("reading the queue raises nothing for a regular file", e.description());
    }
    QFile::remove(inNew(name));
    return 0;
}
