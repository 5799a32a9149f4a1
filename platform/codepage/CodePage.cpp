#include "platform/codepage/CodePage.h"

#include <QSysInfo>
#include <iconv.h>

namespace quelvor::codepage {

namespace {
constexpr char QuestionMark = '?';

// One converter per direction and thread, opened on first use; glibc always has both.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    Converter(Converter&&) = delete;
    Converter& operator=(Converter&&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; returns false at a character it cannot convert (inText
    // then points at it) or at the end of the input. errno tells which.
    bool convert(const char*& inText, size_t& intoRest, char*& outText, size_t& fromRest)
    {
        char* e = const_cast<char*>(inText);
        const size_t r = iconv(m_cd, &e, &intoRest, &outText, &fromRest);
        inText = e;
        return r != size_t(-1);
    }

    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

Converter& utf16ToAnsi()
{
    thread_local Converter w(
        "WINDOWS-1252", QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE");
    return w;
}

Converter& oemToAnsiText()
{
    thread_local Converter w("WINDOWS-1252", "IBM850");
    return w;
}

char ansiReplacement(char16_t c)
{
    return isUnassignedAnsi(c) ? char(c) : QuestionMark;
}
} // namespace

QByteArray toAnsi(QStringView text)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    Converter& w = utf16ToAnsi();
    const char16_t* begin = text.utf16();
    qsizetype pos = 0; // in 16-bit characters; each gives exactly one byte
    if (w.valid())
        w.reset();
    while (pos < text.size()) {
        if (!w.valid()) {
            result[pos] = ansiReplacement(begin[pos]);
            ++pos;
            continue;
        }
        const char* inText = reinterpret_cast<const char*>(begin + pos);
        size_t intoRest = size_t(text.size() - pos) * 2;
        char* outText = result.data() + pos;
        size_t fromRest = size_t(text.size() - pos);
        const bool done = w.convert(inText, intoRest, outText, fromRest);
        pos = (inText - reinterpret_cast<const char*>(begin)) / 2;
        if (done)
            break;
        // Cannot be held, or half of a surrogate pair: one "?" per 16-bit character.
        result[pos] = ansiReplacement(begin[pos]);
        ++pos;
        w.reset();
    }
    return result;
}

bool oemToAnsi(QByteArrayView source, QByteArray& destination)
{
    if (destination.isEmpty())
        return true;
    const qsizetype length = oemConvertedLength(source, destination.size());

    Converter& w = oemToAnsiText();
    char* target = destination.data();
    qsizetype pos = 0;
    if (w.valid())
        w.reset();
    while (pos < length) {
        if (!w.valid()) {
            const auto b = static_cast<unsigned char>(source[pos]);
            target[pos++] = b < 0x80 ? char(b) : QuestionMark;
            continue;
        }
        const char* inText = source.data() + pos;
        size_t intoRest = size_t(length - pos);
        char* outText = target + pos;
        size_t fromRest = size_t(length - pos);
        const bool done = w.convert(inText, intoRest, outText, fromRest);
        pos = inText - source.data();
        if (done)
            break;
        target[pos++] = QuestionMark; // CP850 to Windows-1252 is byte for byte
        w.reset();
    }
    target[length] = '\0';
    return true;
}

} // namespace quelvor::codepage
