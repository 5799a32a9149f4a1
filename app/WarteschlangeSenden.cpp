#include "app/WarteschlangeSenden.h"

#include "mail/Fehlerbericht.h"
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
class OhneStatus : public Status
{
public:
    void StatusAusgabe(const QString&) override {}
};

} // namespace

bool WarteschlangeGewuenscht(const QStringList& argumente)
{
    // Beside any other argument it is a run: "quelvor /S -q" processes the job file.
    return argumente.size() == 1 &&
           (argumente.first() == u"-q"_s || argumente.first() == u"--queue"_s);
}

int WarteschlangeSenden(const QString& programmOrdner,
                        const mailsystem::MailSystem::TransportFactory& transporte,
                        const Clock& uhr, ui::MessageBox& meldung)
{
    qsizetype wartend = 0;
    const std::optional<Error> fehler = Abgefangen([&] {
        OhneStatus still;
        const Einstellungen e = Initialisierung(still, programmOrdner);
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
        const QString postausgang = mailsystem.outbox;
        mailsystem::MailSystem system(transporte, uhr);
        system.configure(std::move(mailsystem));
        mapi::MapiSession MAPISess(system);
        MAPISess.setUserName(e.sMailUser);
        MAPISess.setPassword(e.sMailPasswort);
        // Sign-on delivers what waits; sign-off tries once more and closes the connection.
        MAPISess.SignOn();
        MAPISess.SignOff();
        wartend = mailsystem::store::MailQueue(postausgang).waiting().size();
    });
    if (fehler) {
        FehlerZeigen(u"Sub WarteschlangeSenden / Error:"_s, *fehler, meldung);
        return WarteschlangeFehler;
    }
    return wartend == 0 ? WarteschlangeLeer : WarteschlangeWartet;
}

int WarteschlangeSenden(int argc, char** argv)
{
    // No window: Qt Core is all it needs, so no display is ever asked for.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quelvor"_s);
    system::SystemClock uhr;
    ui::qt::StderrMessageBox fehlerausgabe;
    // A stop signal ends the run after the delivery under way, which is never cut.
    system::installStopSignals();
    const int status = WarteschlangeSenden(QCoreApplication::applicationDirPath(),
                                           mailsystem::makeTransport, uhr, fehlerausgabe);
    const int stop = system::stopRequested();
    return stop != 0 ? system::stopExitStatus(stop) : status;
}

} // namespace quelvor
