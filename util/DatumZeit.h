#pragma once

// Date-times as double days since 1899-12-30 00:00. Before that day the whole part is
// negative while the fraction still counts the time of day forwards: -1.25 is
// 1899-12-29 06:00. The years 1 to 9999 can be held; a day count outside them, or NaN,
// raises 6 wherever it is turned into a date or a time.

#include <QDateTime>
#include <QLocale>
#include <optional>

namespace quelvor {

double zuTagen(const QDate& datum, const QTime& zeit = QTime(0, 0));
QDate datumVon(double tage);
QTime zeitVon(double tage);
QDateTime datumZeitVon(double tage);

// The locale's text form, seconds rounded: the date alone at midnight, the time alone on
// day 0 (day 0 itself reads as midnight, as on the original platform), otherwise both.
QString datumText(double tage, const QLocale& locale);

// The day count of a text in the form datumText writes (date and time, the date alone or
// the time alone on day 0); nothing when the text does not read so.
std::optional<double> tageAusText(const QString& text, const QLocale& locale);

} // namespace quelvor
