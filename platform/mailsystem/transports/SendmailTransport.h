#pragma once

// Mail out through the local MTA's sendmail program, run with an argument vector (never a
// shell): program -i -f sender -- recipients..., the message on its standard input. The
// recipients come from the envelope only, never from the headers (no -t).
//
// The time limit bounds the program: each part of the message it is given must be taken
// within it, and after the last one it must end within it; else it is killed.
//
// Raises 32002 when the program is missing, not executable, cannot start or ends with a
// status other than 0 (its standard error in the description; status 75, EX_TEMPFAIL, is
// temporary); 32023 (temporary) when the time limit runs out; 32025 for no recipient or an
// address that is not a valid addr-spec (checkEnvelope).

#include "platform/mailsystem/transports/Transport.h"

#include <QString>

namespace quelvor::mailsystem::transports {

class SendmailTransport : public Transport
{
public:
    explicit SendmailTransport(QString program, int timeoutSeconds = 60);

    void open() override;
    QString submit(const message::Envelope& envelope, const QByteArray& message) override;
    void close() override {}

private:
    QString m_program;
    int m_timeoutSeconds;
};

} // namespace quelvor::mailsystem::transports
