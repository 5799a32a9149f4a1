/*
 * Checks the conversions from text to Windows-1252 bytes and from the OEM code page 850 to
 * Windows-1252. The first direction is tested against fromWindows1252 as its inverse and with a
 * table of special cases, where a character without a counterpart becomes "?". The second writes
 * into a buffer of the caller's, so its tests fill that buffer with X beforehand to see which
 * bytes were touched.
 */
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextDecoding.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace quelvor::codepage;
using namespace Qt::StringLiterals;

namespace {

auto name = quelvor::test::RowName();

TEST(ToAnsi, EveryByteRoundTripsThroughItsCharacter)
{
    for (int b = 0; b < 256; ++b) {
        // Covers the bytes Windows-1252 leaves unassigned too, so they must survive the way
        // through a character and back.
        const QByteArray byte(1, char(b));
        EXPECT_EQ(toAnsi(fromWindows1252(byte)), byte) << b;
    }
}

struct AnsiFall
{
    const char* name;
    QString text;
    QByteArray erwartet;
};
QUELVOR_ROW_PRINTER(AnsiFall)

class ToAnsiTest : public ::testing::TestWithParam<AnsiFall>
{
};

TEST_P(ToAnsiTest, OneBytePerCharacter)
{
    EXPECT_EQ(toAnsi(GetParam().text), GetParam().erwartet);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ToAnsiTest, ::testing::Values(
    AnsiFall{"ascii", u"abc"_s, "abc"},
    AnsiFall{"empty", QString(), QByteArray()},
    AnsiFall{"latin1", u"äé"_s, "\xE4\xE9"},
    AnsiFall{"euroAndQuotes", u"€„Œ"_s, "\x80\x84\x8C"},
    AnsiFall{"nulKept", u"a\0b"_s, QByteArray("a\0b", 3)},
    AnsiFall{"notInTheCodePage", u"aĀ\u2603b"_s, "a??b"},
    AnsiFall{"surrogatePairIsTwoCharacters", u"😀"_s, "??"},
    AnsiFall{"loneSurrogate", QString(QChar(0xDC00)) + u"x"_s, "?x"},
    AnsiFall{"highSurrogateAtTheEnd", u"x"_s + QChar(0xD800), "x?"},
    AnsiFall{"byteOrderMarkIsACharacter", u"\uFEFFa"_s, "?a"}),
    name);
// clang-format on

TEST(OemToAnsi, ConvertsCp850ToWindows1252)
{
    // ü ä ö ß × É, ASCII as it is; box drawing, dotless i and ■ have no Windows-1252 form.
    const QByteArray quelle("\x81\x84\x94\xE1\x9E\x90 aZ~\xB0\xC4\xD5\xFE");
    QByteArray ziel(64, 'X');
    EXPECT_TRUE(oemToAnsi(quelle, ziel));
    EXPECT_EQ(ziel.left(quelle.size() + 1), QByteArray("\xFC\xE4\xF6\xDF\xD7\xC9 aZ~????\0", 15));
    // Nothing may be written behind the terminating NUL.
    EXPECT_EQ(ziel.mid(quelle.size() + 1), QByteArray(64 - quelle.size() - 1, 'X'));
}

TEST(OemToAnsi, EveryByteGivesOneByte)
{
    QByteArray alle;
    for (int b = 1; b < 256; ++b)
        alle += char(b);
    // 255 bytes and the NUL fill the 256 exactly.
    QByteArray ziel(256, 'X');
    oemToAnsi(alle, ziel);
    EXPECT_EQ(ziel.indexOf('\0'), 255);
    EXPECT_EQ(ziel.left(127), alle.left(127));
}

TEST(OemToAnsi, StopsAtNulAndAtTheEndOfTheDestination)
{
    QByteArray ziel(8, 'X');
    oemToAnsi(QByteArray("ab\0cd", 5), ziel);
    EXPECT_EQ(ziel, QByteArray("ab\0XXXXX", 8));

    // Four bytes hold three characters, as the last is kept for the NUL.
    QByteArray klein(4, 'X');
    oemToAnsi("abcdefgh", klein);
    EXPECT_EQ(klein, QByteArray("abc\0", 4));

    // Without room even for the NUL, nothing is written.
    QByteArray leer;
    oemToAnsi("abc", leer);
    EXPECT_TRUE(leer.isEmpty());
}

} // namespace
