#pragma once

// Date-times as double days since 1899-12-30 00:00. Before that day the whole part is
// negative while the fraction still counts the time of day forwards: -1.25 is
// 1899-12-29 06:00.

#include <QDateTime>
#include <QLocale>

namespace quelvor {

double zuTagen(const QDate& datum, const QTime& zeit = QTime(0, 0));
QDate datumVon(double tage);
QTime zeitVon(double tage);
QDateTime datumZeitVon(double tage);

// The locale's text form: the date alone at midnight, the time alone on day 0.
QString datumText(double tage, const QLocale& locale);

} // namespace quelvor
