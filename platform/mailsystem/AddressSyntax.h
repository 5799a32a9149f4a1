#pragma once

// The forms of a recipient entry that already are an address. Only checkEnvelope raises; for
// the rest an entry that is no address is simply not one, and the caller decides.

#include "platform/mailsystem/MailTypes.h"

#include <QString>
#include <optional>

namespace quelvor::mapi {

// "a@b", "<a@b>", "Name <a@b>" or "\"Name, quoted\" <a@b>", blanks around allowed; the
// mailbox when the addr-spec passes isValidAddrSpec and the name holds no control
// character (line breaks included), nullopt otherwise.
std::optional<Mailbox> parseMailbox(const QString& entry);

// A strict dot-atom addr-spec: exactly one "@", non-empty local part and domain (or a
// domain literal in brackets), no blanks, control characters, line breaks, quotes or
// RFC 5322 specials, at most 64 octets before the "@" and 254 in all. Non-ASCII is allowed.
bool isValidAddrSpec(const QString& address);

// True when the address needs SMTPUTF8, i.e. holds a character outside ASCII.
bool needsSmtpUtf8(const QString& address);

// Raises 32025 naming the address unless it is a valid addr-spec.
void requireAddrSpec(const QString& address);

// The envelope check before any transport: raises 32025 when there is no recipient or when
// the sender or a recipient is not a valid addr-spec.
void checkEnvelope(const Envelope& envelope);

// A peer's text (a server reply, a program's standard error) for an error message: trimmed,
// control characters and line breaks as blanks, at most 400 characters.
QString peerText(QString text);

} // namespace quelvor::mapi
