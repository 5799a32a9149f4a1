// The real program, unattended, against a real SMTP server on loopback; the same job file
// through the outbox and a stand-in sendmail for comparison.
#include "ProgramSupport.h"
#include "support/MessageHeaders.h"
#include "support/ProgramRun.h"
#include "support/QtPrinters.h"
#include "support/SmtpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// Date and Message-ID differ from run to run; everything else must be the same bytes.
QByteArray withoutRunHeaders(const QByteArray& message)
{
    // Drops the named headers with their continuation lines and keeps the rest in order. Splitting
    // at LF leaves a CR at the end of its line, so joining restores the kept lines byte for byte.
    QList<QByteArray> kept;
    // Kept from one line to the next, because a folded header ends only where a line starts
    // without a space or tab.
    bool skipping = false;
    for (const QByteArray& line : message.split('\n')) {
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        // Only a line that is no continuation decides anew. After "Message-ID:" a following "
        // <x@y>" is dropped with it, and "To: a" then ends the skipping. The comparison is
        // case-sensitive, hence the two spellings.
        if (!continuation)
            skipping = line.startsWith("Date:") || line.startsWith("Message-ID:") ||
                       line.startsWith("Message-Id:");
        if (!skipping)
            kept.append(line);
    }
    return kept.join('\n');
}

// Holds one program folder and one server per test. A test starts the server, writes the settings
// and the job, runs the program and then compares its output with what the server captured.
class SmtpProgramm : public ::testing::Test
{
protected:
    bool startServer(SmtpServerOptions options)
    {
        // The object is stored before it is started, so a test can still ask it for errorString()
        // when the start fails.
        server = std::make_unique<SmtpServer>(std::move(options));
        return server->start();
    }
    // The usual server: STARTTLS, one user, and no login before TLS. It is returned by value, so a
    // test can change its own copy before starting.
    static SmtpServerOptions tlsWithLogin()
    {
        SmtpServerOptions o;
        o.tls = SmtpServerTls::StartTls;
        o.authUser = u"hans"_s;
        o.authPassword = u"Geheim-7731"_s;
        o.requireTlsForAuth = true;
        return o;
    }
    // Needs startServer() first, since it reads the URL and the CA bundle from the server. The
    // login has the form "user,password".
    void settings(const QByteArray& login, const QByteArray& transport = "smtp",
                  const QByteArray& more = {})
    {
        // The extra text comes last and so lands in [Mailsystem]. Each line in it must bring its
        // own CR LF.
        folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailLogin=" + login +
                                           "\r\nMailSend=1\r\n[Mailsystem]\r\nTransport=" +
                                           transport + "\r\nServer=" + server->url().toUtf8() +
                                           "\r\nZertifikate=" + server->caBundle().toUtf8() +
                                           "\r\nAbsender=quelvor@example.org\r\n" + more);
    }
    // A folder whose program puts the job into its outbox.
    static void layOutboxFolder(const ProgramFolder& target, const QByteArray& job)
    {
        target.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n"
                                       "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n");
        target.write(u"job.txt"_s, job);
    }
    // The messages in that outbox, with CR LF line ends as they go over SMTP.
    static QList<QByteArray> outboxMessages(const ProgramFolder& target)
    {
        QList<QByteArray> messages;
        for (const QString& f : target.outbox()) {
            QByteArray m = readAll(f);
            // The outbox keeps LF line ends, as Maildir deliveries on Linux do.
            EXPECT_FALSE(m.contains('\r'));
            messages.append(m.replace('\n', "\r\n"));
        }
        return messages;
    }
    // Gives the reference for a job: the same bytes run in a folder of their own, so the SMTP
    // folder stays untouched. That folder object ends with this function, and the messages are
    // returned as values.
    static QList<QByteArray> throughOutbox(const QByteArray& job)
    {
        ProgramFolder other;
        layOutboxFolder(other, job);
        const ProgramResult r = other.run();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        return outboxMessages(other);
    }
    // Makes two sets of messages comparable whatever order they were read in. A second message
    // with the same subject replaces the first, so a job needs distinct subjects, and a duplicate
    // shows only in a separate count.
    static QMap<QByteArray, QByteArray> bySubject(const QList<QByteArray>& messages)
    {
        QMap<QByteArray, QByteArray> m;
        for (const QByteArray& msg : messages)
            m.insert(unfoldedHeader(msg, "Subject").trimmed(), withoutRunHeaders(msg));
        return m;
    }

    ProgramFolder folder;
    // Null until startServer() has run.
    std::unique_ptr<SmtpServer> server;
};

