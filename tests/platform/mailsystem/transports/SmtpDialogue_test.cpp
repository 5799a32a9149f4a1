// The dialogue and the failure it ends in, from transcripts as libcurl's trace delivers them:
// "C:" a line libcurl sent, "S:" what the server sent, fed in two pieces that split the line
// (the trace does not promise whole lines).
#include "platform/mailsystem/transports/SecretScrubber.h"
#include "platform/mailsystem/transports/SmtpDialogue.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::Envelope;
using namespace quelvor::mailsystem::transports;
namespace err = quelvor::err;

namespace {

const char* const Greeting = "S: 220 mail.example ESMTP\n"
                             "C: EHLO client.test\n"
                             "S: 250-mail.example\n"
                             "S: 250-AUTH PLAIN LOGIN\n"
                             "S: 250-SMTPUTF8\n"
                             "S: 250 8BITMIME\n";

// Plays a transcript into the dialogue; true when the last command was a QUIT to a peer
// that had not answered.
bool play(SmtpDialogue& dialogue, const QByteArray& transcript)
{
    bool silent = false;
    for (const QByteArray& line : transcript.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray text = line.mid(3) + "\r\n";
        if (line.startsWith("C: ")) {
            silent = dialogue.commandSent(text);
        } else {
            const qsizetype half = text.size() / 2;
            dialogue.replyReceived(QByteArrayView(text).first(half));
            dialogue.replyReceived(QByteArrayView(text).sliced(half));
        }
    }
    return silent;
}

struct TranscriptCase
{
    const char* name;
    const char* transcript; // after the greeting and EHLO
    TransferEnd end;
    qint32 number;
    bool temporary;
    QStringList says;   // what the description must hold
    QString never = {}; // and must not
    bool foundClosed = false;
    const char* mechanism = ""; // XOAUTH2 or OAUTHBEARER
    bool connected = true;
    qint64 uploaded = 0;
};
QUELVOR_ROW_PRINTER(TranscriptCase)

class Transcript : public testing::TestWithParam<TranscriptCase>
{
};

TEST_P(Transcript, EndsInTheErrorThatNamesItsCause)
{
    const TranscriptCase& c = GetParam();
    SmtpDialogue dialogue;
    dialogue.connectionStarted();
    dialogue.startTransfer();
    QByteArray transcript = c.transcript;
    if (!transcript.startsWith("S: 220") && !transcript.startsWith("-"))
        transcript.prepend(Greeting);
    if (transcript.startsWith("-"))
        transcript.remove(0, 1);
    play(dialogue, transcript);

    const Envelope envelope{u"quelvor@example.org"_s,
                            {u"anna@example.net"_s, u"bernd@example.net"_s}};
    FailedTransfer transfer;
    transfer.end = c.end;
    transfer.libraryText = u"library words"_s;
    transfer.connected = c.connected;
    transfer.uploaded = c.uploaded;
    transfer.messageSize = 1000;
    transfer.envelope = &envelope;
    SessionFacts session;
    session.server = u"smtp://mail.example:587"_s;
    session.ehloName = u"vm"_s;
    session.limit = std::chrono::seconds(3);
    session.mechanism = QString::fromLatin1(c.mechanism);

    const quelvor::Error e = failure(dialogue, transfer, session);
    EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
    EXPECT_EQ(e.temporary(), c.temporary) << e.description().toStdString();
    for (const QString& part : c.says) {
        EXPECT_TRUE(e.description().contains(part))
            << "missing \"" << part.toStdString() << "\" in " << e.description().toStdString();
    }
    if (!c.never.isEmpty()) {
        EXPECT_FALSE(e.description().contains(c.never)) << e.description().toStdString();
    }
    EXPECT_EQ(foundClosed(dialogue, c.end), c.foundClosed);
}

const TranscriptCase transcripts[] = {
    {"SecondRecipientRefused",
     "C: MAIL FROM:<quelvor@example.org>\nS: 250 2.1.0 Ok\n"
     "C: RCPT TO:<anna@example.net>\nS: 250 2.1.5 Ok\n"
     "C: RCPT TO:<bernd@example.net>\nS: 550 5.1.1 <bernd@example.net>: User unknown\n"
     "C: QUIT\nS: 221 Bye\n",
     TransferEnd::Other,
     err::MapiUnknownRecipient,
     false,
     {u"Empfänger bernd@example.net"_s, u"550 5.1.1"_s},
     u"221"_s},
    {"RecipientGreylisted",
     "C: MAIL FROM:<quelvor@example.org>\nS: 250 Ok\n"
     "C: RCPT TO:<anna@example.net>\nS: 450 4.2.0 Greylisted\n",
     TransferEnd::Other,
     err::MapiUnknownRecipient,
     true,
     {u"anna@example.net"_s, u"450 4.2.0 Greylisted"_s}},
    {"HeloRefusedAtRcptAsPostfixDoes",
     "C: MAIL FROM:<quelvor@example.org>\nS: 250 2.1.0 Ok\n"
     "C: RCPT TO:<anna@example.net>\n"
     "S: 504 5.5.2 <vm>: Helo command rejected: need fully-qualified hostname\nC: QUIT\n",
     TransferEnd::Other,
     err::MapiFailure,
     false,
     {u"Rechnername"_s, u"\"vm\" im EHLO"_s, u"Helo command rejected"_s},
     u"Empfänger"_s},
    {"EhloRefused",
     "-S: 220 mail.example ESMTP\nC: EHLO vm\nS: 501 5.5.4 Invalid domain name\n",
     TransferEnd::Other,
     err::MapiFailure,
     false,
     {u"Rechnername"_s, u"501 5.5.4"_s}},
    {"ServiceClosingAtMail",
     "C: MAIL FROM:<quelvor@example.org>\nS: 421 4.3.2 Service shutting down\n",
     TransferEnd::ConnectionBroken,
     err::MapiNetworkFailure,
     true,
     {u"421 4.3.2"_s},
     {},
     true},
    {"KeptConnectionFoundClosed",
     "C: MAIL FROM:<quelvor@example.org>\n",
     TransferEnd::ConnectionBroken,
     err::MapiNetworkFailure,
     true,
     {u"Verbindung zu smtp://mail.example:587"_s, u"library words"_s},
     {},
     true},
    {"TimeOutAtMailIsNoClosedConnection",
     "C: MAIL FROM:<quelvor@example.org>\nC: QUIT\n",
     TransferEnd::TimedOut,
     err::MapiNetworkFailure,
     true,
     {u"antwortet nicht auf MAIL"_s, u"Zeitlimit 3 Sekunden"_s},
     u"QUIT"_s},
    {"TimeOutAfterA421",
     "C: MAIL FROM:<quelvor@example.org>\nS: 421 4.3.2 Going down\nC: QUIT\n",
     TransferEnd::TimedOut,
     err::MapiNetworkFailure,
     true,
     {u"Zeitlimit"_s}},
    {"NoGreeting",
     "-",
     TransferEnd::TimedOut,
     err::MapiNetworkFailure,
     true,
     {u"sendet keine Begrüßung"_s}},
    {"NoConnection",
     "-",
     TransferEnd::TimedOut,
     err::MapiNetworkFailure,
     true,
     {u"Keine Verbindung zu smtp://mail.example:587 (Zeitlimit 3 Sekunden)"_s},
     {},
     false,
     "",
     false},
    {"UploadStopped",
     "C: MAIL FROM:<quelvor@example.org>\nS: 250 Ok\nC: RCPT TO:<anna@example.net>\nS: 250 "
     "Ok\nC: DATA\nS: 354 Go ahead\n",
     TransferEnd::TimedOut,
     err::MapiNetworkFailure,
     true,
     {u"nimmt die Nachricht nicht weiter an"_s},
     {},
     false,
     "",
     true,
     400},
    {"EndOfDataUnanswered",
     "C: MAIL FROM:<quelvor@example.org>\nS: 250 Ok\nC: RCPT TO:<anna@example.net>\nS: 250 "
     "Ok\nC: DATA\nS: 354 Go ahead\n",
     TransferEnd::TimedOut,
     err::MapiNetworkFailure,
     true,
     {u"antwortet nicht auf das Ende der Nachricht"_s},
     {},
     false,
     "",
     true,
     1000},
    {"MessageRefusedAsSpam",
     "C: MAIL FROM:<quelvor@example.org>\nS: 250 Ok\nC: RCPT TO:<anna@example.net>\nS: 250 "
     "Ok\nC: DATA\nS: 354 Go ahead\nS: 554 5.7.1 Spam\nC: QUIT\nS: 221 Bye\n",
     TransferEnd::Other,
     err::MapiFailure,
     false,
     {u"554 5.7.1 Spam"_s}},
    {"PasswordRefused",
     "C: AUTH PLAIN AGhhbnMAZ2VoZWlt\nS: 535 5.7.8 Authentication credentials invalid\n",
     TransferEnd::LoginDenied,
     err::MapiLoginFailure,
     false,
     {u"lehnt die Anmeldung ab"_s, u"535 5.7.8"_s}},
    {"LoginDeferred",
     "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: aGFucw==\nS: 334 UGFzc3dvcmQ6\nC: UVVJVA==\n"
     "S: 454 4.7.0 Temporary authentication failure\n",
     TransferEnd::LoginDenied,
     err::MapiLoginFailure,
     true,
     {u"454 4.7.0"_s}},
    // After "334" a response is no command, whatever it reads like.
    {"ResponseThatLooksLikeACommand",
     "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: QUIT\nS: 535 5.7.8 No\n",
     TransferEnd::LoginDenied,
     err::MapiLoginFailure,
     false,
     {u"535 5.7.8 No"_s}},
    {"TokenRefusedWithJson",
     "-S: 220 mail.example ESMTP\nC: EHLO client.test\nS: 250-mail.example\n"
     "S: 250 AUTH XOAUTH2 OAUTHBEARER\n"
     "C: AUTH XOAUTH2 dXNlcj1oYW5zAWF1dGg9QmVhcmVyIHgBAQ==\n"
     "S: 334 eyJzdGF0dXMiOiAiNDAxIn0=\nC: \nS: 535 5.7.8 Username and Password not accepted\n",
     TransferEnd::LoginDenied,
     err::MapiLoginFailure,
     false,
     {u"Zugangstoken (XOAUTH2)"_s, u"{\"status\": \"401\"}"_s, u"535 5.7.8"_s},
     {},
     false,
     "XOAUTH2"},
    {"MechanismNotOffered",
     "C: QUIT\n",
     TransferEnd::LoginDenied,
     err::MapiLoginFailure,
     false,
     {u"bietet OAUTHBEARER nicht an"_s, u"angeboten: PLAIN LOGIN"_s},
     {},
     false,
     "OAUTHBEARER"},
    // libcurl gives up on a reply line too long to hold: no answer a login passes with.
    {"OversizedChallenge",
     "C: AUTH XOAUTH2 dXNlcj1oYW5zAWF1dGg9QmVhcmVyIHgBAQ==\n",
     TransferEnd::ReplyTooLarge,
     err::MapiLoginFailure,
     false,
     {u"lehnt die Anmeldung ab"_s, u"zu lang"_s, u"library words"_s}},
    {"NoStartTls",
     "C: QUIT\n",
     TransferEnd::NoTls,
     err::MapiLoginFailure,
     false,
     {u"kein TLS (STARTTLS)"_s}},
    {"CertificateNotTrusted",
     "-S: 220 mail.example ESMTP\nC: EHLO client.test\nS: 250 STARTTLS\nC: STARTTLS\nS: 220 Go\n",
     TransferEnd::CertificateUntrusted,
     err::MapiFailure,
     false,
     {u"nicht vertraut"_s, u"\"Zertifikate\""_s, u"(library words)"_s}},
    {"UnreadableCaBundle",
     "-",
     TransferEnd::CertificateFile,
     err::MapiFailure,
     false,
     {u"\"Zertifikate\""_s, u"(library words)"_s}},
    {"HostNotFound",
     "-",
     TransferEnd::HostNotFound,
     err::MapiNetworkFailure,
     true,
     {u"nicht zu finden"_s, u"\"Server\""_s, u"(library words)"_s},
     {},
     false,
     "",
     false},
    {"ConnectionRefused",
     "-",
     TransferEnd::ConnectionRefused,
     err::MapiNetworkFailure,
     true,
     {u"nimmt niemand an"_s, u"\"Server\""_s, u"(library words)"_s},
     {},
     false,
     "",
     false},
};

INSTANTIATE_TEST_SUITE_P(Smtp, Transcript, testing::ValuesIn(transcripts),
                         quelvor::test::RowName());

TEST(SmtpDialogue, ReadsWhatEhloOffersAndForgetsItAtTheNextEhlo)
{
    SmtpDialogue d;
    d.connectionStarted();
    play(d, Greeting);
    EXPECT_TRUE(d.greeted);
    EXPECT_TRUE(d.offersAuth);
    EXPECT_TRUE(d.offersSmtpUtf8);
    EXPECT_EQ(d.authMechanisms, (QByteArrayList{"PLAIN", "LOGIN"}));
    play(d, "C: EHLO client.test\nS: 250-mail.example\nS: 250 AUTH=XOAUTH2\n");
    EXPECT_FALSE(d.offersSmtpUtf8);
    EXPECT_EQ(d.authMechanisms, QByteArrayList{"XOAUTH2"});
}

TEST(SmtpDialogue, AQuitIntoSilenceIsToldFromOneAfterTheReply)
{
    SmtpDialogue d;
    d.connectionStarted();
    play(d, Greeting);
    EXPECT_FALSE(play(d, "C: NOOP\nS: 250 Ok\nC: QUIT\n"));
    d.startTransfer();
    EXPECT_TRUE(play(d, "C: MAIL FROM:<a@b.example>\nC: QUIT\n"));
    d.startTransfer();
    // The message went, its reply did not come.
    EXPECT_TRUE(play(d, "C: MAIL FROM:<a@b.example>\nS: 250 Ok\nC: RCPT TO:<c@d.example>\nS: 250 "
                        "Ok\nC: DATA\nS: 354 Go\nC: QUIT\n"));
}

TEST(SmtpDialogue, TheReceiptIsTheReplyToTheEndOfTheData)
{
    SmtpDialogue d;
    d.connectionStarted();
    play(d, Greeting);
    d.startTransfer();
    play(d, "C: MAIL FROM:<a@b.example>\nS: 250 Ok\nC: RCPT TO:<c@d.example>\nS: 250 Ok\n"
            "C: DATA\nS: 354 Go\nS: 250-2.0.0 Ok:\nS: 250 queued as 4711\n");
    EXPECT_TRUE(d.dataAccepted);
    EXPECT_EQ(d.dataReply, "250-2.0.0 Ok: 250 queued as 4711");
    EXPECT_EQ(d.refusalCode, 0);
}

// libcurl 7.x ends a reply line it cannot hold with the code of a broken connection.
TEST(SmtpDialogue, AChallengeBeyondAnySizeIsARefusedLoginWhateverCodeLibcurlGives)
{
    for (const TransferEnd end : {TransferEnd::ConnectionBroken, TransferEnd::ReplyTooLarge}) {
        // libcurl 7 counts the line it refused (CURLINFO_HEADER_SIZE) but never shows it.
        {
            SmtpDialogue d;
            d.connectionStarted();
            play(d, Greeting);
            d.commandSent("AUTH PLAIN AGhhbnMAeA==\r\n");
            FailedTransfer transfer;
            transfer.end = end;
            transfer.replyBytes = d.bytesRead + 311527;
            EXPECT_EQ(failure(d, transfer, SessionFacts{}).number(), err::MapiLoginFailure);
        }
        SmtpDialogue d;
        d.connectionStarted();
        play(d, Greeting);
        d.commandSent("AUTH XOAUTH2 dXNlcj1oYW5zAWF1dGg9QmVhcmVyIHgBAQ==\r\n");
        d.replyReceived("334 " + QByteArray(300 * 1024, 'A'));
        EXPECT_TRUE(d.readingOversizedReply());
        FailedTransfer transfer;
        transfer.end = end;
        transfer.libraryText = u"Too large response headers"_s;
        const quelvor::Error e = failure(d, transfer, SessionFacts{});
        EXPECT_EQ(e.number(), err::MapiLoginFailure) << e.description().toStdString();
        EXPECT_FALSE(e.temporary());
        EXPECT_LT(e.description().size(), 400);
    }
    // A connection that breaks in an ordinary reply is still a lost one.
    SmtpDialogue d;
    d.connectionStarted();
    play(d, Greeting);
    d.commandSent("AUTH PLAIN AGhhbnMAeA==\r\n");
    d.replyReceived("235 2.7.0 Auth");
    EXPECT_FALSE(d.readingOversizedReply());
    FailedTransfer broken;
    broken.end = TransferEnd::ConnectionBroken;
    EXPECT_EQ(failure(d, broken, SessionFacts{}).number(), err::MapiNetworkFailure);
}

// A server that echoes the SASL response puts the secret into its refusal: the error text
// the transcript ends in holds none of it, whatever the mechanism.
TEST(SmtpDialogue, AnEchoedResponseNeverReachesTheErrorText)
{
    const QByteArray token = "ya29.Tok-en_77c1";
    const QByteArray responses[] = {
        QByteArray("\0hans\0", 6) + token,
        token,
        "user=hans\x01"
        "auth=Bearer " +
            token + "\x01\x01",
        "n,a=hans,\x01host=mail.example\x01port=587\x01"
        "auth=Bearer " +
            token + "\x01\x01",
    };
    for (const QByteArray& response : responses) {
        SmtpDialogue d;
        d.connectionStarted();
        play(d, Greeting);
        play(d, "C: AUTH PLAIN " + response.toBase64() + "\nS: 535 5.7.8 you sent " +
                    response.toBase64() + " for " + token + "\n");
        FailedTransfer transfer;
        transfer.end = TransferEnd::LoginDenied;
        SessionFacts session;
        session.server = u"smtp://mail.example:587"_s;
        const SecretScrubber scrubber(token);
        session.scrub = [&](QString text) { return scrubber(std::move(text)); };
        const QString text = failure(d, transfer, session).description();
        EXPECT_TRUE(text.contains(u"you sent *** for ***"_s)) << text.toStdString();
    }
}

} // namespace
