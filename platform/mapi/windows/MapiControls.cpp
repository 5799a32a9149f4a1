/*
 * Implements the two controls on Windows by handing sessions, name resolution and messages to the
 * installed mail program through Simple MAPI. The controls keep the password, the draft and the
 * current recipient; MapiSystem maps their session numbers to MAPI handles and makes the calls. On
 * sending, fieldsOf turns each recipient into owned strings, and the MAPI structures only point
 * into these, so they have to live until the call returns. MAPI result codes other than Success
 * become errors through raiseMapiResult, and asControl adds the control's name.
 */
#include "platform/mapi/windows/MapiControls.h"

#include "core/Error.h"
#include "platform/profile/ProfileReader.h"

#include <utility>
#include <vector>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

namespace windows {

namespace {

// A copy of the secret in the ANSI code page, wiped when it goes.
class AnsiSecret
{
public:
    explicit AnsiSecret(const Secret& secret)
    {
        // Windows converts between UTF-8 and the ANSI code page only by way of UTF-16, hence two
        // conversions, each with a first call that just asks for the size. An empty secret leaves
        // m_bytes empty, and get() then returns null.
        const QByteArrayView utf8 = secret.bytes();
        if (utf8.isEmpty())
            return;
        const int wideSize =
            ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
        std::vector<wchar_t> wide(size_t(wideSize) + 1);
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), wideSize);
        const int size =
            ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
        // With an explicit input length the conversion writes no terminator, so the extra byte
        // supplies it: six ASCII characters take seven bytes.
        m_bytes.assign(size_t(size) + 1, '\0');
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wideSize, m_bytes.data(), size, nullptr,
                              nullptr);
        ::SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    }
    ~AnsiSecret()
    {
        // SecureZeroMemory is used because the compiler may drop a plain memset on memory about to
        // be freed.
        if (!m_bytes.empty())
            ::SecureZeroMemory(m_bytes.data(), m_bytes.size());
    }
    AnsiSecret(const AnsiSecret&) = delete;
    AnsiSecret& operator=(const AnsiSecret&) = delete;

    LPSTR get() { return m_bytes.empty() ? nullptr : m_bytes.data(); }

private:
    std::vector<char> m_bytes;
};

// True when a colon stands before the first "@", or without any "@", and is not the first
// character. "SMTP:a@b" (colon 4, at 6) and "FAX:123" have a type; "a@b:25" (colon 3, at 1) has
// none and would get the prefix "SMTP:".
bool hasAddressType(const QString& address)
{
    const qsizetype colon = address.indexOf(u':');
    const qsizetype at = address.indexOf(u'@');
    return colon > 0 && (at < 0 || colon < at);
}

// The address as Simple MAPI wants it: with its address type.
QString mapiAddress(const QString& address)
{
    return hasAddressType(address) ? address : u"SMTP:"_s + address;
}

// The owned texts for one recipient; the descriptors built in send point into them.
struct RecipientFields
{
    QString name;
    QString address; // empty: the mail program resolves the name itself
    QByteArray entryId;
};

// Takes the best source available: a resolved result unchanged, else the address set on the
// recipient, else an address found inside the name. If none applies, the address stays empty and
// only the name goes out.
RecipientFields fieldsOf(const Recipient& r)
{
    if (r.resolved)
        return {r.resolved->name, r.resolved->address, r.resolved->entryId};
    RecipientFields f;
    f.name = r.displayName.isEmpty() ? r.address : r.displayName;
    if (!r.address.isEmpty()) {
        f.address = mapiAddress(r.address);
        return f;
    }
    // An entry that is an address itself ("a@b", "Name <a@b>") goes with it: a mail program
    // that resolves nothing (Wine's mailto: hand-over among them) drops a bare name.
    const QString entry = f.name.trimmed();
    // The last "<" counts, so an earlier one may be part of the name. For "Doe, J" in quotes
    // followed by <a@b>, open is 9 and the size 14, so mid(10, 3) gives a@b; the name loses its
    // quotes and the address becomes SMTP:a@b.
    const qsizetype open = entry.lastIndexOf(u'<');
    if (open >= 0 && entry.endsWith(u'>')) {
        const QString address = entry.mid(open + 1, entry.size() - open - 2).trimmed();
        if (address.contains(u'@')) {
            QString name = entry.left(open).trimmed();
            if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
                name = name.mid(1, name.size() - 2);
            f.name = name.isEmpty() ? address : name;
            f.address = mapiAddress(address);
        }
    } else if (entry.contains(u'@') && !entry.contains(u' ')) {
        f.address = mapiAddress(entry);
    }
    return f;
}

