#include "platform/system/TextFile.h"

#include "core/Error.h"
#include "platform/codepage/TextDecoding.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvor::os {

namespace {

constexpr qsizetype BlockSize = 64 * 1024;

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
    default:
        return fileError(err::PathFileAccess, path, reasonText(error));
    }
}

} // namespace

TextFile::TextFile(const QString& path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw openError(path, errno);
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        throw fileError(err::PathFileAccess, path, reasonText(EISDIR));
    }
    m_block = std::make_unique<char[]>(BlockSize);
}

TextFile::~TextFile()
{
    close();
}

void TextFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TextFile::fill()
{
    if (m_fd < 0)
        return false;
    ssize_t n;
    do {
        n = ::read(m_fd, m_block.get(), size_t(BlockSize));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw fileError(err::DeviceIo, m_path, reasonText(errno));
    m_pos = 0;
    m_length = n;
    return n > 0;
}

bool TextFile::readLine(QString& line)
{
    m_pending.truncate(0); // keeps the memory for the next long line
    for (;;) {
        if (m_pos == m_length && !fill()) {
            // The end of the file ends the last line; nothing left makes no further line.
            if (m_pending.isEmpty())
                return false;
            break;
        }
        const char* start = m_block.get() + m_pos;
        const auto* cr =
            static_cast<const char*>(std::memchr(start, '\r', size_t(m_length - m_pos)));
        if (!cr) {
            m_pending.append(start, m_length - m_pos);
            m_pos = m_length;
            continue;
        }
        const qsizetype length = cr - start;
        m_pos += length + 1;
        const bool inBlock = m_pending.isEmpty();
        if (!inBlock)
            m_pending.append(start, length);
        // A line that lies wholly in the block is decoded from there, without a copy.
        if (inBlock)
            codepage::decodeLineInto(QByteArrayView(start, length), line);
        // The LF of a CR LF may lie in the next block, which overwrites the line's bytes.
        if ((m_pos < m_length || fill()) && m_block[m_pos] == '\n')
            ++m_pos;
        if (inBlock)
            return true;
        break;
    }
    codepage::decodeLineInto(m_pending, line);
    return true;
}

} // namespace quelvor::os
