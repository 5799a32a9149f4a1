#pragma once

// A transport to a peer (smtp, sendmail) with the sent folder behind it: each message the
// peer took is filed there as well. Raises what the peer raises, and what the sent folder
// raises (see SentFolder.h); a failed copy never counts the message as unsent.

#include "core/Seams.h"
#include "platform/mailsystem/store/SentFolder.h"
#include "platform/mailsystem/transports/Transport.h"

#include <memory>

namespace quelvor::mailsystem::transports {

class SentCopyTransport : public Transport
{
public:
    SentCopyTransport(std::unique_ptr<Transport> peer, QString sentFolder, const Clock& clock);

    // Opens the sent folder first: a folder that cannot take copies stops the sign-on.
    void open() override;
    QString submit(const message::Envelope& envelope, const QByteArray& message) override;
    void close() override;

private:
    std::unique_ptr<Transport> m_peer;
    store::SentFolder m_sent;
    const Clock& m_clock;
};

} // namespace quelvor::mailsystem::transports
