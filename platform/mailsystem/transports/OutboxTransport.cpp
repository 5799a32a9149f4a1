#include "platform/mailsystem/transports/OutboxTransport.h"

#include "core/Error.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

namespace {

constexpr mode_t FolderMode = 0700;
constexpr mode_t FileMode = 0600;

struct OsFailure
{
    int error;
};

[[noreturn]] void fail()
{
    throw OsFailure{errno};
}

void requireFolder(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        fail();
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        fail();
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
            fail();
        makeFolder(path.left(slash));
        if (::mkdir(path.constData(), FolderMode) == 0)
            return;
    }
    if (errno != EEXIST)
        fail();
    requireFolder(path);
}

void requireWritableFolder(const QByteArray& path)
{
    requireFolder(path);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        fail();
}

// time.pid_counter_random.host, with "/" and ":" of the host name escaped as Maildir asks.
QByteArray uniqueName(const QDateTime& now)
{
    static std::atomic<quint32> counter{0};
    QByteArray host = QSysInfo::machineHostName().toUtf8();
    if (host.isEmpty())
        host = "localhost";
    host.replace('/', "\\057").replace(':', "\\072");
    return QByteArray::number(now.toSecsSinceEpoch()) + '.' +
           QByteArray::number(qint64(::getpid())) + '_' + QByteArray::number(++counter) + '_' +
           QByteArray::number(QRandomGenerator::system()->generate(), 16) + '.' + host;
}

void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
        data += n;
        left -= n;
    }
}

void syncFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail();
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail();
    }
    if (::close(fd) != 0)
        fail();
}

// Never replaces a file already in new/, where the file system allows saying so.
void moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        fail();
    if (::rename(from.constData(), to.constData()) != 0)
        fail();
}

} // namespace

OutboxTransport::OutboxTransport(QString folder, const Clock& clock)
    : m_folder(std::move(folder)), m_clock(clock)
{
}

void OutboxTransport::open()
{
    if (m_folder.isEmpty())
        throw mailError(err::MapiFailure, u"Postausgang: kein Ordner angegeben"_s);
    const QByteArray base = QFile::encodeName(m_folder);
    try {
        makeFolder(base);
        for (const char* sub : {"/tmp", "/new", "/cur"})
            makeFolder(base + sub);
        requireWritableFolder(base + "/tmp");
        requireWritableFolder(base + "/new");
    } catch (const OsFailure& f) {
        throw mailError(err::MapiFailure,
                        u"Postausgang "_s + m_folder + u": "_s + os::reasonText(f.error));
    }
}

QString OutboxTransport::submit(const Envelope&, const QByteArray& message)
{
    const QByteArray base = QFile::encodeName(m_folder);
    const QByteArray name = uniqueName(m_clock.now());
    const QByteArray tmpPath = base + "/tmp/" + name;
    const QByteArray newPath = base + "/new/" + name;
    bool inTmp = false;
    bool inNew = false;
    int fd = -1;
    try {
        fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FileMode);
        if (fd < 0)
            fail();
        inTmp = true;
        writeAll(fd, message);
        if (::fsync(fd) != 0)
            fail();
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            fail();
        moveWithoutReplacing(tmpPath, newPath);
        inTmp = false;
        inNew = true;
        syncFolder(base + "/new");
    } catch (const OsFailure& f) {
        if (fd >= 0)
            ::close(fd);
        if (inTmp)
            ::unlink(tmpPath.constData());
        // Not durable means not delivered: take it back rather than let it count twice.
        if (inNew)
            ::unlink(newPath.constData());
        throw mailError(err::MapiFailure,
                        u"Postausgang "_s + m_folder + u": "_s + os::reasonText(f.error));
    }
    return QFile::decodeName(name);
}

void OutboxTransport::close() {}

} // namespace quelvor::mapi
