// The real program against a real Postfix: a private instance of Debian's package on loopback,
// submission with STARTTLS and a login checked by Dovecot, EHLO names checked as submission
// servers commonly do, delivery into Maildirs.
#include "ProgramSupport.h"
#include "support/Cases.h"
#include "support/PostfixServer.h"
#include "support/ProgramRun.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// Begins with the same word as the wrong password used further down, so one search of the report
// for that word covers both.
const QString Password = u"Sesam-oeffne-8812!"_s;

// Who gets which item of ThreeItems.
struct Delivery
{
    // Also the list of mailboxes: SetUp() creates one for each address.
    QString address;
    QString subject;
    // All To recipients of the item, not just the owner of this mailbox, because every copy
    // carries the same headers.
    QStringList to;
    QStringList cc;
    QString body;
};
// One row per delivered copy: three items make five rows, and the rcpt=5 and data=3 expected in
// the log follow from that. The body of "Drei" tests dot-stuffing: undoubled, its line with a
// single dot would end the DATA phase early.
const QList<Delivery> Deliveries = {
    {u"anna@example.org"_s,
     u"Eins"_s,
     {u"anna@example.org"_s},
     {u"bernd@example.org"_s},
     u"Erster Text\n"_s},
    {u"bernd@example.org"_s,
     u"Eins"_s,
     {u"anna@example.org"_s},
     {u"bernd@example.org"_s},
     u"Erster Text\n"_s},
    {u"clara@example.org"_s,
     u"Grüße aus Köln"_s,
     {u"clara@example.org"_s},
     {},
     u"Zweiter\n\nText\n"_s},
    {u"dora@example.org"_s,
     u"Drei"_s,
     {u"dora@example.org"_s, u"emil@example.org"_s},
     {},
     u".\n..\n"_s},
    {u"emil@example.org"_s,
     u"Drei"_s,
     {u"dora@example.org"_s, u"emil@example.org"_s},
     {},
     u".\n..\n"_s},
};

// The topmost Received header, unfolded: the one Postfix wrote on submission.
QString receivedHeader(const QByteArray& message)
{
    const QString text = QString::fromUtf8(message);
    // The line break in front ties the match to the start of a line. It also means that a Received
    // header on the very first line would not be found.
    const qsizetype at = text.indexOf(u"\nReceived: "_s);
    if (at < 0)
        return {};
    // Moves from line end to line end as long as the next line starts with a blank or tab. In
    // "Received: from a\n\tby b\nDate:" the first break belongs to the header and the second one
    // ends it.
    qsizetype end = at + 1;
    do
        end = text.indexOf(u'\n', end + 1);
    while (end >= 0 && end + 1 < text.size() && (text[end + 1] == u' ' || text[end + 1] == u'\t'));
    // The header begins behind the line break at position at, hence the 1 in both places: with at
    // 10 and end 50 it takes the 39 characters from 11 to 49. A negative end takes the rest of the
    // text, and simplified() turns each fold into one blank.
    return text.mid(at + 1, end < 0 ? -1 : end - at - 1).simplified();
}

class PostfixSubmission : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, so a machine without a usable
        // Postfix reports a skip and not a failure.
        if (const QString why = PostfixServer::unavailable(); !why.isEmpty())
            GTEST_SKIP() << "no private Postfix here: " << why.toStdString();
        QStringList mailboxes;
        for (const Delivery& d : Deliveries)
            mailboxes.append(d.address);
        server = std::make_unique<PostfixServer>(
            PostfixServerOptions{.mailboxes = mailboxes, .password = Password});
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    void settings(const QByteArray& more, const QString& password = Password)
    {
        folder.write(u"QUELVOR.INI"_s,
                     "[Main]\r\nInputDat=job.txt\r\nMailLogin=hans," + password.toUtf8() +
                         "\r\nMailSend=1\r\n[Mailsystem]\r\nTransport=smtp\r\nServer=" +
                         server->url().toUtf8() + "\r\nZertifikate=" + server->caBundle().toUtf8() +
                         "\r\nAbsender=quelvor@example.org\r\n" + more);
        folder.write(u"job.txt"_s, ThreeItems);
    }
    // Waits until Postfix has logged the end of the program's session: the greeting check
    // of the start had no login.
    void waitForSessionEnd()
    {
        // Looks for the command counts that Postfix logs at a disconnect. The number is left out
        // of the pattern because a refused login is logged as auth=0/1, and this wait has to end
        // for that as well.
        ASSERT_TRUE(server->waitForLog(u" auth="_s, 1)) << server->log().toStdString();
    }
    // Not for the wrong-password test, since Postfix logs a warning for each refused login.
    void expectQuietLogs()
    {
        const QString log = server->log();
        EXPECT_TRUE(server->logLines(u"warning:"_s).isEmpty()) << log.toStdString();
        const QString auth = server->authLog();
        for (const QString& level : {u"Warning:"_s, u"Error:"_s, u"Fatal:"_s, u"Panic:"_s})
            EXPECT_FALSE(auth.contains(level)) << auth.toStdString();
    }

    ProgramFolder folder;
    std::unique_ptr<PostfixServer> server;
};

