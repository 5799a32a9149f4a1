#pragma once

// Text helpers. Errors: 5 for a broken argument (an empty search text, a replacement that
// holds the search text, negative decimals, a value that is no number), 6 for a position
// beyond 32,767, 94 for null where a text is needed. Nothing is caught here.

#include "util/Wert.h"

#include <QString>

namespace quelvor {

// Upper- and lower-casing after the user's locale (QLocale's default), one character to
// one character: a character whose cased form is not exactly one character (ß, a
// surrogate half) stays as it is, so the length never changes.
QString InGross(const QString& text);
QString InKlein(const QString& text);

// Replaces every occurrence of suchText in text, searching again from the start of each
// inserted replacement, so "  " -> " " shrinks any run of blanks. text receives the result,
// which is also returned. Raises 5, text untouched, for an empty suchText or an ersatz that
// contains suchText (either would never end); raises 6 at an occurrence starting beyond
// position 32,767, text then holding the replacements made so far.
QString TextErsetzen(QString& text, const QString& suchText, const QString& ersatz);

// The text form in lower case, with the first character and every character behind one of
// the separators ",;.:-_#'+*´`\/(){} " in upper case. Null raises 94.
QString WortAnfangGross(const Wert& wert);

// The text form with its first character in upper case, the rest unchanged; null gives the
// empty value.
Wert ErstesGross(const Wert& wert);

// The value rounded to nachkommastellen decimals, exact halves away from zero, written with
// at least one digit, no grouping, the locale's decimal separator and exactly that many
// digits behind it ("3,14"; with 0 decimals "2,"). The decimal digits are those of the
// shortest text that reads back as the same double, so 1.005 rounds to "1,01".
// Numbers are formatted, a date-time as its day count, a text when it reads as a number in
// the user's locale. A rounded zero carries no sign.
// Raises 5 for negative decimals, for the empty value, for a text that is no number and
// for NaN; 6 for an infinite value; 94 for null.
QString ZahlFormat(const Wert& wert, qint16 nachkommastellen);

// Null gives the whole number 0; every other value, the empty value among them, comes back.
Wert NullErsetzen(const Wert& wert);

// From the OEM code page (CP850) to the ANSI code page (Windows-1252) in a buffer of 4,096
// characters. The text up to its first NUL is converted; text itself is replaced by its
// Windows-1252 round trip (a character Windows-1252 cannot hold becomes "?"). Of a longer
// text only the first 4,095 characters fit the buffer; the rest is dropped from the result
// while text keeps its full length.
QString OemNachAnsi(QString& text);

} // namespace quelvor
