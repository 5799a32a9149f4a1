#include "platform/mailsystem/transports/SmtpTransport.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/system/Command.h"
#include "platform/system/SystemReason.h"

#include <QStringDecoder>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>
#include <sys/socket.h>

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

// The commands libcurl sends. Anything else going out is an AUTH continuation, that is
// credentials, and is never kept.
QByteArray commandVerb(QByteArrayView line)
{
    static const QByteArrayList verbs = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA",
                                         "NOOP", "QUIT", "RSET",     "VRFY", "EXPN", "HELP"};
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\r' && line[end] != '\n')
        ++end;
    const QByteArray word = line.first(end).toByteArray().toUpper();
    return verbs.contains(word) ? word : QByteArray();
}

// What one connection told us, taken from libcurl's protocol trace.
struct Trace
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

    void startTransfer()
    {
        pending.clear();
        lines.clear();
        reply.clear();
        replyVerb.clear();
        replyCode = 0;
        refusal.clear();
        refusalVerb.clear();
        refusalCode = 0;
        recipientsSent = 0;
        dataAccepted = false;
        dataReply.clear();
        refusedForNoLogin = false;
    }

    void connectionStarted()
    {
        greeted = false;
        authSent = false;
        authChallenge.clear();
        verb.clear();
        waitedFor.clear();
        awaitingReply = false;
        pending.clear();
        lines.clear();
    }

    // True when this is a QUIT that libcurl says to a peer that has not answered what came
    // before (a time-out): its reply is not worth another wait.
    bool commandSent(QByteArrayView line)
    {
        const QByteArray sent = commandVerb(line);
        // Lines after "334" belong to the AUTH exchange, whatever they look like.
        if (sent.isEmpty() || (verb == "AUTH" && replyCode == 334 && replyVerb == "AUTH")) {
            awaitingReply = true;
            return false;
        }
        const bool silentPeer =
            sent == "QUIT" && (awaitingReply || (dataAccepted && dataReply.isEmpty()));
        awaitingReply = true;
        verb = sent;
        if (verb != "QUIT")
            waitedFor = verb;
        lines.clear();
        if (verb == "EHLO" || verb == "HELO") {
            offersAuth = false;
            offersSmtpUtf8 = false;
            authenticated = false;
            authMechanisms.clear();
        } else if (verb == "AUTH") {
            authSent = true;
            authChallenge.clear();
        } else if (verb == "RCPT") {
            ++recipientsSent;
        }
        return silentPeer;
    }

    void replyReceived(QByteArrayView data)
    {
        pending.append(data);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            lineReceived(line);
        }
    }

    void lineReceived(const QByteArray& line)
    {
        lines.append(line);
        // "250-..." continues a reply, "250 ..." or "250" ends it.
        if (line.size() > 3 && line[3] == '-')
            return;
        replyCode = line.left(3).toInt();
        replyVerb = verb;
        reply = lines.join(' ');
        awaitingReply = false;
        if (verb.isEmpty())
            greeted = true;
        if (replyCode >= 400 && refusalCode == 0 && verb != "QUIT") {
            refusal = reply;
            refusalVerb = verb;
            refusalCode = replyCode;
        }
        if (verb == "EHLO") {
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray keyword = lines[i].mid(4).trimmed().toUpper();
                if (keyword.startsWith("AUTH ") || keyword.startsWith("AUTH=")) {
                    offersAuth = true;
                    authMechanisms += keyword.mid(5).simplified().split(' ');
                } else if (keyword == "SMTPUTF8") {
                    offersSmtpUtf8 = true;
                }
            }
        } else if (verb == "AUTH" && replyCode == 235) {
            authenticated = true;
        } else if (verb == "AUTH" && replyCode == 334 && line.size() > 4) {
            authChallenge = line.mid(4).trimmed();
        } else if (verb == "DATA" && dataAccepted) {
            dataReply = reply;
        } else if (verb == "DATA" && replyCode == 354) {
            dataAccepted = true;
        }
        lines.clear();
    }
};