// A setting for the EHLO name and the name that the server must then see.
struct HostNameCase
{
    const char* name;
    QByteArray setting; // more [Mailsystem] lines
    QString ehloName;   // empty: the host's full name, or the address literal without one
};
QUELVOR_ROW_PRINTER(HostNameCase)

class PostfixDelivery : public PostfixSubmission, public ::testing::WithParamInterface<HostNameCase>
{
};

TEST_P(PostfixDelivery, EveryItemReachesEveryRecipientOverTlsWithTheLogin)
{
    settings(GetParam().setting);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.errors, QString());
    EXPECT_EQ(r.lines.mid(2), (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s,
                                           u"Senden Grüße aus Köln"_s, u"Senden Drei"_s,
                                           u"Fertig..."_s, u"Programm beenden..."_s}));
    waitForSessionEnd();
    // Postfix hands each copy on after the session; every one is logged once it is written.
    ASSERT_TRUE(server->waitForLog(u" status="_s, int(Deliveries.size())))
        << server->log().toStdString();
    // The wait above ends with any status, a bounced or deferred copy included, so only this count
    // shows that all five arrived.
    EXPECT_EQ(server->logLines(u" status=sent "_s).size(), Deliveries.size())
        << server->log().toStdString();
    EXPECT_TRUE(server->logLines(u"reject:"_s).isEmpty()) << server->log().toStdString();
    expectQuietLogs();

    // One session: TLS before the login, the login Dovecot checked, the EHLO name accepted.
    const QStringList sessions = server->logLines(u" auth="_s);
    ASSERT_EQ(sessions.size(), 1) << server->log().toStdString();
    // Three messages to 2, 1 and 2 recipients over a single login. A new connection per item would
    // already fail the count of sessions above.
    EXPECT_TRUE(sessions[0].contains(u"starttls=1 auth=1 mail=3 rcpt=5 data=3"_s))
        << sessions[0].toStdString();
    EXPECT_EQ(server->logLines(u"TLS connection established from localhost"_s).size(), 1);
    // Postfix logs the login with each message it accepts, hence three lines for one login.
    EXPECT_EQ(server->logLines(u"sasl_method=PLAIN, sasl_username=hans"_s).size(), 3);
    const QStringList accepted = server->logLines(u"EHLO name accepted"_s);
    ASSERT_FALSE(accepted.isEmpty()) << server->log().toStdString();
    const QRegularExpression heloSaid(u"helo=<([^>]*)>"_s);
    // Read from the log because the name of the machine is not known beforehand when Rechnername
    // is not set.
    const QString ehlo = heloSaid.match(accepted[0]).captured(1);
    // Without a setting, two forms are right: the address literal, or a name with a dot in it. A
    // bare name such as "vm" would be neither.
    if (GetParam().ehloName.isEmpty())
        EXPECT_TRUE(ehlo == u"[127.0.0.1]"_s || (ehlo.contains(u'.') && !ehlo.startsWith(u'[')))
            << ehlo.toStdString();
    else
        EXPECT_EQ(ehlo, GetParam().ehloName);
    for (const QString& line : accepted)
        EXPECT_TRUE(line.contains(u"helo=<"_s + ehlo + u'>')) << line.toStdString();

    for (const Delivery& d : Deliveries) {
        SCOPED_TRACE(d.address.toStdString());
        const QList<QByteArray> messages = server->delivered(d.address);
        ASSERT_EQ(messages.size(), 1);
        const QList<ParsedMail> mails = parseMails(messages);
        EXPECT_EQ(mails[0].subject, d.subject);
        EXPECT_EQ(mails[0].to, d.to);
        EXPECT_EQ(mails[0].cc, d.cc);
        EXPECT_EQ(mails[0].body, d.body);
        const QString received = receivedHeader(messages[0]);
        // The name behind "from" is what the client claimed in EHLO; the part in brackets is what
        // Postfix saw of the connection itself.
        EXPECT_TRUE(
            received.startsWith(u"Received: from "_s + ehlo + u" (localhost [127.0.0.1])"_s))
            << received.toStdString();
        EXPECT_TRUE(received.contains(u"(Authenticated sender: hans)"_s)) << received.toStdString();
        // The S in ESMTPSA stands for TLS and the A for a login, so each delivered copy confirms
        // both.
        EXPECT_TRUE(received.contains(u" with ESMTPSA id "_s)) << received.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Postfix, PostfixDelivery,
                         ::testing::Values(HostNameCase{"FoundHostName", {}, {}},
                                           HostNameCase{"Rechnername",
                                                        "Rechnername=pc7.example.org\r\n",
                                                        u"pc7.example.org"_s}),
                         quelvor::test::RowName());

