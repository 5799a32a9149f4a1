/*
 * Checks which recipient entries parseMailbox splits into a display name and an address, and which
 * it turns down. A table drives one parameterised test, and a row that expects std::nullopt stands
 * for an entry that must be refused. The rows cover quoting, blanks, control characters,
 * separators and both sides of the length limits. Two further tests call isValidAddrSpec and
 * needsSmtpUtf8 directly, without the table.
 */
#include "platform/mailsystem/AddressSyntax.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mapi::isValidAddrSpec;
using quelvor::mapi::Mailbox;
using quelvor::mapi::needsSmtpUtf8;
using quelvor::mapi::parseMailbox;

namespace {

struct MailboxCase
{
    const char* name;
    QString entry;
    // Refusal is the empty optional. A Mailbox with an empty name is still an accepted entry,
    // namely one without a display name.
    std::optional<Mailbox> expected;
};
QUELVOR_ROW_PRINTER(MailboxCase)

class ParseMailbox : public testing::TestWithParam<MailboxCase>
{
};

TEST_P(ParseMailbox, AcceptsOnlyAddressForms)
{
    const MailboxCase& c = GetParam();
    const auto box = parseMailbox(c.entry);
    // ASSERT, not EXPECT: after a mismatch the lines below could dereference an empty optional.
    ASSERT_EQ(box.has_value(), c.expected.has_value()) << qPrintable(c.entry);
    if (box) {
        EXPECT_EQ(box->name, c.expected->name);
        EXPECT_EQ(box->address, c.expected->address);
    }
}

// Pass {} where no display name is expected. An empty quoted name comes to the same, since a null
// and an empty QString compare equal.
Mailbox box(const QString& name, const QString& address)
{
    return Mailbox{name, address};
}

// The limits count UTF-8 octets: 33 times ü is 66 octets, over the 64 of a local part, though it
// is 33 characters. For the whole address, "a@" plus 252 letters makes 254 and passes, one more is
// refused. Outer blanks are trimmed, but a trailing CR LF is not: it refuses the entry, as line
// breaks in a name do, even behind a backslash. The _s suffix carries the literal's length, so the
// row with the NUL keeps its four characters.
const MailboxCase mailboxCases[] = {
    {"BareAddress", u"a@b"_s, box({}, u"a@b"_s)},
    {"BareAddressBlanksAround", u"  meier@example.com "_s, box({}, u"meier@example.com"_s)},
    {"AngleOnly", u"<a@b.example>"_s, box({}, u"a@b.example"_s)},
    {"NameAndAngle", u"Hans Meier <meier@example.com>"_s,
     box(u"Hans Meier"_s, u"meier@example.com"_s)},
    {"NameWithoutBlank", u"Meier<meier@example.com>"_s, box(u"Meier"_s, u"meier@example.com"_s)},
    {"QuotedNameWithComma", u"\"Meier, Hans\" <meier@example.com>"_s,
     box(u"Meier, Hans"_s, u"meier@example.com"_s)},
    {"QuotedNameWithEscapes", u"\"a \\\"b\\\" \\\\c\" <x@y>"_s, box(u"a \"b\" \\c"_s, u"x@y"_s)},
    {"EmptyQuotedName", u"\"\" <x@y>"_s, box({}, u"x@y"_s)},
    {"UnquotedComma", u"Meier, Hans <m@x>"_s, box(u"Meier, Hans"_s, u"m@x"_s)},
    {"UmlautName", u"Jürgen Müller <mueller@example.org>"_s,
     box(u"Jürgen Müller"_s, u"mueller@example.org"_s)},
    {"NonAsciiAddress", u"jürgen@müller.example"_s, box({}, u"jürgen@müller.example"_s)},
    {"DomainLiteral", u"a@[192.0.2.1]"_s, box({}, u"a@[192.0.2.1]"_s)},
    {"PlusAndDots", u"first.last+tag@sub.example.org"_s,
     box({}, u"first.last+tag@sub.example.org"_s)},
    {"DisplayNameOnly", u"Meier"_s, std::nullopt},
    {"Empty", u""_s, std::nullopt},
    {"BlanksOnly", u"   "_s, std::nullopt},
    {"NoAt", u"meier.example.com"_s, std::nullopt},
    {"TwoAts", u"a@b@c"_s, std::nullopt},
    {"EmptyLocalPart", u"@example.com"_s, std::nullopt},
    {"EmptyDomain", u"meier@"_s, std::nullopt},
    {"BlankInside", u"a b@c"_s, std::nullopt},
    {"TabInside", u"a\tb@c"_s, std::nullopt},
    {"NoBreakSpaceInside", u"a\u00A0b@c"_s, std::nullopt},
    {"TrailingCrLf", u"a@b\r\n"_s, std::nullopt},
    {"CrLfInAddressSmuggling", u"a@b\r\nRCPT TO:<evil@x>"_s, std::nullopt},
    {"LoneLfInAngle", u"Name <a@b\n>"_s, std::nullopt},
    {"NulInAddress", QString(u"a\0@b"_s), std::nullopt},
    {"DelInAddress", u"a\u007F@b"_s, std::nullopt},
    {"C1ControlInAddress", u"a\u0085@b"_s, std::nullopt},
    {"LineSeparatorInAddress", u"a\u2028@b"_s, std::nullopt},
    {"QuoteInAddress", u"\"a\"@b"_s, std::nullopt},
    {"CommaInAddress", u"a,b@c"_s, std::nullopt},
    {"SemicolonInAddress", u"a;b@c"_s, std::nullopt},
    {"AngleInAddress", u"<a<b@c>"_s, std::nullopt},
    {"ClosingAngleInAddress", u"a>b@c"_s, std::nullopt},
    {"ParenthesisInAddress", u"a(comment)@b"_s, std::nullopt},
    {"LeadingDot", u".a@b"_s, std::nullopt},
    {"DoubleDot", u"a..b@c"_s, std::nullopt},
    {"TrailingDotInDomain", u"a@b."_s, std::nullopt},
    {"UnclosedAngle", u"Name <a@b"_s, std::nullopt},
    {"NoOpeningAngle", u"Name a@b>"_s, std::nullopt},
    {"TextAfterAngle", u"Name <a@b> x"_s, std::nullopt},
    {"TwoAddresses", u"<a@b> <c@d>"_s, std::nullopt},
    {"UnclosedQuotedName", u"\"Meier <m@x>"_s, std::nullopt},
    {"QuoteInsideUnquotedName", u"Mei\"er <m@x>"_s, std::nullopt},
    {"CrLfInName", u"Meier\r\nBcc: evil@x <m@x>"_s, std::nullopt},
    {"LfInQuotedName", u"\"Mei\ner\" <m@x>"_s, std::nullopt},
    {"EscapedCrInQuotedName", u"\"Mei\\\rer\" <m@x>"_s, std::nullopt},
    {"ControlInName", u"Mei\u0007er <m@x>"_s, std::nullopt},
    {"LocalPartOf64", QString(64, u'l') + u"@x"_s, box({}, QString(64, u'l') + u"@x"_s)},
    {"LocalPartOf65", QString(65, u'l') + u"@x"_s, std::nullopt},
    {"LocalPartOver64Octets", QString(33, u'ü') + u"@x"_s, std::nullopt},
    {"AddressOf254", u"a@"_s + QString(252, u'd'), box({}, u"a@"_s + QString(252, u'd'))},
    {"AddressOf255", u"a@"_s + QString(253, u'd'), std::nullopt},
    {"LoneSurrogate", u"a"_s + QChar(0xD800) + u"@b"_s, std::nullopt},
};

// Makes one test of each row; a TEST_P that is never instantiated runs nothing.
INSTANTIATE_TEST_SUITE_P(Entries, ParseMailbox, testing::ValuesIn(mailboxCases),
                         quelvor::test::RowName());

// parseMailbox takes angle brackets and outer blanks off, this function accepts neither. Hand it
// the address taken out of an entry, not the entry itself.
TEST(AddressSyntax, ValidAddrSpecRefusesTheAngleForm)
{
    EXPECT_TRUE(isValidAddrSpec(u"a@b"_s));
    EXPECT_FALSE(isValidAddrSpec(u"<a@b>"_s));
    EXPECT_FALSE(isValidAddrSpec(u" a@b"_s));
}

// An umlaut on either side of the @ is enough. The address is judged as written, even where the
// domain alone is not ASCII.
TEST(AddressSyntax, SmtpUtf8OnlyForNonAscii)
{
    EXPECT_FALSE(needsSmtpUtf8(u"meier@example.com"_s));
    EXPECT_TRUE(needsSmtpUtf8(u"müller@example.com"_s));
    EXPECT_TRUE(needsSmtpUtf8(u"a@bücher.example"_s));
}

} // namespace
