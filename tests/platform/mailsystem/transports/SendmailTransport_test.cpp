/*
 * Runs SendmailTransport against shell scripts that play the mail program, and checks what reaches
 * them and which error comes back. The fixture writes a script into a temporary folder; the script
 * leaves its arguments, and in some tests its input or process id, in files there for the test to
 * read afterwards. open() is where an unusable program path is refused, while submit() starts the
 * program, feeds it the message and turns its exit, stall or failed start into a receipt or an
 * Error. The stall tests share one table of scripts and also look through /proc for processes left
 * over.
 */
#include "core/Error.h"
#include "platform/mailsystem/transports/SendmailTransport.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Hangs.h"
#include "support/MemoryBound.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::transports::SendmailTransport;
using quelvor::test::errorOf;
using quelvor::test::TempDir;

namespace {

// The line holding a lone dot is deliberate: SMTP would end the message there, but here it has to
// arrive as ordinary text, with the last line after it.
const QByteArray Message = "From: quelvor@example.org\r\nTo: anna@example.net\r\nSubject: Test\r\n"
                           "\r\nErste Zeile\r\n.\r\nletzte Zeile\r\n";

// A stand-in for the MTA: records its argument vector, one per line, and its standard input
// beside itself, then runs the given tail.
class FakeSendmail : public ::testing::Test
{
protected:
    QString write(const QByteArray& tail, QFile::Permissions permissions = QFile::ReadOwner |
                                                                           QFile::WriteOwner |
                                                                           QFile::ExeOwner)
    {
        // The arguments are written before the tail runs, so the args file exists even when the
        // tail fails at once or never ends; ran() relies on that. The folder comes from $0, so the
        // files land beside the script whatever the current folder is.
        const QByteArray script =
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/args\"\n" +
            tail;
        QString path = dir.write(u"sendmail"_s, script);
        // Set after writing, because the file needs its execute bit before the transport can start
        // it; callers pass other permissions to get a file that cannot be run.
        QFile::setPermissions(path, permissions);
        return path;
    }
    QStringList arguments() const
    {
        if (!QFileInfo::exists(dir.file(u"args"_s)))
            return {};
        QString text = QString::fromUtf8(quelvor::test::readAll(dir.file(u"args"_s)));
        // Drops the line feed after the last argument, which would otherwise add an empty entry to
        // the split list. An argument that itself held a line break would show up as two.
        text.chop(1);
        return text.split(u'\n');
    }
    bool ran() const { return QFileInfo::exists(dir.file(u"args"_s)); }

    TempDir dir;
};

TEST_F(FakeSendmail, GetsTheEnvelopeAsArgumentsAndTheMessageWithLocalLineEnds)
{
    SendmailTransport sendmail(write("cat > \"$dir/stdin\"\n"));
    sendmail.open();
    const QString receipt = sendmail.submit(
        Envelope{u"quelvor@example.org"_s,
                 {u"anna@example.net"_s, u"-oQ.x@example.com"_s, u"-t@example.org"_s}},
        Message);
    sendmail.close();
    EXPECT_EQ(receipt, u"Status 0"_s);

    EXPECT_EQ(arguments(),
              (QStringList{u"-i"_s, u"-f"_s, u"quelvor@example.org"_s, u"--"_s,
                           u"anna@example.net"_s, u"-oQ.x@example.com"_s, u"-t@example.org"_s}));
    QByteArray expected = Message;
    expected.replace("\r\n", "\n");
    EXPECT_EQ(quelvor::test::readAll(dir.file(u"stdin"_s)), expected);
}

TEST_F(FakeSendmail, ANonZeroExitGives32002WithItsStandardError)
{
    // Exits without reading a large message: the broken pipe must not take the program down.
    SendmailTransport sendmail(write("echo 'sendmail: queue full, try later' >&2\nexit 75\n"));
    sendmail.open();
    const QByteArray large = Message + QByteArray(qsizetype(4) * 1024 * 1024, 'x') + "\r\n";
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, large);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(u"sendmail: queue full, try later"_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"75"_s));
    // EX_TEMPFAIL: the MTA asks to be tried again later.
    EXPECT_TRUE(e.temporary());
}

TEST_F(FakeSendmail, AnyOtherStatusIsFinal)
{
    // None of these is 75, the one status the previous test expects to be temporary; 64 and 69 are
    // EX_USAGE and EX_UNAVAILABLE in sysexits.h.
    for (const int status : {1, 64, 69}) {
        SendmailTransport sendmail(
            write("cat > /dev/null\nexit " + QByteArray::number(status) + "\n"));
        const Error e = errorOf([&] {
            sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, Message);
        });
        EXPECT_EQ(e.number(), quelvor::err::MapiFailure) << status;
        EXPECT_FALSE(e.temporary()) << status;
    }
}

