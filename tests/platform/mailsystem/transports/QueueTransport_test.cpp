// The outbox as a queue in front of a peer: real folders, a scripted peer. What the peer
// took leaves the queue, what may pass by itself waits, what is refused for good is filed
// away flagged, and a message another delivery holds is never sent twice.
#include "core/Error.h"
#include "platform/mailsystem/store/MailLog.h"
#include "platform/mailsystem/store/MailQueue.h"
#include "platform/mailsystem/transports/QueueTransport.h"
#include "support/ErrorOf.h"
#include "support/FakePeer.h"
#include "support/Fakes.h"
#include "support/MessageHeaders.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::store::MailLog;
using quelvor::mailsystem::store::MailQueue;
using quelvor::mailsystem::transports::QueueTransport;
using quelvor::test::errorOf;
using quelvor::test::PeerScript;
using quelvor::test::readAll;
using quelvor::test::readLines;
using quelvor::test::temporaryError;

namespace {

// The body ends with a line holding a single dot, which in SMTP marks the end of the data. The
// tests compare whole messages, so that line must come through queue and delivery unchanged. The
// number in the subject is what subjects() later shows as the order of delivery.
QByteArray message(int n)
{
    return "From: quelvor@example.org\r\nTo: b@example.org\r\nSubject: Nummer " +
           QByteArray::number(n) + "\r\n\r\nText " + QByteArray::number(n) + "\r\n.\r\n";
}

// The recipients differ from the To header of message(), so a transport that took them from the
// headers would be found out.
const Envelope Anna{u"quelvor@example.org"_s, {u"anna@example.org"_s, u"bernd@example.org"_s}};

// Lists no folders, unlike a plain directory listing, but FIFOs and links do appear because of
// QDir::System.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

class Queue : public testing::Test
{
protected:
    // Each call gives a new transport, while peer, log, clock and notices belong to the fixture.
    // Counters and log lines thus add up over all sessions of a test. The log is passed as a bare
    // pointer and the notice callback holds this, so a session must not outlive the fixture.
    // Without a sent folder no copies are looked for.
    std::unique_ptr<QueueTransport> session(const QString& sentFolder = {})
    {
        return std::make_unique<QueueTransport>(
            std::make_unique<quelvor::test::FakePeer>(peer),
            quelvor::mailsystem::transports::QueueFolders{u"smtp"_s, outbox, sentFolder}, log.get(),
            clock, [this](const QString& line) { notices.append(line); });
    }
    // Queues the messages in a session whose peer is away.
    void queueWhileAway(const QList<QByteArray>& messages, const Envelope& envelope = Anna)
    {
        // A temporary failure to connect is not raised, so open(), submit() and close() all pass
        // and the messages stay in new/. It leaves traces that later checks have to count in: for
        // n messages n + 2 log lines, one notice, and a failed attempt to open the peer.
        peer->onOpen = temporaryError(u"Verbindung abgelehnt"_s);
        auto s = session();
        s->open();
        for (const QByteArray& m : messages)
            s->submit(envelope, m);
        s->close();
        // From here on the peer can be reached, so the next session of the test delivers.
        peer->onOpen.reset();
    }
    // Looks at new/ alone. A message moved to cur/ is not counted here even if the queue would
    // still send it.
    QStringList waiting() const { return entries(outbox + u"/new"_s); }
    // The queued message, as the queue names it.
    QString queuedName(int i) const { return u"new/"_s + waiting().value(i); }
    // The subject of each message, without the blank after the colon.
    static QList<QByteArray> subjects(const QList<QByteArray>& messages)
    {
        QList<QByteArray> result;
        for (const QByteArray& m : messages)
            result.append(quelvor::test::unfoldedHeader(m, "Subject").trimmed());
        return result;
    }

