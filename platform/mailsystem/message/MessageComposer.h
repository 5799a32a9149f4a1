#pragma once

// RFC 5322 / MIME composition of an outgoing message. The result is safe to hand to any
// transport: CR LF line ends only, no header line over 998 octets, and a line break in a
// subject or display name can never start a header of its own. Every address goes into the
// header byte for byte as the envelope carries it (no IDNA either way); a subject or name
// decodes to exactly its characters, with control and bidi characters as blanks, even when
// it looks like an encoded word. Raises 32025 before anything is built for an address that
// isValidAddrSpec refuses, 32002 should the result break those rules anyway, and 7 when
// GMime cannot allocate.

#include "platform/mailsystem/message/MailTypes.h"

#include <QByteArray>

namespace quelvor::mailsystem::message {

// From, To (only when there are recipients), Cc (only when there are copy recipients),
// Subject, Date (local time with its offset at that instant) and Message-ID (both from
// message.date), MIME-Version and a text/plain UTF-8 body, 7bit when it allows, else
// quoted-printable. Never a Bcc header.
QByteArray composeMessage(const OutgoingMessage& message);

} // namespace quelvor::mailsystem::message
