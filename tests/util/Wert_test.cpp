/*
 * Checks Wert from three sides: the text it gives under German and English settings, the kinds
 * that must not compare equal, and the calls that must raise an error. The rows of the table feed
 * one parameterised test, which asks the same value for its text under both locales. The plain
 * tests further down catch the raised error with errorOf and compare its number.
 */
#include "Hilfen.h"
#include "core/Error.h"
#include "support/Cases.h"
#include "util/DatumZeit.h"
#include "util/Wert.h"

#include <gtest/gtest.h>
#include <limits>

using namespace quelvor;
using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

struct TextFall
{
    const char* name;
    Wert wert;
    QString deutsch;
    QString englisch;
};
QUELVOR_ROW_PRINTER(TextFall)

class WertTextTest : public ::testing::TestWithParam<TextFall>
{
};

TEST_P(WertTextTest, WritesAfterTheLocale)
{
    // The inner block ends the German guard before the English one is built, so the two never
    // overlap.
    const TextFall& f = GetParam();
    {
        LocaleGuard locale(deutsch());
        EXPECT_EQ(f.wert.text(), f.deutsch);
    }
    LocaleGuard locale(englisch());
    EXPECT_EQ(f.wert.text(), f.englisch);
}

// A date is a count of days with the time as its fraction. The rows below expect 0.5 to be noon
// and -1.25 to be 6:00 on 29.12.1899, so the fraction runs forward from midnight even before day
// zero.
Wert am(int j, int m, int t, QTime zeit = QTime(0, 0))
{
    return Wert::datum(zuTagen(QDate(j, m, t), zeit));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, WertTextTest, ::testing::Values(
    TextFall{"empty", Wert(), QString(), QString()},
    TextFall{"text", Wert(u"3,5 x"_s), u"3,5 x"_s, u"3,5 x"_s},
    TextFall{"wholeNumberUngrouped", Wert(-1234567), u"-1234567"_s, u"-1234567"_s},
    TextFall{"fraction", Wert(3.5), u"3,5"_s, u"3.5"_s},
    TextFall{"fifteenDigits", Wert(0.1 + 0.2), u"0,3"_s, u"0.3"_s},
    TextFall{"negativeZero", Wert(-0.0), u"0"_s, u"0"_s},
    TextFall{"large", Wert(1e20), u"1E+20"_s, u"1E+20"_s},
    TextFall{"dateAndTime", am(1997, 8, 15, QTime(13, 45, 30)), u"15.08.1997 13:45:30"_s, u"8/15/1997 1:45:30 PM"_s},
    TextFall{"dateAtMidnight", am(1997, 8, 15), u"15.08.1997"_s, u"8/15/1997"_s},
    TextFall{"timeOnDayZero", Wert::datum(0.5), u"12:00:00"_s, u"12:00:00 PM"_s},
    TextFall{"dayZero", Wert::datum(0), u"00:00:00"_s, u"12:00:00 AM"_s},
    TextFall{"beforeDayZero", Wert::datum(-1.25), u"29.12.1899 06:00:00"_s, u"12/29/1899 6:00:00 AM"_s},
    TextFall{"secondsRounded", am(1997, 8, 15, QTime(13, 45, 29, 600)), u"15.08.1997 13:45:30"_s, u"8/15/1997 1:45:30 PM"_s},
    TextFall{"roundingCarriesTheDay", am(1997, 8, 15, QTime(23, 59, 59, 600)), u"16.08.1997"_s, u"8/16/1997"_s},
    TextFall{"earlyYear", am(150, 3, 4), u"04.03.0150"_s, u"3/4/0150"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(Wert, NullHasNoTextForm)
{
    // Null raises, whereas the empty Wert() in the table above gives an empty text.
    EXPECT_EQ(errorOf([] { Wert::null().text(); }).number(), err::InvalidNull);
}

TEST(Wert, KindsStayApart)
{
    EXPECT_NE(Wert(), Wert::null());
    EXPECT_NE(Wert(), Wert(QString()));
    // Equal in amount is not enough: the whole number 1, the fraction type 1.0 and the date 1.0
    // are three different values.
    EXPECT_NE(Wert(1), Wert(1.0));
    EXPECT_NE(Wert(1.0), Wert::datum(1.0));
    EXPECT_EQ(Wert::datum(1.5).alsZahl(), 1.5);
    EXPECT_EQ(Wert(7).alsZahl(), 7.0);
    // Text is refused even when it reads as a number; alsZahl does not parse.
    EXPECT_EQ(errorOf([] { Wert(u"7"_s).alsZahl(); }).number(), err::InvalidCall);
    EXPECT_EQ(errorOf([] { Wert().alsZahl(); }).number(), err::InvalidCall);
}

TEST(Wert, DateBeyondTheYear9999Raises6)
{
    // 1e12 days is about 2.7 billion years.
    EXPECT_EQ(errorOf([] { Wert::datum(1e12).text(); }).number(), err::Overflow);
    // NaN compares false with both ends of a range, so it needs a case of its own.
    EXPECT_EQ(
        errorOf([] { Wert::datum(std::numeric_limits<double>::quiet_NaN()).text(); }).number(),
        err::Overflow);
}

} // namespace
