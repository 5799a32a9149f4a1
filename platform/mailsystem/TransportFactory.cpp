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

// A file that names a program to run may be changed only by the user: anyone else who can
// could have it run their own.
void requireOwnSettings(const MailSystemSettings& settings)
{
    const bool command = !settings.passwordCommand.trimmed().isEmpty();
    if ((!command && settings.transport != u"sendmail"_s) || settings.settingsUntrusted.isEmpty())
        return;
    throw mailError(err::MapiFailure,
                    u"Die Einstellungsdatei "_s + settings.settingsPath + u" nennt mit \""_s +
                        (command ? u"PasswortBefehl"_s : u"Sendmail"_s) +
                        u"\" ein Programm zum Ausführen, aber nicht nur ihr Benutzer kann sie "
                        u"ändern: "_s +
                        settings.settingsUntrusted);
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
