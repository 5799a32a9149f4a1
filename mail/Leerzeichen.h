#pragma once

#include <QString>

namespace quelvor {

// Strips leading and trailing spaces; tabs and every other character stay.
inline QString OhneLeerzeichen(const QString& text)
{
    qsizetype anfang = 0;
    qsizetype ende = text.size();
    while (anfang < ende && text.at(anfang) == u' ')
        ++anfang;
    while (ende > anfang && text.at(ende - 1) == u' ')
        --ende;
    return (anfang == 0 && ende == text.size()) ? text : text.mid(anfang, ende - anfang);
}

} // namespace quelvor
