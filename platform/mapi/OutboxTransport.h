#pragma once

// The outbox: a Maildir folder that a mail program picks messages up from. A message counts
// as delivered once it is in new/; it is written to tmp/ first and renamed, so new/ never
// holds a half-written message. Failures raise quelvor::Error 32002 with the description
// "Postausgang <folder>: <reason of the operating system>", source "MAPISession" for
// open() and "MAPIMessages" for submit().

#include "platform/mapi/Transport.h"

#include <QString>

namespace quelvor::mapi {

class OutboxTransport : public Transport
{
public:
    explicit OutboxTransport(QString folder);

    // Creates the folder with tmp/, new/ and cur/ (mode 0700) where missing, checks that
    // tmp/ and new/ are writable folders.
    void open() override;
    // The message exactly as composed, as one file in new/; the envelope is not stored,
    // Maildir readers take the recipients from the headers.
    void submit(const Envelope& envelope, const QByteArray& message) override;
    void close() override;

    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
};

} // namespace quelvor::mapi