// One way for the program to hang: the script tail that causes it, and the German words the error
// must contain, which tell a blocked write from a missing exit.
struct StallCase
{
    const char* name;
    QByteArray tail;
    QString says;
};
QUELVOR_ROW_PRINTER(StallCase)

class StalledProgram : public FakeSendmail, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(StalledProgram, IsKilledAfterTheLimitWithATemporary32023)
{
    // The second argument is the time limit in seconds; the error text checked below repeats it as
    // "Zeitlimit 1 Sekunde".
    SendmailTransport sendmail(write(GetParam().tail), 1);
    sendmail.open();
    // More than a pipe holds, so a program that never reads stops the writing.
    const QByteArray large = Message + QByteArray(qsizetype(4) * 1024 * 1024, 'x') + "\r\n";
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, large);
    });
    // The scripts sleep for 300 seconds, so waiting for them to finish instead of stopping them
    // would overrun this bound.
    EXPECT_LT(clock.elapsed(), quelvor::test::hangBoundMs(1000));
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_TRUE(e.temporary());
    EXPECT_TRUE(e.description().contains(GetParam().says)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Zeitlimit 1 Sekunde"_s));
}

// NeverReads stalls submit() while it is still writing, NeverEnds takes the whole message and
// stalls the wait for the exit. With exec the sleep replaces the shell and keeps its process id.
INSTANTIATE_TEST_SUITE_P(Sendmail, StalledProgram,
                         ::testing::Values(StallCase{"NeverReads", "exec sleep 300\n",
                                                     u"nimmt die Nachricht nicht weiter an"_s},
                                           StallCase{"NeverEnds",
                                                     "cat > /dev/null\nexec sleep 300\n",
                                                     u"endet nicht"_s}),
                         quelvor::test::RowName());

// The processes whose group is pgid, zombies left aside (this container may have no reaper).
QList<pid_t> groupMembers(pid_t pgid)
{
    QList<pid_t> members;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        // /proc also lists folders such as "self" and "sys"; a name that is not a number is no
        // process.
        if (!number)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        // A process can end between the listing and this open, which simply means it is no longer
        // a member.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // After the name in brackets: state, parent, group.
        const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
        // The text after the bracket starts with a space, so " S 1 4242 ..." splits into an empty
        // field 0, state "S", parent 1 and group 4242. Splitting at the last bracket keeps a
        // program name with spaces or brackets from shifting these. The size check covers a read
        // that returned nothing.
        if (fields.size() > 3 && fields[1] != "Z" && fields[3].toInt() == pgid)
            members.append(pid);
    }
    return members;
}

// Killing just the started program would satisfy the test above; this one demands that its
// background child goes as well.
TEST_P(StalledProgram, LeavesNoProcessOfItsGroupBehind)
{
    // A child of its own that would live on, and might still deliver later.
    SendmailTransport sendmail(write("echo $$ > \"$dir/group\"\nsleep 1000 &\n" + GetParam().tail),
                               1);
    sendmail.open();
    const QByteArray large = Message + QByteArray(qsizetype(4) * 1024 * 1024, 'x') + "\r\n";
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, large);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    const pid_t group = pid_t(quelvor::test::readAll(dir.file(u"group"_s)).trimmed().toInt());
    // A missing or empty file converts to 0, which is no group of the script, and the search below
    // would then look at the wrong processes. The shell's own id serves as the group id, which
    // holds when the program is started as leader of a new group.
    ASSERT_GT(group, 0);
    // SIGKILL to the group takes effect before kill() returns for every member but the
    // exit itself; wait for that without a fixed time.
    QElapsedTimer clock;
    clock.start();
    // Looks again every 20 ms and gives up after 30 seconds, so a process that really survived
    // fails the test instead of hanging it.
    while (!groupMembers(group).isEmpty() && clock.elapsed() < 30000)
        usleep(20000);
    const QList<pid_t> left = groupMembers(group);
    EXPECT_TRUE(left.isEmpty()) << left.size() << " left";
    // Clears up after a failure, so that a surviving sleep does not run on for its 1000 seconds.
    for (const pid_t pid : left)
        ::kill(pid, SIGKILL);
}

// The child must be able to write everything, or it would block and never reach its exit status,
// while the transport keeps just a small part: the first line has to survive, and the description
// stays under 8 KiB.
TEST_F(FakeSendmail, AFloodOnStandardErrorIsNotHeld)
{
    // 200 MB on standard error, and a failure to report.
    SendmailTransport sendmail(write("cat > /dev/null\n"
                                     "echo 'sendmail: erste Zeile des Fehlers' >&2\n"
                                     "head -c 200000000 /dev/zero | tr '\\0' e >&2\n"
                                     "exit 1\n"));
    sendmail.open();
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, Message);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"erste Zeile des Fehlers"_s));
    EXPECT_TRUE(e.description().contains(u"endet mit Status 1"_s));
    EXPECT_LT(e.description().size(), 8 * 1024);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so the division yields MiB. It is the peak of the whole test
    // process, children excluded; the flood held in full would add about 190 MiB, well over 100
    // before the factor.
    EXPECT_LT(double(usage.ru_maxrss) / 1024.0, 100.0 * quelvor::test::MemoryFactor);
}

