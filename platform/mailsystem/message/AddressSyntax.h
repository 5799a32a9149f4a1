#pragma once

// The forms of a recipient entry that already are an address, and whether an address can be
// written as it stands. Only requireAddrSpec and checkEnvelope raise; for the rest an entry
// that is no address is simply not one, and the caller decides.
//
// An address passes only in the form in which it is written: the header and the envelope
// carry the same bytes, and nothing on the way (our composer, a reader's normalisation, an
// IDNA mapping, an RFC 2047 decoder) turns it into other characters or more mailboxes.

#include "platform/mailsystem/message/MailTypes.h"

#include <QString>
#include <optional>

namespace quelvor::mailsystem::message {

// "a@b", "<a@b>", "Name <a@b>" or "\"Name, quoted\" <a@b>", blanks around allowed; the
// mailbox when the addr-spec has the form of one (dot-atoms around one "@", or a domain in
// brackets, with no blanks, control characters, quotes or RFC 5322 specials, at most 64
// octets before the "@" and 254 in all) and the name holds no control character (line
// breaks included), nullopt otherwise. Whether the address can be written is
// isValidAddrSpec's question: an entry in the form of an address is one, and a bad one is
// refused with 32025 rather than looked up as a name.
std::optional<Mailbox> parseMailbox(const QString& entry);

// An addr-spec of that form that can be written as it stands: an address literal only as
// "[192.0.2.1]" or "[IPv6:...]"; "xn--" labels valid A-labels and labels with other than
// ASCII valid U-labels of IDNA 2008; in the local part no character that a normalisation
// would change (full-width "＠" and the like), no invisible or unassigned one, no control or
// bidi character; nowhere "=?". Non-ASCII is allowed otherwise.
bool isValidAddrSpec(const QString& address);

// True when the address needs SMTPUTF8, i.e. holds a character outside ASCII.
bool needsSmtpUtf8(const QString& address);

// Raises 32025 naming the address and the reason unless it is a valid addr-spec.
void requireAddrSpec(const QString& address);

// A valid addr-spec in the one form it goes out in, in the header and the envelope alike:
// international domain labels as their A-labels (SMTP clients write the envelope so
// anyway), the local part as it is.
QString wireAddress(const QString& address);

// The envelope check before any transport: raises 32025 when there is no recipient or when
// the sender or a recipient is not a valid addr-spec.
void checkEnvelope(const Envelope& envelope);

} // namespace quelvor::mailsystem::message
