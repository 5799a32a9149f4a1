#include "settings/Initialisierung.h"

#include "platform/profile/ProfileReader.h"
#include "settings/NumberValue.h"
#include "util/Feld.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

constexpr qsizetype BufferSize = 255;
constexpr qsizetype ReadSize = 250;

// The profile reader's buffer is five characters larger than the size it is given, so a
// NUL always follows whatever it delivered. A value may be the login: the buffer and the
// reader's text are wiped once the value is cut out.
QString profileValue(const QString& section, const QString& key, const QString& defaultText,
                     const QString& path)
{
    QString puffer(BufferSize, QChar(u'\0'));
    QString wert = profile::readProfileString(section, key, defaultText, ReadSize, path);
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

QString settingsFilePath(const QString& programFolder)
{
    // Whatever lies beside the program wins, even a file that cannot be read, so that an
    // unreadable copy there never lets another file decide in its place.
    QString beside = programFolder + u"/QUELVOR.INI"_s;
    if (QFileInfo::exists(profile::findCaseInsensitive(beside)))
        return beside;
    QString user = userSettingsPath();
    if (!user.isEmpty() && QFileInfo::exists(profile::findCaseInsensitive(user)))
        return user;
    return beside;
}

QString settingsFolder(const QString& einstellungsPfad, const QString& programFolder)
{
    if (einstellungsPfad == programFolder + u"/QUELVOR.INI"_s)
        return programFolder;
    return QFileInfo(einstellungsPfad).path();
}

QString IniLesen(const QString& key, const QString& programFolder)
{
    return profileValue(u"Main"_s, key, u"?"_s, settingsFilePath(programFolder));
}

QString versionNumber()
{
    return QString::number(VersionMajor) + u'.' + QString::number(VersionMinor) + u'.' +
           QString::number(VersionRevision);
}

Settings Initialisierung(Status& status, const QString& programFolder)
{
    status.StatusAusgabe(u"Start Quelvor V "_s + versionNumber());
    const QString path = settingsFilePath(programFolder);
    status.StatusAusgabe(u"Lesen "_s + path + u'.');

    Settings e;
    e.sInputDat = IniLesen(u"InputDat"_s, programFolder);
    QString login = IniLesen(u"MailLogin"_s, programFolder);
    e.sMailUser = FeldHolen(login, u","_s, 1);
    QString passwort = FeldHolen(login, u","_s, 2);
    e.sMailPasswort = Secret::take(passwort);
    wipe(login);
    e.bMailDialog = NumberValue(IniLesen(u"MailSend"_s, programFolder)) != 1.0;

    e.settingsPath = path;
    e.settingsFolder = settingsFolder(path, programFolder);
    e.sSettingsFile = profile::readableFile(path);
    e.bInputDatSet =
        profile::readKeyNames(u"Main"_s, path).contains(u"InputDat"_s, Qt::CaseInsensitive);
    return e;
}

} // namespace quelvor
