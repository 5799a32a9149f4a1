#include "settings/Initialisierung.h"

#include "platform/profile/ProfileReader.h"
#include "settings/Zahlwert.h"
#include "util/Feld.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

constexpr qsizetype PufferGroesse = 255;
constexpr qsizetype LeseGroesse = 250;

// The profile reader's buffer is five characters larger than the size it is given, so a
// NUL always follows whatever it delivered. A value may be the login: the buffer and the
// reader's text are wiped once the value is cut out.
QString profilWert(const QString& abschnitt, const QString& schluessel, const QString& vorgabe,
                   const QString& pfad)
{
    QString puffer(PufferGroesse, QChar(u'\0'));
    QString wert = profile::readProfileString(abschnitt, schluessel, vorgabe, LeseGroesse, pfad);
    puffer.replace(0, wert.size(), wert);
    wipe(wert);
    QString ergebnis = NullAbschneiden(Wert(puffer));
    wipe(puffer);
    return ergebnis;
}

} // namespace

QString userSettingsPath(const QString& configHome, const QString& home)
{
    QString base = configHome;
    if (!QDir::isAbsolutePath(base)) {
        if (!QDir::isAbsolutePath(home))
            return {};
        base = home + u"/.config"_s;
    }
    return QDir::cleanPath(base + u"/quelvor/QUELVOR.INI"_s);
}

QString userSettingsPath()
{
    return userSettingsPath(qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("HOME"));
}

QString EinstellungsPfad(const QString& programmOrdner)
{
    // Whatever lies beside the program wins, even a file that cannot be read, so that an
    // unreadable copy there never lets another file decide in its place.
    QString beside = programmOrdner + u"/QUELVOR.INI"_s;
    if (QFileInfo::exists(profile::findCaseInsensitive(beside)))
        return beside;
    QString user = userSettingsPath();
    if (!user.isEmpty() && QFileInfo::exists(profile::findCaseInsensitive(user)))
        return user;
    return beside;
}

QString settingsFolder(const QString& einstellungsPfad, const QString& programmOrdner)
{
    if (einstellungsPfad == programmOrdner + u"/QUELVOR.INI"_s)
        return programmOrdner;
    return QFileInfo(einstellungsPfad).path();
}

QString IniLesen(const QString& schluessel, const QString& programmOrdner)
{
    return profilWert(u"Main"_s, schluessel, u"?"_s, EinstellungsPfad(programmOrdner));
}

QString Versionsnummer()
{
    return QString::number(VersionMajor) + u'.' + QString::number(VersionMinor) + u'.' +
           QString::number(VersionRevision);
}

Einstellungen Initialisierung(Status& status, const QString& programmOrdner)
{
    status.StatusAusgabe(u"Start Quelvor V "_s + Versionsnummer());
    const QString pfad = EinstellungsPfad(programmOrdner);
    status.StatusAusgabe(u"Lesen "_s + pfad + u'.');

    Einstellungen e;
    e.sInputDat = IniLesen(u"InputDat"_s, programmOrdner);
    QString login = IniLesen(u"MailLogin"_s, programmOrdner);
    e.sMailUser = FeldHolen(login, u","_s, 1);
    QString passwort = FeldHolen(login, u","_s, 2);
    e.sMailPasswort = Secret::take(passwort);
    wipe(login);
    e.bMailDialog = Zahlwert(IniLesen(u"MailSend"_s, programmOrdner)) != 1.0;

    e.settingsPath = pfad;
    e.settingsFolder = settingsFolder(pfad, programmOrdner);
    e.sEinstellungsDatei = profile::readableFile(pfad);
    e.bInputDatGesetzt =
        profile::readKeyNames(u"Main"_s, pfad).contains(u"InputDat"_s, Qt::CaseInsensitive);
    return e;
}

} // namespace quelvor
