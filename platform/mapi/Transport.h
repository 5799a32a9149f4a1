#pragma once

// A mail transport: where composed messages go. Every failure raises quelvor::Error with
// a 320xx number (32003 login, 32014 refused recipient, 32023 network, 32002 otherwise)
// and a description that names the cause. The login password never appears in one.

#include "platform/mapi/MailTypes.h"

#include <QByteArray>

namespace quelvor::mapi {

class Transport
{
public:
    virtual ~Transport() = default;

    // Sign-on: connect and log in where the transport has a peer; check the target otherwise.
    virtual void open() = 0;
    // Hands over one message. The bytes are a complete RFC 5322 message with CR LF line ends.
    virtual void submit(const Envelope& envelope, const QByteArray& message) = 0;
    // Sign-off.
    virtual void close() = 0;
};

} // namespace quelvor::mapi
