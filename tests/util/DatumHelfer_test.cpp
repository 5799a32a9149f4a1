/*
 * Pins down three date functions through value tables and single cases: the business year of a
 * date, a day count built from six character codes, and a week pattern filled for a date. Table
 * rows run as parameterised tests, and most dates go in as day counts built with zuTagen. The rows
 * crowd around the borders, such as July, New Year, leap days and day zero, where an error of one
 * shows. Failing input is checked by the number of the error that errorOf hands back. Tests that
 * read a date from text hold a LocaleGuard, because that reading follows the default QLocale.
 */
#include "Hilfen.h"
#include "core/Error.h"
#include "platform/codepage/TextDecoding.h"
#include "support/Cases.h"
#include "util/DatumHelfer.h"
#include "util/DatumZeit.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// The last argument of each table below; GoogleTest calls it for every row, and the names it gives
// must be unique within one table.
auto name = quelvor::test::RowName();

// Without a time the value is midnight and so a whole day count: am(1994, 7, 1) is 34516.
Wert am(int j, int m, int t, int h = 0, int min = 0)
{
    return Wert::datum(zuTagen(QDate(j, m, t), QTime(h, min)));
}

// --- GeschaeftsJahr -----------------------------------------------------------------------

struct JahrFall
{
    const char* name;
    // A Wert and not a QDate, so that a row can also pass a bare number such as 34516.
    Wert datum;
    QString erwartet;
};
QUELVOR_ROW_PRINTER(JahrFall)

class GeschaeftsJahrTest : public ::testing::TestWithParam<JahrFall>
{
};

// From 1 July 1994 on, July opens the next business year: 2024-06-30 gives 24 and 2024-08-15 gives
// 25. Earlier dates keep their calendar year, so August 1850 gives 50. Only the last two digits
// count and nothing is padded: 1999-07-01 gives 00, but the year 5 gives a single 5.
TEST_P(GeschaeftsJahrTest, NamesTheBusinessYear)
{
    EXPECT_EQ(GeschaeftsJahr(GetParam().datum), Wert(GetParam().erwartet));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, GeschaeftsJahrTest, ::testing::Values(
    JahrFall{"lastDayBeforeTheRule", am(1994, 6, 30), u"94"_s},
    JahrFall{"lastMinuteBeforeTheRule", am(1994, 6, 30, 23, 59), u"94"_s},
    JahrFall{"firstDayOfTheRule", am(1994, 7, 1), u"95"_s},
    JahrFall{"earlierDateInItsCalendarYear", am(1993, 12, 1), u"93"_s},
    JahrFall{"endOfJune", am(2024, 6, 30), u"24"_s},
    JahrFall{"august", am(2024, 8, 15), u"25"_s},
    JahrFall{"centuryTurn", am(1999, 7, 1), u"00"_s},
    JahrFall{"dayCountAsNumber", Wert(34516), u"95"_s},
    JahrFall{"beforeDayZero", am(1850, 8, 1), u"50"_s},
    JahrFall{"yearWithOneDigit", am(5, 3, 1), u"5"_s}),
    name);
// clang-format on

TEST(GeschaeftsJahr, LastHalfMillisecondOfANegativeDayBelongsToTheNextDay)
{
    // 1898-12-31 23:59:59.9999: rounded, 1899-01-01 00:00.
    EXPECT_EQ(GeschaeftsJahr(Wert::datum(-364.99999999999)), Wert(u"99"_s));
    // The whole part -364 is 1898-12-31 and the half counts forwards to noon, so nothing rounds up
    // and the year stays 98.
    EXPECT_EQ(GeschaeftsJahr(Wert::datum(-364.5)), Wert(u"98"_s));
}

