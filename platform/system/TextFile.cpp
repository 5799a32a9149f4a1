#include "platform/system/TextFile.h"

#include "core/Error.h"
#include "platform/codepage/TextDecoding.h"

#include <cstring>

using namespace Qt::StringLiterals;

namespace quelvor::system {

namespace {

constexpr qsizetype BlockSize = qsizetype(64) * 1024;
// Memory that one long line made a buffer take is given back beyond this.
constexpr qsizetype KeptCapacity = qsizetype(1) * 1024 * 1024;
// The bytes of a line across blocks are kept for the next such line up to this: a file of
// long lines reuses one buffer rather than growing a new one from nothing for each.
constexpr qsizetype KeptPendingCapacity = qsizetype(8) * 1024 * 1024;

void giveBackAfterLongLine(QString& line)
{
    if (line.capacity() - line.size() > KeptCapacity)
        line.squeeze();
}

} // namespace

TextFile::TextFile(const QString& path) : m_file(path), m_block(std::make_unique<char[]>(BlockSize))
{
}

void TextFile::close()
{
    m_file.close();
}

bool TextFile::fill()
{
    m_length = m_file.read(m_block.get(), BlockSize);
    m_readUpTo += m_length;
    m_pos = 0;
    return m_length > 0;
}

void TextFile::appendPending(const char* bytes, qsizetype length)
{
    // Checked before the append, so the buffer never grows past the limit.
    if (length > MaxLineBytes - m_pending.size())
        throw programError(err::Overflow,
                           u"Zeile "_s + QString::number(m_lineNumber + 1) + u" von "_s +
                               m_file.path() + u" ist länger als "_s +
                               QString::number(MaxLineBytes / (qsizetype(1024) * 1024)) +
                               u" MiB"_s);
    m_pending.append(bytes, length);
}

void TextFile::decideLineEnds(const char* start, qsizetype length)
{
    if (std::memchr(start, '\r', size_t(length)))
        m_lineEnds = LineEnds::CrRules;
    else if (std::memchr(start, '\n', size_t(length)))
        m_lineEnds = m_file.containsFrom(m_readUpTo, '\r') ? LineEnds::CrRules : LineEnds::Lf;
}

bool TextFile::readLine(QString& line)
{
    m_pending.truncate(0); // keeps its memory for the next line
    for (;;) {
        if (m_pos == m_length && !fill()) {
            // The end of the file ends the last line; nothing left makes no further line.
            if (m_pending.isEmpty())
                return false;
            break;
        }
        const char* start = m_block.get() + m_pos;
        if (m_lineEnds == LineEnds::Undecided)
            decideLineEnds(start, m_length - m_pos);
        const char end = m_lineEnds == LineEnds::Lf ? '\n' : '\r';
        const auto* lineEnd =
            static_cast<const char*>(std::memchr(start, end, size_t(m_length - m_pos)));
        if (!lineEnd) {
            appendPending(start, m_length - m_pos);
            m_pos = m_length;
            continue;
        }
        const qsizetype length = lineEnd - start;
        m_pos += length + 1;
        const bool inBlock = m_pending.isEmpty();
        if (!inBlock)
            appendPending(start, length);
        // A line that lies wholly in the block is decoded from there, without a copy.
        if (inBlock) {
            codepage::decodeLineInto(QByteArrayView(start, length), line);
            giveBackAfterLongLine(line);
            ++m_lineNumber;
        }
        // The LF of a CR LF may lie in the next block, which overwrites the line's bytes.
        if (end == '\r' && (m_pos < m_length || fill()) && m_block[m_pos] == '\n')
            ++m_pos;
        if (inBlock)
            return true;
        break;
    }
    codepage::decodeLineInto(m_pending, line);
    giveBackAfterLongLine(line);
    if (m_pending.capacity() > KeptPendingCapacity)
        m_pending = QByteArray();
    ++m_lineNumber;
    return true;
}

} // namespace quelvor::system