// reject_non_fqdn_helo_hostname refuses at RCPT, in a reply about the recipient's command.
TEST_F(PostfixSubmission, ABareRechnernameIsRefusedAsTheHostNameNotAsTheRecipient)
{
    // A name without a dot, which the server accepts at EHLO and turns down only once a recipient
    // is named.
    settings("Rechnername=vm\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Error: 32002"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"Der Server lehnt den Rechnernamen \"vm\" im EHLO ab"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"504 5.5.2 <vm>: Helo command rejected"_s))
        << r.errors.toStdString();
    // The refusal arrives as the answer to RCPT, so a report that went by the command alone would
    // blame the recipient.
    EXPECT_FALSE(r.errors.contains(u"Empfänger"_s)) << r.errors.toStdString();
    waitForSessionEnd();
    const QStringList rejects = server->logLines(u"reject:"_s);
    // The loop below would pass on an empty list, so at least one rejection has to be there first.
    ASSERT_FALSE(rejects.isEmpty()) << server->log().toStdString();
    for (const QString& line : rejects)
        EXPECT_TRUE(line.contains(u"Helo command rejected: need fully-qualified hostname"_s) &&
                    line.contains(u"helo=<vm>"_s))
            << line.toStdString();
    // Nothing was queued, so nothing arrives later either.
    EXPECT_TRUE(server->logLines(u": client=localhost"_s).isEmpty()) << server->log().toStdString();
    for (const Delivery& d : Deliveries)
        EXPECT_TRUE(server->delivered(d.address).isEmpty()) << d.address.toStdString();
    expectQuietLogs();
}

// Dovecot checks the password: a wrong one is a failed login, and nothing goes out.
TEST_F(PostfixSubmission, AWrongPasswordIsAFailedLogin)
{
    // The server keeps the default password; only the settings get the wrong one.
    settings({}, u"Sesam-falsch-8812!"_s);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Error: 32003"_s)) << r.errors.toStdString();
    // The server's own reply code has to appear in the report next to the program's error number.
    EXPECT_TRUE(r.errors.contains(u"535 5.7.8"_s)) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains(u"Sesam"_s)) << r.errors.toStdString();
    waitForSessionEnd();
    // Postfix warns of each refused login, and of nothing else.
    const QStringList warnings = server->logLines(u"warning:"_s);
    ASSERT_FALSE(warnings.isEmpty()) << server->log().toStdString();
    for (const QString& line : warnings)
        EXPECT_TRUE(line.contains(u"authentication failed"_s) &&
                    line.contains(u"sasl_username=hans"_s))
            << line.toStdString();
    EXPECT_TRUE(server->logLines(u": client=localhost"_s).isEmpty()) << server->log().toStdString();
    // A refused login is ordinary business for Dovecot, so its log must stay free of errors even
    // here.
    EXPECT_FALSE(server->authLog().contains(u"Error:"_s)) << server->authLog().toStdString();
}

} // namespace
