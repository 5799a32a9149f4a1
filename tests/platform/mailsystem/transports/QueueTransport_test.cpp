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

QByteArray message(int n)
{
    return "From: quelvor@example.org\r\nTo: b@example.org\r\nSubject: Nummer " +
           QByteArray::number(n) + "\r\n\r\nText " + QByteArray::number(n) + "\r\n.\r\n";
}

const Envelope Anna{u"quelvor@example.org"_s, {u"anna@example.org"_s, u"bernd@example.org"_s}};

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

class Queue : public testing::Test
{
protected:
    std::unique_ptr<QueueTransport> session(const QString& sentFolder = {})
    {
        return std::make_unique<QueueTransport>(
            std::make_unique<quelvor::test::FakePeer>(peer),
            quelvor::mailsystem::transports::QueueFolders{u"smtp"_s, outbox, sentFolder}, log.get(),
            clock);
    }
    // Queues the messages in a session whose peer is away.
    void queueWhileAway(const QList<QByteArray>& messages, const Envelope& envelope = Anna)
    {
        peer->onOpen = temporaryError(u"Verbindung abgelehnt"_s);
        auto s = session();
        s->open();
        for (const QByteArray& m : messages)
            s->submit(envelope, m);
        s->close();
        peer->onOpen.reset();
    }
    QStringList waiting() const { return entries(outbox + u"/new"_s); }
    // The subject of each message, without the blank after the colon.
    static QList<QByteArray> subjects(const QList<QByteArray>& messages)
    {
        QList<QByteArray> result;
        for (const QByteArray& m : messages)
            result.append(quelvor::test::unfoldedHeader(m, "Subject").trimmed());
        return result;
    }

    quelvor::test::TempDir dir;
    quelvor::test::FixedClock clock{QDateTime::currentDateTime()};
    std::shared_ptr<PeerScript> peer = std::make_shared<PeerScript>();
    QString outbox = dir.file(u"Postausgang"_s);
    QString logPath = dir.file(u"protokoll.log"_s);
    std::unique_ptr<MailLog> log = std::make_unique<MailLog>(logPath, clock);
};

TEST_F(Queue, SubmissionGoesOutAtOnceAndLeavesNothingBehind)
{
    auto s = session();
    s->open();
    const QString receipt = s->submit(Anna, message(1));
    s->close();
    ASSERT_EQ(peer->messages.size(), 1);
    // The peer gets the wire form exactly as composed, and the envelope, not the headers.
    EXPECT_EQ(peer->messages[0], message(1));
    EXPECT_EQ(peer->envelopes[0].sender, Anna.sender);
    EXPECT_EQ(peer->envelopes[0].recipients, Anna.recipients);
    EXPECT_FALSE(receipt.isEmpty());
    EXPECT_EQ(waiting(), QStringList());
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList());
    EXPECT_EQ(entries(outbox + u"/tmp"_s), QStringList());
    EXPECT_EQ(peer->opens, 1);
    EXPECT_EQ(peer->closes, 1);
}

TEST_F(Queue, PeerAwayQueuesWithoutAnErrorAndALaterSessionDeliversOldestFirst)
{
    queueWhileAway({message(1), message(2), message(3)});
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
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 2", "Nummer 3"}));
    EXPECT_EQ(peer->messages[1], message(2));
    EXPECT_EQ(waiting(), QStringList());
    s->close();
}

TEST_F(Queue, PeerStillAwayAtSignOnLogsWhyTheOldestWaits)
{
    queueWhileAway({message(1), message(2)});
    EXPECT_TRUE(readLines(logPath).isEmpty()); // nothing waited when those sessions began
    peer->onOpen = temporaryError(u"Verbindung abgelehnt"_s);
    auto s = session();
    s->open();
    s->close();
    const QStringList lines = readLines(logPath);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(u" size="_s + QString::number(message(1).size()) +
                                  u" result=zurückgestellt, Fehler 32023: "_s))
        << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].contains(u"Verbindung abgelehnt"_s)) << qPrintable(lines[0]);
    EXPECT_EQ(waiting().size(), 2);
}

TEST_F(Queue, TemporaryFailureKeepsTheMessageAndStopsDeliveryForTheSession)
{
    queueWhileAway({message(1), message(2)});
    peer->outcomes = {temporaryError()};
    auto s = session();
    s->open();
    EXPECT_EQ(peer->attempts.size(), 1); // the second is not tried against a busy peer
    EXPECT_EQ(waiting().size(), 2);
    // The session goes on queueing, quietly.
    s->submit(Anna, message(3));
    s->close();
    EXPECT_EQ(peer->attempts.size(), 1);
    EXPECT_EQ(waiting().size(), 3);
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList());

    // The next session sends all three, each once.
    auto next = session();
    next->open();
    next->close();
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 2", "Nummer 3"}));
    EXPECT_EQ(waiting(), QStringList());
    const QStringList lines = readLines(logPath);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(u" smtp from=<quelvor@example.org> "
                                  u"to=<anna@example.org>,<bernd@example.org> size="_s +
                                  QString::number(message(1).size()) +
                                  u" result=zurückgestellt, Fehler 32023: "_s))
        << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].endsWith(u" result=250 OK"_s)) << qPrintable(lines[1]);
}