TEST_F(SmtpProgramm, ThreeItemsOverOneLoggedInSession)
{
    ASSERT_TRUE(startServer(tlsWithLogin())) << server->errorString().toStdString();
    settings("hans,Geheim-7731");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // The first two status lines are left out: the program's start and the reading of the settings
    // file, which names a folder that differs from run to run.
    EXPECT_EQ(r.lines.mid(2), (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s,
                                           u"Senden Grüße aus Köln"_s, u"Senden Drei"_s,
                                           u"Fertig..."_s, u"Programm beenden..."_s}));

    const QList<CapturedSession> sessions = server->sessions();
    // One session for three messages shows that the connection is reused and not opened again for
    // each item.
    ASSERT_EQ(sessions.size(), 1);
    // A list with one entry also shows that the login happened just once, not again before each
    // message.
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"hans"_s});
    EXPECT_EQ(sessions[0].count(u"STARTTLS"_s), 1);
    ASSERT_EQ(sessions[0].messages.size(), 3);
    EXPECT_EQ(sessions[0].messages[0].mailFrom, u"quelvor@example.org"_s);
    // Both addresses of the item are recipients of one message, not of two separate ones.
    EXPECT_EQ(sessions[0].messages[0].recipients,
              (QStringList{u"anna@example.org"_s, u"bernd@example.org"_s}));
    EXPECT_EQ(sessions[0].messages[2].recipients,
              (QStringList{u"dora@example.org"_s, u"emil@example.org"_s}));

    QList<QByteArray> received;
    for (const CapturedMessage& m : sessions[0].messages)
        received.append(m.data);
    // Apart from the date and message ID headers, SMTP must deliver the very bytes that the outbox
    // would have kept.
    EXPECT_EQ(bySubject(received), bySubject(throughOutbox(ThreeItems)));
}

TEST_F(SmtpProgramm, WrongPasswordFailsAtSignOn)
{
    ASSERT_TRUE(startServer(tlsWithLogin())) << server->errorString().toStdString();
    // The server knows the same user with another password, so only the password is wrong.
    settings("hans,Falsch-0815");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    // The line break at the end of the expected text makes sure the line stops there. The reason
    // follows separately.
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32003, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    // 535 is the SMTP reply for a failed login, passed on from the server.
    EXPECT_TRUE(r.errors.contains(u"535"_s)) << r.errors.toStdString();
    EXPECT_TRUE(server->messages().isEmpty());
    const QString all = r.lines.join(u'\n') + r.errors;
    EXPECT_FALSE(all.contains(u"Falsch-0815"_s));
    // The password must not show up in base64 either, the form in which a login sends it.
    EXPECT_FALSE(all.contains(QString::fromLatin1(QByteArray("Falsch-0815").toBase64())));
}

TEST_F(SmtpProgramm, LoginNeverGoesOutInTheClear)
{
    // Has a login but does not ask for STARTTLS, so that holding the password back is left to the
    // program.
    SmtpServerOptions o;
    o.authUser = u"hans"_s;
    o.authPassword = u"Geheim-7731"_s;
    ASSERT_TRUE(startServer(o)) << server->errorString().toStdString();
    settings("hans,Geheim-7731");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Error: 32003"_s)) << r.errors.toStdString();
    EXPECT_FALSE(server->commands().contains(u"AUTH"_s));
    // Without MAIL the program has not tried to send without a login either.
    EXPECT_FALSE(server->commands().contains(u"MAIL"_s));
    // Searches the server's own record of the connection, not just the program's output.
    EXPECT_FALSE(readAll(server->capturePath()).contains("Geheim-7731"));
}

TEST_F(SmtpProgramm, ServerDroppingEveryConnectionStillGetsEachItemOnce)
{
    SmtpServerOptions o = tlsWithLogin();
    // The program has to connect and log in again for the next item without sending the last one
    // twice.
    o.dropAfterEachMessage = true;
    ASSERT_TRUE(startServer(o)) << server->errorString().toStdString();
    settings("hans,Geheim-7731");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<CapturedMessage> messages = server->messages();
    // Fewer than three would mean a lost item, more than three a repeated one.
    ASSERT_EQ(messages.size(), 3);
    QStringList subjects;
    for (const CapturedMessage& m : messages)
        subjects.append(QString::fromUtf8(unfoldedHeader(m.data, "Subject").trimmed()));
    // A set drops duplicates: "Eins", "Eins", "Drei" would count 3 in the list but 2 in the set.
    EXPECT_EQ(subjects.size(), QSet<QString>(subjects.begin(), subjects.end()).size());
    for (const CapturedSession& s : server->sessions()) {
        // A connection that carried no message is not checked. One that did must have logged in
        // exactly once.
        if (!s.messages.isEmpty()) {
            EXPECT_EQ(s.authUsers, QStringList{u"hans"_s});
        }
    }
}

