/*
 * Runs the address functions at two levels of strictness. parseMailbox splits an entry into
 * display name and address and accepts what has the form of an address; isValidAddrSpec and
 * requireAddrSpec then accept just what may be written into a message. The large case sets are
 * tables whose rows feed a parameterized test, so a new case is a new row. The single tests after
 * them cover the wording of a refusal, whole envelopes, the wire form with the domain in A-labels,
 * and the need for SMTPUTF8. The tests share no mutable state and can run in any order.
 */
#include "core/Error.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::checkEnvelope;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::message::isValidAddrSpec;
using quelvor::mailsystem::message::Mailbox;
using quelvor::mailsystem::message::needsSmtpUtf8;
using quelvor::mailsystem::message::parseMailbox;
using quelvor::mailsystem::message::requireAddrSpec;
using quelvor::mailsystem::message::wireAddress;
using quelvor::test::errorOf;

namespace {

struct MailboxCase
{
    const char* name;
    QString entry;
    // nullopt means that the entry is no address at all. A bare address is different: it gives a
    // mailbox whose name is empty.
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
    // Fatal on purpose: the comparisons below dereference c.expected, which is sure to hold a
    // value only once both sides are known to agree.
    ASSERT_EQ(box.has_value(), c.expected.has_value()) << qPrintable(c.entry);
    if (box) {
        EXPECT_EQ(box->name, c.expected->name);
        EXPECT_EQ(box->address, c.expected->address);
    }
}

// Keeps the rows short. A name given as {} is a null QString, which compares equal to an empty
// one, so the rows do not tell the two apart.
Mailbox box(const QString& name, const QString& address)
{
    return Mailbox{name, address};
}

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
    // In the form of an address, so refused as one (32025) rather than looked up as a name.
    {"FullWidthLookAlikes", u"x@example.org，victim＠evil.example"_s,
     box({}, u"x@example.org，victim＠evil.example"_s)},
    {"LiteralWithAngle", u"a@[b>]"_s, box({}, u"a@[b>]"_s)},
    {"NamedLiteralWithAngle", u"Name <a@[b>]>"_s, box(u"Name"_s, u"a@[b>]"_s)},
    {"NameLikeAnEncodedWord", u"=?utf-8?q?x=0D=0ABcc:_e@evil.example?= <a@example.org>"_s,
     box(u"=?utf-8?q?x=0D=0ABcc:_e@evil.example?="_s, u"a@example.org"_s)},
};

INSTANTIATE_TEST_SUITE_P(Entries, ParseMailbox, testing::ValuesIn(mailboxCases),
                         quelvor::test::RowName());

// Takes the address alone: the angle brackets and outer blanks that parseMailbox strips make it
// invalid here.
TEST(AddressSyntax, ValidAddrSpecRefusesTheAngleForm)
{
    EXPECT_TRUE(isValidAddrSpec(u"a@b"_s));
    EXPECT_FALSE(isValidAddrSpec(u"<a@b>"_s));
    EXPECT_FALSE(isValidAddrSpec(u" a@b"_s));
}

struct WrittenCase
{
    const char* name;
    QString address;
    // Whether requireAddrSpec lets the address pass. With false the row expects an error with the
    // number MapiInvalidRecips.
    bool valid;
};
QUELVOR_ROW_PRINTER(WrittenCase)

class WrittenAsIs : public testing::TestWithParam<WrittenCase>
{
};

// Only what every step on the way leaves as it is, and what every reader parses as the same
// one mailbox, is an address we write.
TEST_P(WrittenAsIs, OnlyAddressesThatStayWhatTheyAre)
{
    const WrittenCase& c = GetParam();
    // The predicate and the throwing function are run on the same row, so a change that makes them
    // disagree fails here.
    EXPECT_EQ(isValidAddrSpec(c.address), c.valid);
    if (c.valid) {
        EXPECT_NO_THROW(requireAddrSpec(c.address));
    } else {
        const quelvor::Error e = errorOf([&] { requireAddrSpec(c.address); });
        EXPECT_EQ(e.number(), quelvor::err::MapiInvalidRecips);
        // Looks for the fixed part of the text up to the opening quote; the causes are checked in
        // RefusalNamesTheAddressAndTheCause.
        EXPECT_TRUE(e.description().contains(u"Ungültige Adresse \""_s))
            << qPrintable(e.description());
    }
}

