#include "util/Feld.h"

#include "core/Error.h"

namespace quelvor {

namespace {
constexpr qsizetype MaxPosition = 32767;
}

QString FeldHolen(const QString& text, const QString& trenner, qint16 nFeld)
{
    const qsizetype laenge = trenner.size() + text.size();
    if (laenge > MaxPosition)
        throw programError(err::Overflow);
    // A delimiter of any other length never equals one character, so no field is found.
    if (trenner.size() != 1 || nFeld <= 0)
        return {};

    const QChar t = trenner.front();
    qint16 zaehler = 1; // the working text starts with the delimiter
    QString ergebnis;
    bool sammeln = (zaehler == nFeld);
    for (const QChar c : text) {
        if (c == t) {
            if (sammeln)
                break;
            if (++zaehler == nFeld)
                sammeln = true;
        } else if (sammeln) {
            ergebnis += c;
        }
    }
    return ergebnis;
}

QString NullAbschneiden(const Wert& wert)
{
    const QString text = wert.text(); // raises 94 for null
    const qsizetype p = text.indexOf(QChar(u'\0'));
    if (p + 1 > MaxPosition)
        throw programError(err::Overflow);
    if (p > 0)
        return text.left(p);
    return {};
}

} // namespace quelvor
