#include "platform/codepage/CodePage.h"

#include <QSysInfo>
#include <iconv.h>

namespace quelvor::codepage {

namespace {
constexpr char Fragezeichen = '?';

// One converter per direction and thread, opened on first use; glibc always has both.
class Wandler
{
public:
    Wandler(const char* nach, const char* von) : m_cd(iconv_open(nach, von)) {}
    ~Wandler()
    {
        if (gueltig())
            iconv_close(m_cd);
    }
    Wandler(const Wandler&) = delete;
    Wandler& operator=(const Wandler&) = delete;
    Wandler(Wandler&&) = delete;
    Wandler& operator=(Wandler&&) = delete;

    bool gueltig() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; returns false at a character it cannot convert (ein
    // then points at it) or at the end of ein. errno tells which.
    bool wandeln(const char*& ein, size_t& einRest, char*& aus, size_t& ausRest)
    {
        char* e = const_cast<char*>(ein);
        const size_t r = iconv(m_cd, &e, &einRest, &aus, &ausRest);
        ein = e;
        return r != size_t(-1);
    }

    void zuruecksetzen() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

Wandler& utf16NachAnsi()
{
    thread_local Wandler w("WINDOWS-1252",
                           QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE");
    return w;
}

Wandler& oemNachAnsi()
{
    thread_local Wandler w("WINDOWS-1252", "IBM850");
    return w;
}

// The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned in Windows-1252; Windows
// round-trips them through the control characters of the same number.
char ansiErsatz(char16_t c)
{
    switch (c) {
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D:
        return char(c);
    default:
        return Fragezeichen;
    }
}
} // namespace

QByteArray toAnsi(QStringView text)
{
    QByteArray ergebnis(text.size(), Qt::Uninitialized);
    Wandler& w = utf16NachAnsi();
    const char16_t* anfang = text.utf16();
    qsizetype pos = 0; // in 16-bit characters; each gives exactly one byte
    if (w.gueltig())
        w.zuruecksetzen();
    while (pos < text.size()) {
        if (!w.gueltig()) {
            ergebnis[pos] = ansiErsatz(anfang[pos]);
            ++pos;
            continue;
        }
        const char* ein = reinterpret_cast<const char*>(anfang + pos);
        size_t einRest = size_t(text.size() - pos) * 2;
        char* aus = ergebnis.data() + pos;
        size_t ausRest = size_t(text.size() - pos);
        const bool fertig = w.wandeln(ein, einRest, aus, ausRest);
        pos = (ein - reinterpret_cast<const char*>(anfang)) / 2;
        if (fertig)
            break;
        // Cannot be held, or half of a surrogate pair: one "?" per 16-bit character.
        ergebnis[pos] = ansiErsatz(anfang[pos]);
        ++pos;
        w.zuruecksetzen();
    }
    return ergebnis;
}

bool oemToAnsi(QByteArrayView source, QByteArray& destination)
{
    if (destination.isEmpty())
        return true;
    qsizetype laenge = source.indexOf('\0');
    if (laenge < 0)
        laenge = source.size();
    laenge = qMin(laenge, destination.size() - 1);

    Wandler& w = oemNachAnsi();
    char* ziel = destination.data();
    qsizetype pos = 0;
    if (w.gueltig())
        w.zuruecksetzen();
    while (pos < laenge) {
        if (!w.gueltig()) {
            const auto b = static_cast<unsigned char>(source[pos]);
            ziel[pos++] = b < 0x80 ? char(b) : Fragezeichen;
            continue;
        }
        const char* ein = source.data() + pos;
        size_t einRest = size_t(laenge - pos);
        char* aus = ziel + pos;
        size_t ausRest = size_t(laenge - pos);
        const bool fertig = w.wandeln(ein, einRest, aus, ausRest);
        pos = ein - source.data();
        if (fertig)
            break;
        ziel[pos++] = Fragezeichen; // CP850 to Windows-1252 is byte for byte
        w.zuruecksetzen();
    }
    ziel[laenge] = '\0';
    return true;
}

} // namespace quelvor::codepage
