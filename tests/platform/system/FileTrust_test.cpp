/*
 * Gives files and folders in a temporary folder certain modes, owners and links and checks what
 * othersMayChange says about them. An empty text means that nothing was found; otherwise the text
 * names the file or the folder at fault. Each test leaves one cause at a time, closing or giving
 * back the file before it opens the folder, so that the text can come from that cause only. A test
 * that opens its temporary folder or gives it away restores it right after the question.
 */
#include "platform/system/FileTrust.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::system::othersMayChange;

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

TEST(FileTrust, AnOwnFileInAnOwnFolderIsTrusted)
{
    quelvor::test::TempDir dir;
    const QString file = dir.write(u"QUELVOR.INI"_s, "x");
    ASSERT_EQ(::chmod(native(file).constData(), 0644), 0);
    EXPECT_EQ(othersMayChange(file), QString());
    // Nothing there, nothing to trust or distrust.
    EXPECT_EQ(othersMayChange(dir.file(u"fehlt.ini"_s)), QString());
    EXPECT_EQ(othersMayChange(QString()), QString());
}

TEST(FileTrust, WriteBitsOfTheFileOrItsFolderAreNamed)
{
    quelvor::test::TempDir dir;
    const QString file = dir.write(u"QUELVOR.INI"_s, "x");
    // Write permission for group and others together, for the group alone and for others alone:
    // either bit has to be enough.
    for (const mode_t mode : {0666, 0620, 0602}) {
        ASSERT_EQ(::chmod(native(file).constData(), mode), 0);
        const QString why = othersMayChange(file);
        EXPECT_TRUE(why.contains(file)) << why.toStdString();
        EXPECT_TRUE(why.contains(u"chmod go-w"_s)) << why.toStdString();
    }
    ASSERT_EQ(::chmod(native(file).constData(), 0600), 0);
    // Whoever may write in the folder can put another file in the place of this one, whatever the
    // file's own mode is. The file is back at 0600, so only the folder is left to be named.
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0777), 0);
    const QString why = othersMayChange(file);
    ::chmod(native(dir.path()).constData(), 0700);
    EXPECT_TRUE(why.contains(u"der Ordner "_s + dir.path())) << why.toStdString();
}

TEST(FileTrust, AFileOfAnotherUserIsNot)
{
    // An ordinary user may not give files away with chown, so the case cannot be set up without
    // root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    quelvor::test::TempDir dir;
    const QString file = dir.write(u"QUELVOR.INI"_s, "x");
    // No write bit is left for group or others, so the owner alone must cause the finding.
    ASSERT_EQ(::chmod(native(file).constData(), 0600), 0);
    ASSERT_EQ(::chown(native(file).constData(), 65534, 65534), 0);
    const QString why = othersMayChange(file);
    EXPECT_TRUE(why.contains(u"UID 65534"_s)) << why.toStdString();
    // The remedy names UID 0 because the test runs as root at this point.
    EXPECT_TRUE(why.contains(u"chown 0 "_s + file)) << why.toStdString();
    // Its folder given away as well.
    ASSERT_EQ(::chown(native(file).constData(), 0, 0), 0);
    // The file belongs to root again, so this time the owner of the folder is the only cause.
    ASSERT_EQ(::chown(native(dir.path()).constData(), 65534, 65534), 0);
    const QString folder = othersMayChange(file);
    ::chown(native(dir.path()).constData(), 0, 0);
    EXPECT_TRUE(folder.contains(u"der Ordner "_s + dir.path())) << folder.toStdString();
}

TEST(FileTrust, LinksAreJudgedByWhatTheyLeadToAndWhereTheyStand)
{
    quelvor::test::TempDir dir;
    const QString open = dir.file(u"offen"_s);
    const QString closed = dir.file(u"zu"_s);
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QDir().mkpath(closed));
    // The modes are set explicitly because those of newly made folders depend on the umask.
    ASSERT_EQ(::chmod(native(open).constData(), 0777), 0);
    ASSERT_EQ(::chmod(native(closed).constData(), 0700), 0);

    // A link in a closed folder to a file in an open one.
    const QString exposed = dir.write(u"offen/echt.ini"_s, "x");
    ::chmod(native(exposed).constData(), 0600);
    ASSERT_TRUE(QFile::link(exposed, closed + u"/a.ini"_s));
    // The link stands in the closed folder, so the open one can be named only if the link is
    // followed to its target.
    EXPECT_TRUE(othersMayChange(closed + u"/a.ini"_s).contains(u"der Ordner "_s + open));

    // A link in an open folder, which anyone may swap, to a file in a closed one.
    const QString kept = dir.write(u"zu/echt.ini"_s, "x");
    ::chmod(native(kept).constData(), 0600);
    ASSERT_TRUE(QFile::link(kept, open + u"/b.ini"_s));
    EXPECT_TRUE(othersMayChange(open + u"/b.ini"_s).contains(u"der Ordner "_s + open));

    // Both closed.
    ASSERT_TRUE(QFile::link(kept, closed + u"/c.ini"_s));
    // The same target as for b.ini, now reached through a closed folder, gives nothing. The
    // finding for b.ini therefore came from the place of the link and not from the file.
    EXPECT_EQ(othersMayChange(closed + u"/c.ini"_s), QString());
}

} // namespace
