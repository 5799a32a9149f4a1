#include "app/QueueRun.h"

#include "mail/ErrorReport.h"
#include "platform/mailsystem/TransportFactory.h"
#include "platform/mailsystem/store/MailQueue.h"
#include "platform/mapi/MapiControls.h"
#include "platform/system/StopSignals.h"
#include "platform/system/SystemClock.h"
#include "platform/ui/qt/DesktopSeams.h"
#include "settings/Initialisierung.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

// The queue run writes no status lines: cron mails whatever a job prints.
class NoStatus : public Status
{
public:
    void StatusAusgabe(const QString&) override {}
};

} // namespace

bool queueRequested(const QStringList& arguments)
{
    // Beside any other argument it is a run: "quelvor /S -q" processes the job file.
    return arguments.size() == 1 &&
           (arguments.first() == u"-q"_s || arguments.first() == u"--queue"_s);
}

int runQueue(const QString& programFolder,
             const mailsystem::MailSystem::TransportFactory& transports, const Clock& clock,
             ui::MessageBox& messageBox)
{
    qsizetype waiting = 0;
    const std::optional<Error> error = caught([&] {
        NoStatus still;
        const Settings e = Initialisierung(still, programFolder);
        mailsystem::MailSystemSettings mailsystem =
            mailsystem::readMailSystemSettings(e.settingsPath, e.settingsFolder);
        if (!mailsystem::reachesAPeer(mailsystem)) {
            throw programError(err::MapiFailure,
                               u"Die Warteschlange liefert nur über Transport "
                               u"smtp oder sendmail; eingestellt ist \""_s +
                                   mailsystem::transportName(mailsystem.transport) + u'"');
        }
        // What earlier runs queued goes out, whatever "Warteschlange" says now.
        mailsystem.queue = true;
        const QString outbox = mailsystem.outbox;
        mailsystem::MailSystem system(transports, clock);
        system.configure(std::move(mailsystem));
        mapi::MapiSession MAPISess(system);
        MAPISess.setUserName(e.sMailUser);
        MAPISess.setPassword(e.sMailPasswort);
        // Sign-on delivers what waits; sign-off tries once more and closes the connection.
        MAPISess.SignOn();
        MAPISess.SignOff();
        waiting = mailsystem::store::MailQueue(outbox).waiting().size();
    });
    if (error) {
        showError(u"Sub WarteschlangeSenden / Error:"_s, *error, messageBox);
        return QueueFailed;
    }
    return waiting == 0 ? QueueEmpty : QueueWaiting;
}

int runQueue(int argc, char** argv)
{
    // No window: Qt Core is all it needs, so no display is ever asked for.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quelvor"_s);
    system::SystemClock clock;
    ui::qt::StderrMessageBox errorOutput;
    // A stop signal ends the run after the delivery under way, which is never cut.
    system::installStopSignals();
    const int status = runQueue(QCoreApplication::applicationDirPath(), mailsystem::makeTransport,
                                clock, errorOutput);
    const int stop = system::stopRequested();
    return stop != 0 ? system::stopExitStatus(stop) : status;
}

} // namespace quelvor