// QString holds UTF-16 and wchar_t has 16 bits on Windows, so the buffer can be passed as it is.
// The pointer is valid only while the string lives unchanged; the non-const reference keeps
// temporaries out.
LPWSTR wide(QString& text)
{
    return reinterpret_cast<LPWSTR>(text.data());
}

} // namespace

MapiSystem::MapiSystem(SimpleMapi& api, QString settingsProblem)
    : m_api(api), m_settingsProblem(std::move(settingsProblem))
{
}

MapiSystem::~MapiSystem()
{
    // Logs off what the program left open. The result codes are ignored, since a destructor must
    // not raise.
    for (const SessionHandle h : std::as_const(m_sessions))
        m_api.logoff(h, 0, 0, 0);
}

qint32 MapiSystem::signOn(const QString& user, const Secret& password)
{
    // Unsuitable settings are reported here, before the MAPI library is loaded, and block every
    // sign-on of this object.
    if (!m_settingsProblem.isEmpty())
        throw mailError(err::MapiFailure, m_settingsProblem);
    m_api.load();
    // An empty user or "?" means no profile: name and password go as null and NewSession is left
    // out, so a session the mail program already shares can be used. The password is thus ignored
    // without a user name.
    const bool profile = !user.isEmpty() && user != u"?"_s;
    QByteArray profileName = toAnsiCodePage(user);
    AnsiSecret secret(password);
    SessionHandle h = 0;
    const ULONG code =
        m_api.logon(0, profile ? profileName.data() : nullptr, profile ? secret.get() : nullptr,
                    LogonUi | (profile ? NewSession : 0), 0, &h);
    if (code != Success)
        raiseMapiResult(code, "MAPILogon", profile ? user : QString());
    // Reached only after a successful logon, so a failure enters nothing in the map.
    const qint32 id = ++m_lastId;
    m_sessions.insert(id, h);
    return id;
}

void MapiSystem::signOff(qint32 session)
{
    const SessionHandle h = handle(session);
    // Removed before the logoff, so the number is invalid afterwards even when MAPILogoff fails.
    m_sessions.remove(session);
    const ULONG code = m_api.logoff(h, 0, 0, 0);
    if (code != Success)
        raiseMapiResult(code, "MAPILogoff");
}

SessionHandle MapiSystem::handle(qint32 session) const
{
    const auto it = m_sessions.constFind(session);
    if (it == m_sessions.constEnd())
        throw mailError(err::MapiInvalidSession, u"Keine Sitzung angemeldet"_s);
    return *it;
}

void MapiSystem::requireSession(qint32 session) const
{
    handle(session);
}

Recipient::Resolved MapiSystem::resolve(qint32 session, const QString& entry, bool askUser)
{
    const SessionHandle h = handle(session);
    // A named buffer, because MAPI takes a non-const pointer that must stay valid during the call.
    QByteArray name = toAnsiCodePage(entry);
    MapiRecipDesc* found = nullptr;
    const ULONG code =
        m_api.resolveName(h, 0, name.data(), askUser ? (Dialog | AbNoModify) : 0, 0, &found);
    if (code != Success) {
        // The descriptor belongs to MAPI and is released on both paths; here it has to happen
        // before raiseMapiResult leaves the function.
        if (found)
            m_api.freeBuffer(found);
        raiseMapiResult(code, "MAPIResolveName", entry);
    }
    Recipient::Resolved r;
    if (found) {
        // Name, address and entry ID are copied out before freeBuffer, which ends the life of
        // everything found points to.
        r.name = fromAnsiCodePage(found->lpszName);
        r.address = fromAnsiCodePage(found->lpszAddress);
        if (found->lpEntryID && found->ulEIDSize)
            r.entryId =
                QByteArray(static_cast<const char*>(found->lpEntryID), qsizetype(found->ulEIDSize));
        m_api.freeBuffer(found);
    }
    // The caller can rely on a name: without one from MAPI the entry itself is used. The address
    // may stay empty.
    if (r.name.isEmpty())
        r.name = entry;
    return r;
}

