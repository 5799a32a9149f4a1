#pragma once

// RFC 5322 / MIME composition of an outgoing message. The result is safe to hand to any
// transport: CR LF line ends only, no header line over 998 octets, and a line break in a
// subject or display name can never start a header of its own. Raises 32025 for an address
// that is not a valid addr-spec, 32002 should the result break those rules anyway, and 7
// when GMime cannot allocate.

#include "platform/mailsystem/MailTypes.h"

#include <QByteArray>

namespace quelvor::mapi {

// From, To, Cc (only when there are copy recipients), Subject, Date and Message-ID (both
// from message.date),
// MIME-Version and a text/plain UTF-8 body, 7bit when it allows, else quoted-printable.
// Never a Bcc header.
QByteArray composeMessage(const OutgoingMessage& message);

} // namespace quelvor::mapi
