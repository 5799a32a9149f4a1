#pragma once

// Settings files as a Windows editor saves them in UTF-16.

#include <QByteArray>
#include <QString>

namespace quelvor::test {

// The text in UTF-16 of that byte order, behind its byte order mark.
inline QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace quelvor::test
