/*
 * Decides whether a command line merely asks for help or the version, finds the verbose switch and
 * builds the German answers. runProgram calls requestedInfo first, with the program's name
 * removed, and for Help or Version writes the text and returns 0 before a platform is chosen. With
 * None it goes on to the queue check and the normal start, where verboseRequested can turn on the
 * status echo. Nothing is stored between the calls.
 */
#include "app/CommandLine.h"

#include "app/Environment.h"
#include "settings/Initialisierung.h"

using namespace Qt::StringLiterals;

namespace quelvor {

InfoRequest requestedInfo(const QStringList& arguments)
{
    // Guards first() against an empty list and keeps combinations out: "--version" beside "-v"
    // yields None and starts a run.
    if (arguments.size() != 1)
        return InfoRequest::None;
    const QString& a = arguments.first();
    if (a == u"--help"_s || a == u"-h"_s || a == u"/?"_s)
        return InfoRequest::Help;
    if (a == u"--version"_s)
        return InfoRequest::Version;
    // An unknown single argument is no error here: "-q" or "/S" ends up as None and is interpreted
    // by the later steps of runProgram.
    return InfoRequest::None;
}

bool verboseRequested(const QStringList& arguments)
{
    // Unlike the information switches, this one counts beside others. Whole elements are compared,
    // so "-verbose" or "-V" does not match.
    return arguments.contains(u"-v"_s) || arguments.contains(u"--verbose"_s);
}

QString versionText()
{
    return u"Quelvor "_s + versionNumber();
}

QString helpText(const QString& programFolder)
{
    // The settings path is worked out at the time of the call, so the help names the file for the
    // folder passed in. runProgram has to find that folder without Qt, because no application
    // object exists yet. The exit statuses are plain text: a changed return value, such as the 2
    // for a lacking display, must be changed here too.
    return versionText() +
           u": übergibt die Posten einer Auftragsdatei dem Mailsystem.\n"
           "\n"
           "Aufruf: quelvor [/S] [-v]\n"
           "        quelvor -q | --queue\n"
           "        quelvor --help | -h | /? | --version\n"
           "\n"
           "Ohne Schalter zeigt das Programm sein Fenster; \"Mail senden\" verarbeitet die\n"
           "Auftragsdatei, \"Ende\" beendet es.\n"
           "  /S           unbeaufsichtigt (für cron): verarbeitet die Auftragsdatei einmal und\n"
           "               endet; auch /s und ein Argument, das /S enthält. Ohne Anzeige\n"
           "               läuft das Programm nur so.\n"
           "  -v, --verbose  schreibt die Statuszeilen auf die Standardausgabe, auch wenn sie\n"
           "               kein Terminal ist (sonst bleibt sie unter cron leer; das Protokoll\n"
           "               der Einstellungen hält jeden Posten fest)\n"
           "  -q, --queue  sendet die Warteschlange und endet\n"
           "  -h, --help, /?  zeigt diese Hilfe\n"
           "  --version    zeigt die Version\n"
           "-q, --queue, --help, -h, /? und --version gelten nur allein; neben einem anderen\n"
           "Argument ist der Aufruf ein Lauf.\n"
           "\n"
           "Einstellungen: QUELVOR.INI im Ordner des Programms (ohne diesen Namen auch in\n"
           "anderer Groß- und Kleinschreibung); fehlt sie dort, die Datei\n"
           "$XDG_CONFIG_HOME/quelvor/QUELVOR.INI (ohne XDG_CONFIG_HOME ~/.config/quelvor/),\n"
           "deren relative Pfade dann bei ihrem Ordner beginnen. Gelesen wird hier:\n"
           "  "_s +
           settingsFilePath(programFolder) +
           u"\n"
           "\n"
           "Exit-Status:\n"
           "  0   fertig (auch nach \"Ende\" oder dem Schließfeld)\n"
           "  1   nach einem Fehlerbericht\n"
           "  128 + Signal  nach SIGTERM, SIGINT oder SIGHUP (143, 130, 129): der Lauf endet\n"
           "      nach dem laufenden Posten; ein zweites Signal beendet das Programm sofort\n"
           "  2   das Fenster braucht eine Anzeige, und /S fehlt\n"
           "  75  -q: Nachrichten bleiben nach einem vorübergehenden Fehler in der\n"
           "      Warteschlange, ein späterer Aufruf versucht es erneut\n"_s;
}

} // namespace quelvor
