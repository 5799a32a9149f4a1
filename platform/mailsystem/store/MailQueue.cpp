#include "platform/mailsystem/store/MailQueue.h"

#include "platform/system/FileWrites.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::store {

namespace {

constexpr QByteArrayView FromLine = "X-Quelvor-Envelope-From: ";
constexpr QByteArrayView ToLine = "X-Quelvor-Envelope-To: ";
// Far above what the composer makes of the largest item; a bigger file is none of ours.
constexpr qint64 MaxFileBytes = qint64(512) << 20;

QByteArray pathOf(const QString& folder, const char* sub, const QString& name)
{
    return QFile::encodeName(folder) + sub + QFile::encodeName(name);
}

// Opens a regular file without following a link and without blocking on a FIFO.
int openRegular(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Up to limit bytes from the start; false on a read error.
bool readUpTo(int fd, qint64 limit, QByteArray& bytes)
{
    bytes.clear();
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t n =
            ::pread(fd, buffer, size_t(std::min<qint64>(sizeof buffer, limit - bytes.size())),
                    off_t(bytes.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return true;
}

QString addressIn(QByteArrayView line, QByteArrayView prefix, bool& ok)
{
    const QByteArrayView value = line.sliced(prefix.size());
    if (value.size() < 2 || value.front() != '<' || value.back() != '>') {
        ok = false;
        return {};
    }
    return QString::fromUtf8(value.sliced(1, value.size() - 2));
}

// The envelope lines and the message after them; the damage found, empty when none.
QString parse(const QByteArray& file, message::Envelope& envelope, QByteArray& message)
{
    qsizetype at = 0;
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
    message = withCrLfLineEnds(file.sliced(at));
    return {};
}

} // namespace

bool isQueuedMessage(QByteArrayView bytes)
{
    return bytes.startsWith(FromLine);
}

MailQueue::MailQueue(QString outbox) : m_maildir(std::move(outbox), u"Postausgang"_s) {}

void MailQueue::open(const QDateTime& now)
{
    m_maildir.open(now);
}

QString MailQueue::enqueue(const message::Envelope& envelope, const QByteArray& message,
                           const QDateTime& now)
{
    QByteArray file = FromLine.toByteArray() + '<' + envelope.sender.toUtf8() + ">\r\n";
    for (const QString& r : envelope.recipients)
        file += ToLine.toByteArray() + '<' + r.toUtf8() + ">\r\n";
    file += message;
    return m_maildir.deliver(file, now);
}

QStringList MailQueue::waiting() const
{
    struct Entry
    {
        QString name;
        timespec modified;
    };
    QList<Entry> entries;
    const QByteArray newFolder = QFile::encodeName(m_maildir.folder()) + "/new";
    DIR* dir = ::opendir(newFolder.constData());
    if (!dir)
        m_maildir.fail(errno);
    while (const dirent* e = ::readdir(dir)) {
        const QByteArrayView name(e->d_name);
        if (name.startsWith('.'))
            continue;
        const int fd = openRegular(newFolder + '/' + name.toByteArray());
        if (fd < 0)
            continue;
        QByteArray head;
        struct stat st;
        const bool ours =
            readUpTo(fd, FromLine.size(), head) && isQueuedMessage(head) && ::fstat(fd, &st) == 0;
        ::close(fd);
        if (ours)
            entries.append({QFile::decodeName(name.toByteArray()), st.st_mtim});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec)
            return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name < b.name;
    });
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
    const QByteArray path = pathOf(m_maildir.folder(), "/new/", name);
    const int fd = openRegular(path);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<Claim> claim(new Claim(name, fd));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    // Delivered or refused by another delivery between the open and the lock.
    struct stat held;
    struct stat there;
    if (::fstat(fd, &held) != 0 || ::stat(path.constData(), &there) != 0 ||
        held.st_dev != there.st_dev || held.st_ino != there.st_ino)
        return nullptr;
    QByteArray file;
    if (!readUpTo(fd, MaxFileBytes + 1, file))
        m_maildir.fail(errno);
    if (!isQueuedMessage(file))
        return nullptr;
    if (file.size() > MaxFileBytes)
        claim->m_damage =
            u"die Datei ist größer als "_s + QString::number(MaxFileBytes >> 20) + u" MiB"_s;
    else
        claim->m_damage = parse(file, claim->m_envelope, claim->m_message);
    return claim;
}

void MailQueue::delivered(const Claim& claim) const
{
    const QByteArray path = pathOf(m_maildir.folder(), "/new/", claim.name());
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        m_maildir.fail(errno);
    if (!system::syncFolder(QFile::encodeName(m_maildir.folder()) + "/new"))
        m_maildir.fail(errno);
}

QString MailQueue::refused(const Claim& claim) const
{
    QString target = claim.name() + u":2,F"_s;
    const QByteArray from = pathOf(m_maildir.folder(), "/new/", claim.name());
    const QByteArray to = pathOf(m_maildir.folder(), "/cur/", target);
    if (!system::moveWithoutReplacing(from, to))
        m_maildir.fail(errno);
    const QByteArray base = QFile::encodeName(m_maildir.folder());
    if (!system::syncFolder(base + "/cur") || !system::syncFolder(base + "/new"))
        m_maildir.fail(errno);
    return target;
}

} // namespace quelvor::mailsystem::store
