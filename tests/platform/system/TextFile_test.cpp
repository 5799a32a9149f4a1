/*
 * Checks how system::TextFile cuts a file into lines, counts them and reports errors. Most tests
 * write bytes to a file in a temporary folder, read it back and compare the lines. The line-end
 * rule depends on the whole file: with a CR anywhere in it, CR LF and lone CR end a line and a
 * lone LF is content; without one, LF ends a line. Long content puts line ends at or beyond the
 * edges of the reader's blocks, and sparse files reach the size limit without filling the disk.
 */
#include "core/Error.h"
#include "platform/system/TextFile.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// Relies on the return value of readLine, not on the text, because an empty line is a valid
// result. The same QString goes into each call, so readLine has to replace its content. "a\r\nb"
// gives two lines and the third call returns false; a line end at the very end of the file adds no
// further empty line.
QStringList alleZeilen(const QString& path)
{
    system::TextFile file(path);
    QStringList zeilen;
    QString line;
    while (file.readLine(line))
        zeilen.append(line);
    return zeilen;
}

struct ZeilenFall
{
    const char* name;
    // Raw bytes. A QByteArray made from a plain literal stops at the first NUL, so the nulKept row
    // passes its length of 3.
    QByteArray inhalt;
    // Null and empty QStrings compare equal, so QString() here stands for an empty line.
    QStringList zeilen;
};
QUELVOR_ROW_PRINTER(ZeilenFall)

class TextFileLines : public ::testing::TestWithParam<ZeilenFall>
{
};

TEST_P(TextFileLines, SplitsAtCrLfAndLoneCrOrAtLfWithoutAnyCr)
{
    test::TempDir dir;
    EXPECT_EQ(alleZeilen(dir.write(u"job.txt"_s, GetParam().inhalt)), GetParam().zeilen);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, TextFileLines, ::testing::Values(
    ZeilenFall{"empty", "", {}},
    ZeilenFall{"crLf", "a\r\nb\r\n", {u"a"_s, u"b"_s}},
    ZeilenFall{"loneCr", "a\rb\r", {u"a"_s, u"b"_s}},
    ZeilenFall{"lastLineWithoutEnd", "a\r\nb", {u"a"_s, u"b"_s}},
    // Without any CR in the file, LF ends a line by the same rules as CR LF.
    ZeilenFall{"lfOnlyFile", "a\nb\nc", {u"a"_s, u"b"_s, u"c"_s}},
    ZeilenFall{"lfOnlyFileLastLineEnd", "a\n\nb\n", {u"a"_s, QString(), u"b"_s}},
    ZeilenFall{"lfOnlyLineEnd", "\n", {QString()}},
    // One CR anywhere, and every LF stays in its line.
    ZeilenFall{"loneLfStaysInTheLine", "a\nb\nc\r", {u"a\nb\nc"_s}},
    ZeilenFall{"lfInsideACrLfLine", "a\r\nb\nc\r\n", {u"a"_s, u"b\nc"_s}},
    ZeilenFall{"lfBeforeCrLf", "a\n\r\nb", {u"a\n"_s, u"b"_s}},
    ZeilenFall{"emptyLines", "\r\n\r\n", {QString(), QString()}},
    ZeilenFall{"crCrLf", "a\r\r\nb", {u"a"_s, QString(), u"b"_s}},
    ZeilenFall{"onlyCrLf", "\r\n", {QString()}},
    ZeilenFall{"utf8", "Gr\xc3\xbc\xc3\x9f""e\r\n", {u"Grüße"_s}},
    ZeilenFall{"windows1252", "Gr\xfc\xdf""e\r\n\x80", {u"Grüße"_s, u"€"_s}},
    ZeilenFall{"eachLineOnItsOwn", "\xfc\r\n\xc3\xbc", {u"ü"_s, u"ü"_s}},
    ZeilenFall{"nulKept", QByteArray("a\0b", 3), {u"a"_s + QChar(u'\0') + u"b"_s}}),
    quelvor::test::RowName());
