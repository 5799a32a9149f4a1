// The run over a job file in-process, with the real controls and outbox: the order of
// status lines, sign-on, submissions and sign-off, as one log.
#include "core/Error.h"
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "settings/Initialisierung.h"
#include "support/Cases.h"
#include "support/Hangs.h"
#include "support/RecordingTransport.h"
#include "support/RunRig.h"
#include "support/ScriptedMailUi.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// Status lines and transport calls go into one list, so a single comparison fixes the order across
// both. The transport is the real outbox inside a recorder, so submissions also leave files in the
// temporary folder that a test can count.
class VerarbeitungTest : public ::testing::Test
{
protected:
    // Does not clear the log first: a second call returns the lines of both runs, so a test that
    // wants the second alone clears the log in between.
    QStringList run(const QByteArray& job)
    {
        dir.write(u"job.txt"_s, job);
        rig.verarbeitung();
        return rig.log;
    }

    // Must stay above rig: members are built in the order of declaration, and rig takes dir.path()
    // in its initializer. The references below rig depend on it in the same way.
    test::TempDir dir;
    test::RunRig rig{
        dir.path(),
        [this](const mailsystem::MailSystemSettings& s, mailsystem::message::Login, const Clock&) {
            // The real outbox, each call written into the log of the status lines.
            auto outbox = std::make_unique<test::RecordingTransport>(
                std::make_unique<mailsystem::transports::OutboxTransport>(s.outbox, rig.clock));
            // Writing into rig.log, not into a list of its own, is what shows that "open" comes
            // after "Senden Eins".
            outbox->logCallsTo(rig.log);
            return outbox;
        }};
    QStringList& log = rig.log;
    Settings& e = rig.settings;
    test::CountingSleeper& sleeper = rig.sleeper;
    test::RecordingBox& box = rig.box;
    test::RecordingEnd& end = rig.end;
};

TEST_F(VerarbeitungTest, SignsOnAfterTheFirstLineAndOffAfterTheLast)
{
    // The line "Rest" behind the last #SE# starts no item and adds nothing to the log. The #CC#
    // recipient of the third item shows up in the same submit as the #AN# one.
    const QStringList l =
        run("#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@x.org\r\n#BT#Zwei\r\n#SE#\r\n"
            "#AN#c@x.org\r\n#CC#d@x.org\r\n#BT#Drei\r\n#SE#\r\nRest\r\n");
    EXPECT_EQ(l, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s,
                              u"submit a@x.org"_s, u"Senden Zwei"_s, u"submit b@x.org"_s,
                              u"Senden Drei"_s, u"submit c@x.org,d@x.org"_s, u"close"_s}));
    // One pause of 1000 for each submitted item, the last one included.
    EXPECT_EQ(sleeper.pauses, (QList<qint32>{1000, 1000, 1000}));
    EXPECT_TRUE(box.boxes.isEmpty());
}

// Sign-on depends on a finished item. An empty file has none, and neither has a file whose item
// lacks its #SE#, so no "Senden" and no "open" follow the first line.
TEST_F(VerarbeitungTest, NoItemNoSession)
{
    EXPECT_EQ(run(""), QStringList{u"Verarbeitung gestartet..."_s});
    log.clear();
    EXPECT_EQ(run("#AN#a@x.org\r\n#BT#offen\r\n"), QStringList{u"Verarbeitung gestartet..."_s});
}

// The second list covers both runs, so a session kept open from the first would show up as one
// "open" where two are expected.
TEST_F(VerarbeitungTest, EveryRunSignsOnAnew)
{
    const QByteArray job = "#AN#a@x.org\r\n#SE#\r\n";
    run(job);
    const QStringList zweimal = run(job);
    EXPECT_EQ(zweimal.count(u"open"_s), 2);
    EXPECT_EQ(zweimal.count(u"close"_s), 2);
    // Each submission leaves a file of its own; two files show that the second run did not
    // overwrite what the first sent.
    EXPECT_EQ(QDir(dir.file(u"Postausgang/new"_s)).entryList(QDir::Files).size(), 2);
}

