/*
 * Thin layers over the POSIX calls that write, rename, sync and open, reporting failure by return
 * value and leaving the reason in errno. They share no state, and the caller owns the descriptors
 * it passes in or gets from openRealFolder.
 */
#include "platform/system/FileWrites.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quelvor::system {

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A call may take only part: if 6 of 10 bytes went out, the next starts at the seventh
        // with 4 left.
        data += n;
        left -= n;
    }
    return true;
}

qsizetype writeOnce(int fd, QByteArrayView bytes)
{
    for (;;) {
        const ssize_t n = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool moveWithoutReplacing(int fromFolder, const QByteArray& from, int toFolder,
                          const QByteArray& to)
{
    if (::renameat2(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These errors can mean that the flag is not supported here. EEXIST is not among them, so a
    // taken name never reaches the plain rename below.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    return ::renameat(fromFolder, from.constData(), toFolder, to.constData()) == 0;
}

bool moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    return moveWithoutReplacing(AT_FDCWD, from, AT_FDCWD, to);
}

bool syncFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::fsync(fd) != 0) {
        // close may change errno, which must still tell why fsync failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    return ::close(fd) == 0;
}

int openRealFolder(int at, const QByteArray& path)
{
    return ::openat(at, path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace quelvor::system
