#pragma once

// The two mail controls as the program uses them. Every member may raise quelvor::Error;
// a message operation on a session that is not signed on raises 32019, a cancel in a
// dialog of the mail system 32001.

#include <QString>

namespace quelvor::mapi {

class SessionControl
{
public:
    virtual ~SessionControl() = default;
    virtual void setUserName(const QString& userName) = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual void SignOn() = 0;
    virtual qint32 SessionID() const = 0;
    virtual void SignOff() = 0;
};

class MessageControl
{
public:
    virtual ~MessageControl() = default;
    virtual void setSessionID(qint32 sessionId) = 0;
    // Starts a new, empty outgoing message.
    virtual void Compose() = 0;
    virtual void setMsgSubject(const QString& subject) = 0;
    virtual void setMsgNoteText(const QString& text) = 0;
    // Member 5: lets name resolution ask the user when a name is ambiguous.
    virtual void setAddressResolveUI(bool allowed) = 0;
    // Equal to the number of recipients so far: adds one and makes it current.
    virtual void setRecipIndex(qint32 index) = 0;
    virtual void setRecipType(qint16 type) = 0;
    virtual void setRecipDisplayName(const QString& name) = 0;
    virtual void setRecipAddress(const QString& address) = 0;
    virtual void ResolveName() = 0;
    virtual void Send(bool dialog) = 0;
};

} // namespace quelvor::mapi
