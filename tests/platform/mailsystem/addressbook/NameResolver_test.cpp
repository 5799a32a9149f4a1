/*
 * Checks how a typed recipient entry becomes exactly one mailbox, mostly against a small vCard
 * book held in memory and parsed once. The table tests call resolve without a chooser, so an entry
 * that fits several mailboxes has to end in an error there. The chooser tests pass a fake screen
 * instead, which gives a fixed answer and records what it was asked. Further tests build resolvers
 * of their own, from the example book or from no book at all. Errors are judged by number, by the
 * entry they carry and by pieces of their description.
 */
#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/addressbook/NameResolver.h"
#include "platform/mailsystem/addressbook/RecipientChooser.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/PrintMailbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::addressbook::AddressBook;
using quelvor::mailsystem::addressbook::NameResolver;
using quelvor::mailsystem::addressbook::RecipientChooser;
using quelvor::mailsystem::message::Draft;
using quelvor::mailsystem::message::Mailbox;
using quelvor::test::errorOf;
namespace err = quelvor::err;

namespace {

// Many tests rely on which names are alone in this book, so a new card can make a unique needle
// ambiguous; another name with "eier" in it would break PartialInsideAKey. The two Schulz cards
// give ambiguity, Lehmann has no address, and the nicknames Jo and jo differ only in case. The
// Otto cards differ only in the case of the address, Bruno has only a malformed one, and Rita has
// a good one after a malformed one. The last card writes ü as u plus a combining diaeresis and has
// an escaped line break in the name.
const QByteArray Book =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Meier;Hans\r\nFN:Hans Meier\r\n"
    "NICKNAME:Hansi\r\nEMAIL:meier@example.com\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;Anna\r\nFN:Anna Müller\r\n"
    "EMAIL:anna.mueller@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Schulz;Eva\r\nFN:Eva Schulz\r\n"
    "EMAIL:eva.schulz@example.com\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Schulz;Peter\r\nFN:Peter Schulz\r\n"
    "EMAIL:peter.schulz@example.com\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lehmann;Karl\r\nFN:Karl Lehmann\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Jo\r\nFN:Jo Berg\r\nNICKNAME:Jo\r\n"
    "EMAIL:jo@berg.example\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Bergmann;Joachim\r\nFN:Joachim Bergmann\r\n"
    "NICKNAME:jo\r\nEMAIL:joachim@bergmann.example\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Otto Doppel\r\nEMAIL:otto@example.net\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Otto Doppel\r\nEMAIL:OTTO@example.net\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bruno Kaputt\r\nEMAIL:bruno at example\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Rita Zwei\r\nEMAIL:rita at home\r\n"
    "EMAIL:rita@example.net\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ju\xCC\x88rgen Wei\xC3\x9F\\nJunior\r\n"
    "EMAIL:weiss@example.org\r\nEND:VCARD\r\n";

// A screen that answers the choice of a recipient as the test says and records the question.
class FakeUi : public RecipientChooser
{
public:
    // The answer is a zero-based index into the candidates, or nullopt for a cancelled dialog.
    explicit FakeUi(std::optional<qsizetype> answer) : m_answer(answer) {}

    // Keeps its own copies of the question, so a test can compare them after resolve has returned
    // or thrown.
    std::optional<qsizetype> chooseRecipient(const QString& entry,
                                             const QList<Mailbox>& candidates) override
    {
        ++calls;
        askedEntry = entry;
        askedCandidates = candidates;
        return m_answer;
    }

