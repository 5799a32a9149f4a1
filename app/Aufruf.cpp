/*
 * Recognises the command lines that only ask about the program and composes the German texts that
 * answer them. Programm passes the arguments without the program's name to GefragteAuskunft before
 * any QApplication exists, prints the matching text and returns 0. The -v switch is looked up
 * separately and much later, when Programm decides whether status lines are echoed. The functions
 * share no state, so each can be called at any time.
 */
#include "app/Aufruf.h"

#include "app/Umgebung.h"
#include "settings/Initialisierung.h"

using namespace Qt::StringLiterals;

namespace quelvor {

Auskunft GefragteAuskunft(const QStringList& argumente)
{
    // An empty list must leave here, because first() below needs an element. It also makes "--help
    // /S" an ordinary run.
    if (argumente.size() != 1)
        return Auskunft::Keine;
    const QString& a = argumente.first();
    // The comparison is exact and case-sensitive: "--HELP" falls through to Keine.
    if (a == u"--help"_s || a == u"-h"_s || a == u"/?"_s)
        return Auskunft::Hilfe;
    if (a == u"--version"_s)
        return Auskunft::Version;
    return Auskunft::Keine;
}

bool verboseRequested(const QStringList& argumente)
{
    // Position does not matter, but an element must match completely: "/S", "-v" gives true, while
    // "/S -v" quoted as one argument gives false.
    return argumente.contains(u"-v"_s) || argumente.contains(u"--verbose"_s);
}

QString Versionstext()
{
    // Carries no line break, since Hilfetext continues the line with a colon; Programm appends one
    // for --version.
    return u"Quelvor "_s + Versionsnummer();
}

QString Hilfetext(const QString& programmOrdner)
{
    // Adjacent literals form one string, so the u prefix and the _s suffix each cover the whole
    // block; a block split in two needs both on either half. The text ends with its own line
    // break, so the caller adds none.
    return Versionstext() +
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
           EinstellungsPfad(programmOrdner) +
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