TEST_F(VerarbeitungTest, FailingSignOnIsReportedBeforeAnySubmission)
{
    // A file where the outbox folder should be: the outbox cannot be opened.
    dir.write(u"Postausgang"_s, "kein Ordner");
    run("#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@x.org\r\n#SE#\r\n");
    EXPECT_TRUE(rig.ended);
    // "open" is logged although it fails, as the attempt itself is recorded. No submit and no
    // "close" follow, and the second item is not reached.
    EXPECT_EQ(log, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s}));
    ASSERT_EQ(box.boxes.size(), 1);
    EXPECT_TRUE(
        box.boxes[0].text.startsWith(u"Sub Verarbeitung / Error: 32002, Zeile: MAPISession\r\n"_s))
        << box.boxes[0].text.toStdString();
    EXPECT_EQ(end.statuses, QList<int>{1});
}

TEST_F(VerarbeitungTest, CancelledItemLetsTheRunGoOn)
{
    // The one scripted Cancel meets the first item's dialog; the second item is sent.
    test::ScriptedMailUi screen(test::ScriptedMailUi::Send, {test::ScriptedMailUi::Cancel});
    rig.system.setUi(&screen);
    e.bMailDialog = true;
    const QStringList l =
        run("#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@x.org\r\n#BT#Zwei\r\n#SE#\r\n");
    // The session opened for the cancelled item stays open and serves the next one, so there is a
    // single "open" and still a "close" at the end.
    EXPECT_EQ(l, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s,
                              u"Senden Zwei"_s, u"submit b@x.org"_s, u"close"_s}));
    // A cancelled item earns no pause: two items, one entry.
    EXPECT_EQ(sleeper.pauses, QList<qint32>{1000});
    EXPECT_TRUE(box.boxes.isEmpty());
}

// --- the job file as a hostile or careless peer makes it ------------------------------------

QByteArray native(const QString& path)
{
    // System calls want the name as bytes in the file name encoding. The returned array lives to
    // the end of the full expression, so its constData() may go straight into a call but must not
    // be kept.
    return QFile::encodeName(path);
}

// A plain open of a FIFO for reading blocks until a writer appears, so the run has to recognise
// the kind of file without waiting on it.
TEST_F(VerarbeitungTest, FifoAsJobFileIsReportedAtOnce)
{
    ASSERT_EQ(::mkfifo(native(dir.file(u"job.txt"_s)).constData(), 0600), 0);
    test::releasingFifo(dir.file(u"job.txt"_s), "the run waited for a writer",
                        [&] { rig.verarbeitung(); });
    EXPECT_TRUE(rig.ended);
    EXPECT_EQ(log, QStringList{u"Verarbeitung gestartet..."_s});
    EXPECT_EQ(rig.report(), u"Sub Verarbeitung / Error: 75, Zeile: Quelvor\r\n"
                            u"Fehler beim Zugriff auf Pfad/Datei: "_s +
                                dir.file(u"job.txt"_s) +
                                u" (Ist eine Pipe (FIFO), keine reguläre Datei)"_s);
}

TEST_F(VerarbeitungTest, DeviceAsJobFileIsReported)
{
    // This device delivers bytes without end, so reading on to the end of the file would never
    // finish. It has to be turned away by its kind, with the same 75 as the FIFO.
    e.sInputDat = u"/dev/zero"_s;
    rig.verarbeitung();
    EXPECT_TRUE(rig.ended);
    EXPECT_TRUE(rig.report().startsWith(u"Sub Verarbeitung / Error: 75, Zeile: Quelvor\r\n"_s))
        << rig.report().toStdString();
}

TEST_F(VerarbeitungTest, FailedReadIsReportedAs57)
{
    // Reading the process's own memory from offset 0 fails with EIO.
    e.sInputDat = u"/proc/self/mem"_s;
    // Linux presents this path as a regular file, so it is not stopped by its kind like the FIFO
    // and the device; the error comes from the read, hence 57 and not 75.
    rig.verarbeitung();
    EXPECT_TRUE(rig.ended);
    EXPECT_EQ(log, QStringList{u"Verarbeitung gestartet..."_s});
    EXPECT_EQ(rig.report(), u"Sub Verarbeitung / Error: 57, Zeile: Quelvor\r\n"
                            u"Geräte-E/A-Fehler: /proc/self/mem (Ein-/Ausgabefehler)"_s);
}

