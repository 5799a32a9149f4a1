#pragma once

// The two mail controls as the program uses them. Every member may raise quelvor::Error,
// with the control's name as its source ("MAPISession", "MAPIMessages") whatever raised it
// below: a message operation without an open session raises 32019, a cancel in a dialog of
// the mail system 32001, a recipient index past the next one or a recipient type other than
// 1 and 2 raises 32025, and the mail system's own errors pass through.

#include "core/Error.h"
#include "core/Secret.h"

#include <QString>

namespace quelvor::mapi {

class SessionControl
{
public:
    virtual ~SessionControl() = default;
    virtual void setUserName(const QString& userName) = 0;
    // The control keeps a copy of its own until the sign-on has handed it on.
    virtual void setPassword(const Secret& password) = 0;
    virtual void SignOn() = 0;
    virtual qint32 SessionID() const = 0;
    // Raises 32019 when no session is signed on.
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

// Runs one member of a control: whatever it raises leaves with the control's name.
template <typename Body> auto asControl(const char16_t* source, Body body)
{
    try {
        return body();
    } catch (Error& error) {
        error.setSource(QString::fromUtf16(source));
        throw;
    }
}

} // namespace quelvor::mapi
