// The real program on an X server with a window manager, driven by keys as a person does:
// an Ende or a close request during a run is carried out after it, an unattended run never
// asks which contact a name means, a recipient the server refuses is corrected in the send
// dialog, and with a large scale factor on a small screen every window keeps its buttons on
// the screen.
#include "X11Session.h"
#include "support/Eventually.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QThread>
#include <gtest/gtest.h>

// Xlib last: its macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// WindowLimit bounds the waits for a window title; RunLimitMs bounds the program itself as well as
// each wait for an output line, an error text or a mail.
constexpr std::chrono::seconds WindowLimit{30};
constexpr int RunLimitMs = 120000;

// Builds a job of n mails whose subjects are numbered from 1, in step with sent(n): items(2) gives
// "Posten 1" and "Posten 2", and sent(2) expects one "Senden" line for each. Change the wording in
// both together.
QByteArray items(int n)
{
    QByteArray job;
    for (int i = 1; i <= n; ++i)
        job += "#AN#a@example.org\r\n#BT#Posten " + QByteArray::number(i) + "\r\n#SE#\r\n";
    return job;
}

// The tests compare the whole output as start, sent and end lines joined, so a missing, doubled or
// reordered line fails them.
QStringList sent(int n)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines.append(u"Senden Posten "_s + QString::number(i));
    return lines;
}

// The expected lines hold the path of the settings file, so they depend on the folder of the test.
// The dot after INI is the full stop of the status line; the file itself is written without it.
QStringList start(const ProgramFolder& folder)
{
    return {u"Start Quelvor V 1.0.3"_s, u"Lesen "_s + folder.file(u"QUELVOR.INI."_s),
            u"Verarbeitung gestartet..."_s};
}

// Expected after Ende, and also after a close request in an unattended run. The close box of an
// attended run leaves only the first of the two.
const QStringList EndLines = {u"Fertig..."_s, u"Programm beenden..."_s};

// Both names begin with "Monika", so that word alone in a job fits two contacts. The addresses
// differ only in their domain, which lets a test tell from the report that both were listed.
const QByteArray TwoMonikas = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Monika Weber\r\n"
                              "EMAIL:monika.weber@example.org\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Monika Weber-Schmidt\r\n"
                              "EMAIL:monika.weber@example.net\r\nEND:VCARD\r\n";

// What a window manager sends when its close box is pressed: WM_DELETE_WINDOW.
void requestClose(const XServer& x, const QString& windowId)
{
    // Opens a connection of its own to the given server, closed again below. The assertion leaves
    // only this function when it fails; the calling test runs on.
    Display* display = XOpenDisplay(x.display().toLocal8Bit().constData());
    ASSERT_NE(display, nullptr);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    // The window id is decimal text, which toULong reads in base 10.
    event.xclient.window = Window(windowId.toULong());
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the data an array of longs, so the protocol atom and the time go into
    // data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whichever window has the keyboard. XCloseDisplay then flushes the request, so no
    // XFlush is needed before it.
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

// A test writes its settings and its job into the folder first and only then calls run, since the
// program reads them once started. GoogleTest builds a new fixture for each test, so no outbox
// carries over.
class EndAndFit : public ::testing::Test
{
protected:
    // With mailSend "1" the items go out without a dialog, with "0" the send dialog opens for
    // each. The text in more lands at the end of the Mailsystem section, so its lines are keys of
    // that section and need their own line ends.
    void settings(const QByteArray& mailSend, const QByteArray& more = {})
    {
        folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=" + mailSend +
                                           "\r\n[Mailsystem]\r\nAbsender=quelvor@example.org\r\n" +
                                           more);
    }
    std::unique_ptr<RunningProgram> run(QStringList arguments, const XServer& x = session(),
                                        QStringList environment = {})
    {
        RunOptions o;
        o.arguments = std::move(arguments);
        // The entry of the server comes first, so that the window opens on the X server the test
        // watches; what the caller adds follows it.
        o.environment = QStringList{x.environment()} + environment;
        o.timeoutMs = RunLimitMs;
        return folder.start(o);
    }
    // Matches the text from the separator to the line end, so "Senden Posten 1" is not found in
    // "Senden Posten 10", nor in a line still being written. Returns false once the limit has
    // passed, so callers assert on it.
    static bool waitForLine(RunningProgram& program, const QString& text)
    {
        return eventually([&] { return program.output().contains(u" - "_s + text + u'\n'); },
                          RunLimitMs);
    }

    ProgramFolder folder;
};