    // The order of the members matters: the paths need dir, and the log is built from logPath and
    // clock.
    quelvor::test::TempDir dir;
    // The real time, read once, so the names and the age checks of the queue see plausible dates.
    quelvor::test::FixedClock clock{QDateTime::currentDateTime()};
    // Shared with each FakePeer, so a script can be changed while a session runs and its records
    // can be read after the session is gone.
    std::shared_ptr<PeerScript> peer = std::make_shared<PeerScript>();
    QString outbox = dir.file(u"Postausgang"_s);
    QString logPath = dir.file(u"protokoll.log"_s);
    std::unique_ptr<MailLog> log = std::make_unique<MailLog>(logPath, clock);
    QStringList notices;
};

TEST_F(Queue, SubmissionGoesOutAtOnceAndLeavesNothingBehind)
{
    auto s = session();
    s->open();
    const QString receipt = s->submit(Anna, message(1));
    s->close();
    // The assertion has to stop the test here, because the next lines read the first element.
    ASSERT_EQ(peer->messages.size(), 1);
    // The peer gets the wire form exactly as composed, and the envelope, not the headers.
    EXPECT_EQ(peer->messages[0], message(1));
    EXPECT_EQ(peer->envelopes[0].sender, Anna.sender);
    EXPECT_EQ(peer->envelopes[0].recipients, Anna.recipients);
    EXPECT_FALSE(receipt.isEmpty());
    // Taken by the peer, a message leaves no file in new/, cur/ or tmp/; the receipt is all the
    // caller keeps.
    EXPECT_EQ(waiting(), QStringList());
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList());
    EXPECT_EQ(entries(outbox + u"/tmp"_s), QStringList());
    // One connection for the session, opened for the submission since nothing was waiting at
    // sign-on, and closed once.
    EXPECT_EQ(peer->opens, 1);
    EXPECT_EQ(peer->closes, 1);
}

TEST_F(Queue, PeerAwayQueuesWithoutAnErrorAndALaterSessionDeliversOldestFirst)
{
    queueWhileAway({message(1), message(2), message(3)});
    // The connection failed, so no message was offered to the peer; attempts counts submissions,
    // not connections.
    EXPECT_TRUE(peer->attempts.isEmpty());
    ASSERT_EQ(waiting().size(), 3);
    // Queued, the file is a message a mail program reads, with the envelope on top, LF ends.
    const QByteArray file = readAll(outbox + u"/new/"_s + waiting()[0]);
    EXPECT_FALSE(file.contains('\r'));
    EXPECT_TRUE(file.startsWith("X-Quelvor-Envelope-From: <quelvor@example.org>\n"
                                "X-Quelvor-Envelope-To: <anna@example.org>\n"
                                "X-Quelvor-Envelope-To: <bernd@example.org>\nFrom: "))
        << file.toStdString();

    auto s = session();
    s->open(); // what earlier sessions left goes out at sign-on
    // The order of queueing is kept, although the files were all written within moments of one
    // another.
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 2", "Nummer 3"}));
    // The envelope lines on top of the file are gone and the CR LF ends are back: the peer gets
    // the bytes that were submitted.
    EXPECT_EQ(peer->messages[1], message(2));
    EXPECT_EQ(waiting(), QStringList());
    s->close();
}

