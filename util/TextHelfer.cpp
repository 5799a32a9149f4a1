/*
 * Cases, replaces and converts text, and writes numbers in the locale's form. Casing runs through
 * umwandeln, which swaps one UTF-16 unit for one, so WortAnfangGross can use the same index in the
 * original and the result. ZahlFormat takes a value through zahlVon to a Dezimal, rounds its digit
 * string in gerundet and brings in the locale's digits and signs last.
 */
#include "util/TextHelfer.h"

#include "core/Error.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextDecoding.h"
#include "util/Feld.h"

#include <QHash>
#include <QLocale>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {
constexpr qsizetype MaxPosition = 32767;
constexpr qsizetype OemPuffer = 4096;

// The separators of WortAnfangGross, in their documented order.
constexpr char16_t WortTrenner[] = u",;.:-_#'+*\u00B4`\\/(){} ";

bool istWortTrenner(QChar c)
{
    // The array includes the literal's closing zero, which must not turn a NUL character into a
    // separator.
    for (const char16_t t : WortTrenner)
        if (t != 0 && c == QChar(t))
            return true;
    return false;
}

enum class Richtung
{
    Gross,
    Klein
};

// Per character, so casing never looks at neighbours (no final sigma, no ß -> SS); the
// cache keeps long texts from calling into the locale once per character.
QString umwandeln(const QString& text, Richtung richtung)
{
    const QLocale locale;
    QHash<char16_t, char16_t> gesehen;
    QString ergebnis = text;
    QChar* z = ergebnis.data();
    for (qsizetype i = 0; i < ergebnis.size(); ++i) {
        const char16_t c = z[i].unicode();
        if (QChar::isSurrogate(c))
            continue;
        auto it = gesehen.constFind(c);
        if (it == gesehen.constEnd()) {
            const QString einzeln{QChar(c)};
            const QString neu =
                richtung == Richtung::Gross ? locale.toUpper(einzeln) : locale.toLower(einzeln);
            // Where the locale answers with more than one unit, the character stays as it is, so
            // positions in the text do not shift.
            it = gesehen.insert(c, neu.size() == 1 ? neu.front().unicode() : c);
        }
        z[i] = QChar(*it);
    }
    return ergebnis;
}

// A value as decimal digits: value = 0.ziffern * 10^punkt, ziffern without leading zeros.
struct Dezimal
{
    // 12.5 is "125" with punkt 2, 0.05 is "5" with punkt -1. Zero is the exception: its one digit
    // is "0", which gerundet reduces to an empty string.
    bool negativ = false;
    std::string ziffern;
    int punkt = 0;
};

Dezimal dezimalVon(qint64 zahl)
{
    Dezimal d;
    d.negativ = zahl < 0;
    // Negated as unsigned, because the magnitude of the smallest qint64 does not fit into a
    // qint64.
    const quint64 betrag = d.negativ ? 0 - quint64(zahl) : quint64(zahl);
    char puffer[24];
    const auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, betrag);
    d.ziffern.assign(puffer, ende);
    d.punkt = int(d.ziffern.size());
    return d;
}

Dezimal dezimalVon(double zahl)
{
    if (std::isnan(zahl))
        throw programError(err::InvalidCall);
    if (std::isinf(zahl))
        throw programError(err::Overflow);
    Dezimal d;
    d.negativ = std::signbit(zahl);
    // The shortest digits that read back as the same double: what the user wrote.
    char puffer[40];
    const auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, std::fabs(zahl),
                                          std::chars_format::scientific);
    const std::string_view text(puffer, ende);
    const size_t e = text.find('e');
    for (const char c : text.substr(0, e))
        if (c != '.')
            d.ziffern += c;
    int exponent = 0;
    // from_chars accepts a minus but no plus sign, so the plus is skipped.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                    exponent);
    // The scientific form has one digit before its point and 0.ziffern has none: 12.5 is 1.25e+01,
    // so punkt is 2.
    d.punkt = exponent + 1;
    return d;
}

Dezimal zahlVon(const Wert& wert)
{
    switch (wert.art()) {
    case Wert::Art::Null:
        throw programError(err::InvalidNull);
    case Wert::Art::Ganzzahl:
        return dezimalVon(wert.ganzzahl());
    case Wert::Art::Gleitkomma:
    case Wert::Art::Datum:
        return dezimalVon(wert.alsZahl());
    case Wert::Art::Text: {
        bool ok = false;
        const double zahl = QLocale().toDouble(wert.text(), &ok);
        if (!ok)
            throw programError(err::InvalidCall);
        return dezimalVon(zahl);
    }
    case Wert::Art::Leer:
        break;
    }
    throw programError(err::InvalidCall);
}

