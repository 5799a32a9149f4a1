#include "util/DatumZeit.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {
const QDate Basis(1899, 12, 30);
constexpr qint64 MsProTag = 86'400'000;

qint64 zeitMs(double tage)
{
    const double ganz = std::trunc(tage);
    qint64 ms = std::llround(std::fabs(tage - ganz) * double(MsProTag));
    return ms >= MsProTag ? MsProTag - 1 : ms;
}

// Rounding to the millisecond may carry a fraction up to a whole day.
qint64 tagTeil(double tage)
{
    const double ganz = std::trunc(tage);
    const qint64 ms = std::llround(std::fabs(tage - ganz) * double(MsProTag));
    qint64 tag = qint64(ganz);
    if (ms >= MsProTag)
        tag += tage < 0 ? -1 : 1;
    return tag;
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
    return Basis.addDays(tagTeil(tage));
}

QTime zeitVon(double tage)
{
    const qint64 ms = std::llround(std::fabs(tage - std::trunc(tage)) * double(MsProTag));
    if (ms >= MsProTag)
        return QTime(0, 0);
    // Whole seconds are what the text forms show; keep milliseconds for arithmetic.
    return QTime::fromMSecsSinceStartOfDay(int(zeitMs(tage)));
}

QDateTime datumZeitVon(double tage)
{
    return QDateTime(datumVon(tage), zeitVon(tage));
}

QString datumText(double tage, const QLocale& locale)
{
    const QDate datum = datumVon(tage);
    const QTime zeit = zeitVon(tage);
    QString datumFormat = locale.dateFormat(QLocale::ShortFormat);
    if (!datumFormat.contains(u"yyyy"_s))
        datumFormat.replace(u"yy"_s, u"yyyy"_s);
    const QString zeitFormat = locale.timeFormat(QLocale::LongFormat)
                                   .remove(u" t"_s)
                                   .remove(u"t"_s)
                                   .trimmed();
    const bool mitZeit = zeit != QTime(0, 0);
    const bool mitDatum = datum != Basis || !mitZeit;
    QString text;
    if (mitDatum)
        text = locale.toString(datum, datumFormat);
    if (mitZeit) {
        if (!text.isEmpty())
            text += u' ';
        text += locale.toString(zeit, zeitFormat);
    }
    return text;
}

} // namespace quelvor
