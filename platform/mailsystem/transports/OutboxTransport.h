#pragma once

// The outbox: a Maildir folder that a mail program picks messages up from. A message counts
// as delivered once it is in new/; it is written to tmp/ first and renamed, so new/ never
// holds a half-written message. It is stored with LF line ends, as Maildir deliveries on
// Linux are. Failures raise 32002 with the description
// "Postausgang <folder>: <reason of the operating system>".

#include "core/Seams.h"
#include "platform/mailsystem/store/Maildir.h"
#include "platform/mailsystem/transports/Transport.h"

#include <QString>

namespace quelvor::mailsystem::transports {

class OutboxTransport : public Transport
{
public:
    // The clock names the files, as Maildir asks: time first.
    OutboxTransport(QString folder, const Clock& clock);

    // Creates the folder with tmp/, new/ and cur/ (mode 0700) where missing, checks that
    // they are writable folders, and clears tmp/ of what killed runs left there long ago.
    void open() override;
    // The message as composed, LF line ends aside, as one file in new/; the envelope is not
    // stored, Maildir readers take the recipients from the headers. The receipt is the
    // file's name.
    QString submit(const message::Envelope& envelope, const QByteArray& message) override;
    void close() override;

private:
    store::Maildir m_maildir;
    const Clock& m_clock;
};

} // namespace quelvor::mailsystem::transports
