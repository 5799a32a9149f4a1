#include "platform/system/TextFile.h"

#include "platform/codepage/TextDecoding.h"

#include <cstring>

namespace quelvor::os {

namespace {

constexpr qsizetype BlockSize = qsizetype(64) * 1024;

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
    m_pos = 0;
    return m_length > 0;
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
