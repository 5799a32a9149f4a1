/*
 * Builds the null and date-time values that no constructor yields, and reads values back as number
 * or text. Both readers switch on art() to pick the matching std::get.
 */
#include "util/Wert.h"

#include "core/Error.h"
#include "util/DatumZeit.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace quelvor {

Wert Wert::null()
{
    Wert w;
    w.m_wert = NullTag{};
    return w;
}

Wert Wert::datum(double tage)
{
    Wert w;
    w.m_wert = DatumTag{tage};
    return w;
}

Wert::Art Wert::art() const
{
    // The variant's index serves as the kind, so Art and the alternatives of m_wert must keep the
    // same order: index 3 is both double and Gleitkomma.
    return static_cast<Art>(m_wert.index());
}

double Wert::alsZahl() const
{
    switch (art()) {
    case Art::Ganzzahl:
        // Beyond 2^53 this can round: 9007199254740993 becomes 9007199254740992.
        return double(std::get<qint64>(m_wert));
    case Art::Gleitkomma:
        return std::get<double>(m_wert);
    case Art::Datum:
        return std::get<DatumTag>(m_wert).tage;
    default:
        throw programError(err::InvalidCall);
    }
}

QString Wert::text() const
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    switch (art()) {
    case Art::Leer:
        return {};
    case Art::Null:
        throw programError(err::InvalidNull);
    case Art::Ganzzahl:
        return locale.toString(std::get<qint64>(m_wert));
    case Art::Gleitkomma: {
        // Fifteen digits turn 0.1 + 0.2 into 0.3 with the locale's separator, so the text need not
        // read back as the same double.
        const double zahl = std::get<double>(m_wert);
        // Negative zero reads as zero, not "-0".
        return locale.toString(zahl == 0 ? 0.0 : zahl, 'g', 15);
    }
    case Art::Datum:
        return datumText(std::get<DatumTag>(m_wert).tage, locale);
    case Art::Text:
        return std::get<QString>(m_wert);
    }
    return {};
}

} // namespace quelvor
