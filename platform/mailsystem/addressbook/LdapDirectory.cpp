/*
 * Looks names up in an LDAP directory over one connection that is opened, encrypted where possible
 * and bound in the constructor. find() asks the server first for equal names and, if none fits,
 * for partial ones; search() turns the entries into contacts, and find() sorts out the levels
 * itself and remembers the answer per name. The calls that wait for the server run through
 * bounded(), where a watchdog thread shuts the socket down once the time limit has passed.
 * Connection::failure() turns libldap's result codes into the program's errors.
 */
#include "platform/mailsystem/addressbook/LdapDirectory.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressSyntax.h"

#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include <ldap.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::addressbook {

namespace {

// The order is that of the attribute names in the options and of the values in search(): these
// numbers index both, so the three must change together.
enum Attribute
{
    DisplayName,
    CommonName,
    Surname,
    GivenName,
    Address,
};

struct UrlParts
{
    QByteArray serverUri; // scheme://host:port, what libldap connects to
    QByteArray baseDn;
    bool tlsFromStart = false;
};

// Cut to 200 characters and with control characters escaped, since the text comes from the
// settings and goes into an error message.
QString shownUrl(const QString& url)
{
    return escapeControls(url.left(200));
}

UrlParts parseUrl(const QString& url)
{
    LDAPURLDesc* desc = nullptr;
    const QByteArray bytes = url.toUtf8();
    if (!isDirectoryUrl(url) || ldap_url_parse(bytes.constData(), &desc) != LDAP_URL_SUCCESS)
        throw mailError(err::MapiFailure,
                        u"Adressbuch "_s + shownUrl(url) +
                            u" ist keine gültige ldap:// oder ldaps:// Adresse"_s);
    UrlParts parts;
    const QByteArray scheme = QByteArray(desc->lud_scheme).toLower();
    parts.tlsFromStart = scheme == "ldaps";
    QByteArray host = desc->lud_host ? QByteArray(desc->lud_host) : QByteArray();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = desc->lud_port > 0 ? desc->lud_port : (parts.tlsFromStart ? 636 : 389);
    parts.serverUri = scheme + "://" + host + ':' + QByteArray::number(port);
    parts.baseDn = desc->lud_dn ? QByteArray(desc->lud_dn) : QByteArray();
    // Everything needed has been copied by now, so the description is freed before the check below
    // can throw.
    ldap_free_urldesc(desc);
    if (host.isEmpty())
        throw mailError(err::MapiFailure,
                        u"Adressbuch "_s + shownUrl(url) + u" nennt keinen Server"_s);
    return parts;
}

// What a name is looked for under, as the vCard book does with FN, N and NICKNAME.
struct Contact
{
    QStringList names; // display names, common names, then the forms of given and surname
    message::Mailbox mailbox;
    bool valid = false;
};

bool equalsAny(const QStringList& names, const QString& name, Qt::CaseSensitivity cs)
{
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString& n) { return n.compare(name, cs) == 0; });
}

bool containsAny(const QStringList& names, const QString& name)
{
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString& n) { return n.contains(name, Qt::CaseInsensitive); });
}

// The primary address: the first value, unless a directory marks one ("SMTP:" before the
// primary of proxyAddresses, "smtp:" before the others).
QString primaryAddress(const QStringList& values)
{
    // The comparison respects case, as case is the mark: from "smtp:a" and "SMTP:b" the result is
    // "b", although "a" comes first. Without a mark the first value counts, less an "smtp:" in any
    // case.
    for (const QString& v : values)
        if (v.startsWith(u"SMTP:"_s))
            return v.mid(5);
    if (values.isEmpty())
        return {};
    const QString& first = values.first();
    return first.startsWith(u"smtp:"_s, Qt::CaseInsensitive) ? first.mid(5) : first;
}

} // namespace

bool isDirectoryUrl(const QString& book)
{
    return book.startsWith(u"ldap://"_s, Qt::CaseInsensitive) ||
           book.startsWith(u"ldaps://"_s, Qt::CaseInsensitive);
}