bool isConnectionFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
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
    bool connectionLost(CURLcode code) const;
    Error failure(CURLcode code, const message::Envelope* envelope) const;
    Error loginFailure(const QString& where) const;
    QString timeoutText() const;
    QString scrubbed(QString text) const;
    QString serverSays() const;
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
    Trace trace;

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
    const QString& ehloName = options.ehloName;
    if (hasLogin) {
        user = login.user.toUtf8();
        password = std::move(login.password);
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
        for (const QChar c : ehloName)
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-' &&
                c != u'[' && c != u']' && c != u':')
                urlError = u"Ungültiger Name für EHLO: "_s + escapeControls(ehloName);
        QUrl out;
        out.setScheme(scheme);
        out.setHost(parsed.host());
        out.setPort(parsed.port());
        // libcurl takes the name said in EHLO from the path.
        out.setPath(u"/"_s + ehloName);
        url = out.toEncoded();
    }
}

SmtpTransport::Connection::~Connection()
{
    close();
}

QString SmtpTransport::Connection::scrubbed(QString text) const
{
    if (password.isEmpty())
        return text;
    // The password, and the forms AUTH LOGIN, PLAIN and XOAUTH2 send it in; every copy
    // wiped.
    QByteArray plain =
        QByteArray(1, '\0') + user + QByteArray(1, '\0') + password.bytes().toByteArray();
    QByteArray xoauth2 =
        "user=" + user + "\x01auth=Bearer " + password.bytes().toByteArray() + "\x01\x01";
    QByteArray forms[] = {password.bytes().toByteArray(), password.bytes().toByteArray().toBase64(),
                          plain.toBase64(), xoauth2.toBase64()};
    for (QByteArray& form : forms) {
        QString formText = QString::fromUtf8(form);
        text.replace(formText, u"***"_s);
        wipe(formText);
        wipe(form);
    }
    wipe(plain);
    wipe(xoauth2);
    return text;
}

QString SmtpTransport::Connection::serverSays() const
{
    // libcurl says QUIT after a refusal; the refusal is what counts.
    const QByteArray& reply = trace.refusalCode ? trace.refusal : trace.reply;
    if (reply.isEmpty() || (!trace.refusalCode && trace.replyVerb == "QUIT"))
        return {};
    return u"Server: "_s + message::peerText(QString::fromUtf8(reply));
}

void SmtpTransport::Connection::prepare()
{
    initCurlOnce();
    curl = curl_easy_init();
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
    if (code != CURLE_OK && newConnections == 0 && !trace.dataAccepted && connectionLost(code))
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
    return message::peerText(QString::fromUtf8(trace.dataReply));
}

bool SmtpTransport::Connection::connectionLost(CURLcode code) const
{
    // 421: the server closes the connection. Any other refusal comes with the same codes
    // as a broken connection, but is none.
    if (trace.refusalCode == 421)
        return true;
    return isConnectionFailure(code) && trace.refusalCode == 0;
}

