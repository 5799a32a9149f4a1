#pragma once

// The session control MAPISession and the message control MAPIMessages over Simple MAPI:
// the user's own mail program resolves the names, composes and sends. Whatever a member
// raises leaves it with the control's name as its source.

#include "platform/mapi/Controls.h"
#include "platform/mapi/windows/SimpleMapi.h"

#include <QList>
#include <QMap>
#include <optional>

namespace quelvor::mapi {

namespace windows {

struct Recipient
{
    ULONG type = RecipientTo;
    QString displayName;
    QString address;
    // What MAPIResolveName gave, in the form the mail program wants it back.
    struct Resolved
    {
        QString name;
        QString address;
        QByteArray entryId;
    };
    std::optional<Resolved> resolved;

    // What the user wrote for this recipient: the name, else the address.
    const QString& entry() const { return displayName.isEmpty() ? address : displayName; }
};

struct Draft
{
    QString subject;
    QString noteText;
    QList<Recipient> recipients;
};

// The sessions of one run over one Simple MAPI library. A session still open when it goes is
// logged off.
class MapiSystem
{
public:
    // settingsProblem: why the settings file cannot be worked with on Windows (see
    // settingsProblem()); non-empty makes every sign-on fail with it.
    MapiSystem(SimpleMapi& api, QString settingsProblem = {});
    ~MapiSystem();
    MapiSystem(const MapiSystem&) = delete;
    MapiSystem& operator=(const MapiSystem&) = delete;

    // user "?" or empty: the mail program's default profile.
    qint32 signOn(const QString& user, const Secret& password);
    void signOff(qint32 session);
    // Raises 32019 unless session is signed on.
    void requireSession(qint32 session) const;
    Recipient::Resolved resolve(qint32 session, const QString& entry, bool askUser);
    void send(qint32 session, const Draft& draft, bool dialog);

private:
    SessionHandle handle(qint32 session) const;

    SimpleMapi& m_api;
    QString m_settingsProblem;
    QMap<qint32, SessionHandle> m_sessions;
    qint32 m_lastId = 0;
};

// The section [Mailsystem] configures the Linux mail systems; on Windows it may only be empty
// or say Transport=mapi. Returns what is wrong in German, empty when nothing is.
QString settingsProblem(const QString& settingsPath);

} // namespace windows

class MapiSession : public SessionControl
{
public:
    explicit MapiSession(windows::MapiSystem& system) : m_system(system) {}

    void setUserName(const QString& userName) override { m_userName = userName; }
    void setPassword(const Secret& password) override { m_password = password.copy(); }
    void SignOn() override;
    qint32 SessionID() const override { return m_sessionId; }
    void SignOff() override;

private:
    windows::MapiSystem& m_system;
    QString m_userName;
    Secret m_password;
    qint32 m_sessionId = 0;
};

class MapiMessages : public MessageControl
{
public:
    explicit MapiMessages(windows::MapiSystem& system) : m_system(system) {}

    void setSessionID(qint32 sessionId) override { m_sessionId = sessionId; }
    void Compose() override;
    void setMsgSubject(const QString& subject) override { m_draft.subject = subject; }
    void setMsgNoteText(const QString& text) override { m_draft.noteText = text; }
    void setAddressResolveUI(bool allowed) override { m_addressResolveUI = allowed; }
    void setRecipIndex(qint32 index) override;
    void setRecipType(qint16 type) override;
    void setRecipDisplayName(const QString& name) override;
    void setRecipAddress(const QString& address) override;
    void ResolveName() override;
    void Send(bool dialog) override;

    const windows::Draft& draft() const { return m_draft; }

private:
    windows::Recipient& current();

    windows::MapiSystem& m_system;
    qint32 m_sessionId = 0;
    windows::Draft m_draft;
    qint32 m_recipIndex = -1;
    bool m_addressResolveUI = false;
};

} // namespace quelvor::mapi