// Escapes the characters that have a meaning in a search filter, so that a name is looked for
// literally: "a*(b)" becomes "a\2a\28b\29". Left as it is, the star would match anything and a
// bracket would change the structure of the filter. Working on single bytes does not harm UTF-8,
// as the bytes of its longer sequences are all above ASCII.
QByteArray filterEscaped(const QString& value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '*':
            out += "\\2a";
            break;
        case '(':
            out += "\\28";
            break;
        case ')':
            out += "\\29";
            break;
        case '\\':
            out += "\\5c";
            break;
        // The filter goes to libldap as a C string, which a zero byte would end early.
        case '\0':
            out += "\\00";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One session with the server: the constructor checks the options without touching the network,
// open() connects and binds, search() queries, and the destructor unbinds. It must stay at one
// address, because the callbacks carry this and the watchdog refers to socket; hence it cannot be
// copied.
struct LdapDirectory::Connection
{
    explicit Connection(LdapOptions options);
    ~Connection()
    {
        // ld is still null when the constructor's checks passed but open() never got a handle.
        // Unbinding here, before the members go, keeps the callbacks and the socket number alive
        // for closing().
        if (ld)
            ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const Secret& password);
    QList<Contact> search(const QByteArray& filter) const;
    Error failure(int rc, const QString& what) const;
    void setOption(int option, const void* value) const;
    template <typename Operation> int bounded(Operation operation) const;
    static int connected(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb* context);
    static void closing(LDAP*, Sockbuf*, ldap_conncb* context);
    timeval limit() const { return timeval{options.timeoutSeconds, 0}; }

    LdapOptions options;
    UrlParts url;
    LDAP* ld = nullptr;
    ldap_conncb callbacks{&connected, &closing, this};
    // The connection's socket once it is there, for a time limit that libldap does not keep.
    std::atomic<int> socket{-1};
    // Stays true after the connection is closed, so that open() can tell a lost connection from
    // one that was never made.
    bool sawConnection = false;
    // Declared after socket, which its thread reads: members are destroyed in reverse order, so
    // the thread is joined before socket goes. Mutable because the const bounded() arms it.
    mutable Watchdog watchdog{socket};
};

// Called by libldap when a connection has been made; publishes the descriptor to the watchdog's
// thread. Returning 0 lets libldap go on with the connection.
int LdapDirectory::Connection::connected(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*,
                                         ldap_conncb* context)
{
    int fd = -1;
    ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd);
    auto* c = static_cast<Connection*>(context->lc_arg);
    c->socket = fd;
    c->sawConnection = true;
    return 0;
}

void LdapDirectory::Connection::closing(LDAP*, Sockbuf*, ldap_conncb* context)
{
    // Withdrawn before the descriptor is closed, since the system may give the same number to
    // another file, which the watchdog would then shut down.
    static_cast<Connection*>(context->lc_arg)->socket = -1;
}

// Runs one operation of libldap within the time limit. libldap bounds the connect and the
// wait for a reply, but not a TLS handshake with a server that stops answering: past the
// limit the watchdog shuts the socket down, which ends any read or write on it.
template <typename Operation> int LdapDirectory::Connection::bounded(Operation operation) const
{
    watchdog.arm(std::chrono::seconds(options.timeoutSeconds));
    const int rc = operation();
    const bool fired = watchdog.disarm();
    // The shutdown shows up in libldap as some other failure, such as a server that is down, so it
    // is reported as a timeout instead. An operation that succeeded just as the limit passed keeps
    // its success.
    return fired && rc != LDAP_SUCCESS ? LDAP_TIMEOUT : rc;
}

// The thread runs watch() at once, so the mutex, the condition and the flags it uses must be
// declared before m_thread.
LdapDirectory::Watchdog::Watchdog(const std::atomic<int>& socket)
    : m_socket(socket), m_thread([this] { watch(); })
{
}

LdapDirectory::Watchdog::~Watchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock, so that the thread cannot miss it between testing m_stop and
        // starting to wait; join() would then never return.
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LdapDirectory::Watchdog::arm(std::chrono::seconds limit)
{
    {
        const std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + limit;
        // Cleared for each operation, or an earlier timeout would be reported again.
        m_fired = false;
    }
    m_wake.notify_one();
}

bool LdapDirectory::Watchdog::disarm()
{
    // No wake-up: the thread finds no deadline when it next looks, and waits again.
    const std::lock_guard lock(m_mutex);
    // watch() holds the same lock while it shuts the socket down, so either the shutdown is
    // complete and m_fired tells of it, or it can no longer happen for this operation.
    m_deadline.reset();
    return m_fired;
}

