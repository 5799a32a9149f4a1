#pragma once

// Mail out over SMTP with libcurl. One session is one connection: open() connects, says
// EHLO, switches to TLS and logs in; every message of the session goes over it, and close()
// says QUIT. A login is only ever sent over TLS.
//
// The login is the user of "MailLogin" with its password, or with the first output line of
// the password command when one is set (run at open()). With XOAUTH2 or OAUTHBEARER that
// password is an access token and goes out with that SASL mechanism only.
//
// No phase waits longer than the time limit: the connection with its greeting, TLS and login,
// each reply, and the upload of a message that makes no progress (libcurl measures the speed
// over a few seconds, so a stalled upload ends a few seconds after the limit). A connection
// that failed is never used again: a reply that comes late cannot answer the next command.
// Only a kept connection found closed is tried once more; a time-out never is.
//
// EHLO says "Rechnername", else this machine's name with its domain, else the address literal
// of this end ("[127.0.0.1]"): servers refuse a bare host name. "Zertifikate" must name a
// regular file (libcurl would wait on a FIFO for ever).
//
// Raises, each description naming the cause and, where there is one, the server's reply:
//   32002  bad server address or "Rechnername", a "Zertifikate" that is no regular file,
//          certificate or TLS failure, a reply the server refused (one about EHLO/HELO says
//          so)
//   32003  login refused, no TLS although a login is configured, no AUTH or not the chosen
//          mechanism offered, an answer to AUTH too large to read, a password command that
//          fails (named, its output never shown)
//   32014  a recipient the server refused
//   32023  the connection could not be made or was lost, or the time limit ran out
//   32025  no recipient, or an address that is not a valid addr-spec (checkEnvelope)
//   32026  an address needs SMTPUTF8 and the server does not offer it
// Temporary (Error::temporary()): no connection, a lost one, the time limit, any 4xx reply.
// Final: a 5xx reply, a refused login, a certificate that does not verify.
// The password never appears in an error, a receipt, on standard output or standard error:
// what the server says is scrubbed of it in every rendering (SecretScrubber). The dialogue
// and the texts of a failure are SmtpDialogue's.

#include "platform/mailsystem/message/Login.h"
#include "platform/mailsystem/transports/Transport.h"

#include <QString>
#include <memory>

namespace quelvor::mailsystem::transports {

// How the login goes out: "Anmeldung" = passwort, xoauth2 or oauthbearer.
enum class SmtpAuthentication
{
    Password,    // what the server offers of PLAIN, LOGIN and the like
    XOAuth2,     // the password is an OAuth2 access token, SASL XOAUTH2
    OAuthBearer, // the same with SASL OAUTHBEARER (RFC 7628)
};

struct SmtpOptions
{
    QString server;   // smtp://host:port (STARTTLS) or smtps://host:port (TLS from the start)
    QString caBundle; // an extra CA bundle, empty for the system's store
    // The name said in EHLO ("Rechnername"); empty: this machine's name with its domain, or
    // where it has none the address literal of this end of the connection ("[192.0.2.1]").
    QString ehloName;
    int timeoutSeconds = 60;
    QString passwordCommand; // empty: the password of the login
    QString commandFolder;   // where the password command runs; empty: the current folder
    SmtpAuthentication authentication = SmtpAuthentication::Password;
};

class SmtpTransport : public Transport
{
public:
    SmtpTransport(SmtpOptions options, message::Login login);
    ~SmtpTransport() override;

    SmtpTransport(const SmtpTransport&) = delete;
    SmtpTransport& operator=(const SmtpTransport&) = delete;

    void open() override;
    QString submit(const message::Envelope& envelope, const QByteArray& message) override;
    void close() override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace quelvor::mailsystem::transports
