/*
 * Chooses the transport class from the transport setting and hands it just the settings it uses;
 * connecting is left to open().
 */
#include "platform/mapi/TransportFactory.h"

#include "platform/Error.h"
#include "platform/mapi/OutboxTransport.h"
#include "platform/mapi/SendmailTransport.h"
#include "platform/mapi/SmtpTransport.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

std::unique_ptr<Transport> makeTransport(const MailSystemSettings& settings, const Login& login)
{
    // The comparison is exact: "SMTP" in capitals matches none of the names and ends in the error
    // below.
    if (settings.transport == u"outbox"_s)
        return std::make_unique<OutboxTransport>(settings.outbox);
    // The login goes to smtp alone.
    if (settings.transport == u"smtp"_s)
        return std::make_unique<SmtpTransport>(settings.server, login, settings.caBundle);
    if (settings.transport == u"sendmail"_s)
        return std::make_unique<SendmailTransport>(settings.sendmail);
    throw mapiError(err::MapiFailure, QString::fromUtf16(src::Session),
                    u"Unbekannter Transport \""_s + settings.transport +
                        u"\": outbox, smtp oder sendmail"_s);
}

} // namespace quelvor::mapi
