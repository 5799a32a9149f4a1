/*
 * Pins how NumberValue takes a number from the start of a text: it reads as far as the text makes
 * sense and gives 0, not an error, when no number is there. A table of texts covers signs, blanks,
 * exponents and the &H and &O prefixes, and a separate test covers the locale.
 */
#include "settings/NumberValue.h"
#include "support/Cases.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

struct ZahlFall
{
    const char* name;
    QString text;
    // The number expected, 0 also for a text that holds none.
    double wert;
};
QUELVOR_ROW_PRINTER(ZahlFall)

class ZahlwertTest : public ::testing::TestWithParam<ZahlFall>
{
};

TEST_P(ZahlwertTest, ReadsTheLeadingNumber)
{
    // Blanks are skipped even between digits, so "1 2" gives 12, but a carriage return ends the
    // number. An exponent without digits is ignored: "1e+" gives 1. Hex of up to sixteen bits is
    // signed, so &HFFFF is -1 while &H10000 is 65536.
    EXPECT_DOUBLE_EQ(NumberValue(GetParam().text), GetParam().wert);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, ZahlwertTest, ::testing::Values(
    ZahlFall{"one", u"1"_s, 1},
    ZahlFall{"leadingZero", u"01"_s, 1},
    ZahlFall{"decimal", u"1.0"_s, 1},
    ZahlFall{"trailingLetters", u"1x"_s, 1},
    ZahlFall{"zero", u"0"_s, 0},
    ZahlFall{"two", u"2"_s, 2},
    ZahlFall{"word", u"ja"_s, 0},
    ZahlFall{"questionMark", u"?"_s, 0},
    ZahlFall{"empty", QString(), 0},
    ZahlFall{"blanksAround", u"  1  "_s, 1},
    ZahlFall{"blanksInside", u"1 2"_s, 12},
    ZahlFall{"tabAndLineFeed", u"\t1\n"_s, 1},
    ZahlFall{"carriageReturnStops", u"1\r2"_s, 1},
    ZahlFall{"plusSign", u"+1"_s, 1},
    ZahlFall{"minusSign", u"-1"_s, -1},
    ZahlFall{"signThenBlank", u"- 1"_s, -1},
    ZahlFall{"commaStops", u"1,5"_s, 1},
    ZahlFall{"leadingPoint", u".5"_s, 0.5},
    ZahlFall{"trailingPoint", u"1."_s, 1},
    ZahlFall{"exponent", u"1e0"_s, 1},
    ZahlFall{"exponentLarge", u"1E3"_s, 1000},
    ZahlFall{"exponentNegative", u"10e-1"_s, 1},
    ZahlFall{"exponentD", u"1D2"_s, 100},
    ZahlFall{"exponentWithoutDigits", u"1e"_s, 1},
    ZahlFall{"exponentSignOnly", u"1e+"_s, 1},
    ZahlFall{"hexOne", u"&H1"_s, 1},
    ZahlFall{"hexLower", u"&h0001"_s, 1},
    ZahlFall{"hexTen", u"&HA"_s, 10},
    ZahlFall{"hexSixteenBitNegative", u"&HFFFF"_s, -1},
    ZahlFall{"hexThirtyTwoBit", u"&H10000"_s, 65536},
    ZahlFall{"octalOne", u"&O1"_s, 1},
    ZahlFall{"octalStopsAtEight", u"&O18"_s, 1},
    ZahlFall{"ampersandAlone", u"&"_s, 0},
    ZahlFall{"hexWithoutDigits", u"&H"_s, 0},
    ZahlFall{"unknownPrefix", u"&X1"_s, 0},
    ZahlFall{"pointOnly", u"."_s, 0},
    ZahlFall{"signOnly", u"-"_s, 0}),
    quelvor::test::RowName());
// clang-format on

TEST(NumberValue, DecimalPointIgnoresTheLocale)
{
    // In German the comma is the decimal sign, so a reader that followed the default locale would
    // treat the point in "1.0" differently.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(NumberValue(u"1.0"_s), 1.0);
    EXPECT_DOUBLE_EQ(NumberValue(u"1,0"_s), 1.0);
    // The default locale holds for the whole process, so it is put back for the tests that run
    // later.
    QLocale::setDefault(QLocale::c());
}

} // namespace