// Waits without a limit while no deadline is set, and otherwise until the deadline. Each wake-up
// goes back to the top and looks at the state afresh, so spurious wake-ups and a deadline changed
// meanwhile do no harm.
void LdapDirectory::Watchdog::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_deadline) {
            m_wake.wait(lock);
        } else if (std::chrono::steady_clock::now() >= *m_deadline) {
            m_fired = true;
            // Removed so that one deadline fires only once; the thread then sleeps until the next
            // arm().
            m_deadline.reset();
            const int fd = m_socket.load();
            // There is no descriptor before the connection is made; libldap's own network timeout
            // covers that phase. The socket is shut down and not closed, because the descriptor
            // still belongs to libldap.
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        } else {
            m_wake.wait_until(lock, *m_deadline);
        }
    }
}

LdapDirectory::Connection::Connection(LdapOptions o) : options(std::move(o))
{
    // At least one second: a setting of 0 or less becomes 1.
    options.timeoutSeconds = std::max(options.timeoutSeconds, 1);
    url = parseUrl(options.url);
    // The attributes are later indexed from 0 to 4 without a further check.
    if (options.attributes.size() != 5)
        throw mailError(err::MapiFailure,
                        u"\"AdressbuchAttribute\" nennt fünf Attribute: Anzeigename, Name, "
                        u"Nachname, Vorname, Adresse"_s);
}

void LdapDirectory::Connection::setOption(int option, const void* value) const
{
    const int rc = ldap_set_option(ld, option, value);
    if (rc != LDAP_OPT_SUCCESS)
        throw failure(rc, u"Einstellung der Verbindung"_s);
}

// Call this right after the operation that failed, since the server's diagnostic text is read from
// the handle, where a later operation would replace it. The code decides the kind of error: an
// unreachable, silent or busy server is marked temporary, a refused login is a login failure, and
// the rest is a general failure.
Error LdapDirectory::Connection::failure(int rc, const QString& what) const
{
    QString reason = QString::fromUtf8(ldap_err2string(rc));
    char* diagnostic = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
        diagnostic) {
        // The text may be present but empty; it has to be freed in both cases.
        if (*diagnostic)
            reason += u": "_s + QString::fromUtf8(diagnostic);
        ldap_memfree(diagnostic);
    }
    const QString server = u"Adressbuch "_s + QString::fromUtf8(url.serverUri);
    const QString library = u" ("_s + escapeControls(reason.left(300)) + u')';
    const QString text = server + u", "_s + what + library;
    switch (rc) {
    case LDAP_SERVER_DOWN:
        return mailError(err::MapiNetworkFailure,
                         server + u" ist nicht zu erreichen ("_s + what +
                             u"); \"Adressbuch\" im Abschnitt [Mailsystem] prüfen"_s + library)
            .setTemporary();
    // The first comes from this side, from bounded() or libldap; the second is the server's own
    // answer that its time limit has passed.
    case LDAP_TIMEOUT:
    case LDAP_TIMELIMIT_EXCEEDED:
        return mailError(err::MapiNetworkFailure,
                         server + u" antwortet nicht ("_s + what + u", Zeitlimit "_s +
                             QString::number(options.timeoutSeconds) + u" s)"_s + library)
            .setTemporary();
    case LDAP_BUSY:
    case LDAP_UNAVAILABLE:
        return mailError(err::MapiNetworkFailure, text).setTemporary();
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_CONFIDENTIALITY_REQUIRED:
        return mailError(err::MapiLoginFailure, text);
    default:
        return mailError(err::MapiFailure, text);
    }
}

