/*
 * Runs OutboxTransport on real folders: open() lays out a Maildir, and submit() puts the message
 * into new/ and returns its file name as the receipt. The object has to be opened before anything
 * is submitted. Failures are provoked by putting a regular file where a folder belongs, or by a
 * file size limit that stops the write. After a failed submission the tests look at what is left
 * on disk, since neither a partial file in tmp/ nor a message in new/ may remain.
 */
#include "core/Error.h"
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "platform/system/SystemReason.h"
#include "support/ErrorOf.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::transports::OutboxTransport;
using quelvor::test::readAll;
using quelvor::test::TempDir;

namespace {

// In wire form with CR LF ends; the file in new/ is expected with LF alone.
const QByteArray Message = "From: a@example.com\r\nTo: b@example.org\r\nSubject: x\r\n\r\nText\r\n";
const Envelope AnyEnvelope{u"a@example.com"_s, {u"b@example.org"_s}};
const quelvor::test::FixedClock clock;

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

using quelvor::test::errorOf;

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. A
// path that cannot be read gives 0, which matches none of the modes expected here, so a missing
// file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class Outbox : public testing::Test
{
protected:
    TempDir dir;
    QString folder = dir.file(u"Post/Ausgang"_s);
};

TEST_F(Outbox, OpenCreatesTheMaildirFolders)
{
    OutboxTransport outbox(folder, clock);
    outbox.open();
    EXPECT_EQ(entries(folder), (QStringList{u"cur"_s, u"new"_s, u"tmp"_s}));
    // The empty entry stands for the folder itself. 0700 keeps other users of the machine from
    // reading the mail.
    for (const char* sub : {"", "/tmp", "/new", "/cur"})
        EXPECT_EQ(modeOf(folder + QLatin1StringView(sub)), mode_t(0700)) << sub;
}

TEST_F(Outbox, SubmitLeavesTheMessageWithLfLineEndsInNewAndNothingInTmp)
{
    OutboxTransport outbox(folder, clock);
    outbox.open();
    const QString receipt = outbox.submit(AnyEnvelope, Message);
    const QStringList delivered = entries(folder + u"/new"_s);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(receipt, delivered.first());
    // As Maildir deliveries on Linux are: a mail reader shows no ^M.
    EXPECT_EQ(readAll(folder + u"/new/"_s + delivered.first()),
              QByteArray("From: a@example.com\nTo: b@example.org\nSubject: x\n\nText\n"));
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList());
    // time.pid_counter_random.host; no ":" (the Maildir info separator) and no "/".
    static const QRegularExpression name(u"^\\d+\\.\\d+_\\d+_[0-9a-f]+\\.[^/:]+$"_s);
    EXPECT_TRUE(name.match(delivered.first()).hasMatch()) << qPrintable(delivered.first());
    EXPECT_EQ(modeOf(folder + u"/new/"_s + delivered.first()), mode_t(0600));
    outbox.close();
}

TEST_F(Outbox, EveryMessageGetsItsOwnFile)
{
    OutboxTransport outbox(folder, clock);
    outbox.open();
    // The messages follow one another within moments, so the time in the name is not enough to
    // keep them apart. If two shared a name, the later would replace the earlier and fewer than 20
    // would remain.
    for (int i = 0; i < 20; ++i)
        outbox.submit(AnyEnvelope, Message + QByteArray::number(i));
    EXPECT_EQ(entries(folder + u"/new"_s).size(), 20);
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
}

TEST_F(Outbox, OpenKeepsAnExistingMaildir)
{
    // A short-lived first transport creates the folders; the file is then added by hand, as if
    // left by an earlier session.
    OutboxTransport(folder, clock).open();
    const QString old = folder + u"/new/old"_s;
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    OutboxTransport again(folder, clock);
    again.open();
    EXPECT_EQ(readAll(old), QByteArray("old"));
}

