#include "platform/mailsystem/transports/SmtpTransport.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/mailsystem/transports/SecretScrubber.h"
#include "platform/mailsystem/transports/SmtpDialogue.h"
#include "platform/system/Command.h"
#include "platform/system/InputFile.h"
#include "platform/system/SystemReason.h"

#include <QUrl>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

// The prerequest callback is what keeps a reconnect from sending mail without the login.
#if LIBCURL_VERSION_NUM < 0x075000
#error "libcurl 7.80 or newer is required (CURLOPT_PREREQFUNCTION)"
#endif

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

namespace {

const char* mechanismName(SmtpAuthentication authentication)
{
    switch (authentication) {
    case SmtpAuthentication::XOAuth2:
        return "XOAUTH2";
    case SmtpAuthentication::OAuthBearer:
        return "OAUTHBEARER";
    case SmtpAuthentication::Password:
        break;
    }
    return "";
}

TransferEnd transferEnd(CURLcode code)
{
    switch (code) {
    case CURLE_USE_SSL_FAILED:
        return TransferEnd::NoTls;
    case CURLE_LOGIN_DENIED:
        return TransferEnd::LoginDenied;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferEnd::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
        return TransferEnd::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return TransferEnd::ConnectionRefused;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return TransferEnd::ConnectionBroken;
    case CURLE_PEER_FAILED_VERIFICATION:
        return TransferEnd::CertificateUntrusted;
    case CURLE_SSL_CACERT_BADFILE:
        return TransferEnd::CertificateFile;
    case CURLE_SSL_CONNECT_ERROR:
        return TransferEnd::TlsFailed;
    case CURLE_WEIRD_SERVER_REPLY:
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
        return TransferEnd::ReplyTooLarge;
    default:
        return TransferEnd::Other;
    }
}

// This machine's name with its domain, as the resolver knows it; nullopt without a domain.
std::optional<QString> fullHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QString full = QString::fromLatin1(name);
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname)
            full = QString::fromLatin1(found->ai_canonname);
        ::freeaddrinfo(found);
    }
    full = full.toLower();
    const bool dotted = full.contains(u'.') && !full.startsWith(u'.') && !full.endsWith(u'.');
    for (const QChar c : std::as_const(full))
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            return std::nullopt;
    if (!dotted)
        return std::nullopt;
    return full;
}

// The address this machine would reach the server from, as an address literal
// ("[192.0.2.1]", "[IPv6:2001:db8::1]"): a datagram socket's connect picks the route and
// sends nothing. "[127.0.0.1]" when the server cannot be resolved now (the connection
// fails then anyway).
QString localAddressLiteral(const QUrl& server)
{
    QString fallback = u"[127.0.0.1]"_s;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray host = server.host(QUrl::EncodeUnicode).toLatin1();
    const QByteArray port = QByteArray::number(server.port(25));
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return fallback;
    QString literal = fallback;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        char text[INET6_ADDRSTRLEN] = {};
        const bool known = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
                           ::getnameinfo(reinterpret_cast<sockaddr*>(&local), size, text,
                                         sizeof text, nullptr, 0, NI_NUMERICHOST) == 0;
        ::close(fd);
        if (!known)
            continue;
        // A link-local address comes with its zone ("%eth0"), which is no part of a literal.
        const QString address = QString::fromLatin1(text).section(u'%', 0, 0);
        literal =
            local.ss_family == AF_INET6 ? u"[IPv6:"_s + address + u']' : u'[' + address + u']';
        break;
    }
    ::freeaddrinfo(found);
    return literal;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

struct SmtpTransport::Connection
{
    Connection(SmtpOptions options, message::Login login);
    ~Connection();
    // It owns the curl handle, whose callbacks point at it.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void prepare();
    void open();
    QString submit(const message::Envelope& envelope, const QByteArray& message);
    void close();

