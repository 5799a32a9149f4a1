#include "util/DatumZeit.h"

#include "core/Error.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {
const QDate Basis(1899, 12, 30);
constexpr qint64 MsProTag = 86'400'000;
constexpr qint64 ErsterTag = -693'593;   // 0001-01-01
constexpr qint64 LetzterTag = 2'958'465; // 9999-12-31

struct Zerlegt
{
    qint64 tag;
    qint64 ms; // time of day, a multiple of the unit rounded to
};

// Rounding the time of day to the unit may carry it up to a whole day. The time of day
// counts forwards on either side of day 0, so the carry reaches the next day, never the one
// before.
Zerlegt zerlegen(double tage, qint64 einheitMs)
{
    if (!(tage > double(ErsterTag - 1) && tage < double(LetzterTag + 1)))
        throw programError(err::Overflow);
    const double ganz = std::trunc(tage);
    const qint64 einheiten = MsProTag / einheitMs;
    Zerlegt z{qint64(ganz), std::llround(std::fabs(tage - ganz) * double(einheiten)) * einheitMs};
    if (z.ms >= MsProTag) {
        z.ms = 0;
        z.tag += 1;
        if (z.tag > LetzterTag)
            throw programError(err::Overflow);
    }
    return z;
}

QString datumFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(u"yyyy"_s))
        format.replace(u"yy"_s, u"yyyy"_s);
    return format;
}

// Qt's long time format ends in the time zone, which a day count does not carry.
QString zeitFormat(const QLocale& locale)
{
    return locale.timeFormat(QLocale::LongFormat).remove(u" t"_s).remove(u"t"_s).trimmed();
}
} // namespace

double zuTagen(const QDate& datum, const QTime& zeit)
{
    const double tag = double(Basis.daysTo(datum));
    const double bruch = double(zeit.msecsSinceStartOfDay()) / double(MsProTag);
    return tag < 0 ? tag - bruch : tag + bruch;
}

QDate datumVon(double tage)
{
    return Basis.addDays(zerlegen(tage, 1).tag);
}

QTime zeitVon(double tage)
{
    return QTime::fromMSecsSinceStartOfDay(int(zerlegen(tage, 1).ms));
}

QDateTime datumZeitVon(double tage)
{
    return QDateTime(datumVon(tage), zeitVon(tage));
}

QString datumText(double tage, const QLocale& locale)
{
    const Zerlegt z = zerlegen(tage, 1000);
    const QDate datum = Basis.addDays(z.tag);
    const QTime zeit = QTime::fromMSecsSinceStartOfDay(int(z.ms));
    if (z.tag == 0)
        return locale.toString(zeit, zeitFormat(locale));
    if (z.ms == 0)
        return locale.toString(datum, datumFormat(locale));
    return locale.toString(datum, datumFormat(locale)) + u' ' +
           locale.toString(zeit, zeitFormat(locale));
}

std::optional<double> tageAusText(const QString& text, const QLocale& locale)
{
    const QString t = text.trimmed();
    const QString df = datumFormat(locale);
    const QString zf = zeitFormat(locale);
    const QDateTime beides = locale.toDateTime(t, df + u' ' + zf);
    if (beides.isValid())
        return zuTagen(beides.date(), beides.time());
    const QDate datum = locale.toDate(t, df);
    if (datum.isValid())
        return zuTagen(datum);
    const QTime zeit = locale.toTime(t, zf);
    if (zeit.isValid())
        return zuTagen(Basis, zeit);
    return std::nullopt;
}

} // namespace quelvor
