#pragma once

// Mail out through the local MTA's sendmail program, run with an argument vector (never a
// shell): program -i -f sender -- recipients..., the message on its standard input. The
// recipients come from the envelope only, never from the headers (no -t).
//
// A program name without a slash is looked up on PATH once, when the transport is made; a
// path is taken as given (the settings make a relative one start at the program's folder).
// The check at open and the start run the same file.
//
// The time limit bounds the program: each part of the message it is given must be taken
// within it, and after the last one it must end within it; else its whole process group is
// killed. Of its standard error only the start is kept for the report.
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
    QString m_path; // the program that is checked and run; empty: not found on PATH
    int m_timeoutSeconds;
};

} // namespace quelvor::mailsystem::transports
