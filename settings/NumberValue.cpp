/*
 * Reads a number from the front of a text and ignores what follows it. The text is first stripped
 * of blanks; then "&" leads to prefixNumber(), while anything else is copied piece by piece into a
 * plain decimal string that the C locale converts. So "1 2.5 kg" gives 12.5.
 */
#include "settings/NumberValue.h"

#include <QLocale>
#include <string>

namespace quelvor {

namespace {

// A carriage return is not among them and ends a number.
bool skip(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// The text without the characters that never count.
std::u16string condensed(const QString& text)
{
    std::u16string s;
    s.reserve(size_t(text.size()));
    for (const QChar c : text)
        if (!skip(c))
            s.push_back(c.unicode());
    return s;
}

// The value of a digit, or -1 when c is no digit in this base: "9" is one in base 16 but not in
// base 8.
int ziffer(char16_t c, int base)
{
    int wert = -1;
    if (c >= u'0' && c <= u'9')
        wert = c - u'0';
    else if (c >= u'a' && c <= u'f')
        wert = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        wert = c - u'A' + 10;
    return wert < base ? wert : -1;
}

// &H and &O numbers take the width of the smallest signed integer that holds their digits
// (16 or 32 bits), so &HFFFF is -1.
double prefixNumber(const std::u16string& s, size_t pos, int base)
{
    quint64 wert = 0;
    bool ziffern = false;
    for (; pos < s.size(); ++pos) {
        const int z = ziffer(s[pos], base);
        if (z < 0)
            break;
        wert = wert * quint64(base) + quint64(z);
        ziffern = true;
        // Checked after every digit, so the 64-bit value never grows far enough to wrap.
        if (wert > 0xFFFFFFFFull)
            return 0; // overflow: no value
    }
    if (!ziffern)
        return 0;
    // The value decides the width, not the count of digits: &H8000 and &H00008000 both give
    // -32768, &H10000 gives 65536.
    if (wert <= 0xFFFF)
        return double(qint16(quint16(wert)));
    return double(qint32(quint32(wert)));
}

} // namespace

double NumberValue(const QString& text)
{
    const std::u16string s = condensed(text);
    size_t pos = 0;
    if (s.size() >= 2 && s[0] == u'&') {
        const char16_t p = s[1];
        if (p == u'H' || p == u'h')
            return prefixNumber(s, 2, 16);
        if (p == u'O' || p == u'o')
            return prefixNumber(s, 2, 8);
        return 0;
    }

    std::string zahl;
    if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-'))
        zahl.push_back(char(s[pos++]));
    // Set by a digit on either side of the point: ".5" is a number, "-." is not and gives 0.
    bool ziffern = false;
    for (; pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9'; ++pos, ziffern = true)
        zahl.push_back(char(s[pos]));
    if (pos < s.size() && s[pos] == u'.') {
        zahl.push_back('.');
        for (++pos; pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9'; ++pos, ziffern = true)
            zahl.push_back(char(s[pos]));
    }
    if (!ziffern)
        return 0;
    // "D" is written as "e" for the conversion, so "1D3" gives 1000.
    if (pos < s.size() && (s[pos] == u'E' || s[pos] == u'e' || s[pos] == u'D' || s[pos] == u'd')) {
        size_t e = pos + 1;
        std::string exponent = "e";
        if (e < s.size() && (s[e] == u'+' || s[e] == u'-'))
            exponent.push_back(char(s[e++]));
        bool exponentDigits = false;
        for (; e < s.size() && s[e] >= u'0' && s[e] <= u'9'; ++e, exponentDigits = true)
            exponent.push_back(char(s[e]));
        // An exponent without digits is left out as a whole: "12E+" gives 12.
        if (exponentDigits)
            zahl += exponent;
    }
    // The C locale: the decimal point is always ".", whatever the user's locale says.
    return QLocale::c().toDouble(QString::fromLatin1(zahl));
}

} // namespace quelvor