TEST_F(Queue, RefusedMessageIsFiledFlaggedTheOthersStillGoAndTheRefusalIsRaised)
{
    queueWhileAway({message(1), message(2), message(3)});
    const QString refused = waiting()[1];
    peer->outcomes = {u"250 eins"_s,
                      quelvor::mailError(quelvor::err::MapiUnknownRecipient,
                                         u"550 5.1.1 <bernd@example.org>: User unknown"_s),
                      u"250 drei"_s};
    auto s = session();
    const Error e = errorOf([&] { s->open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiUnknownRecipient);
    EXPECT_FALSE(e.temporary());
    EXPECT_TRUE(e.description().contains(u"550 5.1.1"_s)) << qPrintable(e.description());
    EXPECT_TRUE(e.description().contains(refused)) << qPrintable(e.description());
    EXPECT_EQ(subjects(peer->messages), (QList<QByteArray>{"Nummer 1", "Nummer 3"}));
    EXPECT_EQ(waiting(), QStringList());
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList{refused + u":2,F"_s});
    // Never tried again by itself.
    auto next = session();
    next->open();
    next->close();
    EXPECT_EQ(peer->attempts.size(), 3);
    const QStringList lines = readLines(logPath);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(u"result=abgelehnt, Fehler 32014: "_s)) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].contains(u"550 5.1.1"_s)) << qPrintable(lines[1]);
}

TEST_F(Queue, RefusedLoginKeepsTheMessageQueuedAndIsRaised)
{
    queueWhileAway({message(1)});
    peer->outcomes = {quelvor::mailError(quelvor::err::MapiLoginFailure, u"535 5.7.8 nein"_s)};
    auto s = session();
    EXPECT_EQ(errorOf([&] { s->open(); }).number(), quelvor::err::MapiLoginFailure);
    EXPECT_EQ(waiting().size(), 1);
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList());
}

TEST_F(Queue, SignOnRaisesARefusedLoginButNotAnAbsentPeer)
{
    peer->onOpen = quelvor::mailError(quelvor::err::MapiLoginFailure, u"535 nein"_s);
    EXPECT_EQ(errorOf([&] { session()->open(); }).number(), quelvor::err::MapiLoginFailure);
    peer->onOpen = temporaryError();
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
    dir.write(u"Gesendet/cur"_s, "");
    const Error e = errorOf([&] { s->submit(Anna, message(1)); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Gesendet "_s + sent)) << qPrintable(e.description());
    EXPECT_TRUE(e.description().contains(u"die Nachricht selbst ist gesendet (250 OK)"_s))
        << qPrintable(e.description());
    EXPECT_EQ(peer->messages.size(), 1);
    EXPECT_EQ(waiting(), QStringList());
    s->close();
    EXPECT_EQ(peer->attempts.size(), 1);
}

TEST_F(Queue, FilesThatAreNoQueuedMessagesStay)
{
    MailQueue(outbox).open(clock.now());
    // A message of the plain outbox, a FIFO, a link and a folder in new/.
    dir.write(u"Postausgang/new/outbox-message"_s, "From: a@example.org\nTo: b@example.org\n\nx\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(outbox + u"/new/fifo"_s).constData(), 0600), 0);
    ASSERT_EQ(::symlink("outbox-message", QFile::encodeName(outbox + u"/new/link"_s).constData()),
              0);
    ASSERT_TRUE(QDir().mkpath(outbox + u"/new/folder"_s));
    auto s = session();
    s->open();
    s->submit(Anna, message(1));
    s->close();
    EXPECT_EQ(peer->messages.size(), 1);
    EXPECT_EQ(waiting(), (QStringList{u"fifo"_s, u"link"_s, u"outbox-message"_s}));
    EXPECT_TRUE(MailQueue(outbox).waiting().isEmpty());
}

TEST_F(Queue, DamagedQueuedMessageIsFiledFlaggedAndReported)
{
    MailQueue(outbox).open(clock.now());
    dir.write(u"Postausgang/new/1.damaged.host"_s,
              "X-Quelvor-Envelope-From: <a@example.org>\nFrom: a@example.org\n\nx\n");
    auto s = session();
    const Error e = errorOf([&] { s->open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"kein Empfänger"_s)) << qPrintable(e.description());
    EXPECT_TRUE(peer->attempts.isEmpty());
    EXPECT_EQ(entries(outbox + u"/cur"_s), QStringList{u"1.damaged.host:2,F"_s});
}

TEST_F(Queue, EnvelopeComesBackAsItWasQueued)
{
    const Envelope odd{u"\"Büro Nord\"@example.org"_s,
                       {u"jörg@bücher.example"_s, u"\"a>b\"@example.org"_s, u"c@[192.0.2.1]"_s}};
    queueWhileAway({message(1)}, odd);
    auto s = session();
    s->open();
    s->close();
    ASSERT_EQ(peer->envelopes.size(), 1);
    EXPECT_EQ(peer->envelopes[0].sender, odd.sender);
    EXPECT_EQ(peer->envelopes[0].recipients, odd.recipients);
}

TEST_F(Queue, MessageHeldByAnotherDeliveryIsSkippedAndTakenOverWhenThatOneDies)
{
    queueWhileAway({message(1), message(2)});
    const QString held = outbox + u"/new/"_s + waiting()[0];

    // A delivery in another process holds the first message, and is killed while it does.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    auto s = session();
    s->open();
    s->close();
    EXPECT_EQ(subjects(peer->messages), QList<QByteArray>{"Nummer 2"});
    EXPECT_EQ(waiting().size(), 1);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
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
    // Found in new/ by two deliveries; the first takes it and is done before the second claims.
    auto first = queue.claim(name);
    ASSERT_TRUE(first);
    EXPECT_FALSE(queue.claim(name)); // held
    queue.delivered(*first);
    first.reset();
    EXPECT_FALSE(queue.claim(name)); // gone
}

} // namespace
