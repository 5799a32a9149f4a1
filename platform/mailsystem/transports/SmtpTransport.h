#pragma once

// Mail out over SMTP with libcurl. One session is one connection: open() connects, says
// EHLO, switches to TLS and logs in; every message of the session goes over it, and close()
// says QUIT. A login is only ever sent over TLS.
//
// Raises, each description naming the cause and, where there is one, the server's reply:
//   32002  bad server address, certificate or TLS failure, a reply the server refused
//   32003  login refused, no TLS although a login is configured, no AUTH offered
//   32014  a recipient the server refused
//   32023  the connection could not be made or was lost
//   32025  no recipient, or an address that is not a valid addr-spec (checkEnvelope)
//   32026  an address needs SMTPUTF8 and the server does not offer it
// The password never appears in an error, on standard output or standard error.

#include "platform/mailsystem/MailSystemSettings.h"
#include "platform/mailsystem/Transport.h"

#include <QString>
#include <memory>

namespace quelvor::mapi {

class SmtpTransport : public Transport
{
public:
    // serverUrl: smtp://host:port (STARTTLS) or smtps://host:port (TLS from the start).
    // caBundle: an extra CA bundle, empty for the system's store. ehloName: the name said in
    // EHLO, empty for this machine's host name.
    SmtpTransport(const QString& serverUrl, Login login, const QString& caBundle,
                  const QString& ehloName = {});
    ~SmtpTransport() override;

    SmtpTransport(const SmtpTransport&) = delete;
    SmtpTransport& operator=(const SmtpTransport&) = delete;

    void open() override;
    QString submit(const Envelope& envelope, const QByteArray& message) override;
    void close() override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace quelvor::mapi
