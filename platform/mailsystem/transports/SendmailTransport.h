#pragma once

// Mail out through the local MTA's sendmail program, run with an argument vector (never a
// shell): program -i -f sender -- recipients..., the message on its standard input. The
// recipients come from the envelope only, never from the headers (no -t).
//
// Raises 32002 when the program is missing, not executable, cannot start, does not end in
// time or ends with a status other than 0 (its standard error in the description); 32025
// for no recipient or an address that is not a valid addr-spec (checkEnvelope).

#include "platform/mailsystem/Transport.h"

#include <QString>

namespace quelvor::mapi {

class SendmailTransport : public Transport
{
public:
    explicit SendmailTransport(QString program);

    void open() override;
    QString submit(const Envelope& envelope, const QByteArray& message) override;
    void close() override {}

private:
    QString m_program;
};

} // namespace quelvor::mapi