TEST_F(VerarbeitungTest, ItemLargerThanTheLimitIsReportedAs6)
{
    // 65 body lines of 1 MiB each after a first item that goes out.
    QFile f(dir.file(u"job.txt"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@x.org\r\n#BT#Zwei\r\n#TX#\r\n");
    const QByteArray line = QByteArray(qsizetype(1024) * 1024, 'x') + "\r\n";
    // 64 lines of 1048576 bytes are exactly 64 MiB, so the line breaks alone tip the body over the
    // limit.
    for (int i = 0; i < 65; ++i)
        f.write(line);
    f.write("#SE#\r\n");
    f.close();
    rig.verarbeitung();
    EXPECT_TRUE(rig.ended);
    // Items go out as they are read: the first is submitted before the second proves too large,
    // and the second fails before its "Senden" line.
    EXPECT_EQ(log, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s,
                                u"submit a@x.org"_s}));
    // Line 70 is the 64th body line: with the CR LF between them the body passes 64 MiB there.
    EXPECT_EQ(rig.report(), u"Sub Verarbeitung / Error: 6, Zeile: Quelvor\r\nÜberlauf: Der "
                            u"Auftrag bis Zeile 70 von "_s +
                                dir.file(u"job.txt"_s) + u" ist größer als 64 MiB"_s);
}

// The exceptions start in the transport's submit, so the report carries the heading of MailSenden.
// std::bad_alloc has its own number 7, another standard exception gives 5 with its what() text,
// and a thrown int, which has no text, gives 5 with the general wording.
TEST_F(VerarbeitungTest, ExceptionsOfEveryKindEndInTheReport)
{
    struct Fall
    {
        std::function<void()> wirf;
        QString bericht;
    };
    const QList<Fall> faelle = {
        {[] { throw std::bad_alloc(); },
         u"Sub MailSenden / Error: 7, Zeile: Quelvor\r\nNicht genügend Speicher"_s},
        {[] { throw std::length_error("basic_string::_M_create"); },
         u"Sub MailSenden / Error: 5, Zeile: Quelvor\r\nbasic_string::_M_create"_s},
        {[] { throw 42; },
         u"Sub MailSenden / Error: 5, Zeile: Quelvor\r\nUngültiger Prozeduraufruf oder "
         u"ungültiges Argument"_s},
    };
    for (const Fall& fall : faelle) {
        // A fresh folder and rig for each case, since the statuses must hold exactly one 1 and
        // would otherwise pile up over the loop.
        test::TempDir folder;
        folder.write(u"job.txt"_s, "#AN#a@x.org\r\n#SE#\r\n");
        test::RunRig r(folder.path(), [&](const mailsystem::MailSystemSettings&,
                                          mailsystem::message::Login, const Clock&) {
            auto peer = std::make_unique<test::RecordingTransport>();
            peer->raiseOnSubmit(fall.wirf);
            return peer;
        });
        r.verarbeitung();
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.report(), fall.bericht);
        EXPECT_EQ(r.end.statuses, QList<int>{1});
    }
}

// --- what the settings file did not say -------------------------------------------------------

class OhneInputDat : public VerarbeitungTest
{
protected:
    // Replaces the rig's settings, through the reference e, with what Initialisierung reads from
    // the folder, then runs. A null ini writes no file and leaves the folder as the caller
    // prepared it; an empty array would write an empty file.
    QString bericht(const QByteArray* ini)
    {
        if (ini)
            dir.write(u"QUELVOR.INI"_s, *ini);
        // A recorder of its own keeps the status lines of reading the settings out of the rig's
        // log.
        test::RecordingStatus still;
        e = Initialisierung(still, dir.path());
        rig.verarbeitung();
        EXPECT_TRUE(rig.ended);
        return rig.report();
    }
};

