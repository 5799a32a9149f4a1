#pragma once

// Text rules used throughout the program.

#include <QString>
#include <QStringView>

namespace quelvor {

// The text without leading and trailing spaces (U+0020 only); tabs and every other
// character stay. The rule for job file lines and recipient entries.
QStringView trimSpaces(QStringView text);
// The same as a text of its own; no copy when there was nothing to strip.
QString trimSpaces(const QString& text);

// The text without leading and trailing spaces and tabs. The rule for settings values and
// the entries of the send dialog's fields.
QStringView trimSpacesAndTabs(QStringView text);

// C0 and C1 control characters, DEL, and the Unicode line and paragraph separators: the
// characters that can break a line or drive a terminal.
bool isControlOrBreak(QChar c);

// The text cut to at most max characters, the last of them an ellipsis when it was longer;
// never half of a surrogate pair before the ellipsis.
QString elided(const QString& text, qsizetype max);

// A peer's text (a server reply, a program's standard error) for an error message: control
// characters and line breaks as blanks, trimmed, at most 400 UTF-16 units (an ellipsis ends
// a cut one, never half of a surrogate pair).
QString peerText(QString text);

// Whether every character is below U+0080.
bool isAscii(QStringView text);

// Bidi embeddings, overrides, isolates and marks: they reorder what a reader is shown.
bool isBidiControl(char32_t c);

enum class Escape
{
    All,     // every control character, the tab too
    KeepTab, // a tab stays as it is
};

// The text with its control characters written out, so that it stays on one line and
// cannot drive a terminal: \r, \n and \t, \xNN up to U+00FF, \uNNNN above.
QString escapeControls(const QString& text, Escape keep = Escape::All);

} // namespace quelvor
