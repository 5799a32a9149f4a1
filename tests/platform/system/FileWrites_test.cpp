// The file steps the Maildir folders and the log are built from: one write that stops where
// the disk stops, a move that never replaces, and folders opened only as themselves.
#include "platform/system/FileWrites.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::test::readAll;
using quelvor::test::TempDir;

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

TEST(WriteOnce, StopsWhereTheFileMayNotGrowAndNeverGoesOn)
{
    TempDir dir;
    const QString path = dir.file(u"log"_s);
    // A child: the size limit and its signal stay there.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, RLIM_INFINITY};
        const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        // Short, then nothing at all: a second call would have to say why.
        if (quelvor::system::writeOnce(fd, "0123456789abcdef") != 10)
            ::_exit(3);
        if (quelvor::system::writeOnce(fd, "x") != -1 || errno != EFBIG)
            ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(path), QByteArray("0123456789"));
}

TEST(MoveWithoutReplacing, LeavesAFileThatIsThereAsItIs)
{
    TempDir dir;
    dir.write(u"von/brief"_s, "neu");
    dir.write(u"nach/brief"_s, "alt");
    dir.write(u"von/zweiter"_s, "zwei");
    const int from = quelvor::system::openRealFolder(AT_FDCWD, encoded(dir.file(u"von"_s)));
    const int to = quelvor::system::openRealFolder(AT_FDCWD, encoded(dir.file(u"nach"_s)));
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    EXPECT_FALSE(quelvor::system::moveWithoutReplacing(from, "brief", to, "brief"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readAll(dir.file(u"nach/brief"_s)), QByteArray("alt"));
    EXPECT_EQ(readAll(dir.file(u"von/brief"_s)), QByteArray("neu"));
    EXPECT_TRUE(quelvor::system::moveWithoutReplacing(from, "zweiter", to, "zweiter:2,S"));
    EXPECT_EQ(readAll(dir.file(u"nach/zweiter:2,S"_s)), QByteArray("zwei"));
    EXPECT_FALSE(QFile::exists(dir.file(u"von/zweiter"_s)));
    ::close(from);
    ::close(to);
}

TEST(OpenRealFolder, OpensAFolderButNoLinkInItsLastPart)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file(u"echt/new"_s)));
    dir.write(u"datei"_s, "x");
    ASSERT_EQ(::symlink(encoded(dir.file(u"echt"_s)).constData(),
                        encoded(dir.file(u"verweis"_s)).constData()),
              0);
    ASSERT_EQ(::symlink("nirgends", encoded(dir.file(u"ins-leere"_s)).constData()), 0);

    const int real = quelvor::system::openRealFolder(AT_FDCWD, encoded(dir.file(u"echt"_s)));
    EXPECT_GE(real, 0);
    // Relative to an open folder, as the Maildir opens its tmp/, new/ and cur/.
    const int sub = quelvor::system::openRealFolder(real, "new");
    EXPECT_GE(sub, 0);
    ::close(sub);
    ::close(real);
    // A link before the last part is followed: the user named that folder.
    const int through =
        quelvor::system::openRealFolder(AT_FDCWD, encoded(dir.file(u"verweis/new"_s)));
    EXPECT_GE(through, 0);
    ::close(through);
    for (const QString& name : {u"verweis"_s, u"ins-leere"_s, u"datei"_s}) {
        EXPECT_EQ(quelvor::system::openRealFolder(AT_FDCWD, encoded(dir.file(name))), -1)
            << qPrintable(name);
        EXPECT_EQ(errno, ENOTDIR) << qPrintable(name);
    }
}

} // namespace
