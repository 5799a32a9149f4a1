#include "mail/MailSenden.h"

#include "core/Error.h"
#include "core/Text.h"
#include "mail/Fehlerbericht.h"
#include "util/Feld.h"

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

constexpr qint16 MaxEintraege = 100;
constexpr qint16 TypAn = 1;
constexpr qint16 TypCc = 2;

const char16_t* Marke(qint16 typ)
{
    return typ == TypAn ? u"#AN#" : u"#CC#";
}

// Field nEintrag of the list; a list too long for FeldHolen says which one it is.
QString Eintrag(const QString& liste, qint16 typ, qint16 nEintrag)
{
    try {
        return FeldHolen(liste, u";"_s, nEintrag);
    } catch (const Error& e) {
        if (e.number() != err::Overflow)
            throw;
        throw Error(e.number(), e.source(),
                    e.description() + u": die Empfängerliste "_s + QString::fromUtf16(Marke(typ)) +
                        u" hat "_s + QString::number(liste.size()) +
                        u" Zeichen, höchstens 32766 sind möglich"_s,
                    e.helpFile(), e.helpContext());
    }
}

// How many entries follow the first MaxEintraege up to the first empty one: those the limit
// drops.
qsizetype Ausgelassen(const QString& liste)
{
    qsizetype n = 0;
    qsizetype index = 0;
    for (const QStringView teil : QStringView(liste).tokenize(u';')) {
        if (trimSpaces(teil).isEmpty())
            break;
        if (++index > MaxEintraege)
            ++n;
    }
    return n;
}

// Adds the entries of one list up to its first empty entry, at most 100 of them. When the
// limit drops entries, the status list says so.
void EmpfaengerHinzufuegen(Lauf& lauf, const QString& liste, qint16 typ, qint32& lEmpfIndex)
{
    const bool bMailDialog = lauf.einstellungen.bMailDialog;
    for (qint16 nEintrag = 1; nEintrag <= MaxEintraege; ++nEintrag) {
        const QString sEmpfaenger = trimSpaces(Eintrag(liste, typ, nEintrag));
        if (sEmpfaenger.isEmpty())
            return;
        ++lEmpfIndex;
        lauf.MAPIMess.setRecipIndex(lEmpfIndex);
        lauf.MAPIMess.setRecipType(typ);
        lauf.MAPIMess.setRecipDisplayName(sEmpfaenger);
        lauf.MAPIMess.setRecipAddress(QString());
        if (!bMailDialog)
            lauf.MAPIMess.ResolveName();
    }
    if (const qsizetype weitere = Ausgelassen(liste); weitere > 0)
        lauf.status.StatusAusgabe(u"Nur die ersten "_s + QString::number(MaxEintraege) +
                                  u" Empfänger aus "_s + QString::fromUtf16(Marke(typ)) +
                                  u" übernommen, "_s + QString::number(weitere) +
                                  u" weitere ausgelassen"_s);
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
            lauf.MAPIMess.Send(lauf.einstellungen.bMailDialog);
            Warten(lauf.schlaf, 1);
        },
        err::MapiUserAbort);
}

} // namespace quelvor
