#pragma once

// The SMTP dialogue of one connection, rebuilt from libcurl's protocol trace, and what a
// transfer that failed means: the error number, whether it may pass by itself, and a text
// that names the cause, the server's reply and the setting to mend.
//
// What this relies on in libcurl (7.80 and newer, CURLOPT_VERBOSE with a
// CURLOPT_DEBUGFUNCTION):
//   - CURLINFO_HEADER_OUT carries every command line libcurl sends, one per call: the verbs
//     of commandVerb(), and after "AUTH" the SASL responses, which start with no verb.
//   - CURLINFO_HEADER_IN carries the server's replies, in pieces that need not end at a line
//     end; the message itself never comes through it (CURLINFO_DATA_OUT), so the reply after
//     "354" is the reply to the end of the data.
//   - The connection phase (greeting, EHLO, STARTTLS, AUTH) runs before
//     CURLOPT_PREREQFUNCTION; a new connection shows as CURLSOCKTYPE_IPCXN at
//     CURLOPT_SOCKOPTFUNCTION before its greeting. The caller reports both.
//   - After a refusal or a time-out libcurl says QUIT, and does not wait for the reply to
//     what went before; that QUIT's reply is never the one that counts.
//   - The CURLcode, which the caller maps to a TransferEnd; libcurl's own text is kept in
//     brackets for the expert.
//
// Nothing here raises; failure() builds the error that the transport raises.

#include "core/Error.h"
#include "platform/mailsystem/message/MailTypes.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <chrono>
#include <functional>

namespace quelvor::mailsystem::transports {

// The verb of a command line when it is one of the commands libcurl sends, else empty.
QByteArray commandVerb(QByteArrayView line);

struct SmtpDialogue
{
    // Per connection: reset by every EHLO.
    bool offersAuth = false;
    bool offersSmtpUtf8 = false;
    bool authenticated = false;
    QByteArrayList authMechanisms; // what EHLO offered after AUTH
    // Per connection: reset when a new one starts.
    bool greeted = false;
    bool authSent = false;
    QByteArray authChallenge; // the last non-empty "334" text of the AUTH exchange
    // Per transfer, but the last command sent, which a reused connection carries over.
    QByteArray verb;      // the last command sent
    QByteArray waitedFor; // the same but QUIT, which libcurl also says after a time-out
    bool awaitingReply = false;
    QByteArray pending;   // a reply line not yet complete
    QByteArrayList lines; // the lines of the reply being read
    QByteArray reply;     // the last complete reply
    QByteArray replyVerb; // the command it answered
    int replyCode = 0;
    QByteArray refusal; // the first reply of 400 or more, but to QUIT
    QByteArray refusalVerb;
    int refusalCode = 0;
    int recipientsSent = 0;    // RCPT commands of this transfer
    bool dataAccepted = false; // "354" to DATA: from here on the message may arrive
    QByteArray dataReply;      // the reply to the end of the data
    bool refusedForNoLogin = false;
    // For the life of the curl handle: what the trace showed of the replies.
    qint64 bytesRead = 0;

    void startTransfer();
    void connectionStarted();
    // True when this is a QUIT that libcurl says to a peer that has not answered what came
    // before (a time-out): its reply is not worth another wait.
    bool commandSent(QByteArrayView line);
    void replyReceived(QByteArrayView data);
    // A reply is being read that is longer than any an SMTP server sends (RFC 5321 allows
    // 512 octets a line, RFC 4954 12,288 for a challenge). libcurl 7 gives up on such a one
    // with the code of a broken connection, and without showing it to the trace: then
    // libraryBytes, its count of reply bytes (CURLINFO_HEADER_SIZE), runs ahead of ours.
    bool readingOversizedReply(qint64 libraryBytes = -1) const;

private:
    void lineReceived(const QByteArray& line);
};

// How libcurl ended a transfer, as far as the user is concerned.
enum class TransferEnd
{
    Other,
    NoTls,                // CURLE_USE_SSL_FAILED: no STARTTLS although a login needs it
    LoginDenied,          // CURLE_LOGIN_DENIED
    TimedOut,             // CURLE_OPERATION_TIMEDOUT
    HostNotFound,         // CURLE_COULDNT_RESOLVE_HOST
    ConnectionRefused,    // CURLE_COULDNT_CONNECT
    ConnectionBroken,     // CURLE_SEND_ERROR, CURLE_RECV_ERROR, CURLE_GOT_NOTHING
    CertificateUntrusted, // CURLE_PEER_FAILED_VERIFICATION
    CertificateFile,      // CURLE_SSL_CACERT_BADFILE
    TlsFailed,            // CURLE_SSL_CONNECT_ERROR
    ReplyTooLarge,        // CURLE_TOO_LARGE, CURLE_WEIRD_SERVER_REPLY; see readingOversizedReply
};

// What the transport knows about a failed transfer besides the dialogue.
struct FailedTransfer
{
    TransferEnd end = TransferEnd::Other;
    QString libraryText;                         // libcurl's own words
    bool connected = false;                      // a connection was made (for a time-out's text)
    qint64 uploaded = 0;                         // bytes of the message sent
    qint64 messageSize = 0;                      // of the message being sent
    qint64 replyBytes = -1;                      // CURLINFO_HEADER_SIZE; -1 when not known
    const message::Envelope* envelope = nullptr; // null at sign-on
};

// The session's side: what the texts name.
struct SessionFacts
{
    QString server;                 // "Server" as set
    QString ehloName;               // the name said in EHLO
    std::chrono::seconds limit{60}; // "Zeitlimit"
    QString mechanism;              // XOAUTH2 or OAUTHBEARER; empty for a password
    // Cleans a peer's text of the secret; applied to every text of the error.
    std::function<QString(QString)> scrub = [](QString text) { return text; };
};

// Whether the kept connection was found closed, so that one more try over a new one is
// sound: a 421, or a broken connection without any refusal. A time-out is none: the peer
// may be there and slow, and a second wait would double the limit.
bool foundClosed(const SmtpDialogue& dialogue, TransferEnd end);

// The error for a failed transfer:
//   32002  a reply the server refused, a certificate or TLS failure, a bad CA bundle
//   32003  a refused login, no TLS or AUTH although a login is configured, an oversized
//          challenge, the chosen mechanism not offered
//   32014  a recipient the server refused (not when the refusal is about EHLO/HELO)
//   32023  no connection, a lost one, the time limit
// Temporary: no connection, a lost one, the time limit, a 4xx reply.
Error failure(const SmtpDialogue& dialogue, const FailedTransfer& transfer,
              const SessionFacts& session);

// The reply that counts, "Server: …" as peer text, empty when there is none.
QString serverSays(const SmtpDialogue& dialogue);

} // namespace quelvor::mailsystem::transports
