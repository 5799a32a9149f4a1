/*
 * Gives the common Win32 error codes a fixed German text and asks the system for the others,
 * adding the number so that the code can be looked up.
 */
#include "platform/system/windows/WindowsReason.h"

#include <windows.h>

using namespace Qt::StringLiterals;

namespace quelvor::system {

QString windowsReasonText(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND:
        return u"Datei nicht vorhanden"_s;
    case ERROR_PATH_NOT_FOUND:
        return u"Pfad nicht vorhanden"_s;
    case ERROR_ACCESS_DENIED:
        return u"Zugriff verweigert"_s;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return u"Die Datei wird von einem anderen Prozess verwendet"_s;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return u"Ungültiger Dateiname"_s;
    case ERROR_FILENAME_EXCED_RANGE:
        return u"Dateiname zu lang"_s;
    case ERROR_TOO_MANY_OPEN_FILES:
        return u"Zu viele offene Dateien"_s;
    case ERROR_NOT_READY:
        return u"Das Gerät ist nicht bereit"_s;
    case ERROR_BAD_EXE_FORMAT:
        return u"Keine gültige Windows-Bibliothek für dieses System"_s;
    default:
        break;
    }
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree below. Inserts such as %1 stay as they are, since no arguments are passed for
    // them.
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString reason;
    if (size && text)
        reason = QString::fromWCharArray(text, int(size)).trimmed();
    if (text)
        ::LocalFree(text);
    // System messages end in a full stop and a line break; both go, so that the number can follow
    // in brackets.
    if (reason.endsWith(u'.'))
        reason.chop(1);
    const QString number = u"Fehler "_s + QString::number(error);
    // Without a system text, code 12345 reads "Windows-Fehler 12345".
    return reason.isEmpty() ? u"Windows-"_s + number : reason + u" ("_s + number + u")"_s;
}

} // namespace quelvor::system
