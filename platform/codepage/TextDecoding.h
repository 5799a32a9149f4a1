#pragma once

#include <QByteArrayView>
#include <QString>

namespace quelvor::codepage {

// Bytes of a file line: UTF-8 when they are valid UTF-8, otherwise Windows-1252, so
// umlauts from either kind of file arrive as the same characters.
QString decodeLine(QByteArrayView bytes);

// The same into an existing text, reusing its memory: the job file reader calls this for
// millions of short lines.
void decodeLineInto(QByteArrayView bytes, QString& text);

// Windows-1252 bytes to text. The five unassigned bytes map to the control characters of
// the same number, as Windows itself does.
QString fromWindows1252(QByteArrayView bytes);

} // namespace quelvor::codepage
