#pragma once

// A real SMTP server on 127.0.0.1 for tests: aiosmtpd, through tests/support/smtp_server.py,
// on a free port, with a self-signed certificate made by openssl for TLS. Every session it
// sees is recorded (commands, login, envelope, the message bytes) and can be read back at
// any time: the server writes each event before it replies, so once a client has its
// reply the capture holds it.
//
// Header-only, so any test program can use it without a build change:
//   SmtpServer::Options options;
//   options.tls = SmtpServer::Tls::StartTls;
//   options.authUser = u"max"_s;
//   options.authPassword = u"secret"_s;
//   SmtpServer server(options);
//   ASSERT_TRUE(server.start()) << server.errorString().toStdString();
//   ... send to server.url(), trusting server.caBundle() (setting "Zertifikate") ...
//   EXPECT_EQ(server.messages()[0].data, expectedBytes);

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quelvor::test {

struct CapturedMessage
{
    int session = 0;
    QString mailFrom;
    QStringList mailOptions; // e.g. SIZE=123, SMTPUTF8
    QStringList recipients;
    QByteArray data; // as the server took it: dot-stuffing undone
    bool tls = false;
};

struct CapturedSession
{
    int number = 0;
    QStringList commands;  // verbs in order: EHLO, STARTTLS, EHLO, AUTH, MAIL, ...
    QStringList ehloNames; // the argument of each EHLO
    QStringList authUsers; // users that logged in
    int authAttempts = 0;
    QStringList authMechanisms;     // the mechanism of each attempt
    QStringList commandsInTheClear; // verbs that arrived before TLS
    QList<CapturedMessage> messages;
    bool closed = false;

    int count(const QString& verb) const { return int(commands.count(verb)); }
};

enum class SmtpServerTls
{
    None,     // plain only
    StartTls, // STARTTLS offered
    Implicit  // TLS from the start (smtps)
};

struct SmtpServerOptions
{
    SmtpServerTls tls = SmtpServerTls::None;
    QString authUser; // empty: no AUTH
    QString authPassword;
    QString authMechanisms = QStringLiteral("PLAIN,LOGIN");
    bool requireTlsForAuth = false; // AUTH offered and taken only after TLS
    bool noAuthOffered = false;     // EHLO never lists AUTH
    bool dropAfterEachMessage = false;
    bool dropBeforeDataReply = false; // takes the message, closes without the reply
    QStringList refuseRecipients;
    bool smtpUtf8 = true;
    bool queueIds = false;       // the reply to the data says "queued as Q<n>", n counting messages
    QString stallReplyTo;        // a verb the server never answers
    bool stallAfterData = false; // answers DATA with 354, then stops reading
    int stallSeconds = 120;      // until a stalled server closes the connection
    // "VERB=line": the server answers VERB (EOD: the end of the data) with the line instead.
    QStringList replies;
    QStringList delays;    // "VERB=seconds": the first VERB (or EOD) is answered that late
    bool echoAuth = false; // refuses every login with "535 you sent <base64> = <decoded>"
    // "VERB=CODE:BYTES": the server answers VERB with one line of BYTES characters.
    QStringList longReplies;
    bool requireFqdnHelo = false; // refuses RCPT as Postfix does when EHLO named no FQDN
    quint16 port = 0;      // 0: a free port; else this one, so a test can stop and restart it
    int tempFailFirst = 0; // the first n MAIL commands of the server's life get 451
    QString certificateName = QStringLiteral("localhost"); // CN
    QString certificateAltNames = QStringLiteral("IP:127.0.0.1,DNS:localhost");
};

class SmtpServer
{
public:
    using Tls = SmtpServerTls;
    using Options = SmtpServerOptions;

    explicit SmtpServer(Options options = {}) : m_options(std::move(options)) {}
    ~SmtpServer() { stop(); }

    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    static QString scriptPath() { return QStringLiteral(TEST_SUPPORT_DIR "/smtp_server.py"); }

    // Starts the server and waits until it listens; false with errorString() otherwise.
    bool start()
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        m_capture = m_dir.filePath(QStringLiteral("capture.jsonl"));
        QStringList args = {scriptPath(), QStringLiteral("--capture"), m_capture,
                            QStringLiteral("--stop-on-eof")};
        if (m_options.tls != Tls::None) {
            if (!makeCertificate())
                return false;
            args << QStringLiteral("--tls-cert") << m_certificate << QStringLiteral("--tls-key")
                 << m_dir.filePath(QStringLiteral("key.pem"));
            if (m_options.tls == Tls::Implicit)
                args << QStringLiteral("--smtps");
        }
        if (!m_options.authUser.isEmpty()) {
            args << QStringLiteral("--auth")
                 << m_options.authUser + QLatin1Char(':') + m_options.authPassword
                 << QStringLiteral("--auth-mechanisms") << m_options.authMechanisms;
            if (m_options.requireTlsForAuth)
                args << QStringLiteral("--require-tls-for-auth");
        }
        if (m_options.noAuthOffered)
            args << QStringLiteral("--no-auth-offered");
        if (m_options.dropAfterEachMessage)
            args << QStringLiteral("--drop-after-each-message");
        if (m_options.dropBeforeDataReply)
            args << QStringLiteral("--drop-before-data-reply");
        for (const QString& address : m_options.refuseRecipients)
            args << QStringLiteral("--refuse-rcpt") << address;
        if (!m_options.smtpUtf8)
            args << QStringLiteral("--no-smtputf8");
        if (m_options.port != 0)
            args << QStringLiteral("--port") << QString::number(m_options.port);
        if (m_options.tempFailFirst > 0)
            args << QStringLiteral("--tempfail-first") << QString::number(m_options.tempFailFirst);
        if (m_options.queueIds)
            args << QStringLiteral("--queue-ids");
        if (!m_options.stallReplyTo.isEmpty())
            args << QStringLiteral("--stall-reply") << m_options.stallReplyTo;
        if (m_options.stallAfterData)
            args << QStringLiteral("--stall-after-data");
        if (!m_options.stallReplyTo.isEmpty() || m_options.stallAfterData)
            args << QStringLiteral("--stall-seconds") << QString::number(m_options.stallSeconds);
        for (const QString& reply : m_options.replies)
            args << QStringLiteral("--reply") << reply;
        if (m_options.echoAuth)
            args << QStringLiteral("--echo-auth");
        for (const QString& reply : m_options.longReplies)
            args << QStringLiteral("--long-reply") << reply;
        if (m_options.requireFqdnHelo)
            args << QStringLiteral("--require-fqdn-helo");
        for (const QString& delay : m_options.delays)
            args << QStringLiteral("--delay") << delay;

        m_process.setProgram(python());
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return failed(QStringLiteral("cannot start ") + python() + QStringLiteral(": ") +
                          m_process.errorString());
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(15000))
                return failed(QStringLiteral("the SMTP server did not start: ") +
                              QString::fromUtf8(m_process.readAllStandardError()));
            out += m_process.readAllStandardOutput();
        }
        m_port = quint16(out.trimmed().toUInt());
        if (m_port == 0)
            return failed(QStringLiteral("the SMTP server printed no port: ") +
                          QString::fromUtf8(out));
        return true;
    }

    // Ends the server: it stops when its standard input closes.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    QString url() const
    {
        return (m_options.tls == Tls::Implicit ? QStringLiteral("smtps://127.0.0.1:")
                                               : QStringLiteral("smtp://127.0.0.1:")) +
               QString::number(m_port);
    }
    // The certificate, to trust as the CA bundle; empty without TLS.
    QString caBundle() const { return m_certificate; }
    QString capturePath() const { return m_capture; }
    // What aiosmtpd wrote to standard error, for failure messages.
    QString serverLog() { return QString::fromUtf8(m_process.readAllStandardError()); }

    QList<CapturedSession> sessions() const
    {
        QList<CapturedSession> result;
        QFile file(m_capture);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        auto session = [&result](int number) -> CapturedSession& {
            for (CapturedSession& s : result)
                if (s.number == number)
                    return s;
            result.append(CapturedSession{});
            result.last().number = number;
            return result.last();
        };
        while (!file.atEnd()) {
            const QJsonObject event = QJsonDocument::fromJson(file.readLine()).object();
            CapturedSession& s = session(event[QStringLiteral("session")].toInt());
            const QString kind = event[QStringLiteral("event")].toString();
            if (kind == QStringLiteral("command")) {
                const QString verb = event[QStringLiteral("verb")].toString();
                s.commands.append(verb);
                if (!event[QStringLiteral("tls")].toBool())
                    s.commandsInTheClear.append(verb);
                if (verb == QStringLiteral("EHLO"))
                    s.ehloNames.append(event[QStringLiteral("arg")].toString());
            } else if (kind == QStringLiteral("auth")) {
                ++s.authAttempts;
                s.authMechanisms.append(event[QStringLiteral("mechanism")].toString());
                if (event[QStringLiteral("success")].toBool())
                    s.authUsers.append(event[QStringLiteral("user")].toString());
            } else if (kind == QStringLiteral("message")) {
                CapturedMessage m;
                m.session = s.number;
                m.mailFrom = event[QStringLiteral("mail_from")].toString();
                m.mailOptions = strings(event[QStringLiteral("mail_options")].toArray());
                m.recipients = strings(event[QStringLiteral("rcpt_tos")].toArray());
                m.data =
                    QByteArray::fromBase64(event[QStringLiteral("data_b64")].toString().toLatin1());
                m.tls = event[QStringLiteral("tls")].toBool();
                s.messages.append(m);
            } else if (kind == QStringLiteral("close")) {
                s.closed = true;
            }
        }
        return result;
    }

    // Every message of every session, in the order they arrived.
    QList<CapturedMessage> messages() const
    {
        QList<CapturedMessage> all;
        for (const CapturedSession& s : sessions())
            all += s.messages;
        return all;
    }

    // Every command of every session.
    QStringList commands() const
    {
        QStringList all;
        for (const CapturedSession& s : sessions())
            all += s.commands;
        return all;
    }

private:
    bool failed(const QString& why)
    {
        m_error = why;
        return false;
    }

    bool makeCertificate()
    {
        m_certificate = m_dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")),
                       QStringLiteral("-out"), m_certificate, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=") + m_options.certificateName,
                       QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=") + m_options.certificateAltNames});
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0)
            return failed(QStringLiteral("openssl could not make the certificate: ") +
                          openssl.errorString() + QLatin1Char(' ') +
                          QString::fromUtf8(openssl.readAllStandardError()));
        return true;
    }

    static QStringList strings(const QJsonArray& array)
    {
        QStringList list;
        for (const auto& v : array)
            list.append(v.toString());
        return list;
    }

    Options m_options;
    QTemporaryDir m_dir;
    QString m_capture;
    QString m_certificate;
    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};

} // namespace quelvor::test
