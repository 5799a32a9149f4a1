/*
 * Passes each message to the wrapped transport and files a copy with its receipt once that call
 * has returned.
 */
#include "platform/mailsystem/transports/SentCopyTransport.h"

namespace quelvor::mailsystem::transports {

SentCopyTransport::SentCopyTransport(std::unique_ptr<Transport> peer, QString sentFolder,
                                     const Clock& clock)
    : m_peer(std::move(peer)), m_sent(std::move(sentFolder)), m_clock(clock)
{
}

void SentCopyTransport::open()
{
    m_sent.open(m_clock.now());
    m_peer->open();
}

QString SentCopyTransport::submit(const message::Envelope& envelope, const QByteArray& message)
{
    QString receipt = m_peer->submit(envelope, message);
    // Reached only when the peer did not throw, so a refused message leaves no copy.
    m_sent.store(message, receipt, m_clock.now());
    return receipt;
}

void SentCopyTransport::close()
{
    m_peer->close();
}

} // namespace quelvor::mailsystem::transports
