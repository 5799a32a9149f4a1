// The run over a job file as the two mail controls see it, with no mail system behind them:
// the order of sign-on, messages and sign-off beside the status lines, what each item hands
// over, and how the mail system's errors end or skip an item.
#include "core/Error.h"
#include "mail/ErrorReport.h"
#include "mail/Verarbeitung.h"
#include "support/Cases.h"
#include "support/RecordingControls.h"
#include "support/TempDir.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

class RunOverControls : public ::testing::Test
{
protected:
    QStringList run(const QByteArray& job)
    {
        dir.write(u"job.txt"_s, job);
        try {
            Verarbeitung(rig.run);
        } catch (const ProgramEnded&) {
        }
        return rig.log;
    }

    test::TempDir dir;
    test::ControlsRig rig{dir.path()};
};

const QByteArray DreiPosten = "Auftrag\r\n"
                              "#AN#Meier\r\n#CC#b@example.org\r\n#BT#Grüße aus Köln\r\n"
                              "#TX#Hallo Herr Meier,\r\n\r\nanbei die Unterlagen.\r\n#SE#\r\n"
                              "#AN#Müller; Schulz\r\n#BT#Termin\r\n#TX#Bleibt.\r\n#SE#\r\n"
                              "#AN#anna@example.com\r\n#BT#Rückfrage\r\n#SE#\r\n";

TEST_F(RunOverControls, SignsOnOnceHandsOverEachItemAndSignsOff)
{
    EXPECT_EQ(run(DreiPosten),
              (QStringList{u"Verarbeitung gestartet..."_s,
                           u"Senden Grüße aus Köln"_s,
                           u"SignOn ?"_s,
                           u"Compose"_s,
                           u"Recip 0 1 Meier"_s,
                           u"ResolveName ui"_s,
                           u"Recip 1 2 b@example.org"_s,
                           u"ResolveName ui"_s,
                           u"Send noDialog Grüße aus Köln|Hallo Herr Meier,\r\n\r\nanbei die "
                           u"Unterlagen.\r\n"_s,
                           u"Senden Termin"_s,
                           u"Compose"_s,
                           u"Recip 0 1 Müller"_s,
                           u"ResolveName ui"_s,
                           u"Recip 1 1 Schulz"_s,
                           u"ResolveName ui"_s,
                           u"Send noDialog Termin|Bleibt.\r\n"_s,
                           u"Senden Rückfrage"_s,
                           u"Compose"_s,
                           u"Recip 0 1 anna@example.com"_s,
                           u"ResolveName ui"_s,
                           u"Send noDialog Rückfrage|\r\n"_s,
                           u"SignOff"_s}));
    EXPECT_EQ(rig.sleeper.pauses, (QList<qint32>{1000, 1000, 1000}));
    EXPECT_TRUE(rig.box.boxes.isEmpty());
    EXPECT_TRUE(rig.end.statuses.isEmpty());
}

// With the send dialog the mail program resolves the names the user sees.
TEST_F(RunOverControls, TheDialogLeavesTheNamesToTheUser)
{
    rig.settings.bMailDialog = true;
    rig.settings.sMailUser = u"hans"_s;
    QString password = u"geheim"_s;
    rig.settings.sMailPasswort = Secret::take(password);
    EXPECT_EQ(run("#AN#Meier\r\n#BT#Eins\r\n#SE#\r\n"),
              (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s,
                           u"SignOn hans password"_s, u"Compose"_s, u"Recip 0 1 Meier"_s,
                           u"Send dialog Eins|\r\n"_s, u"SignOff"_s}));
}

TEST_F(RunOverControls, ACancelSkipsOnlyItsItem)
{
    rig.script.failAt(u"Send"_s, 2, mailError(err::MapiUserAbort));
    const QStringList l = run(DreiPosten);
    EXPECT_EQ(l.filter(u"Send "_s).size(), 3);
    EXPECT_EQ(l.last(), u"SignOff"_s);
    EXPECT_EQ(rig.sleeper.pauses, (QList<qint32>{1000, 1000}));
    EXPECT_TRUE(rig.box.boxes.isEmpty());
    EXPECT_TRUE(rig.end.statuses.isEmpty());
}

struct ReportCase
{
    const char* name;
    QString call;
    int n;
    Error error;
    QString report;
    qsizetype sends; // Send calls made, the failing one included
};
QUELVOR_ROW_PRINTER(ReportCase)

class RunReports : public RunOverControls, public ::testing::WithParamInterface<ReportCase>
{
};

