#include "app/Programm.h"

#include "app/Aufruf.h"
#include "app/Plattformwahl.h"
#include "app/frmStart.h"
#include "platform/system/Process.h"
#include "platform/system/StopSignals.h"
#include "platform/system/SystemClock.h"
#include "platform/ui/qt/DesktopSeams.h"
#include "platform/ui/qt/ProcessStart.h"
#include "settings/Initialisierung.h"
#ifdef _WIN32
#include "platform/mapi/windows/MapiControls.h"
#include "platform/system/windows/ModulePath.h"
#else
#include "app/WarteschlangeSenden.h"
#include "platform/mailsystem/MailSystem.h"
#include "platform/mailsystem/TransportFactory.h"
#include "platform/mapi/MapiControls.h"
#include "platform/ui/qt/QtMailUi.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

// The program's folder before Qt can say it: where the settings file is looked for.
QString ProgrammOrdnerOhneQt()
{
#ifdef _WIN32
    return QFileInfo(system::programFilePath()).absolutePath();
#else
    return QFileInfo(QFileInfo(u"/proc/self/exe"_s).canonicalFilePath()).absolutePath();
#endif
}

} // namespace

QString Argumenttext(const QStringList& argumente)
{
    return argumente.mid(1).join(u' ');
}

int Programm(int argc, char** argv)
{
    ui::qt::prepareStandardStreams();
    system::protectMemory();
    system::pinLocalTimeZone(); // before any thread reads the environment

    QStringList roh;
    for (int i = 0; i < argc; ++i)
        roh.append(QString::fromLocal8Bit(argv[i]));

    switch (GefragteAuskunft(roh.mid(1))) {
    case Auskunft::Hilfe:
        ui::qt::writeUtf8(stdout, Hilfetext(ProgrammOrdnerOhneQt()));
        return 0;
    case Auskunft::Version:
        ui::qt::writeUtf8(stdout, Versionstext() + u'\n');
        return 0;
    case Auskunft::Keine:
        break;
    }

#ifndef _WIN32
    // The queue alone: no job file, no window, so no platform and no display.
    if (WarteschlangeGewuenscht(roh.mid(1)))
        return WarteschlangeSenden(argc, argv);
#endif

    // No window that waits for a person who cannot see it, and no abort over a DISPLAY that
    // leads nowhere (a cron job's stale variable): an unattended run then goes on offscreen.
    const QString argumente = Argumenttext(roh);
    const bool unbeaufsichtigt = Unbeaufsichtigt(argumente);
#ifdef _WIN32
    // Windows always has its desktop: Qt's choice, or the user's.
    const Anzeigevariablen variablen{};
    const Plattformwahl wahl{};
#else
    const Anzeigevariablen variablen{qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                                     qgetenv("QT_QPA_PLATFORM")};
    const Plattformwahl wahl = PlattformWaehlen(variablen, unbeaufsichtigt);
#endif
    if (wahl.ohneAnzeige) {
        ui::qt::writeUtf8(stderr, (wahl.screenlessPlatform.isEmpty()
                                       ? KeineAnzeigeText({})
                                       : screenlessPlatformText(wahl.screenlessPlatform)) +
                                      u'\n');
        return 2;
    }
    if (!wahl.plattform.isEmpty())
        qputenv("QT_QPA_PLATFORM", wahl.plattform);

    ui::qt::dropRuntimeDirNotice();
    std::optional<ui::qt::PlatformProbe> probe(std::in_place);
    // Qt reads options of its own from the command line (-platform, -display, -style): it
    // gets none of the user's arguments, which mean only what the program says they mean.
#ifdef _WIN32
    // On Windows no option of Qt's can abort a start without a display: the tests under Wine
    // ask for the offscreen platform this way.
    QApplication app(argc, argv);
#else
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
#endif
    probe.reset();
    // The choice was for Qt alone; a command the mail system starts inherits nothing of it.
    if (!wahl.plattform.isEmpty()) {
        if (variablen.qtPlattform.isEmpty())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", variablen.qtPlattform);
    }
    QApplication::setApplicationName(u"Quelvor"_s);
    const bool anzeige = !OhneBildschirm(QGuiApplication::platformName());
    if (wahl.ausweichen && !anzeige) {
        if (!unbeaufsichtigt) {
            ui::qt::writeUtf8(stderr, KeineAnzeigeText(wahl.anzeige) + u'\n');
            return 2;
        }
        ui::qt::writeUtf8(stderr, AusweichText(wahl.anzeige) + u'\n');
    }
    const QString ordner = QCoreApplication::applicationDirPath();

    system::SystemClock uhr;
    system::ThreadSleeper schlaf;
    ui::qt::QtMessageBox bildschirmMeldung;
    ui::qt::StderrMessageBox fehlerausgabe;
    // Unattended with a display the box waits for someone; the log gets the report as well.
    ui::qt::LoggedMessageBox beides(fehlerausgabe, bildschirmMeldung);
    ui::MessageBox& meldung = !anzeige          ? static_cast<ui::MessageBox&>(fehlerausgabe)
                              : unbeaufsichtigt ? static_cast<ui::MessageBox&>(beides)
                                                : bildschirmMeldung;
    ui::qt::ImmediateEnd ende;
    ui::qt::QtMousePointer zeiger;
    // A scheduler mails whatever a job prints: its successful runs stay silent, the log is
    // their record.
    ui::qt::StdoutSink echo;
    const bool echoStatus = ::isatty(STDOUT_FILENO) == 1 || verboseRequested(roh.mid(1));

    const QString einstellungen = EinstellungsPfad(ordner);
#ifdef _WIN32
    // The user's mail program behind the two controls, through Simple MAPI.
    mapi::windows::SimpleMapi simpleMapi;
    mapi::windows::MapiSystem mailSystem(simpleMapi, mapi::windows::settingsProblem(einstellungen));
#else
    // The mail system behind the two controls, configured by its own section of the
    // settings file.
    mailsystem::MailSystem mailSystem(mailsystem::makeTransport, uhr);
    mailSystem.configure(
        mailsystem::readMailSystemSettings(einstellungen, settingsFolder(einstellungen, ordner)));
#endif
    mapi::MapiSession MAPISess(mailSystem);
    mapi::MapiMessages MAPIMess(mailSystem);

    Umgebung umgebung{uhr,      schlaf,   meldung, ende,      zeiger, echoStatus ? &echo : nullptr,
                      MAPISess, MAPIMess, ordner,  argumente, anzeige};
    umgebung.stopSignal = &system::stopRequested;
    frmStart fenster(std::move(umgebung));
    bildschirmMeldung.setParent(&fenster);
    zeiger.setWindow(&fenster);
#ifndef _WIN32
    std::optional<ui::qt::QtMailUi> mailUi;
    if (anzeige) {
        mailUi.emplace(&fenster);
        mailSystem.setUi(&*mailUi);
    }
    // Nobody waits in front of an unattended run: an ambiguous name is an error to report.
    mailSystem.setRecipientChoice(!unbeaufsichtigt);

    // A stop signal is carried out between two items of a run, or at once when idle.
    std::optional<QSocketNotifier> stopNotice;
    if (const int fd = system::installStopSignals(); fd >= 0) {
        stopNotice.emplace(fd, QSocketNotifier::Read);
        QObject::connect(&*stopNotice, &QSocketNotifier::activated, &fenster, [&fenster, fd] {
            char bytes[16];
            while (::read(fd, bytes, sizeof bytes) > 0) {
            }
            fenster.stopRequested();
        });
    }
#endif
    fenster.Starten();
    return app.exec();
}

} // namespace quelvor
