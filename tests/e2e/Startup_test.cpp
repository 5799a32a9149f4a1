// How the real program starts and ends outside a desktop session: asked about itself, with no
// display or an unreachable one, with its standard output closed or read by nobody, under cron
// without XDG_RUNTIME_DIR, and unattended with a display, where the report waits in a box.
#include "support/Cases.h"
#include "support/ProgramRun.h"
#include "support/XServer.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray Ini = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                       "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n";
const QByteArray ThreeItems = "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n"
                              "#AN#b@example.org\r\n#BT#Zwei\r\n#SE#\r\n"
                              "#AN#c@example.org\r\n#BT#Drei\r\n#SE#\r\n";
const QStringList ThreeRunLines = {u"Start Quelvor V 1.0.3"_s,
                                   u"Lesen QUELVOR.INI"_s,
                                   u"Verarbeitung gestartet..."_s,
                                   u"Senden Eins"_s,
                                   u"Senden Zwei"_s,
                                   u"Senden Drei"_s,
                                   u"Fertig..."_s,
                                   u"Programm beenden..."_s};

// A run that should end at once is bounded generously, so a hang fails instead of waiting
// for ever; nothing here measures how fast it ends.
constexpr int HangLimitMs = 20000;

// A display number nobody serves: no socket and no lock of an X server for it.
QString unusedDisplay()
{
    for (int n = 4711; n < 5711; ++n) {
        if (!QFile::exists(u"/tmp/.X11-unix/X"_s + QString::number(n)) &&
            !QFile::exists(u"/tmp/.X"_s + QString::number(n) + u"-lock"_s))
            return u':' + QString::number(n);
    }
    throw std::runtime_error("no free display number");
}

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.write(u"QUELVOR.INI"_s, Ini);
        folder.write(u"job.txt"_s, ThreeItems);
    }
    // The status lines with the folder taken out of the reading line.
    QStringList lines(const ProgramResult& r) const
    {
        QStringList l = r.lines;
        l.replaceInStrings(u"Lesen "_s + folder.file(u"QUELVOR.INI."_s), u"Lesen QUELVOR.INI"_s);
        return l;
    }
    static RunOptions quick(QStringList arguments)
    {
        RunOptions o;
        o.arguments = std::move(arguments);
        o.timeoutMs = HangLimitMs;
        return o;
    }

    ProgramFolder folder;
};

struct InfoCase
{
    const char* name;
    QStringList arguments;
    QStringList says;
};
QUELVOR_ROW_PRINTER(InfoCase)

class StartupInfo : public StartupTest, public ::testing::WithParamInterface<InfoCase>
{
};

TEST_P(StartupInfo, AnswersAndEndsWithoutADisplay)
{
    const InfoCase& c = GetParam();
    const ProgramResult r = folder.run(quick(c.arguments));
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.errors, QString());
    const QString out = r.lines.join(u'\n');
    for (const QString& text : c.says)
        EXPECT_TRUE(out.contains(text)) << text.toStdString() << "\n" << out.toStdString();
    // Nothing ran: no window, no status line, no mail.
    EXPECT_FALSE(out.contains(u"Start Quelvor"_s));
    EXPECT_TRUE(folder.outbox().isEmpty());
}

const QStringList HelpSays = {
    u"/S"_s,          u"QUELVOR.INI"_s, u"-q"_s, u"sendet die Warteschlange und endet"_s,
    u"Exit-Status"_s, u"75"_s,          u"2 "_s};

INSTANTIATE_TEST_SUITE_P(Arguments, StartupInfo,
                         ::testing::Values(InfoCase{"Help", {u"--help"_s}, HelpSays},
                                           InfoCase{"ShortHelp", {u"-h"_s}, HelpSays},
                                           InfoCase{"SlashQuestionMark", {u"/?"_s}, HelpSays},
                                           InfoCase{
                                               "Version", {u"--version"_s}, {u"Quelvor 1.0.3"_s}}),
                         quelvor::test::RowName());

TEST_F(StartupTest, HelpNamesTheSettingsFileOfThisFolder)
{
    const ProgramResult r = folder.run(quick({u"--help"_s}));
    EXPECT_TRUE(r.lines.join(u'\n').contains(folder.file(u"QUELVOR.INI"_s)));
}

TEST_F(StartupTest, SlashSWithHelpStillRunsUnattended)
{
    const ProgramResult r = folder.run({u"/S"_s, u"--help"_s, u"-v"_s});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lines(r), ThreeRunLines);
}

