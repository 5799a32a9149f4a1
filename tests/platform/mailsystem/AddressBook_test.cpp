/*
 * Checks how address book files become contacts and how unreadable ones are reported. Contacts are
 * flattened to one text line each, so the tables of files and of raw bytes can state their
 * expectations as plain lists. The byte cases go straight to AddressBook::parse, while the files
 * go through AddressBook::load, which also handles folders and raises the errors. A helper turns
 * such an error into a value for the tests to examine.
 */
#include "core/Error.h"
#include "platform/mailsystem/AddressBook.h"
#include "support/Cases.h"
#include "support/TempDir.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mapi::AddressBook;
using quelvor::test::TempDir;

namespace {

// One line per contact, so a failure shows every field side by side.
QString describe(const AddressBook::Contact& c)
{
    // The fields are full name, family, given, nicknames and addresses, and an empty one still
    // keeps its separators: "Hans Meier |  |  |  | m@x". Commas inside a value are not escaped, so
    // they look like the ones that join a list.
    return c.fullName + u" | "_s + c.family + u" | "_s + c.given + u" | "_s +
           c.nicknames.join(u',') + u" | "_s + c.emails.join(u',');
}

// Keeps the order of the contacts, so a table row fixes the order as well as the content.
QStringList describe(const QList<AddressBook::Contact>& contacts)
{
    QStringList lines;
    for (const auto& c : contacts)
        lines.append(describe(c));
    return lines;
}

// TEST_DATA_DIR has to be a string literal set by the build, because it is joined to the folder
// name by the preprocessor's literal concatenation.
QString fixture(const QString& name)
{
    return QStringLiteral(TEST_DATA_DIR "/addressbook/") + name;
}

struct FixtureCase
{
    const char* name;
    QString path;
    QStringList expected;
};
QUELVOR_ROW_PRINTER(FixtureCase)

class LoadFixture : public testing::TestWithParam<FixtureCase>
{
};

TEST_P(LoadFixture, ReadsEveryContact)
{
    const FixtureCase& c = GetParam();
    EXPECT_EQ(describe(AddressBook::load(fixture(c.path)).contacts()), c.expected);
}

// The last path is a folder: the cards in it come back as one list, in a fixed order. The order of
// addresses within a contact counts too, since they are joined as they come.
const FixtureCase fixtureCases[] = {
    {"Version21QuotedPrintableCharsets",
     u"v21_quoted_printable.vcf"_s,
     {u"Jürgen Müller | Müller | Jürgen |  | mueller@example.org,juergen@example.org"_s,
      u"Björn Straßer | Straßer | Björn |  | strasser@example.com"_s,
      u"Ana Šimon | Šimon | Ana |  | simon@example.com"_s,
      u"Hans Meier |  |  |  | hans.meier@example.com"_s}},
    {"Version30FoldedTypePref",
     u"v30_folded.vcf"_s,
     {u"Dr. Eva Schulz | Schulz | Eva | Evi,Schulzi, die Erste | "
      u"schulz@example.com,eva.schulz@example.com"_s,
      u"Karl Lehmann, Sohn | Lehmann; Sohn | Karl |  | lehmann@example.org"_s}},
    {"Version40Pref",
     u"v40_pref.vcf"_s,
     {u"Jürgen Ölmann | Ölmann | Jürgen |  | "
      u"home@oelmann.example,other@oelmann.example,work@oelmann.example"_s}},
    {"FolderOfVcfFiles",
     u"book"_s,
     {u"Hans Meier | Meier | Hans |  | meier@example.com"_s,
      u"Anna Müller | Müller | Anna |  | anna.mueller@example.org"_s}},
};

INSTANTIATE_TEST_SUITE_P(Files, LoadFixture, testing::ValuesIn(fixtureCases),
                         quelvor::test::RowName());

struct ParseCase
{
    const char* name;
    QByteArray bytes;
    QStringList expected;
};
QUELVOR_ROW_PRINTER(ParseCase)

class ParseCards : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseCards, ReadsEveryContact)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(describe(AddressBook::parse(c.bytes)), c.expected);
}

// The byte order mark has to be asked for, as the encoder writes none by default. With it the
// bytes start with FF FE, which tells the parser that this is UTF-16 and not a one-byte text.
QByteArray utf16le(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}