TEST_F(Queue, PeerAwayLogsEachAttemptInTheOrderOfEventsAndSaysAtTheEndWhatWaits)
{
    queueWhileAway({message(1), message(2)});
    // The log gives the size of the message as submitted: 78 bytes for message(1) with CR LF ends,
    // not that of the queue file with its envelope lines.
    const QString size1 = QString::number(message(1).size());
    const QString folderSays =
        u"2 Nachrichten warten in der Warteschlange "_s + outbox + u": Fehler 32023: "_s;
    // Queued, tried (the first only: the connection failed), queued, and what waits.
    QStringList lines = readLines(logPath);
    // Two messages give four lines, not five: after the failed connection the second is queued
    // without another attempt.
    ASSERT_EQ(lines.size(), 4) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines[0].contains(u" warteschlange from=<quelvor@example.org> "
                                  u"to=<anna@example.org>,<bernd@example.org> size="_s +
                                  size1 + u" result="_s + waiting()[0]))
        << qPrintable(lines[0]);
    EXPECT_TRUE(
        lines[1].contains(u" smtp from=<quelvor@example.org> "_s) &&
        lines[1].contains(u" size="_s + size1 + u" result=zurückgestellt, Fehler 32023: "_s) &&
        lines[1].contains(u"Verbindung abgelehnt"_s))
        << qPrintable(lines[1]);
    EXPECT_TRUE(lines[2].contains(u" warteschlange "_s) && lines[2].endsWith(waiting()[1]))
        << qPrintable(lines[2]);
    EXPECT_TRUE(lines[3].contains(u" result="_s + folderSays) &&
                lines[3].endsWith(u"Verbindung abgelehnt"_s))
        << qPrintable(lines[3]);
    // The user gets one notice for the session, with what is waiting, and none for the single
    // attempt.
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.value(0).startsWith(folderSays)) << qPrintable(notices.value(0));

    // Still away at the next sign-on: the oldest is tried, and the end says it again.
    peer->onOpen = temporaryError(u"Verbindung abgelehnt"_s);
    auto s = session();
    s->open();
    s->close();
    lines = readLines(logPath);
    // The second session adds two lines to the four: one attempt with the oldest message and the
    // summary at the end.
    ASSERT_EQ(lines.size(), 6) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(
        lines[4].contains(u" size="_s + size1 + u" result=zurückgestellt, Fehler 32023: "_s))
        << qPrintable(lines[4]);
    // Still 2 messages: the count is of what lies in the queue, not of what this session added.
    EXPECT_TRUE(lines[5].contains(u" result="_s + folderSays)) << qPrintable(lines[5]);
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(waiting().size(), 2);
}

TEST_F(Queue, TemporaryFailureKeepsTheMessageAndStopsDeliveryForTheSession)
{
    queueWhileAway({message(1), message(2)});
    // One scripted outcome for the first attempt; the sessions after it meet a peer that accepts
    // with 250 OK.
    peer->outcomes = {temporaryError()};
    auto s = session();
    s->open();
    EXPECT_EQ(peer->attempts.size(), 1); // the second is not tried against a busy peer
    EXPECT_EQ(waiting().size(), 2);
    // The session goes on queueing, quietly.
    s->submit(Anna, message(3));
    s->close();
    // Still 1 after the submission: the temporary failure holds for the rest of the session, even
    // for new messages.
    EXPECT_EQ(peer->attempts.size(), 1);
    EXPECT_EQ(waiting().size(), 3);
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList());

    // The next session sends all three, each once.
    auto next = session();
    next->open();
    next->close();
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 2", "Nummer 3"}));
    EXPECT_EQ(waiting(), QStringList());
    // After the four lines of queueing while away: the one attempt, the third queued, what
    // waits, and the three deliveries.
    const QStringList lines = readLines(logPath);
    // 4 lines from queueing, 1 attempt, 1 message queued, 1 summary and 3 deliveries make 10.
    ASSERT_EQ(lines.size(), 10) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines[4].contains(u" smtp from=<quelvor@example.org> "
                                  u"to=<anna@example.org>,<bernd@example.org> size="_s +
                                  QString::number(message(1).size()) +
                                  u" result=zurückgestellt, Fehler 32023: "_s))
        << qPrintable(lines[4]);
    EXPECT_TRUE(lines[5].contains(u" warteschlange "_s)) << qPrintable(lines[5]);
    EXPECT_TRUE(lines[6].contains(u" result=3 Nachrichten warten in der Warteschlange "_s))
        << qPrintable(lines[6]);
    for (int i = 7; i < 10; ++i)
        EXPECT_TRUE(lines[i].endsWith(u" result=250 OK"_s)) << qPrintable(lines[i]);
}