// value * 10^stellen rounded half away from zero, as decimal digits without leading zeros.
std::string gerundet(const Dezimal& d, int stellen)
{
    // How many digits survive. 2.345 to two places keeps 1 + 2 = 3 of "2345", and the 5 after them
    // makes "234" into "235". At 0 the first digit alone decides (0.5 to no places gives "1");
    // below 0 the value is under half a unit and vanishes.
    const qint64 behalten = qint64(d.punkt) + stellen;
    const qint64 n = qint64(d.ziffern.size());
    std::string r;
    bool aufrunden = false;
    if (behalten >= n) {
        r = d.ziffern;
        r.append(size_t(behalten - n), '0');
    } else if (behalten >= 0) {
        r = d.ziffern.substr(0, size_t(behalten));
        aufrunden = d.ziffern[size_t(behalten)] >= '5';
    }
    if (aufrunden) {
        qsizetype i = qsizetype(r.size()) - 1;
        for (; i >= 0 && r[size_t(i)] == '9'; --i)
            r[size_t(i)] = '0';
        // Nines all the way carry into a new digit: 9.995 to two places goes from "999" to "1000".
        if (i >= 0)
            ++r[size_t(i)];
        else
            r.insert(r.begin(), '1');
    }
    const size_t erste = r.find_first_not_of('0');
    return erste == std::string::npos ? std::string() : r.substr(erste);
}
} // namespace

QString InGross(const QString& text)
{
    return umwandeln(text, Richtung::Gross);
}

QString InKlein(const QString& text)
{
    return umwandeln(text, Richtung::Klein);
}

QString TextErsetzen(QString& text, const QString& suchText, const QString& ersatz)
{
    // Either case would match again at the same place on every pass, and the loop would not end.
    if (suchText.isEmpty() || ersatz.contains(suchText))
        throw programError(err::InvalidCall);
    qsizetype p = text.indexOf(suchText) + 1;
    while (p > 0) {
        // Counted from 1. Replacements made before the error stay in the caller's text.
        if (p > MaxPosition)
            throw programError(err::Overflow);
        text.replace(p - 1, suchText.size(), ersatz);
        // The search resumes at the start of the replacement, so a match it forms with the text
        // behind it is replaced too: "ab" to "a" turns "abb" into "a".
        p = text.indexOf(suchText, p - 1) + 1;
    }
    return text;
}

QString WortAnfangGross(const Wert& wert)
{
    const QString original = wert.text(); // raises 94 for null
    QString ergebnis = InKlein(original);
    bool wortAnfang = true;
    for (qsizetype j = 0; j < original.size(); ++j) {
        if (istWortTrenner(original[j])) {
            wortAnfang = true;
            continue;
        }
        if (wortAnfang)
            ergebnis[j] = InGross(QString(ergebnis[j])).front();
        wortAnfang = false;
    }
    return ergebnis;
}

Wert ErstesGross(const Wert& wert)
{
    if (wert.istNull())
        return Wert();
    const QString text = wert.text();
    if (text.isEmpty())
        return Wert(QString());
    // Unlike in WortAnfangGross, the rest keeps its case.
    return Wert(InGross(text.left(1)) + text.mid(1));
}

QString ZahlFormat(const Wert& wert, qint16 nachkommastellen)
{
    if (nachkommastellen < 0)
        throw programError(err::InvalidCall);
    const Dezimal d = zahlVon(wert);
    std::string r = gerundet(d, nachkommastellen);
    // A value rounded to zero loses its sign: -0.004 to two places is 0.00.
    const bool negativ = d.negativ && !r.empty();
    // Leaves at least one digit before the point: 0.05 to two places arrives as "5" and becomes
    // "005".
    if (r.size() < size_t(nachkommastellen) + 1)
        r.insert(0, size_t(nachkommastellen) + 1 - r.size(), '0');

    const QLocale locale;
    QString ziffer[10];
    for (int i = 0; i < 10; ++i)
        ziffer[i] = locale.toString(i);
    QString text;
    if (negativ)
        text += locale.negativeSign();
    const size_t ganz = r.size() - size_t(nachkommastellen);
    for (size_t i = 0; i < r.size(); ++i) {
        if (i == ganz)
            text += locale.decimalPoint();
        text += ziffer[r[i] - '0'];
    }
    // Without decimals the loop ends before it reaches ganz, so the point is added here: 3 reads
    // "3.".
    if (nachkommastellen == 0)
        text += locale.decimalPoint();
    return text;
}

Wert NullErsetzen(const Wert& wert)
{
    if (wert.istNull())
        return Wert(0);
    return wert;
}

QString OemNachAnsi(QString& text)
{
    // The NULs mark where a shorter result ends; NullAbschneiden returns an empty text if it finds
    // none.
    const QString puffer(OemPuffer, QChar(u'\0'));
    const QByteArray quelle = codepage::toAnsi(text);
    QByteArray ziel = codepage::toAnsi(puffer);
    [[maybe_unused]] const bool ergebnis = codepage::oemToAnsi(quelle, ziel);
    const QString umgewandelt = codepage::fromWindows1252(ziel);
    // Changes the caller's string as well: what Windows-1252 cannot hold is lost on the way there
    // and back.
    text = codepage::fromWindows1252(quelle);
    return NullAbschneiden(Wert(umgewandelt));
}

} // namespace quelvor
