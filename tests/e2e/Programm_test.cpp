// The real program, unattended, on the outbox transport: status lines on standard output,
// messages in the outbox, the report on standard error.
#include "ProgramSupport.h"
#include "support/Cases.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// Drives the program through a folder: SetUp lays down settings and address book, run() adds the
// job file and starts the program, and the tests compare exit code, status lines, error text and
// outbox. Expected lines are pieced together from heading(), a "Senden" line for each item begun,
// and ende() for runs that reach their end. A run that fails lacks ende(), so its last line shows
// how far it came. Tests that need no job file, or arguments of their own, call folder.run()
// directly.
const QByteArray Ini = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                       "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n"
                       "Adressbuch=buch.vcf\r\n";
const QByteArray Buch = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hans Meier\r\nN:Meier;Hans;;;\r\n"
                        "EMAIL:hans.meier@example.org\r\nEND:VCARD\r\n";

class ProgrammTest : public ::testing::Test
{
protected:
    // Writes both files again before each test, so a test may remove or replace them without
    // affecting the next.
    void SetUp() override
    {
        folder.write(u"QUELVOR.INI"_s, Ini);
        folder.write(u"buch.vcf"_s, Buch);
    }
    ProgramResult run(const QByteArray& job)
    {
        folder.write(u"job.txt"_s, job);
        return folder.run();
    }
    static QStringList ende() { return {u"Fertig..."_s, u"Programm beenden..."_s}; }
    // Takes its copy by value because replace() changes the string in place. Bodies then compare
    // equal whether their lines end in CRLF or LF.
    static QString lf(QString s) { return s.replace(u"\r\n"_s, u"\n"_s); }

    ProgramFolder folder;
};

TEST_F(ProgrammTest, ThreeItemsInOrder)
{
    // "Meier" is no address: it has to be found through the address book, where it is only part of
    // the name. The second item has no #CC#, which shows that the first item's copy recipient is
    // not carried over.
    const QByteArray job = "#AN#Meier\r\n#CC#c@example.org\r\n#BT#Eins\r\n#TX#Text eins\r\n#SE#\r\n"
                           "#AN#b@example.org; d@example.org\r\n#BT#Zwei\r\n#TX#Text zwei\r\n"
                           "#SE#\r\n#AN#e@example.org\r\n#BT#Drei\r\n#TX#Text drei\r\n#SE#\r\n";
    // Stamps are whole seconds: the bounds are too.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    const ProgramResult r = run(job);
    const QDateTime nachher = QDateTime::currentDateTime();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines,
              (heading(folder) + QStringList{u"Senden Eins"_s, u"Senden Zwei"_s, u"Senden Drei"_s} +
               ende()));
    // Every line carries the local time it was written, in writing order; the pause after
    // each item shows between the stamps.
    ASSERT_EQ(r.stamps.size(), r.lines.size());
    QList<QDateTime> zeiten;
    for (const QString& s : r.stamps) {
        // The format has no milliseconds, so a line written at 12:00:05.700 parses as
        // 12:00:05.000. That is earlier than a start at 12:00:05.600, hence the second taken off
        // the lower bound; the upper one needs no such slack.
        const QDateTime t = QDateTime::fromString(s, u"dd.MM.yyyy HH:mm:ss"_s);
        ASSERT_TRUE(t.isValid()) << s.toStdString();
        EXPECT_GE(t, before) << s.toStdString();
        EXPECT_LE(t, nachher) << s.toStdString();
        if (!zeiten.isEmpty()) {
            EXPECT_GE(t, zeiten.last()) << s.toStdString();
        }
        zeiten.append(t);
    }
    // Equal stamps pass the order check above, so this is what proves that time went by between
    // the lines.
    EXPECT_GE(zeiten.first().secsTo(zeiten.last()), 2);
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 3);
    // Sorts the mails into slots by subject, so the order in which the outbox lists them does not
    // matter. Any subject other than Eins or Zwei lands in slot 2, which is why that slot's
    // subject is checked below.
    QList<ParsedMail> bySubject(3);
    for (const ParsedMail& m : mails)
        bySubject[m.subject == u"Eins"_s ? 0 : m.subject == u"Zwei"_s ? 1 : 2] = m;
    EXPECT_EQ(bySubject[0].to, QStringList{u"hans.meier@example.org"_s});
    EXPECT_EQ(bySubject[0].cc, QStringList{u"c@example.org"_s});
    EXPECT_EQ(lf(bySubject[0].body), u"Text eins\n"_s);
    EXPECT_EQ(bySubject[1].to, (QStringList{u"b@example.org"_s, u"d@example.org"_s}));
    EXPECT_EQ(bySubject[1].cc, QStringList{});
    EXPECT_EQ(lf(bySubject[2].body), u"Text drei\n"_s);
    EXPECT_EQ(bySubject[2].subject, u"Drei"_s);
    // The run must leave its input file byte for byte as it was.
    EXPECT_EQ(readAll(folder.file(u"job.txt"_s)), job);
}

