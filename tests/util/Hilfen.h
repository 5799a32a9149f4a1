/*
 * Shared support for the tests of this folder: readable Wert values in failure messages, a guard
 * for the default locale and the two locales used most.
 */
#pragma once

#include "support/ErrorOf.h"
#include "util/Wert.h"

#include <QLocale>
#include <ostream>

namespace quelvor {
// Has to stand in the namespace of Wert, where GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(const Wert& wert, std::ostream* os)
{
    // Indexed by the kind, so the order must match Wert::Art.
    static const char* const arten[] = {"empty", "null", "whole", "float", "date", "text"};
    *os << arten[int(wert.art())];
    if (wert.art() == Wert::Art::Datum)
        *os << ' ' << wert.alsZahl();
    else if (!wert.istLeer() && !wert.istNull())
        *os << " \"" << wert.text().toStdString() << '"';
}
} // namespace quelvor

namespace quelvor::test {

// Sets the user's locale for one test and puts the previous one back afterwards.
class LocaleGuard
{
public:
    // A default-constructed QLocale is a copy of the current default, saved before it is replaced.
    explicit LocaleGuard(const QLocale& locale) : m_vorher(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~LocaleGuard() { QLocale::setDefault(m_vorher); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    QLocale m_vorher;
};

inline QLocale deutsch()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

inline QLocale englisch()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace quelvor::test
