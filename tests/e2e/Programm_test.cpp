// The real program, unattended, on the outbox transport: status lines on standard output,
// messages in the outbox, the report on standard error.
#include "support/Cases.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray Ini = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                       "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n"
                       "Adressbuch=buch.vcf\r\n";
const QByteArray Buch = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hans Meier\r\nN:Meier;Hans;;;\r\n"
                        "EMAIL:hans.meier@example.org\r\nEND:VCARD\r\n";

class ProgrammTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.write(u"QUELVOR.INI"_s, Ini);
        folder.write(u"buch.vcf"_s, Buch);
    }
    ProgramResult lauf(const QByteArray& job)
    {
        folder.write(u"job.txt"_s, job);
        return folder.run();
    }
    QStringList kopf() const
    {
        return {u"Start Quelvor V 1.0.3"_s, u"Lesen "_s + folder.path() + u"/QUELVOR.INI."_s,
                u"Verarbeitung gestartet..."_s};
    }
    static QStringList ende() { return {u"Fertig..."_s, u"Programm beenden..."_s}; }
    static QString lf(QString s) { return s.replace(u"\r\n"_s, u"\n"_s); }

    ProgramFolder folder;
};

TEST_F(ProgrammTest, ThreeItemsInOrder)
{
    const QByteArray job = "#AN#Meier\r\n#CC#c@example.org\r\n#BT#Eins\r\n#TX#Text eins\r\n#SE#\r\n"
                           "#AN#b@example.org; d@example.org\r\n#BT#Zwei\r\n#TX#Text zwei\r\n"
                           "#SE#\r\n#AN#e@example.org\r\n#BT#Drei\r\n#TX#Text drei\r\n#SE#\r\n";
    const ProgramResult r = lauf(job);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, (kopf() + QStringList{u"Senden Eins"_s, u"Senden Zwei"_s, u"Senden Drei"_s} +
                        ende()));
    for (const QString& s : r.stamps)
        EXPECT_TRUE(QRegularExpression(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"_s)
                        .match(s)
                        .hasMatch());
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 3);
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
    EXPECT_EQ(readAll(folder.file(u"job.txt"_s)), job);
}

TEST_F(ProgrammTest, EmptyFileRunsToTheEnd)
{
    const ProgramResult r = lauf("");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines, kopf() + ende());
    EXPECT_TRUE(folder.outbox().isEmpty());
}

TEST_F(ProgrammTest, MissingJobFileEndsWithTheReport)
{
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, kopf());
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(folder.file(u"job.txt"_s))) << r.errors.toStdString();
}

TEST_F(ProgrammTest, NoSettingsFileLooksForTheJobFileNamedQuestionMark)
{
    QFile::remove(folder.file(u"QUELVOR.INI"_s));
    const ProgramResult r = folder.run({u"/s"_s});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, kopf());
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 53"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"?"_s));
}

struct JobFall
{
    const char* name;
    QByteArray job;
    QStringList zeilen; // lines between "Verarbeitung gestartet..." and "Fertig..."
    QStringList betreff;
    QStringList an;
    QStringList text;
};
QUELVOR_ROW_PRINTER(JobFall)

class JobFaelle : public ProgrammTest, public ::testing::WithParamInterface<JobFall>
{
};

