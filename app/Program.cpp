#include "app/Program.h"

#include "app/CommandLine.h"
#include "app/PlatformChoice.h"
#include "app/frmStart.h"
#include "platform/system/Arguments.h"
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
#include "app/QueueRun.h"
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
QString programFolderWithoutQt()
{
#ifdef _WIN32
    return QFileInfo(system::programFilePath()).absolutePath();
#else
    return QFileInfo(QFileInfo(u"/proc/self/exe"_s).canonicalFilePath()).absolutePath();
#endif
}

} // namespace

QString argumentText(const QStringList& arguments)
{
    return arguments.mid(1).join(u' ');
}

int runProgram(int argc, char** argv)
{
    ui::qt::prepareStandardStreams();
    system::protectMemory();
    system::pinLocalTimeZone(); // before any thread reads the environment

    const QStringList roh = system::programArguments(argc, argv);

    switch (requestedInfo(roh.mid(1))) {
    case InfoRequest::Help:
        ui::qt::writeUtf8(stdout, helpText(programFolderWithoutQt()));
        return 0;
    case InfoRequest::Version:
        ui::qt::writeUtf8(stdout, versionText() + u'\n');
        return 0;
    case InfoRequest::None:
        break;
    }

#ifndef _WIN32
    // The queue alone: no job file, no window, so no platform and no display.
    if (queueRequested(roh.mid(1)))
        return runQueue(argc, argv);
#endif

    // No window that waits for a person who cannot see it, and no abort over a DISPLAY that
    // leads nowhere (a cron job's stale variable): an unattended run then goes on offscreen.
    const QString arguments = argumentText(roh);
    const bool unattended = isUnattended(arguments);
#ifdef _WIN32
    // Windows always has its desktop: Qt's choice, or the user's.
    const DisplayVariables variables{};
    const PlatformChoice choice{};
#else
    const DisplayVariables variables{qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                                     qgetenv("QT_QPA_PLATFORM")};
    const PlatformChoice choice = choosePlatform(variables, unattended);
#endif
    if (choice.noDisplay) {
        ui::qt::writeUtf8(stderr, (choice.screenlessPlatform.isEmpty()
                                       ? noDisplayText({})
                                       : screenlessPlatformText(choice.screenlessPlatform)) +
                                      u'\n');
        return 2;
    }
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform);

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
    if (!choice.platform.isEmpty()) {
        if (variables.qtPlatform.isEmpty())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", variables.qtPlatform);
    }
    QApplication::setApplicationName(u"Quelvor"_s);
    const bool display = !isHeadless(QGuiApplication::platformName());
    if (choice.fallBack && !display) {
        if (!unattended) {
            ui::qt::writeUtf8(stderr, noDisplayText(choice.display) + u'\n');
            return 2;
        }
        ui::qt::writeUtf8(stderr, fallbackText(choice.display) + u'\n');
    }
    const QString folder = QCoreApplication::applicationDirPath();

    system::SystemClock clock;
    system::ThreadSleeper sleeper;
    ui::qt::QtMessageBox screenBox;
    ui::qt::StderrMessageBox errorOutput;
    // Unattended with a display the box waits for someone; the log gets the report as well.
    ui::qt::LoggedMessageBox beides(errorOutput, screenBox);
    ui::MessageBox& messageBox = !display     ? static_cast<ui::MessageBox&>(errorOutput)
                                 : unattended ? static_cast<ui::MessageBox&>(beides)
                                              : screenBox;
    ui::qt::ImmediateEnd ende;
    ui::qt::QtMousePointer pointer;
    // A scheduler mails whatever a job prints: its successful runs stay silent, the log is
    // their record.
    ui::qt::StdoutSink echo;
    const bool echoStatus = ::isatty(STDOUT_FILENO) == 1 || verboseRequested(roh.mid(1));

    const QString settings = settingsFilePath(folder);
#ifdef _WIN32
    // The user's mail program behind the two controls, through Simple MAPI.
    mapi::windows::SimpleMapi simpleMapi;
    mapi::windows::MapiSystem mailSystem(simpleMapi, mapi::windows::settingsProblem(settings));
#else
    // The mail system behind the two controls, configured by its own section of the
    // settings file.
    mailsystem::MailSystem mailSystem(mailsystem::makeTransport, clock);
    mailSystem.configure(
        mailsystem::readMailSystemSettings(settings, settingsFolder(settings, folder)));
#endif
    mapi::MapiSession MAPISess(mailSystem);
    mapi::MapiMessages MAPIMess(mailSystem);

    Environment environment{
        clock,    sleeper,  messageBox, ende,      pointer, echoStatus ? &echo : nullptr,
        MAPISess, MAPIMess, folder,     arguments, display};
    environment.stopSignal = &system::stopRequested;
    frmStart window(std::move(environment));
    screenBox.setParent(&window);
    pointer.setWindow(&window);
#ifndef _WIN32
    std::optional<ui::qt::QtMailUi> mailUi;
    if (display) {
        mailUi.emplace(&window);
        mailSystem.setUi(&*mailUi);
    }
    // Nobody waits in front of an unattended run: an ambiguous name is an error to report.
    mailSystem.setRecipientChoice(!unattended);

    // A stop signal is carried out between two items of a run, or at once when idle.
    std::optional<QSocketNotifier> stopNotice;
    if (const int fd = system::installStopSignals(); fd >= 0) {
        stopNotice.emplace(fd, QSocketNotifier::Read);
        QObject::connect(&*stopNotice, &QSocketNotifier::activated, &window, [&window, fd] {
            char bytes[16];
            while (::read(fd, bytes, sizeof bytes) > 0) {
            }
            window.stopRequested();
        });
    }
#endif
    window.start();
    return app.exec();
}

} // namespace quelvor
