#pragma once

#include "platform/Blanks.h"

#include <QString>

namespace quelvor {

// Strips leading and trailing spaces; tabs and every other character stay.
inline QString OhneLeerzeichen(const QString& text)
{
    const QStringView ohne = trimBlanks(text);
    return ohne.size() == text.size() ? text : ohne.toString();
}

} // namespace quelvor