    void runPasswordCommand();
    CURLcode performOnce();
    Error failure(CURLcode code, const message::Envelope* envelope) const;
    QString ehloNameFor() const;
    bool oauth() const { return authentication != SmtpAuthentication::Password; }

    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char*, size_t size, size_t count, void*) { return size * count; }
    static int onPrerequest(void* self, char*, char*, int, int);
    static int onSocket(void* self, curl_socket_t opened, curlsocktype purpose);
    static int onCloseSocket(void* self, curl_socket_t closing);
    void dropConnection();

    QString serverText;
    QString urlError;
    QUrl serverUrl; // without the path, which carries the EHLO name
    QByteArray url;
    bool hasLogin = false;
    QByteArray user;
    Secret password; // until the connection ends; libcurl keeps a copy of its own meanwhile
    QByteArray caBundle;
    long timeoutSeconds = 60;
    QString passwordCommand;
    QString commandFolder;
    SmtpAuthentication authentication = SmtpAuthentication::Password;

    CURL* curl = nullptr;
    // The sockets libcurl has open: those of the one connection of the session (two for a
    // moment while it tries IPv6 and IPv4 at once).
    QList<curl_socket_t> sockets;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SmtpDialogue trace;
    SecretScrubber scrub;
    QString ehloName; // "Rechnername"; empty: found at each sign-on
    QString saidInEhlo;

    // The message being uploaded.
    const QByteArray* body = nullptr;
    qsizetype bodyOffset = 0;
    qsizetype bodySize = 0; // of the last message, for what a time-out says
};

SmtpTransport::Connection::Connection(SmtpOptions options, message::Login login)
    : serverText(options.server.trimmed()), hasLogin(login.present()),
      caBundle(options.caBundle.toUtf8()), timeoutSeconds(std::max(options.timeoutSeconds, 1)),
      passwordCommand(options.passwordCommand.trimmed()),
      commandFolder(std::move(options.commandFolder)), authentication(options.authentication)
{
    ehloName = options.ehloName.trimmed();
    if (hasLogin) {
        user = login.user.toUtf8();
        password = std::move(login.password);
        scrub = SecretScrubber(password.bytes());
    }

    const QUrl parsed(serverText, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    const QString hint = u"erwartet smtp://Host:Port (STARTTLS) oder smtps://Host:Port (TLS)"_s;
    if (serverText.isEmpty()) {
        urlError = u"Kein SMTP-Server eingestellt (Schlüssel \"Server\" im Abschnitt "
                   u"\"Mailsystem\"), "_s +
                   hint;
    } else if (!parsed.userInfo().isEmpty() || serverText.contains(u'@')) {
        // Never echoed: it may hold a password.
        urlError = u"Die Serveradresse enthält Anmeldedaten; die Anmeldung gehört in "
                   u"\"MailLogin\""_s;
    } else if (!parsed.isValid() || (scheme != u"smtp"_s && scheme != u"smtps"_s) ||
               parsed.host().isEmpty() || parsed.hasQuery() || parsed.hasFragment() ||
               !(parsed.path().isEmpty() || parsed.path() == u"/"_s) || parsed.port() == 0) {
        urlError = u"Ungültige Serveradresse \""_s + serverText + u"\": "_s + hint;
    } else {
        for (const QChar c : std::as_const(ehloName))
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-' &&
                c != u'[' && c != u']' && c != u':')
                urlError = u"Ungültiger \"Rechnername\" im Abschnitt [Mailsystem]: "_s +
                           escapeControls(ehloName) +
                           u" (erwartet der vollständige Name dieses Rechners)"_s;
        serverUrl.setScheme(scheme);
        serverUrl.setHost(parsed.host());
        serverUrl.setPort(parsed.port());
    }
}

QString SmtpTransport::Connection::ehloNameFor() const
{
    if (!ehloName.isEmpty())
        return ehloName;
    // Found once: it may ask the name service, and it does not change during a run.
    static const std::optional<QString> full = fullHostName();
    return full ? *full : localAddressLiteral(serverUrl);
}

SmtpTransport::Connection::~Connection()
{
    close();
}

void SmtpTransport::Connection::prepare()
{
    initCurlOnce();
    curl = curl_easy_init();
    trace = SmtpDialogue();
    if (!curl)
        throw mailError(err::MapiFailure, u"libcurl lässt sich nicht starten"_s);

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, long(CURLPROTO_SMTP | CURLPROTO_SMTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // The trace goes to onDebug only, never to the terminal.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Connection::onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Connection::onWrite);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Connection::onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Connection::onPrerequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &Connection::onSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Connection::onCloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);

    // No phase waits longer than the limit. The connect time-out covers the name lookup, the
    // greeting, TLS and the login; the response time-out each reply; the speed limit an
    // upload that no longer moves (the peer stopped reading).
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // One session, one connection.
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.constData());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(hasLogin ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (hasLogin) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        if (oauth()) {
            // The token goes out with the chosen mechanism only, never as a password.
            const QByteArray options = QByteArray("AUTH=") + mechanismName(authentication);
            curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, options.constData());
            curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, password.data());
        } else {
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.data());
        }
    }
    // A refused recipient must fail the message, not be dropped quietly.
