#pragma once

// A company directory over LDAP (OpenLDAP's libldap) as the address book. One connection per
// session: the constructor connects, secures and binds; every search goes over it, and the
// answers are kept for the rest of the session.
//
// "ldaps://" speaks TLS from the start; "ldap://" asks for StartTLS first. A bind with a
// password never goes out in the clear: without TLS it is refused. An anonymous bind goes on
// in the clear only when the server does not offer StartTLS; a certificate that does not
// verify (against the system's store or the extra bundle) always ends the sign-on.
//
// A name goes into a filter only with the escapes of RFC 4515, so it can never widen the
// search. Each search asks for at most MaxEntries entries, enough to tell one match from
// several. Every operation ends within the time limit.
//
// Raises, the description naming the server:
//   32002  a URL that is not ldap:// or ldaps://, TLS that fails or a certificate that does
//          not verify, a search the server refuses
//   32003  the bind refused, or a password and no TLS
//   32023  the server cannot be reached, stops answering or the time limit runs out
// The password never appears in an error.

#include "core/Secret.h"
#include "platform/mailsystem/addressbook/Directory.h"

#include <QHash>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quelvor::mailsystem::addressbook {

struct LdapOptions
{
    QString url;      // ldap://host[:port]/base-dn or ldaps://host[:port]/base-dn
    QString bindDn;   // empty: an anonymous bind
    Secret password;  // of the bind DN
    QString caBundle; // an extra CA bundle, empty for the system's store
    int timeoutSeconds = 60;
    // The attributes for the display name, the common name, the surname, the given name
    // and the address, in this order.
    QStringList attributes = {QStringLiteral("displayName"), QStringLiteral("cn"),
                              QStringLiteral("sn"), QStringLiteral("givenName"),
                              QStringLiteral("mail")};
};

// Whether a book setting names a directory rather than a file.
bool isDirectoryUrl(const QString& book);

// A value as a filter may hold it (RFC 4515): "*", "(", ")", "\\" and NUL escaped.
QByteArray filterEscaped(const QString& value);

class LdapDirectory : public Directory
{
public:
    static constexpr int MaxEntries = 20;

    explicit LdapDirectory(LdapOptions options);
    ~LdapDirectory() override;
    LdapDirectory(const LdapDirectory&) = delete;
    LdapDirectory& operator=(const LdapDirectory&) = delete;

    QList<Match> find(const QString& name) const override;
    bool isSet() const override { return true; }

private:
    // One thread per directory that ends an operation past its time limit.
    class Watchdog
    {
    public:
        explicit Watchdog(const std::atomic<int>& socket);
        ~Watchdog();
        Watchdog(const Watchdog&) = delete;
        Watchdog& operator=(const Watchdog&) = delete;
        void arm(std::chrono::seconds limit);
        // Whether the limit ran out since arm().
        bool disarm();

    private:
        void watch();
        const std::atomic<int>& m_socket;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::optional<std::chrono::steady_clock::time_point> m_deadline;
        bool m_fired = false;
        bool m_stop = false;
        std::thread m_thread;
    };

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    mutable QHash<QString, QList<Match>> m_answers;
};

} // namespace quelvor::mailsystem::addressbook
