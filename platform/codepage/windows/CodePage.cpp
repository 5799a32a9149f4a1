#include "platform/codepage/CodePage.h"

#include <windows.h>

namespace quelvor::codepage {

namespace {
constexpr char QuestionMark = '?';
constexpr UINT Ansi = 1252;
constexpr UINT Oem = 850;

// One character into Windows-1252, without best-fit look-alikes: what it cannot hold is "?".
char ansiByte(wchar_t c)
{
    if (c < 0x80)
        return char(c);
    if (isUnassignedAnsi(char16_t(c)))
        return char(c);
    if (c >= 0xD800 && c <= 0xDFFF)
        return QuestionMark; // half of a surrogate pair
    char byte = QuestionMark;
    BOOL defaulted = FALSE;
    const int n =
        ::WideCharToMultiByte(Ansi, WC_NO_BEST_FIT_CHARS, &c, 1, &byte, 1, nullptr, &defaulted);
    return n == 1 && !defaulted ? byte : QuestionMark;
}
} // namespace

QByteArray toAnsi(QStringView text)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = ansiByte(wchar_t(text[i].unicode()));
    return result;
}

bool oemToAnsi(QByteArrayView source, QByteArray& destination)
{
    if (destination.isEmpty())
        return true;
    const qsizetype length = oemConvertedLength(source, destination.size());

    char* target = destination.data();
    for (qsizetype pos = 0; pos < length; ++pos) {
        const char b = source[pos];
        if (static_cast<unsigned char>(b) < 0x80) {
            target[pos] = b;
            continue;
        }
        wchar_t c = 0;
        if (::MultiByteToWideChar(Oem, MB_ERR_INVALID_CHARS, &b, 1, &c, 1) != 1) {
            target[pos] = QuestionMark;
            continue;
        }
        // CP850 to Windows-1252 is byte for byte; a control character never comes from a
        // CP850 letter, so the round-trip rule of toAnsi does not apply here.
        target[pos] = (c >= 0x80 && c < 0xA0) ? QuestionMark : ansiByte(c);
    }
    target[length] = '\0';
    return true;
}

} // namespace quelvor::codepage