TEST_F(SmtpProgramm, RefusedRecipientReportsTheServersReply)
{
    SmtpServerOptions o = tlsWithLogin();
    // Clara is a recipient of the second item, so the first goes through before the refusal.
    o.refuseRecipients = {u"clara@example.org"_s};
    ASSERT_TRUE(startServer(o)) << server->errorString().toStdString();
    settings("hans,Geheim-7731");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    // The error comes from sending and not from the sign-on, so number and place differ from those
    // of a wrong password.
    EXPECT_TRUE(r.errors.contains(u"Sub MailSenden / Error: 32014, Zeile: MAPIMessages\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"550"_s)) << r.errors.toStdString();
    // The one message is the first item, accepted before the refusal. It stays delivered although
    // the run fails.
    EXPECT_EQ(server->messages().size(), 1);
    // The run ends at the refused item and does not go on to the third.
    EXPECT_FALSE(r.lines.contains(u"Senden Drei"_s));
}

// As Postfix with reject_non_fqdn_helo_hostname: a bare host name is refused at RCPT.
TEST_F(SmtpProgramm, ServerThatWantsAFullHostNameGetsOne)
{
    SmtpServerOptions o = tlsWithLogin();
    // No Rechnername is set here, so the program has to find a full name by itself.
    o.requireFqdnHelo = true;
    ASSERT_TRUE(startServer(o)) << server->errorString().toStdString();
    settings("hans,Geheim-7731");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(server->messages().size(), 3);
}

TEST_F(SmtpProgramm, ABareRechnernameThatTheServerRefusesIsReportedAsSuch)
{
    SmtpServerOptions o = tlsWithLogin();
    o.requireFqdnHelo = true;
    ASSERT_TRUE(startServer(o)) << server->errorString().toStdString();
    // This setting replaces the name the program would choose. "vm" has no dot and so is not a
    // full host name.
    settings("hans,Geheim-7731", "smtp", "Rechnername=vm\r\n");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    // value(0) gives an empty entry when there is no session, so the check fails instead of
    // reading past the end of the list.
    EXPECT_EQ(server->sessions().value(0).ehloNames.value(0), u"vm"_s);
    EXPECT_TRUE(r.errors.contains(u"Error: 32002"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"\"Rechnername\""_s)) << r.errors.toStdString();
    // The server refuses at the recipient, but the report must point to the setting that causes it
    // and not blame the address.
    EXPECT_FALSE(r.errors.contains(u"Empfänger"_s)) << r.errors.toStdString();
    EXPECT_TRUE(server->messages().isEmpty());
}

TEST_F(SmtpProgramm, ACaBundleThatIsAFifoEndsTheSignOnAtOnce)
{
    ASSERT_TRUE(startServer(tlsWithLogin())) << server->errorString().toStdString();
    // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
    // does here. A program that simply opened the bundle would hang.
    const QString fifo = folder.file(u"ca.pem"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Written out by hand because settings() would name the server's real CA bundle.
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailLogin=hans,Geheim-7731"
                                   "\r\nMailSend=1\r\n[Mailsystem]\r\nTransport=smtp\r\nServer=" +
                                       server->url().toUtf8() +
                                       "\r\nZertifikate=ca.pem\r\nZeitlimit=3\r\n"
                                       "Absender=quelvor@example.org\r\n");
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Error: 32002"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"\"Zertifikate\""_s)) << r.errors.toStdString();
    // The setting holds only "ca.pem", while the report must give the full path.
    EXPECT_TRUE(r.errors.contains(fifo)) << r.errors.toStdString();
    // The bundle is checked before the program talks to the server, so no session is ever begun.
    EXPECT_TRUE(server->sessions().isEmpty());
}

