#include "platform/mailsystem/MailSystemSettings.h"

#include "platform/profile/ProfileReader.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem {

namespace {

constexpr char16_t Section[] = u"Mailsystem";
// What the profile reader delivers at most, as for every other key.
constexpr qsizetype ValueSize = 250;

QString fromFolder(const QString& programFolder, const QString& path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(path));
}

enum class Kind
{
    Text,
    Lower,   // compared without regard to case
    Path,    // relative to the program's folder
    Program, // a path, or a bare name looked up on PATH
    Log,     // a path, or "syslog"
    Seconds,
    Flag,
};

struct Key
{
    const char16_t* name;
    Kind kind;
    QString MailSystemSettings::*text = nullptr;
    int MailSystemSettings::*number = nullptr;
    bool MailSystemSettings::*flag = nullptr;
};

const Key Keys[] = {
    {u"Transport", Kind::Lower, &MailSystemSettings::transport},
    {u"Postausgang", Kind::Path, &MailSystemSettings::outbox},
    {u"Server", Kind::Text, &MailSystemSettings::server},
    {u"Absender", Kind::Text, &MailSystemSettings::sender},
    {u"Adressbuch", Kind::Path, &MailSystemSettings::addressBook},
    {u"Zertifikate", Kind::Path, &MailSystemSettings::caBundle},
    {u"Sendmail", Kind::Program, &MailSystemSettings::sendmail},
    {u"Zeitlimit", Kind::Seconds, nullptr, &MailSystemSettings::timeoutSeconds},
    {u"PasswortBefehl", Kind::Text, &MailSystemSettings::passwordCommand},
    {u"Anmeldung", Kind::Lower, &MailSystemSettings::authentication},
    {u"Gesendet", Kind::Path, &MailSystemSettings::sentFolder},
    {u"Protokoll", Kind::Log, &MailSystemSettings::log},
    {u"Warteschlange", Kind::Flag, nullptr, nullptr, &MailSystemSettings::queue},
    {u"Rechnername", Kind::Text, &MailSystemSettings::hostName},
};

void apply(MailSystemSettings& s, const Key& key, const QString& value,
           const QString& programFolder)
{
    switch (key.kind) {
    case Kind::Text:
        s.*key.text = value;
        break;
    case Kind::Lower:
        s.*key.text = value.toLower();
        break;
    case Kind::Path:
        s.*key.text = fromFolder(programFolder, value);
        break;
    case Kind::Log:
        s.*key.text =
            value.toLower() == u"syslog"_s ? u"syslog"_s : fromFolder(programFolder, value);
        break;
    case Kind::Program:
        s.*key.text = value.contains(u'/') ? fromFolder(programFolder, value) : value;
        break;
    case Kind::Seconds: {
        bool ok = false;
        const int seconds = value.toInt(&ok);
        if (ok && seconds > 0)
            s.*key.number = seconds;
        else
            s.problems.append(u"\"Zeitlimit\" im Abschnitt [Mailsystem] muss eine Zahl von "
                              u"Sekunden über 0 sein, nicht \""_s +
                              value + u'"');
        break;
    }
    case Kind::Flag:
        if (value == u"1"_s || value == u"0"_s)
            s.*key.flag = value == u"1"_s;
        else
            s.problems.append(u"\""_s + QString::fromUtf16(key.name) +
                              u"\" im Abschnitt [Mailsystem] ist 0 oder 1, nicht \""_s + value +
                              u'"');
        break;
    }
}

} // namespace

bool reachesAPeer(const MailSystemSettings& settings)
{
    return settings.transport == u"smtp"_s || settings.transport == u"sendmail"_s;
}

QStringList knownMailSystemKeys()
{
    QStringList names;
    for (const Key& key : Keys)
        names.append(QString::fromUtf16(key.name));
    return names;
}

MailSystemSettings readMailSystemSettings(const QString& settingsPath, const QString& programFolder)
{
    MailSystemSettings s;
    s.outbox = fromFolder(programFolder, u"Postausgang"_s);
    s.settingsPath = profile::findCaseInsensitive(settingsPath);
    struct stat st
    {
    };
    s.settingsWritableByOthers = ::stat(QFile::encodeName(s.settingsPath).constData(), &st) == 0 &&
                                 (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const profile::ProfileSection section(QString::fromUtf16(Section), s.settingsPath);
    for (const Key& key : Keys) {
        // An empty value counts as missing: the default stays.
        const QString value = section.value(QString::fromUtf16(key.name), QString(), ValueSize);
        if (!value.isEmpty())
            apply(s, key, value, programFolder);
    }
    const QStringList known = knownMailSystemKeys();
    for (const QString& name : section.keyNames())
        if (!known.contains(name, Qt::CaseInsensitive))
            s.problems.append(u"Unbekannter Schlüssel \""_s + name +
                              u"\" im Abschnitt [Mailsystem]; bekannt sind: "_s +
                              known.join(u", "_s));
    return s;
}

} // namespace quelvor::mailsystem
