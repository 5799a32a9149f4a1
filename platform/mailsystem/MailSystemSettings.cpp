/*
 * Turns the section's text values into a MailSystemSettings by walking one table, where a row
 * gives a key's name, its kind of value and, for most kinds, the member that receives it.
 * readMailSystemSettings starts from the defaults and passes each non-empty value to apply, which
 * converts it by kind and stores it. A value that does not convert adds a text to problems instead
 * of stopping the read, so one pass gathers all complaints. A second pass, over the names found in
 * the section, reports those the table lacks.
 */
#include "platform/mailsystem/MailSystemSettings.h"

#include "platform/mailsystem/addressbook/LdapDirectory.h"
#include "platform/profile/ProfileReader.h"
#include "platform/system/FileTrust.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem {

namespace {

constexpr char16_t Section[] = u"Mailsystem";
// What the profile reader delivers at most, as for every other key.
constexpr qsizetype ValueSize = 250;

// An absolute path is only cleaned, a relative one is joined to the folder first: with /opt/q,
// "../mail/out" becomes /opt/mail/out.
QString fromFolder(const QString& programFolder, const QString& path)
{
    // Empty has to stay empty, since joining it would yield the folder itself and look like a path
    // that was set.
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(path));
}

enum class Kind
{
    Transport,
    Authentication,
    Text,
    Lower,   // compared without regard to case
    Path,    // relative to the program's folder
    Book,    // a path, or an ldap:// or ldaps:// URL
    List,    // names separated by commas
    Program, // a path, or a bare name looked up on PATH
    Log,     // a path, or "syslog"
    Seconds,
    Flag,
};

// One row of the table. The member pointer that fits the kind must be set, because apply
// dereferences it without a check. Transport, Authentication and List need none: apply writes
// their members directly.
struct Key
{
    const char16_t* name;
    Kind kind;
    QString MailSystemSettings::*text = nullptr;
    int MailSystemSettings::*number = nullptr;
    bool MailSystemSettings::*flag = nullptr;
};

// The order here is also the order in which bad values are reported and known keys are listed.
const Key Keys[] = {
    {u"Transport", Kind::Transport},
    {u"Postausgang", Kind::Path, &MailSystemSettings::outbox},
    {u"Server", Kind::Text, &MailSystemSettings::server},
    {u"Absender", Kind::Text, &MailSystemSettings::sender},
    {u"Adressbuch", Kind::Book, &MailSystemSettings::addressBook},
    {u"AdressbuchLogin", Kind::Text, &MailSystemSettings::addressBookLogin},
    {u"AdressbuchAttribute", Kind::List},
    {u"Zertifikate", Kind::Path, &MailSystemSettings::caBundle},
    {u"Sendmail", Kind::Program, &MailSystemSettings::sendmail},
    {u"Zeitlimit", Kind::Seconds, nullptr, &MailSystemSettings::timeoutSeconds},
    {u"PasswortBefehl", Kind::Text, &MailSystemSettings::passwordCommand},
    {u"Anmeldung", Kind::Authentication},
    {u"Gesendet", Kind::Path, &MailSystemSettings::sentFolder},
    {u"Protokoll", Kind::Log, &MailSystemSettings::log},
    {u"Warteschlange", Kind::Flag, nullptr, nullptr, &MailSystemSettings::queue},
    {u"Rechnername", Kind::Text, &MailSystemSettings::hostName},
};

// The words of a choice, in the order of its enum.
constexpr const char16_t* TransportNames[] = {u"outbox", u"smtp", u"sendmail"};
constexpr const char16_t* AuthenticationNames[] = {u"passwort", u"xoauth2", u"oauthbearer"};