// An unset InputDat reaches the run as "?", which is joined to the program folder like any
// relative name. The added sentence explains where that odd path comes from.
TEST_F(OhneInputDat, MissingSettingsFileIsNamed)
{
    EXPECT_EQ(bericht(nullptr), u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\r\nDatei nicht "
                                u"gefunden: "_s +
                                    dir.file(u"?"_s) +
                                    u" (Datei oder Verzeichnis nicht vorhanden). Die "
                                    u"Einstellungsdatei "_s +
                                    dir.file(u"QUELVOR.INI"_s) +
                                    u" fehlt oder ist keine lesbare Datei, daher ist "
                                    u"\"InputDat\" nicht gesetzt."_s);
}

TEST_F(OhneInputDat, KeyMissingInTheFileThatWasRead)
{
    const QByteArray ini = "[Main]\r\nMailSend=1\r\n";
    // Just the lower-case spelling may be present, because the report has to name the file that
    // was really read.
    QFile::remove(dir.file(u"QUELVOR.INI"_s));
    dir.write(u"quelvor.ini"_s, ini);
    EXPECT_TRUE(bericht(nullptr).endsWith(u"(Datei oder Verzeichnis nicht vorhanden). "
                                          u"\"InputDat\" ist im Abschnitt [Main] von "_s +
                                          dir.file(u"quelvor.ini"_s) + u" nicht gesetzt."_s))
        << rig.report().toStdString();
}

// A key without a value is told apart from a missing one: the report says "ist leer", not "nicht
// gesetzt".
TEST_F(OhneInputDat, EmptyKeyIsNamed)
{
    const QByteArray ini = "[Main]\r\nInputDat=\r\n";
    EXPECT_TRUE(bericht(&ini).endsWith(u"\"InputDat\" im Abschnitt [Main] von "_s +
                                       dir.file(u"QUELVOR.INI"_s) + u" ist leer."_s))
        << rig.report().toStdString();
}

TEST_F(OhneInputDat, AJobFileNamedQuestionMarkIsNoMissingKey)
{
    // "?" written out is a name like any other: the missing file is all the report says.
    const QByteArray ini = "[Main]\r\nInputDat=?\r\n";
    // The whole text is compared, so an added sentence about the key would fail here. The value
    // "?" alone therefore cannot serve as the sign of a missing key.
    EXPECT_EQ(bericht(&ini), u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\r\nDatei nicht "
                             u"gefunden: "_s +
                                 dir.file(u"?"_s) + u" (Datei oder Verzeichnis nicht vorhanden)"_s);
}

// --- a job file that changes during the run ---------------------------------------------------

const QByteArray DreiAuftraege = "#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n"
                                 "#AN#b@x.org\r\n#BT#Zwei\r\n#SE#\r\n"
                                 "#AN#c@x.org\r\n#BT#Drei\r\n#SE#\r\n";

// The change gets the folder as well as the job file's path because a replacement needs a second
// file beside it. The reason is the text expected in parentheses after the path.
struct AenderungsFall
{
    const char* name;
    std::function<void(const test::TempDir&, const QString&)> aendern;
    QString reason;
};
QUELVOR_ROW_PRINTER(AenderungsFall)

class GeaenderterAuftrag : public VerarbeitungTest,
                           public ::testing::WithParamInterface<AenderungsFall>
{
};

