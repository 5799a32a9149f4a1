/*
 * Puts failures and time limits into words for messages: an errno value becomes a German reason or
 * the C library's English one, a duration a number with its unit. The functions share no state and
 * do not call one another; their results depend on the arguments alone. errno itself is not read
 * here, so a caller passes the value it kept from the failed call.
 */
#include "platform/system/SystemReason.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quelvor::system {

QString reasonText(int error)
{
    switch (error) {
    case ENOENT:
        return u"Datei oder Verzeichnis nicht vorhanden"_s;
    case EACCES:
    case EPERM:
        return u"Zugriff verweigert"_s;
    case EISDIR:
        return u"Ist ein Verzeichnis"_s;
    case ENOTDIR:
        return u"Ist kein Verzeichnis"_s;
    case ENOSPC:
        return u"Kein Platz mehr auf dem Gerät"_s;
    case EDQUOT:
        return u"Speicherkontingent überschritten"_s;
    case EROFS:
        return u"Dateisystem nur lesbar"_s;
    case EIO:
        return u"Ein-/Ausgabefehler"_s;
    case ELOOP:
        return u"Zu viele Ebenen symbolischer Verknüpfungen"_s;
    case EMFILE:
    case ENFILE:
        return u"Zu viele offene Dateien"_s;
    case ENAMETOOLONG:
        return u"Dateiname zu lang"_s;
    case EEXIST:
        return u"Datei existiert bereits"_s;
    case ENXIO:
    case ENODEV:
        return u"Gerät nicht vorhanden"_s;
    case ETXTBSY:
    case EBUSY:
        return u"Datei wird gerade benutzt"_s;
    case EFBIG:
        return u"Datei zu groß"_s;
    case ENOMEM:
        return u"Nicht genügend Speicher"_s;
    case EINVAL:
        return u"Ungültiges Argument"_s;
    case EXDEV:
        return u"Verknüpfung über Gerätegrenzen nicht möglich"_s;
    case ESTALE:
        return u"Veraltete Dateizugriffsnummer"_s;
    case EAGAIN:
        return u"Ressource vorübergehend nicht verfügbar"_s;
    case EINTR:
        return u"Unterbrochener Systemaufruf"_s;
    case EBADF:
        return u"Ungültiger Dateideskriptor"_s;
    case EFAULT:
        return u"Ungültige Adresse"_s;
    case ESPIPE:
        return u"Unzulässige Positionierung"_s;
    case EMLINK:
        return u"Zu viele Verknüpfungen"_s;
    case EPIPE:
        return u"Gegenseite hat die Verbindung geschlossen"_s;
    case ENOTEMPTY:
        return u"Verzeichnis nicht leer"_s;
    case EOVERFLOW:
        return u"Wert zu groß für den Datentyp"_s;
    case ENOEXEC:
        return u"Kein ausführbares Programm"_s;
    case E2BIG:
        return u"Argumentliste zu lang"_s;
    // On Linux ENOTSUP has the same value as EOPNOTSUPP and so comes here too; a case of its own
    // would be a duplicate label and not compile. EAGAIN and EWOULDBLOCK are such a pair as well.
    case ENOSYS:
    case EOPNOTSUPP:
        return u"Vorgang nicht unterstützt"_s;
    case ENOLCK:
        return u"Keine Sperren verfügbar"_s;
    case ETIMEDOUT:
        return u"Zeitüberschreitung"_s;
    case ECONNREFUSED:
        return u"Verbindung abgelehnt"_s;
    case ECONNRESET:
        return u"Verbindung von der Gegenseite zurückgesetzt"_s;
    case ENETUNREACH:
        return u"Netzwerk nicht erreichbar"_s;
    case EHOSTUNREACH:
        return u"Rechner nicht erreichbar"_s;
    case ECANCELED:
        return u"Vorgang abgebrochen"_s;
    // No error gives an empty string; the default would make a system error of it.
    case 0:
        return {};
    default: {
        // The symbol (EPROTO, ...) rather than the C library's English sentence.
        const char* name = strerrorname_np(error);
        // EPROTO, 71 on Linux, gives "Systemfehler 71 (EPROTO)"; a number the C library does not
        // know has a null name and loses the brackets.
        return u"Systemfehler "_s + QString::number(error) +
               (name ? u" ("_s + QString::fromLatin1(name) + u')' : QString());
    }
    }
}

QString libraryText(const char* call, int error)
{
    // strerrordesc_np does not translate, whatever the locale, and gives null for an unknown
    // number.
    const char* text = strerrordesc_np(error);
    return QString::fromLatin1(call) + u": "_s +
           (text ? QString::fromLatin1(text) : u"error "_s + QString::number(error));
}

QString durationText(std::chrono::milliseconds limit)
{
    // Tested before the whole seconds, which would make "1 Sekunden" of it.
    if (limit.count() == 1000)
        return u"1 Sekunde"_s;
    // 60000 gives "60 Sekunden"; 1500 leaves a remainder of 500 and stays "1500 Millisekunden", so
    // nothing is rounded.
    if (limit.count() % 1000 == 0)
        return QString::number(limit.count() / 1000) + u" Sekunden"_s;
    return QString::number(limit.count()) + u" Millisekunden"_s;
}

} // namespace quelvor::system
