/*
 * Pins down the text helpers: trimming, making control characters visible, and shortening a mail
 * server's reply to one line. Trimming touches the ends only, and printable characters such as
 * umlauts pass through unescaped. The limit for replies counts UTF-16 units, not visible
 * characters.
 */
#include "core/Text.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

TEST(TrimSpaces, OnlyTheSpaceIsStripped)
{
    EXPECT_EQ(trimSpaces(u"  a b  "_s), u"a b"_s);
    EXPECT_EQ(trimSpaces(u"\ta\t"_s), u"\ta\t"_s);
    EXPECT_EQ(trimSpaces(u"   "_s), QString());
    EXPECT_EQ(trimSpaces(QStringView(u"  x")), u"x");
}

TEST(TrimSpacesAndTabs, TabsGoToo)
{
    EXPECT_EQ(trimSpacesAndTabs(u" \ta\t b \t"), u"a\t b");
    // Carriage return and line feed are not trimmed, although they are white space to Qt's own
    // trimmed().
    EXPECT_EQ(trimSpacesAndTabs(u"\ra\n"), u"\ra\n");
}

TEST(EscapeControls, ShowsEveryControlCharacter)
{
    EXPECT_EQ(escapeControls(u"a\r\nb\tc\u0001d\u007F"_s), u"a\\r\\nb\\tc\\x01d\\x7f"_s);
    EXPECT_EQ(escapeControls(u"Müller"_s), u"Müller"_s);
    // C1 controls and the Unicode line breaks, which terminals and editors obey too.
    EXPECT_EQ(escapeControls(u"a\u009Bb\u2028c\u2029"_s), u"a\\x9bb\\u2028c\\u2029"_s);
}

TEST(EscapeControls, AStatusLineCannotBeSplitButKeepsItsTab)
{
    // KeepTab exempts the tab alone; by default it becomes \t like the other controls.
    const auto line = [](const QString& text) { return escapeControls(text, Escape::KeepTab); };
    EXPECT_EQ(line(u"Senden Grüße"_s), u"Senden Grüße"_s);
    EXPECT_EQ(line(u"a\r\nFertig..."_s), u"a\\r\\nFertig..."_s);
    EXPECT_EQ(line(u"a\nb\rc"_s), u"a\\nb\\rc"_s);
    EXPECT_EQ(line(u"\x1b[2Jx\x7f"_s), u"\\x1b[2Jx\\x7f"_s);
    EXPECT_EQ(line(u"tab\tstays"_s), u"tab\tstays"_s);
}

struct PeerCase
{
    const char* name;
    QString text;
    QString expected;
};
QUELVOR_ROW_PRINTER(PeerCase)

class PeerText : public testing::TestWithParam<PeerCase>
{
};

TEST_P(PeerText, OneLineOfAtMost400)
{
    const PeerCase& c = GetParam();
    const QString text = peerText(c.text);
    EXPECT_EQ(text, c.expected);
    EXPECT_LE(text.size(), 400);
    EXPECT_TRUE(text.isValidUtf16());
}

// The ellipsis counts towards the 400, so 1000 characters become 399 + 1. In the last row 398 + 3
// * 2 = 404 units are too long, and a cut at 399 would halve the first emoji, so it is dropped
// whole and 399 units remain.
const PeerCase peerCases[] = {
    {"Short", u"550 no such user"_s, u"550 no such user"_s},
    {"LineBreaksAsBlanks", u"550-a\r\n550 b\r\n"_s, u"550-a  550 b"_s},
    {"ControlsAtTheEndsTrimmed", u"\x01\x1B"_s + u"550 x\r\n\x7F"_s, u"550 x"_s},
    {"Exactly400", QString(400, u'x'), QString(400, u'x')},
    {"LongerIsCutWithAnEllipsis", QString(1000, u'x'), QString(399, u'x') + u"…"_s},
    {"SurrogatePairAtTheCut", QString(398, u'x') + u"😀😀😀"_s, QString(398, u'x') + u"…"_s},
};

INSTANTIATE_TEST_SUITE_P(Replies, PeerText, testing::ValuesIn(peerCases), quelvor::test::RowName());

} // namespace