// ldap_initialize() only creates the handle; the connection is made by the first operation. All
// options are therefore set before StartTLS or the bind. If anything throws, the handle stays in
// ld for the destructor.
void LdapDirectory::Connection::open(const Secret& password)
{
    const int rc = ldap_initialize(&ld, url.serverUri.constData());
    if (rc != LDAP_SUCCESS)
        throw failure(rc, u"Verbindung"_s);
    setOption(LDAP_OPT_CONNECT_CB, &callbacks);
    // StartTLS is an extended operation, which exists only from version 3 of the protocol.
    const int version = LDAP_VERSION3;
    setOption(LDAP_OPT_PROTOCOL_VERSION, &version);
    const timeval t = limit();
    setOption(LDAP_OPT_NETWORK_TIMEOUT, &t);
    setOption(LDAP_OPT_TIMEOUT, &t);
    // Otherwise libldap would follow a referral by itself and connect to a server that the
    // settings do not name.
    setOption(LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // Whatever ldap.conf or the environment say: the certificate is checked.
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    setOption(LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (!options.caBundle.isEmpty()) {
        const QFileInfo info(options.caBundle);
        // Tested here so that the error names the file; later it would appear only as a failed TLS
        // setup.
        if (!info.isFile() || !info.isReadable())
            throw mailError(err::MapiFailure,
                            u"Zertifikate "_s + options.caBundle + u" ist keine lesbare Datei"_s);
        const QByteArray file = QFileInfo(options.caBundle).absoluteFilePath().toLocal8Bit();
        setOption(LDAP_OPT_X_TLS_CACERTFILE, file.constData());
    }
    // Has to come after the other TLS options, which take effect when the new context is built.
    // The value 0 asks for a client context.
    const int newContext = 0;
    setOption(LDAP_OPT_X_TLS_NEWCTX, &newContext);

    // Both are needed; with either one missing the bind below is anonymous. A name sent with an
    // empty password could be accepted by a server without any check of the password.
    const bool withPassword = !options.bindDn.isEmpty() && !password.isEmpty();
    if (!url.tlsFromStart) {
        const int tls = bounded([&] { return ldap_start_tls_s(ld, nullptr, nullptr); });
        // A server that does not offer StartTLS answers so and the connection stays usable;
        // anything else (a certificate, a handshake) ends here.
        const bool notOffered = tls == LDAP_PROTOCOL_ERROR || tls == LDAP_UNAVAILABLE ||
                                tls == LDAP_UNWILLING_TO_PERFORM || tls == LDAP_OPERATIONS_ERROR;
        // Example: on LDAP_PROTOCOL_ERROR a lookup without a password goes on unencrypted, while
        // one with a password ends with a login failure. A failed handshake ends both.
        if (tls != LDAP_SUCCESS && (!notOffered || withPassword))
            throw withPassword && notOffered
                ? mailError(err::MapiLoginFailure,
                            u"Adressbuch "_s + QString::fromUtf8(url.serverUri) +
                                u" bietet kein StartTLS; ohne TLS geht kein Passwort hinaus "
                                u"(ldaps:// verwenden)"_s)
                : failure(tls, u"StartTLS"_s);
    }
    berval credentials{};
    credentials.bv_val = const_cast<char*>(password.data());
    credentials.bv_len = withPassword ? ber_len_t(password.size()) : 0;
    const QByteArray dn = options.bindDn.toUtf8();
    const int bound = bounded([&] {
        return ldap_sasl_bind_s(ld, withPassword ? dn.constData() : "", LDAP_SASL_SIMPLE,
                                &credentials, nullptr, nullptr, nullptr);
    });
    // With ldaps:// a connection that was made and then lost before any reply failed in TLS:
    // libldap says only that the server is down.
    if (bound == LDAP_SERVER_DOWN && url.tlsFromStart && sawConnection)
        throw mailError(err::MapiFailure,
                        u"Adressbuch "_s + QString::fromUtf8(url.serverUri) +
                            u": TLS gescheitert; wird das Zertifikat des Servers nicht vertraut, "
                            u"\"Zertifikate\" im Abschnitt [Mailsystem] setzen"_s);
    if (bound != LDAP_SUCCESS)
        throw failure(bound, u"Anmeldung"_s);
}

QList<Contact> LdapDirectory::Connection::search(const QByteArray& filter) const
{
    QList<QByteArray> names;
    for (const QString& a : options.attributes)
        names.append(a.toUtf8());
    // These pointers lead into the byte arrays of names, which must stay unchanged until the last
    // use of attrs below. libldap finds the end of the list by the null pointer.
    std::vector<char*> attrs;
    for (QByteArray& n : names)
        attrs.push_back(n.data());
    attrs.push_back(nullptr);
    timeval t = limit();
    LDAPMessage* result = nullptr;
    const int rc = bounded([&] {
        return ldap_search_ext_s(ld, url.baseDn.constData(), LDAP_SCOPE_SUBTREE, filter.constData(),
                                 attrs.data(), 0, nullptr, nullptr, &t, MaxEntries, &result);
    });
    // Takes the result over before the check, so that it is freed when the search fails too.
    const std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> owned(result, ldap_msgfree);
    // Past the size limit the entries that came are enough to say that a name is ambiguous.
    if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED)
        throw failure(rc, u"Suche"_s);
    QList<Contact> contacts;
    for (LDAPMessage* e = ldap_first_entry(ld, result); e; e = ldap_next_entry(ld, e)) {
        QStringList values[5];
        for (int a = 0; a < 5; ++a) {
            berval** v = ldap_get_values_len(ld, e, attrs[size_t(a)]);
            // v is null when the entry lacks the attribute. The values are brought to NFC because
            // the names looked for are in NFC and the comparison goes by code units.
            for (int i = 0; v && v[i]; ++i)
                values[a].append(QString::fromUtf8(v[i]->bv_val, qsizetype(v[i]->bv_len))
                                     .normalized(QString::NormalizationForm_C));
            ldap_value_free_len(v);
        }
        Contact c;
        c.names = values[DisplayName] + values[CommonName];
        // Every surname is paired with every given name: "Lee" and "Ann" add "Ann Lee", "Lee Ann",
        // "Lee, Ann" and "Lee".
        for (const QString& sn : std::as_const(values[Surname])) {
            for (const QString& given : std::as_const(values[GivenName]))
                c.names << given + u' ' + sn << sn + u' ' + given << sn + u", "_s + given;
            c.names << sn;
        }
        const QString shown = !values[DisplayName].isEmpty()  ? values[DisplayName].first()
                              : !values[CommonName].isEmpty() ? values[CommonName].first()
                                                              : c.names.value(0);
        c.mailbox = message::Mailbox{shown, primaryAddress(values[Address]).trimmed()};
        c.valid = message::isValidAddrSpec(c.mailbox.address);
        // An entry without an address cannot be mailed to: it does not take part.
        if (!c.mailbox.address.isEmpty())
            contacts.append(std::move(c));
    }
    return contacts;
}

LdapDirectory::LdapDirectory(LdapOptions options)
    : m_connection(std::make_unique<Connection>(std::move(options)))
{
    // Moved out of the options, which live as long as the connection, into a local that ends with
    // this constructor. When open() throws, m_connection is already complete and its destructor
    // unbinds.
    Secret password = std::move(m_connection->options.password);
    m_connection->open(password);
}

LdapDirectory::~LdapDirectory() = default;

// Works through the levels in order and stops at the first with a match. Answers are kept per name
// exactly as given, including the empty answer for an unknown name, so asking again costs no
// query.
QList<Match> LdapDirectory::find(const QString& name) const
{
    const auto known = m_answers.constFind(name);
    if (known != m_answers.constEnd())
        return *known;
    const QStringList& a = m_connection->options.attributes;
    const QByteArray value = filterEscaped(name);
    // Adds no escaping of its own, so v must be escaped already; this lets the partial search pass
    // its stars.
    auto eq = [&](int attribute, const QByteArray& v) {
        return '(' + a[attribute].toUtf8() + '=' + v + ')';
    };
    // Equality in a directory ignores case: the exact level is told apart here.
    QByteArray equal = "(|" + eq(DisplayName, value) + eq(CommonName, value) + eq(Surname, value);
    // Tries each blank as the border between given name and surname, in both orders: "Ann Mary
    // Lee" is split into "Ann" and "Mary Lee", then into "Ann Mary" and "Lee". The comma is
    // dropped, so "Lee, Ann" asks for the surname "Lee" with the given name "Ann".
    for (qsizetype i = name.indexOf(u' '); i > 0; i = name.indexOf(u' ', i + 1)) {
        QString first = name.left(i);
        QString rest = name.mid(i + 1);
        if (first.endsWith(u','))
            first.chop(1);
        const QByteArray f = filterEscaped(first.trimmed());
        const QByteArray r = filterEscaped(rest.trimmed());
        equal += "(&" + eq(GivenName, f) + eq(Surname, r) + ")(&" + eq(Surname, f) +
                 eq(GivenName, r) + ')';
    }
    equal += ')';
    QList<Contact> found = m_connection->search(equal);
    QList<Match> matches;
    // The second pass runs only when the first found nothing. An entry that the server holds to be
    // equal but that fits neither pass, for instance because of different spacing, is left out.
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const Contact& c : std::as_const(found))
            if (equalsAny(c.names, name, cs))
                matches.append(Match{c.mailbox, c.valid});
        if (!matches.isEmpty())
            break;
    }
    if (matches.isEmpty()) {
        // The stars are added after the escaping, so they are the only wildcards in the filter.
        const QByteArray any = "*" + value + "*";
        found = m_connection->search("(|" + eq(DisplayName, any) + eq(CommonName, any) +
                                     eq(Surname, any) + eq(GivenName, any) + ')');
        for (const Contact& c : std::as_const(found))
            if (containsAny(c.names, name))
                matches.append(Match{c.mailbox, c.valid});
    }
    // A failed search has thrown before this point, so errors are not remembered and the next call
    // asks the server again.
    m_answers.insert(name, matches);
    return matches;
}

} // namespace quelvor::mailsystem::addressbook
