/*
 * Checks the conversion between a day count held in a double and a date with time, and the text
 * form of such a count. Day 0 is 1899-12-30; the whole part picks the day, and the fraction counts
 * forwards from its midnight even when the count is negative. One table holds exact counts that
 * must convert both ways, a second holds counts a hair away from a whole day, where rounding
 * decides the day. The remaining tests cover the range limits and the way through text and back.
 */
#include "Hilfen.h"
#include "core/Error.h"
#include "support/Cases.h"
#include "util/DatumZeit.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// The fractions are halves and quarters, which a double holds exactly, since the test compares the
// day counts for equality.
struct TageFall
{
    const char* name;
    double tage;
    QDateTime datumZeit;
};
QUELVOR_ROW_PRINTER(TageFall)

class DatumZeitTest : public ::testing::TestWithParam<TageFall>
{
};

// For -1.25 the whole part -1 is 1899-12-29 and the quarter makes it 06:00; read as a plain sum it
// would be 18:00 on the 28th.
TEST_P(DatumZeitTest, ConvertsBothWays)
{
    const TageFall& f = GetParam();
    EXPECT_EQ(datumZeitVon(f.tage), f.datumZeit);
    EXPECT_EQ(zuTagen(f.datumZeit.date(), f.datumZeit.time()), f.tage);
}

QDateTime dt(int j, int m, int t, int h = 0, int min = 0)
{
    return QDateTime(QDate(j, m, t), QTime(h, min));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DatumZeitTest, ::testing::Values(
    TageFall{"dayZero", 0, dt(1899, 12, 30)},
    TageFall{"noon", 0.5, dt(1899, 12, 30, 12)},
    TageFall{"businessYearStart", 34516, dt(1994, 7, 1)},
    TageFall{"dayBeforeZero", -1, dt(1899, 12, 29)},
    TageFall{"timeCountsForwardsBeforeZero", -1.25, dt(1899, 12, 29, 6)},
    TageFall{"lateBeforeZero", -2.75, dt(1899, 12, 28, 18)},
    TageFall{"firstDay", -693593, dt(1, 1, 1)},
    TageFall{"lastDay", 2958465.5, dt(9999, 12, 31, 12)}),
    quelvor::test::RowName());
// clang-format on

TEST(DatumZeit, HalfOfDayZeroReadsTheSameOnEitherSide)
{
    // -0.25 has the whole part 0: the same moment as 0.25.
    EXPECT_EQ(datumZeitVon(-0.25), dt(1899, 12, 30, 6));
}

// Used in one direction only: after rounding, the way back would not give the same double.
struct RundungsFall
{
    const char* name;
    double tage;
    QDateTime datumZeit;
};
QUELVOR_ROW_PRINTER(RundungsFall)

class RoundsUpToTheNextDay : public ::testing::TestWithParam<RundungsFall>
{
};

// A time of day that rounds up to midnight reaches the next day, on either side of day 0:
// the fraction counts forwards there too.
TEST_P(RoundsUpToTheNextDay, NeverTheDayBefore)
{
    const RundungsFall& f = GetParam();
    EXPECT_EQ(datumZeitVon(f.tage), f.datumZeit);
    // Date and time are asked for separately and must round alike. If only the time rounded,
    // -1.99999999999 would read as midnight of 1899-12-29, almost a full day too early. -1.9999999
    // is 8.64 ms short of midnight and stays at 23:59:59.991.
    EXPECT_EQ(datumVon(f.tage), f.datumZeit.date());
    EXPECT_EQ(zeitVon(f.tage), f.datumZeit.time());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, RoundsUpToTheNextDay, ::testing::Values(
    RundungsFall{"dayBeforeZeroIntoZero", -1.99999999999, dt(1899, 12, 30)},
    RundungsFall{"dayZeroNegativeSide", -0.99999999999, dt(1899, 12, 31)},
    RundungsFall{"farBeforeZero", -364.99999999999, dt(1899, 1, 1)},
    RundungsFall{"firstDayOfAll", -693593.9999999999, dt(1, 1, 2)},
    RundungsFall{"afterZero", 1.99999999999, dt(1900, 1, 1)},
    RundungsFall{"justBelowRoundingUp", -1.9999999, dt(1899, 12, 29, 23, 59).addMSecs(59'991)}),
    quelvor::test::RowName());
// clang-format on

TEST(DatumZeit, TextOfATimeThatRoundsUpNamesTheNextDay)
{
    // Rounded to seconds: half a second before midnight of 1899-01-01 is that midnight.
    const double tage = -(364.0 + 1.0 - 0.4 / 86400.0);
    // The count stands for 23:59:59.6 on 1898-12-31. Rounding to milliseconds keeps that day; only
    // rounding to whole seconds moves the text on to the next.
    EXPECT_EQ(datumText(tage, deutsch()), datumText(zuTagen(QDate(1899, 1, 1)), deutsch()));
}

// The first two counts lie one day outside the range -693593 to 2958465. Converting 1e300 or
// infinity to an integer is undefined in C++, so the range must be checked while the value is
// still a double.
TEST(DatumZeit, OutsideTheYears1To9999Raises6)
{
    EXPECT_EQ(errorOf([] { datumVon(-693594); }).number(), err::Overflow);
    EXPECT_EQ(errorOf([] { datumVon(2958466); }).number(), err::Overflow);
    EXPECT_EQ(errorOf([] { zeitVon(1e300); }).number(), err::Overflow);
    EXPECT_EQ(errorOf([] { datumVon(-std::numeric_limits<double>::infinity()); }).number(),
              err::Overflow);
    // The last millisecond of 9999 rounds into the year 10000.
    EXPECT_EQ(errorOf([] { datumVon(2958465.9999999999); }).number(), err::Overflow);
}

TEST(DatumZeit, TextFormReadsBack)
{
    for (const QLocale& l : {deutsch(), englisch()}) {
        for (const double tage : {34516.0, 34516.5729166667, 0.75, 0.0, -1.25, -693593.0}) {
            const QString text = datumText(tage, l);
            const auto zurueck = tageAusText(text, l);
            ASSERT_TRUE(zurueck.has_value()) << text.toStdString();
            // The texts are compared and not the counts, because the text is rounded to seconds
            // and a count such as 34516.5729166667 need not come back bit for bit.
            EXPECT_EQ(datumText(*zurueck, l), text);
        }
        // A text that is no date gives no value here instead of raising.
        EXPECT_FALSE(tageAusText(u"morgen"_s, l).has_value());
    }
}

} // namespace