TEST_F(Queue, RefusedMessageIsFiledFlaggedTheOthersStillGoAndTheRefusalIsRaisedAtTheEnd)
{
    queueWhileAway({message(1), message(2), message(3)});
    // Remembered while all three wait in new/, because the name returns in the report and, with
    // the flag, in cur/.
    const QString refused = waiting()[1];
    // One outcome per attempt, in order: the second message is refused for good and the third must
    // still be tried.
    peer->outcomes = {u"250 eins"_s,
                      quelvor::mailError(quelvor::err::MapiUnknownRecipient,
                                         u"550 5.1.1 <bernd@example.org>: User unknown"_s),
                      u"250 drei"_s};
    auto s = session();
    // Delivers all three and does not throw on the refusal, which is kept until close(); otherwise
    // the third message would be held up by the second.
    s->open();
    const Error e = errorOf([&] { s->close(); });
    EXPECT_EQ(peer->closes, 1); // closed before the report
    EXPECT_EQ(e.number(), quelvor::err::MapiUnknownRecipient);
    EXPECT_FALSE(e.temporary());
    EXPECT_TRUE(e.description().contains(u"550 5.1.1"_s)) << qPrintable(e.description());
    EXPECT_TRUE(e.description().contains(refused)) << qPrintable(e.description());
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 3"}));
    EXPECT_EQ(waiting(), QStringList());
    // F is the Maildir flag for flagged. The queue marks refused messages with it, and the user
    // sees them stand out in a mail program.
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList{refused + u":2,F"_s});
    // Never tried again by itself.
    auto next = session();
    next->open();
    next->close();
    // Three attempts in total, all from the first delivering session: a flagged file in cur/ is
    // not picked up again.
    EXPECT_EQ(peer->attempts.size(), 3);
    // Three messages queued, one attempt and one summary are the five lines skipped here.
    const QStringList lines = readLines(logPath).mid(5); // after those of the queueing
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(u"result=abgelehnt, Fehler 32014: "_s)) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].contains(u"550 5.1.1"_s)) << qPrintable(lines[1]);
}

TEST_F(Queue, RefusalOfASubmissionIsNoticedAtOnceAndTheSessionGoesOn)
{
    peer->outcomes = {u"250 eins"_s,
                      quelvor::mailError(quelvor::err::MapiUnknownRecipient,
                                         u"550 5.1.1 <bernd@example.org>: User unknown"_s),
                      u"250 drei"_s};
    auto s = session();
    s->open();
    s->submit(Anna, message(1));
    // A refused submission returns its name all the same, so the caller can connect it with the
    // notice and with the file in cur/.
    const QString second = s->submit(Anna, message(2));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(u"abgelehnt, Fehler 32014: "_s) &&
                notices[0].contains(u"550 5.1.1"_s))
        << qPrintable(notices[0]);
    EXPECT_TRUE(notices[0].contains(second)) << qPrintable(notices[0]);
    s->submit(Anna, message(3));
    // The refusal is raised here although a notice went out already: the notice is for the user at
    // once, the error for whoever ends the session.
    const Error e = errorOf([&] { s->close(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiUnknownRecipient);
    EXPECT_TRUE(e.description().contains(second)) << qPrintable(e.description());
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 3"}));
    // A refused submission ends in cur/ under its receipt with the flag added, just like one that
    // had waited from an earlier session.
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList{second + u":2,F"_s});
    EXPECT_EQ(waiting(), QStringList());
}

