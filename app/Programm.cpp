#include "app/Programm.h"

#include "app/frmStart.h"
#include "platform/mapi/TransportFactory.h"
#include "platform/ui/DesktopSeams.h"

#include <QApplication>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace quelvor {

QString Argumenttext(const QStringList& argumente)
{
    return argumente.mid(1).join(u' ');
}

int Programm(int argc, char** argv)
{
    // The login password lives in this process: no core dump of it.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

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

    ui::SystemClock uhr;
    ui::ThreadSleeper schlaf;
    ui::QtMessageBox bildschirmMeldung;
    ui::StderrMessageBox fehlerausgabe;
    ui::ImmediateEnd ende;
    ui::QtMousePointer zeiger;
    ui::StdoutSink echo;

    Umgebung umgebung{uhr,
                      schlaf,
                      anzeige ? static_cast<ui::MessageBox&>(bildschirmMeldung) : fehlerausgabe,
                      ende,
                      zeiger,
                      &echo,
                      mapi::makeTransport,
                      QCoreApplication::applicationDirPath(),
                      Argumenttext(roh),
                      anzeige};
    frmStart fenster(std::move(umgebung));
    bildschirmMeldung.setParent(&fenster);
    fenster.Starten();
    return app.exec();
}

} // namespace quelvor