void MapiSystem::send(qint32 session, const Draft& draft, bool dialog)
{
    const SessionHandle h = handle(session);
    const Flags flags = dialog ? Dialog : 0;
    QList<RecipientFields> fields;
    for (const Recipient& r : draft.recipients)
        fields.append(fieldsOf(r));
    // Where the message goes wrong for one recipient, the mail program does not say which.
    const QString about = draft.recipients.size() == 1 ? draft.recipients[0].entry() : QString();

    ULONG code;
    const char* call;
    // The wide call keeps all of Unicode; where the library does not offer it, the ANSI call below
    // loses characters outside the code page. Both branches fill the same fields.
    if (m_api.sendMailW) {
        call = "MAPISendMailW";
        QString subject = draft.subject;
        QString text = withCrLf(draft.noteText);
        std::vector<MapiRecipDescW> recips(size_t(fields.size()));
        for (qsizetype i = 0; i < fields.size(); ++i) {
            MapiRecipDescW& d = recips[size_t(i)];
            d = {};
            // fields was filled in the order of draft.recipients, so index i means the same
            // recipient in both.
            d.ulRecipClass = draft.recipients[i].type;
            d.lpszName = wide(fields[i].name);
            // Null, not an empty string, tells the mail program that it has to resolve the name.
            d.lpszAddress = fields[i].address.isEmpty() ? nullptr : wide(fields[i].address);
            // The entry ID is binary and may contain zero bytes, so its size goes with it.
            d.ulEIDSize = ULONG(fields[i].entryId.size());
            d.lpEntryID = fields[i].entryId.isEmpty() ? nullptr : fields[i].entryId.data();
        }
        // Zeroed as a whole, so members not set below, such as the attachments, stay null.
        MapiMessageW message{};
        message.lpszSubject = wide(subject);
        message.lpszNoteText = wide(text);
        message.nRecipCount = ULONG(recips.size());
        // A draft without recipients is not refused here: it goes out with count 0 and a null
        // list, and the mail program decides.
        message.lpRecips = recips.empty() ? nullptr : recips.data();
        code = m_api.sendMailW(h, 0, &message, flags, 0);
    } else {
        call = "MAPISendMail";
        QByteArray subject = toAnsiCodePage(draft.subject);
        QByteArray text = toAnsiCodePage(withCrLf(draft.noteText));
        // These lists keep the converted texts alive until sendMail returns; pointers into the
        // temporaries of toAnsiCodePage would dangle.
        QList<QByteArray> names;
        QList<QByteArray> addresses;
        for (const RecipientFields& f : std::as_const(fields)) {
            names.append(toAnsiCodePage(f.name));
            addresses.append(toAnsiCodePage(f.address));
        }
        std::vector<MapiRecipDesc> recips(size_t(fields.size()));
        for (qsizetype i = 0; i < fields.size(); ++i) {
            MapiRecipDesc& d = recips[size_t(i)];
            d = {};
            d.ulRecipClass = draft.recipients[i].type;
            d.lpszName = names[i].data();
            d.lpszAddress = fields[i].address.isEmpty() ? nullptr : addresses[i].data();
            d.ulEIDSize = ULONG(fields[i].entryId.size());
            d.lpEntryID = fields[i].entryId.isEmpty() ? nullptr : fields[i].entryId.data();
        }
        MapiMessage message{};
        message.lpszSubject = subject.data();
        message.lpszNoteText = text.data();
        message.nRecipCount = ULONG(recips.size());
        message.lpRecips = recips.empty() ? nullptr : recips.data();
        code = m_api.sendMail(h, 0, &message, flags, 0);
    }
    if (code != Success)
        raiseMapiResult(code, call, about);
}

