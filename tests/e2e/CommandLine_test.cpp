// The real program's command line and its ends: Qt gets none of the user's arguments, the
// platform named in the environment is tried like a display, the switches that ask about the
// program count alone only, standard output stays empty for a scheduler, and a stop signal
// ends a run between two items.
#include "ProgramSupport.h"
#include "support/Cases.h"
#include "support/Eventually.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray Ini = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                       "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n";

QByteArray items(int n)
{
    static const char* const names[] = {"Eins", "Zwei", "Drei", "Vier", "Fuenf"};
    QByteArray job;
    for (int i = 0; i < n; ++i)
        job += "#AN#a@example.org\r\n#BT#" + QByteArray(names[i % 5]) + "\r\n#SE#\r\n";
    return job;
}

QStringList subjects(int n)
{
    static const char16_t* const names[] = {u"Eins", u"Zwei", u"Drei", u"Vier", u"Fuenf"};
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines.append(u"Senden "_s + QString::fromUtf16(names[i % 5]));
    return lines;
}

const QStringList EndLines = {u"Fertig..."_s, u"Programm beenden..."_s};

// Generous: a hang fails the test instead of waiting for ever; nothing here is timed.
constexpr int HangLimitMs = 60000;

class CommandLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.write(u"QUELVOR.INI"_s, Ini);
        folder.write(u"job.txt"_s, items(3));
    }
    RunOptions options(QStringList arguments, QStringList environment = {}) const
    {
        RunOptions o;
        o.arguments = std::move(arguments);
        o.environment = std::move(environment);
        o.timeoutMs = HangLimitMs;
        return o;
    }

    ProgramFolder folder;
};

struct RunCase
{
    const char* name;
    QStringList arguments;
    QStringList environment;
};
QUELVOR_ROW_PRINTER(RunCase)

class RunsTheJob : public CommandLine, public ::testing::WithParamInterface<RunCase>
{
};

// None of these is a question to the program or to Qt: each is an unattended run.
TEST_P(RunsTheJob, WithoutADisplay)
{
    const ProgramResult r =
        folder.run(options(GetParam().arguments + QStringList{u"-v"_s}, GetParam().environment));
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, heading(folder) + subjects(3) + EndLines) << r.errors.toStdString();
    EXPECT_EQ(folder.outbox().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RunsTheJob,
    ::testing::Values(RunCase{"QtPlatformOption", {u"/S"_s, u"-platform"_s, u"xcb"_s}, {}},
                      RunCase{"QtDisplayOption", {u"/S"_s, u"-display"_s, u":4711"_s}, {}},
                      RunCase{"QueueBesideSlashS", {u"/S"_s, u"-q"_s}, {}},
                      RunCase{"LongQueueBesideSlashS", {u"--queue"_s, u"/s"_s}, {}},
                      RunCase{"VersionBesideSlashS", {u"--version"_s, u"/S"_s}, {}},
                      RunCase{"OffscreenNamed", {u"/S"_s}, {u"QT_QPA_PLATFORM=offscreen"_s}}),
    quelvor::test::RowName());

TEST_F(CommandLine, NamedXPlatformWithoutADisplayWarnsOnceAndRunsUnattended)
{
    const ProgramResult r = folder.run(options({u"/S"_s, u"-v"_s}, {u"QT_QPA_PLATFORM=xcb"_s}));
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, heading(folder) + subjects(3) + EndLines);
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"ohne Fenster weiter"_s)) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains(u"qt.qpa"_s)) << r.errors.toStdString();
}

TEST_F(CommandLine, WithoutSlashSAPlatformThatShowsNothingRefusesToWait)
{
    for (const QString& platform : {u"xcb"_s, u"offscreen"_s, u"minimal"_s}) {
        SCOPED_TRACE(platform.toStdString());
        const ProgramResult r = folder.run(options({}, {u"QT_QPA_PLATFORM="_s + platform}));
        EXPECT_EQ(r.exitCode, 2) << r.errors.toStdString();
        EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(u"/S"_s)) << r.errors.toStdString();
        EXPECT_TRUE(r.lines.isEmpty());
    }
    EXPECT_TRUE(folder.outbox().isEmpty());
}