// Null passes through, but the empty value and a text that is no date raise. 1e9 is a valid number
// yet lies far behind 2958465, the last day of the year 9999, hence the different error.
TEST(GeschaeftsJahr, NullGivesNullAndOtherValuesRaise)
{
    EXPECT_TRUE(GeschaeftsJahr(Wert::null()).istNull());
    EXPECT_EQ(errorOf([] { GeschaeftsJahr(Wert()); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([] { GeschaeftsJahr(Wert(u"kein Datum"_s)); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([] { GeschaeftsJahr(Wert(1e9)); }).number(), err::Overflow);
}

TEST(GeschaeftsJahr, ReadsADateTextAfterTheLocale)
{
    {
        // The braces end this guard, so the previous default is back before the English one is
        // set.
        LocaleGuard locale(deutsch());
        EXPECT_EQ(GeschaeftsJahr(Wert(u"01.07.1994"_s)), Wert(u"95"_s));
        EXPECT_EQ(GeschaeftsJahr(Wert(u"30.06.1994 23:59:59"_s)), Wert(u"94"_s));
    }
    LocaleGuard locale(englisch());
    EXPECT_EQ(GeschaeftsJahr(Wert(u"7/1/1994"_s)), Wert(u"95"_s));
    // The text that was 1 July under the German locale is no date at all under the US one; it is
    // not read with day and month swapped.
    EXPECT_EQ(errorOf([] { GeschaeftsJahr(Wert(u"01.07.1994"_s)); }).number(), err::InvalidCall);
}

// --- DatumAusZeichen ----------------------------------------------------------------------

QString codes(std::initializer_list<int> werte)
{
    // A row can thus name the same character in two ways: 150 goes through the byte and becomes
    // the en dash, 0x2013 gives that dash directly.
    QString text;
    // Codes up to 255 as the character of that Windows-1252 byte, larger ones as characters.
    for (const int w : werte)
        text += w < 256 ? codepage::fromWindows1252(QByteArray(1, char(w))) : QString(QChar(w));
    return text;
}

// The six character codes stand for year, month, day, hour, minute and second. Years 0 to 29 fall
// into 2000 to 2029, 30 to 99 into the 1900s, and from 100 on the code is the year itself.
struct ZeichenFall
{
    const char* name;
    QString text;
    QDateTime erwartet;
};
QUELVOR_ROW_PRINTER(ZeichenFall)

class DatumAusZeichenTest : public ::testing::TestWithParam<ZeichenFall>
{
};

// Parts out of range carry upwards. With 255 six times, month 255 is 21 years and 3 months, giving
// March 276; day 255 leads to 10 November; 255 hours add 10 days and 15 hours; 255 minutes and 255
// seconds add 4:15:00 and 0:04:15. The result is 20 November 276, 19:19:15.
TEST_P(DatumAusZeichenTest, BuildsTheDateTime)
{
    const ZeichenFall& f = GetParam();
    const double tage = DatumAusZeichen(f.text);
    EXPECT_EQ(datumZeitVon(tage), f.erwartet);
    // Compared exactly as well, because datumZeitVon rounds and would hide a small error in the
    // day count.
    EXPECT_EQ(tage, zuTagen(f.erwartet.date(), f.erwartet.time()));
}

// QDate carries nothing over and would be invalid for month 13, so the rows state the date after
// the carry.
QDateTime dt(int j, int m, int t, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(j, m, t), QTime(h, min, s));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DatumAusZeichenTest, ::testing::Values(
    ZeichenFall{"plain", codes({97, 8, 15, 13, 45, 30}), dt(1997, 8, 15, 13, 45, 30)},
    ZeichenFall{"month13IsNextJanuary", codes({97, 13, 1, 0, 0, 0}), dt(1998, 1, 1)},
    ZeichenFall{"month0IsDecemberBefore", codes({97, 0, 1, 0, 0, 0}), dt(1996, 12, 1)},
    ZeichenFall{"day0IsLastDayBefore", codes({97, 3, 0, 0, 0, 0}), dt(1997, 2, 28)},
    ZeichenFall{"day0InALeapYear", codes({96, 3, 0, 0, 0, 0}), dt(1996, 2, 29)},
    ZeichenFall{"hour24IsNextMidnight", codes({97, 8, 15, 24, 0, 0}), dt(1997, 8, 16)},
    ZeichenFall{"minutesCarry", codes({97, 8, 15, 13, 60, 61}), dt(1997, 8, 15, 14, 1, 1)},
    ZeichenFall{"everythingCarries", codes({99, 12, 31, 23, 59, 60}), dt(2000, 1, 1)},
    ZeichenFall{"largestCodes", codes({255, 255, 255, 255, 255, 255}), dt(276, 11, 20, 19, 19, 15)},
    ZeichenFall{"year0Is2000", codes({0, 1, 1, 0, 0, 0}), dt(2000, 1, 1)},
    ZeichenFall{"year29Is2029", codes({29, 1, 1, 0, 0, 0}), dt(2029, 1, 1)},
    ZeichenFall{"year30Is1930", codes({30, 1, 1, 0, 0, 0}), dt(1930, 1, 1)},
    ZeichenFall{"year99Is1999", codes({99, 1, 1, 0, 0, 0}), dt(1999, 1, 1)},
    ZeichenFall{"year100IsItself", codes({100, 1, 1, 0, 0, 0}), dt(100, 1, 1)},
    ZeichenFall{"timeBeforeDayZero", codes({150, 3, 4, 6, 0, 0}), dt(150, 3, 4, 6)},
    ZeichenFall{"carryBeforeDayZero", codes({255, 2, 28, 30, 0, 0}), dt(255, 3, 1, 6)},
    ZeichenFall{"backIntoTheYear99", codes({100, 0, 1, 12, 0, 0}), dt(99, 12, 1, 12)},
    ZeichenFall{"euroSignIsCode128", codes({97, 0x20AC, 1, 0, 0, 0}), dt(2007, 8, 1)},
    ZeichenFall{"enDashIsCode150", codes({0x2013, 1, 1, 0, 0, 0}), dt(150, 1, 1)},
    ZeichenFall{"noAnsiFormIsCode63", codes({0x100, 1, 1, 0, 0, 0}), dt(1963, 1, 1)},
    ZeichenFall{"charactersBehindTheSixthIgnored", codes({97, 8, 15, 13, 45, 30, 99, 1}), dt(1997, 8, 15, 13, 45, 30)}),
    name);
// clang-format on

TEST(DatumAusZeichen, TimeOfDayCountsForwardsBeforeDayZero)
{
    const double tage = DatumAusZeichen(codes({150, 3, 4, 6, 0, 0}));
    EXPECT_LT(tage, 0);
    // The quarter day of 06:00 is added to the magnitude, so the count ends in .25 behind a minus
    // sign. std::trunc cuts towards zero and keeps that sign; std::floor would leave 0.75 here.
    // Quarters are exact in a double, so equality is sound.
    EXPECT_EQ(tage - std::trunc(tage), -0.25);
}

TEST(DatumAusZeichen, FewerThanSixCharactersRaise5)
{
    EXPECT_EQ(errorOf([] {
                  DatumAusZeichen(codes({97, 8, 15, 13, 45}));
              }).number(),
              err::InvalidCall);
    // A null QString is simply a text of length 0 and raises like any other short one.
    EXPECT_EQ(errorOf([] { DatumAusZeichen(QString()); }).number(), err::InvalidCall);
}

// --- WochenMuster -------------------------------------------------------------------------

struct WochenFall
{
    const char* name;
    // Without a time, because the test adds several times of day itself.
    QDate datum;
    // WW stands for the week in two digits, YYYY and YY for the year that week belongs to. Markers
    // match in either case, and other letters come out in upper case.
    QString muster;
    QString erwartet;
};
QUELVOR_ROW_PRINTER(WochenFall)

class WochenMusterTest : public ::testing::TestWithParam<WochenFall>
{
};

// A week belongs to the year of its Thursday. Monday 2019-12-30 has its Thursday on 2020-01-02 and
// gives 01/2020; Friday 2021-01-01 has it on 2020-12-31 and gives 53/2020.
TEST_P(WochenMusterTest, FillsThePattern)
{
    const WochenFall& f = GetParam();
    EXPECT_EQ(WochenMuster(Wert::datum(zuTagen(f.datum)), f.muster), f.erwartet);
    // The time of day plays no part.
    EXPECT_EQ(WochenMuster(Wert::datum(zuTagen(f.datum, QTime(12, 30))), f.muster), f.erwartet);
    // Still the same day: only a time within the last half millisecond would round up to the next
    // one.
    EXPECT_EQ(WochenMuster(Wert::datum(zuTagen(f.datum, QTime(23, 59, 59))), f.muster), f.erwartet);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(WorkedWeeks, WochenMusterTest, ::testing::Values(
    WochenFall{"thursdayInSummer", QDate(2024, 8, 15), u"KW WW/YYYY"_s, u"KW 33/2024"_s},
    WochenFall{"mondayInWeek1OfNextYear", QDate(2019, 12, 30), u"KW WW/YYYY"_s, u"KW 01/2020"_s},
    WochenFall{"mondayInWeek1Of2025", QDate(2024, 12, 30), u"KW WW/YYYY"_s, u"KW 01/2025"_s},
    WochenFall{"newYearInWeek53", QDate(2021, 1, 1), u"KW WW/YYYY"_s, u"KW 53/2020"_s},
    WochenFall{"sunday", QDate(2025, 12, 28), u"KW WW/YYYY"_s, u"KW 52/2025"_s},
    WochenFall{"sundayInWeek53", QDate(2010, 1, 3), u"KW WW/YYYY"_s, u"KW 53/2009"_s}),
    name);

// Upper-casing comes before the search for markers, so kwWW turns into KWWW and its leftmost WW is
// filled, giving K33W. YYYY has to be filled before YY, or YYYYY would end as 2424Y instead of
// 2024Y.
INSTANTIATE_TEST_SUITE_P(Patterns, WochenMusterTest, ::testing::Values(
    WochenFall{"upperCasingJoinsAMarker", QDate(2024, 8, 15), u"kwWW/YY"_s, u"K33W/24"_s},
    WochenFall{"lowerCaseMarkers", QDate(2024, 8, 15), u"yy-ww"_s, u"24-33"_s},
    WochenFall{"fourYBeforeTwo", QDate(2024, 8, 15), u"YYYYY"_s, u"2024Y"_s},
    WochenFall{"twoWeekMarkers", QDate(2024, 8, 15), u"WWWW"_s, u"3333"_s},
    WochenFall{"otherLettersUpperCased", QDate(2024, 8, 15), u"Woche"_s, u"WOCHE"_s},
    WochenFall{"emptyPattern", QDate(2024, 8, 15), QString(), QString()},
    WochenFall{"sharpSStays", QDate(2024, 8, 15), u"ß ww"_s, u"ß 33"_s},
    WochenFall{"earlyYearPadded", QDate(150, 3, 4), u"YYYY"_s, u"0150"_s}),
    name);
// clang-format on

TEST(WochenMuster, AgreesWithQtsIsoWeekFrom1990To2040)
{
    for (QDate tag(1990, 1, 1); tag <= QDate(2040, 12, 31); tag = tag.addDays(1)) {
        int jahr = 0;
        // weekNumber also writes the year of the week into jahr; around New Year it can differ
        // from tag.year().
        const int woche = tag.weekNumber(&jahr);
        const QString erwartet = u"%1/%2"_s.arg(woche, 2, 10, QChar(u'0')).arg(jahr);
        // ASSERT ends the test at the first wrong day, where EXPECT could report thousands of the
        // 18,628 days.
        ASSERT_EQ(WochenMuster(Wert::datum(zuTagen(tag)), u"WW/YYYY"_s), erwartet)
            << tag.toString(Qt::ISODate).toStdString();
    }
}

TEST(WochenMuster, TakesNumbersAndLocaleTexts)
{
    LocaleGuard locale(deutsch());
    // A plain number is taken as a day count, just like a date value.
    EXPECT_EQ(WochenMuster(Wert(zuTagen(QDate(2024, 8, 15))), u"WW"_s), u"33"_s);
    EXPECT_EQ(WochenMuster(Wert(u"15.08.2024"_s), u"WW"_s), u"33"_s);
}

TEST(WochenMuster, LastHalfMillisecondOfANegativeSundayBelongsToMonday)
{
    // Sunday 1899-12-24 23:59:59.9999 rounds to Monday 1899-12-25, the first day of week 52.
    EXPECT_EQ(WochenMuster(Wert::datum(-6.99999999999), u"WW/YYYY"_s), u"52/1899"_s);
    // Noon of Sunday 1899-12-24 does not round up, so the week is still 51.
    EXPECT_EQ(WochenMuster(Wert::datum(-6.5), u"WW/YYYY"_s), u"51/1899"_s);
}

// Null is not handed on here as GeschaeftsJahr does, and its error number differs from the one for
// the empty value.
TEST(WochenMuster, NullRaises94)
{
    EXPECT_EQ(errorOf([] { WochenMuster(Wert::null(), u"WW"_s); }).number(), err::InvalidNull);
    EXPECT_EQ(errorOf([] { WochenMuster(Wert(), u"WW"_s); }).number(), err::InvalidCall);
}

} // namespace
