#pragma once

#include <QString>
#include <variant>

namespace quelvor {

// The dynamic value of the helper module: empty (never assigned), null (explicitly no
// value), a whole number, a floating-point number, a date-time (days since 1899-12-30)
// or a text.
class Wert
{
public:
    enum class Art
    {
        Leer,
        Null,
        Ganzzahl,
        Gleitkomma,
        Datum,
        Text
    };

    Wert() = default;
    Wert(qint64 zahl) : m_wert(zahl) {}
    Wert(int zahl) : m_wert(qint64(zahl)) {}
    Wert(double zahl) : m_wert(zahl) {}
    Wert(QString text) : m_wert(std::move(text)) {}

    static Wert null();
    static Wert datum(double tage);

    Art art() const;
    bool istLeer() const { return art() == Art::Leer; }
    bool istNull() const { return art() == Art::Null; }

    // Numeric content of a whole number, floating-point number or date-time (its day
    // count); any other value raises 5.
    double alsZahl() const;
    qint64 ganzzahl() const { return std::get<qint64>(m_wert); }

    // The text form after the user's locale (QLocale's default): numbers without digit
    // grouping and with up to 15 significant digits, date-times as datumText writes them.
    // Null raises 94; a date-time beyond the years 1 to 9999 raises 6.
    QString text() const;

    friend bool operator==(const Wert&, const Wert&) = default;

private:
    struct LeerTag
    {
        friend bool operator==(LeerTag, LeerTag) = default;
    };
    struct NullTag
    {
        friend bool operator==(NullTag, NullTag) = default;
    };
    struct DatumTag
    {
        double tage;
        friend bool operator==(DatumTag, DatumTag) = default;
    };
    std::variant<LeerTag, NullTag, qint64, double, DatumTag, QString> m_wert;
};

} // namespace quelvor