// Some addresses that parseMailbox accepts are refused here, such as a@[b>]. Full-width signs fold
// to ASCII under compatibility normalization, which would turn the first refused row into two
// addresses. In the encoded-word row =40 is an @ once decoded, so a reader that decodes it sees
// another address. An umlaut must be one composed character: ü passes, u followed by U+0308 does
// not. An A-label may be in capitals, a U-label may not. A literal needs four IPv4 parts without a
// leading zero, or the IPv6 tag in either case and no zone.
const WrittenCase writtenCases[] = {
    {"PlainAscii", u"first.last+tag@sub.example.org"_s, true},
    {"EveryAsciiAtomCharacter", u"a!#$%&'*+/=^_`{|}~-@example.org"_s, true},
    {"DoubleHyphenLabel", u"a@ab--cd.example"_s, true},
    {"UmlautsInBothParts", u"jürgen@müller.example"_s, true},
    {"ValidULabel", u"a@bücher.example"_s, true},
    {"ValidALabel", u"b@xn--byae.org"_s, true},
    {"ValidALabelInCapitals", u"a@XN--MLLER-KVA.example"_s, true},
    {"CjkLocalPart", u"用户@例子.广告"_s, true},
    {"FullWidthCommaAndAt", u"x@example.org，victim＠evil.example"_s, false},
    {"FullWidthAtInLocalPart", u"victim＠evil.example@example.org"_s, false},
    {"SmallCommercialAt", u"a﹫b@example.org"_s, false},
    {"FullWidthDomain", u"a@ＥＸＡＭＰＬＥ.org"_s, false},
    {"FullWidthLocalPart", u"Ａ@example.org"_s, false},
    {"FullWidthLessThan", u"a＜b@example.org"_s, false},
    {"Ligature", u"ﬁ@example.org"_s, false},
    {"DecomposedUmlaut", u"u\u0308@example.org"_s, false},
    {"CombiningMarkFirst", u"\u0338a@example.org"_s, false},
    {"CombiningMarkAfterDot", u"a.\u0301b@example.org"_s, false},
    {"ZeroWidthJoiner", u"a\u200Db@example.org"_s, false},
    {"SoftHyphen", u"a\u00ADb@example.org"_s, false},
    {"BidiOverrideInLocalPart", u"a\u202Eb@example.org"_s, false},
    {"RightToLeftMark", u"a\u200Fb@example.org"_s, false},
    {"UnassignedCharacter", u"a\u0378b@example.org"_s, false},
    {"ALabelOfCapitals", u"b@xn--exae.org"_s, false},
    {"ALabelOfBidiOverride", u"a@xn--ab-g4t.org"_s, false},
    {"ALabelOfLineSeparator", u"a@xn--ab-x3t.org"_s, false},
    {"ALabelOfNextLine", u"a@xn--ab-qa.org"_s, false},
    {"ALabelOfC1Control", u"a@xn--ab-oba.org"_s, false},
    {"ALabelOfNothing", u"a@xn--.org"_s, false},
    {"ULabelInCapitals", u"a@MÜLLER.example"_s, false},
    {"ULabelNotNfc", u"a@mu\u0308ller.example"_s, false},
    {"IdeographicFullStop", u"a@example。org"_s, false},
    {"BidiOverrideInULabel", u"a@a\u202Eb.example"_s, false},
    {"Ipv4Literal", u"a@[192.0.2.1]"_s, true},
    {"Ipv6Literal", u"a@[IPv6:2001:db8::1]"_s, true},
    {"Ipv6LiteralLowerCaseTag", u"a@[ipv6:2001:db8::1]"_s, true},
    {"Ipv6WithoutTag", u"a@[2001:db8::1]"_s, false},
    {"LiteralWithAngle", u"a@[b>]"_s, false},
    {"LiteralOfAName", u"a@[example.org]"_s, false},
    {"Ipv4WithLeadingZero", u"a@[192.0.2.01]"_s, false},
    {"Ipv4OfThreeParts", u"a@[192.0.2]"_s, false},
    {"Ipv6WithZone", u"a@[IPv6:fe80::1%eth0]"_s, false},
    {"LiteralOfUmlauts", u"a@[ü]"_s, false},
    {"EncodedWordLocalPart", u"=?utf-8?q?a=40b?=@example.org"_s, false},
    {"EncodedWordInDomain", u"a@x=?utf-8?q?y?=.org"_s, false},
    {"NoAddressForm", u"a b@example.org"_s, false},
};

