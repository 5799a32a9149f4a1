/*
 * Keeps outgoing messages as Maildir files whose leading lines carry the envelope, and hands them
 * out one at a time under a file lock. enqueue() writes such a file through Maildir::deliver(),
 * waiting() lists the candidates by age, and claim() locks one, parses its envelope and rebuilds
 * the CR LF form. The holder of the claim then ends it with delivered(), which unlinks the file,
 * or refused(), which moves it into cur/ with an F flag; a claim dropped without either leaves the
 * message waiting. Names found not to be waiting messages collect in m_foreign, which waiting()
 * and claim() share. Removals made with Sync::Later set a flag per folder that syncDelivered()
 * must still work off.
 */
#include "platform/mailsystem/store/MailQueue.h"

#include "core/Error.h"
#include "platform/system/FileWrites.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::store {

namespace {

// Both prefixes are compared byte for byte, case and trailing space included. Files already queued
// carry them, so a changed prefix would turn those files into foreign ones.
constexpr QByteArrayView FromLine = "X-Quelvor-Envelope-From: ";
constexpr QByteArrayView ToLine = "X-Quelvor-Envelope-To: ";

QByteArray pathOf(const QString& folder, const QString& name)
{
    return QFile::encodeName(folder) + '/' + QFile::encodeName(name);
}

// The subfolder a queued message's name starts with.
QByteArray subfolderOf(const QString& folder, const QString& name)
{
    // For "new/123.host" this ends in "/new", the folder whose entry changes when the file is
    // removed.
    return QFile::encodeName(folder) + '/' + QFile::encodeName(name.section(u'/', 0, 0));
}

// Opens a regular file without following a link and without blocking on a FIFO; -1 with
// errno set (ENODEV for what is no regular file).
int openRegular(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // Saved before the close, which may set errno itself.
        const int error = statted ? ENODEV : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Up to limit bytes from the start; false on a read error.
bool readUpTo(int fd, qint64 limit, QByteArray& bytes)
{
    bytes.clear();
    struct stat st;
    if (::fstat(fd, &st) == 0)
        bytes.reserve(qsizetype(std::min<qint64>(st.st_size, limit)));
    char buffer[65536];
    while (bytes.size() < limit) {
        // Reads at an explicit offset, the count of bytes held so far, so a short read simply
        // continues there and the descriptor's own position does not matter.
        const ssize_t n =
            ::pread(fd, buffer, size_t(std::min<qint64>(sizeof buffer, limit - bytes.size())),
                    off_t(bytes.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The file ended before the limit: a shorter result is a success, and callers tell by its
        // size or content.
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return true;
}

// The line must already be known to start with prefix. ok is only ever cleared here, so the caller
// sets it to true first. "<>" passes and gives an empty address, as enqueue() writes for an empty
// sender.
QString addressIn(QByteArrayView line, QByteArrayView prefix, bool& ok)
{
    const QByteArrayView value = line.sliced(prefix.size());
    if (value.size() < 2 || value.front() != '<' || value.back() != '>') {
        ok = false;
        return {};
    }
    return QString::fromUtf8(value.sliced(1, value.size() - 2));
}

// The envelope lines; where the message starts after them, or the damage found.
QString parseEnvelope(const QByteArray& file, message::Envelope& envelope, qsizetype& at)
{
    at = 0;
    bool ok = true;
    while (at < file.size()) {
        const qsizetype end = file.indexOf('\n', at);
        if (end < 0)
            return u"die Umschlagzeilen enden nicht"_s;
        QByteArrayView line = QByteArrayView(file).sliced(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(FromLine) && at == 0)
            envelope.sender = addressIn(line, FromLine, ok);
        else if (line.startsWith(ToLine) && at > 0)
            envelope.recipients.append(addressIn(line, ToLine, ok));
        else
            break;
        if (!ok)
            return u"eine Umschlagzeile ist beschädigt"_s;
        at = end + 1;
    }
    if (envelope.recipients.isEmpty())
        return u"kein Empfänger im Umschlag"_s;
    return {};
}

// The flags of a Maildir name in cur/ ("<unique>:2,<flags>"); empty without any.
QByteArrayView flagsOf(QByteArrayView name)
{
    // The last ":2," counts: "cur/123.host:2,FS" gives "FS".
    const qsizetype info = name.lastIndexOf(":2,");
    return info < 0 ? QByteArrayView() : name.sliced(info + 3);
}

struct Entry
{
    QString name;
    timespec modified;
};

// Refused earlier (F), or thrown away by the user in a mail program (T).
bool setAside(const QByteArray& key)
{
    // Flags have a meaning in cur/ alone, so a name in new/ is not set aside whatever it contains.
    // Other flags, such as S for seen, leave the message waiting.
    const QByteArrayView flags = key.startsWith("cur/") ? flagsOf(key) : QByteArrayView();
    return flags.contains('F') || flags.contains('T');
}

// Oldest first; the same moment by name.
bool olderFirst(const Entry& a, const Entry& b)
{
    if (a.modified.tv_sec != b.modified.tv_sec)
        return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec)
        return a.modified.tv_nsec < b.modified.tv_nsec;
    // Compared without the subfolder, so a message that a mail program moved from new/ to cur/
    // keeps its place among those of the same time.
    return a.name.section(u'/', 1) < b.name.section(u'/', 1);
}

} // namespace

bool isQueuedMessage(QByteArrayView bytes)
{
    // Looks at the prefix alone. A file with a broken address behind it still counts as queued,
    // and claim() then reports the damage instead of passing over the file.
    return bytes.startsWith(FromLine);
}

MailQueue::MailQueue(QString outbox, qint64 maxFileBytes)
    : m_maildir(std::move(outbox), u"Postausgang"_s), m_maxFileBytes(maxFileBytes)
{
}

void MailQueue::open(const QDateTime& now)
{
    m_maildir.open(now);
}

QString MailQueue::enqueue(const message::Envelope& envelope, const QByteArray& message,
                           const QDateTime& now)
{
    QByteArray file = FromLine.toByteArray() + '<' + envelope.sender.toUtf8() + ">\r\n";
    // The envelope needs at least one recipient: claim() reports a file without a recipient line
    // as damaged.
    for (const QString& r : envelope.recipients)
        file += ToLine.toByteArray() + '<' + r.toUtf8() + ">\r\n";
    // Stored with LF ends, the file is no larger than this: what fits here is read back.
    if (file.size() + message.size() > m_maxFileBytes)
        throw mailError(err::MapiFailure, u"Die Nachricht ist mit "_s +
                                              QString::number(message.size()) +
                                              u" Bytes größer, als die Warteschlange hält ("_s +
                                              QString::number(m_maxFileBytes >> 20) +
                                              u" MiB); sie ist nicht eingereiht"_s);
    file.reserve(file.size() + message.size());
    file += message;
    return m_maildir.deliver(file, now);
}

// Whether the file is a queued message, by its name and kind alone; its time in modified.
std::optional<bool> MailQueue::queuedByName(int dir, const char* name, timespec& modified) const
{
    struct stat st;
    // A vanished file is answered with false, so waiting() remembers its name; other errors give
    // nullopt and the file is looked at again in the next pass.
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
    modified = st.st_mtim;
    return S_ISREG(st.st_mode);
}

// Whether the file at path is a queued message, by its first line; nullopt when that cannot
// be told now (it is looked at again next time).
std::optional<bool> MailQueue::queuedByContent(const QByteArray& path, timespec& modified) const
{
    const int fd = openRegular(path);
    if (fd < 0) {
        // A link, a FIFO, a folder; or gone meanwhile, which a Maildir name never comes back
        // from.
        if (errno == ELOOP || errno == ENODEV || errno == ENOENT)
            return false;
        return std::nullopt;
    }
    QByteArray head;
    struct stat st;
    // Reads just the 25 bytes of the prefix, whatever the size of the message. A shorter file
    // gives a shorter head, which cannot match.
    const bool read = readUpTo(fd, FromLine.size(), head) && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!read)
        return std::nullopt;
    modified = st.st_mtim;
    return isQueuedMessage(head);
}

QStringList MailQueue::waiting(Look look) const
{
    QList<Entry> entries;
    for (const char* subfolder : {"new", "cur"}) {
        const QByteArray folder = QFile::encodeName(m_maildir.folder()) + '/' + subfolder;
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            m_maildir.fail(errno);
        while (const dirent* e = ::readdir(dir)) {
            const QByteArrayView name(e->d_name);
            if (name.startsWith('.'))
                continue;
            // The inner parentheses matter: subfolder + '/' alone would be pointer arithmetic. The
            // key includes the subfolder and the flags, so a file that is moved or flagged anew
            // has a new key and is judged afresh.
            const QByteArray key = subfolder + ('/' + name.toByteArray());
            if (m_foreign.contains(key))
                continue;
            if (setAside(key)) {
                m_foreign.insert(key);
                continue;
            }
            timespec modified{};
            const std::optional<bool> queued =
                look == Look::NameOnly
                    ? queuedByName(::dirfd(dir), e->d_name, modified)
                    : queuedByContent(folder + '/' + name.toByteArray(), modified);
            // Undecided, so neither listed nor remembered.
            if (!queued)
                continue;
            if (*queued)
                entries.append({QFile::decodeName(key), modified});
            else
                m_foreign.insert(key);
        }
        ::closedir(dir);
    }
    std::sort(entries.begin(), entries.end(), olderFirst);
    QStringList names;
    names.reserve(entries.size());
    for (const Entry& e : std::as_const(entries))
        names.append(e.name);
    return names;
}

MailQueue::Claim::~Claim()
{
    ::close(m_fd);
}

std::unique_ptr<MailQueue::Claim> MailQueue::claim(const QString& name) const
{
    if (!name.startsWith(u"new/"_s) && !name.startsWith(u"cur/"_s))
        return nullptr;
    const QByteArray path = pathOf(m_maildir.folder(), name);
    const int fd = openRegular(path);
    if (fd < 0)
        return nullptr;
    // From here the claim owns the descriptor, so each early return or exception below closes it
    // and gives up the lock.
    std::unique_ptr<Claim> claim(new Claim(name, fd));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    // Delivered, refused or moved by another delivery between the open and the lock.
    struct stat held;
    struct stat there;
    // The lock holds the opened file, not its name. Device and inode must match what the path
    // shows now; otherwise a file already unlinked or moved by another delivery would be sent a
    // second time.
    if (::fstat(fd, &held) != 0 || ::lstat(path.constData(), &there) != 0 ||
        held.st_dev != there.st_dev || held.st_ino != there.st_ino)
        return nullptr;
    QByteArray file;
    // One byte beyond the limit is enough to tell a file that is too large from one that fits
    // exactly, without reading the rest.
    if (!readUpTo(fd, m_maxFileBytes + 1, file))
        m_maildir.fail(errno);
    // After a listing with Look::NameOnly this is the first look at the content; remembering the
    // name keeps the file out of later listings.
    if (!isQueuedMessage(file)) {
        m_foreign.insert(QFile::encodeName(name));
        return nullptr;
    }
    qsizetype at = 0;
    claim->m_damage = parseEnvelope(file, claim->m_envelope, at);
    // Overrides what the parser found, since an envelope may parse well in a file that was read
    // only in part.
    if (file.size() > m_maxFileBytes)
        claim->m_damage =
            u"die Datei ist größer als "_s + QString::number(m_maxFileBytes >> 20) + u" MiB"_s;
    // A damaged message is still returned, locked and with an empty message(), so that the caller
    // can read the reason and pass the claim to refused().
    if (!claim->m_damage.isEmpty())
        return claim;
    // In place, so a large message is held twice at most, never three times.
    file.remove(0, at);
    claim->m_message = withCrLfLineEnds(file);
    return claim;
}

void MailQueue::delivered(const Claim& claim, Maildir::Sync sync) const
{
    const QByteArray path = pathOf(m_maildir.folder(), claim.name());
    // The claim still holds its lock here, so no other delivery can take the file before its name
    // is gone. A name already gone counts as removed.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        m_maildir.fail(errno);
    if (sync == Maildir::Sync::Later)
        (claim.name().startsWith(u"new/"_s) ? m_unsyncedNew : m_unsyncedCur) = true;
    else if (!system::syncFolder(subfolderOf(m_maildir.folder(), claim.name())))
        m_maildir.fail(errno);
}

void MailQueue::syncDelivered() const
{
    const QByteArray base = QFile::encodeName(m_maildir.folder());
    // Each flag is cleared only after its folder is synced. fail() throws, so a folder that could
    // not be synced stays marked for the next call.
    for (auto [unsynced, sub] : {std::pair{&m_unsyncedNew, "/new"}, {&m_unsyncedCur, "/cur"}}) {
        if (!*unsynced)
            continue;
        if (!system::syncFolder(base + sub))
            m_maildir.fail(errno);
        *unsynced = false;
    }
}

QString MailQueue::refused(const Claim& claim) const
{
    const QString file = claim.name().section(u'/', 1);
    QString target;
    const qsizetype info = file.lastIndexOf(u":2,"_s);
    if (info < 0) {
        target = file + u":2,F"_s;
    } else {
        // Flags are kept in ASCII order, as Maildir asks: "123.host:2,S" becomes "123.host:2,FS".
        // Names from waiting() have no F yet, so none is doubled.
        QString flags = file.sliced(info + 3) + u'F';
        std::sort(flags.begin(), flags.end());
        target = file.left(info) + u":2,"_s + flags;
    }
    const QByteArray from = pathOf(m_maildir.folder(), claim.name());
    const QByteArray to = pathOf(m_maildir.folder(), u"cur/"_s + target);
    if (!system::moveWithoutReplacing(from, to))
        m_maildir.fail(errno);
    const QByteArray base = QFile::encodeName(m_maildir.folder());
    // The move changes two folders. cur/ is synced first, so that the new entry is on disk before
    // the removal of the old one is.
    if (!system::syncFolder(base + "/cur") || !system::syncFolder(base + "/new"))
        m_maildir.fail(errno);
    return target;
}

} // namespace quelvor::mailsystem::store
