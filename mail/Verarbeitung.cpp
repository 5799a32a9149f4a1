#include "mail/Verarbeitung.h"

#include "core/Text.h"
#include "mail/Fehlerbericht.h"
#include "mail/MailSenden.h"
#include "platform/system/TextFile.h"

#include <QDir>
#include <array>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

// Field tags and their slots, in the order they are compared.
struct Marke
{
    const char16_t* text;
    qint16 feld;
};
constexpr std::array<Marke, 4> FeldMarken = {
    {{u"#AN#", 1}, {u"#CC#", 2}, {u"#BT#", 3}, {u"#TX#", 4}}};
constexpr char16_t EndeMarke[] = u"#SE#";

// The job file path as given; a relative one starts at the program's folder, so the
// program finds its file from wherever it is started.
QString JobPfad(const Lauf& lauf)
{
    const QString& pfad = lauf.einstellungen.sInputDat;
    if (pfad.isEmpty() || QDir::isAbsolutePath(pfad))
        return pfad;
    return QDir(lauf.programmOrdner).filePath(pfad);
}

void Anfuegen(QString& feld, const QString& text)
{
    if (feld.isEmpty())
        feld = text;
    else
        feld += u"\r\n"_s + text;
}

} // namespace

void Verarbeitung(Lauf& lauf)
{
    MitFehlerfalle(u"Sub Verarbeitung / Error:"_s, lauf, [&] {
        lauf.status.StatusAusgabe(u"Verarbeitung gestartet..."_s);
        os::TextFile datei(JobPfad(lauf));
        bool bAngemeldet = false;
        std::array<QString, 5> MailFelder; // slots 1 to 4
        qint16 nFeld = 0;
        QString sZeile;
        while (datei.readLine(sZeile)) {
            const QString sRest = sZeile.mid(4);
            const QString marke = sZeile.left(4).toUpper();
            bool feldMarke = false;
            for (const Marke& m : FeldMarken) {
                if (marke == QStringView(m.text)) {
                    nFeld = m.feld;
                    sZeile = sRest;
                    feldMarke = true;
                    break;
                }
            }
            if (!feldMarke && marke == QStringView(EndeMarke)) {
                lauf.status.StatusAusgabe(u"Senden "_s + MailFelder[3]);
                if (!bAngemeldet) {
                    lauf.MAPISess.setUserName(lauf.einstellungen.sMailUser);
                    lauf.MAPISess.setPassword(lauf.einstellungen.sMailPasswort);
                    lauf.MAPISess.SignOn();
                    bAngemeldet = true;
                }
                MailSenden(lauf, MailFelder[1], MailFelder[2], MailFelder[3], MailFelder[4]);
                for (QString& f : MailFelder)
                    f.clear();
                nFeld = 0;
            }
            if (nFeld > 0)
                Anfuegen(MailFelder[size_t(nFeld)], trimSpaces(sZeile));
        }
        if (bAngemeldet)
            lauf.MAPISess.SignOff();
        datei.close();
    });
}

} // namespace quelvor
