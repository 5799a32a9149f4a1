#include "settings/Initialisierung.h"

#include "platform/profile/ProfileReader.h"
#include "settings/Zahlwert.h"
#include "util/Feld.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

constexpr qsizetype PufferGroesse = 255;
constexpr qsizetype LeseGroesse = 250;

// The profile reader's buffer is five characters larger than the size it is given, so a
// NUL always follows whatever it delivered.
QString profilWert(const QString& abschnitt, const QString& schluessel, const QString& vorgabe,
                   const QString& pfad)
{
    QString puffer(PufferGroesse, QChar(u'\0'));
    const QString wert =
        profile::readProfileString(abschnitt, schluessel, vorgabe, LeseGroesse, pfad);
    puffer.replace(0, wert.size(), wert);
    return NullAbschneiden(Wert(puffer));
}

QString ausOrdner(const QString& programmOrdner, const QString& pfad)
{
    if (pfad.isEmpty())
        return pfad;
    return QDir::cleanPath(QDir(programmOrdner).absoluteFilePath(pfad));
}

// Section "Mailsystem": each key with its default.
struct MailsystemSchluessel
{
    const char16_t* name;
    QString mapi::MailSystemSettings::*feld;
    bool pfad;
};

const MailsystemSchluessel MailsystemTabelle[] = {
    {u"Transport", &mapi::MailSystemSettings::transport, false},
    {u"Postausgang", &mapi::MailSystemSettings::outbox, true},
    {u"Server", &mapi::MailSystemSettings::server, false},
    {u"Absender", &mapi::MailSystemSettings::sender, false},
    {u"Adressbuch", &mapi::MailSystemSettings::addressBook, true},
    {u"Zertifikate", &mapi::MailSystemSettings::caBundle, true},
    {u"Sendmail", &mapi::MailSystemSettings::sendmail, true},
};

} // namespace

QString EinstellungsPfad(const QString& programmOrdner)
{
    return programmOrdner + u"/QUELVOR.INI"_s;
}

QString IniLesen(const QString& schluessel, const QString& programmOrdner)
{
    return profilWert(u"Main"_s, schluessel, u"?"_s, EinstellungsPfad(programmOrdner));
}

mapi::MailSystemSettings MailsystemLesen(const QString& programmOrdner)
{
    mapi::MailSystemSettings s;
    s.outbox = u"Postausgang"_s;
    const QString pfad = EinstellungsPfad(programmOrdner);
    for (const auto& k : MailsystemTabelle) {
        QString& feld = s.*(k.feld);
        feld = profilWert(u"Mailsystem"_s, QString::fromUtf16(k.name), feld, pfad);
        // A bare program name is looked up on the PATH, like a shell would.
        if (k.pfad && (k.feld != &mapi::MailSystemSettings::sendmail || feld.contains(u'/')))
            feld = ausOrdner(programmOrdner, feld);
    }
    s.transport = s.transport.toLower();
    return s;
}

Einstellungen Initialisierung(StatusListe& status, const QString& programmOrdner)
{
    status.StatusAusgabe(u"Start Quelvor V "_s + QString::number(VersionMajor) + u'.' +
                         QString::number(VersionMinor) + u'.' + QString::number(VersionRevision));
    status.StatusAusgabe(u"Lesen "_s + EinstellungsPfad(programmOrdner) + u'.');

    Einstellungen e;
    e.sInputDat = IniLesen(u"InputDat"_s, programmOrdner);
    const QString login = IniLesen(u"MailLogin"_s, programmOrdner);
    e.sMailUser = FeldHolen(login, u","_s, 1);
    e.sMailPasswort = FeldHolen(login, u","_s, 2);
    e.bMailDialog = Zahlwert(IniLesen(u"MailSend"_s, programmOrdner)) == 1.0 ? 0 : -1;
    e.mailsystem = MailsystemLesen(programmOrdner);
    return e;
}

} // namespace quelvor
