#include "mail/MailSenden.h"

#include "core/Error.h"
#include "core/Text.h"
#include "mail/ErrorReport.h"
#include "util/Feld.h"

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

constexpr qint16 MaxEntries = 100;
constexpr qint16 TypeTo = 1;
constexpr qint16 TypeCc = 2;

const char16_t* Tag(qint16 type)
{
    return type == TypeTo ? u"#AN#" : u"#CC#";
}

// Field nEintrag of the list; a list too long for FeldHolen says which one it is.
QString Eintrag(const QString& list, qint16 type, qint16 nEintrag)
{
    try {
        return FeldHolen(list, u";"_s, nEintrag);
    } catch (const Error& e) {
        if (e.number() != err::Overflow)
            throw;
        throw Error(e.number(), e.source(),
                    e.description() + u": die Empfängerliste "_s + QString::fromUtf16(Tag(type)) +
                        u" hat "_s + QString::number(list.size()) +
                        u" Zeichen, höchstens 32766 sind möglich"_s,
                    e.helpFile(), e.helpContext());
    }
}

// How many entries follow the first MaxEntries up to the first empty one: those the limit
// drops.
qsizetype Ausgelassen(const QString& list)
{
    qsizetype n = 0;
    qsizetype index = 0;
    for (const QStringView teil : QStringView(list).tokenize(u';')) {
        if (trimSpaces(teil).isEmpty())
            break;
        if (++index > MaxEntries)
            ++n;
    }
    return n;
}

// Adds the entries of one list up to its first empty entry, at most 100 of them. When the
// limit drops entries, the status list says so.
void addRecipients(Run& run, const QString& list, qint16 type, qint32& lEmpfIndex)
{
    const bool bMailDialog = run.settings.bMailDialog;
    for (qint16 nEintrag = 1; nEintrag <= MaxEntries; ++nEintrag) {
        const QString sEmpfaenger = trimSpaces(Eintrag(list, type, nEintrag));
        if (sEmpfaenger.isEmpty())
            return;
        ++lEmpfIndex;
        run.MAPIMess.setRecipIndex(lEmpfIndex);
        run.MAPIMess.setRecipType(type);
        run.MAPIMess.setRecipDisplayName(sEmpfaenger);
        run.MAPIMess.setRecipAddress(QString());
        if (!bMailDialog)
            run.MAPIMess.ResolveName();
    }
    if (const qsizetype weitere = Ausgelassen(list); weitere > 0)
        run.status.StatusAusgabe(u"Nur die ersten "_s + QString::number(MaxEntries) +
                                 u" Empfänger aus "_s + QString::fromUtf16(Tag(type)) +
                                 u" übernommen, "_s + QString::number(weitere) +
                                 u" weitere ausgelassen"_s);
}

} // namespace

void Warten(Sleeper& sleeper, qint32 seconds)
{
    sleeper.sleepMs(qint32(qint64(seconds) * 1000));
}

void MailSenden(Run& run, const QString& an, const QString& cc, const QString& subjectText,
                const QString& text)
{
    WithErrorTrap(
        u"Sub MailSenden / Error:"_s, run,
        [&] {
            run.MAPIMess.setSessionID(run.MAPISess.SessionID());
            run.MAPIMess.Compose();
            run.MAPIMess.setMsgSubject(subjectText);
            run.MAPIMess.setMsgNoteText(text + u"\r\n"_s);
            run.MAPIMess.setAddressResolveUI(true);
            qint32 lEmpfIndex = -1;
            addRecipients(run, an, TypeTo, lEmpfIndex);
            addRecipients(run, cc, TypeCc, lEmpfIndex);
            run.MAPIMess.Send(run.settings.bMailDialog);
            Warten(run.sleeper, 1);
        },
        err::MapiUserAbort);
}

} // namespace quelvor
