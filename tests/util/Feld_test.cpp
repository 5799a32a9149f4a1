/*
 * Checks two text functions: FeldHolen, which picks one field out of a delimited text by its
 * number, and NullAbschneiden, which gives the text before the first NUL. For both, a missing
 * field or NUL gives an empty text, while texts beyond the 16-bit range raise an error.
 */
#include "core/Error.h"
#include "support/Cases.h"
#include "util/Feld.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

struct FeldFall
{
    const char* name;
    QString text;
    QString trenner;
    // Counted from 1. Zero, negative numbers and numbers behind the last field give an empty text
    // and no error.
    qint16 nFeld;
    QString erwartet;
};
QUELVOR_ROW_PRINTER(FeldFall)

class FeldHolenTest : public ::testing::TestWithParam<FeldFall>
{
};

// A delimiter that is empty or longer than one character gives an empty text even for field 1,
// although "a;b" has content. Blanks around a field are kept.
TEST_P(FeldHolenTest, GivesTheField)
{
    const FeldFall& f = GetParam();
    EXPECT_EQ(FeldHolen(f.text, f.trenner, f.nFeld), f.erwartet);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Fields, FeldHolenTest, ::testing::Values(
    FeldFall{"first", u"a;b;;c"_s, u";"_s, 1, u"a"_s},
    FeldFall{"second", u"a;b;;c"_s, u";"_s, 2, u"b"_s},
    FeldFall{"emptyBetweenTwo", u"a;b;;c"_s, u";"_s, 3, QString()},
    FeldFall{"last", u"a;b;;c"_s, u";"_s, 4, u"c"_s},
    FeldFall{"beyondLast", u"a;b;;c"_s, u";"_s, 5, QString()},
    FeldFall{"zero", u"a;b;;c"_s, u";"_s, 0, QString()},
    FeldFall{"negative", u"a;b;;c"_s, u";"_s, -1, QString()},
    FeldFall{"keepsLeadingBlank", u"Meier; Schulz"_s, u";"_s, 2, u" Schulz"_s},
    FeldFall{"emptyText", QString(), u","_s, 1, QString()},
    FeldFall{"emptyTextSecond", QString(), u","_s, 2, QString()},
    FeldFall{"twoCharDelimiter", u"a;b"_s, u";;"_s, 1, QString()},
    FeldFall{"emptyDelimiter", u"a;b"_s, QString(), 1, QString()},
    FeldFall{"afterTrailingDelimiter", u"a;b;"_s, u";"_s, 3, QString()},
    FeldFall{"noDelimiter", u"user"_s, u","_s, 1, u"user"_s},
    FeldFall{"noSecondField", u"user"_s, u","_s, 2, QString()},
    FeldFall{"lineBreakInside", u"a\r\nb;c"_s, u";"_s, 1, u"a\r\nb"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(FeldHolen, OverflowBeyond32767Characters)
{
    // The longest text without a delimiter that comes back as field 1; one character more already
    // raises, although 32767 itself fits a qint16.
    const QString fits(32766, u'x');
    EXPECT_EQ(FeldHolen(fits, u";"_s, 1), fits);
    try {
        FeldHolen(QString(32767, u'x'), u";"_s, 1);
        // Reached only when nothing was thrown; without it the test would then pass silently.
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 6);
        EXPECT_EQ(e.source(), u"Quelvor"_s);
    }
}

TEST(NullAbschneiden, CutsAtTheFirstNul)
{
    const QChar nul(u'\0');
    EXPECT_EQ(NullAbschneiden(Wert(u"abc"_s + nul + u"def"_s)), u"abc"_s);
    EXPECT_EQ(NullAbschneiden(Wert(nul + u"abc"_s)), QString());
    // Without a NUL the result is empty, not the whole text.
    EXPECT_EQ(NullAbschneiden(Wert(u"abc"_s)), QString());
    EXPECT_EQ(NullAbschneiden(Wert(QString())), QString());
}

TEST(NullAbschneiden, RaisesForNullAndFarNul)
{
    try {
        NullAbschneiden(Wert::null());
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 94);
    }
    try {
        // The NUL is character 32,768 counted from 1, one more than a qint16 can hold.
        NullAbschneiden(Wert(QString(32767, u'x') + QChar(u'\0')));
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 6);
    }
}

} // namespace
