#include "platform/codepage/TextDecoding.h"
#include "support/Cases.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <utility>

using namespace quelvor::codepage;
using namespace Qt::StringLiterals;

namespace {

struct DecodeCase
{
    const char* name;
    QByteArray bytes;
    QString text;
};
QUELVOR_ROW_PRINTER(DecodeCase)

class DecodeLine : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeLine, Utf8WhenValidElseWindows1252)
{
    EXPECT_EQ(decodeLine(GetParam().bytes), GetParam().text);
    // Reusing a text that held something longer gives the same.
    QString reused(100, u'x');
    decodeLineInto(GetParam().bytes, reused);
    EXPECT_EQ(reused, GetParam().text);
}

TEST_P(DecodeLine, SameRulesOnALongLine)
{
    // Long lines take another decoder: the same bytes behind a long ASCII run decode alike,
    // a BOM included, which stays a character.
    const QByteArray ascii(4096, 'a');
    const QString asciiText(4096, u'a');
    for (const auto& [bytes, text] :
         {std::pair{ascii + GetParam().bytes, asciiText + GetParam().text},
          std::pair{GetParam().bytes + ascii, GetParam().text + asciiText},
          // As the short line reads it: U+FEFF and the case's text, or all Windows-1252.
          std::pair{"\xef\xbb\xbf" + GetParam().bytes + ascii,
                    decodeLine("\xef\xbb\xbf" + GetParam().bytes) + asciiText}})
        EXPECT_EQ(decodeLine(bytes), text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Bytes, DecodeLine, ::testing::Values(
    DecodeCase{"empty", "", QString()},
    DecodeCase{"ascii", "Hallo Welt", u"Hallo Welt"_s},
    DecodeCase{"longAscii", QByteArray(40, 'a') + "b", QString(40, u'a') + u"b"_s},
    DecodeCase{"utf8Umlauts", "Gr\xc3\xbc\xc3\x9f" "e", u"Grüße"_s},
    DecodeCase{"utf8AfterLongAscii", QByteArray(20, 'a') + "\xc3\xa4", QString(20, u'a') + u"ä"_s},
    DecodeCase{"utf8Euro", "\xe2\x82\xac", u"€"_s},
    DecodeCase{"utf8FourBytes", "\xf0\x9f\x98\x80", u"\U0001F600"_s},
    DecodeCase{"cp1252Umlauts", "Gr\xfc\xdf" "e", u"Grüße"_s},
    DecodeCase{"cp1252Euro", "\x80", u"€"_s},
    DecodeCase{"cp1252Quotes", "\x84" "a\x93", u"„a“"_s},
    DecodeCase{"cp1252Unassigned", "\x81\x8d", u"\u0081\u008d"_s},
    DecodeCase{"overlongIsNotUtf8", "\xc0\xaf", u"À¯"_s},
    DecodeCase{"surrogateIsNotUtf8", "\xed\xa0\x80", u"í\u00a0€"_s},
    DecodeCase{"truncatedIsNotUtf8", "a\xc3", u"aÃ"_s},
    DecodeCase{"beyondUnicodeIsNotUtf8", "\xf4\x90\x80\x80", u"ô\u0090€€"_s},
    DecodeCase{"mixedIsWindows1252", "\xc3\xbc\xfc", u"Ã¼ü"_s}),
    quelvor::test::RowName());
// clang-format on

} // namespace
