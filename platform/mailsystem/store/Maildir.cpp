#include "platform/mailsystem/store/Maildir.h"

#include "core/Error.h"
#include "platform/system/FileWrites.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::store {

namespace {

constexpr mode_t FolderMode = 0700;
constexpr mode_t FileMode = 0600;
// What tmp/ holds longer than this, nobody is writing any more.
constexpr qint64 StaleSeconds = qint64(36) * 60 * 60;

struct OsFailure
{
    int error;
};

[[noreturn]] void raise()
{
    throw OsFailure{errno};
}

void requireFolder(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        raise();
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        raise();
    }
}

// mkdir -p with our mode for every folder it creates.
void makeFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), FolderMode) == 0)
        return;
    if (errno == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0)
            raise();
        makeFolder(path.left(slash));
        if (::mkdir(path.constData(), FolderMode) == 0)
            return;
    }
    if (errno != EEXIST)
        raise();
    requireFolder(path);
}

void requireWritableFolder(const QByteArray& path)
{
    requireFolder(path);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        raise();
}

// Best effort: a file that cannot be removed now is tried again at the next sign-on.
void removeStale(const QByteArray& tmpFolder, qint64 nowSeconds)
{
    DIR* dir = ::opendir(tmpFolder.constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        // A file still being written has a fresh modification time; a reader, a fresh access.
        const qint64 touched = std::max<qint64>(st.st_mtim.tv_sec, st.st_atim.tv_sec);
        if (nowSeconds - touched > StaleSeconds)
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

QByteArray uniqueMaildirName(const QDateTime& now)
{
    static std::atomic<quint32> counter{0};
    // The host part is built once per run; the pid is read each time, a fork changes it.
    static const QByteArray host = [] {
        QByteArray name = QSysInfo::machineHostName().toUtf8();
        if (name.isEmpty())
            name = "localhost";
        // "/" and ":" of the host name escaped as Maildir asks.
        name.replace('/', "\\057").replace(':', "\\072");
        return '.' + name;
    }();
    // The counter already makes the name unique; the random part only guards against a
    // second process that reuses this pid within the same second, which the seeded
    // generator does as well as the system's, without a system call per message.
    return QByteArray::number(now.toSecsSinceEpoch()) + '.' +
           QByteArray::number(qint64(::getpid())) + '_' + QByteArray::number(++counter) + '_' +
           QByteArray::number(QRandomGenerator::global()->generate(), 16) + host;
}

QByteArray withLfLineEnds(const QByteArray& message)
{
    QByteArray local = message;
    local.replace("\r\n", "\n");
    return local;
}

QByteArray withCrLfLineEnds(const QByteArray& message)
{
    QByteArray wire;
    wire.reserve(message.size() + message.size() / 32 + 2);
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = message[i];
        if (c == '\r') {
            if (i + 1 < n && message[i + 1] == '\n')
                ++i;
            wire.append("\r\n", 2);
        } else if (c == '\n') {
            wire.append("\r\n", 2);
        } else {
            wire.append(c);
        }
    }
    return wire;
}

Maildir::Maildir(QString folder, QString label)
    : m_folder(std::move(folder)), m_label(std::move(label))
{
}

void Maildir::fail(int error) const
{
    throw mailError(err::MapiFailure,
                    m_label + u' ' + m_folder + u": "_s + system::reasonText(error));
}

void Maildir::open(const QDateTime& now)
{
    if (m_folder.isEmpty())
        throw mailError(err::MapiFailure, m_label + u": kein Ordner angegeben"_s);
    const QByteArray base = QFile::encodeName(m_folder);
    try {
        makeFolder(base);
        for (const char* sub : {"/tmp", "/new", "/cur"})
            makeFolder(base + sub);
        for (const char* sub : {"/tmp", "/new", "/cur"})
            requireWritableFolder(base + sub);
    } catch (const OsFailure& f) {
        fail(f.error);
    }
    removeStale(base + "/tmp", now.toSecsSinceEpoch());
}

QString Maildir::deliver(const QByteArray& message, const QDateTime& now, Into into, Sync sync)
{
    const QByteArray base = QFile::encodeName(m_folder);
    const QByteArray name = uniqueMaildirName(now);
    const QByteArray tmpPath = base + "/tmp/" + name;
    const QByteArray targetFolder = base + (into == Into::New ? "/new" : "/cur");
    const QByteArray targetName = into == Into::New ? name : name + ":2,S";
    const QByteArray targetPath = targetFolder + '/' + targetName;
    bool inTmp = false;
    bool inTarget = false;
    int fd = -1;
    try {
        fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FileMode);
        if (fd < 0)
            raise();
        inTmp = true;
        if (!system::writeAll(fd, withLfLineEnds(message)))
            raise();
        if (::fsync(fd) != 0)
            raise();
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            raise();
        if (!system::moveWithoutReplacing(tmpPath, targetPath))
            raise();
        inTmp = false;
        inTarget = true;
        if (sync == Sync::Later)
            (into == Into::New ? m_unsyncedNew : m_unsyncedCur) = true;
        else if (!system::syncFolder(targetFolder))
            raise();
    } catch (const OsFailure& f) {
        if (fd >= 0)
            ::close(fd);
        if (inTmp)
            ::unlink(tmpPath.constData());
        // Not durable means not stored: take it back rather than let it count twice.
        if (inTarget)
            ::unlink(targetPath.constData());
        fail(f.error);
    }
    return QFile::decodeName(targetName);
}

void Maildir::syncDelivered()
{
    const QByteArray base = QFile::encodeName(m_folder);
    for (auto [unsynced, sub] : {std::pair{&m_unsyncedNew, "/new"}, {&m_unsyncedCur, "/cur"}}) {
        if (!*unsynced)
            continue;
        if (!system::syncFolder(base + sub))
            fail(errno);
        *unsynced = false;
    }
}

} // namespace quelvor::mailsystem::store
