#pragma once

// The forms of a recipient entry that already are an address. Nothing here raises: an entry
// that is no address is simply not one, and the caller decides what that means.

#include "platform/mapi/MailTypes.h"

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

// True for C0 and C1 control characters, DEL and the Unicode line and paragraph separators.
bool isControlOrBreak(QChar c);

// The text with control characters written as \r, \n, \t or \uXXXX, for error messages.
QString escapeControls(const QString& text);

// A peer's text (a server reply, a program's standard error) for an error message: trimmed,
// control characters and line breaks as blanks, at most 400 characters.
QString peerText(QString text);

} // namespace quelvor::mapi
