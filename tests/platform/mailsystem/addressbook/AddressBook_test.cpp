/*
 * Checks the reading of vCard address books from files, folders and raw bytes, and the refusal of
 * what cannot be read. Contacts are flattened into one text line each, so the tables hold their
 * expected results as plain strings. One table reads fixture files through load, another hands
 * bytes to parse, and a third lays FIFOs, sockets, links or missing paths and expects an error
 * with path and reason. Loads that might never return run under a time limit that ends the
 * program.
 */
#include "core/Error.h"
#include "platform/mailsystem/addressbook/AddressBook.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Hangs.h"
#include "support/TempDir.h"
#include "support/Utf16.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::addressbook::AddressBook;
using quelvor::test::errorOf;
using quelvor::test::TempDir;
using quelvor::test::utf16;

namespace {

// One line per contact, so a failure shows every field side by side.
QString describe(const AddressBook::Contact& c)
{
    // The order is full name, family, given, nicknames, addresses. Empty fields keep their
    // separators, so a contact with just a name and an address shows three gaps. A comma inside a
    // nickname looks the same as one between two nicknames.
    return c.fullName + u" | "_s + c.family + u" | "_s + c.given + u" | "_s +
           c.nicknames.join(u',') + u" | "_s + c.emails.join(u',');
}

// Keeps the order of the contacts, so comparing two such lists checks the order as well.
QStringList describe(const QList<AddressBook::Contact>& contacts)
{
    QStringList lines;
    for (const auto& c : contacts)
        lines.append(describe(c));
    return lines;
}

QString fixture(const QString& name)
{
    // The macro and the literal are pasted together at compile time, so TEST_DATA_DIR has to be a
    // string literal.
    return QStringLiteral(TEST_DATA_DIR "/addressbook/") + name;
}

struct FixtureCase
{
    const char* name;
    // Relative to the fixture folder; it may name a folder as well as a file.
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

// Order counts within a row, for the contacts and for the addresses of a contact. The last row
// loads a folder and expects the contacts found there in one list.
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
    // A plain literal ends at its first NUL when it becomes a QByteArray. The UTF-16 row therefore
    // goes through the utf16 helper, as every ASCII character has a zero byte there.
    QByteArray bytes;
    QStringList expected;
};
QUELVOR_ROW_PRINTER(ParseCase)

class ParseCards : public testing::TestWithParam<ParseCase>
{
};

// Some rows are about where a card begins and ends: lines outside a card are ignored, a last card
// without END still counts, and a card embedded under AGENT is skipped without its fields ending
// up in the outer one.
TEST_P(ParseCards, ReadsEveryContact)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(describe(AddressBook::parse(c.bytes)), c.expected);
}