TEST_F(SmtpProgramm, OddBodiesArriveTheSameOverEveryTransport)
{
    // Inside a job file line a lone LF stays; a lone CR ends the line.
    const QByteArray job = "#AN#a@example.org\r\n#BT#lf\r\n#TX#eins\nzwei\r\n#SE#\r\n"
                           "#AN#a@example.org\r\n#BT#lfdot\r\n#TX#x\n.\r\ny\r\n#SE#\r\n"
                           "#AN#a@example.org\r\n#BT#crdot\r\n#TX#x\r.\ry\r\n#SE#\r\n"
                           "#AN#a@example.org\r\n#BT#dots\r\n#TX#.\r\n..\r\n.x\r\n#SE#\r\n"
                           "#AN#a@example.org\r\n#BT#last\r\n#TX#ohne Ende";
    // The job text stops inside the last item. This ends that line and closes the item, and each
    // of the three folders gets the same joined bytes.
    const QByteArray ende = "\r\n#SE#\r\n";
    ASSERT_TRUE(startServer(tlsWithLogin())) << server->errorString().toStdString();
    settings("hans,Geheim-7731");
    folder.write(u"job.txt"_s, job + ende);

    // The same file through sendmail (a stand-in that keeps what it gets on stdin) and into
    // the outbox. The three runs go at once: each pauses a second per item.
    ProgramFolder local;
    layStandInSendmail(local);
    local.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n[Mailsystem]\r\n"
                                  "Transport=sendmail\r\nSendmail=./sendmail\r\n"
                                  "Absender=quelvor@example.org\r\n");
    local.write(u"job.txt"_s, job + ende);
    ProgramFolder outbox;
    layOutboxFolder(outbox, job + ende);
    // All three are started before the first is waited for, otherwise their pauses would add up.
    const auto viaSmtpRun = folder.start(RunOptions{});
    const auto viaSendmailRun = local.start(RunOptions{});
    const auto intoOutboxRun = outbox.start(RunOptions{});
    const ProgramResult r = viaSmtpRun->finish();
    const ProgramResult s = viaSendmailRun->finish();
    const ProgramResult o = intoOutboxRun->finish();

    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    QList<QByteArray> smtp;
    for (const CapturedMessage& m : server->messages()) {
        smtp.append(m.data);
        // Every line ends in CR LF: no bare CR, no bare LF.
        EXPECT_EQ(m.data.count('\n'), m.data.count("\r\n"));
        EXPECT_EQ(m.data.count('\r'), m.data.count("\r\n"));
    }
    // Counted before the messages go into a map by subject, where a duplicate would vanish.
    ASSERT_EQ(smtp.size(), 5);

    ASSERT_EQ(s.exitCode, 0) << s.errors.toStdString();
    QList<QByteArray> viaSendmail;
    for (const QString& name : QDir(local.path()).entryList({u"mail.*"_s}, QDir::Files)) {
        QByteArray m = readAll(local.file(name));
        // The local MTA takes local line ends.
        EXPECT_FALSE(m.contains('\r'));
        // Brought to CR LF so that it can be compared with what the SMTP server received.
        viaSendmail.append(m.replace('\n', "\r\n"));
    }

    ASSERT_EQ(o.exitCode, 0) << o.errors.toStdString();
    const QList<QByteArray> intoOutbox = outboxMessages(outbox);

    // What arrived over SMTP is the measure for the other two ways.
    const auto expected = bySubject(smtp);
    EXPECT_EQ(bySubject(intoOutbox), expected);
    EXPECT_EQ(bySubject(viaSendmail), expected);
    const QList<ParsedMail> parsed = parseMails(smtp);
    QMap<QString, QString> bodies;
    for (const ParsedMail& m : parsed)
        bodies.insert(m.subject, m.body);
    // The lone LF inside the job line becomes a full line break, so one job line arrives as two.
    EXPECT_EQ(bodies[u"lf"_s], u"eins\r\nzwei\r\n"_s);
    // In SMTP a line with a single dot ends the message. The sender doubles a leading dot and the
    // receiver takes it off again; without that the text would stop after "x".
    EXPECT_EQ(bodies[u"lfdot"_s], u"x\r\n.\r\ny\r\n"_s);
    // Here lone CRs make the dot a line of its own, and the body comes out the same as with LF.
    EXPECT_EQ(bodies[u"crdot"_s], u"x\r\n.\r\ny\r\n"_s);
    // On the wire these lines are "..", "..." and "..x". The body must have exactly one dot fewer
    // in each.
    EXPECT_EQ(bodies[u"dots"_s], u".\r\n..\r\n.x\r\n"_s);
    EXPECT_EQ(bodies[u"last"_s], u"ohne Ende\r\n"_s);
}

TEST_F(SmtpProgramm, ServerThatStopsReadingAfterDataEndsTheRunWithinTheLimit)
{
    SmtpServerOptions o = tlsWithLogin();
    // The server takes the message but never answers its end, so only the program's own time limit
    // can finish the run.
    o.stallAfterData = true;
    ASSERT_TRUE(startServer(o)) << server->errorString().toStdString();
    settings("hans,Geheim-7731", "smtp", "Zeitlimit=5\r\n");
    folder.write(u"job.txt"_s, ThreeItems);
    QElapsedTimer clock;
    clock.start();
    const ProgramResult r = folder.run();
    // Four times the limit of 5 seconds. This leaves room for start and sign-on on a slow machine
    // and still catches a run that hangs.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(r.exitCode, 1);
    // An error number of its own, apart from the 32014 of a refused recipient.
    EXPECT_TRUE(r.errors.contains(u"Sub MailSenden / Error: 32023, Zeile: MAPIMessages\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"antwortet nicht auf das Ende der Nachricht (Zeitlimit 5 "
                                  u"Sekunden)"_s))
        << r.errors.toStdString();
    // The first item was being sent when the server stopped; nothing after it, no "Fertig".
    EXPECT_EQ(r.lines.mid(2), (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s}));
    EXPECT_TRUE(server->messages().isEmpty());
}

} // namespace
