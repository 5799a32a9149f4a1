#pragma once

// The session control MAPISession and the message control MAPIMessages over the mail
// system. Whatever a member raises leaves it with the control's name as its source.

#include "platform/mailsystem/MailSystem.h"
#include "platform/mapi/Controls.h"

namespace quelvor::mapi {

class MapiSession : public SessionControl
{
public:
    explicit MapiSession(mailsystem::MailSystem& system) : m_system(system) {}

    void setUserName(const QString& userName) override { m_userName = userName; }
    void setPassword(const Secret& password) override { m_password = password.copy(); }
    void SignOn() override;
    qint32 SessionID() const override { return m_sessionId; }
    void SignOff() override;

private:
    mailsystem::MailSystem& m_system;
    QString m_userName;
    Secret m_password;
    qint32 m_sessionId = 0;
};

class MapiMessages : public MessageControl
{
public:
    explicit MapiMessages(mailsystem::MailSystem& system) : m_system(system) {}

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

    // What the control holds, for whoever looks at it after a call.
    const mailsystem::message::Draft& draft() const { return m_draft; }

private:
    mailsystem::message::DraftRecipient& current();

    mailsystem::MailSystem& m_system;
    qint32 m_sessionId = 0;
    mailsystem::message::Draft m_draft;
    qint32 m_recipIndex = -1;
    bool m_addressResolveUI = false;
};

} // namespace quelvor::mapi
