#include "platform/system/InputFile.h"

#include "core/Error.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::system {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return reasonText(EISDIR);
    if (S_ISFIFO(mode))
        return u"Ist eine Pipe (FIFO), keine reguläre Datei"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"Ist ein Gerät, keine reguläre Datei"_s;
    if (S_ISSOCK(mode))
        return u"Ist ein Socket, keine reguläre Datei"_s;
    return u"Keine reguläre Datei"_s;
}

Error openError(const QString& path, int error)
{
    switch (error) {
    case ENOENT: {
        // A missing folder is another failure than a missing file in an existing folder.
        const QString folder = path.left(path.lastIndexOf(u'/') + 1);
        struct stat st
        {
        };
        if (!folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &st) != 0)
            return fileError(err::PathNotFound, path, reasonText(error));
        return fileError(err::FileNotFound, path, reasonText(error));
    }
    case ENOTDIR:
        return fileError(err::PathNotFound, path, reasonText(error));
    case ENXIO: {
        // A socket cannot be opened at all; say what it is rather than "no such device".
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return fileError(err::PathFileAccess, path, kindOf(st.st_mode));
        return fileError(err::PathFileAccess, path, reasonText(error));
    }
    default:
        return fileError(err::PathFileAccess, path, reasonText(error));
    }
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

InputFile::InputFile(const QString& path) : m_path(path)
{
    // Non-blocking for the open alone: opening a FIFO without a writer would wait for one.
    m_fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        throw openError(path, errno);
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        close();
        throw fileError(err::PathFileAccess, path, reasonText(error));
    }
    if (!S_ISREG(st.st_mode)) {
        close();
        throw fileError(err::PathFileAccess, path, kindOf(st.st_mode));
    }
    m_atOpen = st;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

InputFile::~InputFile()
{
    close();
}

void InputFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

qsizetype InputFile::read(char* buffer, qsizetype size)
{
    if (m_fd < 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, size_t(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw fileError(err::DeviceIo, m_path, reasonText(errno));
    return qsizetype(n);
}

bool InputFile::containsFrom(qint64 offset, char byte) const
{
    if (m_fd < 0)
        return false;
    constexpr size_t ChunkSize = size_t(64) * 1024;
    const std::unique_ptr<char[]> chunk = std::make_unique<char[]>(ChunkSize);
    for (;;) {
        const ssize_t n = ::pread(m_fd, chunk.get(), ChunkSize, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fileError(err::DeviceIo, m_path, reasonText(errno));
        if (n == 0)
            return false;
        if (std::memchr(chunk.get(), byte, size_t(n)))
            return true;
        offset += n;
    }
}

void InputFile::checkUnchanged() const
{
    if (m_fd < 0)
        return;
    // One look at the path, after its links: while it names the file that is open, that is
    // the open file's own state, so the descriptor needs no look of its own. Only a path
    // that names nothing asks the descriptor whether the file is gone.
    struct stat named
    {
    };
    QString change;
    if (::stat(QFile::encodeName(m_path).constData(), &named) != 0) {
        struct stat now
        {
        };
        if (::fstat(m_fd, &now) != 0)
            throw fileError(err::PathFileAccess, m_path, reasonText(errno));
        change = now.st_nlink == 0 ? u"Datei während des Laufs gelöscht"_s
                                   : u"Datei während des Laufs umbenannt oder verschoben"_s;
    } else if (named.st_dev != m_atOpen.st_dev || named.st_ino != m_atOpen.st_ino)
        change = u"Datei während des Laufs durch eine andere ersetzt"_s;
    else if (named.st_size != m_atOpen.st_size)
        change = u"Datei während des Laufs geändert: jetzt "_s + QString::number(named.st_size) +
                 u" statt "_s + QString::number(m_atOpen.st_size) + u" Bytes"_s;
    // Not the change time: a chmod, an access or a new hard link leave the content as it was.
    else if (!sameTime(named.st_mtim, m_atOpen.st_mtim))
        change = u"Datei während des Laufs geändert"_s;
    if (!change.isEmpty())
        throw fileError(err::PathFileAccess, m_path, change);
}

} // namespace quelvor::system
