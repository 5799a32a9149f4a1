#include "util/DatumHelfer.h"

#include "core/Error.h"
#include "platform/codepage/CodePage.h"
#include "util/DatumZeit.h"
#include "util/TextHelfer.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {
constexpr double GeschaeftsjahrAb = 34516; // 1994-07-01 00:00
constexpr qint64 MsProTag = 86'400'000;

double tageVon(const Wert& datum)
{
    switch (datum.art()) {
    case Wert::Art::Ganzzahl:
    case Wert::Art::Gleitkomma:
    case Wert::Art::Datum:
        return datum.alsZahl();
    case Wert::Art::Text:
        if (const auto tage = tageAusText(datum.text(), QLocale()))
            return *tage;
        break;
    case Wert::Art::Null:
        throw programError(err::InvalidNull);
    case Wert::Art::Leer:
        break;
    }
    throw programError(err::InvalidCall);
}

// Two-digit years after the Windows rule, 30 to 99 in the 20th century.
int jahrVonCode(int code)
{
    if (code < 30)
        return 2000 + code;
    if (code < 100)
        return 1900 + code;
    return code;
}

QString vierstellig(int jahr)
{
    return u"%1"_s.arg(jahr, 4, 10, QChar(u'0'));
}
} // namespace

Wert GeschaeftsJahr(const Wert& datum)
{
    if (datum.istNull())
        return Wert::null();
    const double tage = tageVon(datum);
    const QDate tag = datumVon(tage);
    const int jahr = (tage < GeschaeftsjahrAb || tag.month() <= 6) ? tag.year() : tag.year() + 1;
    return Wert(QString::number(jahr).right(2));
}

double DatumAusZeichen(const QString& text)
{
    if (text.size() < 6)
        throw programError(err::InvalidCall);
    const QByteArray codes = codepage::toAnsi(QStringView(text).left(6));
    auto code = [&codes](int i) { return int(static_cast<unsigned char>(codes[i])); };

    // Months and days carry like the date library's: month 13 is next January, day 0 the
    // last day of the month before.
    const int monate = jahrVonCode(code(0)) * 12 + code(1) - 1;
    QDate datum = QDate(monate / 12, monate % 12 + 1, 1).addDays(code(2) - 1);
    const qint64 ms = (qint64(code(3)) * 3600 + qint64(code(4)) * 60 + code(5)) * 1000;
    datum = datum.addDays(ms / MsProTag);
    // Adding the time as a day count would run backwards before 1899-12-30.
    return zuTagen(datum, QTime::fromMSecsSinceStartOfDay(int(ms % MsProTag)));
}

QString WochenMuster(const Wert& datum, const QString& muster)
{
    if (datum.istNull())
        throw programError(err::InvalidNull);
    const QDate tag = datumVon(tageVon(datum));
    const int wochentag = tag.dayOfWeek(); // Monday 1 to Sunday 7
    const QDate montag = tag.addDays(1 - wochentag);
    const QDate sonntag = tag.addDays(7 - wochentag);

    // Week 1 holds at least four days of its year, so the Thursday names the year.
    const QDate donnerstag = sonntag.addDays(-3);
    const int woche = (donnerstag.dayOfYear() - 1) / 7 + 1;
    const QString wochenText = u"%1"_s.arg(woche, 2, 10, QChar(u'0'));
    const QString jahrText = vierstellig(woche == 1 ? sonntag.year() : montag.year());

    QString ergebnis = InGross(muster);
    TextErsetzen(ergebnis, u"WW"_s, wochenText);
    TextErsetzen(ergebnis, u"YYYY"_s, jahrText);
    TextErsetzen(ergebnis, u"YY"_s, jahrText.right(2));
    return ergebnis;
}

} // namespace quelvor
