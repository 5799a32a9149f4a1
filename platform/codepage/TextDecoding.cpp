#include "platform/codepage/TextDecoding.h"

#include <QStringDecoder>

namespace quelvor::codepage {

namespace {
// 0x80 to 0x9F; everything else in Windows-1252 equals Latin-1.
constexpr char16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t windows1252(unsigned char b)
{
    return (b >= 0x80 && b < 0xA0) ? HighControls[b - 0x80] : char16_t(b);
}

void windows1252Into(QByteArrayView bytes, QString& text)
{
    text.resize(bytes.size());
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes)
        *out++ = windows1252(static_cast<unsigned char>(c));
}

// Strict UTF-8: Qt's decoder counts overlong forms, surrogates, anything above U+10FFFF and a
// sequence cut short as errors, as a strict reading must, and is faster than a loop of our own
// (vectorised ASCII). A BOM stays a character, as it is in the line. False when the bytes are
// not UTF-8; text then holds garbage.
bool utf8Into(QByteArrayView bytes, QString& text)
{
    // UTF-16 never needs more units than UTF-8 needs bytes.
    text.resize(bytes.size());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QChar* const start = text.data();
    const QChar* const end = decoder.appendToBuffer(start, bytes);
    if (decoder.hasError())
        return false;
    text.resize(end - start);
    return true;
}
} // namespace

QString fromWindows1252(QByteArrayView bytes)
{
    QString text;
    windows1252Into(bytes, text);
    return text;
}

void decodeLineInto(QByteArrayView bytes, QString& text)
{
    if (!utf8Into(bytes, text))
        windows1252Into(bytes, text);
}

QString decodeLine(QByteArrayView bytes)
{
    QString text;
    decodeLineInto(bytes, text);
    return text;
}

} // namespace quelvor::codepage
