/*
 * Builds Error values out of a number, a German text and the details of what failed. The factory
 * functions look up the standard text, add the cause or path and pass the result to the
 * constructor, which also prepares the text for what(). The setters return the error itself, so
 * they can be chained where it is made.
 */
#include "core/Error.h"

using namespace Qt::StringLiterals;

namespace quelvor {

// m_what is built from m_description, because the parameter has already been moved from. This
// relies on m_description being declared before m_what. Number 53 with "Datei nicht gefunden"
// gives "53 Datei nicht gefunden", as UTF-8.
Error::Error(qint32 number, QString source, QString description, QString helpFile,
             qint32 helpContext)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
      m_helpFile(std::move(helpFile)), m_helpContext(helpContext),
      m_what(QString(QString::number(number) + u' ' + m_description).toStdString())
{
}

Error& Error::setEntry(QString entry)
{
    m_entry = std::move(entry);
    return *this;
}

// what() holds only the number and the description, so it stays correct when the source changes.
Error& Error::setSource(QString source)
{
    m_source = std::move(source);
    return *this;
}

Error& Error::setTemporary(bool temporary)
{
    m_temporary = temporary;
    return *this;
}

QString standardDescription(qint32 number)
{
    switch (number) {
    case err::InvalidCall:
        return u"Ungültiger Prozeduraufruf oder ungültiges Argument"_s;
    case err::Overflow:
        return u"Überlauf"_s;
    case err::OutOfMemory:
        return u"Nicht genügend Speicher"_s;
    case err::FileNotFound:
        return u"Datei nicht gefunden"_s;
    case err::DeviceIo:
        return u"Geräte-E/A-Fehler"_s;
    case err::PathFileAccess:
        return u"Fehler beim Zugriff auf Pfad/Datei"_s;
    case err::PathNotFound:
        return u"Pfad nicht gefunden"_s;
    case err::InvalidNull:
        return u"Unzulässige Verwendung von Null"_s;
    case err::MapiUserAbort:
        return u"Vom Benutzer abgebrochen"_s;
    case err::MapiFailure:
        return u"Allgemeiner Fehler des Mailsystems"_s;
    case err::MapiLoginFailure:
        return u"Anmeldung fehlgeschlagen"_s;
    case err::MapiUnknownRecipient:
        return u"Unbekannter Empfänger"_s;
    case err::MapiInvalidSession:
        return u"Ungültige Sitzung"_s;
    case err::MapiAmbiguousRecipient:
        return u"Mehrdeutiger Empfänger"_s;
    case err::MapiNetworkFailure:
        return u"Netzwerkfehler"_s;
    case err::MapiInvalidRecips:
        return u"Ungültige Empfänger"_s;
    case err::MapiNotSupported:
        return u"Nicht unterstützt"_s;
    default:
        return {};
    }
}

namespace {

// A number without a standard description (a mail system's rarer codes) is described by
// its cause alone.
QString withCause(qint32 number, const QString& cause)
{
    QString text = standardDescription(number);
    // The separator appears only between two texts: 32003 with cause "x" gives "Anmeldung
    // fehlgeschlagen: x", a number without a text gives "x".
    if (!cause.isEmpty())
        text += (text.isEmpty() ? QString() : u": "_s) + cause;
    return text;
}

} // namespace

Error programError(qint32 number, const QString& cause)
{
    return Error(number, QString::fromUtf16(src::Program), withCause(number, cause));
}

Error fileError(qint32 number, const QString& path, const QString& reason)
{
    // Expects a number that has a standard text, since the colon is added in any case. With 53,
    // "a.txt" and "x" the result is "Datei nicht gefunden: a.txt (x)".
    QString text = standardDescription(number) + u": "_s + path;
    if (!reason.isEmpty())
        text += u" ("_s + reason + u')';
    return Error(number, QString::fromUtf16(src::Program), text);
}

Error mailError(qint32 number, const QString& cause)
{
    return Error(number, QString(), withCause(number, cause));
}

Error withNote(const Error& error, const QString& note)
{
    // The note is joined without a separator, so the caller brings its own. Going through the
    // constructor puts the note into what() too.
    Error noted(error.number(), error.source(), error.description() + note, error.helpFile(),
                error.helpContext());
    noted.setEntry(error.entry());
    noted.setTemporary(error.temporary());
    return noted;
}

} // namespace quelvor
