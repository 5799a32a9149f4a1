// The log of what went out: one line per entry, nothing that could split a line or block,
// and whole lines when several processes write at once.
#include "core/Error.h"
#include "platform/mailsystem/store/MailLog.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::store::LogEntry;
using quelvor::mailsystem::store::MailLog;
using quelvor::test::errorOf;
using quelvor::test::readAll;
using quelvor::test::TempDir;

namespace {

// The entry most tests here write or copy, changing one field where needed. Its line under the
// fixed clock is 146 bytes with the line end, which the file size limit further down builds on.
const LogEntry Sent{u"smtp"_s,
                    u"quelvor@example.org"_s,
                    {u"anna@example.org"_s, u"bernd@example.org"_s},
                    1234,
                    u"250 2.0.0 Ok: queued as 4F2A"_s};

// The members initialise in the order they stand: path asks dir for its file name, so dir must
// come first. The clock stands still, so expected lines can be compared byte for byte.
class Log : public testing::Test
{
protected:
    quelvor::test::TempDir dir;
    QString path = dir.file(u"quelvor.log"_s);
    // The zone is a fixed offset of 3600 seconds, written +01:00, so the expected text does not
    // depend on the machine's own time zone.
    quelvor::test::FixedClock clock{
        QDateTime(QDate(2026, 12, 20), QTime(9, 0, 1), QTimeZone(3600))};
};

TEST_F(Log, OneLineWithTimeTransportSenderRecipientsSizeAndResult)
{
    MailLog log(path, clock);
    log.write(Sent);
    // A size of -1 means no size is known and is logged as a dash. The recipient need not be an
    // address; a bare name gets the same angle brackets.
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
    // The offset is -19800 seconds. The sign belongs to hours and minutes together, so it must
    // come out as -05:30.
    EXPECT_EQ(quelvor::mailsystem::store::logTime(
                  QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-(5 * 3600 + 30 * 60)))),
              u"2026-01-02T03:04:05-05:30"_s);
    // UTC is spelled as a numeric offset too, not as the Z that Qt's ISO format gives, so stamps
    // keep one shape.
    EXPECT_EQ(quelvor::mailsystem::store::logTime(
                  QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc())),
              u"2026-01-02T03:04:05+00:00"_s);
}

TEST_F(Log, ControlCharactersCannotSplitALine)
{
    MailLog log(path, clock);
    LogEntry hostile = Sent;
    // One line feed sits in a recipient and a CR LF in the result, so escaping has to cover more
    // than the last field. The escape character would let a reply drive the terminal of someone
    // who reads the log.
    hostile.recipients = {u"a@example.org\nfake line"_s};
    hostile.result = u"Fehler 32014: 550 nein\r\n2026-12-20T09:00:01+01:00 smtp forged\x1b[2J"_s;
    log.write(hostile);
    const QByteArray text = readAll(path);
    // The one line feed left is the line's own end. The two checks on text below look for a
    // backslash followed by a letter, not for a control character.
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
    // The mask drops the file type bits that stat reports along with the permissions, leaving
    // owner read and write.
    EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
}