TEST_F(FakeSendmail, ABareNameIsLookedUpOnPathAndThatFileIsRun)
{
    write("cat > \"$dir/stdin\"\n");
    // The new name keeps a sendmail installed on the machine from being found in its place.
    QFile::rename(dir.file(u"sendmail"_s), dir.file(u"fake-sendmail"_s));
    const QByteArray path = qgetenv("PATH");
    // A same-named file in the current folder must not count: only PATH is searched.
    const QString before = QDir::currentPath();
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
    {
        SendmailTransport sendmail(u"fake-sendmail"_s);
        sendmail.open();
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, Message);
        // The script derives its folder from $0, so the file appearing here also shows that the
        // copy in the temporary folder ran, by its full path.
        EXPECT_TRUE(QFileInfo::exists(dir.file(u"stdin"_s)));
    }
    qputenv("PATH", path);
    // With PATH restored, the script is now reachable through the current folder alone. Were this
    // change to fail, open() would fail anyway and the test would prove nothing, hence the ASSERT.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    SendmailTransport notOnPath(u"fake-sendmail"_s);
    const Error e = errorOf([&] { notOnPath.open(); });
    // Put back before the checks, since the current folder belongs to the whole process and later
    // tests would inherit it.
    QDir::setCurrent(before);
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"\"fake-sendmail\""_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"PATH"_s));
    EXPECT_TRUE(e.description().contains(u"\"Sendmail\""_s));
}

// The address would put "-t" on a line of its own. Refusal has to come before the start, which
// ran() shows because recording the arguments is the first thing the script does.
TEST_F(FakeSendmail, AnAddressWithALineBreakNeverReachesTheProgram)
{
    SendmailTransport sendmail(write("cat > \"$dir/stdin\"\n"));
    sendmail.open();
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net\n-t"_s}}, Message);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiInvalidRecips);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_FALSE(ran());
}

TEST_F(FakeSendmail, AProgramThatCannotStartGives32002NamingIt)
{
    // The file exists and is executable, so open() accepts it. Only starting it shows that the
    // interpreter in its first line is missing, and the system reports that as "No such file or
    // directory" although the script itself is there.
    const QString path = dir.write(u"broken"_s, "#!/nonexistent/interpreter\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    SendmailTransport sendmail(path);
    sendmail.open();
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, Message);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
    // In German, naming the setting, with the library's own text for the expert.
    EXPECT_TRUE(e.description().contains(u"nicht zu finden"_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"\"Sendmail\""_s));
    EXPECT_TRUE(e.description().contains(u"(posix_spawn: No such file or directory)"_s));
}

// Three reasons why a configured path cannot be run, each of which open() must notice before a
// message is handed over.
enum class Unusable
{
    Missing,
    NotExecutable,
    Folder
};

struct UnusableCase
{
    const char* name;
    Unusable kind;
};
QUELVOR_ROW_PRINTER(UnusableCase)

class UnusableProgram : public FakeSendmail, public ::testing::WithParamInterface<UnusableCase>
{
};

TEST_P(UnusableProgram, FailsAtOpenWith32002NamingIt)
{
    QString path;
    switch (GetParam().kind) {
    case Unusable::Missing:
        path = dir.file(u"nowhere/sendmail"_s);
        break;
    case Unusable::NotExecutable:
        // Leaves out the execute bit that write() sets by default; the content would run fine
        // otherwise.
        path = write("exit 0\n", QFile::ReadOwner | QFile::WriteOwner);
        break;
    case Unusable::Folder:
        // A folder normally carries the execute bit too, as permission to enter it, so testing
        // that bit alone would let it through.
        path = dir.path();
        break;
    }
    SendmailTransport sendmail(path);
    const Error e = errorOf([&] { sendmail.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    // The user has to be able to correct the configuration from the message, so it must name both
    // the path and the setting with its section.
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"\"Sendmail\" im Abschnitt [Mailsystem]"_s))
        << e.description().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sendmail, UnusableProgram,
                         ::testing::Values(UnusableCase{"Missing", Unusable::Missing},
                                           UnusableCase{"NotExecutable", Unusable::NotExecutable},
                                           UnusableCase{"Folder", Unusable::Folder}),
                         quelvor::test::RowName());

} // namespace