// The version decides about escapes: in 3.0 a backslash and n become a line break, in 2.1 they
// stay, while an escaped semicolon still does not split a name. Quoted-printable lines are joined
// before the charset is decoded, so =C3 at a line end and =BC on the next give one ü. Faulty
// sequences such as =ZZ stay as text. Without a charset, a byte FC that is not valid UTF-8 is read
// as ü from Windows-1252.
const ParseCase parseCases[] = {
    {"LowerCaseKeywordsLfOnly",
     "begin:vcard\nversion:3.0\nfn:Hans Meier\nemail:m@x\nend:vcard\n",
     {u"Hans Meier |  |  |  | m@x"_s}},
    {"Utf8ByteOrderMark",
     "\xEF\xBB\xBF"
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xC3\xBCller\r\nEMAIL:m@x\r\nEND:VCARD\r\n",
     {u"Müller |  |  |  | m@x"_s}},
    {"Utf16WithByteOrderMark",
     utf16(u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Müller\r\nEMAIL:m@x\r\nEND:VCARD\r\n"_s, false),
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
    // Values of plain ASCII are split and trimmed without being decoded first: the same
    // result as for any other value.
    {"PlainValuesSplitAndTrimmed",
     "BEGIN:VCARD\nVERSION:3.0\nN: Meier \t; Hans ;Dr.\nNICKNAME: a ,, b ,\n"
     "FN:\t Hans Meier \x0b\nEMAIL: m@x \f\nEND:VCARD\n"
     "BEGIN:VCARD\nN:Solo\nEMAIL:s@x\nEND:VCARD\n",
     {u"Hans Meier | Meier | Hans | a,b | m@x"_s, u"Solo | Solo |  |  | s@x"_s}},
    {"EscapeAfterEightPlainBytes",
     "BEGIN:VCARD\nVERSION:3.0\nFN:abcdefghij\\,k\\nl\nN:abcdefgh\\;x;y\nEMAIL:m@x\nEND:VCARD\n",
     {u"abcdefghij,k\nl | abcdefgh;x | y |  | m@x"_s}},
    {"QuotedPrintableBackslashStillEscapes",
     "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE:a=5C;b;c\nFN;QUOTED-PRINTABLE:A=20B\n"
     "EMAIL:m@x\nEND:VCARD\n",
     {u"A B | a;b | c |  | m@x"_s}},
    {"NonBreakingSpaceTrimmed",
     "BEGIN:VCARD\nVERSION:3.0\nFN:\xC2\xA0Hans\xC2\xA0\nEMAIL:m@x\nEND:VCARD\n",
     {u"Hans |  |  |  | m@x"_s}},
    {"PlainAsciiThroughIconv",
     "BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-15: Euro \nEMAIL:m@x\nEND:VCARD\n",
     {u"Euro |  |  |  | m@x"_s}},
    {"EmptyLinesAndEmptyEmailSkipped",
     "BEGIN:VCARD\r\n\r\nVERSION:3.0\r\nFN:a\r\nEMAIL:\r\nEMAIL: m@x \r\nEND:VCARD\r\n",
     {u"a |  |  |  | m@x"_s}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, ParseCards, testing::ValuesIn(parseCases),
                         quelvor::test::RowName());

// No path means that no book is configured, which is not an error.
TEST(AddressBookLoad, EmptyPathIsAnEmptyBook)
{
    EXPECT_TRUE(AddressBook::load(QString()).contacts().isEmpty());
}

// A folder without cards is accepted, unlike a file without cards, which is refused below.
TEST(AddressBookLoad, EmptyFolderIsAnEmptyBook)
{
    TempDir dir;
    EXPECT_TRUE(AddressBook::load(dir.path()).contacts().isEmpty());
}

TEST(AddressBookLoad, MissingPathNamesThePath)
{
    TempDir dir;
    const QString path = dir.file(u"fehlt.vcf"_s);
    const Error e = errorOf([&] { AddressBook::load(path); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(u"Adressbuch "_s + path + u" nicht lesbar"_s))
        << qPrintable(e.description());
}

// Here the parent exists but is a regular file, which is a different failure of the system than a
// missing name.
TEST(AddressBookLoad, PathUnderARegularFileFails)
{
    TempDir dir;
    const QString file = dir.write(u"datei"_s, "x");
    EXPECT_EQ(errorOf([&] { AddressBook::load(file + u"/book.vcf"_s); }).number(),
              quelvor::err::MapiFailure);
}

// Treating such a file as an empty book would hide a wrong path in the settings.
TEST(AddressBookLoad, FileWithoutAnyCardFails)
{
    const Error e = errorOf([&] { AddressBook::load(fixture(u"not_a_vcard.vcf"_s)); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"keine vCard"_s)) << qPrintable(e.description());
}

// Looks for one family name instead of the whole content, so the example book can grow without
// breaking the test.
TEST(AddressBookLoad, ExampleBookReadsUmlauts)
{
    const AddressBook book =
        AddressBook::load(QStringLiteral(QUELVOR_EXAMPLES_DIR "/Adressbuch.vcf"));
    QStringList families;
    for (const auto& c : book.contacts())
        families.append(c.family);
    EXPECT_TRUE(families.contains(u"Müller"_s)) << qPrintable(families.join(u','));
}

// A valid card for the good file beside a bad one, so that an error can only come from the bad
// one.
const QByteArray Card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hans Meier\r\nEMAIL:h@x\r\nEND:VCARD\r\n";

// Fails the test and ends the program when loading has not returned in time: reading a FIFO
// without a writer, or a device, would never end.
Error loadErrorWithinAMinute(const QString& path)
{
    // Kept in a variable, because the guard gets a bare pointer that must stay valid for the whole
    // call.
    const std::string what = "loading " + path.toStdString();
    return errorOf(
        [&] { quelvor::test::withinAMinute(what.c_str(), [&] { AddressBook::load(path); }); });
}

QString fifo(const TempDir& dir, const QString& name)
{
    QString path = dir.file(name);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The mode lets the
    // owner read, so a refusal is down to the kind of file and not to its permissions.
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

// A Unix socket file of that name in the folder: bound, then closed, so that nothing listens
// on it; the file stays and is a socket all the same.
QString socketFile(const TempDir& dir, const QString& name)
{
    QString path = dir.file(name);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The path must leave room for the closing NUL, hence less than and not equal. A long
    // temporary folder name can make this fail.
    EXPECT_LT(size_t(native.size()), sizeof address.sun_path);
    // Copies at most one byte less than the field holds; the rest is zero from the initialisation
    // and ends the string.
    std::copy_n(native.constData(), std::min(size_t(native.size()), sizeof address.sun_path - 1),
                address.sun_path);
    // bind is what creates the socket file.
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    return path;
}

struct RefusedCase
{
    const char* name;
    // Lays what the book path names into the folder and returns the path.
    std::function<QString(const TempDir&)> lay;
    // Part of the German text that follows the path.
    QString reason;  // in the description
    QString namedAs; // a part of the file the description names; empty: the path itself
};
QUELVOR_ROW_PRINTER(RefusedCase)

class RefusedAtOnce : public testing::TestWithParam<RefusedCase>
{
};

// Anything but a regular file (or a folder of them) is refused before a byte is read, with
// the path and the reason in German; the session control names itself as the error leaves.
TEST_P(RefusedAtOnce, WithThePathAndTheReason)
{
    const RefusedCase& c = GetParam();
    TempDir dir;
    // The row can only build its files now, because the temporary folder exists from the line
    // above on. That is why the table holds functions and not paths.
    const QString path = c.lay(dir);
    const Error e = loadErrorWithinAMinute(path);
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString());
    // For a folder the error must name the file at fault: the row that loads buch expects
    // buch/b.vcf in the text.
    const QString named = c.namedAs.isEmpty() ? path : dir.file(c.namedAs);
    EXPECT_TRUE(e.description().contains(u"Adressbuch "_s + named + u" nicht lesbar: "_s))
        << qPrintable(e.description());
    EXPECT_TRUE(e.description().contains(c.reason)) << qPrintable(e.description());
    // Qt's English texts never reach the user.
    for (const char* english : {"No such file", "Permission denied", "Is a directory", "device"})
        EXPECT_FALSE(e.description().contains(QLatin1StringView(english)))
            << qPrintable(e.description());
}

// The folder rows put a readable a.vcf beside a bad b.vcf: one bad entry fails the whole book and
// is not passed over. A missing file and a missing folder have texts of their own.
const RefusedCase refusedCases[] = {
    {"Fifo", [](const TempDir& d) { return fifo(d, u"buch.vcf"_s); }, u"FIFO"_s, {}},
    {"DeviceWithoutEnd", [](const TempDir&) { return u"/dev/zero"_s; }, u"Gerät"_s, {}},
    {"Socket", [](const TempDir& d) { return socketFile(d, u"s.vcf"_s); }, u"Ist ein Socket"_s, {}},
    {"SymbolicLinkToAFifo",
     [](const TempDir& d) {
         // Loading goes through the link, but the reason must be that of its target.
         QFile::link(fifo(d, u"echt"_s), d.file(u"buch.vcf"_s));
         return d.file(u"buch.vcf"_s);
     },
     u"FIFO"_s,
     {}},
    {"FifoInTheFolder",
     [](const TempDir& d) {
         // Written first, as mkfifo does not create the folder it needs.
         d.write(u"buch/a.vcf"_s, Card);
         fifo(d, u"buch/b.vcf"_s);
         return d.file(u"buch"_s);
     },
     u"FIFO"_s, u"buch/b.vcf"_s},
    {"DanglingLinkInTheFolder",
     [](const TempDir& d) {
         d.write(u"buch/a.vcf"_s, Card);
         // The target weg.vcf is never created. The error names the link, which is the entry in
         // the folder, and not the target.
         QFile::link(d.file(u"weg.vcf"_s), d.file(u"buch/b.vcf"_s));
         return d.file(u"buch"_s);
     },
     u"Datei nicht gefunden (Datei oder Verzeichnis nicht vorhanden)"_s, u"buch/b.vcf"_s},
    {"MissingFile",
     [](const TempDir& d) { return d.file(u"fehlt.vcf"_s); },
     u"Datei nicht gefunden (Datei oder Verzeichnis nicht vorhanden)"_s,
     {}},
    {"MissingFolder",
     [](const TempDir& d) { return d.file(u"fehlt/buch.vcf"_s); },
     u"Pfad nicht gefunden"_s,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Paths, RefusedAtOnce, testing::ValuesIn(refusedCases),
                         quelvor::test::RowName());

// The counterpart to the link to a FIFO: what counts is the file a link leads to, not the link
// itself.
TEST(AddressBookLoad, SymbolicLinkToARegularFileIsRead)
{
    TempDir dir;
    QFile::link(dir.write(u"echt.vcf"_s, Card), dir.file(u"buch.vcf"_s));
    EXPECT_EQ(describe(AddressBook::load(dir.file(u"buch.vcf"_s)).contacts()),
              QStringList{u"Hans Meier |  |  |  | h@x"_s});
}

// Puts name and address in as they are, so they must not hold characters that a vCard escapes,
// such as a backslash or a semicolon.
QByteArray cardOf(const char* name, const char* address)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + name + "\r\nEMAIL:" + address +
           "\r\nEND:VCARD\r\n";
}

// khard and vdirsyncer keep one folder per book under a common parent: the parent's own files
// come first, then each book folder by name, one level deep. Hidden folders (a tool's data),
// deeper folders and links to folders, in the tree or out of it, are not read.
TEST(AddressBookLoad, ParentFolderReadsTheBookFoldersUnderIt)
{
    // A second folder tree, so that one of the links leads out of the book's own tree.
    TempDir outside;
    outside.write(u"fremd/x.vcf"_s, cardOf("Fremd", "fremd@example.org"));
    TempDir dir;
    dir.write(u"buecher/privat/a.vcf"_s, cardOf("Anna Privat", "anna@example.org"));
    dir.write(u"buecher/privat/b.vcf"_s, cardOf("Bernd Privat", "bernd@example.org"));
    dir.write(u"buecher/arbeit/c.vcf"_s, cardOf("Clara Arbeit", "clara@example.com"));
    // Holds a valid card, so its absence from the result shows that the file name decides and not
    // the content.
    dir.write(u"buecher/arbeit/notiz.txt"_s, cardOf("Kein Buch", "txt@example.org"));
    dir.write(u"buecher/oben.vcf"_s, cardOf("Oben", "oben@example.org"));
    dir.write(u"buecher/arbeit/alt/d.vcf"_s, cardOf("Zu Tief", "tief@example.org"));
    dir.write(u"buecher/.status/e.vcf"_s, cardOf("Versteckt", "hidden@example.org"));
    // A book folder without files adds nothing and must not cause an error.
    ASSERT_TRUE(QDir().mkpath(dir.file(u"buecher/leer"_s)));
    // If links to folders were followed, Anna and Bernd would appear twice.
    ASSERT_TRUE(QFile::link(dir.file(u"buecher/privat"_s), dir.file(u"buecher/zweimal"_s)));
    ASSERT_TRUE(QFile::link(outside.file(u"fremd"_s), dir.file(u"buecher/hinaus"_s)));
    // Oben comes from the parent's own file and is first; arbeit then precedes privat by name,
    // although privat was written earlier.
    EXPECT_EQ(describe(AddressBook::load(dir.file(u"buecher"_s)).contacts()),
              (QStringList{u"Oben |  |  |  | oben@example.org"_s,
                           u"Clara Arbeit |  |  |  | clara@example.com"_s,
                           u"Anna Privat |  |  |  | anna@example.org"_s,
                           u"Bernd Privat |  |  |  | bernd@example.org"_s}));
}

// The rule for special files holds one level down too, and the error gives the full path of the
// file, not that of the parent.
TEST(AddressBookLoad, FifoInABookFolderIsRefusedByName)
{
    TempDir dir;
    dir.write(u"buecher/privat/a.vcf"_s, Card);
    const QString bad = fifo(dir, u"buecher/privat/b.vcf"_s);
    const Error e = loadErrorWithinAMinute(dir.file(u"buecher"_s));
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Adressbuch "_s + bad + u" nicht lesbar: "_s))
        << qPrintable(e.description());
}

TEST(AddressBookLoad, UnreadableBookFolderIsRefusedByName)
{
    // Permissions do not stop root, so the load would succeed and the test would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    TempDir dir;
    dir.write(u"buecher/privat/a.vcf"_s, Card);
    const QString privat = dir.file(u"buecher/privat"_s);
    // Without the read permission the folder cannot be listed. It must be reported, as skipping it
    // would silently lose the contacts in it.
    QFile::setPermissions(privat, QFileDevice::WriteOwner);
    const Error e = loadErrorWithinAMinute(dir.file(u"buecher"_s));
    // Put back before the checks, so that the temporary folder can be removed with what is in it.
    QFile::setPermissions(privat,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(e.description().contains(u"Adressbuch "_s + privat + u" nicht lesbar"_s))
        << qPrintable(e.description());
}

TEST(AddressBookLoad, UnreadableFileSaysAccessDenied)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const QString path = dir.write(u"buch.vcf"_s, Card);
    // Needs no undoing: deleting a file depends on the permissions of its folder.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    const Error e = loadErrorWithinAMinute(path);
    EXPECT_TRUE(e.description().contains(u"Zugriff verweigert"_s)) << qPrintable(e.description());
}

// isSet tells "no book configured" from "a book without contacts". A default book and an empty
// path are not set, while an empty folder and an explicitly given empty list are.
TEST(AddressBookLoad, WhetherABookIsSet)
{
    TempDir dir;
    EXPECT_FALSE(AddressBook().isSet());
    EXPECT_FALSE(AddressBook::load(QString()).isSet());
    EXPECT_TRUE(AddressBook::load(dir.path()).isSet()); // a folder without cards
    EXPECT_TRUE(AddressBook(QList<AddressBook::Contact>{}).isSet());
}

// The constructor neither drops nor sorts: a contact with all fields empty keeps its place in the
// middle. The Deseret letter takes two UTF-16 units and must come back whole.
TEST(AddressBookLoad, ContactsComeBackAsGiven)
{
    const QList<AddressBook::Contact> given{
        {u"Jürgen Weiß"_s, u"Weiß"_s, u"Jürgen"_s, {u"Jü"_s, u"JW"_s}, {u"a@x"_s, u"b@x"_s}},
        {QString(), QString(), QString(), {}, {}},
        {u"𐐀 Deseret"_s, QString(), QString(), {}, {u"d@x"_s}},
    };
    EXPECT_EQ(describe(AddressBook(given).contacts()), describe(given));
}

} // namespace