// Describes the first key in [Mailsystem] that does not fit Windows, in the order of keyNames();
// an empty result means there is none. A key other than Transport counts even with an empty value.
QString settingsProblem(const QString& settingsPath)
{
    const profile::ProfileSection section(u"Mailsystem"_s, settingsPath);
    for (const QString& key : section.keyNames()) {
        if (key.compare(u"Transport"_s, Qt::CaseInsensitive) == 0) {
            const QString transport = section.value(key, {}, 250).trimmed();
            // Goes on rather than returning, since a later key may still be unsuitable:
            // Transport=mapi followed by a Server key reports Server.
            if (transport.isEmpty() || transport.compare(u"mapi"_s, Qt::CaseInsensitive) == 0)
                continue;
            return u"Der Transport \""_s + transport +
                   u"\" in [Mailsystem] gibt es nur unter Linux; unter Windows übergibt "
                   "Quelvor jede Nachricht über Simple MAPI dem Standard-Mailprogramm "
                   "(Transport=mapi oder kein Transport)"_s;
        }
        return u"Der Schlüssel \""_s + key +
               u"\" in [Mailsystem] gilt nur für die Mailsysteme unter Linux; unter Windows "
               "versendet das Standard-Mailprogramm über Simple MAPI und braucht ihn nicht"_s;
    }
    return {};
}

} // namespace windows

void MapiSession::SignOn()
{
    asControl(src::Session, [&] {
        // The local takes the password over, so the control no longer holds it whether the logon
        // succeeds or raises.
        const Secret password = std::exchange(m_password, Secret());
        m_sessionId = m_system.signOn(m_userName, password);
    });
}

void MapiSession::SignOff()
{
    asControl(src::Session, [&] {
        if (m_sessionId == 0)
            throw mailError(err::MapiInvalidSession, u"Keine Sitzung angemeldet"_s);
        // The number is reset while the argument is evaluated, so a failing logoff still leaves
        // the control signed off.
        m_system.signOff(std::exchange(m_sessionId, 0));
    });
}

void MapiMessages::Compose()
{
    asControl(src::Messages, [&] {
        m_system.requireSession(m_sessionId);
        m_draft = windows::Draft{};
        // No recipient is current after this; recipient members raise until setRecipIndex(0) has
        // added the first.
        m_recipIndex = -1;
    });
}

void MapiMessages::setRecipIndex(qint32 index)
{
    asControl(src::Messages, [&] {
        const auto count = qint32(m_draft.recipients.size());
        if (index < 0 || index > count)
            throw mailError(err::MapiInvalidRecips, u"Empfängerindex "_s + QString::number(index) +
                                                        u" außerhalb 0 bis "_s +
                                                        QString::number(count));
        if (index == count)
            m_draft.recipients.append(windows::Recipient{});
        m_recipIndex = index;
    });
}

windows::Recipient& MapiMessages::current()
{
    // Checked on each use, so a recipient member never indexes outside the draft.
    if (m_recipIndex < 0 || m_recipIndex >= m_draft.recipients.size())
        throw mailError(err::MapiInvalidRecips, u"Kein Empfänger gewählt"_s);
    return m_draft.recipients[m_recipIndex];
}

void MapiMessages::setRecipType(qint16 type)
{
    asControl(src::Messages, [&] {
        // Tested before the cast, as a negative type would become a large ULONG. A wrong type is
        // therefore reported even when no recipient is chosen.
        if (type != qint16(windows::RecipientTo) && type != qint16(windows::RecipientCc))
            throw mailError(err::MapiInvalidRecips, u"Empfängertyp "_s + QString::number(type) +
                                                        u" wird nicht unterstützt"_s);
        current().type = ULONG(type);
    });
}

void MapiMessages::setRecipDisplayName(const QString& name)
{
    asControl(src::Messages, [&] {
        windows::Recipient& r = current();
        r.displayName = name;
        // fieldsOf prefers a resolved result, so an old one would send the message to the previous
        // recipient.
        r.resolved.reset();
    });
}

void MapiMessages::setRecipAddress(const QString& address)
{
    asControl(src::Messages, [&] {
        windows::Recipient& r = current();
        r.address = address;
        r.resolved.reset();
    });
}

void MapiMessages::ResolveName()
{
    asControl(src::Messages, [&] {
        m_system.requireSession(m_sessionId);
        windows::Recipient& r = current();
        r.resolved = m_system.resolve(m_sessionId, r.entry(), m_addressResolveUI);
        // Needs no test for an empty name, because resolve falls back to the entry.
        r.displayName = r.resolved->name;
    });
}

void MapiMessages::Send(bool dialog)
{
    // The draft goes in as const: what the user changes in the mail program's dialog does not come
    // back to the control.
    asControl(src::Messages, [&] { m_system.send(m_sessionId, m_draft, dialog); });
}

} // namespace quelvor::mapi
