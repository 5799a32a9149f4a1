/*
 * Checks the text helpers: replacing, casing, number formatting, replacing null and converting OEM
 * text. Most of them have a table of rows and single tests for errors or limits. Casing, number
 * texts and separators follow the default QLocale, so those tests hold a LocaleGuard, which also
 * restores the default when a test fails. TextErsetzen and OemNachAnsi take their text as an
 * argument they may rewrite, so their tests check both the result and the argument afterwards.
 */
#include "Hilfen.h"
#include "core/Error.h"
#include "support/Cases.h"
#include "util/TextHelfer.h"

#include <gtest/gtest.h>
#include <limits>

using namespace quelvor;
using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

auto name = quelvor::test::RowName();

// --- TextErsetzen -------------------------------------------------------------------------

struct ErsetzenFall
{
    const char* name;
    QString text;
    QString such;
    QString ersatz;
    QString erwartet;
};
QUELVOR_ROW_PRINTER(ErsetzenFall)

class TextErsetzenTest : public ::testing::TestWithParam<ErsetzenFall>
{
};

// The search sees the replacement together with what follows it: with ab replaced by a, abbb turns
// into abb, then ab, then a. It takes the leftmost match first, so KWWW gives K05W and not KW05.
TEST_P(TextErsetzenTest, ReplacesAndWritesTheArgument)
{
    const ErsetzenFall& f = GetParam();
    // The parameter is const and the function writes to its argument, so it gets a copy.
    QString text = f.text;
    EXPECT_EQ(TextErsetzen(text, f.such, f.ersatz), f.erwartet);
    EXPECT_EQ(text, f.erwartet);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, TextErsetzenTest, ::testing::Values(
    ErsetzenFall{"runOfBlanksShrinks", u"a    b"_s, u"  "_s, u" "_s, u"a b"_s},
    ErsetzenFall{"replacementJoinsTail", u"abbb"_s, u"ab"_s, u"a"_s, u"a"_s},
    ErsetzenFall{"markerInsideLongerRun", u"KWWW"_s, u"WW"_s, u"05"_s, u"K05W"_s},
    ErsetzenFall{"twoMarkers", u"WWWW"_s, u"WW"_s, u"01"_s, u"0101"_s},
    ErsetzenFall{"caseSensitive", u"ww"_s, u"WW"_s, u"01"_s, u"ww"_s},
    ErsetzenFall{"noOccurrence", u"abc"_s, u"x"_s, u"y"_s, u"abc"_s},
    ErsetzenFall{"emptyText", QString(), u"x"_s, u"y"_s, QString()},
    ErsetzenFall{"byEmpty", u"a-b-c"_s, u"-"_s, QString(), u"abc"_s},
    ErsetzenFall{"longerReplacement", u"a.b"_s, u"."_s, u"::"_s, u"a::b"_s},
    ErsetzenFall{"wholeText", u"WW"_s, u"WW"_s, u"33"_s, u"33"_s}),
    name);
// clang-format on

