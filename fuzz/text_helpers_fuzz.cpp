// Every text routine of the helper module on arbitrary input: none may hang, crash or
// break its promises (lengths kept, the text argument written as documented). Errors of
// the program's own kind are expected answers.

#include "FuzzSupport.h"
#include "core/Error.h"
#include "platform/codepage/CodePage.h"
#include "util/DatumHelfer.h"
#include "util/DatumZeit.h"
#include "util/Feld.h"
#include "util/TextHelfer.h"
#include "util/Wert.h"

#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

using namespace quelvor;

namespace {

// Raw 16-bit characters, lone surrogates and NULs included.
QString text16(FuzzedDataProvider& daten, size_t hoechstens)
{
    // Two bytes make one UTF-16 unit, so hoechstens counts units: 8 asks for at most 16 bytes. The
    // string may end sooner, at a backslash followed by another character, which lets one input
    // hold several strings of varying length.
    const std::string roh = daten.ConsumeRandomLengthString(hoechstens * 2);
    return fuzz::rawUtf16(QByteArrayView(roh.data(), qsizetype(roh.size())));
}

// Passes when aufruf returns or throws an Error whose number is listed; with an empty list no
// Error is accepted. Exceptions of other types are not caught here and end the run as a crash.
template <typename F> void erlaubt(F&& aufruf, std::initializer_list<int> nummern)
{
    try {
        aufruf();
    } catch (const Error& e) {
        for (const int n : nummern)
            if (e.number() == n)
                return;
        std::fprintf(stderr, "unexpected error %d\n", e.number());
        std::abort();
    }
}

// The index is not checked: i must lie in 0 to 4, the range the caller draws from, so a new locale
// needs both places changed.
const QLocale& locale(int i)
{
    static const QLocale locales[] = {QLocale(QLocale::German, QLocale::Germany),
                                      QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Turkish, QLocale::Turkey),
                                      QLocale(QLocale::Greek, QLocale::Greece),
                                      QLocale(QLocale::Arabic, QLocale::Egypt)};
    return locales[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider daten(data, size);
    // The default locale is state of the whole process, so each input sets it before the first
    // helper runs; otherwise an input could behave differently depending on the one before it.
    QLocale::setDefault(locale(daten.ConsumeIntegralInRange(0, 4)));
    const qint16 stellen = daten.ConsumeIntegral<qint16>();
    const qint16 feld = daten.ConsumeIntegral<qint16>();
    // Covers the whole finite range of double; infinities and NaN do not occur.
    const double zahl = daten.ConsumeFloatingPoint<double>();
    const double tage = daten.ConsumeFloatingPointInRange(-800000.0, 3100000.0);
    const QString such = text16(daten, 8);
    const QString ersatz = text16(daten, 8);
    const QString text = text16(daten, 10000);

    {
        QString t = text;
        // erlaubt swallows accepted errors, so this flag is what tells a normal return from a
        // failure.
        bool fertig = false;
        erlaubt(
            [&] {
                const QString r = TextErsetzen(t, such, ersatz);
                fuzz::require(r == t, "TextErsetzen returns its argument");
                fertig = true;
            },
            {err::InvalidCall, err::Overflow});
        // Only these failures must leave t untouched: an empty such, or an ersatz that contains
        // it, as when "a" is replaced by "ba". After another accepted error the content of t is
        // not checked.
        if (!fertig && (such.isEmpty() || ersatz.contains(such)))
            fuzz::require(t == text, "TextErsetzen leaves the text on error 5");
    }

    // Full Unicode upper-casing turns ß into SS, so this holds the helper to a mapping of one
    // character to one.
    fuzz::require(InGross(text).size() == text.size(), "InGross keeps the length");
    fuzz::require(InKlein(text).size() == text.size(), "InKlein keeps the length");
    fuzz::require(WortAnfangGross(Wert(text)).size() == text.size(),
                  "WortAnfangGross keeps the length");
    fuzz::require(ErstesGross(Wert(text)).text().size() == text.size(),
                  "ErstesGross keeps the length");
    fuzz::require(NullErsetzen(Wert(text)) == Wert(text), "NullErsetzen keeps a text");

    erlaubt([&] { ZahlFormat(Wert(text), stellen); }, {err::InvalidCall, err::Overflow});
    erlaubt([&] { ZahlFormat(Wert(zahl), stellen); }, {err::InvalidCall, err::Overflow});

    {
        QString t = text;
        const QString r = OemNachAnsi(t);
        fuzz::require(r.size() <= 4095, "OemNachAnsi fits its buffer");
        fuzz::require(t.size() == text.size(), "OemNachAnsi keeps the argument's length");
        fuzz::require(!r.contains(QChar(u'\0')), "OemNachAnsi ends at the NUL");
    }
    // Characters are UTF-16 units here, so a surrogate pair has to give two bytes.
    fuzz::require(codepage::toAnsi(text).size() == text.size(),
                  "toAnsi gives one byte per character");

    // feld may be zero, negative or far past the last field and such may be empty; none of these
    // may raise anything but Overflow.
    erlaubt([&] { FeldHolen(text, such, feld); }, {err::Overflow});
    erlaubt([&] { NullAbschneiden(Wert(text)); }, {err::Overflow});

    erlaubt([&] { datumZeitVon(DatumAusZeichen(text)); }, {err::InvalidCall});
    erlaubt([&] { WochenMuster(Wert::datum(tage), text); }, {err::Overflow});
    // Here the date comes as text, which need not read as a date, so InvalidCall is accepted as
    // well.
    erlaubt([&] { WochenMuster(Wert(text), such); }, {err::InvalidCall, err::Overflow});
    erlaubt([&] { GeschaeftsJahr(Wert(text)); }, {err::InvalidCall, err::Overflow});
    erlaubt([&] { GeschaeftsJahr(Wert(zahl)); }, {err::Overflow});
    erlaubt([&] { Wert::datum(zahl).text(); }, {err::Overflow});
    // The empty list means that turning a finite number into text must not raise at all.
    erlaubt([&] { Wert(zahl).text(); }, {});
    return 0;
}
