#include "platform/codepage/TextDecoding.h"

#include <QStringDecoder>
#include <cstring>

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

// Below this a line is decoded by hand; the same rules either way.
constexpr qsizetype ShortLineBytes = 256;

// The multi-byte sequence of strict UTF-8 at in[i]: its code point and length; false for an
// overlong form, a surrogate, anything above U+10FFFF or a sequence cut short.
bool sequenceAt(const unsigned char* in, qsizetype i, qsizetype n, char32_t& cp, int& len)
{
    const unsigned char b = in[i];
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return false;
    }
    if (i + len > n)
        return false;
    for (int k = 1; k < len; ++k) {
        const unsigned char c = in[i + k];
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    return !((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
             (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)));
}

// ASCII sixteen bytes at a time from in[i], the common case by far.
void copyAscii(const unsigned char* in, qsizetype& i, qsizetype n, char16_t* out, qsizetype& o)
{
    while (i + 16 <= n) {
        quint64 a, c;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&c, in + i + 8, 8);
        if ((a | c) & 0x8080808080808080ull)
            return;
        for (int k = 0; k < 16; ++k)
            out[o + k] = in[i + k];
        i += 16;
        o += 16;
    }
}

// Strict UTF-8 by hand, cheaper than a call into Qt for a short line. False when the bytes
// are not UTF-8; text then holds garbage.
bool shortUtf8Into(QByteArrayView bytes, QString& text)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // UTF-16 never needs more units than UTF-8 needs bytes.
    text.resize(n);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype o = 0;
    for (qsizetype i = 0; i < n;) {
        copyAscii(in, i, n, out, o);
        if (i == n)
            break;
        if (in[i] < 0x80) {
            out[o++] = in[i++];
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        if (!sequenceAt(in, i, n, cp, len))
            return false;
        if (cp >= 0x10000) {
            out[o++] = QChar::highSurrogate(cp);
            out[o++] = QChar::lowSurrogate(cp);
        } else {
            out[o++] = char16_t(cp);
        }
        i += len;
    }
    if (o != n)
        text.resize(o);
    return true;
}

// Strict UTF-8: Qt's decoder counts overlong forms, surrogates, anything above U+10FFFF and a
// sequence cut short as errors, as a strict reading must, and is faster than a loop of our own
// (vectorised ASCII). A BOM stays a character, as it is in the line. False when the bytes are
// not UTF-8; text then holds garbage.
bool utf8Into(QByteArrayView bytes, QString& text)
{
    if (bytes.size() < ShortLineBytes)
        return shortUtf8Into(bytes, text);
    // UTF-16 never needs more units than UTF-8 needs bytes.
    text.resize(bytes.size());
    // One per thread: making one for every short line costs more than decoding it.
    thread_local QStringDecoder decoder(QStringDecoder::Utf8,
                                        QStringDecoder::Flag::Stateless |
                                            QStringDecoder::Flag::ConvertInitialBom);
    decoder.resetState();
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
