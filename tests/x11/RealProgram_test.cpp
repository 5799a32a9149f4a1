// The real program on the X server of this test program, looked at from outside as a person
// would: the screen photographed while an unattended run holds its thread, and a send dialog
// whose submission the mail system refuses.
#include "X11Session.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray ThreeItems = "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n"
                              "#AN#b@example.org\r\n#BT#Zwei\r\n#SE#\r\n"
                              "#AN#c@example.org\r\n#BT#Drei\r\n#SE#\r\n";

int statusLines(RunningProgram& run)
{
    return int(run.output().count(u'\n'));
}

TEST(RealProgramOnX, ScreenshotDuringAnUnattendedRunShowsTheLinesSoFar)
{
    ProgramFolder folder;
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n"
                                   "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n");
    folder.write(u"job.txt"_s, ThreeItems);
    RunOptions o;
    o.environment = {session().environment()};
    QElapsedTimer clock;
    clock.start();
    auto run = folder.start(o);
    const QStringList windows = session().waitForWindows(u"^Quelvor$"_s);
    ASSERT_EQ(windows.size(), 1) << session().describe().toStdString();
    const QRect client = session().geometry(windows.first());
    // Inside the list's frame, as the table places it.
    const QRect list(client.topLeft() + QPoint(9, 9), QSize(583, 262));

    QTest::qWait(int(std::max<qint64>(0, 1500 - clock.elapsed())));
    ASSERT_TRUE(run->running()) << "the run was over before the photograph";
    const int before = statusLines(*run);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const int after = statusLines(*run);
    if (const QByteArray path = qgetenv("QUELVOR_SCREENSHOT"); !path.isEmpty())
        screen.save(QString::fromLocal8Bit(path));

    const int shown = inkedLines(screen, list);
    // The start lines, "Verarbeitung gestartet..." and the first "Senden" at least.
    EXPECT_GE(before, 4);
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
    const ProgramResult r = run->finish();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.errors, QString());
    EXPECT_EQ(folder.outbox().size(), 3);
}

TEST(RealProgramOnX, RefusedSubmissionInTheDialogIsReportedAndEndsWithOne)
{
    ProgramFolder folder;
    // A sendmail that takes the message and fails, and notes each call.
    folder.write(u"sendmail"_s,
                 "#!/bin/sh\ncat > /dev/null\necho x >> \"$(dirname \"$0\")/calls\"\n"
                 "echo 'kein Platz' >&2\nexit 1\n");
    QFile::setPermissions(folder.file(u"sendmail"_s), QFile::ExeOwner | QFile::ReadOwner);
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=0\r\n"
                                   "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n"
                                   "Transport=sendmail\r\nSendmail=./sendmail\r\n");
    folder.write(u"job.txt"_s, ThreeItems);
    RunOptions o;
    o.environment = {session().environment()};
    auto run = folder.start(o);

    const QStringList dialog = session().waitForWindows(u"^Nachricht senden$"_s);
    ASSERT_EQ(dialog.size(), 1) << session().describe().toStdString();
    session().activate(dialog.first());
    session().key(u"alt+s"_s);
    ASSERT_TRUE(run->waitForErrors(u"Sub MailSenden / Error: 32002, Zeile: MAPIMessages\n"_s))
        << run->errors().toStdString();
    // The dialog is gone; the box with the report waits beside the window.
    EXPECT_TRUE(session()
                    .waitForWindows(u"^Nachricht senden$"_s, 1, std::chrono::milliseconds(0))
                    .isEmpty())
        << session().describe().toStdString();
    const QStringList windows = session().waitForWindows(u"^Quelvor$"_s, 2);
    ASSERT_EQ(windows.size(), 2) << session().describe(windows).toStdString();
    session().activate(session().otherThan(windows, QSize(599, 326)));
    session().key(u"Return"_s);
    const ProgramResult r = run->finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"kein Platz"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.lines.contains(u"Senden Eins"_s));
    EXPECT_FALSE(r.lines.contains(u"Senden Zwei"_s));
    EXPECT_FALSE(r.lines.contains(u"Fertig..."_s));
    EXPECT_EQ(readAll(folder.file(u"calls"_s)), "x\n");
}

} // namespace