TEST_F(Outbox, FolderUnderARegularFileCannotBeOpened)
{
    const QString file = dir.write(u"datei"_s, "x");
    const QString below = file + u"/Postausgang"_s;
    OutboxTransport outbox(below, clock);
    const Error e = errorOf([&] { outbox.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    // ENOTDIR, because a component of the path is a regular file. The full path is in the text so
    // that the user can see which setting is meant.
    EXPECT_EQ(e.description(), u"Allgemeiner Fehler des Mailsystems: Postausgang "_s + below +
                                   u": "_s + quelvor::system::reasonText(ENOTDIR));
}

TEST_F(Outbox, NewThatIsAFileCannotBeOpened)
{
    // Only tmp/ is a folder here: cur/ is absent and new is a file. The test therefore checks the
    // role and the folder in the description and leaves the reason open.
    ASSERT_TRUE(QDir().mkpath(folder + u"/tmp"_s));
    dir.write(u"Post/Ausgang/new"_s, "not a folder");
    const Error e = errorOf([&] { OutboxTransport(folder, clock).open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Postausgang "_s + folder))
        << qPrintable(e.description());
}

TEST_F(Outbox, EmptyFolderNameCannotBeOpened)
{
    EXPECT_EQ(errorOf([] { OutboxTransport(QString(), clock).open(); }).number(),
              quelvor::err::MapiFailure);
}

TEST_F(Outbox, FailedRenameRemovesTheTmpFileAndLeavesNothingInNew)
{
    OutboxTransport outbox(folder, clock);
    outbox.open();
    // The folder goes after open(), so the message can still be written to tmp/ and the failure
    // comes with the move.
    ASSERT_TRUE(QDir(folder).rmdir(u"new"_s));
    dir.write(u"Post/Ausgang/new"_s, "");
    const Error e = errorOf([&] { outbox.submit(AnyEnvelope, Message); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().startsWith(u"Allgemeiner Fehler des Mailsystems: Postausgang "_s +
                                           folder + u"/new: "_s))
        << qPrintable(e.description());
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    // The file that took the place of new/ is still empty: the message neither replaced it nor was
    // written into it.
    EXPECT_EQ(readAll(folder + u"/new"_s), QByteArray());
}

TEST_F(Outbox, MissingTmpFailsAndDeliversNothing)
{
    OutboxTransport outbox(folder, clock);
    outbox.open();
    ASSERT_TRUE(QDir(folder).rmdir(u"tmp"_s));
    // A file in the place of tmp/ makes sure that the delivery cannot simply create the folder
    // anew.
    dir.write(u"Post/Ausgang/tmp"_s, "");
    EXPECT_EQ(errorOf([&] { outbox.submit(AnyEnvelope, Message); }).number(),
              quelvor::err::MapiFailure);
    EXPECT_EQ(entries(folder + u"/new"_s), QStringList());
}

// A file size limit makes write() itself fail half-way, as a full disk would.
class FileSizeLimit
{
public:
    // Holds for the whole process, not just for the transport, so an object of this class should
    // live no longer than the one call it is meant for.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit is lowered,
        // so that write() returns EFBIG instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Lowers the soft limit and leaves the hard one, because raising a hard limit again needs
        // privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The reverse order of the constructor: the limit goes up first, so the old signal
        // handling never meets the low limit.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(Outbox, FailedWriteRemovesTheTmpFileAndLeavesNothingInNew)
{
    OutboxTransport outbox(folder, clock);
    outbox.open();
    // Declared outside the block so that the checks run after the limit is lifted, when the test
    // program can write its own output again.
    Error e(0, {}, {});
    {
        const FileSizeLimit limit(1000);
        // 5000 bytes against a limit of 1000: the file can take the first 1000, and a write beyond
        // them fails with EFBIG.
        e = errorOf([&] { outbox.submit(AnyEnvelope, QByteArray(5000, 'x')); });
    }
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().endsWith(quelvor::system::reasonText(EFBIG)))
        << qPrintable(e.description());
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    EXPECT_EQ(entries(folder + u"/new"_s), QStringList());
    // The outbox stays usable after the failure.
    outbox.submit(AnyEnvelope, Message);
    EXPECT_EQ(entries(folder + u"/new"_s).size(), 1);
}

} // namespace
