/*
 * Checks how values are looked up in an INI file, always on real files: each test fills a
 * temporary folder of its own and asks for a value, the key names or the file that would be read.
 * A table of rows covers the rules for sections, keys, quotes, encodings and cut values. Further
 * tests cover missing and oddly cased files, UTF-16 and the limit of MaxProfileBytes. The default
 * is "?", which no file here contains as a value, so a key that was not found cannot pass for one
 * that was.
 */
#include "platform/profile/ProfileReader.h"
#include "support/Cases.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Utf16.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::profile::findCaseInsensitive;
using quelvor::profile::readableFile;
using quelvor::profile::readKeyNames;
using quelvor::profile::readProfileString;
using quelvor::test::nameKey;
using quelvor::test::TempDir;
using quelvor::test::utf16;

namespace {

struct ReadCase
{
    const char* name;
    // Bytes and not text, so that a row can fix the encoding. A plain literal ends at its first
    // zero byte, which is why UTF-16 has tests of its own below.
    QByteArray content;
    QString section;
    QString key;
    QString expected;
    // Counts UTF-16 units including the terminating zero: 250 leaves room for 249 characters, and
    // 1 for none, so that even the default is cut to nothing.
    qsizetype size = 250;
};
QUELVOR_ROW_PRINTER(ReadCase)

const QString Default = u"?"_s;

class ReadProfileString : public testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadProfileString, DeliversValueOrDefault)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    const QString path = dir.write(u"QUELVOR.INI"_s, c.content);
    EXPECT_EQ(readProfileString(c.section, c.key, Default, c.size, path), c.expected);
}

// Longer than the 249 characters that fit. In the row with the surrogate pair, 248 x and the two
// halves make 250 units; the cut at 249 would split the pair, so the character is dropped whole
// and 248 x remain.
const QString Long300 = QString(300, u'x');

// Sections of the same name count as one, searched from the top, and the first match wins. Bytes
// that are not valid UTF-8 are read as Windows-1252: FC DF 80 gives the same "üß€" as the longer
// UTF-8 sequence in the next row. An empty value is a found value and does not give the default. A
// header without its closing bracket does not end the section before it.
const ReadCase readCases[] = {
    {"Plain", "[Main]\nInputDat=C:\\job.txt\n", u"Main"_s, u"InputDat"_s, u"C:\\job.txt"_s},
    {"SectionAndKeyCaseIgnored", "[mAIN]\ninputdat=a\n", u"Main"_s, u"INPUTDAT"_s, u"a"_s},
    {"BlanksAroundKeyAndValueTrimmed", "  [ Main ]  \n \t InputDat \t=\t  a b \t \n", u"Main"_s,
     u"InputDat"_s, u"a b"_s},
    {"DoubleQuotesRemoved", "[Main]\nk=\" a \"\n", u"Main"_s, u"k"_s, u" a "_s},
    {"SingleQuotesRemoved", "[Main]\nk='a'\n", u"Main"_s, u"k"_s, u"a"_s},
    {"MixedQuotesKept", "[Main]\nk=\"a'\n", u"Main"_s, u"k"_s, u"\"a'"_s},
    {"OnlyOnePairOfQuotesRemoved", "[Main]\nk=\"\"a\"\"\n", u"Main"_s, u"k"_s, u"\"a\""_s},
    {"LoneQuoteKept", "[Main]\nk=\"\n", u"Main"_s, u"k"_s, u"\""_s},
    {"CommentLineIgnored", "[Main]\n  ;k=commented\nk=real\n", u"Main"_s, u"k"_s, u"real"_s},
    {"CommentedSectionIgnored", ";[Main]\nk=outside\n[Main]\n", u"Main"_s, u"k"_s, Default},
    {"FirstKeyWins", "[Main]\nk=first\nK=second\n", u"Main"_s, u"k"_s, u"first"_s},
    {"RepeatedSectionFirstWins", "[Main]\nk=first\n[Other]\nk=other\n[main]\nk=second\n", u"Main"_s,
     u"k"_s, u"first"_s},
    {"RepeatedSectionSearched", "[Main]\na=1\n[Other]\nk=other\n[MAIN]\nk=second\n", u"Main"_s,
     u"k"_s, u"second"_s},
    {"CrLfLineEnds", "[Main]\r\nk=value\r\nj=next\r\n", u"Main"_s, u"k"_s, u"value"_s},
    {"LastLineWithoutLineEnd", "[Main]\r\nk=value", u"Main"_s, u"k"_s, u"value"_s},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF[Main]\nk=v\n", u"Main"_s, u"k"_s, u"v"_s},
    {"Windows1252Line", "[Main]\nk=Gr\xFC\xDF\x80\n", u"Main"_s, u"k"_s, u"Grüß€"_s},
    {"Utf8Line", "[Main]\nk=Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\n", u"Main"_s, u"k"_s, u"Grüß€"_s},
    {"Utf8KeyAndSection", "[M\xC3\xBCnchen]\nSch\xC3\xBCssel=x\n", u"MÜNCHEN"_s, u"schüssel"_s,
     u"x"_s},
    {"LongValueCut", "[Main]\nk=" + Long300.toLatin1() + "\n", u"Main"_s, u"k"_s,
     Long300.left(249)},
    {"CutKeepsSurrogatePairWhole", "[Main]\nk=" + QByteArray(248, 'x') + "\xF0\x9F\x98\x80\n",
     u"Main"_s, u"k"_s, QString(248, u'x')},
    {"SmallBufferCutsDefault", "", u"Main"_s, u"k"_s, u""_s, 1},
    {"MissingSection", "[Other]\nk=v\n", u"Main"_s, u"k"_s, Default},
    {"MissingKey", "[Main]\nj=v\n", u"Main"_s, u"k"_s, Default},
    {"KeyBeforeAnySection", "k=v\n[Main]\n", u"Main"_s, u"k"_s, Default},
    {"KeyInNextSectionNotFound", "[Main]\n[Other]\nk=v\n", u"Main"_s, u"k"_s, Default},
    {"EmptyValueNotDefault", "[Main]\nInputDat=\n", u"Main"_s, u"InputDat"_s, u""_s},
    {"BlankValueNotDefault", "[Main]\nInputDat=  \t\n", u"Main"_s, u"InputDat"_s, u""_s},
    {"EqualsAndSemicolonInValueKept", "[Main]\nk = a=b;c ; d\n", u"Main"_s, u"k"_s, u"a=b;c ; d"_s},
    {"LineWithoutEqualsIgnored", "[Main]\nk\nk=v\n", u"Main"_s, u"k"_s, u"v"_s},
    {"HeaderWithoutCloseIsNoSection", "[Main]\n[Other\nk=v\n", u"Main"_s, u"k"_s, u"v"_s},
};