TEST_F(StartupTest, NoDisplayWithoutSlashSRefusesToWait)
{
    for (const QStringList& arguments : {QStringList{}, QStringList{u"S"_s}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProgramResult r = folder.run(quick(arguments));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.errors.contains(u"Anzeige"_s)) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(u"/S"_s)) << r.errors.toStdString();
        EXPECT_EQ(r.errors.count(u'\n'), 1);
        EXPECT_TRUE(r.lines.isEmpty());
    }
    EXPECT_TRUE(folder.outbox().isEmpty());
}

TEST_F(StartupTest, UnreachableDisplayWithSlashSRunsOffscreen)
{
    const QString display = unusedDisplay();
    RunOptions o;
    o.environment = {u"DISPLAY="_s + display};
    const ProgramResult r = folder.run(o);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(lines(r), ThreeRunLines);
    EXPECT_EQ(folder.outbox().size(), 3);
    // One warning line that names the display, and nothing of Qt's own.
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u'"' + display + u'"')) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains(u"qt.qpa"_s)) << r.errors.toStdString();
}

TEST_F(StartupTest, UnreachableDisplayWithoutSlashSRefusesToWait)
{
    const QString display = unusedDisplay();
    RunOptions o = quick({});
    o.environment = {u"DISPLAY="_s + display};
    const ProgramResult r = folder.run(o);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(display)) << r.errors.toStdString();
    EXPECT_TRUE(folder.outbox().isEmpty());
}

// A display name is outside input: it reaches the terminal written out.
TEST_F(StartupTest, DisplayNameWithControlsIsWrittenOut)
{
    RunOptions o = quick({});
    o.environment = {u"DISPLAY=:4711\x1b]0;x\x07"_s};
    const ProgramResult r = folder.run(o);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(r.errors.contains(QChar(0x1b)));
    EXPECT_TRUE(r.errors.contains(u"\\x1B"_s, Qt::CaseInsensitive)) << r.errors.toStdString();
}

struct OutputCase
{
    const char* name;
    RunOptions::Output output;
};
QUELVOR_ROW_PRINTER(OutputCase)

class StartupOutput : public StartupTest, public ::testing::WithParamInterface<OutputCase>
{
};

TEST_P(StartupOutput, EveryItemIsSubmitted)
{
    RunOptions o;
    o.output = GetParam().output;
    const ProgramResult r = folder.run(o);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.errors, QString());
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 3);
    QStringList subjects;
    for (const ParsedMail& m : mails) {
        subjects.append(m.subject);
        // No status line went into a message by way of a reused descriptor.
        EXPECT_FALSE(m.raw.contains("Quelvor V")) << m.raw.toStdString();
    }
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{u"Drei"_s, u"Eins"_s, u"Zwei"_s}));
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, StartupOutput,
                         ::testing::Values(OutputCase{"Closed", RunOptions::Output::Closed},
                                           OutputCase{"NobodyReads",
                                                      RunOptions::Output::BrokenPipe}),
                         quelvor::test::RowName());

// With a display the first descriptor free after a closed standard output is the X
// connection: the status echo must not land there.
TEST_F(StartupTest, ClosedStandardOutputWithADisplay)
{
    XServer x(XServer::WindowManager::None);
    RunOptions o;
    o.environment = {x.environment()};
    o.output = RunOptions::Output::Closed;
    o.timeoutMs = 60000; // the echo in the X connection hangs the program
    const ProgramResult r = folder.run(o);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.errors, QString());
    EXPECT_EQ(folder.outbox().size(), 3);
}

TEST_F(StartupTest, RunWithoutRuntimeDirWritesNothingToStandardError)
{
    RunOptions o;
    o.unset = {u"XDG_RUNTIME_DIR"_s};
    const ProgramResult r = folder.run(o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lines(r), ThreeRunLines);
    EXPECT_EQ(r.errors, QString());
}

TEST_F(StartupTest, WithADisplayTheReportAlsoGoesToStandardError)
{
    QFile::remove(folder.file(u"job.txt"_s));
    XServer x;
    RunOptions o;
    o.environment = {x.environment()};
    auto run = folder.start(o);
    ASSERT_TRUE(run->waitForErrors(u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\n"_s))
        << run->errors().toStdString();
    EXPECT_TRUE(run->errors().contains(folder.file(u"job.txt"_s)));
    // The box is on the screen beside the window and waits for someone.
    const QStringList windows = x.waitForWindows(u"^Quelvor$"_s, 2);
    ASSERT_EQ(windows.size(), 2) << x.describe(windows).toStdString();
    EXPECT_TRUE(run->running());
    x.activate(x.otherThan(windows, QSize(599, 326)));
    x.key(u"Return"_s);
    const ProgramResult r = run->finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.lines.contains(u"Fertig..."_s));
    EXPECT_EQ(r.errors.count(u"Sub Verarbeitung"_s), 1);
}

} // namespace