const ParseCase parseCases[] = {
    {"LowerCaseKeywordsLfOnly",
     "begin:vcard\nversion:3.0\nfn:Hans Meier\nemail:m@x\nend:vcard\n",
     {u"Hans Meier |  |  |  | m@x"_s}},
    {"Utf8ByteOrderMark",
     "\xEF\xBB\xBF"
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xC3\xBCller\r\nEMAIL:m@x\r\nEND:VCARD\r\n",
     {u"Müller |  |  |  | m@x"_s}},
    {"Utf16WithByteOrderMark",
     utf16le(u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Müller\r\nEMAIL:m@x\r\nEND:VCARD\r\n"_s),
     {u"Müller |  |  |  | m@x"_s}},
    {"Windows1252WithoutCharset",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xFCller\r\nEMAIL:m@x\r\nEND:VCARD\r\n",
     {u"Müller |  |  |  | m@x"_s}},
    {"SoftBreakInsideUtf8Sequence",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=\r\n"
     "=BCller\r\nEMAIL:m@x\r\nEND:VCARD\r\n",
     {u"Müller |  |  |  | m@x"_s}},
    {"CharsetThroughIconv",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-15:Euro \xA4\r\nEMAIL:m@x\r\nEND:VCARD\r\n",
     {u"Euro € |  |  |  | m@x"_s}},
    {"BrokenQuotedPrintableKept",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;QUOTED-PRINTABLE:a=ZZb=4\r\nEMAIL:m@x\r\nEND:VCARD\r\n",
     {u"a=ZZb=4 |  |  |  | m@x"_s}},
    {"EscapedNewlineInVersion30",
     "BEGIN:VCARD\nVERSION:3.0\nFN:a\\nb\\\\c\nEMAIL:m@x\nEND:VCARD\n",
     {u"a\nb\\c |  |  |  | m@x"_s}},
    {"BackslashKeptInVersion21",
     "BEGIN:VCARD\nVERSION:2.1\nFN:a\\nb\nN:x\\;y;z\nEMAIL:m@x\nEND:VCARD\n",
     {u"a\\nb | x;y | z |  | m@x"_s}},
    {"TextOutsideCardsIgnored",
     "FN:outside\nBEGIN:VCARD\nVERSION:3.0\nFN:in\nEND:VCARD\nEMAIL:outside@x\n",
     {u"in |  |  |  | "_s}},
    {"LastCardWithoutEnd",
     "BEGIN:VCARD\nVERSION:3.0\nFN:a\nEMAIL:a@x\nEND:VCARD\nBEGIN:VCARD\nFN:b\nEMAIL:b@x\n",
     {u"a |  |  |  | a@x"_s, u"b |  |  |  | b@x"_s}},
    {"EmbeddedAgentCardSkipped",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Chef\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n"
     "FN:Assistent\r\nEMAIL:assistent@x\r\nEND:VCARD\r\nEMAIL:chef@x\r\nEND:VCARD\r\n",
     {u"Chef |  |  |  | chef@x"_s}},
    {"ColonInsideQuotedParameter",
     "BEGIN:VCARD\nVERSION:4.0\nFN:a\nEMAIL;X-LABEL=\"a:b\";PREF=1:m@x\nEND:VCARD\n",
     {u"a |  |  |  | m@x"_s}},
    {"EmptyLinesAndEmptyEmailSkipped",
     "BEGIN:VCARD\r\n\r\nVERSION:3.0\r\nFN:a\r\nEMAIL:\r\nEMAIL: m@x \r\nEND:VCARD\r\n",
     {u"a |  |  |  | m@x"_s}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, ParseCards, testing::ValuesIn(parseCases),
                         quelvor::test::RowName());

// Gives the caught error back as a value, so a test can look at number, source and text.
Error loadError(const QString& path)
{
    try {
        AddressBook::load(path);
    } catch (const Error& e) {
        return e;
    }
    // ASSERT macros and FAIL need a void function, so the failure is recorded and the function
    // goes on. The error returned then has number 0, which does not match the expected MapiFailure
    // either.
    ADD_FAILURE() << "no error for " << qPrintable(path);
    return Error(0, {}, {});
}

// No path means no address book, which is not an error, unlike a path that leads nowhere.
TEST(AddressBookLoad, EmptyPathIsAnEmptyBook)
{
    EXPECT_TRUE(AddressBook::load(QString()).contacts().isEmpty());
}

// A folder may hold no cards at all, whereas a single file without a card is an error.
TEST(AddressBookLoad, EmptyFolderIsAnEmptyBook)
{
    TempDir dir;
    EXPECT_TRUE(AddressBook::load(dir.path()).contacts().isEmpty());
}

// The description has to carry the full path, so that the user can see which setting or file is
// meant.
TEST(AddressBookLoad, MissingPathNamesThePath)
{
    TempDir dir;
    const QString path = dir.file(u"fehlt.vcf"_s);
    const Error e = loadError(path);
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(u"Adressbuch "_s + path + u" nicht lesbar"_s))
        << qPrintable(e.description());
}

TEST(AddressBookLoad, PathUnderARegularFileFails)
{
    TempDir dir;
    const QString file = dir.write(u"datei"_s, "x");
    // The parent is a file and not a folder, which the system reports differently from a missing
    // name (ENOTDIR, not ENOENT); both must end in the same error number.
    EXPECT_EQ(loadError(file + u"/book.vcf"_s).number(), quelvor::err::MapiFailure);
}

// The file can be read but holds no card. Taking it as an empty book would hide a wrongly chosen
// file, so the text has to say what is missing.
TEST(AddressBookLoad, FileWithoutAnyCardFails)
{
    const Error e = loadError(fixture(u"not_a_vcard.vcf"_s));
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"keine vCard"_s)) << qPrintable(e.description());
}

// Ties the example file to the parser: a change of its encoding that garbles the umlaut fails
// here. Other families in the file may change freely.
TEST(AddressBookLoad, ExampleBookReadsUmlauts)
{
    const AddressBook book =
        AddressBook::load(QStringLiteral(QUELVOR_EXAMPLES_DIR "/Adressbuch.vcf"));
    QStringList families;
    for (const auto& c : book.contacts())
        families.append(c.family);
    EXPECT_TRUE(families.contains(u"Müller"_s)) << qPrintable(families.join(u','));
}

} // namespace