// Any other error of the mail system is the report, under the heading of the procedure it
// reached, with the control's name; the program ends there.
TEST_P(RunReports, EndTheProgramWithTheControlsName)
{
    rig.script.failAt(GetParam().call, GetParam().n, GetParam().error);
    const QStringList l = run(DreiPosten);
    ASSERT_EQ(rig.box.boxes.size(), 1);
    EXPECT_EQ(rig.box.boxes[0].text, GetParam().report);
    EXPECT_EQ(rig.box.boxes[0].style, 16);
    EXPECT_EQ(rig.end.statuses, QList<int>{1});
    EXPECT_EQ(l.filter(u"Send "_s).size(), GetParam().sends);
    EXPECT_FALSE(l.contains(u"SignOff"_s));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, RunReports, ::testing::Values(
    ReportCase{"loginFailed", u"SignOn"_s, 1,
               mailError(err::MapiLoginFailure, u"\"hans\" (MAPILogon meldet 3)"_s),
               u"Sub Verarbeitung / Error: 32003, Zeile: MAPISession\r\n"
               u"Anmeldung fehlgeschlagen: \"hans\" (MAPILogon meldet 3)"_s, 0},
    ReportCase{"unknownRecipient", u"ResolveName"_s, 3,
               mailError(err::MapiUnknownRecipient, u"\"Müller\""_s),
               u"Sub MailSenden / Error: 32014, Zeile: MAPIMessages\r\n"
               u"Unbekannter Empfänger: \"Müller\""_s, 1},
    ReportCase{"failedSend", u"Send"_s, 3, mailError(err::MapiFailure),
               u"Sub MailSenden / Error: 32002, Zeile: MAPIMessages\r\n"
               u"Allgemeiner Fehler des Mailsystems"_s, 3}),
    quelvor::test::RowName());
// clang-format on

struct PathCase
{
    const char* name;
    std::function<QString(const test::TempDir&)> inputDat;
};
QUELVOR_ROW_PRINTER(PathCase)

class JobPaths : public RunOverControls, public ::testing::WithParamInterface<PathCase>
{
};

// The job file is found from the program folder whatever the working folder, in either form
// of a path the system knows.
TEST_P(JobPaths, FindTheJobFile)
{
    dir.write(u"auftraege/job.txt"_s, "#AN#a@example.org\r\n#BT#Gefunden\r\n#SE#\r\n");
    rig.settings.sInputDat = GetParam().inputDat(dir);
    const QStringList l = run("#AN#a@example.org\r\n#BT#Falsch\r\n#SE#\r\n");
    EXPECT_TRUE(l.contains(u"Senden Gefunden"_s)) << l.join(u'\n').toStdString();
    EXPECT_TRUE(rig.box.boxes.isEmpty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, JobPaths, ::testing::Values(
    PathCase{"relative", [](const test::TempDir&) { return u"auftraege/job.txt"_s; }},
    PathCase{"relativeNative", [](const test::TempDir&) {
        return QDir::toNativeSeparators(u"auftraege/job.txt"_s);
    }},
    PathCase{"absolute", [](const test::TempDir& d) { return d.file(u"auftraege/job.txt"_s); }},
    PathCase{"absoluteNative", [](const test::TempDir& d) {
        return QDir::toNativeSeparators(d.file(u"auftraege/job.txt"_s));
    }}),
    quelvor::test::RowName());
// clang-format on

TEST_F(RunOverControls, AMissingJobFileIs53WithItsPath)
{
    rig.settings.sInputDat = u"fehlt.txt"_s;
    run({});
    ASSERT_EQ(rig.box.boxes.size(), 1);
    const QString report = rig.box.boxes[0].text;
    EXPECT_TRUE(report.startsWith(u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\r\n"
                                  u"Datei nicht gefunden: "_s +
                                  dir.file(u"fehlt.txt"_s) + u" ("_s))
        << report.toStdString();
    EXPECT_EQ(rig.log, QStringList{u"Verarbeitung gestartet..."_s});
}

// A job file of the organizer in the ANSI code page reads as one in UTF-8.
TEST_F(RunOverControls, AWindows1252JobFileReadsLikeUtf8)
{
    const QStringList l = run("#AN#M\xfcller\r\n#BT#Gr\xfc\xdf"
                              "e\r\n#TX#\x80 5\r\n#SE#\r\n");
    EXPECT_TRUE(l.contains(u"Recip 0 1 Müller"_s));
    EXPECT_TRUE(l.contains(u"Send noDialog Grüße|€ 5\r\n"_s)) << l.join(u'\n').toStdString();
}

} // namespace