INSTANTIATE_TEST_SUITE_P(Rules, ReadProfileString, testing::ValuesIn(readCases),
                         quelvor::test::RowName());

TEST(ReadProfileStringFile, MissingFileGivesDefault)
{
    TempDir dir;
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, dir.file(u"QUELVOR.INI"_s)),
              Default);
}

TEST(ReadProfileStringFile, FolderInsteadOfFileGivesDefault)
{
    TempDir dir;
    // The path exists, so testing for existence alone would not be enough to arrive at the
    // default.
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, dir.path()), Default);
}

TEST(ReadProfileStringFile, OddlyCasedFileIsRead)
{
    TempDir dir;
    // Where the file system ignores case the file opens directly; elsewhere it has to be found by
    // searching the folder.
    dir.write(u"quelvor.ini"_s, "[Main]\nk=found\n");
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, dir.file(u"QUELVOR.INI"_s)),
              u"found"_s);
}

// --- files saved as UTF-16 ----------------------------------------------------------------

struct Utf16Case
{
    const char* name;
    bool bigEndian;
};
QUELVOR_ROW_PRINTER(Utf16Case)

class Utf16File : public testing::TestWithParam<Utf16Case>
{
};

TEST_P(Utf16File, ReadsLikeAnyOther)
{
    TempDir dir;
    // The euro sign lies outside Latin-1 and the emoji needs a surrogate pair, so reading only the
    // low bytes would show. Spaces around the equals sign and the quotes follow the same rules as
    // in the table.
    const QString text = u"; Einstellungen\r\n[Main]\r\nInputDat = C:\\Aufträge\\job.txt\r\n"
                         u"MailLogin=hans,gehe€m\r\n[Mailsystem]\r\nAbsender=\"😀 <a@b.de>\""_s;
    const QString path = dir.write(u"QUELVOR.INI"_s, utf16(text, GetParam().bigEndian));
    EXPECT_EQ(readProfileString(u"Main"_s, u"InputDat"_s, Default, 250, path),
              u"C:\\Aufträge\\job.txt"_s);
    EXPECT_EQ(readProfileString(u"Main"_s, u"MailLogin"_s, Default, 250, path), u"hans,gehe€m"_s);
    EXPECT_EQ(readProfileString(u"mailsystem"_s, u"Absender"_s, Default, 250, path),
              u"😀 <a@b.de>"_s);
    // The names come in the order and spelling of the file, without the comment line and without
    // the key of the next section.
    EXPECT_EQ(readKeyNames(u"Main"_s, path), (QStringList{u"InputDat"_s, u"MailLogin"_s}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Utf16File,
                         testing::Values(Utf16Case{"LittleEndian", false},
                                         Utf16Case{"BigEndian", true}),
                         quelvor::test::RowName());

TEST(Utf16FileOddByte, LastHalfCharacterIsDropped)
{
    TempDir dir;
    // The added byte makes the length odd. It is half a UTF-16 unit and must neither join the
    // value nor spoil it.
    const QString path = dir.write(u"QUELVOR.INI"_s, utf16(u"[Main]\nk=v"_s, false) + 'x');
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, path), u"v"_s);
}

