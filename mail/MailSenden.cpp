#include "mail/MailSenden.h"

#include "core/Text.h"
#include "mail/Fehlerbericht.h"
#include "util/Feld.h"

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

constexpr qint16 MaxEintraege = 100;
constexpr qint16 TypAn = 1;
constexpr qint16 TypCc = 2;

// Adds the entries of one list up to its first empty entry, at most 100 of them.
void EmpfaengerHinzufuegen(Lauf& lauf, const QString& liste, qint16 typ, qint32& lEmpfIndex)
{
    const bool bMailDialog = lauf.einstellungen.bMailDialog != 0;
    for (qint16 nEintrag = 1; nEintrag <= MaxEintraege; ++nEintrag) {
        const QString sEmpfaenger = trimSpaces(FeldHolen(liste, u";"_s, nEintrag));
        if (sEmpfaenger.isEmpty())
            break;
        ++lEmpfIndex;
        lauf.MAPIMess.setRecipIndex(lEmpfIndex);
        lauf.MAPIMess.setRecipType(typ);
        lauf.MAPIMess.setRecipDisplayName(sEmpfaenger);
        lauf.MAPIMess.setRecipAddress(QString());
        if (!bMailDialog)
            lauf.MAPIMess.ResolveName();
    }
}

} // namespace

void Warten(Sleeper& schlaf, qint32 sekunden)
{
    schlaf.sleepMs(qint32(qint64(sekunden) * 1000));
}

void MailSenden(Lauf& lauf, const QString& an, const QString& cc, const QString& betreff,
                const QString& text)
{
    MitFehlerfalle(
        u"Sub MailSenden / Error:"_s, lauf,
        [&] {
            lauf.MAPIMess.setSessionID(lauf.MAPISess.SessionID());
            lauf.MAPIMess.Compose();
            lauf.MAPIMess.setMsgSubject(betreff);
            lauf.MAPIMess.setMsgNoteText(text + u"\r\n"_s);
            lauf.MAPIMess.setAddressResolveUI(true);
            qint32 lEmpfIndex = -1;
            EmpfaengerHinzufuegen(lauf, an, TypAn, lEmpfIndex);
            EmpfaengerHinzufuegen(lauf, cc, TypCc, lEmpfIndex);
            lauf.MAPIMess.Send(lauf.einstellungen.bMailDialog != 0);
            Warten(lauf.schlaf, 1);
        },
        err::MapiUserAbort);
}

} // namespace quelvor
