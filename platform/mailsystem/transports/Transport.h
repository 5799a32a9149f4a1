#pragma once

// A mail transport: where composed messages go. Each transport's header names the numbers it
// raises and when; the descriptions name the cause, and the login password never appears in
// one. The source is set by the control the call came through.

#include "platform/mailsystem/message/MailTypes.h"

#include <QByteArray>

namespace quelvor::mailsystem::transports {

class Transport
{
public:
    virtual ~Transport() = default;

    // Sign-on: connect and log in where the transport has a peer; check the target otherwise.
    virtual void open() = 0;
    // Hands over one message. The bytes are a complete RFC 5322 message with CR LF line ends.
    // Returns the receipt: what the peer said when it took the message (the server's final
    // reply, the file it was stored as, the program's exit status), for the log.
    virtual QString submit(const message::Envelope& envelope, const QByteArray& message) = 0;
    // Sign-off.
    virtual void close() = 0;
};

} // namespace quelvor::mailsystem::transports