#if LIBCURL_VERSION_NUM >= 0x080200
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLOWFAILS, 0L);
#else
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 0L);
#endif
}

CURLcode SmtpTransport::Connection::performOnce()
{
    errorBuffer[0] = '\0';
    trace.startTransfer();
    bodyOffset = 0;
    return curl_easy_perform(curl);
}

void SmtpTransport::Connection::runPasswordCommand()
{
    if (passwordCommand.isEmpty())
        return;
    if (!hasLogin)
        throw mailError(err::MapiLoginFailure,
                        u"\"PasswortBefehl\" ist gesetzt, aber \"MailLogin\" nennt keinen "
                        u"Benutzer"_s);
    system::CommandResult result = system::runForFirstLine(passwordCommand, commandFolder,
                                                           std::chrono::seconds(timeoutSeconds));
    if (!result.succeeded())
        throw mailError(err::MapiLoginFailure, u"PasswortBefehl \""_s +
                                                   escapeControls(passwordCommand) + u"\" "_s +
                                                   result.failure);
    password = std::move(result.firstLine);
    scrub = SecretScrubber(password.bytes());
}

void SmtpTransport::Connection::open()
{
    close();
    if (!urlError.isEmpty())
        throw mailError(err::MapiFailure, urlError);
    // A fresh password or token for every sign-on: tokens expire.
    runPasswordCommand();
    if (hasLogin && oauth() && password.isEmpty())
        throw mailError(err::MapiLoginFailure,
                        u"Kein Zugangstoken für "_s +
                            QString::fromLatin1(mechanismName(authentication)) +
                            u": \"PasswortBefehl\" setzen oder das Token in \"MailLogin\""_s);
    if (!caBundle.isEmpty()) {
        // libcurl would wait for ever on a FIFO, and read a device without end.
        try {
            system::InputFile bundle(QString::fromUtf8(caBundle));
        } catch (const Error& e) {
            throw mailError(err::MapiFailure,
                            u"\"Zertifikate\" im Abschnitt [Mailsystem] nennt keine lesbare "
                            u"Datei: "_s +
                                e.description());
        }
    }
    saidInEhlo = ehloNameFor();
    QUrl withName = serverUrl;
    // libcurl takes the name said in EHLO from the path.
    withName.setPath(u"/"_s + saidInEhlo);
    url = withName.toEncoded();
    prepare();
    // No sender and no recipients: libcurl connects, says EHLO, STARTTLS and AUTH, sends
    // this command and keeps the connection for the messages.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    const CURLcode code = performOnce();
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    if (code != CURLE_OK) {
        Error error = failure(code, nullptr);
        dropConnection();
        close();
        throw std::move(error);
    }
}

QString SmtpTransport::Connection::submit(const message::Envelope& envelope,
                                          const QByteArray& message)
{
    if (!curl)
        throw mailError(err::MapiFailure, u"Keine SMTP-Sitzung geöffnet"_s);
    // The mail system checked it, but a queued message's envelope comes back from a file that
    // anyone with the user's rights may have changed: CR LF in an address would be a command.
    message::checkEnvelope(envelope);
    bool needsUtf8 = message::needsSmtpUtf8(envelope.sender);
    for (const QString& recipient : envelope.recipients)
        needsUtf8 = needsUtf8 || message::needsSmtpUtf8(recipient);
    if (needsUtf8 && !trace.offersSmtpUtf8)
        throw mailError(err::MapiNotSupported,
                        u"Eine Adresse enthält Zeichen außerhalb von ASCII, und der Server "
                        u"bietet kein SMTPUTF8 an"_s);

    const QByteArray sender = envelope.sender.toUtf8();
    QList<QByteArray> recipientBytes;
    curl_slist* recipients = nullptr;
    for (const QString& recipient : envelope.recipients) {
        recipientBytes.append(recipient.toUtf8());
        curl_slist* grown = curl_slist_append(recipients, recipientBytes.last().constData());
        if (!grown) {
            curl_slist_free_all(recipients);
            throw programError(err::OutOfMemory);
        }
        recipients = grown;
    }

    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    body = &message;
    bodySize = message.size();

    CURLcode code = performOnce();
    long newConnections = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &newConnections);
    // The server closed the kept connection between messages (idle timeout, a limit per
    // connection) and it showed only now. Before it said "354" to DATA it cannot have taken
    // the message, so one more try over a new connection cannot deliver it twice.
    if (code != CURLE_OK && newConnections == 0 && !trace.dataAccepted &&
        foundClosed(trace, transferEnd(code)))
        code = performOnce();

    body = nullptr;
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, nullptr);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_slist_free_all(recipients);
    if (code != CURLE_OK) {
        Error error = failure(code, &envelope);
        dropConnection();
        throw std::move(error);
    }
    // The reply to the end of the data: the server took the message.
    return peerText(scrub(QString::fromUtf8(trace.dataReply)));
}

