// The mail system around its transport: a log line for every Send whatever became of it, the
// sent folder behind smtp and sendmail, and the queue in front of them.
#include "core/Error.h"
#include "platform/mailsystem/MailSystem.h"
#include "support/ErrorOf.h"
#include "support/FakePeer.h"
#include "support/Fakes.h"
#include "support/ScriptedMailUi.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::MailSystem;
using quelvor::mailsystem::MailSystemSettings;
using quelvor::mailsystem::message::Draft;
using quelvor::mailsystem::message::DraftRecipient;
using quelvor::mailsystem::message::Login;
using quelvor::mailsystem::message::RecipientType;
using quelvor::test::errorOf;
using quelvor::test::PeerScript;
using quelvor::test::readAll;
using quelvor::test::readLines;

namespace {

// Makes a To recipient of each entry, as raw text and with the other fields left empty; splitting
// or resolving the entry is left to the mail system under test.
Draft draft(const QStringList& to, const QString& subject = u"Betreff"_s)
{
    Draft d;
    d.subject = subject;
    d.noteText = u"Text\r\n"_s;
    for (const QString& entry : to)
        d.recipients.append(DraftRecipient{RecipientType::To, entry, {}, {}});
    return d;
}

// Sorted by name. A folder that does not exist also gives an empty list, so an empty result says
// nothing about whether the folder is there.
QStringList files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Tests change settings first and call signOn afterwards, because signOn is what hands them to the
// mail system. The transport is a FakePeer in every case; the kind set here still decides what is
// logged, queued and copied.
class System : public testing::Test
{
protected:
    System()
    {
        settings.transport = quelvor::mailsystem::TransportKind::Smtp;
        settings.outbox = dir.file(u"Postausgang"_s);
        settings.sender = u"quelvor@example.org"_s;
        settings.log = dir.file(u"quelvor.log"_s);
    }
    // Returns the session id that send, resolve and signOff need. It can throw, for instance when
    // the log cannot be opened.
    qint32 signOn()
    {
        system.configure(settings);
        // The log test searches for this password, so the two strings must stay the same.
        return system.signOn(Login{u"hans"_s, quelvor::Secret(u"Geheim-7731")});
    }

    // Folder, clock and peer are declared ahead of system: members are destroyed in reverse order,
    // so they outlive it.
    quelvor::test::TempDir dir;
    quelvor::test::FixedClock clock;
    // Shared with the FakePeer objects the factory makes, so a test can still read what was
    // submitted after signOff has ended the session.
    std::shared_ptr<PeerScript> peer = std::make_shared<PeerScript>();
    MailSystemSettings settings;
    // The factory ignores the settings and the login it is given and returns a FakePeer on the
    // shared script.
    MailSystem system{[this](const MailSystemSettings&, Login, const quelvor::Clock&) {
                          return std::make_unique<quelvor::test::FakePeer>(peer);
                      },
                      clock};
};

// Five sends end in five different ways: taken, refused by the peer, name not resolved, no user
// interface, cancelled by the user. The log must hold them in that order.
TEST_F(System, EverySendGetsOneLineWithItsOutcome)
{
    // Two outcomes are enough for five sends, as the other three fail before anything is
    // submitted.
    peer->outcomes = {u"250 2.0.0 Ok: queued as 4F2A"_s,
                      quelvor::mailError(quelvor::err::MapiUnknownRecipient, u"550 nein"_s)};
    const qint32 id = signOn();
    Draft first = draft({u"Anna <anna@example.org>"_s, u"bernd@example.org"_s});
    system.send(id, first, false, false);
    Draft refused = draft({u"clara@example.org"_s});
    EXPECT_EQ(errorOf([&] { system.send(id, refused, false, false); }).number(),
              quelvor::err::MapiUnknownRecipient);
    // A name nobody knows: it never reaches the transport, and the line says so.
    Draft unknown = draft({u"Niemand"_s});
    EXPECT_EQ(errorOf([&] { system.send(id, unknown, false, false); }).number(),
              quelvor::err::MapiUnknownRecipient);
    system.setUi(nullptr);
    Draft dialog = draft({u"dora@example.org"_s});
    // The first flag asks for the send dialog. Without a user interface there is nothing to show
    // it, and the send fails with MapiNotSupported.
    EXPECT_EQ(errorOf([&] { system.send(id, dialog, true, false); }).number(),
              quelvor::err::MapiNotSupported);
    // The user closes the send dialog.
    quelvor::test::ScriptedMailUi ui(quelvor::test::ScriptedMailUi::Cancel);
    // The mail system gets a pointer to a local object, which has to live through the send below.
    system.setUi(&ui);
    Draft cancelled = draft({u"emil@example.org"_s});
    EXPECT_EQ(errorOf([&] { system.send(id, cancelled, true, false); }).number(),
              quelvor::err::MapiUserAbort);
    system.signOff(id);

    const QStringList lines = readLines(settings.log);
    ASSERT_EQ(lines.size(), 5);
    // The logged size is the length of the message the peer received, so it is read from there
    // instead of being written down as a number.
    const QString size = QString::number(peer->messages[0].size());
    // section(u' ', 1) drops the first field and leaves the rest to be compared as a whole.
    // Display names are not logged: Anna appears by address alone.
    EXPECT_EQ(lines[0].section(u' ', 1),
              u"smtp from=<quelvor@example.org> to=<anna@example.org>,<bernd@example.org> size="_s +
                  size + u" result=250 2.0.0 Ok: queued as 4F2A"_s);
    EXPECT_TRUE(lines[1].contains(u" to=<clara@example.org> size="_s)) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].contains(u" result=Fehler 32014: Unbekannter Empfänger: 550 nein"_s))
        << qPrintable(lines[1]);
    // The unresolved name is logged as it was typed, and the size is a dash because no message
    // came about.
    EXPECT_TRUE(lines[2].contains(u" to=<Niemand> size=- result=Fehler 32014: "_s))
        << qPrintable(lines[2]);
    EXPECT_TRUE(lines[3].contains(u" to=<dora@example.org> size=- result=Fehler 32026: "_s))
        << qPrintable(lines[3]);
    // Closing the dialog is logged as a word of its own, without an error number.
    EXPECT_TRUE(lines[4].endsWith(u" to=<emil@example.org> size=- result=abgebrochen"_s))
        << qPrintable(lines[4]);
    EXPECT_FALSE(readAll(settings.log).contains("Geheim-7731"));
}

