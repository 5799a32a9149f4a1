// The log of what went out: one line per entry, nothing that could split a line or block,
// and whole lines when several processes write at once.
#include "core/Error.h"
#include "platform/mailsystem/store/MailLog.h"
#include "support/ErrorOf.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::store::LogEntry;
using quelvor::mailsystem::store::MailLog;
using quelvor::test::errorOf;
using quelvor::test::readAll;

namespace {

const LogEntry Sent{u"smtp"_s,
                    u"quelvor@example.org"_s,
                    {u"anna@example.org"_s, u"bernd@example.org"_s},
                    1234,
                    u"250 2.0.0 Ok: queued as 4F2A"_s};

class Log : public testing::Test
{
protected:
    quelvor::test::TempDir dir;
    QString path = dir.file(u"quelvor.log"_s);
    quelvor::test::FixedClock clock{
        QDateTime(QDate(2026, 12, 20), QTime(9, 0, 1), QTimeZone(3600))};
};

TEST_F(Log, OneLineWithTimeTransportSenderRecipientsSizeAndResult)
{
    MailLog log(path, clock);
    log.write(Sent);
    LogEntry cancelled{u"outbox"_s, u"quelvor@example.org"_s, {u"Meier"_s}, -1, u"abgebrochen"_s};
    log.write(cancelled);
    EXPECT_EQ(readAll(path),
              QByteArray("2026-12-20T09:00:01+01:00 smtp from=<quelvor@example.org> "
                         "to=<anna@example.org>,<bernd@example.org> size=1234 "
                         "result=250 2.0.0 Ok: queued as 4F2A\n"
                         "2026-12-20T09:00:01+01:00 outbox from=<quelvor@example.org> "
                         "to=<Meier> size=- result=abgebrochen\n"));
}

TEST_F(Log, TimeCarriesItsOffsetFromUtc)
{
    EXPECT_EQ(quelvor::mailsystem::store::logTime(
                  QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-(5 * 3600 + 30 * 60)))),
              u"2026-01-02T03:04:05-05:30"_s);
    EXPECT_EQ(quelvor::mailsystem::store::logTime(
                  QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc())),
              u"2026-01-02T03:04:05+00:00"_s);
}

TEST_F(Log, ControlCharactersCannotSplitALine)
{
    MailLog log(path, clock);
    LogEntry hostile = Sent;
    hostile.recipients = {u"a@example.org\nfake line"_s};
    hostile.result = u"Fehler 32014: 550 nein\r\n2026-12-20T09:00:01+01:00 smtp forged\x1b[2J"_s;
    log.write(hostile);
    const QByteArray text = readAll(path);
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_FALSE(text.contains('\x1b'));
    EXPECT_TRUE(text.contains("to=<a@example.org\\nfake line>")) << text.toStdString();
    EXPECT_TRUE(text.contains("550 nein\\r\\n2026")) << text.toStdString();
}

TEST_F(Log, AppendsToWhatIsThereAndCreatesTheFileForTheUserAlone)
{
    dir.write(u"quelvor.log"_s, "earlier\n");
    MailLog(path, clock).write(Sent);
    EXPECT_TRUE(readAll(path).startsWith("earlier\n2026-12-20T09:00:01+01:00 smtp "));

    const QString fresh = dir.file(u"neu.log"_s);
    MailLog(fresh, clock).write(Sent);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
}

TEST_F(Log, SomethingElseThanAFileIsRefusedAtOnce)
{
    // A FIFO nobody reads would block the open for ever.
    const QString fifo = dir.file(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const quelvor::Error e = errorOf([&] { MailLog(fifo, clock); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Protokoll "_s + fifo + u": "_s))
        << qPrintable(e.description());

    EXPECT_EQ(errorOf([&] { MailLog(dir.path(), clock); }).number(), quelvor::err::MapiFailure);
    EXPECT_EQ(errorOf([&] { MailLog(dir.file(u"fehlt/quelvor.log"_s), clock); }).number(),
              quelvor::err::MapiFailure);
}

TEST_F(Log, ProcessesWritingAtOnceLeaveWholeLines)
{
    constexpr int Writers = 4;
    constexpr int LinesEach = 400;
    // Long lines, so a split write would show.
    LogEntry entry = Sent;
    for (int i = 0; i < 200; ++i)
        entry.recipients.append(u"empfaenger"_s + QString::number(i) + u"@example.org"_s);
    QList<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            MailLog log(path, clock);
            LogEntry mine = entry;
            for (int i = 0; i < LinesEach; ++i) {
                mine.result = u"writer "_s + QString::number(w) + u" line "_s + QString::number(i);
                log.write(mine);
            }
            ::_exit(0);
        }
        children.append(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), Writers * LinesEach + 1);
    const QByteArray head = QByteArray("2026-12-20T09:00:01+01:00 ") +
                            quelvor::mailsystem::store::logLine(entry).toUtf8().left(60);
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].startsWith(head)) << i;
        const qsizetype at = lines[i].indexOf(" result=writer ");
        ASSERT_GT(at, 0) << i;
        seen.insert(lines[i].mid(at));
    }
    EXPECT_EQ(seen.size(), Writers * LinesEach);
}

} // namespace
