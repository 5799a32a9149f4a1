// A job file that changes while it is open is noticed before the next submission; reading
// it, or a change of its mode, access time or links, is no change.
#include "core/Error.h"
#include "platform/system/ChangedFiles.h"
#include "platform/system/TextFile.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// Going through UTF-16 keeps names outside ASCII intact whatever the narrow encoding of the
// platform is.
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Overwrites bytes in the middle and leaves the rest. ReadWrite matters: WriteOnly alone would
// make QFile truncate the file, and the case would then test a new size.
void rewrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void hardLink(const QString& target, const QString& path)
{
    std::error_code error;
    std::filesystem::create_hard_link(fsPath(target), fsPath(path), error);
    ASSERT_FALSE(error) << error.message();
}

// One way to disturb the open file: change gets the folder and the path of the job file, and
// reason is the exact text expected in the brackets at the end of the description.
struct ChangeCase
{
    const char* name;
    std::function<void(const test::TempDir&, const QString&)> change;
    QString reason;
};
QUELVOR_ROW_PRINTER(ChangeCase)

class ChangedFile : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(ChangedFile, IsNoticed)
{
    test::TempDir dir;
    // JobContent is two records of 19 + 6 = 25 bytes each, 50 in all, which is where the sizes in
    // the expected texts come from. The file is dated an hour back so that a rewrite surely moves
    // its time.
    const QString path = test::writeOld(dir, u"job.txt"_s, test::JobContent);
    system::TextFile file(path);
    QString line;
    ASSERT_TRUE(file.readLine(line));
    // A check that passes before the change shows that the failure further down comes from the
    // change alone.
    file.checkUnchanged();
    GetParam().change(dir, path);
    // The rest of the old version still comes from the reader's block...
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line, u"#SE#"_s);
    // ...which is why the check before a submission must fail.
    const Error e = test::errorOf([&] { file.checkUnchanged(); });
    EXPECT_EQ(e.number(), err::PathFileAccess);
    EXPECT_EQ(e.source(), u"Quelvor"_s);
    EXPECT_EQ(e.description(), u"Fehler beim Zugriff auf Pfad/Datei: "_s + path + u" ("_s +
                                   GetParam().reason + u')');
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Changes, ChangedFile, ::testing::Values(
    ChangeCase{"truncated", [](const test::TempDir&, const QString& p) {
        // 21 bytes end two characters into the first #SE# (19 for the first line, then "#S"), so
        // the full "#SE#" the test still reads cannot come from the disk.
        ASSERT_TRUE(QFile::resize(p, 21));
    }, u"Datei während des Laufs geändert: jetzt 21 statt 50 Bytes"_s},
    ChangeCase{"appendedTo", [](const test::TempDir&, const QString& p) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Adds one more record of 25 bytes: 50 + 25 = 75.
        f.write("#AN#c@example.org\r\n#SE#\r\n");
    }, u"Datei während des Laufs geändert: jetzt 75 statt 50 Bytes"_s},
    ChangeCase{"rewrittenInPlaceAtTheSameSize", [](const test::TempDir&, const QString& p) {
        // Offset 25 is the start of the second record, and the 17 new bytes cover exactly the 17
        // of its address line. The size stays 50, so only the modification time can give the
        // change away.
        rewrite(p, 25, "#AN#x@example.org");
    }, u"Datei während des Laufs geändert"_s},
    // As Windows allows it while the file is open: the old one moved aside, the new one in.
    ChangeCase{"replacedByAnotherFile", [](const test::TempDir& d, const QString& p) {
        // Content, size and age match the old file, so a comparison of these would find nothing:
        // what differs is which file stands at the path.
        const QString neu = test::writeOld(d, u"neu.txt"_s, test::JobContent);
        ASSERT_TRUE(QFile::rename(p, d.file(u"alt.txt"_s)));
        ASSERT_TRUE(QFile::rename(neu, p));
    }, u"Datei während des Laufs durch eine andere ersetzt"_s},
    ChangeCase{"removed", [](const test::TempDir&, const QString& p) {
        ASSERT_TRUE(QFile::remove(p));
    }, u"Datei während des Laufs gelöscht"_s},
    ChangeCase{"movedAway", [](const test::TempDir& d, const QString& p) {
        ASSERT_TRUE(QDir(d.path()).mkdir(u"ordner"_s));
        // The path is as empty as after a removal, but the open file still has a name elsewhere,
        // and the text must tell the two apart.
        ASSERT_TRUE(QFile::rename(p, d.file(u"ordner/job.txt"_s)));
    }, u"Datei während des Laufs umbenannt oder verschoben"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(ChangedFile, ReadingAloneChangesNothing)
{
    test::TempDir dir;
    const QString path = dir.write(u"job.txt"_s, test::JobContent);
    system::TextFile file(path);
    QString line;
    while (file.readLine(line))
        file.checkUnchanged();
    file.checkUnchanged();
}

TEST(ChangedFile, ModeAccessTimeAndLinksAreNoChange)
{
    test::TempDir dir;
    const QString path = test::writeOld(dir, u"job.txt"_s, test::JobContent);
    system::TextFile file(path);
    QString line;
    ASSERT_TRUE(file.readLine(line));
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The access time was set an hour back, so this is a real step forward. The block closes
        // the second handle before the check.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileAccessTime));
    }
    // A second name raises the link count and, like the change of mode above, touches the inode's
    // status time. A check that compared either of them would fail here.
    hardLink(path, dir.file(u"zweitname"_s));
    file.checkUnchanged();
    while (file.readLine(line)) {
    }
    file.checkUnchanged();
}

} // namespace