INSTANTIATE_TEST_SUITE_P(Addresses, WrittenAsIs, testing::ValuesIn(writtenCases),
                         quelvor::test::RowName());

TEST(AddressSyntax, RefusalNamesTheAddressAndTheCause)
{
    const quelvor::Error e =
        errorOf([] { requireAddrSpec(u"x@example.org，victim＠evil.example"_s); });
    EXPECT_EQ(e.number(), quelvor::err::MapiInvalidRecips);
    EXPECT_TRUE(e.description().contains(u"x@example.org，victim＠evil.example"_s))
        << qPrintable(e.description());
    // The three addresses of this test fail for different reasons, and the word looked for names
    // the reason: full width here, then IDNA 2008 for the label, then the address literal.
    EXPECT_TRUE(e.description().contains(u"Vollbreite"_s)) << qPrintable(e.description());

    const quelvor::Error idna = errorOf([] { requireAddrSpec(u"b@xn--exae.org"_s); });
    EXPECT_TRUE(idna.description().contains(u"IDNA 2008"_s)) << qPrintable(idna.description());
    const quelvor::Error literal = errorOf([] { requireAddrSpec(u"a@[b>]"_s); });
    EXPECT_TRUE(literal.description().contains(u"Adressliteral"_s))
        << qPrintable(literal.description());
}

TEST(AddressSyntax, EnvelopeWithALookAlikeSenderOrRecipientIsRefused)
{
    // The valid recipient comes first, so a check that looked at the first one alone would let
    // this envelope pass.
    Envelope hostileRecipient{u"quelvor@example.org"_s,
                              {u"a@example.org"_s, u"x@example.org，victim＠evil.example"_s}};
    EXPECT_EQ(errorOf([&] { checkEnvelope(hostileRecipient); }).number(),
              quelvor::err::MapiInvalidRecips);
    // The recipient is valid here, so the refusal has to come from the sender.
    Envelope hostileSender{u"q@xn--ab-g4t.org"_s, {u"a@example.org"_s}};
    EXPECT_EQ(errorOf([&] { checkEnvelope(hostileSender); }).number(),
              quelvor::err::MapiInvalidRecips);
    // A proper A-label is accepted, which shows that the xn-- prefix by itself is no ground for
    // refusal.
    EXPECT_NO_THROW(checkEnvelope({u"quelvor@example.org"_s, {u"b@xn--byae.org"_s}}));
}

TEST(AddressSyntax, WireFormHasTheDomainInALabelsAndTheLocalPartAsItIs)
{
    EXPECT_EQ(wireAddress(u"b@müller.example"_s), u"b@xn--mller-kva.example"_s);
    // The labels of the domain are converted one by one. The ü before the @ stays, because
    // A-labels exist for domains only.
    EXPECT_EQ(wireAddress(u"jürgen@bücher.müller.example"_s),
              u"jürgen@xn--bcher-kva.xn--mller-kva.example"_s);
    // A label that is already in ASCII form must not be encoded a second time.
    EXPECT_EQ(wireAddress(u"b@xn--mller-kva.example"_s), u"b@xn--mller-kva.example"_s);
    // An ASCII domain keeps its capitals: the conversion is no normalization to lower case.
    EXPECT_EQ(wireAddress(u"Meier@Example.COM"_s), u"Meier@Example.COM"_s);
    EXPECT_EQ(wireAddress(u"a@[192.0.2.1]"_s), u"a@[192.0.2.1]"_s);
    // The form it goes out in is itself a valid address that needs no SMTPUTF8.
    EXPECT_TRUE(isValidAddrSpec(wireAddress(u"b@müller.example"_s)));
    EXPECT_FALSE(needsSmtpUtf8(wireAddress(u"b@müller.example"_s)));
}

TEST(AddressSyntax, SmtpUtf8OnlyForNonAscii)
{
    EXPECT_FALSE(needsSmtpUtf8(u"meier@example.com"_s));
    EXPECT_TRUE(needsSmtpUtf8(u"müller@example.com"_s));
    // A non-ASCII domain alone is enough when the address is given in its Unicode form, although
    // wireAddress would turn this one into pure ASCII.
    EXPECT_TRUE(needsSmtpUtf8(u"a@bücher.example"_s));
}

} // namespace
