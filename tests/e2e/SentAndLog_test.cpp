// The real program with a sent folder and a log: the folder as Python's mailbox module (and
// so a mail program) reads it, the outbox the same, and the log read back after runs, two of
// them writing at the same time.
#include "ProgramSupport.h"
#include "QueueSupport.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// The server expects this value as its login, and the settings file hands the same value to the
// program. The final checks then search the output for it.
const QByteArray Password = "Geheim-7731";

class SentAndLog : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test. The exact counts of log lines and messages
    // below rely on a folder with nothing left over from another test.
    ProgramFolder folder;
};

TEST_F(SentAndLog, SentFolderHoldsWhatTheServerReceivedAsAMailProgramFilesIt)
{
    SmtpServerOptions o;
    o.tls = SmtpServerTls::StartTls;
    o.authUser = u"hans"_s;
    o.authPassword = QString::fromLatin1(Password);
    o.requireTlsForAuth = true;
    // Puts a queue number into the final reply. The log pattern below needs it to tie each line to
    // one message.
    o.queueIds = true;
    SmtpServer server(o);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    // Written only after the server has started, because the settings quote its URL and its CA
    // bundle.
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailLogin=hans," + Password +
                                       "\r\nMailSend=1\r\n[Mailsystem]\r\nTransport=smtp\r\n"
                                       "Server=" +
                                       server.url().toUtf8() +
                                       "\r\nZertifikate=" + server.caBundle().toUtf8() +
                                       "\r\nAbsender=quelvor@example.org\r\nGesendet=Gesendet\r\n"
                                       "Protokoll=quelvor.log\r\n");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<CapturedMessage> received = server.messages();
    ASSERT_EQ(received.size(), 3);

    // Nothing here creates the folder Gesendet, so the run itself has to make it.
    const QList<MaildirMessage> sent = readMaildir(folder.file(u"Gesendet"_s));
    ASSERT_EQ(sent.size(), 3);
    QStringList subjects;
    for (const MaildirMessage& m : sent) {
        // In a Maildir, "cur" holds mail already taken in and the flag S means seen, so a mail
        // program shows these copies as read and not as new mail.
        EXPECT_EQ(m.subdir, u"cur"_s) << qPrintable(m.key);
        EXPECT_EQ(m.flags, u"S"_s) << qPrintable(m.key);
        EXPECT_FALSE(m.raw.contains('\r')) << qPrintable(m.key);
        subjects.append(m.subject);
        // One message per file, the very one the server took.
        bool found = false;
        // The file has LF line ends and the server's data CR LF, so a copy is converted before
        // comparing: "a\nb\n" becomes "a\r\nb\r\n". A CR already in the file would turn into
        // "\r\r\n" and never match.
        for (const CapturedMessage& c : received)
            found = found || QByteArray(m.raw).replace('\n', "\r\n") == c.data;
        EXPECT_TRUE(found) << m.raw.toStdString();
    }
    // File names decide the order in which a Maildir is listed, not the order of sending, so the
    // subjects are sorted before they are compared.
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{u"Drei"_s, u"Eins"_s, u"Grüße aus Köln"_s}));

    // One line per item, with the server's final reply and the size it received.
    const QStringList lines = readLines(folder.file(u"quelvor.log"_s));
    ASSERT_EQ(lines.size(), 3);
    // Group 1 is the repeated recipient, group 2 the size, group 3 the queue number. That last
    // group takes a single digit, enough for up to nine messages.
    static const QRegularExpression line(
        u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d smtp "
        u"from=<quelvor@example.org> to=(<[^>]+>,?)+ size=(\\d+) "
        u"result=250 2\\.0\\.0 Ok: queued as Q(\\d)$"_s);
    for (int i = 0; i < 3; ++i) {
        const auto m = line.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(lines[i]);
        // The size is that of the CR LF form the server received, not of the shorter LF file in
        // the sent folder. Pairing by index works because the items go out one after another in
        // job order.
        EXPECT_EQ(m.captured(2).toLongLong(), received[i].data.size()) << qPrintable(lines[i]);
        EXPECT_EQ(m.captured(3), QString::number(i + 1));
    }
    // The space at the end of the expected text shows that the list stops after the second
    // address.
    EXPECT_TRUE(lines[0].contains(u"to=<anna@example.org>,<bernd@example.org> "_s));

    // The password is nowhere the program wrote.
    QByteArray everything =
        r.lines.join(u'\n').toUtf8() + r.errors.toUtf8() + readAll(folder.file(u"quelvor.log"_s));
    for (const MaildirMessage& m : sent)
        everything += m.raw;
    EXPECT_FALSE(everything.contains(Password));
    // SMTP logins carry the password in base64, so a logged protocol line could hold it in that
    // form too.
    EXPECT_FALSE(everything.contains(Password.toBase64()));
}

