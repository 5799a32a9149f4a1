/*
 * Turns the transport name from the settings into a new transport object that the caller owns, and
 * raises an error for a name it does not know.
 */
#include "platform/mailsystem/transports/TransportFactory.h"

#include "core/Error.h"
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "platform/mailsystem/transports/SendmailTransport.h"
#include "platform/mailsystem/transports/SmtpTransport.h"

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

// The login is taken by value; the outbox and sendmail branches do not pass it on, so there it
// ends with this call. Only the outbox gets the clock.
std::unique_ptr<Transport> makeTransport(const MailSystemSettings& settings, Login login,
                                         const Clock& clock)
{
    if (settings.transport == u"outbox"_s)
        return std::make_unique<OutboxTransport>(settings.outbox, clock);
    if (settings.transport == u"smtp"_s)
        return std::make_unique<SmtpTransport>(settings.server, std::move(login),
                                               settings.caBundle);
    if (settings.transport == u"sendmail"_s)
        return std::make_unique<SendmailTransport>(settings.sendmail);
    // There is no default: an empty name lands here, and so does "SMTP", because the comparisons
    // are case-sensitive and nothing is trimmed.
    throw mailError(err::MapiFailure, u"Unbekannter Transport \""_s + settings.transport +
                                          u"\": outbox, smtp oder sendmail"_s);
}

} // namespace quelvor::mapi
