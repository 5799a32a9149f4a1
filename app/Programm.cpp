#include "app/Programm.h"

#include "app/frmStart.h"
#include "platform/mailsystem/MailSystem.h"
#include "platform/mailsystem/transports/TransportFactory.h"
#include "platform/mapi/MapiControls.h"
#include "platform/system/Process.h"
#include "platform/system/SystemClock.h"
#include "platform/ui/qt/DesktopSeams.h"
#include "platform/ui/qt/QtMailUi.h"
#include "settings/Initialisierung.h"

#include <QApplication>
#include <optional>

using namespace Qt::StringLiterals;

namespace quelvor {

QString Argumenttext(const QStringList& argumente)
{
    return argumente.mid(1).join(u' ');
}

int Programm(int argc, char** argv)
{
    os::protectMemory();

    // Without a desktop the window lives on the offscreen platform, so the program also
    // runs under cron.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QStringList roh;
    for (int i = 0; i < argc; ++i)
        roh.append(QString::fromLocal8Bit(argv[i]));

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Quelvor"_s);
    const QString plattform = QGuiApplication::platformName();
    const bool anzeige = plattform != u"offscreen"_s && plattform != u"minimal"_s;
    const QString ordner = QCoreApplication::applicationDirPath();

    os::SystemClock uhr;
    os::ThreadSleeper schlaf;
    ui::QtMessageBox bildschirmMeldung;
    ui::StderrMessageBox fehlerausgabe;
    ui::ImmediateEnd ende;
    ui::QtMousePointer zeiger;
    ui::StdoutSink echo;

    // The mail system behind the two controls, configured by its own section of the
    // settings file.
    mapi::MailSystem mailSystem(
        [&uhr](const mapi::MailSystemSettings& settings, mapi::Login login) {
            return mapi::makeTransport(settings, std::move(login), uhr);
        },
        uhr);
    mailSystem.configure(mapi::readMailSystemSettings(EinstellungsPfad(ordner), ordner));
    mapi::MapiSession MAPISess(mailSystem);
    mapi::MapiMessages MAPIMess(mailSystem);

    frmStart fenster(Umgebung{
        uhr, schlaf, anzeige ? static_cast<ui::MessageBox&>(bildschirmMeldung) : fehlerausgabe,
        ende, zeiger, &echo, MAPISess, MAPIMess, ordner, Argumenttext(roh), anzeige});
    bildschirmMeldung.setParent(&fenster);
    std::optional<ui::QtMailUi> mailUi;
    if (anzeige) {
        mailUi.emplace(&fenster);
        mailSystem.setUi(&*mailUi);
    }
    fenster.Starten();
    return app.exec();
}

} // namespace quelvor
