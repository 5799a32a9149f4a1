#pragma once

// A real directory on 127.0.0.1 for tests: Debian's slapd with a throw-away configuration
// and database (tests/support/ldap_server.py), loaded with the entries a test gives, with
// StartTLS and ldaps:// on a self-signed certificate when asked. Or, with stall, a server
// that takes connections and never answers.
//
//   LdapServer server({.tls = true, .ldif = entries});
//   ASSERT_TRUE(server.start()) << server.errorString().toStdString();
//   ... "Adressbuch=" + server.url() + ", Zertifikate=" + server.caBundle() ...

#include "support/HelperDaemon.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>

namespace quelvor::test {

struct LdapServerOptions
{
    bool tls = false;
    QByteArray ldif; // entries below dc=example,dc=org
    bool stall = false;
};

class LdapServer
{
public:
    static constexpr const char* Base = "dc=example,dc=org";
    static constexpr const char* RootDn = "cn=admin,dc=example,dc=org";
    static constexpr const char* RootPassword = "geheim";

    explicit LdapServer(LdapServerOptions options = {}) : m_options(std::move(options)) {}
    ~LdapServer() { stop(); }
    LdapServer(const LdapServer&) = delete;
    LdapServer& operator=(const LdapServer&) = delete;

    bool start()
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        QStringList args = {QStringLiteral("--dir"), m_dir.path()};
        if (!m_options.ldif.isEmpty()) {
            const QString ldif = m_dir.filePath(QStringLiteral("entries.ldif"));
            QFile f(ldif);
            if (!f.open(QIODevice::WriteOnly) || f.write(m_options.ldif) != m_options.ldif.size())
                return failed(QStringLiteral("cannot write ") + ldif);
            f.close();
            args << QStringLiteral("--ldif") << ldif;
        }
        if (m_options.tls)
            args << QStringLiteral("--tls");
        if (m_options.stall)
            args << QStringLiteral("--stall");
        // slapadd of a large directory takes its time.
        const QByteArray out = m_daemon.start(QStringLiteral(TEST_SUPPORT_DIR "/ldap_server.py"),
                                              args, QStringLiteral("slapd"), 300000);
        if (out.isEmpty())
            return failed(m_daemon.errorString());
        const QList<QByteArray> ports = out.split(' ');
        m_port = ports.value(0).toUShort();
        m_securePort = ports.value(1).toUShort();
        return m_port != 0 || failed(QStringLiteral("no port: ") + QString::fromUtf8(out));
    }

    void stop() { m_daemon.stop(); }

    QString url() const
    {
        return QStringLiteral("ldap://127.0.0.1:") + QString::number(m_port) +
               QStringLiteral("/ou=people,dc=example,dc=org");
    }
    QString secureUrl() const
    {
        return QStringLiteral("ldaps://127.0.0.1:") + QString::number(m_securePort) +
               QStringLiteral("/ou=people,dc=example,dc=org");
    }
    QString caBundle() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString errorString() const { return m_error; }

private:
    bool failed(const QString& why)
    {
        m_error = why;
        return false;
    }

    LdapServerOptions m_options;
    QTemporaryDir m_dir;
    HelperDaemon m_daemon;
    QString m_error;
    quint16 m_port = 0;
    quint16 m_securePort = 0;
};

// One LDIF line: values that are not plain ASCII go base64-encoded (RFC 2849).
inline QByteArray ldifLine(const QByteArray& attribute, const QByteArray& value)
{
    const bool plain =
        std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c < 0x7F; }) &&
        !value.startsWith(' ') && !value.startsWith(':') && !value.startsWith('<');
    return plain ? attribute + ": " + value + '\n' : attribute + ":: " + value.toBase64() + '\n';
}

// One inetOrgPerson below ou=people; cn is "given sn" unless given.
inline QByteArray ldapPerson(const QByteArray& uid, const QByteArray& given, const QByteArray& sn,
                             const QByteArray& mail, const QByteArray& displayName = {},
                             const QByteArray& cn = {})
{
    QByteArray e = "dn: uid=" + uid + ",ou=people,dc=example,dc=org\nobjectClass: inetOrgPerson\n" +
                   ldifLine("uid", uid) + ldifLine("cn", cn.isEmpty() ? given + ' ' + sn : cn) +
                   ldifLine("sn", sn) + ldifLine("givenName", given);
    if (!mail.isEmpty())
        e += ldifLine("mail", mail);
    if (!displayName.isEmpty())
        e += ldifLine("displayName", displayName);
    return e + '\n';
}

} // namespace quelvor::test
