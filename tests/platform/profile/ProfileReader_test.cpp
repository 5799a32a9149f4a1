#include "platform/profile/ProfileReader.h"
#include "support/Cases.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::profile::findCaseInsensitive;
using quelvor::profile::readProfileString;
using quelvor::test::TempDir;

namespace {

struct ReadCase
{
    const char* name;
    QByteArray content;
    QString section;
    QString key;
    QString expected;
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

const QString Long300 = QString(300, u'x');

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
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, dir.path()), Default);
}

TEST(ReadProfileStringFile, OddlyCasedFileIsRead)
{
    TempDir dir;
    dir.write(u"quelvor.ini"_s, "[Main]\nk=found\n");
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, dir.file(u"QUELVOR.INI"_s)),
              u"found"_s);
}

TEST(FindCaseInsensitive, ExactNameWins)
{
    TempDir dir;
    const QString exact = dir.write(u"QUELVOR.INI"_s, "");
    dir.write(u"quelvor.ini"_s, "");
    EXPECT_EQ(findCaseInsensitive(exact), exact);
}

TEST(FindCaseInsensitive, OtherCaseFoundInSameFolder)
{
    TempDir dir;
    const QString actual = dir.write(u"Quelvor.Ini"_s, "");
    dir.write(u"sub/QUELVOR.INI"_s, "");
    EXPECT_EQ(findCaseInsensitive(dir.file(u"QUELVOR.INI"_s)), actual);
}

TEST(FindCaseInsensitive, NeitherExistsGivesPathAsGiven)
{
    TempDir dir;
    dir.write(u"QUELVOR.INI.bak"_s, "");
    const QString wanted = dir.file(u"QUELVOR.INI"_s);
    EXPECT_EQ(findCaseInsensitive(wanted), wanted);
    const QString inMissingFolder = dir.file(u"missing/QUELVOR.INI"_s);
    EXPECT_EQ(findCaseInsensitive(inMissingFolder), inMissingFolder);
}

} // namespace