TEST(TextErsetzen, BrokenLimitRaises5AndLeavesTheText)
{
    QString text = u"abc"_s;
    // An empty search text, or one that its own replacement contains, would be found again without
    // end: abc would grow to abbc, abbbc and so on.
    EXPECT_EQ(errorOf([&] { TextErsetzen(text, QString(), u"x"_s); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([&] { TextErsetzen(text, u"b"_s, u"bb"_s); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([&] { TextErsetzen(text, u"b"_s, u"b"_s); }).number(), err::InvalidCall);
    // The arguments are checked before the first write, so a refused call changes nothing.
    EXPECT_EQ(text, u"abc"_s);
    // Also when the text holds no occurrence: the call itself is wrong.
    EXPECT_EQ(errorOf([&] { TextErsetzen(text, u"x"_s, u"xx"_s); }).number(), err::InvalidCall);
}

TEST(TextErsetzen, OccurrenceBeyond32767Raises6KeepingEarlierReplacements)
{
    // The match is character 32,767 counted from 1, the last position that still works.
    QString fits = QString(32766, u'x') + u"a"_s;
    EXPECT_EQ(TextErsetzen(fits, u"a"_s, u"b"_s), QString(32766, u'x') + u"b"_s);

    QString text = u"a"_s + QString(32766, u'x') + u"a"_s; // second "a" at 32,768
    EXPECT_EQ(errorOf([&] { TextErsetzen(text, u"a"_s, u"b"_s); }).number(), err::Overflow);
    // The first "a" stays replaced: the error comes in the middle of the work and nothing is
    // rolled back.
    EXPECT_EQ(text, u"b"_s + QString(32766, u'x') + u"a"_s);
}

// --- casing -------------------------------------------------------------------------------

struct GrossFall
{
    const char* name;
    QString text;
    QString erwartet;
};
QUELVOR_ROW_PRINTER(GrossFall)

class WortAnfangGrossTest : public ::testing::TestWithParam<GrossFall>
{
protected:
    // GoogleTest builds a new fixture object for each test, so the locale is set before every row
    // and restored after it.
    LocaleGuard m_locale{deutsch()};
};

// Letters that start no word are lowered, which turns DR.MÜLLER into Dr.Müller. Only the character
// right behind a separator, or the first of the text, is raised; in 3d-druck the first d follows a
// digit and stays small.
TEST_P(WortAnfangGrossTest, CapitalisesWordStarts)
{
    EXPECT_EQ(WortAnfangGross(Wert(GetParam().text)), GetParam().erwartet);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, WortAnfangGrossTest, ::testing::Values(
    GrossFall{"hyphenAndApostrophe", u"hans-peter o'neil"_s, u"Hans-Peter O'Neil"_s},
    GrossFall{"fullStop", u"DR.MÜLLER"_s, u"Dr.Müller"_s},
    GrossFall{"digitStartsNoWord", u"3d-druck"_s, u"3d-Druck"_s},
    GrossFall{"exclamationStartsNoWord", u"ÜBER!ALLES"_s, u"Über!alles"_s},
    GrossFall{"leadingBlank", u" x"_s, u" X"_s},
    GrossFall{"empty", QString(), QString()},
    GrossFall{"sharpSStays", u"STRAßE ßa"_s, u"Straße ßa"_s},
    GrossFall{"separatorsInARow", u"a,;b"_s, u"A,;B"_s},
    GrossFall{"tabAndLineBreakAreNoSeparators", u"a\tb\nc"_s, u"A\tb\nc"_s},
    GrossFall{"quoteIsNoSeparator", u"\"hallo\""_s, u"\"hallo\""_s}),
    name);
// clang-format on

TEST(WortAnfangGross, EveryOneOfTheNineteenSeparatorsStartsAWord)
{
    LocaleGuard locale(deutsch());
    const QString trenner = u",;.:-_#'+*\u00B4`\\/(){} "_s;
    // Guards the list itself: a character lost while editing would otherwise go unnoticed, as the
    // loop would just run once less.
    ASSERT_EQ(trenner.size(), 19);
    for (const QChar t : trenner)
        EXPECT_EQ(WortAnfangGross(Wert(u"aB"_s + t + u"cD"_s)), u"Ab"_s + t + u"Cd"_s)
            << int(t.unicode());
    // The counter-check: behind these characters the D is lowered as inside a word, giving cd.
    for (const QChar t : u"!?\"\t\r\n0|~&%$<>[]@^"_s)
        EXPECT_EQ(WortAnfangGross(Wert(u"aB"_s + t + u"cD"_s)), u"Ab"_s + t + u"cd"_s)
            << int(t.unicode());
}

TEST(WortAnfangGross, FollowsTheLocaleAndRaises94ForNull)
{
    {
        LocaleGuard locale(QLocale(QLocale::Turkish, QLocale::Turkey));
        // Turkish pairs i with İ, so the first letter becomes İ and not I, and the İ inside İZMİR
        // becomes a plain i.
        EXPECT_EQ(WortAnfangGross(Wert(u"istanbul İZMİR"_s)), u"İstanbul İzmir"_s);
    }
    LocaleGuard locale(deutsch());
    // The number is turned into text first, with the comma of the German locale.
    EXPECT_EQ(WortAnfangGross(Wert(12.5)), u"12,5"_s);
    EXPECT_EQ(errorOf([] { WortAnfangGross(Wert::null()); }).number(), err::InvalidNull);
}

TEST(Casing, KeepsTheLengthOfEveryText)
{
    LocaleGuard locale(deutsch());
    // ß, the ligature ﬁ and ŉ have no one-character upper case; İ none in lower case.
    EXPECT_EQ(InGross(u"ßﬁŉaä"_s), u"ßﬁŉAÄ"_s);
    // The full lower case of İ is an i plus a combining dot, two characters, so the letter is left
    // as it is.
    EXPECT_EQ(InKlein(u"İAÄ"_s), u"İaä"_s);
    // Each character alone: a final sigma does not look at its neighbours.
    EXPECT_EQ(InKlein(u"ΣΑΣ"_s), u"σασ"_s);
    // The emoji takes two QChars, a surrogate pair; it must come through whole while the x behind
    // it is still raised.
    const QString emoji = u"😀x"_s;
    EXPECT_EQ(InGross(emoji), u"😀X"_s);
    // Half a surrogate pair without its partner is kept and does not stop the casing of the next
    // letter.
    const QString halb = QString(QChar(0xD800)) + u"a"_s;
    EXPECT_EQ(InGross(halb), QString(QChar(0xD800)) + u"A"_s);
}

// Unlike WortAnfangGross, the rest keeps its case: mÜLLER becomes MÜLLER. Numbers become text by
// the locale, and the empty value becomes an empty text.
TEST(ErstesGross, CapitalisesOnlyTheFirstCharacter)
{
    LocaleGuard locale(deutsch());
    EXPECT_EQ(ErstesGross(Wert(u"müller"_s)), Wert(u"Müller"_s));
    EXPECT_EQ(ErstesGross(Wert(u"mÜLLER"_s)), Wert(u"MÜLLER"_s));
    EXPECT_EQ(ErstesGross(Wert(u"ßa"_s)), Wert(u"ßa"_s));
    EXPECT_EQ(ErstesGross(Wert(2.5)), Wert(u"2,5"_s));
    EXPECT_EQ(ErstesGross(Wert(QString())), Wert(QString()));
    EXPECT_EQ(ErstesGross(Wert()), Wert(QString()));
}

TEST(ErstesGross, NullGivesTheEmptyValue)
{
    const Wert ergebnis = ErstesGross(Wert::null());
    EXPECT_TRUE(ergebnis.istLeer());
    // The empty value and an empty text are different results, and null must give the former.
    EXPECT_NE(ergebnis, Wert(QString()));
}

// --- ZahlFormat ---------------------------------------------------------------------------

struct ZahlFall
{
    const char* name;
    QLocale locale;
    Wert wert;
    // Decimal places to show; with 0 the separator still stands at the end, as in "2,".
    qint16 stellen;
    QString erwartet;
};
QUELVOR_ROW_PRINTER(ZahlFall)

class ZahlFormatTest : public ::testing::TestWithParam<ZahlFall>
{
};

// Halves round away from zero, judged by the decimal digits as written: the double for 1.005 lies
// slightly below it, yet the result is 1,01. The sign goes when all digits round to zero, so
// -0.001 gives 0,00. A date counts as its day number: 34516.75 with one place gives 34516,8.
TEST_P(ZahlFormatTest, Formats)
{
    const ZahlFall& f = GetParam();
    // Set before the call, since it decides both how a text is read and which separator is
    // written.
    LocaleGuard locale(f.locale);
    EXPECT_EQ(ZahlFormat(f.wert, f.stellen), f.erwartet);
}

// Beyond 2 to the power of 53 a double no longer holds every whole number; through a double this
// one would come out ending in 808 instead of 807.
constexpr qint64 GroessteGanzzahl = std::numeric_limits<qint64>::max();
constexpr qint64 KleinsteGanzzahl = std::numeric_limits<qint64>::min();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ZahlFormatTest, ::testing::Values(
    ZahlFall{"germanTwoDecimals", deutsch(), Wert(3.14159), 2, u"3,14"_s},
    ZahlFall{"germanNoDecimals", deutsch(), Wert(2), 0, u"2,"_s},
    ZahlFall{"englishTwoDecimals", englisch(), Wert(3.14159), 2, u"3.14"_s},
    ZahlFall{"englishNoDecimals", englisch(), Wert(2), 0, u"2."_s},
    ZahlFall{"halfUp", deutsch(), Wert(2.5), 0, u"3,"_s},
    ZahlFall{"negativeHalfAwayFromZero", deutsch(), Wert(-2.5), 0, u"-3,"_s},
    ZahlFall{"exactBinaryHalf", deutsch(), Wert(0.125), 2, u"0,13"_s},
    ZahlFall{"decimalHalfAsWritten", deutsch(), Wert(1.005), 2, u"1,01"_s},
    ZahlFall{"decimalHalfAsWritten2", deutsch(), Wert(2.675), 2, u"2,68"_s},
    ZahlFall{"belowHalf", deutsch(), Wert(0.4999), 0, u"0,"_s},
    ZahlFall{"carryIntoNewDigit", deutsch(), Wert(99.995), 2, u"100,00"_s},
    ZahlFall{"roundedZeroHasNoSign", deutsch(), Wert(-0.001), 2, u"0,00"_s},
    ZahlFall{"negativeZero", deutsch(), Wert(-0.0), 1, u"0,0"_s},
    ZahlFall{"smallRoundsToZero", deutsch(), Wert(1e-7), 3, u"0,000"_s},
    ZahlFall{"smallHalfRoundsUp", deutsch(), Wert(5e-4), 3, u"0,001"_s},
    ZahlFall{"padsDecimals", deutsch(), Wert(0.1), 20, u"0,10000000000000000000"_s},
    ZahlFall{"noGrouping", deutsch(), Wert(1234567.891), 2, u"1234567,89"_s},
    ZahlFall{"hugeDouble", englisch(), Wert(1e20), 0, u"100000000000000000000."_s},
    ZahlFall{"largestWholeNumberExactly", deutsch(), Wert(GroessteGanzzahl), 1, u"9223372036854775807,0"_s},
    ZahlFall{"smallestWholeNumber", deutsch(), Wert(KleinsteGanzzahl), 0, u"-9223372036854775808,"_s},
    ZahlFall{"negativeWhole", deutsch(), Wert(-42), 2, u"-42,00"_s},
    ZahlFall{"dateTimeAsDayCount", deutsch(), Wert::datum(34516.75), 1, u"34516,8"_s},
    ZahlFall{"germanText", deutsch(), Wert(u"3,14159"_s), 3, u"3,142"_s},
    ZahlFall{"germanTextWithGrouping", deutsch(), Wert(u"1.234,5"_s), 0, u"1235,"_s},
    ZahlFall{"englishText", englisch(), Wert(u" 3.5 "_s), 2, u"3.50"_s}),
    name);
// clang-format on

TEST(ZahlFormat, RaisesForNegativeDecimalsNullAndNonNumbers)
{
    LocaleGuard locale(deutsch());
    EXPECT_EQ(errorOf([] { ZahlFormat(Wert(1.5), -1); }).number(), err::InvalidCall);
    // Two things are wrong here, and the error is the one for the decimals: they are checked
    // before the value.
    EXPECT_EQ(errorOf([] { ZahlFormat(Wert::null(), -1); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([] { ZahlFormat(Wert::null(), 2); }).number(), err::InvalidNull);
    EXPECT_EQ(errorOf([] { ZahlFormat(Wert(), 2); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([] { ZahlFormat(Wert(u"abc"_s), 2); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([] { ZahlFormat(Wert(QString()), 2); }).number(), err::InvalidCall);
    // The full stop is no decimal separator in German.
    EXPECT_EQ(errorOf([] { ZahlFormat(Wert(u"3.14"_s), 2); }).number(), err::InvalidCall);
    EXPECT_EQ(
        errorOf([] { ZahlFormat(Wert(std::numeric_limits<double>::quiet_NaN()), 2); }).number(),
        err::InvalidCall);
    // Infinity counts as a number too large, while NaN above counts as no number.
    EXPECT_EQ(
        errorOf([] { ZahlFormat(Wert(std::numeric_limits<double>::infinity()), 2); }).number(),
        err::Overflow);
}

// --- NullErsetzen -------------------------------------------------------------------------

struct NullFall
{
    const char* name;
    Wert wert;
    Wert erwartet;
};
QUELVOR_ROW_PRINTER(NullFall)

class NullErsetzenTest : public ::testing::TestWithParam<NullFall>
{
};

// Only null is replaced. The empty value and the empty text also look like nothing, but must come
// back unchanged.
TEST_P(NullErsetzenTest, ReplacesOnlyNull)
{
    EXPECT_EQ(NullErsetzen(GetParam().wert), GetParam().erwartet);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, NullErsetzenTest, ::testing::Values(
    NullFall{"nullGivesZero", Wert::null(), Wert(0)},
    NullFall{"emptyTextStays", Wert(QString()), Wert(QString())},
    NullFall{"emptyValueStays", Wert(), Wert()},
    NullFall{"numberStays", Wert(7.5), Wert(7.5)},
    NullFall{"dateStays", Wert::datum(1.5), Wert::datum(1.5)}),
    name);
// clang-format on

TEST(NullErsetzen, ZeroIsAWholeNumber)
{
    const Wert null = NullErsetzen(Wert::null());
    // The kind is checked on its own, so that a zero of kind float or text cannot pass.
    EXPECT_EQ(null.art(), Wert::Art::Ganzzahl);
    EXPECT_EQ(null.ganzzahl(), 0);
}

// --- OemNachAnsi --------------------------------------------------------------------------

struct OemFall
{
    const char* name;
    QString text;
    QString erwartet;
    // The argument after the call, which can differ from both the input and the result.
    QString argumentDanach;
};
QUELVOR_ROW_PRINTER(OemFall)

class OemNachAnsiTest : public ::testing::TestWithParam<OemFall>
{
};

// The argument is rewritten in place with what Windows-1252 can hold: Ā becomes one question mark
// and the emoji two, one for each QChar. The OEM conversion itself shows only in the result, which
// also ends at the first NUL while the argument keeps the rest.
TEST_P(OemNachAnsiTest, Converts)
{
    const OemFall& f = GetParam();
    QString text = f.text;
    EXPECT_EQ(OemNachAnsi(text), f.erwartet);
    EXPECT_EQ(text, f.argumentDanach);
}

// OEM text arrives as the characters whose Windows-1252 codes are the CP850 bytes:
// CP850 0x81 (ü) as U+0081, 0x84 (ä) as „ U+201E, 0xE1 (ß) as á, 0xDF (▀) as ß.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, OemNachAnsiTest, ::testing::Values(
    OemFall{"asciiUnchanged", u"Hallo Welt 123!"_s, u"Hallo Welt 123!"_s, u"Hallo Welt 123!"_s},
    OemFall{"empty", QString(), QString(), QString()},
    OemFall{"umlauts", u"Gr\u0081\u201Ee"_s, u"Grüäe"_s, u"Gr\u0081\u201Ee"_s},
    OemFall{"sharpS", u"Stra\u00E1e"_s, u"Straße"_s, u"Stra\u00E1e"_s},
    OemFall{"blockHasNoAnsiForm", u"a\u00DFb"_s, u"a?b"_s, u"a\u00DFb"_s},
    OemFall{"stopsAtNul", u"ab\0cd"_s, u"ab"_s, u"ab\0cd"_s},
    OemFall{"argumentLosesWhatAnsiCannotHold", u"x\u0100y😀"_s, u"x?y??"_s, u"x?y??"_s}),
    name);
// clang-format on

TEST(OemNachAnsi, LongerTextsAreCutAt4095Characters)
{
    // One below the limit, the limit itself, one above and far above.
    for (const qsizetype laenge : {4094, 4095, 4096, 10000}) {
        QString text(laenge, u'a');
        EXPECT_EQ(OemNachAnsi(text), QString(qMin<qsizetype>(laenge, 4095), u'a')) << laenge;
        // Only the result is cut; the argument keeps its full length.
        EXPECT_EQ(text.size(), laenge);
    }
}

} // namespace