// The index of the matching word becomes the enum value, so "SMTP" matches at index 1 and gives
// TransportKind::Smtp. A word added or moved in an array needs the same change in its enum.
// Without a match, chosen keeps its value.
template <typename Enum, std::size_t N>
bool choose(const char16_t* const (&names)[N], const QString& value, Enum* chosen)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (value.compare(QString::fromUtf16(names[i]), Qt::CaseInsensitive) == 0) {
            *chosen = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

// Expects a non-empty value. For a choice, number or flag that does not convert, the member keeps
// its default and only problems grows.
void apply(MailSystemSettings& s, const Key& key, const QString& value,
           const QString& programFolder)
{
    switch (key.kind) {
    case Kind::Transport:
        if (!choose(TransportNames, value, &s.transport))
            s.problems.append(u"Unbekannter Transport \""_s + value +
                              u"\": outbox, smtp oder sendmail"_s);
        break;
    case Kind::Authentication:
        if (!choose(AuthenticationNames, value, &s.authentication))
            s.problems.append(
                u"Unbekannte Anmeldung \""_s + value +
                u"\" im Abschnitt [Mailsystem]: passwort, xoauth2 oder oauthbearer"_s);
        break;
    case Kind::Text:
        s.*key.text = value;
        break;
    case Kind::Lower:
        s.*key.text = value.toLower();
        break;
    case Kind::Path:
        s.*key.text = fromFolder(programFolder, value);
        break;
    case Kind::Book:
        // A URL must bypass fromFolder, which would treat it as a relative path and put the folder
        // in front.
        s.*key.text = addressbook::isDirectoryUrl(value) ? value : fromFolder(programFolder, value);
        break;
    case Kind::List:
        s.addressBookAttributes.clear();
        for (const QString& name : value.split(u',', Qt::SkipEmptyParts))
            s.addressBookAttributes.append(name.trimmed());
        // Empty parts are dropped before the count, so a trailing comma after five names still
        // passes. The list is stored even when the count is wrong.
        if (s.addressBookAttributes.size() != 5)
            s.problems.append(u"\"AdressbuchAttribute\" im Abschnitt [Mailsystem] nennt fünf "
                              u"Attribute, durch Kommas getrennt: Anzeigename, Name, Nachname, "
                              u"Vorname, Adresse (etwa displayName,cn,sn,givenName,mail)"_s);
        break;
    case Kind::Log:
        s.*key.text =
            value.toLower() == u"syslog"_s ? u"syslog"_s : fromFolder(programFolder, value);
        break;
    case Kind::Program:
        // The slash decides: "bin/sendmail" is taken from the folder, while "sendmail" stays bare
        // for the later lookup.
        s.*key.text = value.contains(u'/') ? fromFolder(programFolder, value) : value;
        break;
    case Kind::Seconds: {
        bool ok = false;
        const int seconds = value.toInt(&ok);
        // Text such as "60s", a number too large for int, zero and negatives all end in the
        // problem text.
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

// The reverse of choose for transports: the enum value indexes the same array.
QString transportName(TransportKind kind)
{
    return QString::fromUtf16(TransportNames[static_cast<int>(kind)]);
}

bool reachesAPeer(const MailSystemSettings& settings)
{
    return settings.transport != TransportKind::Outbox;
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
    // Set before the loop, so that a value for the outbox key replaces it.
    s.outbox = fromFolder(programFolder, u"Postausgang"_s);
    // Resolved first because the check of who may change the file and the reading of the section
    // both use this path.
    s.settingsPath = profile::findCaseInsensitive(settingsPath);
    s.settingsUntrusted = system::othersMayChange(s.settingsPath);
    const profile::ProfileSection section(QString::fromUtf16(Section), s.settingsPath);
    for (const Key& key : Keys) {
        // An empty value counts as missing: the default stays.
        const QString value = section.value(QString::fromUtf16(key.name), QString(), ValueSize);
        if (!value.isEmpty())
            apply(s, key, value, programFolder);
    }
    const QStringList known = knownMailSystemKeys();
    // The loop above asks only for names in the table, so a misspelt key would otherwise go
    // unnoticed. Case is ignored: "server" counts as "Server".
    for (const QString& name : section.keyNames())
        if (!known.contains(name, Qt::CaseInsensitive))
            s.problems.append(u"Unbekannter Schlüssel \""_s + name +
                              u"\" im Abschnitt [Mailsystem]; bekannt sind: "_s +
                              known.join(u", "_s));
    return s;
}

} // namespace quelvor::mailsystem
