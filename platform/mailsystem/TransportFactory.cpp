#include "platform/mailsystem/TransportFactory.h"

#include "core/Error.h"
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "platform/mailsystem/transports/SendmailTransport.h"
#include "platform/mailsystem/transports/SmtpTransport.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem {

namespace {

transports::SmtpAuthentication authenticationOf(const QString& value)
{
    if (value == u"passwort"_s)
        return transports::SmtpAuthentication::Password;
    if (value == u"xoauth2"_s)
        return transports::SmtpAuthentication::XOAuth2;
    if (value == u"oauthbearer"_s)
        return transports::SmtpAuthentication::OAuthBearer;
    throw mailError(err::MapiFailure, u"Unbekannte Anmeldung \""_s + value +
                                          u"\" im Abschnitt [Mailsystem]: passwort, xoauth2 "
                                          u"oder oauthbearer"_s);
}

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
    const transports::SmtpAuthentication authentication = authenticationOf(settings.authentication);
    requireOwnSettings(settings);
    if (settings.transport == u"outbox"_s)
        return std::make_unique<transports::OutboxTransport>(settings.outbox, clock);
    if (settings.transport == u"smtp"_s) {
        transports::SmtpOptions options;
        options.server = settings.server;
        options.caBundle = settings.caBundle;
        options.ehloName = settings.hostName;
        options.timeoutSeconds = settings.timeoutSeconds;
        options.passwordCommand = settings.passwordCommand;
        // Where the settings are: "./token.sh" means the same from cron and from a desktop.
        if (!settings.settingsPath.isEmpty())
            options.commandFolder = QFileInfo(settings.settingsPath).absolutePath();
        options.authentication = authentication;
        return std::make_unique<transports::SmtpTransport>(std::move(options), std::move(login));
    }
    if (settings.transport == u"sendmail"_s)
        return std::make_unique<transports::SendmailTransport>(settings.sendmail,
                                                               settings.timeoutSeconds);
    throw mailError(err::MapiFailure, u"Unbekannter Transport \""_s + settings.transport +
                                          u"\": outbox, smtp oder sendmail"_s);
}

} // namespace quelvor::mailsystem