TEST_F(Queue, SeveralRefusalsAreRaisedAsTheFirstWithTheCountOfTheOthers)
{
    queueWhileAway({message(1), message(2), message(3)});
    const QString first = waiting()[0];
    const Error refusal = quelvor::mailError(quelvor::err::MapiUnknownRecipient, u"550 nein"_s);
    peer->outcomes = {refusal, refusal, refusal};
    auto s = session();
    s->open();
    const Error e = errorOf([&] { s->close(); });
    EXPECT_TRUE(e.description().contains(first)) << qPrintable(e.description());
    // Three refusals: the description carries the first with its file name and counts the other
    // two.
    EXPECT_TRUE(e.description().contains(u"dazu 2 weitere Fehler der Warteschlange"_s))
        << qPrintable(e.description());
    // All three were filed, also those that are reported merely as a number.
    EXPECT_EQ(entries(outbox + u"/cur"_s).size(), 3);
}

TEST_F(Queue, RefusedLoginKeepsTheMessageQueuedAndIsRaised)
{
    queueWhileAway({message(1)});
    // The failure comes as the outcome of an attempt. A refused login says nothing about the
    // message, so it must not be filed away like a refused recipient; it stays in new/ for a
    // session with the right password.
    peer->outcomes = {quelvor::mailError(quelvor::err::MapiLoginFailure, u"535 5.7.8 nein"_s)};
    auto s = session();
    EXPECT_EQ(errorOf([&] { s->open(); }).number(), quelvor::err::MapiLoginFailure);
    EXPECT_EQ(waiting().size(), 1);
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList());
}

TEST_F(Queue, SessionConnectsOnlyWhenSomethingWaits)
{
    // Nothing queued: no connection, no login (no password command), nothing logged.
    peer->onOpen = quelvor::mailError(quelvor::err::MapiLoginFailure, u"535 nein"_s);
    // The scripted login failure would surface at once if this session connected, so passing
    // quietly is itself part of the check.
    auto idle = session();
    idle->open();
    idle->close();
    EXPECT_EQ(peer->opens, 0);
    EXPECT_EQ(peer->closes, 0);
    EXPECT_TRUE(readLines(logPath).isEmpty());

    // Something waits: the login is tried at sign-on and its refusal raised.
    queueWhileAway({message(1)});
    // Has to be set again, because queueWhileAway() replaces the script for opening and clears it
    // at its end.
    peer->onOpen = quelvor::mailError(quelvor::err::MapiLoginFailure, u"535 nein"_s);
    // Queueing has already tried to open the peer, so the check is against the count at this point
    // and not against zero.
    const int before = peer->opens;
    EXPECT_EQ(errorOf([&] { session()->open(); }).number(), quelvor::err::MapiLoginFailure);
    EXPECT_EQ(peer->opens, before + 1);
    EXPECT_EQ(waiting().size(), 1);
    // Put back in the log, not refused: the message remains queued although the session failed
    // with an error.
    EXPECT_TRUE(readLines(logPath).last().contains(u"result=zurückgestellt, Fehler 32003: "_s))
        << qPrintable(readLines(logPath).last());
    // An absent peer is no error.
    peer->onOpen = temporaryError();
    // The call passes when it does not throw; an exception here would fail the test.
    session()->open();
}

TEST_F(Queue, WhatThePeerTookGoesIntoTheSentFolderSeen)
{
    const QString sent = dir.file(u"Gesendet"_s);
    auto s = session(sent);
    s->open();
    s->submit(Anna, message(1));
    s->close();
    const QStringList copies = entries(sent + u"/cur"_s);
    ASSERT_EQ(copies.size(), 1);
    // Filed as seen, since the user need not be told about mail they sent themselves.
    EXPECT_TRUE(copies[0].endsWith(u":2,S"_s));
    // Exactly what the peer got, but LF line ends and no envelope lines.
    EXPECT_EQ(readAll(sent + u"/cur/"_s + copies[0]).replace('\n', "\r\n"), peer->messages[0]);
    EXPECT_EQ(waiting(), QStringList());
}