// The key is pressed when the second of five items is reported, with more still to come. Five
// mails and the complete list of lines then show that Ende cut nothing short.
TEST_F(EndAndFit, AltEDuringThePauseOfTheSecondItemEndsAfterTheRun)
{
    settings("1");
    folder.write(u"job.txt"_s, items(5));
    auto program = run({u"-v"_s});
    // The pattern is anchored at both ends, so it fits the plain title only and not the one that
    // announces the end.
    const QStringList windows = session().waitForWindows(u"^Quelvor$"_s, 1, WindowLimit);
    ASSERT_EQ(windows.size(), 1);
    session().activate(windows.first());
    session().key(u"alt+s"_s);
    ASSERT_TRUE(waitForLine(*program, u"Senden Posten 2"_s)) << program->output().toStdString();
    session().key(u"alt+e"_s);
    // Taken and shown while the run goes on: the title says what comes.
    EXPECT_EQ(session().waitForWindows(u"endet nach dem Lauf"_s, 1, WindowLimit).size(), 1);
    const ProgramResult r = program->finish();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, start(folder) + sent(5) + EndLines);
    EXPECT_EQ(folder.outbox().size(), 5);
}

// A second run would show as further "Senden" lines and more than three mails; the exact
// comparison at the end excludes both.
TEST_F(EndAndFit, SecondSendDuringARunStaysSwallowed)
{
    settings("1");
    folder.write(u"job.txt"_s, items(3));
    auto program = run({u"-v"_s});
    const QStringList windows = session().waitForWindows(u"^Quelvor$"_s, 1, WindowLimit);
    ASSERT_EQ(windows.size(), 1);
    session().activate(windows.first());
    session().key(u"alt+s"_s);
    ASSERT_TRUE(waitForLine(*program, u"Senden Posten 1"_s)) << program->output().toStdString();
    session().key(u"alt+s"_s);
    // Ende must wait for this line: pressed earlier it would be taken during the run, which is the
    // case of the test before.
    ASSERT_TRUE(waitForLine(*program, u"Fertig..."_s)) << program->output().toStdString();
    // The run is over and the window idle again: Ende ends it.
    session().activate(windows.first());
    session().key(u"alt+e"_s);
    const ProgramResult r = program->finish();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, start(folder) + sent(3) + EndLines);
    EXPECT_EQ(folder.outbox().size(), 3);
}

// With /S the run begins by itself, so no alt+s is sent, and the first "Senden" line proves that
// it is under way before the close key is pressed.
TEST_F(EndAndFit, CloseRequestDuringAnUnattendedRunEndsWithTheEndLines)
{
    settings("1");
    folder.write(u"job.txt"_s, items(3));
    auto program = run({u"/S"_s, u"-v"_s});
    const QStringList windows = session().waitForWindows(u"^Quelvor$"_s, 1, WindowLimit);
    ASSERT_EQ(windows.size(), 1);
    ASSERT_TRUE(waitForLine(*program, u"Senden Posten 1"_s)) << program->output().toStdString();
    session().activate(windows.first());
    session().key(u"alt+F4"_s); // openbox: close the active window
    const ProgramResult r = program->finish();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines, start(folder) + sent(3) + EndLines);
    EXPECT_EQ(folder.outbox().size(), 3);
}