TEST_F(System, AResolutionThatFailsHasItsLine)
{
    // Resolved one by one before Send, as an unattended run does: the item ends in the
    // resolution, and its line says so.
    const qint32 id = signOn();
    // resolve writes the line by itself, and signOff adds none, hence exactly one line below.
    EXPECT_EQ(errorOf([&] { system.resolve(id, u"Niemand"_s, false); }).number(),
              quelvor::err::MapiUnknownRecipient);
    system.signOff(id);
    const QStringList lines = readLines(settings.log);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(u" smtp from=<quelvor@example.org> to=<Niemand> size=- "
                                  "result=Fehler 32014: "_s))
        << qPrintable(lines[0]);
    EXPECT_TRUE(peer->attempts.isEmpty());
}

// Domains are logged in their ASCII form, bücher.example as xn--bcher-kva.example, whether the
// message goes out directly or through the queue.
TEST_F(System, DirectAndQueuedSendsLogTheirDomainsInTheWireForm)
{
    settings.sender = u"quelvor@bücher.example"_s;
    const QString wire = u"from=<quelvor@xn--bcher-kva.example> to=<anna@xn--mller-kva.example>,"
                         "<bernd@example.org> size="_s;
    // Both rounds write to the same log; signOn passes on the changed queue setting before the
    // second one.
    for (const bool queue : {false, true}) {
        settings.queue = queue;
        const qint32 id = signOn();
        Draft d = draft({u"Anna <anna@müller.example>"_s, u"bernd@example.org"_s});
        system.send(id, d, false, false);
        system.signOff(id);
    }
    const QStringList lines = readLines(settings.log);
    // Sent; then queued and, from the queue, sent.
    ASSERT_EQ(lines.size(), 3);
    QStringList transports;
    for (const QString& line : lines) {
        transports.append(line.section(u' ', 1, 1));
        // Skips the first two fields, the second being the transport, and cuts off ahead of the
        // size number, which the test does not predict.
        EXPECT_EQ(line.section(u' ', 2, -1).left(wire.size()), wire) << qPrintable(line);
    }
    // Sorted, so that the check is about which lines exist and not about their order.
    transports.sort();
    EXPECT_EQ(transports, (QStringList{u"smtp"_s, u"smtp"_s, u"warteschlange"_s}));
}