// clang-format on

TEST(TextFile, CrLfAcrossTheBlockBoundary)
{
    // The reader works in 64 KiB blocks: put the CR at the end of the first one.
    test::TempDir dir;
    // The 65535 bytes put the CR at offset 65535 and the LF at 65536, in the second block. If the
    // reader took the CR for a lone one, the second line would come out as "\nzwei".
    const QByteArray erste(64 * 1024 - 1, 'x');
    const QString path = dir.write(u"job.txt"_s, erste + "\r\nzwei\r\n");
    const QStringList zeilen = alleZeilen(path);
    // ASSERT rather than EXPECT, since the indexes below would run past a shorter list.
    ASSERT_EQ(zeilen.size(), 2);
    EXPECT_EQ(zeilen[0].size(), erste.size());
    EXPECT_EQ(zeilen[1], u"zwei"_s);
}

TEST(TextFile, ACrFarBehindTheFirstLfKeepsTheLfInTheLine)
{
    // The first line end is an LF, the only CR lies blocks later: the CR rules hold.
    test::TempDir dir;
    // 300 KiB is more than four blocks, so the reader can't settle the meaning of the first LF
    // from the block it is in.
    const QByteArray weit(qsizetype(300) * 1024, 'z');
    const QStringList zeilen = alleZeilen(dir.write(u"job.txt"_s, "a\nb\n" + weit + "\r\nende"));
    ASSERT_EQ(zeilen.size(), 2);
    EXPECT_EQ(zeilen[0], u"a\nb\n"_s + QString::fromLatin1(weit));
    EXPECT_EQ(zeilen[1], u"ende"_s);
}

TEST(TextFile, LfLinesAcrossTheBlockBoundary)
{
    test::TempDir dir;
    // The LF lies at offset 65535, the last byte of the first block. The second line starts
    // exactly at 65536 and its LF is at 167936, in the third block.
    const QByteArray erste(64 * 1024 - 1, 'x');
    const QByteArray zweite(100 * 1024, 'y');
    const QStringList zeilen =
        alleZeilen(dir.write(u"job.txt"_s, erste + "\n" + zweite + "\ndrei"));
    ASSERT_EQ(zeilen.size(), 3);
    EXPECT_EQ(zeilen[0].size(), erste.size());
    EXPECT_EQ(zeilen[1].size(), zweite.size());
    EXPECT_EQ(zeilen[2], u"drei"_s);
}

TEST(TextFile, LongLineSpansManyBlocks)
{
    test::TempDir dir;
    // 307200 bytes fill four blocks and part of a fifth, so the line has to be put together from
    // five reads of 64 KiB.
    const QByteArray lang(qsizetype(300) * 1024, 'y');
    const QStringList zeilen = alleZeilen(dir.write(u"job.txt"_s, lang + "\rende"));
    ASSERT_EQ(zeilen.size(), 2);
    EXPECT_EQ(zeilen[0], QString::fromLatin1(lang));
    EXPECT_EQ(zeilen[1], u"ende"_s);
}

// The number tells the cases apart: 53 when just the file is missing, 76 when the way to it
// doesn't exist or leads through a file, 75 when the path is itself a folder.
struct OeffnenFall
{
    const char* name;
    QString relativ;
    qint32 number;
};
QUELVOR_ROW_PRINTER(OeffnenFall)

class TextFileOpen : public ::testing::TestWithParam<OeffnenFall>
{
};