// MailSend=0 holds the run in a dialog at each item, so the close request surely arrives in the
// middle of it.
TEST_F(EndAndFit, CloseBoxWhileTheSendDialogIsOpenEndsAfterTheRun)
{
    settings("0");
    folder.write(u"job.txt"_s, items(2));
    auto program = run({u"-v"_s});
    const QStringList windows = session().waitForWindows(u"^Quelvor$"_s, 1, WindowLimit);
    ASSERT_EQ(windows.size(), 1);
    session().activate(windows.first());
    session().key(u"alt+s"_s);
    QStringList dialog = session().waitForWindows(u"^Nachricht senden$"_s, 1, WindowLimit);
    ASSERT_EQ(dialog.size(), 1);
    // Sent to the main window by its id. The close key would act on the active window, which is
    // the dialog here.
    requestClose(session(), windows.first());
    EXPECT_EQ(session().waitForWindows(u"endet nach dem Lauf"_s, 1, WindowLimit).size(), 1);
    for (int item = 1; item <= 2; ++item) {
        SCOPED_TRACE(item);
        // The outbox count ties the dialog to its item: for item 2 it must already hold 1 mail.
        // The inner search has a limit of zero, so that eventually does the repeating and both
        // conditions are looked at together.
        ASSERT_TRUE(eventually(
            [&] {
                dialog = session().waitForWindows(u"^Nachricht senden$"_s, 1,
                                                  std::chrono::milliseconds(0));
                return dialog.size() == 1 && folder.outbox().size() == qsizetype(item - 1);
            },
            RunLimitMs));
        session().activate(dialog.first());
        session().key(u"alt+s"_s);
        // Waits until this mail is out, so that the next round or finish starts from a known
        // count.
        ASSERT_TRUE(
            eventually([&] { return folder.outbox().size() == qsizetype(item); }, RunLimitMs));
    }
    const ProgramResult r = program->finish();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // The close box, not Ende: no line of its own.
    EXPECT_EQ(r.lines, start(folder) + sent(2) + QStringList{u"Fertig..."_s});
}

// The address book makes "Monika" ambiguous, and /S leaves nobody to ask. The run must fail with
// both candidates named on standard error, exit code 1 and no mail.
TEST_F(EndAndFit, UnattendedAmbiguousNameIsReportedWithoutAPicker)
{
    settings("1", "Adressbuch=buch.vcf\r\n");
    folder.write(u"buch.vcf"_s, TwoMonikas);
    folder.write(u"job.txt"_s, "#AN#Monika\r\n#BT#Frage\r\n#SE#\r\n");
    auto program = run({u"/S"_s});
    ASSERT_TRUE(program->waitForErrors(u"Sub MailSenden / Error: 32021"_s, RunLimitMs))
        << program->errors().toStdString();
    const QString report = program->errors();
    for (const QString& candidate : {u"Monika Weber <monika.weber@example.org>"_s,
                                     u"Monika Weber-Schmidt <monika.weber@example.net>"_s})
        EXPECT_TRUE(report.contains(candidate)) << report.toStdString();
    // A single look is enough: the error is already reported, so a picker would have had to come
    // before it.
    EXPECT_TRUE(session()
                    .waitForWindows(u"^Empfänger auswählen$"_s, 1, std::chrono::milliseconds(0))
                    .isEmpty());
    // The window and the report's box, nothing else.
    const QStringList windows = session().waitForWindows(u"^Quelvor$"_s, 2, WindowLimit);
    ASSERT_EQ(windows.size(), 2);
    // Both windows bear the title "Quelvor", so the size 599 x 326 of the main window tells them
    // apart. Return then goes to the report's box, and the program can end.
    session().activate(session().otherThan(windows, QSize(599, 326)));
    session().key(u"Return"_s);
    const ProgramResult r = program->finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(folder.outbox().isEmpty());
}

