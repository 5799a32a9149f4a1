#include "platform/system/SystemReason.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quelvor::os {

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
    case 0:
        return {};
    default:
        return u"Systemfehler "_s + QString::number(error) + u" ("_s +
               QString::fromLocal8Bit(std::strerror(error)) + u')';
    }
}

} // namespace quelvor::os