TEST_P(TextFileOpen, RaisesTheFileError)
{
    test::TempDir dir;
    // Gives the fileAsFolder row a regular file in the place of a folder.
    dir.write(u"datei"_s, "x");
    const QString path = dir.file(GetParam().relativ);
    // The constructor opens the file, so the error comes without any readLine.
    const Error e = test::errorOf([&] { system::TextFile file(path); });
    EXPECT_EQ(e.number(), GetParam().number);
    EXPECT_EQ(e.source(), u"Quelvor"_s);
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Failures, TextFileOpen, ::testing::Values(
    OeffnenFall{"missingFile", u"fehlt.txt"_s, 53},
    OeffnenFall{"missingFolder", u"ordner/fehlt.txt"_s, 76},
    OeffnenFall{"fileAsFolder", u"datei/job.txt"_s, 76},
    OeffnenFall{"folder", u"."_s, 75}),
    quelvor::test::RowName());
// clang-format on

// A file of holes: it takes no disk space and reads as NUL bytes, none of them a line end but
// the CR LF put at each of lineEnds.
QString sparse(const test::TempDir& dir, qint64 size, const QList<qint64>& lineEnds = {})
{
    QString path = dir.writeSparse(u"job.txt"_s, {}, size);
    QFile f(path);
    // ReadWrite keeps the content; WriteOnly alone would truncate the file and lose its size.
    if (!f.open(QIODevice::ReadWrite))
        throw std::runtime_error("cannot open the sparse file");
    // Each line end overwrites the two bytes at and at + 1, so the size stays the same as long as
    // both lie inside the file.
    for (const qint64 at : lineEnds) {
        if (!f.seek(at) || f.write("\r\n") != 2)
            throw std::runtime_error("cannot put a line end into the sparse file");
    }
    // Leaving the function closes f, which writes out its buffer before the caller opens the path.
    return path;
}

TEST(TextFileLimit, ALineUpToTheLimitIsReadOneMoreIs6)
{
    constexpr qint64 Max = system::TextFile::MaxLineBytes;
    test::TempDir dir;
    // Line 1 at the limit, line 2 one byte over it.
    const QString path = sparse(dir, Max + 2 + Max + 1, {Max});
    system::TextFile file(path);
    QString line;
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line.size(), Max);
    EXPECT_EQ(file.lineNumber(), 1);
    line.clear();
    line.squeeze();
    const Error e = test::errorOf([&] { file.readLine(line); });
    EXPECT_EQ(e.number(), err::Overflow);
    EXPECT_EQ(e.source(), u"Quelvor"_s);
    EXPECT_EQ(e.description(), u"Überlauf: Zeile 2 von "_s + path + u" ist länger als 64 MiB"_s);
}

TEST(TextFileLimit, AHugeLineStopsAtTheLimit)
{
    // 4 GiB without a line end: the reader stops after the limit instead of holding it all.
    test::TempDir dir;
    // The shift is done in 64 bits, as 4 << 30 doesn't fit an int.
    const QString path = sparse(dir, qint64(4) << 30);
    system::TextFile file(path);
    QString line;
    EXPECT_EQ(test::errorOf([&] { file.readLine(line); }).number(), err::Overflow);
    // A line that is too long must not hand out the part already read.
    EXPECT_TRUE(line.isEmpty());
}

TEST(TextFile, CountsTheLinesItRead)
{
    test::TempDir dir;
    // The file has CRs, so the LF after c belongs to its line: "a", "b", "c\n" and the 70000 d,
    // which end without a line end and cross a block edge.
    system::TextFile file(dir.write(u"job.txt"_s, "a\r\nb\rc\n\r\n" + QByteArray(70000, 'd')));
    QString line;
    EXPECT_EQ(file.lineNumber(), 0);
    qint64 n = 0;
    while (file.readLine(line))
        EXPECT_EQ(file.lineNumber(), ++n);
    EXPECT_EQ(n, 4);
}

TEST(TextFile, NeverChangesTheFile)
{
    test::TempDir dir;
    const QByteArray inhalt = "#AN#a\r\n#SE#\r\n";
    const QString path = dir.write(u"job.txt"_s, inhalt);
    alleZeilen(path);
    EXPECT_EQ(test::readAll(path), inhalt);
}

} // namespace
