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
    // The five unassigned bytes round-trip through the control characters of the same number.
    switch (c) {
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D:
        return char(c);
    default:
        break;
    }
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
    QByteArray ergebnis(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        ergebnis[i] = ansiByte(wchar_t(text[i].unicode()));
    return ergebnis;
}

bool oemToAnsi(QByteArrayView source, QByteArray& destination)
{
    if (destination.isEmpty())
        return true;
    qsizetype laenge = source.indexOf('\0');
    if (laenge < 0)
        laenge = source.size();
    laenge = qMin(laenge, destination.size() - 1);

    char* ziel = destination.data();
    for (qsizetype pos = 0; pos < laenge; ++pos) {
        const char b = source[pos];
        if (static_cast<unsigned char>(b) < 0x80) {
            ziel[pos] = b;
            continue;
        }
        wchar_t c = 0;
        if (::MultiByteToWideChar(Oem, MB_ERR_INVALID_CHARS, &b, 1, &c, 1) != 1) {
            ziel[pos] = QuestionMark;
            continue;
        }
        // CP850 to Windows-1252 is byte for byte; a control character never comes from a
        // CP850 letter, so the round-trip rule of toAnsi does not apply here.
        ziel[pos] = (c >= 0x80 && c < 0xA0) ? QuestionMark : ansiByte(c);
    }
    ziel[laenge] = '\0';
    return true;
}

} // namespace quelvor::codepage