TEST_P(JobFaelle, ReadsAndSubmits)
{
    const JobFall& f = GetParam();
    const ProgramResult r = lauf(f.job);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, kopf() + f.zeilen + ende());
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), f.betreff.size());
    QStringList betreff, an, text;
    for (const ParsedMail& m : mails) {
        betreff.append(m.subject);
        an.append(m.to.join(u','));
        text.append(lf(m.body));
    }
    // Outbox names carry no order within one second: compare as sets of items.
    betreff.sort();
    QStringList erwartet = f.betreff;
    erwartet.sort();
    EXPECT_EQ(betreff, erwartet);
    if (mails.size() == 1) {
        EXPECT_EQ(an, f.an);
        EXPECT_EQ(text, f.text);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, JobFaelle, ::testing::Values(
    JobFall{"linesBeforeTheFirstTag",
            "Kopfzeile\r\nnoch eine\r\n#AN#a@example.org\r\n#BT#B\r\n#SE#\r\n",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"\n"_s}},
    JobFall{"lowerAndMixedCaseTags",
            "#an#a@example.org\r\n#Bt#B\r\n#tx#T\r\n#sE#\r\n",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"T\n"_s}},
    JobFall{"tagAfterABlankIsText",
            "#AN#a@example.org\r\n#TX#eins\r\n #BT#kein Betreff\r\n#SE#\r\n",
            {u"Senden "_s}, {QString()}, {u"a@example.org"_s}, {u"eins\n#BT#kein Betreff\n"_s}},
    JobFall{"repeatedTagContinuesItsSlot",
            "#AN#a@example.org\r\n#TX#eins\r\n#BT#B\r\n#TX#zwei\r\n#SE#\r\n",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"eins\nzwei\n"_s}},
    JobFall{"blanksStrippedTabsKept",
            "#AN#a@example.org\r\n#TX#\r\n\r\n  wort  \r\n\tEinzug\r\n\r\nende\r\n\r\n#SE#\r\n",
            {u"Senden "_s}, {QString()}, {u"a@example.org"_s}, {u"wort\n\tEinzug\n\nende\n\n"_s}},
    JobFall{"lastItemWithoutEndIsDropped",
            "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@example.org\r\n#BT#Zwei\r\n",
            {u"Senden Eins"_s}, {u"Eins"_s}, {u"a@example.org"_s}, {u"\n"_s}},
    JobFall{"textAfterEndTagIgnored",
            "#AN#a@example.org\r\n#BT#Eins\r\n#SE#Rest\r\nlose Zeile\r\n",
            {u"Senden Eins"_s}, {u"Eins"_s}, {u"a@example.org"_s}, {u"\n"_s}},
    JobFall{"lfOnlyFileIsOneLine",
            "#AN#a@example.org\n#BT#B\n#SE#\n",
            {}, {}, {}, {}},
    JobFall{"loneCrLineEnds",
            "#AN#a@example.org\r#BT#B\r#TX#T\r#SE#\r",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"T\n"_s}},
    JobFall{"windows1252File",
            "#AN#a@example.org\r\n#BT#Gr\xfc\xdf" "e aus K\xf6ln\r\n#TX#\xc4rger\r\n#SE#\r\n",
            {u"Senden Grüße aus Köln"_s}, {u"Grüße aus Köln"_s}, {u"a@example.org"_s},
            {u"Ärger\n"_s}}),
    quelvor::test::RowName());
// clang-format on

TEST_F(ProgrammTest, TwoEndTagsInARowSubmitAnEmptyItem)
{
    // The second item has no recipient, which the mail system refuses.
    const ProgramResult r = lauf("#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n#SE#\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, (kopf() + QStringList{u"Senden Eins"_s, u"Senden "_s}));
    EXPECT_TRUE(r.errors.contains(u"Sub MailSenden / Error: 32025, Zeile: MAPIMessages\n"_s))
        << r.errors.toStdString();
    EXPECT_EQ(folder.outbox().size(), 1);
}

TEST_F(ProgrammTest, UnknownNameStopsTheRunAfterEarlierItems)
{
    const ProgramResult r =
        lauf("#AN#Meier\r\n#BT#Eins\r\n#SE#\r\n#AN#Niemand\r\n#BT#Zwei\r\n#SE#\r\n"
             "#AN#a@example.org\r\n#BT#Drei\r\n#SE#\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, (kopf() + QStringList{u"Senden Eins"_s, u"Senden Zwei"_s}));
    EXPECT_TRUE(r.errors.contains(u"Sub MailSenden / Error: 32014, Zeile: MAPIMessages\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"Niemand"_s));
    EXPECT_EQ(folder.outbox().size(), 1);
}

TEST_F(ProgrammTest, SubjectWithALineBreakNeverBecomesAHeader)
{
    const ProgramResult r = lauf("#AN#a@example.org\r\n#BT#a\r\nBcc: x@evil.example\r\n#SE#\r\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, kopf() + QStringList{u"Senden a\\r\\nBcc: x@evil.example"_s} + ende());
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_FALSE(mails[0].headerNames.contains(u"Bcc"_s, Qt::CaseInsensitive));
    EXPECT_FALSE(mails[0].raw.contains("\r\nBcc:"));
    EXPECT_EQ(mails[0].to, QStringList{u"a@example.org"_s});
}

TEST_F(ProgrammTest, WithoutSlashSTheWindowWaits)
{
    // Interactive without a display: nothing happens until a button is pressed, so the
    // test ends the program itself.
    folder.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    p.setProcessEnvironment(env);
    p.start(folder.file(u"quelvor"_s), {u"S"_s});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_FALSE(p.waitForFinished(4000));
    p.terminate();
    p.waitForFinished();
    const QStringList out =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(out.size(), 2);
    EXPECT_TRUE(folder.outbox().isEmpty());
}

} // namespace