TEST_F(ProgrammTest, EmptyFileRunsToTheEnd)
{
    // An empty job file exists, unlike in the next test, and counts as a job with no items.
    const ProgramResult r = run("");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines, heading(folder) + ende());
    EXPECT_TRUE(folder.outbox().isEmpty());
}

TEST_F(ProgrammTest, MissingJobFileEndsWithTheReport)
{
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    // The heading is complete, so the missing file is noticed only after processing has been
    // announced.
    EXPECT_EQ(r.lines, heading(folder));
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(folder.file(u"job.txt"_s))) << r.errors.toStdString();
}

TEST_F(ProgrammTest, NoSettingsFileLooksForTheJobFileNamedQuestionMark)
{
    QFile::remove(folder.file(u"QUELVOR.INI"_s));
    const ProgramResult r = folder.run({u"/s"_s, u"-v"_s});
    EXPECT_EQ(r.exitCode, 1);
    // heading() still names QUELVOR.INI: that line is expected even though the file has been
    // removed.
    EXPECT_EQ(r.lines, heading(folder));
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 53"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"?"_s));
}

TEST_F(ProgrammTest, TwoEndTagsInARowSubmitAnEmptyItem)
{
    // The second item has no recipient, which the mail system refuses.
    const ProgramResult r = run("#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n#SE#\r\n");
    EXPECT_EQ(r.exitCode, 1);
    // The status line comes before the refusal, so the empty item shows up as "Senden " with no
    // subject, while the outbox holds just the first message.
    EXPECT_EQ(r.lines, (heading(folder) + QStringList{u"Senden Eins"_s, u"Senden "_s}));
    EXPECT_TRUE(r.errors.contains(u"Sub MailSenden / Error: 32025, Zeile: MAPIMessages\n"_s))
        << r.errors.toStdString();
    EXPECT_EQ(folder.outbox().size(), 1);
}

TEST_F(ProgrammTest, UnknownNameStopsTheRunAfterEarlierItems)
{
    const ProgramResult r =
        run("#AN#Meier\r\n#BT#Eins\r\n#SE#\r\n#AN#Niemand\r\n#BT#Zwei\r\n#SE#\r\n"
            "#AN#a@example.org\r\n#BT#Drei\r\n#SE#\r\n");
    EXPECT_EQ(r.exitCode, 1);
    // Zwei is announced before its recipient fails to resolve, and Drei is never reached. Only
    // Eins is in the outbox.
    EXPECT_EQ(r.lines, (heading(folder) + QStringList{u"Senden Eins"_s, u"Senden Zwei"_s}));
    EXPECT_TRUE(r.errors.contains(u"Sub MailSenden / Error: 32014, Zeile: MAPIMessages\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"Niemand"_s));
    EXPECT_EQ(folder.outbox().size(), 1);
}

TEST_F(ProgrammTest, SubjectWithALineBreakNeverBecomesAHeader)
{
    const ProgramResult r = run("#AN#a@example.org\r\n#BT#a\r\nBcc: x@evil.example\r\n#SE#\r\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // The untagged second line belongs to the subject. The status line shows the break as the four
    // characters \r\n, so one item still gives one line.
    EXPECT_EQ(r.lines,
              heading(folder) + QStringList{u"Senden a\\r\\nBcc: x@evil.example"_s} + ende());
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_FALSE(mails[0].headerNames.contains(u"Bcc"_s, Qt::CaseInsensitive));
    // Looks at the raw bytes as well, so the result does not rest on how the parser splits
    // headers.
    EXPECT_FALSE(mails[0].raw.contains("\nBcc:"));
    EXPECT_EQ(mails[0].to, QStringList{u"a@example.org"_s});
}

TEST_F(ProgrammTest, WithoutSlashSAnInvisibleWindowWaitsForNobody)
{
    // The offscreen platform chosen outright: a window nobody sees, so no window at all.
    folder.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n");
    RunOptions options;
    // "S" lacks the slash, so it must not count as the switch for an unattended run.
    options.arguments = {u"S"_s, u"-v"_s};
    options.environment = {u"QT_QPA_PLATFORM=offscreen"_s};
    const ProgramResult r = folder.run(options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.errors.contains(u"QT_QPA_PLATFORM=\"offscreen\""_s)) << r.errors.toStdString();
    // A single newline means a one-line message rather than a longer report. The job file is
    // valid, so the empty status lines and outbox show that the run ended before any work.
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_TRUE(folder.outbox().isEmpty());
}

} // namespace
