#include "mail/Verarbeitung.h"

#include "core/Text.h"
#include "mail/ErrorReport.h"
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
struct Tag
{
    const char16_t* text;
    qint16 feld;
};
constexpr std::array<Tag, 4> FieldTags = {{{u"#AN#", 1}, {u"#CC#", 2}, {u"#BT#", 3}, {u"#TX#", 4}}};
constexpr char16_t EndTag[] = u"#SE#";

// The four fields of one item together hold at most as many characters as one line may hold
// bytes, so that no job file makes the run hold more than a few times that.
constexpr qsizetype MaxItemCharacters = system::TextFile::MaxLineBytes;

// The job file path as given; a relative one starts at the settings file's folder (the
// program's for the file beside it), so the program finds its file from wherever it is started.
QString jobPath(const Run& run)
{
    const QString& path = run.settings.sInputDat;
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    const QString& folder = run.settings.settingsFolder;
    return QDir(folder.isEmpty() ? run.programFolder : folder).filePath(path);
}

// Why the path is what it is, when it comes from a settings file that did not name a job
// file: "?" is what a missing "InputDat" reads as.
QString originOf(const Run& run)
{
    const Settings& e = run.settings;
    if (e.sInputDat.isEmpty())
        return u"\"InputDat\" im Abschnitt [Main] von "_s +
               (e.sSettingsFile.isEmpty() ? settingsFilePath(run.programFolder) : e.sSettingsFile) +
               u" ist leer."_s;
    if (e.sInputDat != u"?"_s || e.bInputDatSet)
        return {};
    if (e.sSettingsFile.isEmpty())
        return u"Die Einstellungsdatei "_s + settingsFilePath(run.programFolder) +
               u" fehlt oder ist keine lesbare Datei, daher ist \"InputDat\" nicht gesetzt."_s;
    return u"\"InputDat\" ist im Abschnitt [Main] von "_s + e.sSettingsFile + u" nicht gesetzt."_s;
}

std::unique_ptr<system::TextFile> openJobFile(const Run& run)
{
    try {
        return std::make_unique<system::TextFile>(jobPath(run));
    } catch (const Error& e) {
        const QString origin = originOf(run);
        if (origin.isEmpty())
            throw;
        throw withNote(e, u". "_s + origin);
    }
}

class Item
{
public:
    // Joins the line, stripped of its spaces, to slot feld: the whole slot when it is empty,
    // else after CR LF. An empty slot takes the line's own memory, so a long line is never
    // copied; the line is empty afterwards.
    void append(qint16 feld, QString& line, const system::TextFile& file)
    {
        QString& slot = MailFelder[size_t(feld)];
        const QStringView text = trimSpaces(QStringView(line));
        const qsizetype extra = slot.isEmpty() ? text.size() : 2 + text.size();
        if (extra > MaxItemCharacters - m_characters)
            throw programError(err::Overflow,
                               u"Der Auftrag bis Zeile "_s + QString::number(file.lineNumber()) +
                                   u" von "_s + file.path() + u" ist größer als "_s +
                                   QString::number(MaxItemCharacters / (qsizetype(1024) * 1024)) +
                                   u" MiB"_s);
        m_characters += extra;
        if (text.isEmpty() && slot.isEmpty())
            return;
        if (!slot.isEmpty()) {
            slot += u"\r\n"_s;
            slot += text;
            return;
        }
        const qsizetype begin = text.data() - line.constData();
        line.truncate(begin + text.size());
        line.remove(0, begin);
        slot = std::move(line);
        line = QString();
    }

    void clear()
    {
        for (QString& f : MailFelder)
            f = QString(); // gives back the memory of a large item
        m_characters = 0;
    }

    const QString& to() const { return MailFelder[1]; }
    const QString& cc() const { return MailFelder[2]; }
    const QString& subject() const { return MailFelder[3]; }
    const QString& body() const { return MailFelder[4]; }

    std::array<QString, 5> MailFelder; // slots 1 to 4, as the field tags number them

private:
    qsizetype m_characters = 0;
};

} // namespace

void Verarbeitung(Run& run)
{
    WithErrorTrap(u"Sub Verarbeitung / Error:"_s, run, [&] {
        run.status.StatusAusgabe(u"Verarbeitung gestartet..."_s);
        const std::unique_ptr<system::TextFile> file = openJobFile(run);
        bool bAngemeldet = false;
        Item item;
        qint16 nFeld = 0;
        QString sZeile;
        while (file->readLine(sZeile)) {
            const QString tag = sZeile.left(4).toUpper();
            bool fieldTag = false;
            for (const Tag& m : FieldTags) {
                if (tag == QStringView(m.text)) {
                    nFeld = m.feld;
                    sZeile.remove(0, 4); // sRest, in place: a long line is not copied
                    fieldTag = true;
                    break;
                }
            }
            if (!fieldTag && tag == QStringView(EndTag)) {
                // Lines read so far may belong to another version of the file than what is
                // still to come: nothing read after a change is submitted.
                file->checkUnchanged();
                run.status.StatusAusgabe(u"Senden "_s + item.subject());
                if (!bAngemeldet) {
                    run.MAPISess.setUserName(run.settings.sMailUser);
                    run.MAPISess.setPassword(run.settings.sMailPasswort);
                    run.MAPISess.SignOn();
                    bAngemeldet = true;
                }
                MailSenden(run, item.to(), item.cc(), item.subject(), item.body());
                item.clear();
                nFeld = 0;
            }
            if (nFeld > 0)
                item.append(nFeld, sZeile, *file);
        }
        // A file cut short or grown meanwhile would otherwise end the run as if complete.
        file->checkUnchanged();
        if (bAngemeldet)
            run.MAPISess.SignOff();
        file->close();
    });
}

} // namespace quelvor
