/*
 * Pins how oneLine turns control characters other than tab into visible escapes, so text holding
 * CR or LF still fills a single output line.
 */
#include "platform/ui/DesktopSeams.h"

#include <gtest/gtest.h>

using namespace quelvor::ui;
using namespace Qt::StringLiterals;

namespace {

TEST(OneLine, ControlCharactersCannotSplitTheLine)
{
    EXPECT_EQ(oneLine(u"Senden Grüße"_s), u"Senden Grüße"_s);
    EXPECT_EQ(oneLine(u"a\r\nFertig..."_s), u"a\\r\\nFertig..."_s);
    EXPECT_EQ(oneLine(u"a\nb\rc"_s), u"a\\nb\\rc"_s);
    EXPECT_EQ(oneLine(u"\x1b[2Jx\x7f"_s), u"\\x1b[2Jx\\x7f"_s);
    EXPECT_EQ(oneLine(u"tab\tstays"_s), u"tab\tstays"_s);
}

} // namespace
