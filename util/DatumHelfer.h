#pragma once

// Date helpers. A date is a Wert holding a date-time or a number (its day count since
// 1899-12-30), or a text that reads as a date-time in the user's locale; any other value
// raises 5, a day count beyond the years 1 to 9999 raises 6. Null is handled per routine.

#include "util/Wert.h"

#include <QString>

namespace quelvor {

// The business year (1 July to 30 June, named after the year it ends in; from 1994-07-01
// on, every earlier date in its calendar year) as the last two characters of its number.
// Null gives null.
Wert GeschaeftsJahr(const Wert& datum);

// A date-time from the Windows-1252 codes of the first six characters: year, month, day,
// hour, minute, second, each carrying into the next larger unit (month 13, day 0, hour 24).
// Year codes 0 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999, 100 to 255 the years
// themselves; before 1899-12-30 the time of day still counts forwards from the date, as in
// every day count here. A character Windows-1252 cannot hold has the code of "?", 63.
// Raises 5 for a text of fewer than six characters.
double DatumAusZeichen(const QString& text);

// The pattern in upper case with "WW" replaced by the ISO 8601 week number of the date
// (two digits), then "YYYY" by its ISO week-numbering year, then "YY" by that year's last
// two digits. The time of day plays no part. Null raises 94 before the pattern is used.
QString WochenMuster(const Wert& datum, const QString& muster);

} // namespace quelvor