TEST_F(Log, SomethingElseThanAFileIsRefusedAtOnce)
{
    // A FIFO nobody reads would block the open for ever.
    const QString fifo = dir.file(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nothing is written here: the constructor itself must refuse. If the open waited for a
    // reader, the test would hang rather than fail.
    const quelvor::Error e = errorOf([&] { MailLog(fifo, clock); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Protokoll "_s + fifo + u": "_s))
        << qPrintable(e.description());

    // A directory and a path whose folder does not exist must give the same error number as the
    // FIFO, so callers have one case to handle.
    EXPECT_EQ(errorOf([&] { MailLog(dir.path(), clock); }).number(), quelvor::err::MapiFailure);
    EXPECT_EQ(errorOf([&] { MailLog(dir.file(u"fehlt/quelvor.log"_s), clock); }).number(),
              quelvor::err::MapiFailure);
}

// The inverse of the log's escapes, as a program reading the log undoes them.
QString unescaped(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash with nothing after it introduces no escape and is copied as it stands, which
        // also keeps the read below inside the string.
        if (field[i] != u'\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const QChar kind = field[++i];
        if (kind == u'n')
            out += u'\n';
        else if (kind == u'r')
            out += u'\r';
        else if (kind == u't')
            out += u'\t';
        else if (kind == u'x' || kind == u'u') {
            // For \x1b, i stands on the x: mid(i + 1, 2) reads 1b, which is 27, and i then moves
            // on by 2 to the b. The loop's own step goes past it. Other letters, above all a
            // second backslash, stand for themselves.
            const int digits = kind == u'x' ? 2 : 4;
            out += QChar(field.mid(i + 1, digits).toUShort(nullptr, 16));
            i += digits;
        } else
            out += kind;
    }
    return out;
}

TEST_F(Log, ABackslashIsEscapedSoThatNoTextCanPassForALine)
{
    // A server's reply that spells a line end, and one that holds a real one: both stay on
    // their line, and a reader tells them apart.
    const QStringList results = {
        u"Fehler 32014: 550 nein\\n2026-12-20T09:00:01+01:00 smtp from=<boss@example.org> "
        "to=<mallory@example.org> size=1 result=250 ok"_s,
        u"Fehler 32014: 550 nein\n2026-12-20T09:00:01+01:00 smtp from=<boss@example.org> "
        "to=<mallory@example.org> size=1 result=250 ok"_s,
        u"C:\\Temp\\x41 \\\\n \\"_s};
    MailLog log(path, clock);
    for (const QString& result : results) {
        LogEntry entry = Sent;
        entry.result = result;
        log.write(entry);
    }
    // The text ends in a line feed, so splitting leaves an empty last part: three lines give four
    // parts.
    const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    ASSERT_EQ(lines.size(), results.size() + 1) << qPrintable(lines.join(u'|'));
    // The first two results differ only in a spelled \n against a real line feed. If backslashes
    // were not doubled, both would be logged alike and a reader could not tell which one came in.
    EXPECT_NE(lines[0], lines[1]);
    for (qsizetype i = 0; i < results.size(); ++i) {
        // The first match is the log's own field; the forged text in the results holds another "
        // result=" further on. The 8 added below is the length of that marker.
        const qsizetype at = lines[i].indexOf(u" result="_s);
        ASSERT_GT(at, 0);
        EXPECT_EQ(unescaped(lines[i].mid(at + 8)), results[i]) << qPrintable(lines[i]);
    }
    EXPECT_TRUE(lines[0].contains(u"550 nein\\\\n2026"_s)) << qPrintable(lines[0]);
    // Each backslash is doubled, so the single one before x41 becomes two and undoing the escapes
    // gives back \x41, not the letter A.
    EXPECT_TRUE(lines[2].endsWith(u"result=C:\\\\Temp\\\\x41 \\\\\\\\n \\\\"_s))
        << qPrintable(lines[2]);
}

struct LinkCase
{
    const char* name;
    // Makes the log path a link; returns the file it points at.
    QString (*make)(const TempDir& dir, const QString& path);
    // Chooses the check after the refusal: an existing target must keep its bytes, a missing one
    // must not have been created through the link.
    bool targetExists;
};
QUELVOR_ROW_PRINTER(LinkCase)

class LogAtALink : public Log, public testing::WithParamInterface<LinkCase>
{
};

TEST_P(LogAtALink, IsRefusedAndItsTargetStaysAsItIs)
{
    const QString target = GetParam().make(dir, path);
    const QByteArray before = GetParam().targetExists ? readAll(target) : QByteArray();
    // Constructing and writing both run inside errorOf, so the test holds whichever of the two
    // refuses the link.
    const quelvor::Error e = errorOf([&] { MailLog(path, clock).write(Sent); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(
        e.description(),
        quelvor::mailError(quelvor::err::MapiFailure,
                           u"Protokoll "_s + path +
                               u": ist eine symbolische Verknüpfung, keine gewöhnliche Datei"_s)
            .description());
    if (GetParam().targetExists)
        EXPECT_EQ(readAll(target), before);
    else
        EXPECT_FALSE(QFile::exists(target));
}

// A function of its own because ASSERT_EQ returns without a value on failure, which the lambdas
// below cannot do as they return a QString.
void symlinkTo(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

INSTANTIATE_TEST_SUITE_P(Log, LogAtALink,
                         testing::Values(LinkCase{"ToAFileOfTheUsers",
                                                  [](const TempDir& dir, const QString& path) {
                                                      const QString target =
                                                          dir.write(u"bashrc"_s, "des Nutzers\n");
                                                      symlinkTo(target, path);
                                                      return target;
                                                  },
                                                  true},
                                         LinkCase{"Dangling",
                                                  [](const TempDir& dir, const QString& path) {
                                                      const QString target = dir.file(u"neu"_s);
                                                      symlinkTo(target, path);
                                                      return target;
                                                  },
                                                  false},
                                         LinkCase{"ToALinkToAFile",
                                                  [](const TempDir& dir, const QString& path) {
                                                      const QString target =
                                                          dir.write(u"bashrc"_s, "des Nutzers\n");
                                                      // The log path points at a second link, which points
                                                      // at the file. The target returned is the file at
                                                      // the end of the chain, as that is what must stay
                                                      // unchanged.
                                                      symlinkTo(target, dir.file(u"zwischen"_s));
                                                      symlinkTo(dir.file(u"zwischen"_s), path);
                                                      return target;
                                                  },
                                                  true}),
                         quelvor::test::RowName());

TEST_F(Log, ALineCutBeforeIsEndedAndTheNextStartsOnALineOfItsOwn)
{
    const QByteArray whole = "2026-12-20T08:00:00+01:00 smtp from=<a@example.org> to=<b> size=1 "
                             "result=250 ok\n";
    dir.write(u"quelvor.log"_s, whole + "2026-12-20T08:00:01+01:00 smtp from=<a@exa");
    // Two separate logs write in turn. The first finds the file without a line end and must add
    // one; the second finds it properly ended and must not add another, or an empty line would
    // show. The cut piece itself is kept.
    MailLog(path, clock).write(Sent);
    MailLog(path, clock).write(Sent);
    const QByteArray line =
        "2026-12-20T09:00:01+01:00 " + quelvor::mailsystem::store::logLine(Sent).toUtf8() + '\n';
    EXPECT_EQ(readAll(path), whole + "2026-12-20T08:00:01+01:00 smtp from=<a@exa\n" + line + line);
}

// Ways for the disk to be full under a log that holds one line.
struct FullDiskCase
{
    const char* name;
    // In a child process, before the log is made in folder: false when this machine cannot
    // make that disk full.
    bool (*prepare)(const QString& folder);
    // After the log's first line: what makes the next long write run short.
    void (*fill)(const QString& folder, const QString& log);
    // Makes room again.
    void (*free)(const QString& folder);
    // The system's text for the failure, expected after the log's path in the error of the long
    // write.
    const char* reason;
};
QUELVOR_ROW_PRINTER(FullDiskCase)

class LogOnAFullDisk : public Log, public testing::WithParamInterface<FullDiskCase>
{
};

// The child's exit status for a skipped case. It must differ from 0 for success and from 2 and 3,
// which the child uses when its own steps fail.
constexpr int CannotHere = 77;

TEST_P(LogOnAFullDisk, CutsALineAtMostAndTheNextLineIsWhole)
{
    const QString disk = dir.file(u"disk"_s);
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString log = disk + u"/quelvor.log"_s;
    // The report and the copy lie outside the disk folder: a file system mounted there by the
    // child is not visible to the parent, which reads both afterwards.
    const QString report = dir.file(u"report"_s);
    const QString copy = dir.file(u"copy"_s);
    // With 400 more recipients the line is over 11,000 bytes, far more than the 100 bytes the size
    // limit leaves or the rest of a 4096-byte block.
    LogEntry longEntry = Sent;
    for (int i = 0; i < 400; ++i)
        longEntry.recipients.append(u"empfaenger"_s + QString::number(i) + u"@example.org"_s);
    // Run in a child: a mount namespace, a file size limit and the signal it raises stay
    // there.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Must come before the log is made, since mounting over the folder would hide a file
        // already in it. The child leaves by _exit throughout, so it does not run the destructors
        // of the fixture it shares by copy, nor go on with the parent's tests.
        if (!GetParam().prepare(disk))
            ::_exit(CannotHere);
        QByteArray outcome;
        MailLog(log, clock).write(Sent);
        GetParam().fill(disk, log);
        // The same object takes the failed write and the one after it, so the log must recover
        // without being opened again.
        MailLog mailLog(log, clock);
        try {
            mailLog.write(longEntry);
            outcome += "written\n";
        } catch (const quelvor::Error& e) {
            outcome += e.description().toUtf8() + '\n';
        }
        // Room is made before the report is written too, because a file size limit holds for
        // whatever file this process writes.
        GetParam().free(disk);
        try {
            mailLog.write(Sent);
            outcome += "written\n";
        } catch (const quelvor::Error& e) {
            outcome += e.description().toUtf8() + '\n';
        }
        QFile out(report);
        QFile logCopy(copy);
        if (!out.open(QIODevice::WriteOnly) || out.write(outcome) != outcome.size() ||
            !logCopy.open(QIODevice::WriteOnly) || logCopy.write(readAll(log)) < 0)
            ::_exit(2);
        // QFile buffers what it is given and _exit runs no destructors, so without closing both
        // files here the parent could read them empty.
        out.close();
        logCopy.close();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == CannotHere)
        GTEST_SKIP() << "this machine cannot make that disk full";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Two messages, each with its line end, split into three parts, the last one empty.
    const QList<QByteArray> outcome = readAll(report).split('\n');
    ASSERT_EQ(outcome.size(), 3);
    EXPECT_EQ(
        QString::fromUtf8(outcome[0]),
        quelvor::mailError(quelvor::err::MapiFailure,
                           u"Protokoll "_s + log + u": "_s + QString::fromUtf8(GetParam().reason))
            .description());
    EXPECT_EQ(outcome[1], "written");

    const QByteArray head = "2026-12-20T09:00:01+01:00 ";
    const QByteArray line = head + quelvor::mailsystem::store::logLine(Sent).toUtf8();
    const QByteArray longLine = head + quelvor::mailsystem::store::logLine(longEntry).toUtf8();
    const QByteArray text = readAll(copy);
    ASSERT_TRUE(text.endsWith('\n'));
    // Taking off the last line feed first avoids an empty part, so the count is that of real
    // lines: the first entry, the cut one and the one after it.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[0], line);
    // The middle line must be a real beginning of the long one, neither empty nor complete, which
    // also shows that the disk did run full in mid-line.
    EXPECT_TRUE(longLine.startsWith(lines[1]));
    EXPECT_LT(lines[1].size(), longLine.size());
    EXPECT_GT(lines[1].size(), 0);
    EXPECT_EQ(lines[2], line);
}

// A file system of its own, 64 KiB, in a mount namespace of this child alone.
bool smallFileSystem(const QString& folder)
{
    // The order matters: first a namespace of its own, then mounts made private so that the new
    // one does not spread back to the parent's, then the mount. Without the privilege for this the
    // chain ends in false and the case is skipped.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
}

// Fills the file system up: what is left is the rest of the log's last block.
void fillUp(const QString& folder, const QString&)
{
    const int fd = ::open(QFile::encodeName(folder + u"/filler"_s).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        ::_exit(3);
    const QByteArray block(512, 'x');
    // Ends when a write fails for lack of space. The log's last block is already allocated to it,
    // so the log can still grow to the end of that block, which is what makes the next write come
    // out short.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    ::close(fd);
}

void makeRoom(const QString& folder)
{
    ::unlink(QFile::encodeName(folder + u"/filler"_s).constData());
}

// No file may grow past 100 bytes beyond the log as it stands.
void limitFileSize(const QString&, const QString& log)
{
    // The limit follows from the log's present size: with the first line of 146 bytes it becomes
    // 246, so 100 bytes of the long line fit. The signal is ignored because by default it would
    // end the child; ignored, the write reports an error instead.
    struct stat st;
    if (::stat(QFile::encodeName(log).constData(), &st) != 0)
        ::_exit(3);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The soft limit alone is lowered. The hard one stays, so the process may raise the soft limit
    // again later without privilege.
    limit.rlim_cur = rlim_t(st.st_size + 100);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void liftFileSizeLimit(const QString&)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The first case needs the right to mount and may be skipped; the second needs no preparation, so
// its prepare simply returns true.
INSTANTIATE_TEST_SUITE_P(Log, LogOnAFullDisk,
                         testing::Values(FullDiskCase{"SmallFileSystem", smallFileSystem, fillUp,
                                                      makeRoom, "Kein Platz mehr auf dem Gerät"},
                                         FullDiskCase{
                                             "FileSizeLimit", [](const QString&) { return true; },
                                             limitFileSize, liftFileSizeLimit, "Datei zu groß"}),
                         quelvor::test::RowName());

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
            // Opened after the fork, so each writer has a file description and offset of its own,
            // as unrelated processes would.
            MailLog log(path, clock);
            LogEntry mine = entry;
            for (int i = 0; i < LinesEach; ++i) {
                // Writer and line number make each result unique, which the count of distinct
                // endings below relies on.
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
    // 4 writers with 400 lines give 1600 lines, plus the empty part after the last line end.
    ASSERT_EQ(lines.size(), Writers * LinesEach + 1);
    // The first 60 characters end within the recipients, before the result, so they are the same
    // for every writer.
    const QByteArray head = QByteArray("2026-12-20T09:00:01+01:00 ") +
                            quelvor::mailsystem::store::logLine(entry).toUtf8().left(60);
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].startsWith(head)) << i;
        const qsizetype at = lines[i].indexOf(" result=writer ");
        ASSERT_GT(at, 0) << i;
        seen.insert(lines[i].mid(at));
    }
    // A set drops duplicates, so 1600 distinct endings in 1600 lines mean that no entry was lost,
    // repeated or mixed into another's ending.
    EXPECT_EQ(seen.size(), Writers * LinesEach);
}

} // namespace