    // Stays 0 when the resolver never asks, which an empty askedEntry alone would not prove.
    int calls = 0;
    QString askedEntry;
    QList<Mailbox> askedCandidates;

private:
    std::optional<qsizetype> m_answer;
};

// The book is parsed on the first call and the one resolver then serves every test that calls
// this, so results must not depend on the order of the tests.
const NameResolver& resolver()
{
    static const NameResolver r(AddressBook(AddressBook::parse(Book)));
    return r;
}

// One entry that must resolve without help. The whole mailbox is compared, so a right address with
// a wrong display name fails too.
struct ResolveCase
{
    const char* name;
    QString entry;
    Mailbox expected;
};
QUELVOR_ROW_PRINTER(ResolveCase)

class Resolve : public testing::TestWithParam<ResolveCase>
{
};

TEST_P(Resolve, FindsTheMailbox)
{
    const ResolveCase& c = GetParam();
    // Without a chooser an ambiguous entry raises an error, so a row passes only if the resolver
    // settles on one mailbox by itself.
    EXPECT_EQ(resolver().resolve(c.entry, nullptr), c.expected);
}

// These must agree with the cards in Book. They also have to stand above resolveCases, which
// copies them: objects at namespace scope in one source file are initialised in the order of their
// definition.
const Mailbox Meier{u"Hans Meier"_s, u"meier@example.com"_s};
const Mailbox Mueller{u"Anna Müller"_s, u"anna.mueller@example.org"_s};
const Mailbox EvaSchulz{u"Eva Schulz"_s, u"eva.schulz@example.com"_s};
const Mailbox PeterSchulz{u"Peter Schulz"_s, u"peter.schulz@example.com"_s};
const Mailbox JoBerg{u"Jo Berg"_s, u"jo@berg.example"_s};
const Mailbox Bergmann{u"Joachim Bergmann"_s, u"joachim@bergmann.example"_s};

const ResolveCase resolveCases[] = {
    {"AddressStandsForItself", u"x@example.net"_s, {{}, u"x@example.net"_s}},
    {"AddressOfABookContactStaysAsWritten", u"meier@example.com"_s, {{}, u"meier@example.com"_s}},
    {"NameAndAddressForm", u"Chef <chef@example.net>"_s, {u"Chef"_s, u"chef@example.net"_s}},
    {"ExactFullName", u"Hans Meier"_s, Meier},
    {"ExactFamily", u"Meier"_s, Meier},
    {"ExactNickname", u"Hansi"_s, Meier},
    {"FamilyCommaGiven", u"Müller, Anna"_s, Mueller},
    {"FamilyGiven", u"Müller Anna"_s, Mueller},
    {"BlanksAroundTrimmed", u"   Meier  "_s, Meier},
    {"CaseIgnored", u"hans MEIER"_s, Meier},
    {"CaseIgnoredForUmlauts", u"MÜLLER"_s, Mueller},
    {"PartialUnique", u"Mül"_s, Mueller},
    {"PartialInsideAKey", u"eier"_s, Meier},
    {"PartialFamilyGivenKey", u"schulz, ev"_s, EvaSchulz},
    {"ExactBeatsPartial", u"Berg"_s, JoBerg},
    {"ExactCaseBeatsIgnoredCase", u"jo"_s, Bergmann},
    {"ExactCaseBeatsIgnoredCaseOther", u"Jo"_s, JoBerg},
    {"SameMailboxInTwoCardsIsOne", u"Otto Doppel"_s, {u"Otto Doppel"_s, u"otto@example.net"_s}},
    {"FirstValidAddressOfAContact", u"Rita"_s, {u"Rita Zwei"_s, u"rita@example.net"_s}},
    {"DecomposedUmlautInBookAndLineBreakInName",
     u"Jürgen Weiß"_s,
     {u"Jürgen Weiß Junior"_s, u"weiss@example.org"_s}},
};

INSTANTIATE_TEST_SUITE_P(Entries, Resolve, testing::ValuesIn(resolveCases),
                         quelvor::test::RowName());

// One entry that must fail. Each string in inDescription has to occur in the error text; an empty
// list leaves the text unchecked.
struct FailCase
{
    const char* name;
    QString entry;
    qint32 number;
    QStringList inDescription;
};
QUELVOR_ROW_PRINTER(FailCase)

class ResolveFails : public testing::TestWithParam<FailCase>
{
};

TEST_P(ResolveFails, RaisesWithTheCause)
{
    const FailCase& c = GetParam();
    const Error e = errorOf([&] { resolver().resolve(c.entry, nullptr); });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    // The send dialog marks the failing entry from it.
    EXPECT_EQ(e.entry(), quelvor::trimSpaces(c.entry));
    // Only pieces are compared, so the wording around them may change without touching the table.
    for (const QString& part : c.inDescription)
        EXPECT_TRUE(e.description().contains(part))
            << qPrintable(e.description()) << " lacks " << qPrintable(part);
}

// A contact with no address counts as unknown, but Bruno is found and then rejected for his
// malformed address, hence the different number. "JO" equals both nicknames only when case is
// ignored, so neither wins. Control characters are refused even at the end of an address, not
// trimmed like blanks, and the description shows them escaped, U+001B as \x1b.
const FailCase failCases[] = {
    {"Unknown", u"Unbekannt"_s, err::MapiUnknownRecipient, {u"Unbekannter Empfänger: Unbekannt"_s}},
    {"ContactWithoutEmailDoesNotCount", u"Lehmann"_s, err::MapiUnknownRecipient, {u"Lehmann"_s}},
    {"BrokenAddressIsNotAName", u"meier@"_s, err::MapiUnknownRecipient, {u"meier@"_s}},
    {"AmbiguousExact",
     u"Schulz"_s,
     err::MapiAmbiguousRecipient,
     {u"Schulz"_s, u"Eva Schulz <eva.schulz@example.com>"_s,
      u"Peter Schulz <peter.schulz@example.com>"_s}},
    {"AmbiguousIgnoringCase",
     u"JO"_s,
     err::MapiAmbiguousRecipient,
     {u"Jo Berg <jo@berg.example>"_s, u"Joachim Bergmann <joachim@bergmann.example>"_s}},
    {"AmbiguousPartial",
     u"chul"_s,
     err::MapiAmbiguousRecipient,
     {u"Eva Schulz"_s, u"Peter Schulz"_s}},
    {"LineBreakInName", u"Meier\r\nSchulz"_s, err::MapiInvalidRecips, {u"Meier\\r\\nSchulz"_s}},
    {"LineBreakAfterAddress",
     u"a@example.com\r\n"_s,
     err::MapiInvalidRecips,
     {u"a@example.com\\r\\n"_s}},
    {"ControlCharacterInName", u"Mei\u001Ber"_s, err::MapiInvalidRecips, {u"Mei\\x1ber"_s}},
    {"InvalidAddressInBook",
     u"Bruno Kaputt"_s,
     err::MapiInvalidRecips,
     {u"Bruno Kaputt"_s, u"bruno at example"_s}},
    {"EmptyEntry", u"  "_s, err::MapiInvalidRecips, {}},
};

INSTANTIATE_TEST_SUITE_P(Entries, ResolveFails, testing::ValuesIn(failCases),
                         quelvor::test::RowName());

TEST(ResolveWithChooser, UserPicksOneOfTheCandidates)
{
    // Index 1 is the second candidate. The list holds Eva and then Peter, as in the book, so Peter
    // is expected.
    FakeUi ui(1);
    EXPECT_EQ(resolver().resolve(u" Schulz "_s, &ui), PeterSchulz);
    EXPECT_EQ(ui.calls, 1);
    // The chooser sees the entry already trimmed, not " Schulz " as typed.
    EXPECT_EQ(ui.askedEntry, u"Schulz"_s);
    // The order matters as much as the content, because the answer is an index into this list.
    EXPECT_EQ(ui.askedCandidates, (QList<Mailbox>{EvaSchulz, PeterSchulz}));
}

TEST(ResolveWithChooser, CancelRaisesUserAbort)
{
    // Cancelling must be distinguishable from an unknown or ambiguous name, so it has an error
    // number of its own.
    FakeUi ui(std::nullopt);
    const Error e = errorOf([&] { resolver().resolve(u"Schulz"_s, &ui); });
    EXPECT_EQ(e.number(), err::MapiUserAbort);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
}

TEST(ResolveWithChooser, NotAskedForUniqueOrUnknownNames)
{
    // 0 would be a usable answer if the question came, so only the call count shows that it did
    // not. One FakeUi serves both lookups and the count covers both.
    FakeUi ui(0);
    EXPECT_EQ(resolver().resolve(u"Meier"_s, &ui), Meier);
    EXPECT_THROW(resolver().resolve(u"Unbekannt"_s, &ui), Error);
    EXPECT_EQ(ui.calls, 0);
}

TEST(ResolveWithChooser, PickOutsideTheCandidatesIsAFailure)
{
    // Schulz has two candidates, so only 0 and 1 are valid picks; 5 has to end in an error instead
    // of an access past the list.
    FakeUi ui(5);
    EXPECT_EQ(errorOf([&] { resolver().resolve(u"Schulz"_s, &ui); }).number(), err::MapiFailure);
}

// Resolves without a chooser, so a second Meier, Müller or Schulz in the example book makes this
// test fail. The addresses differ from those in Book above.
TEST(ResolveExampleBook, ExampleNamesAreUnique)
{
    const NameResolver r(AddressBook::load(QStringLiteral(QUELVOR_EXAMPLES_DIR "/Adressbuch.vcf")));
    EXPECT_EQ(r.resolve(u"Meier"_s, nullptr).address, u"hans.meier@example.com"_s);
    EXPECT_EQ(r.resolve(u"Müller"_s, nullptr).address, u"juergen.mueller@example.org"_s);
    EXPECT_EQ(r.resolve(u"Schulz"_s, nullptr).address, u"eva.schulz@example.com"_s);
}

// A way to get a book, and whether the error for an unknown name should mention that none is set.
struct NoBookCase
{
    const char* name;
    // A function and not a finished book, so that loading happens inside the running test and not
    // while the table is initialised.
    std::function<AddressBook()> book;
    bool saysNoBook;
};
QUELVOR_ROW_PRINTER(NoBookCase)

class UnknownName : public testing::TestWithParam<NoBookCase>
{
};

// Without a book every name is unknown; the description says why, so that the user looks
// at the settings instead of the spelling.
TEST_P(UnknownName, SaysWhenNoBookIsSet)
{
    const NoBookCase& c = GetParam();
    const NameResolver r(c.book());
    const Error e = quelvor::test::errorOf([&] { r.resolve(u" Niemand "_s, nullptr); });
    EXPECT_EQ(e.number(), err::MapiUnknownRecipient);
    EXPECT_EQ(e.entry(), u"Niemand"_s);
    // Compared with a bool to check both directions: the hint must appear without a book and must
    // be absent with one.
    EXPECT_EQ(e.description().contains(u"Niemand (kein Adressbuch eingestellt)"_s), c.saysNoBook)
        << qPrintable(e.description());
    // An address needs no lookup, so it resolves even where no name can.
    EXPECT_EQ(r.resolve(u"a@example.org"_s, nullptr).address, u"a@example.org"_s);
}

// An empty path counts as no book set. An empty folder is a book that was set and merely has no
// contacts, so the hint must not appear.
const NoBookCase noBookCases[] = {
    {"NoBook", [] { return AddressBook(); }, true},
    {"EmptyPath", [] { return AddressBook::load(QString()); }, true},
    {"BookWithoutThatName", [] { return AddressBook(AddressBook::parse(Book)); }, false},
    {"EmptyFolder",
     [] {
         // Static, so the folder outlives this call and is still there while the returned book is
         // in use.
         static quelvor::test::TempDir dir;
         return AddressBook::load(dir.path());
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Books, UnknownName, testing::ValuesIn(noBookCases),
                         quelvor::test::RowName());

// Short needles have no three-character piece to look up; they are looked for in every
// contact, unless no key holds them at all.
TEST(ResolveShortPieces, OneAndTwoCharactersLikeAnyOther)
{
    // "ß" occurs in this name alone, "ns" only in Hans, and "oT" finds Otto because case is
    // ignored for short needles too. "q" is in no key; "zq" fails as a pair although z occurs in
    // Schulz. "e" is in several contacts and therefore ambiguous.
    const Mailbox weiss{u"Jürgen Weiß Junior"_s, u"weiss@example.org"_s};
    EXPECT_EQ(resolver().resolve(u"ß"_s, nullptr), weiss);
    EXPECT_EQ(resolver().resolve(u"ns"_s, nullptr), Meier);
    EXPECT_EQ(resolver().resolve(u"oT"_s, nullptr).address, u"otto@example.net"_s);
    EXPECT_EQ(quelvor::test::errorOf([] { resolver().resolve(u"q"_s, nullptr); }).number(),
              err::MapiUnknownRecipient);
    EXPECT_EQ(quelvor::test::errorOf([] { resolver().resolve(u"zq"_s, nullptr); }).number(),
              err::MapiUnknownRecipient);
    EXPECT_EQ(quelvor::test::errorOf([] { resolver().resolve(u"e"_s, nullptr); }).number(),
              err::MapiAmbiguousRecipient);
}

} // namespace
