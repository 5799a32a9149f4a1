#pragma once

// The ANSI (Windows-1252) and OEM (CP850) code pages of the platform, through iconv.
// Nothing here raises: a character a code page cannot hold becomes "?", as on Windows.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace quelvor::codepage {

// Text to Windows-1252 bytes, one byte for every 16-bit character: a character that
// Windows-1252 cannot hold (a surrogate half among them) becomes "?". The five unassigned
// bytes come from the control characters of the same number, the inverse of
// fromWindows1252.
QByteArray toAnsi(QStringView text);

// What Windows' OemToCharA does with a CP850 OEM code page and a Windows-1252 ANSI code
// page: reads source up to its first NUL byte (or its end), converts, and writes the bytes
// and a closing NUL into destination. Unlike OemToCharA it never writes past
// destination: at most destination.size() - 1 bytes are converted, the rest is dropped.
// Nothing is written into an empty destination. A character without a Windows-1252
// counterpart (box drawing, dotless i, ...) becomes "?". Always returns true, as the
// platform call does.
bool oemToAnsi(QByteArrayView source, QByteArray& destination);

// Both implementations share these rules.

// How many bytes of source oemToAnsi converts into a destination of the given size: up to
// the first NUL, and one byte is kept for the closing NUL.
inline qsizetype oemConvertedLength(QByteArrayView source, qsizetype destinationSize)
{
    qsizetype length = source.indexOf('\0');
    if (length < 0)
        length = source.size();
    return qMin(length, destinationSize - 1);
}

// The five bytes Windows-1252 leaves unassigned; Windows round-trips them through the
// control characters of the same number.
constexpr bool isUnassignedAnsi(char16_t c)
{
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

} // namespace quelvor::codepage
