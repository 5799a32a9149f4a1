// The Maildir writer shared by the outbox, the queue and the sent folder: line ends as mail
// programs on Linux read them, the seen flag in cur/, and what a killed writer left in tmp/.
#include "core/Error.h"
#include "platform/mailsystem/store/Maildir.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::store::Maildir;
using quelvor::mailsystem::store::withCrLfLineEnds;
using quelvor::mailsystem::store::withLfLineEnds;
using quelvor::test::readAll;
using quelvor::test::TempDir;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

struct LineEndCase
{
    const char* name;
    QByteArray given;
    QByteArray wire;
};
QUELVOR_ROW_PRINTER(LineEndCase)

class LineEnds : public testing::TestWithParam<LineEndCase>
{
};

TEST_P(LineEnds, EveryBreakGoesOnTheWireAsCrLf)
{
    EXPECT_EQ(withCrLfLineEnds(GetParam().given), GetParam().wire);
}

TEST_P(LineEnds, TheWireFormComesBackFromTheFileUnchanged)
{
    // What the composer writes (CR LF only) survives the LF file of the Maildir byte for byte.
    const QByteArray& wire = GetParam().wire;
    const QByteArray file = withLfLineEnds(wire);
    EXPECT_FALSE(file.contains('\r'));
    EXPECT_EQ(withCrLfLineEnds(file), wire);
}

INSTANTIATE_TEST_SUITE_P(Maildir, LineEnds,
                         testing::Values(LineEndCase{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
                                         LineEndCase{"LoneLf", "a\nb\n", "a\r\nb\r\n"},
                                         LineEndCase{"LoneCr", "a\rb\r", "a\r\nb\r\n"},
                                         LineEndCase{"CrBeforeCrLf", "a\r\r\nb", "a\r\n\r\nb"},
                                         LineEndCase{"LfCr", "a\n\rb", "a\r\n\r\nb"},
                                         LineEndCase{"NoLineEndAtAll", "abc", "abc"},
                                         LineEndCase{"EmptyLinesOnly", "\r\n\r\n", "\r\n\r\n"},
                                         LineEndCase{"Empty", "", ""}),
                         quelvor::test::RowName());

class MaildirFolder : public testing::Test
{
protected:
    TempDir dir;
    QString folder = dir.file(u"Ablage"_s);
    QDateTime now = QDateTime::currentDateTime();
};

TEST_F(MaildirFolder, DeliveryIntoCurIsFiledAsSeen)
{
    Maildir maildir(folder, u"Gesendet"_s);
    maildir.open(now);
    const QString name = maildir.deliver("Subject: x\r\n\r\nText\r\n", now, Maildir::Into::CurSeen);
    EXPECT_TRUE(name.endsWith(u":2,S"_s)) << qPrintable(name);
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList{name});
    EXPECT_EQ(entries(folder + u"/new"_s), QStringList());
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    EXPECT_EQ(readAll(folder + u"/cur/"_s + name), QByteArray("Subject: x\n\nText\n"));
}

TEST_F(MaildirFolder, FailureNamesTheFoldersRole)
{
    const QString file = dir.write(u"datei"_s, "x");
    const quelvor::Error e =
        quelvor::test::errorOf([&] { Maildir(file + u"/Gesendet"_s, u"Gesendet"_s).open(now); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Gesendet "_s + file + u"/Gesendet: "_s))
        << qPrintable(e.description());
}

// Sets access and modification time to hours before now.
void age(const QString& path, const QDateTime& now, double accessHours, double modifyHours)
{
    const auto at = [&](double hours) {
        timespec t{};
        t.tv_sec = time_t(now.toSecsSinceEpoch() - qint64(hours * 3600));
        return t;
    };
    const timespec times[2] = {at(accessHours), at(modifyHours)};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(MaildirFolder, OpenRemovesOnlyWhatLayInTmpForMoreThan36Hours)
{
    Maildir maildir(folder, u"Postausgang"_s);
    maildir.open(now);
    const QString tmp = folder + u"/tmp/"_s;
    age(dir.write(u"Ablage/tmp/killed"_s, "half a message"), now, 37, 37);
    age(dir.write(u"Ablage/tmp/yesterday"_s, "still young"), now, 35, 35);
    // Read a moment ago, or written a moment ago: somebody still works on it.
    age(dir.write(u"Ablage/tmp/read"_s, "x"), now, 1, 40);
    age(dir.write(u"Ablage/tmp/written"_s, "x"), now, 40, 1);
    ASSERT_TRUE(QDir().mkpath(tmp + u"folder"_s));
    age(tmp + u"folder"_s, now, 50, 50);
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(tmp + u"link"_s).constData()), 0);
    age(tmp + u"link"_s, now, 50, 50);
    // new/ and cur/ are the reader's, however old.
    age(dir.write(u"Ablage/new/old"_s, "x"), now, 100, 100);
    age(dir.write(u"Ablage/cur/old:2,S"_s, "x"), now, 100, 100);

    Maildir(folder, u"Postausgang"_s).open(now);

    EXPECT_EQ(entries(tmp), (QStringList{u"folder"_s, u"read"_s, u"written"_s, u"yesterday"_s}));
    EXPECT_EQ(entries(folder + u"/new"_s), QStringList{u"old"_s});
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList{u"old:2,S"_s});
}

TEST_F(MaildirFolder, NamesNeverRepeat)
{
    Maildir maildir(folder, u"Postausgang"_s);
    maildir.open(now);
    QStringList names;
    for (int i = 0; i < 200; ++i)
        names.append(maildir.deliver("x\r\n", now));
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 200);
    EXPECT_EQ(entries(folder + u"/new"_s).size(), 200);
}

} // namespace
