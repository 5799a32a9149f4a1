#pragma once

// A real submission server on 127.0.0.1 for tests: Debian's Postfix as a private instance in
// a temporary folder (tests/support/postfix_server.py), STARTTLS required on a self-signed
// certificate, SASL through a private Dovecot's auth socket, EHLO names checked with
// reject_non_fqdn_helo_hostname, and delivery into a Maildir per mailbox address.
//
//   if (const QString why = PostfixServer::unavailable(); !why.isEmpty()) GTEST_SKIP() << ...;
//   PostfixServer server({.mailboxes = {"anna@example.org"}, .password = "geheim"});
//   ASSERT_TRUE(server.start()) << server.errorString().toStdString();
//   ... "Server=" + server.url() + "\r\nZertifikate=" + server.caBundle() ...
//   server.waitForLog("status=", 1); server.delivered("anna@example.org")

#include "support/HelperDaemon.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace quelvor::test {

struct PostfixServerOptions
{
    QStringList mailboxes; // the addresses that get mail; their domains are the server's
    QString user = QStringLiteral("hans");
    QString password;
};

class PostfixServer
{
public:
    explicit PostfixServer(PostfixServerOptions options) : m_options(std::move(options)) {}
    ~PostfixServer() { stop(); }
    PostfixServer(const PostfixServer&) = delete;
    PostfixServer& operator=(const PostfixServer&) = delete;

    // Why no private Postfix can run here; empty when it can.
    static QString unavailable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("a Postfix instance starts as root only");
        for (const char* program : {"/usr/sbin/postfix", "/usr/sbin/dovecot", "/usr/bin/openssl"})
            if (!QFile::exists(QString::fromLatin1(program)))
                return QString::fromLatin1(program) +
                       QStringLiteral(" is missing (packages postfix, dovecot-core, openssl)");
        for (const char* user : {"postfix", "dovecot", "nobody"})
            if (!::getpwnam(user))
                return QStringLiteral("no user ") + QString::fromLatin1(user);
        return {};
    }

    bool start()
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        QStringList args = {QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--user"),
                            m_options.user + u':' + m_options.password};
        QSet<QString> domains;
        for (const QString& address : std::as_const(m_options.mailboxes)) {
            args << QStringLiteral("--mailbox") << address;
            domains.insert(address.section(u'@', 1));
        }
        for (const QString& domain : std::as_const(domains))
            args << QStringLiteral("--domain") << domain;
        const QByteArray out = m_daemon.start(QStringLiteral(TEST_SUPPORT_DIR "/postfix_server.py"),
                                              args, QStringLiteral("postfix"), 180000);
        if (out.isEmpty())
            return failed(m_daemon.errorString());
        m_port = out.toUShort();
        return m_port != 0 || failed(QStringLiteral("no port: ") + QString::fromUtf8(out));
    }

    // Closing the helper's input stops Postfix and Dovecot; it ends once both are gone.
    void stop() { m_daemon.stop(90000); }

    QString url() const { return QStringLiteral("smtp://127.0.0.1:") + QString::number(m_port); }
    QString caBundle() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString errorString() const { return m_error; }

    // Postfix's log so far, and Dovecot's.
    QString log() const { return read(QStringLiteral("postfix.log")); }
    QString authLog() const { return read(QStringLiteral("dovecot.log")); }

    // The log lines that contain the text.
    QStringList logLines(const QString& text) const
    {
        return log().split(u'\n', Qt::SkipEmptyParts).filter(text);
    }

    // Waits until count log lines contain the text (Postfix delivers and logs after the
    // client has gone); false after timeoutMs.
    bool waitForLog(const QString& text, int count, int timeoutMs = 120000) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (logLines(text).size() < count) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // The messages delivered to the address, in the order of their file names.
    QList<QByteArray> delivered(const QString& address) const
    {
        const QDir dir(m_dir.filePath(QStringLiteral("mail/") + address.section(u'@', 1) + u'/' +
                                      address.section(u'@', 0, 0) + QStringLiteral("/new")));
        QList<QByteArray> messages;
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                messages.append(f.readAll());
        }
        return messages;
    }

private:
    bool failed(const QString& why)
    {
        m_error = why;
        return false;
    }
    QString read(const QString& name) const
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    PostfixServerOptions m_options;
    QTemporaryDir m_dir;
    HelperDaemon m_daemon;
    QString m_error;
    quint16 m_port = 0;
};

} // namespace quelvor::test