Error SmtpTransport::Connection::failure(CURLcode code, const message::Envelope* envelope) const
{
    FailedTransfer transfer;
    transfer.end = transferEnd(code);
    transfer.libraryText = QString::fromUtf8(errorBuffer).trimmed();
    if (transfer.libraryText.isEmpty())
        transfer.libraryText = QString::fromUtf8(curl_easy_strerror(code));
    curl_off_t connected = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    transfer.connected = connected != 0;
    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    transfer.uploaded = uploaded;
    transfer.messageSize = bodySize;
    long replyBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &replyBytes);
    transfer.replyBytes = replyBytes;
    transfer.envelope = envelope;

    SessionFacts session;
    session.server = serverText;
    session.ehloName = saidInEhlo;
    session.limit = std::chrono::seconds(timeoutSeconds);
    if (hasLogin && oauth())
        session.mechanism = QString::fromLatin1(mechanismName(authentication));
    session.scrub = [this](QString text) { return scrub(std::move(text)); };
    return transports::failure(trace, transfer, session);
}

void SmtpTransport::Connection::close()
{
    if (!curl)
        return;
    // Says QUIT on a kept connection.
    curl_easy_cleanup(curl);
    curl = nullptr;
}

int SmtpTransport::Connection::onDebug(CURL*, curl_infotype type, char* data, size_t size,
                                       void* self)
{
    auto* connection = static_cast<Connection*>(self);
    const QByteArrayView bytes(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        // After a time-out libcurl still waits the whole limit for the reply to its QUIT.
        // Ending the reading side of the connection it is closing ends that wait at once.
        if (connection->trace.commandSent(bytes))
            for (const curl_socket_t open : connection->sockets)
                ::shutdown(open, SHUT_RD);
    } else if (type == CURLINFO_HEADER_IN)
        connection->trace.replyReceived(bytes);
    return 0;
}

size_t SmtpTransport::Connection::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* connection = static_cast<Connection*>(self);
    if (!connection->body)
        return 0;
    const qsizetype left = connection->body->size() - connection->bodyOffset;
    const qsizetype chunk = std::min<qsizetype>(left, qsizetype(size * count));
    memcpy(buffer, connection->body->constData() + connection->bodyOffset, size_t(chunk));
    connection->bodyOffset += chunk;
    return size_t(chunk);
}

int SmtpTransport::Connection::onCloseSocket(void* self, curl_socket_t closing)
{
    static_cast<Connection*>(self)->sockets.removeAll(closing);
    return ::close(closing);
}

void SmtpTransport::Connection::dropConnection()
{
    // A connection that failed may still wait for a reply that comes late and would then be
    // taken for the reply to the next command. Ended here, libcurl finds it dead and opens a
    // new one, without a QUIT into the silence.
    for (const curl_socket_t open : sockets)
        ::shutdown(open, SHUT_RDWR);
}

int SmtpTransport::Connection::onSocket(void* self, curl_socket_t opened, curlsocktype purpose)
{
    auto* connection = static_cast<Connection*>(self);
    connection->sockets.append(opened);
    if (purpose == CURLSOCKTYPE_IPCXN)
        connection->trace.connectionStarted();
    return CURL_SOCKOPT_OK;
}

int SmtpTransport::Connection::onPrerequest(void* self, char*, char*, int, int)
{
    // Connected, and before the first command of the transfer: without a completed login,
    // nothing may be sent when one is configured (libcurl skips AUTH when none is offered).
    auto* connection = static_cast<Connection*>(self);
    if (connection->hasLogin && !connection->trace.authenticated) {
        connection->trace.refusedForNoLogin = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

SmtpTransport::SmtpTransport(SmtpOptions options, message::Login login)
    : m_connection(std::make_unique<Connection>(std::move(options), std::move(login)))
{
}

SmtpTransport::~SmtpTransport() = default;

void SmtpTransport::open()
{
    m_connection->open();
}

QString SmtpTransport::submit(const message::Envelope& envelope, const QByteArray& message)
{
    return m_connection->submit(envelope, message);
}

void SmtpTransport::close()
{
    m_connection->close();
    // The session is over: no reconnect will need the password again.
    m_connection->password.clear();
}

} // namespace quelvor::mailsystem::transports
