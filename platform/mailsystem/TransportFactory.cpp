#include "platform/mailsystem/TransportFactory.h"

#include "core/Error.h"
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "platform/mailsystem/transports/SendmailTransport.h"
#include "platform/mailsystem/transports/SmtpTransport.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem {

namespace {

void requireOwnSettings(const MailSystemSettings& settings)
{
    if (settings.passwordCommand.trimmed().isEmpty() || !settings.settingsWritableByOthers)
        return;
    throw mailError(err::MapiLoginFailure,
                    u"Die Einstellungsdatei "_s + settings.settingsPath +
                        u" nennt einen \"PasswortBefehl\" und ist für andere beschreibbar; sie "
                        u"könnten ihren Befehl ausführen lassen (chmod go-w)"_s);
}

} // namespace

std::unique_ptr<transports::Transport> makeTransport(const MailSystemSettings& settings,
                                                     message::Login login, const Clock& clock)
{
    requireOwnSettings(settings);
    switch (settings.transport) {
    case TransportKind::Outbox:
        return std::make_unique<transports::OutboxTransport>(settings.outbox, clock);
    case TransportKind::Smtp: {
        transports::SmtpOptions options;
        options.server = settings.server;
        options.caBundle = settings.caBundle;
        options.timeoutSeconds = settings.timeoutSeconds;
        options.passwordCommand = settings.passwordCommand;
        // Where the settings are: "./token.sh" means the same from cron and from a desktop.
        if (!settings.settingsPath.isEmpty())
            options.commandFolder = QFileInfo(settings.settingsPath).absolutePath();
        options.authentication = settings.authentication;
        return std::make_unique<transports::SmtpTransport>(std::move(options), std::move(login));
    }
    case TransportKind::Sendmail:
        return std::make_unique<transports::SendmailTransport>(settings.sendmail,
                                                               settings.timeoutSeconds);
    }
    Q_UNREACHABLE();
}

} // namespace quelvor::mailsystem