// Even with /S, MailSend=0 brings up the dialog. The server refuses one of two recipients, and the
// user can put that right without losing the message.
TEST_F(EndAndFit, RecipientTheServerRefusesIsCorrectedInTheDialog)
{
    SmtpServerOptions o;
    o.refuseRecipients = {u"niemand@example.org"_s};
    // Started before the settings are written, because they contain its address, and declared
    // before the program, so that it outlives it.
    SmtpServer server(o);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    settings("0", "Transport=smtp\r\nServer=" + server.url().toUtf8() + "\r\n");
    folder.write(u"job.txt"_s, "#AN#anna@example.org; niemand@example.org\r\n#BT#Hallo\r\n"
                               "#TX#Text\r\n#SE#\r\n");
    auto program = run({u"/S"_s});
    const QStringList dialog = session().waitForWindows(u"^Nachricht senden$"_s, 1, WindowLimit);
    ASSERT_EQ(dialog.size(), 1);
    session().activate(dialog.first());
    session().key(u"alt+s"_s);
    // Two RCPT commands mean that both recipients were offered, the refused one included. Before
    // that an open dialog would prove nothing.
    ASSERT_TRUE(eventually([&] { return server.commands().count(u"RCPT"_s) == 2; }, RunLimitMs))
        << server.commands().join(u'\n').toStdString() << program->errors().toStdString();
    // Still open, the refused entry selected in its field: Delete takes it out. The report,
    // were there one, would be on standard error at once.
    QThread::msleep(500);
    ASSERT_EQ(session().waitForWindows(u"^Nachricht senden$"_s, 1, WindowLimit).size(), 1);
    EXPECT_TRUE(program->running());
    EXPECT_EQ(program->errors(), QString());
    session().activate(dialog.first());
    session().key(u"Delete"_s);
    session().key(u"alt+s"_s);
    const ProgramResult r = program->finish();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<CapturedMessage> messages = server.messages();
    // Exactly one message, to the remaining recipient: the refused attempt must not have delivered
    // a copy to Anna already.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().recipients, QStringList{u"anna@example.org"_s});
}

// 1024 x 768 at a scale factor of 2: 512 x 384 for the program, smaller than the window and
// the dialogs of the tables.
class SmallScreen : public EndAndFit
{
protected:
    // Compares in pixels of the X server, hence 1024 x 768 and not the 512 x 384 the program
    // reckons with. contains accepts a window that touches the edge but none that reaches beyond
    // it.
    static void expectOnScreen(const XServer& x, const QString& title)
    {
        const QStringList ids = x.waitForWindows(title, 1, WindowLimit);
        ASSERT_EQ(ids.size(), 1) << title.toStdString();
        const QRect client = x.geometry(ids.first());
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(client))
            << title.toStdString() << ": " << client.x() << "," << client.y() << " "
            << client.width() << "x" << client.height();
    }

    // A server of its own beside the shared session(), so this test must pass x to run and send
    // every key through it. The program is a local of the test body and is gone before this server
    // is.
    XServer x{XServer::WindowManager::Openbox, QSize(1024, 768)};
};

TEST_F(SmallScreen, WindowDialogAndPickerLieWithinTheScreen)
{
    settings("0", "Adressbuch=buch.vcf\r\n");
    folder.write(u"buch.vcf"_s, TwoMonikas);
    folder.write(u"job.txt"_s, "#AN#Monika\r\n#BT#Frage\r\n#TX#Text\r\n#SE#\r\n");
    auto program = run({}, x, {u"QT_SCALE_FACTOR=2"_s});
    expectOnScreen(x, u"^Quelvor$"_s);
    x.activate(x.waitForWindows(u"^Quelvor$"_s, 1, WindowLimit).first());
    x.key(u"alt+s"_s);
    expectOnScreen(x, u"^Nachricht senden$"_s);
    x.activate(x.waitForWindows(u"^Nachricht senden$"_s, 1, WindowLimit).first());
    // Sending resolves "Monika", which two contacts match: the picker asks.
    x.key(u"alt+s"_s);
    expectOnScreen(x, u"^Empfänger auswählen$"_s);
    x.activate(x.waitForWindows(u"^Empfänger auswählen$"_s, 1, WindowLimit).first());
    // Accepts the picker as it opened. The test asks only that one mail goes out, not which Monika
    // gets it.
    x.key(u"Return"_s);
    // Ende is pressed only after the mail is in the outbox. The lambda returns a value, so ASSERT
    // macros, which return nothing, cannot be used in it.
    const ProgramResult r = [&] {
        EXPECT_TRUE(eventually([&] { return folder.outbox().size() == 1; }, RunLimitMs));
        x.activate(x.waitForWindows(u"^Quelvor$"_s, 1, WindowLimit).first());
        x.key(u"alt+e"_s);
        return program->finish();
    }();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
}

} // namespace