TEST_F(SentAndLog, OutboxIsAMaildirOfOneLfMessagePerFile)
{
    // No Transport line is set, and the mail then goes into the outbox folder Postausgang.
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n[Mailsystem]\r\n"
                                   "Absender=quelvor@example.org\r\nProtokoll=quelvor.log\r\n");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<MaildirMessage> outbox = readMaildir(folder.file(u"Postausgang"_s));
    ASSERT_EQ(outbox.size(), 3);
    QStringList subjects;
    for (const MaildirMessage& m : outbox) {
        // Unlike the copies in a sent folder, these wait for delivery: they lie in "new" and carry
        // no flags.
        EXPECT_EQ(m.subdir, u"new"_s);
        EXPECT_EQ(m.flags, QString());
        EXPECT_FALSE(m.raw.contains('\r')) << qPrintable(m.key);
        // The added line break lets a From header on the very first line count as well. A count of
        // 2 would mean two messages in one file.
        EXPECT_EQ(("\n" + m.raw).count("\nFrom: "), 1) << qPrintable(m.key);
        subjects.append(m.subject);
    }
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{u"Drei"_s, u"Eins"_s, u"Grüße aus Köln"_s}));
    // The log names the file of each.
    const QStringList lines = readLines(folder.file(u"quelvor.log"_s));
    ASSERT_EQ(lines.size(), 3);
    for (const QString& l : lines) {
        // Takes all that follows " result=", which for the outbox is the bare file name: "size=300
        // result=abc" gives "abc".
        const QString name = l.section(u" result="_s, 1);
        EXPECT_TRUE(QFile::exists(folder.file(u"Postausgang/new/"_s + name))) << qPrintable(l);
        EXPECT_TRUE(l.contains(u" outbox from=<quelvor@example.org> "_s)) << qPrintable(l);
    }
}

TEST_F(SentAndLog, SendmailCopiesGoToTheSentFolderWithTheExitStatusInTheLog)
{
    layStandInSendmail(folder);
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n[Mailsystem]\r\n"
                                   "Transport=sendmail\r\nSendmail=./sendmail\r\n"
                                   "Absender=quelvor@example.org\r\nGesendet=Ablage/Gesendet\r\n"
                                   "Protokoll=quelvor.log\r\n");
    folder.write(u"job.txt"_s, "#AN#anna@example.org\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n");
    const ProgramResult r = folder.run();
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<MaildirMessage> sent = readMaildir(folder.file(u"Ablage/Gesendet"_s));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].flags, u"S"_s);
    const QStringList mails = QDir(folder.path()).entryList({u"mail.*"_s}, QDir::Files);
    ASSERT_EQ(mails.size(), 1);
    // Compared without converting line ends, since sendmail gets the same LF text on its standard
    // input that the sent folder keeps.
    EXPECT_EQ(sent[0].raw, readAll(folder.file(mails[0])));
    const QStringList lines = readLines(folder.file(u"quelvor.log"_s));
    ASSERT_EQ(lines.size(), 1);
    // For sendmail the result is the exit status of the command, where SMTP logs the server's
    // reply.
    EXPECT_TRUE(lines[0].endsWith(u" result=Status 0"_s)) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].contains(u" sendmail from=<quelvor@example.org> to=<anna@example.org> "_s))
        << qPrintable(lines[0]);
}

TEST_F(SentAndLog, TwoRunsAtOnceWriteWholeLines)
{
    // Long lines, so that a line written in pieces would show.
    QByteArray recipients;
    // The recipients alone make about 2,700 characters per log line. The list also ends in a
    // semicolon, and the empty entry after it must not become a 101st recipient.
    for (int i = 0; i < 100; ++i)
        recipients += "empfaenger" + QByteArray::number(i) + "@example.org;";
    QByteArray job;
    for (int i = 0; i < 3; ++i)
        job += "#AN#" + recipients + "\r\n#BT#Nummer " + QByteArray::number(i) +
               "\r\n#TX#Text\r\n#SE#\r\n";
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n[Mailsystem]\r\n"
                                   "Absender=quelvor@example.org\r\nProtokoll=quelvor.log\r\n");
    folder.write(u"job.txt"_s, job);
    // Both runs start before either is waited for, so that they overlap on the same job file,
    // outbox and log.
    const auto a = folder.start(RunOptions{});
    const auto b = folder.start(RunOptions{});
    const ProgramResult endA = a->finish();
    const ProgramResult endB = b->finish();
    EXPECT_EQ(endA.exitCode, 0) << endA.errors.toStdString();
    EXPECT_EQ(endB.exitCode, 0) << endB.errors.toStdString();

    const QByteArray text = readAll(folder.file(u"quelvor.log"_s));
    // Shows that the last line was finished too, which splitting into lines would not reveal.
    EXPECT_TRUE(text.endsWith('\n'));
    const QStringList lines = readLines(folder.file(u"quelvor.log"_s));
    // Two runs with three items each make six lines.
    ASSERT_EQ(lines.size(), 6);
    // Anchored at both ends with exactly 100 recipients, so a line with part of another inside it
    // cannot match. Group 3 is the file name.
    static const QRegularExpression whole(
        u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d outbox "
        u"from=<quelvor@example.org> (to=(<empfaenger\\d+@example.org>,?){100}) size=\\d+ "
        u"result=([^ ]+)$"_s);
    QSet<QString> files;
    for (const QString& l : lines) {
        const auto m = whole.match(l);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(l.left(200));
        files.insert(m.captured(3));
    }
    // Six different names show that the two processes never chose the same one, which could cost a
    // message.
    EXPECT_EQ(files.size(), 6);
    EXPECT_EQ(folder.outbox().size(), 6);
}

} // namespace