TEST_F(Queue, FailedCopyAfterTheAcceptanceSaysTheMessageWentOutAndNeverSendsItAgain)
{
    const QString sent = dir.file(u"Gesendet"_s);
    auto s = session(sent);
    s->open();
    // The sent folder's cur/ turns into a file under the running session.
    ASSERT_TRUE(QDir(sent).rmdir(u"cur"_s));
    // The folder was in order at open(), so the failure shows up when the copy is filed, after the
    // peer has accepted the message.
    dir.write(u"Gesendet/cur"_s, "");
    // Does not throw: the message is on its way, and the missing copy is kept for the report at
    // close().
    s->submit(Anna, message(1));
    EXPECT_EQ(peer->messages.size(), 1);
    // Left in the queue, the message would go out a second time at the next sign-on, which is
    // worse than a missing copy.
    EXPECT_EQ(waiting(), QStringList());
    const Error e = errorOf([&] { s->close(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Gesendet "_s + sent)) << qPrintable(e.description());
    EXPECT_TRUE(e.description().contains(u"die Nachricht selbst ist gesendet (250 OK)"_s))
        << qPrintable(e.description());
    auto next = session();
    next->open();
    next->close();
    // Still one attempt after a further session, so the message was taken off the queue for good.
    EXPECT_EQ(peer->attempts.size(), 1);
}

TEST_F(Queue, CopyIsFiledBeforeTheMessageLeavesTheQueue)
{
    const QString sent = dir.file(u"Gesendet"_s);
    auto s = session(sent);
    s->open();
    // Once the peer has the message, the queue cannot let go of it: new/ is no folder.
    peer->onSubmit = [this] {
        // Runs inside the peer's submission, between the acceptance and the removal from the
        // queue. The file keeps existing under new.weg, but its path in new/ is no longer valid.
        ASSERT_TRUE(QDir(outbox).rename(u"new"_s, u"new.weg"_s));
        dir.write(u"Postausgang/new"_s, "");
    };
    // Unlike a failed copy, this is raised by submit() itself and not at close(): a sent message
    // that remains queued could go out twice, and the text tells the user that it has been sent.
    const Error e = errorOf([&] { s->submit(Anna, message(1)); });
    EXPECT_TRUE(e.description().contains(u"ist gesendet (250 OK)"_s))
        << qPrintable(e.description());
    // The copy is there all the same.
    EXPECT_EQ(entries(sent + u"/cur"_s).size(), 1);
}

TEST_F(Queue, FilesThatAreNoQueuedMessagesStay)
{
    // Creates the Maildir folders before any session, so that the foreign entries can be put into
    // new/.
    MailQueue(outbox).open(clock.now());
    // A message of the plain outbox, a FIFO, a link and a folder in new/.
    dir.write(u"Postausgang/new/outbox-message"_s, "From: a@example.org\nTo: b@example.org\n\nx\n");
    // Opening a FIFO to read normally waits for a writer, so a queue that opened any entry it
    // found would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(outbox + u"/new/fifo"_s).constData(), 0600), 0);
    // The relative target resolves within new/. The queue must pass over the link even though a
    // readable message lies behind it.
    ASSERT_EQ(::symlink("outbox-message", QFile::encodeName(outbox + u"/new/link"_s).constData()),
              0);
    ASSERT_TRUE(QDir().mkpath(outbox + u"/new/folder"_s));
    auto s = session();
    s->open();
    s->submit(Anna, message(1));
    s->close();
    EXPECT_EQ(peer->messages.size(), 1);
    // The folder is missing from this list because entries() shows no folders; that the submission
    // passed by it is what counts. The three others are all still there.
    EXPECT_EQ(waiting(), (QStringList{u"fifo"_s, u"link"_s, u"outbox-message"_s}));
    // For the queue nothing is waiting, since a file without envelope lines on top is not one of
    // its messages. A plain outbox and a queue can thus share a folder.
    EXPECT_TRUE(MailQueue(outbox).waiting().isEmpty());
}

TEST_F(Queue, DamagedQueuedMessageIsFiledFlaggedAndReported)
{
    // The file below has an envelope sender but no envelope recipient: it is recognised as queued,
    // yet it cannot be sent to anyone.
    MailQueue(outbox).open(clock.now());
    dir.write(u"Postausgang/new/1.damaged.host"_s,
              "X-Quelvor-Envelope-From: <a@example.org>\nFrom: a@example.org\n\nx\n");
    auto s = session();
    s->open();
    const Error e = errorOf([&] { s->close(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"kein Empfänger"_s)) << qPrintable(e.description());
    // The To header is not used as a substitute, and the peer is never asked.
    EXPECT_TRUE(peer->attempts.isEmpty());
    // Filed like a refused message, so the damage is reported once and not at each sign-on.
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList{u"1.damaged.host:2,F"_s});
}

TEST_F(Queue, EnvelopeComesBackAsItWasQueued)
{
    // Addresses that are hard to store between "<" and ">" in a header line: a quoted part with a
    // blank, letters outside ASCII, a ">" inside quotes that must not end the address, and an
    // address literal in brackets.
    const Envelope odd{u"\"Büro Nord\"@example.org"_s,
                       {u"jörg@bücher.example"_s, u"\"a>b\"@example.org"_s, u"c@[192.0.2.1]"_s}};
    queueWhileAway({message(1)}, odd);
    auto s = session();
    s->open();
    s->close();
    ASSERT_EQ(peer->envelopes.size(), 1);
    EXPECT_EQ(peer->envelopes[0].sender, odd.sender);
    // Order and number of the recipients are compared too, not just their spelling.
    EXPECT_EQ(peer->envelopes[0].recipients, odd.recipients);
}

TEST_F(Queue, MessageHeldByAnotherDeliveryIsSkippedAndTakenOverWhenThatOneDies)
{
    queueWhileAway({message(1), message(2)});
    const QString held = outbox + u"/new/"_s + waiting()[0];

    // A delivery in another process holds the first message, and is killed while it does.
    int ready[2];
    // The pipe tells the parent when the lock is held. Without it the session could run first and
    // send both messages.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened after the fork, so the lock belongs to the child alone and ends with it. Sharing
        // a descriptor with the parent would keep the lock alive beyond the child's death.
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    // Blocks until the child has written its byte, which it does after flock() has returned.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    auto s = session();
    s->open();
    s->close();
    // The held message is passed over without waiting and without an error, and the one behind it
    // still goes.
    EXPECT_EQ(subjects(peer->messages), QList<QByteArray>{"Nummer 2"});
    EXPECT_EQ(waiting().size(), 1);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The kernel drops a flock() when the process holding it dies, and waitpid() has made sure of
    // that before this session starts. No stale lock has to be cleaned up.
    auto next = session();
    next->open();
    next->close();
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 2", "Nummer 1"}));
    EXPECT_EQ(waiting(), QStringList());
}

TEST_F(Queue, MessageAnotherDeliveryFinishedIsNotSentAgain)
{
    queueWhileAway({message(1)});
    MailQueue queue(outbox);
    const QString name = queue.waiting()[0];
    // The queue names a message with its subfolder in front, since messages may lie in cur/ as
    // well as in new/.
    EXPECT_EQ(name, queuedName(0));
    // Found in new/ by two deliveries; the first takes it and is done before the second claims.
    auto first = queue.claim(name);
    ASSERT_TRUE(first);
    // The lock also works between two claims within one process, because each opens the file for
    // itself.
    EXPECT_FALSE(queue.claim(name)); // held
    queue.delivered(*first);
    // Gives up the lock. What refuses the next claim is therefore the missing file and no longer
    // the lock.
    first.reset();
    EXPECT_FALSE(queue.claim(name)); // gone
}

TEST_F(Queue, MessagesAMailProgramMovedToCurStillGoEachOnce)
{
    queueWhileAway({message(1), message(2), message(3), message(4), message(5)});
    // Kept before the moves, since waiting() sees new/ alone.
    const QStringList queued = waiting();
    const auto move = [this](const QString& from, const QString& to) {
        ASSERT_TRUE(QFile::rename(outbox + u"/new/"_s + from, outbox + u"/cur/"_s + to));
    };
    // Seen in a reader; moved by an IMAP server without flags; trashed by the user; and one
    // the queue refused earlier.
    move(queued[0], queued[0] + u":2,S"_s);
    // Moved without any flags, so the name has no ":2," part at all and must be accepted like
    // this.
    move(queued[1], queued[1]);
    move(queued[3], queued[3] + u":2,ST"_s);
    move(queued[4], queued[4] + u":2,F"_s);
    auto s = session();
    s->open();
    s->close();
    // Message 1 with S and message 2 without flags go out from cur/, message 3 from new/. T for
    // trashed means the user no longer wants 4 sent, and F marks 5 as refused.
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 2", "Nummer 3"}));
    EXPECT_EQ(waiting(), QStringList());
    // The two that were not sent keep their names and flags.
    EXPECT_EQ(entries(outbox + u"/cur"_s),
              (QStringList{queued[3] + u":2,ST"_s, queued[4] + u":2,F"_s}));
    auto next = session();
    next->open();
    next->close();
    EXPECT_EQ(peer->attempts.size(), 3);
}

TEST_F(Queue, RefusedMessageFromCurKeepsItsFlagsAndGainsF)
{
    queueWhileAway({message(1)});
    const QString file = waiting()[0];
    // As if a mail reader had shown the message before the queue could send it.
    ASSERT_TRUE(QFile::rename(outbox + u"/new/"_s + file, outbox + u"/cur/"_s + file + u":2,S"_s));
    peer->outcomes = {quelvor::mailError(quelvor::err::MapiUnknownRecipient, u"550 nein"_s)};
    auto s = session();
    s->open();
    EXPECT_EQ(errorOf([&] { s->close(); }).number(), quelvor::err::MapiUnknownRecipient);
    // F is added to the S that was there and placed before it, as Maildir flags are kept in
    // alphabetical order. Appending it would give ":2,SF".
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList{file + u":2,FS"_s});
}

TEST_F(Queue, FileLargerThanTheQueueHoldsIsDamagedButKeepsItsEnvelopeForTheLog)
{
    queueWhileAway({message(1)});
    // The envelope lines take 132 bytes and the message with LF ends 72, so the file has 204 and
    // is just over the limit of 200. The envelope lies within the first 200 bytes and can still be
    // read.
    const MailQueue small(outbox, 200);
    const auto claim = small.claim(queuedName(0));
    // The claim succeeds in spite of the size: the caller needs it to log the message and file it
    // away, and learns of the problem through damage().
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim->damage().contains(u"größer"_s)) << qPrintable(claim->damage());
    EXPECT_EQ(claim->envelope().sender, Anna.sender);
    EXPECT_EQ(claim->envelope().recipients, Anna.recipients);
}

TEST_F(Queue, MessageLargerThanTheQueueHoldsIsRefusedBeforeAnythingIsQueued)
{
    MailQueue small(outbox, 1000);
    small.open(clock.now());
    // 2000 bytes against a limit of 1000. Refusing at this point matters because the queue would
    // treat such a file as damaged when it came to send it, long after the caller believed it
    // accepted.
    const Error e = errorOf([&] { small.enqueue(Anna, QByteArray(2000, 'x'), clock.now()); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"nicht eingereiht"_s)) << qPrintable(e.description());
    EXPECT_EQ(waiting(), QStringList());
    // The size is checked before anything is filed, so no partial file is left in tmp/ either.
    EXPECT_EQ(entries(outbox + u"/tmp"_s), QStringList());
}

} // namespace
