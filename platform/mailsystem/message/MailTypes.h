#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace quelvor::mailsystem::message {

enum class RecipientType
{
    To = 1,
    Cc = 2
};

// A resolved mailbox: the display name (may be empty) and a checked addr-spec.
struct Mailbox
{
    QString name;
    QString address;
    friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

// One recipient of the message being composed, as the message control holds it.
struct DraftRecipient
{
    RecipientType type = RecipientType::To;
    QString displayName;
    QString address;                 // as set by the caller, usually empty
    std::optional<Mailbox> resolved; // set by name resolution

    // What name resolution is asked about: the address when one was set, else the name.
    const QString& entry() const { return address.isEmpty() ? displayName : address; }
};

// The message being composed on the message control.
struct Draft
{
    QString subject;
    QString noteText;
    QList<DraftRecipient> recipients;
};

// A message ready for a transport: every recipient resolved.
struct OutgoingMessage
{
    Mailbox from;
    QList<Mailbox> to;
    QList<Mailbox> cc;
    QString subject;
    QString body;
    QDateTime date;
};

// What a transport needs besides the message bytes.
struct Envelope
{
    QString sender;         // addr-spec
    QStringList recipients; // addr-specs, To then Cc
};

} // namespace quelvor::mailsystem::message
