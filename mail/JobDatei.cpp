#include "mail/JobDatei.h"

#include "platform/Error.h"
#include "platform/codepage/TextDecoding.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvor {

namespace {

constexpr qsizetype PufferGroesse = 64 * 1024;

QString grund(int fehler)
{
    return QString::fromLocal8Bit(std::strerror(fehler));
}

Error oeffnenFehler(const QString& pfad, int fehler)
{
    switch (fehler) {
    case ENOENT: {
        // A missing folder is another failure than a missing file in an existing folder.
        const QString ordner = pfad.left(pfad.lastIndexOf(u'/') + 1);
        struct stat st
        {
        };
        if (!ordner.isEmpty() && ::stat(QFile::encodeName(ordner).constData(), &st) != 0)
            return fileError(err::PathNotFound, pfad, grund(fehler));
        return fileError(err::FileNotFound, pfad, grund(fehler));
    }
    case ENOTDIR:
        return fileError(err::PathNotFound, pfad, grund(fehler));
    default:
        return fileError(err::PathFileAccess, pfad, grund(fehler));
    }
}

} // namespace

JobDatei::JobDatei(const QString& pfad) : m_pfad(pfad)
{
    m_fd = ::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw oeffnenFehler(pfad, errno);
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        Schliessen();
        throw fileError(err::PathFileAccess, pfad, grund(EISDIR));
    }
    m_puffer = std::make_unique<char[]>(PufferGroesse);
}

JobDatei::~JobDatei()
{
    Schliessen();
}

void JobDatei::Schliessen()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool JobDatei::fuellen()
{
    if (m_fd < 0)
        return false;
    ssize_t n;
    do {
        n = ::read(m_fd, m_puffer.get(), size_t(PufferGroesse));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw fileError(err::DeviceIo, m_pfad, grund(errno));
    m_pos = 0;
    m_laenge = n;
    return n > 0;
}

bool JobDatei::ZeileLesen(QString& zeile)
{
    m_zeile.truncate(0); // keeps the memory for the next long line
    for (;;) {
        if (m_pos == m_laenge && !fuellen()) {
            // The end of the file ends the last line; nothing left makes no further line.
            if (m_zeile.isEmpty())
                return false;
            break;
        }
        const char* anfang = m_puffer.get() + m_pos;
        const auto* cr =
            static_cast<const char*>(std::memchr(anfang, '\r', size_t(m_laenge - m_pos)));
        if (!cr) {
            m_zeile.append(anfang, m_laenge - m_pos);
            m_pos = m_laenge;
            continue;
        }
        const qsizetype laenge = cr - anfang;
        m_pos += laenge + 1;
        const bool imPuffer = m_zeile.isEmpty();
        if (!imPuffer)
            m_zeile.append(anfang, laenge);
        // A line that lies wholly in the block is decoded from there, without a copy.
        if (imPuffer)
            codepage::decodeLineInto(QByteArrayView(anfang, laenge), zeile);
        // The LF of a CR LF may lie in the next block, which overwrites the line's bytes.
        if ((m_pos < m_laenge || fuellen()) && m_puffer[m_pos] == '\n')
            ++m_pos;
        if (imPuffer)
            return true;
        break;
    }
    codepage::decodeLineInto(m_zeile, zeile);
    return true;
}

} // namespace quelvor
