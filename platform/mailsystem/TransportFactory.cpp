/*
 * Builds the transport that the settings choose and hands it the settings it needs.
 * makeTransport() first calls requireOwnSettings(), so a refused settings file raises before any
 * transport exists, and then switches on the transport kind. The login moves into the SMTP
 * transport; the other two are built without it.
 */
#include "platform/mailsystem/TransportFactory.h"

#include "core/Error.h"
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "platform/mailsystem/transports/SendmailTransport.h"
#include "platform/mailsystem/transports/SmtpTransport.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem {

namespace {

// A file that names a program to run may be changed only by the user: anyone else who can
// could have it run their own.
void requireOwnSettings(const MailSystemSettings& settings)
{
    // A command of blanks counts as none. The command is checked whatever the transport, so one
    // set alongside Outbox is refused too when settingsUntrusted holds a reason. With both a
    // command and Sendmail set, the message names PasswortBefehl.
    const bool command = !settings.passwordCommand.trimmed().isEmpty();
    if ((!command && settings.transport != TransportKind::Sendmail) ||
        settings.settingsUntrusted.isEmpty())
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
    requireOwnSettings(settings);
    switch (settings.transport) {
    case TransportKind::Outbox:
        return std::make_unique<transports::OutboxTransport>(settings.outbox, clock);
    case TransportKind::Smtp: {
        transports::SmtpOptions options;
        options.server = settings.server;
        options.caBundle = settings.caBundle;
        options.ehloName = settings.hostName;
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
    // The switch has no default: a new TransportKind needs its own case, because reaching this
    // point is undefined behaviour.
    Q_UNREACHABLE();
}

} // namespace quelvor::mailsystem