TEST_P(GeaenderterAuftrag, EndsWithTheReportBeforeTheNextItem)
{
    // Each item is 13 + 10 + 6 = 29 bytes, 87 for the three. The sizes in the expected reasons and
    // the offset 29 in the cases rest on this, so an edit of the items must carry them along.
    const QString path = dir.write(u"job.txt"_s, DreiAuftraege);
    // An hour old, so that any change gives it a new time on every file system.
    timespec zeiten[2];
    ::clock_gettime(CLOCK_REALTIME, &zeiten[0]);
    zeiten[0].tv_sec -= 3600;
    zeiten[1] = zeiten[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), zeiten, 0), 0);

    // Changed during the pause after the first item; the other pauses only pass.
    sleeper.onPause = [&](int pausen) {
        // At the first pause item one is submitted and item two not yet announced. The condition
        // keeps the change from being applied again if the run should go on.
        if (pausen == 1)
            GetParam().aendern(dir, path);
    };
    rig.verarbeitung();
    EXPECT_TRUE(rig.ended) << "the run ended without the report";
    EXPECT_EQ(sleeper.pauses.size(), 1);
    // The change is found before the next status line, so "Senden Zwei" is missing, and the report
    // ends the run without a "close".
    EXPECT_EQ(log, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s,
                                u"submit a@x.org"_s}));
    EXPECT_EQ(rig.report(), u"Sub Verarbeitung / Error: 75, Zeile: Quelvor\r\nFehler beim "
                            u"Zugriff auf Pfad/Datei: "_s +
                                path + u" ("_s + GetParam().reason + u')');
    EXPECT_EQ(end.statuses, QList<int>{1});
    EXPECT_EQ(QDir(dir.file(u"Postausgang/new"_s)).entryList(QDir::Files).size(), 1);
}

// ASSERT_EQ can stand only in a function returning void. A failure marks the test as failed and
// leaves this function, but does not stop the caller.
void truncateTo(const QString& path, qint64 laenge)
{
    ASSERT_EQ(::truncate(native(path).constData(), laenge), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Changes, GeaenderterAuftrag, ::testing::Values(
    AenderungsFall{"truncatedToNothing", [](const test::TempDir&, const QString& p) {
        truncateTo(p, 0);
    }, u"Datei während des Laufs geändert: jetzt 0 statt 87 Bytes"_s},
    AenderungsFall{"truncatedAfterTheFirstItem", [](const test::TempDir&, const QString& p) {
        // The cut falls exactly between two items, so what remains is a well-formed job file by
        // itself; its content gives no hint that items are gone.
        truncateTo(p, 29);
    }, u"Datei während des Laufs geändert: jetzt 29 statt 87 Bytes"_s},
    AenderungsFall{"appendedTo", [](const test::TempDir&, const QString& p) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Adds 13 + 6 = 19 bytes, giving 87 + 19 = 106.
        f.write("#AN#d@x.org\r\n#SE#\r\n");
    }, u"Datei während des Laufs geändert: jetzt 106 statt 87 Bytes"_s},
    AenderungsFall{"rewrittenInPlace", [](const test::TempDir&, const QString& p) {
        QFile f(p);
        // ReadWrite keeps the content; WriteOnly alone would truncate the file and turn this into
        // a change of size.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(29);
        f.write("#AN#x@x.org");
    }, u"Datei während des Laufs geändert"_s},
    AenderungsFall{"replacedByAnotherFile", [](const test::TempDir& d, const QString& p) {
        // Written while the old file still exists, so the two cannot share an inode. The new file
        // is also shorter, yet the reason must speak of the replacement, not the size.
        d.write(u"neu.txt"_s, "#AN#x@x.org\r\n#SE#\r\n");
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        ASSERT_TRUE(QFile::remove(p));
        ASSERT_TRUE(QFile::rename(d.file(u"neu.txt"_s), p));
    }, u"Datei während des Laufs durch eine andere ersetzt"_s},
    AenderungsFall{"removed", [](const test::TempDir&, const QString& p) {
        // An open file stays readable on Linux after its name is removed, so the loss shows at the
        // path and not in reading on.
        ASSERT_TRUE(QFile::remove(p));
    }, u"Datei während des Laufs gelöscht"_s}),
    quelvor::test::RowName());
// clang-format on

TEST_F(VerarbeitungTest, AnUnchangedFileRunsToItsEnd)
{
    // Pauses that only pass time: no change, no report, every item out.
    run(DreiAuftraege);
    // Counterpart to the cases above: reading can renew the file's access time, and that must not
    // count as a change.
    EXPECT_FALSE(rig.ended);
    EXPECT_TRUE(box.boxes.isEmpty());
    EXPECT_EQ(log.count(u"close"_s), 1);
    EXPECT_EQ(QDir(dir.file(u"Postausgang/new"_s)).entryList(QDir::Files).size(), 3);
}

} // namespace