TEST(ReadProfileStringFile, ReadableFileIsTheOneARead)
{
    TempDir dir;
    // Nothing has been written yet: no readable file gives an empty string, not the path asked
    // for.
    EXPECT_EQ(readableFile(dir.file(u"QUELVOR.INI"_s)), QString());
    const QString actual = dir.write(u"Quelvor.ini"_s, "");
    // Compared through nameKey, because where the file system ignores case the spelling asked for
    // already names the file and may come back instead of the one written.
    EXPECT_EQ(nameKey(readableFile(dir.file(u"QUELVOR.INI"_s))), nameKey(actual));
}

// --- files larger than any settings file ----------------------------------------------------

constexpr qsizetype Max = quelvor::profile::MaxProfileBytes;

// A comment line that fills the file up to length bytes, line end included.
QByteArray filler(qsizetype length)
{
    // The semicolon and the line end account for the 2, so length must be at least 2.
    return ";" + QByteArray(length - 2, 'x') + "\n";
}

TEST(LargeFile, KeysUpToTheLimitAreReadTheRestIsNot)
{
    TempDir dir;
    const QByteArray head = "[Main]\nvorne=1\n";
    const QByteArray hinten = "hinten=2\n";
    // head and filler together make exactly Max bytes, so "hinten" begins with the first byte past
    // the limit.
    const QString path = dir.write(u"QUELVOR.INI"_s, head + filler(Max - head.size()) + hinten);
    EXPECT_EQ(readProfileString(u"Main"_s, u"vorne"_s, Default, 250, path), u"1"_s);
    EXPECT_EQ(readProfileString(u"Main"_s, u"hinten"_s, Default, 250, path), Default);
}

TEST(LargeFile, ALineCutByTheLimitIsNotReadShortened)
{
    TempDir dir;
    const QByteArray head = "[Main]\n";
    // "InputDat=C:\job.txt" with the limit after "C:\jo".
    const QByteArray line = "InputDat=C:\\job.txt\n";
    // The 14 bytes left before the limit hold "InputDat=" (9) and "C:\jo" (5). The shortened path
    // would look like a valid value, so the whole line must be ignored and the default given.
    const QByteArray content = head + filler(Max - head.size() - 14) + line;
    const QString path = dir.write(u"QUELVOR.INI"_s, content);
    EXPECT_EQ(readProfileString(u"Main"_s, u"InputDat"_s, Default, 250, path), Default);
}

TEST(LargeFile, AFileOfExactlyTheLimitIsReadWhole)
{
    TempDir dir;
    const QByteArray head = "[Main]\n";
    // Has no line end on purpose. The line stops at the limit just as a cut one would, but the
    // file ends there too, so it is complete and must count.
    const QByteArray last = "k=zuletzt";
    const QString path =
        dir.write(u"QUELVOR.INI"_s, head + filler(Max - head.size() - last.size()) + last);
    // Secures the sum above: one byte more or less would test a different case.
    ASSERT_EQ(QFileInfo(path).size(), Max);
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, path), u"zuletzt"_s);
}

TEST(LargeFile, AHugeFileIsReadOnlyAsFarAsTheLimit)
{
    // 8 GiB of holes after a small section: no more than the limit is read.
    TempDir dir;
    // The cast comes before the shift because 8 << 30 does not fit in an int.
    const QString path = dir.writeSparse(u"QUELVOR.INI"_s, "[Main]\nk=v\n", qint64(8) << 30);
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, path), u"v"_s);
}

TEST(FindCaseInsensitive, ExactNameWins)
{
    TempDir dir;
    const QString exact = dir.write(u"QUELVOR.INI"_s, "");
    // On a file system that ignores case this writes to the same file again, and the expectation
    // still holds.
    dir.write(u"quelvor.ini"_s, "");
    EXPECT_EQ(findCaseInsensitive(exact), exact);
}

TEST(FindCaseInsensitive, OtherCaseFoundInSameFolder)
{
    TempDir dir;
    const QString actual = dir.write(u"Quelvor.Ini"_s, "");
    // Has exactly the name wanted but lies one folder deeper, and must not be preferred to the
    // differently cased file beside the path.
    dir.write(u"sub/QUELVOR.INI"_s, "");
    EXPECT_EQ(nameKey(findCaseInsensitive(dir.file(u"QUELVOR.INI"_s))), nameKey(actual));
}

TEST(FindCaseInsensitive, NeitherExistsGivesPathAsGiven)
{
    TempDir dir;
    // Begins with the wanted name, so a comparison of beginnings would take it by mistake.
    dir.write(u"QUELVOR.INI.bak"_s, "");
    const QString wanted = dir.file(u"QUELVOR.INI"_s);
    EXPECT_EQ(findCaseInsensitive(wanted), wanted);
    // Here there is no folder to search either; the path must still come back unchanged.
    const QString inMissingFolder = dir.file(u"missing/QUELVOR.INI"_s);
    EXPECT_EQ(findCaseInsensitive(inMissingFolder), inMissingFolder);
}

} // namespace
