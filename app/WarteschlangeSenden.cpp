#include "app/WarteschlangeSenden.h"

#include "mail/Fehlerbericht.h"
#include "platform/mailsystem/MailQueue.h"
#include "platform/mailsystem/transports/TransportFactory.h"
#include "platform/mapi/MapiControls.h"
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
    for (const QString& a : argumente)
        if (a == u"-q"_s || a == u"--queue"_s)
            return true;
    return false;
}

bool WarteschlangeGewuenscht(int argc, char** argv)
{
    QStringList argumente;
    for (int i = 1; i < argc; ++i)
        argumente.append(QString::fromLocal8Bit(argv[i]));
    return WarteschlangeGewuenscht(argumente);
}

int WarteschlangeSenden(const QString& programmOrdner,
                        const mapi::MailSystem::TransportFactory& transporte, const Clock& uhr,
                        ui::MessageBox& meldung)
{
    std::optional<Error> fehler;
    qsizetype wartend = 0;
    try {
        OhneStatus still;
        const Einstellungen e = Initialisierung(still, programmOrdner);
        mapi::MailSystemSettings mailsystem =
            mapi::readMailSystemSettings(EinstellungsPfad(programmOrdner), programmOrdner);
        if (mailsystem.transport != u"smtp"_s && mailsystem.transport != u"sendmail"_s) {
            Error f = mailError(err::MapiFailure, u"Die Warteschlange liefert nur über Transport "
                                                  u"smtp oder sendmail; eingestellt ist \""_s +
                                                      mailsystem.transport + u'"');
            f.setSource(QString::fromUtf16(src::Program));
            throw f;
        }
        // What earlier runs queued goes out, whatever "Warteschlange" says now.
        mailsystem.queue = true;
        const QString postausgang = mailsystem.outbox;
        mapi::MailSystem system(transporte, uhr);
        system.configure(std::move(mailsystem));
        mapi::MapiSession MAPISess(system);
        MAPISess.setUserName(e.sMailUser);
        MAPISess.setPassword(e.sMailPasswort);
        // Sign-on delivers what waits; sign-off tries once more and closes the connection.
        MAPISess.SignOn();
        MAPISess.SignOff();
        wartend = mapi::MailQueue(postausgang).waiting().size();
    } catch (const Error& f) {
        fehler = f;
    } catch (const std::exception& f) {
        fehler = AlsFehler(f);
    }
    if (fehler) {
        meldung.show(FehlerText(u"Sub WarteschlangeSenden / Error:"_s, *fehler),
                     ui::MessageBox::Critical + ui::MessageBox::OkOnly, QString(),
                     fehler->helpFile(), fehler->helpContext());
        return WarteschlangeFehler;
    }
    return wartend == 0 ? WarteschlangeLeer : WarteschlangeWartet;
}

int WarteschlangeSenden(int argc, char** argv)
{
    // No window: Qt Core is all it needs, so no display is ever asked for.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quelvor"_s);
    os::SystemClock uhr;
    ui::StderrMessageBox fehlerausgabe;
    return WarteschlangeSenden(QCoreApplication::applicationDirPath(), mapi::makeTransport, uhr,
                               fehlerausgabe);
}

} // namespace quelvor