TEST_F(CommandLine, HelpBesideAnotherArgumentIsAnInteractiveStart)
{
    const ProgramResult r = folder.run(options({u"x"_s, u"--help"_s}));
    // Interactive without a display: the window would wait for nobody.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.errors.contains(u"Anzeige"_s)) << r.errors.toStdString();
    EXPECT_FALSE(r.lines.join(u'\n').contains(u"Exit-Status"_s));
}

// A scheduler mails what a job prints: a run without errors prints nothing.
TEST_F(CommandLine, StandardOutputStaysEmptyUnlessAskedFor)
{
    const ProgramResult quiet = folder.run(options({u"/S"_s}));
    EXPECT_EQ(quiet.exitCode, 0) << quiet.errors.toStdString();
    EXPECT_TRUE(quiet.lines.isEmpty()) << quiet.lines.join(u'\n').toStdString();
    EXPECT_EQ(quiet.errors, QString());
    EXPECT_EQ(folder.outbox().size(), 3);

    for (const QString& verbose : {u"-v"_s, u"--verbose"_s}) {
        const ProgramResult loud = folder.run(options({verbose, u"/S"_s}));
        EXPECT_EQ(loud.exitCode, 0) << loud.errors.toStdString();
        EXPECT_EQ(loud.lines, heading(folder) + subjects(3) + EndLines) << verbose.toStdString();
    }
}

TEST_F(CommandLine, ErrorsStillReachStandardErrorWhenQuiet)
{
    QFile::remove(folder.file(u"job.txt"_s));
    const ProgramResult r = folder.run(options({u"/S"_s}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\n"_s))
        << r.errors.toStdString();
}

struct SignalCase
{
    const char* name;
    int signal;
};
QUELVOR_ROW_PRINTER(SignalCase)

class StopSignal : public CommandLine, public ::testing::WithParamInterface<SignalCase>
{
};

// The signal comes while the second of five items is submitted or paused after: that item is
// finished, the run signs off and ends with the end lines and 128 + the signal.
TEST_P(StopSignal, EndsTheRunAfterTheCurrentItem)
{
    folder.write(u"job.txt"_s, items(5));
    auto run = folder.start(options({u"/S"_s, u"-v"_s}));
    ASSERT_TRUE(
        eventually([&] { return run->output().contains(u" - Senden Zwei\n"_s); }, HangLimitMs))
        << run->output().toStdString();
    run->sendSignal(GetParam().signal);
    const ProgramResult r = run->finish();
    EXPECT_EQ(r.exitCode, 128 + GetParam().signal) << r.errors.toStdString();
    EXPECT_EQ(r.lines, heading(folder) + subjects(2) + EndLines);
    EXPECT_EQ(r.errors, QString());
    EXPECT_EQ(folder.outbox().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM},
                                           SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"HangUp", SIGHUP}),
                         quelvor::test::RowName());

// A server that never answers holds the run inside a submission: the first signal waits for
// it, the second ends the program at once.
TEST_F(CommandLine, SecondSignalEndsAtOnce)
{
    SmtpServerOptions o;
    o.stallReplyTo = u"RCPT"_s;
    SmtpServer server(o);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                                   "[Mailsystem]\r\nTransport=smtp\r\nServer=" +
                                       server.url().toUtf8() +
                                       "\r\nAbsender=quelvor@example.org\r\nZeitlimit=600\r\n");
    auto run = folder.start(options({u"/S"_s, u"-v"_s}));
    ASSERT_TRUE(
        eventually([&] { return !server.commands().filter(u"RCPT"_s).isEmpty(); }, HangLimitMs));
    run->sendSignal(SIGTERM);
    // Still at work a while later: the first signal only asked. (Given at once, a second
    // signal could merge with the first one still pending.)
    QTest::qWait(500);
    EXPECT_TRUE(run->running());
    ASSERT_TRUE(eventually(
        [&] {
            run->sendSignal(SIGTERM);
            return !run->running();
        },
        HangLimitMs));
    const ProgramResult r = run->finish();
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
    EXPECT_FALSE(r.lines.contains(u"Fertig..."_s));
}

} // namespace