// The folder fehlt is never created, so the log file cannot be either. The sign-on has to fail
// before the peer is opened, which the count of 0 shows.
TEST_F(System, LogThatCannotBeOpenedStopsTheSignOn)
{
    settings.log = dir.file(u"fehlt/quelvor.log"_s);
    const Error e = errorOf([&] { signOn(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Protokoll "_s + settings.log))
        << qPrintable(e.description());
    EXPECT_EQ(peer->opens, 0);
}

// The sent folder is a Maildir: a copy in cur whose name ends in ":2,S" counts as seen, and
// nothing may turn up in new as unread mail.
TEST_F(System, SentFolderKeepsWhatThePeerTookSeen)
{
    settings.sentFolder = dir.file(u"Gesendet"_s);
    const qint32 id = signOn();
    Draft d = draft({u"anna@example.org"_s});
    system.send(id, d, false, false);
    system.signOff(id);
    const QStringList copies = files(settings.sentFolder + u"/cur"_s);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies[0].endsWith(u":2,S"_s));
    // The copy is stored with LF line ends, while the peer got CR LF. Had the file kept CR LF, the
    // replacement would double the CR and the comparison would fail.
    EXPECT_EQ(readAll(settings.sentFolder + u"/cur/"_s + copies[0]).replace('\n', "\r\n"),
              peer->messages[0]);
    EXPECT_EQ(files(settings.sentFolder + u"/new"_s), QStringList());
}

TEST_F(System, NoCopyOfWhatThePeerRefused)
{
    settings.sentFolder = dir.file(u"Gesendet"_s);
    peer->outcomes = {quelvor::mailError(quelvor::err::MapiUnknownRecipient, u"550 nein"_s)};
    const qint32 id = signOn();
    Draft d = draft({u"anna@example.org"_s});
    EXPECT_EQ(errorOf([&] { system.send(id, d, false, false); }).number(),
              quelvor::err::MapiUnknownRecipient);
    EXPECT_EQ(files(settings.sentFolder + u"/cur"_s), QStringList());
}

TEST_F(System, FailedCopyReportsTheMessageAsSent)
{
    settings.sentFolder = dir.file(u"Gesendet"_s);
    const qint32 id = signOn();
    // Has to come after signOn, which sets up the folder. With a regular file in the place of tmp,
    // writing the copy fails while the send itself still works.
    ASSERT_TRUE(QDir(settings.sentFolder).rmdir(u"tmp"_s));
    dir.write(u"Gesendet/tmp"_s, "");
    Draft d = draft({u"anna@example.org"_s});
    const Error e = errorOf([&] { system.send(id, d, false, false); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    // The error must say that the message went out, or the user would take it as unsent and send
    // it twice.
    EXPECT_TRUE(e.description().contains(u"die Nachricht selbst ist gesendet (250 OK)"_s))
        << qPrintable(e.description());
    EXPECT_EQ(peer->messages.size(), 1);
}

TEST_F(System, OutboxNeedsNeitherQueueNorSentFolder)
{
    // The outbox hands nothing to a peer: no copy of it, and it is no queue's peer.
    settings.transport = quelvor::mailsystem::TransportKind::Outbox;
    settings.sentFolder = dir.file(u"Gesendet"_s);
    settings.queue = true;
    const qint32 id = signOn();
    Draft d = draft({u"anna@example.org"_s});
    system.send(id, d, false, false);
    system.signOff(id);
    // The fake stands in for the outbox transport here. One message with no outbox folder on disk
    // shows that it was handed over directly, with no queue in between.
    EXPECT_EQ(peer->messages.size(), 1);
    EXPECT_FALSE(QDir(settings.sentFolder).exists());
    EXPECT_FALSE(QDir(settings.outbox).exists());
}

// The peer fails on opening, so nothing is ever submitted and attempts stays empty. The sends
// succeed all the same, because a message counts as sent once it lies in the queue.
TEST_F(System, QueuedSendSucceedsWhileThePeerIsAway)
{
    settings.queue = true;
    peer->onOpen = quelvor::test::temporaryError(u"Verbindung abgelehnt"_s);
    const qint32 id = signOn();
    for (int i = 0; i < 3; ++i) {
        Draft d = draft({u"anna@example.org"_s}, u"Nummer "_s + QString::number(i));
        system.send(id, d, false, false);
    }
    system.signOff(id);
    const QStringList queued = files(settings.outbox + u"/new"_s);
    EXPECT_EQ(queued.size(), 3);
    EXPECT_TRUE(peer->attempts.isEmpty());
    // In the order of events: each message queued, the one attempt (for the first), and at
    // the end what waits and why.
    const QStringList lines = readLines(settings.log);
    ASSERT_EQ(lines.size(), 5) << qPrintable(lines.join(u'\n'));
    for (int i : {0, 2, 3}) {
        EXPECT_TRUE(lines[i].contains(u" warteschlange from=<quelvor@example.org> "_s))
            << qPrintable(lines[i]);
        // The result of a queued message is the name of its file in the queue folder.
        EXPECT_TRUE(queued.contains(lines[i].section(u" result="_s, 1))) << qPrintable(lines[i]);
    }
    EXPECT_TRUE(lines[1].contains(u" smtp from=<quelvor@example.org> "_s) &&
                lines[1].contains(u" result=zurückgestellt, Fehler 32023: "_s))
        << qPrintable(lines[1]);
    // Written at the end of the session: the number still waiting, the queue folder and the error
    // that holds them back.
    EXPECT_TRUE(lines[4].contains(u" result=3 Nachrichten warten in der Warteschlange "_s +
                                  settings.outbox + u": Fehler 32023: "_s))
        << qPrintable(lines[4]);
    EXPECT_TRUE(lines[4].contains(u"Verbindung abgelehnt"_s)) << qPrintable(lines[4]);
}

} // namespace