Error SmtpTransport::Connection::failure(CURLcode code, const message::Envelope* envelope) const
{
    QString curlText = QString::fromUtf8(errorBuffer).trimmed();
    if (curlText.isEmpty())
        curlText = QString::fromUtf8(curl_easy_strerror(code));
    const QString reply = serverSays();
    auto withReply = [&](const QString& what) {
        return scrubbed(reply.isEmpty() ? what : what + u" ("_s + reply + u')');
    };
    const QString where = u" bei "_s + serverText;

    if (trace.refusedForNoLogin)
        return mailError(err::MapiLoginFailure,
                         scrubbed((trace.offersAuth ? u"Die Anmeldung fand nicht statt"_s
                                                    : u"Der Server bietet keine Anmeldung (AUTH) "
                                                      u"an, obwohl eine eingestellt ist"_s) +
                                  where));
    if (code == CURLE_USE_SSL_FAILED)
        return mailError(err::MapiLoginFailure,
                         scrubbed(u"Der Server bietet kein TLS (STARTTLS) an; ohne TLS wird "
                                  u"keine Anmeldung gesendet"_s +
                                  where));
    // A 4xx says: try again later. A 5xx, a refused login, a bad certificate will not pass.
    const bool refusedForNow = trace.refusalCode >= 400 && trace.refusalCode < 500;
    if (code == CURLE_OPERATION_TIMEDOUT)
        return mailError(err::MapiNetworkFailure, scrubbed(timeoutText())).setTemporary();
    if (code == CURLE_LOGIN_DENIED)
        return loginFailure(where).setTemporary(refusedForNow);
    if (trace.refusalVerb == "RCPT" && trace.refusalCode != 421) {
        QString who;
        if (envelope && trace.recipientsSent >= 1 &&
            trace.recipientsSent <= envelope->recipients.size())
            who = envelope->recipients[trace.recipientsSent - 1];
        return mailError(err::MapiUnknownRecipient,
                         withReply(u"Der Server lehnt den Empfänger "_s + who + u" ab"_s))
            .setEntry(who)
            .setTemporary(refusedForNow);
    }
    if (connectionLost(code))
        return mailError(err::MapiNetworkFailure,
                         withReply(u"Verbindung zu "_s + serverText + u": "_s + curlText))
            .setTemporary();
    return mailError(err::MapiFailure, withReply(u"SMTP bei "_s + serverText + u": "_s + curlText))
        .setTemporary(refusedForNow);
}

Error SmtpTransport::Connection::loginFailure(const QString& where) const
{
    const QString mechanism = QString::fromLatin1(mechanismName(authentication));
    QStringList offered;
    for (const QByteArray& name : trace.authMechanisms)
        offered.append(message::peerText(QString::fromUtf8(name)));
    const QString offeredText = u" (angeboten: "_s + offered.join(u' ') + u')';
    // libcurl found nothing among the offered mechanisms that it may use.
    if (!trace.authSent && trace.offersAuth)
        return mailError(err::MapiLoginFailure,
                         scrubbed((oauth() ? u"Der Server bietet "_s + mechanism + u" nicht an"_s
                                           : u"Der Server bietet kein Anmeldeverfahren für ein "
                                             u"Passwort an"_s) +
                                  offeredText + where));
    if (!oauth()) {
        const QString reply = serverSays();
        return mailError(err::MapiLoginFailure,
                         scrubbed(u"Der Server lehnt die Anmeldung ab"_s + where +
                                  (reply.isEmpty() ? QString() : u" ("_s + reply + u')')));
    }
    // A refused token comes as a "334" with base64 JSON (status, schemes, scope), for
    // OAUTHBEARER followed by a refusal: both said in plain text.
    QStringList said;
    if (trace.refusalCode)
        said.append(message::peerText(QString::fromUtf8(trace.refusal)));
    if (!trace.authChallenge.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(
            trace.authChallenge, QByteArray::AbortOnBase64DecodingErrors);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoded ? utf8.decode(*decoded) : QString();
        if (!decoded || utf8.hasError() || text.isEmpty())
            text = QString::fromUtf8(trace.authChallenge);
        said.append(message::peerText(text));
    }
    return mailError(
        err::MapiLoginFailure,
        scrubbed(u"Der Server lehnt das Zugangstoken ("_s + mechanism + u") ab"_s + where +
                 (said.isEmpty() ? QString() : u" (Server: "_s + said.join(u"; "_s) + u')')));
}

QString SmtpTransport::Connection::timeoutText() const
{
    const QString limit =
        u" (Zeitlimit "_s + system::durationText(std::chrono::seconds(timeoutSeconds)) + u')';
    if (!trace.greeted) {
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            return u"Keine Verbindung zu "_s + serverText + limit;
        return serverText + u" sendet keine Begrüßung"_s + limit;
    }
    if (trace.waitedFor == "DATA" && trace.dataAccepted) {
        curl_off_t uploaded = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        if (uploaded < bodySize)
            return serverText + u" nimmt die Nachricht nicht weiter an"_s + limit;
        return serverText + u" antwortet nicht auf das Ende der Nachricht"_s + limit;
    }
    return serverText + u" antwortet nicht auf "_s + QString::fromLatin1(trace.waitedFor) + limit;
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
