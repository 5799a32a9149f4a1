/*
 * Turns each submission into one Maildir file, named by the given clock's time.
 */
#include "platform/mailsystem/transports/OutboxTransport.h"

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

OutboxTransport::OutboxTransport(QString folder, const Clock& clock)
    : m_maildir(std::move(folder), u"Postausgang"_s), m_clock(clock)
{
}

void OutboxTransport::open()
{
    m_maildir.open(m_clock.now());
}

QString OutboxTransport::submit(const message::Envelope&, const QByteArray& message)
{
    // The defaults are Into::New and Sync::Now: new/ is synced before the name returns, leaving
    // close() nothing to finish.
    return m_maildir.deliver(message, m_clock.now());
}

void OutboxTransport::close() {}

} // namespace quelvor::mailsystem::transports
