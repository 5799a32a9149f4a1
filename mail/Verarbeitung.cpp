#include "mail/Verarbeitung.h"

#include "core/Text.h"
#include "mail/Fehlerbericht.h"
#include "mail/MailSenden.h"
#include "platform/system/TextFile.h"
#include "settings/Initialisierung.h"

#include <QDir>
#include <array>
#include <memory>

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

// The four fields of one item together hold at most as many characters as one line may hold
// bytes, so that no job file makes the run hold more than a few times that.
constexpr qsizetype MaxAuftragZeichen = system::TextFile::MaxLineBytes;

// The job file path as given; a relative one starts at the settings file's folder (the
// program's for the file beside it), so the program finds its file from wherever it is started.
QString JobPfad(const Lauf& lauf)
{
    const QString& pfad = lauf.einstellungen.sInputDat;
    if (pfad.isEmpty() || QDir::isAbsolutePath(pfad))
        return pfad;
    const QString& ordner = lauf.einstellungen.settingsFolder;
    return QDir(ordner.isEmpty() ? lauf.programmOrdner : ordner).filePath(pfad);
}

// Why the path is what it is, when it comes from a settings file that did not name a job
// file: "?" is what a missing "InputDat" reads as.
QString Herkunft(const Lauf& lauf)
{
    const Einstellungen& e = lauf.einstellungen;
    if (e.sInputDat.isEmpty())
        return u"\"InputDat\" im Abschnitt [Main] von "_s +
               (e.sEinstellungsDatei.isEmpty() ? EinstellungsPfad(lauf.programmOrdner)
                                               : e.sEinstellungsDatei) +
               u" ist leer."_s;
    if (e.sInputDat != u"?"_s || e.bInputDatGesetzt)
        return {};
    if (e.sEinstellungsDatei.isEmpty())
        return u"Die Einstellungsdatei "_s + EinstellungsPfad(lauf.programmOrdner) +
               u" fehlt oder ist keine lesbare Datei, daher ist \"InputDat\" nicht gesetzt."_s;
    return u"\"InputDat\" ist im Abschnitt [Main] von "_s + e.sEinstellungsDatei +
           u" nicht gesetzt."_s;
}

std::unique_ptr<system::TextFile> Oeffnen(const Lauf& lauf)
{
    try {
        return std::make_unique<system::TextFile>(JobPfad(lauf));
    } catch (const Error& e) {
        const QString herkunft = Herkunft(lauf);
        if (herkunft.isEmpty())
            throw;
        throw withNote(e, u". "_s + herkunft);
    }
}

class Auftrag
{
public:
    // Joins the line, stripped of its spaces, to slot feld: the whole slot when it is empty,
    // else after CR LF. An empty slot takes the line's own memory, so a long line is never
    // copied; the line is empty afterwards.
    void Anfuegen(qint16 feld, QString& zeile, const system::TextFile& datei)
    {
        QString& slot = MailFelder[size_t(feld)];
        const QStringView text = trimSpaces(QStringView(zeile));
        const qsizetype dazu = slot.isEmpty() ? text.size() : 2 + text.size();
        if (dazu > MaxAuftragZeichen - m_zeichen)
            throw programError(err::Overflow,
                               u"Der Auftrag bis Zeile "_s + QString::number(datei.lineNumber()) +
                                   u" von "_s + datei.path() + u" ist größer als "_s +
                                   QString::number(MaxAuftragZeichen / (qsizetype(1024) * 1024)) +
                                   u" MiB"_s);
        m_zeichen += dazu;
        if (text.isEmpty() && slot.isEmpty())
            return;
        if (!slot.isEmpty()) {
            slot += u"\r\n"_s;
            slot += text;
            return;
        }
        const qsizetype anfang = text.data() - zeile.constData();
        zeile.truncate(anfang + text.size());
        zeile.remove(0, anfang);
        slot = std::move(zeile);
        zeile = QString();
    }

    void Leeren()
    {
        for (QString& f : MailFelder)
            f = QString(); // gives back the memory of a large item
        m_zeichen = 0;
    }

    const QString& to() const { return MailFelder[1]; }
    const QString& cc() const { return MailFelder[2]; }
    const QString& subject() const { return MailFelder[3]; }
    const QString& body() const { return MailFelder[4]; }

    std::array<QString, 5> MailFelder; // slots 1 to 4, as the field tags number them

private:
    qsizetype m_zeichen = 0;
};

} // namespace

void Verarbeitung(Lauf& lauf)
{
    MitFehlerfalle(u"Sub Verarbeitung / Error:"_s, lauf, [&] {
        lauf.status.StatusAusgabe(u"Verarbeitung gestartet..."_s);
        const std::unique_ptr<system::TextFile> datei = Oeffnen(lauf);
        bool bAngemeldet = false;
        Auftrag auftrag;
        qint16 nFeld = 0;
        QString sZeile;
        while (datei->readLine(sZeile)) {
            const QString marke = sZeile.left(4).toUpper();
            bool feldMarke = false;
            for (const Marke& m : FeldMarken) {
                if (marke == QStringView(m.text)) {
                    nFeld = m.feld;
                    sZeile.remove(0, 4); // sRest, in place: a long line is not copied
                    feldMarke = true;
                    break;
                }
            }
            if (!feldMarke && marke == QStringView(EndeMarke)) {
                // Lines read so far may belong to another version of the file than what is
                // still to come: nothing read after a change is submitted.
                datei->checkUnchanged();
                lauf.status.StatusAusgabe(u"Senden "_s + auftrag.subject());
                if (!bAngemeldet) {
                    lauf.MAPISess.setUserName(lauf.einstellungen.sMailUser);
                    lauf.MAPISess.setPassword(lauf.einstellungen.sMailPasswort);
                    lauf.MAPISess.SignOn();
                    bAngemeldet = true;
                }
                MailSenden(lauf, auftrag.to(), auftrag.cc(), auftrag.subject(), auftrag.body());
                auftrag.Leeren();
                nFeld = 0;
            }
            if (nFeld > 0)
                auftrag.Anfuegen(nFeld, sZeile, *datei);
        }
        // A file cut short or grown meanwhile would otherwise end the run as if complete.
        datei->checkUnchanged();
        if (bAngemeldet)
            lauf.MAPISess.SignOff();
        datei->close();
    });
}

} // namespace quelvor
