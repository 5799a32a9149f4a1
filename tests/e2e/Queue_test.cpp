// The real program with the outbox as a queue in front of a real SMTP server on loopback,
// which the tests take away and bring back on a fixed port: nothing lost while it is away,
// each message delivered once when it is back, refusals filed away, and no message sent
// twice by two deliveries at once or lost by a delivery killed at any moment.
#include "QueueSupport.h"
#include "support/Eventually.h"
#include "support/MessageHeaders.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray ThreeItems = "#AN#anna@example.org\r\n#CC#bernd@example.org\r\n#BT#Eins\r\n"
                              "#TX#Erster Text\r\n#SE#\r\n"
                              "#AN#clara@example.org\r\n#BT#Zwei\r\n#TX#Zweiter\r\n#SE#\r\n"
                              "#AN#dora@example.org; emil@example.org\r\n#BT#Drei\r\n"
                              "#TX#.\r\n..\r\n#SE#\r\n";

QString subjectOf(const QByteArray& message)
{
    return QString::fromUtf8(unfoldedHeader(message, "Subject").trimmed());
}

QStringList subjectsOf(const QList<CapturedMessage>& messages)
{
    QStringList subjects;
    for (const CapturedMessage& m : messages)
        subjects.append(subjectOf(m.data));
    return subjects;
}

class Warteschlange : public ::testing::Test
{
protected:
    void SetUp() override { settings(); }
    void settings(const QByteArray& extra = {})
    {
        folder.write(u"QUELVOR.INI"_s,
                     "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n"
                     "[Mailsystem]\r\nTransport=smtp\r\nServer=smtp://127.0.0.1:" +
                         QByteArray::number(port) +
                         "\r\nAbsender=quelvor@example.org\r\n"
                         "Warteschlange=1\r\nProtokoll=quelvor.log\r\n"
                         "Zeitlimit=20\r\n" +
                         extra);
    }
    // The server, back on the queue's port.
    void serve(SmtpServerOptions options = {})
    {
        options.port = port;
        server = std::make_unique<SmtpServer>(std::move(options));
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    // Queues the three items while the server is away.
    void queueThree()
    {
        folder.write(u"job.txt"_s, ThreeItems);
        const ProgramResult r = folder.run();
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        ASSERT_EQ(queued().size(), 3);
    }
    // n more queued messages, copies of one the program queued, each its own subject and id.
    QStringList queueCopies(int n, int first = 0)
    {
        if (templateMessage.isEmpty()) {
            folder.write(u"job.txt"_s,
                         "#AN#anna@example.org\r\n#BT#Vorlage\r\n#TX#Text\r\n#SE#\r\n");
            const ProgramResult r = folder.run();
            EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
            EXPECT_EQ(queued().size(), 1);
            templateMessage = readAll(queued().value(0));
            QFile::remove(queued().value(0));
        }
        const QByteArray messageId = unfoldedHeader(templateMessage, "Message-ID").trimmed();
        EXPECT_FALSE(messageId.isEmpty());
        QStringList subjects;
        for (int i = first; i < first + n; ++i) {
            const QByteArray id = "Nummer " + QByteArray::number(i);
            QByteArray copy = templateMessage;
            copy.replace("Subject: Vorlage", "Subject: " + id);
            copy.replace(messageId, "<kopie." + QByteArray::number(i) + "@example.org>");
            folder.write(u"Postausgang/tmp/c"_s + QString::number(i), copy);
            QFile::rename(folder.file(u"Postausgang/tmp/c"_s + QString::number(i)),
                          folder.file(u"Postausgang/new/1700000000."_s + QString::number(i) +
                                      u"_kopie.host"_s));
            subjects.append(QString::fromLatin1(id));
        }
        return subjects;
    }
    // runs deliveries, four at a time so that kills also fall among claims of each other,
    // each killed at a moment of its own; more copies are queued as the queue runs low.
    void killDeliveries(int runs, QStringList& all)
    {
        auto* random = QRandomGenerator::global();
        constexpr int AtOnce = 4;
        for (int run = 0; run < runs; run += AtOnce) {
            // Keep a few waiting, so each kill can fall into a delivery.
            if (queued().size() < 4 * AtOnce)
                all += queueCopies(6 * AtOnce, int(all.size()));
            RunOptions delivery;
            delivery.arguments = {u"-q"_s};
            std::vector<std::pair<int, std::unique_ptr<RunningProgram>>> lane;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < AtOnce; ++i)
                lane.emplace_back(random->bounded(5, 120) + int(clock.elapsed()),
                                  folder.start(delivery));
            std::sort(lane.begin(), lane.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [at, p] : lane) {
                const qint64 wait = at - clock.elapsed();
                if (wait > 0)
                    QThread::msleep(static_cast<unsigned long>(wait));
                p->kill();
            }
            for (auto& [at, p] : lane)
                p->finish();
        }
    }
    QStringList queued() const { return folder.outbox(); }
    QStringList refused() const
    {
        return QDir(folder.file(u"Postausgang/cur"_s)).entryList(QDir::Files, QDir::Name);
    }
    QStringList logLines() const { return readLines(folder.file(u"quelvor.log"_s)); }

    ProgramFolder folder;
    quint16 port = freePort();
    std::unique_ptr<SmtpServer> server;
    QByteArray templateMessage;
};

TEST_F(Warteschlange, NothingIsLostWhileTheServerIsAwayAndEachMessageGoesOnceWhenItIsBack)
{
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // One line at the end says that nothing went out, and why.
    const QString waitLine = u"3 Nachrichten warten in der Warteschlange "_s +
                             folder.file(u"Postausgang"_s) + u": Fehler 32023: "_s;
    EXPECT_TRUE(r.errors.startsWith(waitLine) && r.errors.count(u'\n') == 1 &&
                r.errors.contains(u"127.0.0.1"_s))
        << r.errors.toStdString();
    // The status lines are those of any run.
    EXPECT_EQ(r.lines.mid(2),
              (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"Senden Zwei"_s,
                           u"Senden Drei"_s, u"Fertig..."_s, u"Programm beenden..."_s}));
    ASSERT_EQ(queued().size(), 3);
    for (const QString& f : queued())
        EXPECT_FALSE(readAll(f).contains('\r')) << qPrintable(f);

    serve();
    const ProgramResult q = folder.run({u"-q"_s});
    EXPECT_EQ(q.exitCode, 0) << q.errors.toStdString();
    EXPECT_EQ(q.lines, QStringList()); // quiet, for cron
    EXPECT_EQ(q.errors, QString());
    const QList<CapturedMessage> received = server->messages();
    QStringList subjects = subjectsOf(received);
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{u"Drei"_s, u"Eins"_s, u"Zwei"_s}));
    EXPECT_EQ(server->sessions().size(), 1); // one connection for the whole queue
    EXPECT_EQ(queued(), QStringList());
    EXPECT_EQ(refused(), QStringList());
    for (const CapturedMessage& m : received) {
        EXPECT_FALSE(m.data.contains("X-Quelvor-Envelope")); // the envelope lines stay home
        EXPECT_EQ(m.mailFrom, u"quelvor@example.org"_s);
        if (subjectOf(m.data) == u"Eins"_s) {
            EXPECT_EQ(m.recipients, (QStringList{u"anna@example.org"_s, u"bernd@example.org"_s}));
        }
    }

    // Nothing left to send a second time.
    EXPECT_EQ(folder.run({u"--queue"_s}).exitCode, 0);
    EXPECT_EQ(server->messages().size(), 3);

    // In the order of events: the first queued and tried (the server was away), the other two
    // queued and not tried, what waited at the end of that run, and three delivered.
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 8) << qPrintable(lines.join(u'\n'));
    for (int i : {0, 2, 3})
        EXPECT_TRUE(lines[i].contains(u" warteschlange from=<quelvor@example.org> "_s))
            << qPrintable(lines[i]);
    EXPECT_TRUE(lines[1].contains(u" smtp from=<quelvor@example.org> "
                                  u"to=<anna@example.org>,<bernd@example.org> "_s) &&
                lines[1].contains(u" result=zurückgestellt, Fehler 32023: "_s))
        << qPrintable(lines[1]);
    EXPECT_TRUE(lines[4].contains(u" result="_s + waitLine)) << qPrintable(lines[4]);
    for (int i = 5; i < 8; ++i)
        EXPECT_TRUE(lines[i].contains(u" smtp "_s) &&
                    lines[i].endsWith(u"result=250 2.0.0 OK: queued"_s))
            << qPrintable(lines[i]);
}

TEST_F(Warteschlange, ServerThatSaysTryLaterKeepsTheMessageUntilTheNextDelivery)
{
    folder.write(u"job.txt"_s, "#AN#anna@example.org\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n");
    ASSERT_EQ(folder.run().exitCode, 0);
    SmtpServerOptions busy;
    busy.tempFailFirst = 1;
    serve(busy);

    const ProgramResult first = folder.run({u"-q"_s});
    EXPECT_EQ(first.exitCode, 75) << first.errors.toStdString();
    // A passing failure is no report, but one line says what waits.
    EXPECT_TRUE(first.errors.startsWith(u"1 Nachricht wartet in der Warteschlange "_s) &&
                first.errors.contains(u"451"_s) && first.errors.count(u'\n') == 1)
        << first.errors.toStdString();
    EXPECT_EQ(queued().size(), 1);
    EXPECT_TRUE(server->messages().isEmpty());
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].contains(u"result=zurückgestellt, Fehler "_s) &&
                lines[lines.size() - 2].contains(u"451"_s))
        << qPrintable(lines[lines.size() - 2]);
    EXPECT_TRUE(lines.last().contains(u"result=1 Nachricht wartet in der Warteschlange "_s))
        << qPrintable(lines.last());

    // A display that leads nowhere does not matter: the queue run never asks for one.
    const ProgramResult second = folder.run({u"-q"_s}, {u"DISPLAY=:987"_s});
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(subjectsOf(server->messages()), QStringList{u"Eins"_s});
    EXPECT_EQ(queued(), QStringList());
}

TEST_F(Warteschlange, RefusedRecipientIsReportedFiledFlaggedAndTheOthersStillGo)
{
    queueThree();
    SmtpServerOptions options;
    options.refuseRecipients = {u"clara@example.org"_s};
    serve(options);

    const ProgramResult q = folder.run({u"-q"_s});
    EXPECT_EQ(q.exitCode, 1);
    EXPECT_TRUE(
        q.errors.contains(u"Sub WarteschlangeSenden / Error: 32014, Zeile: MAPISession\n"_s))
        << q.errors.toStdString();
    EXPECT_TRUE(q.errors.contains(u"550"_s)) << q.errors.toStdString();
    QStringList subjects = subjectsOf(server->messages());
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{u"Drei"_s, u"Eins"_s}));
    EXPECT_EQ(queued(), QStringList());
    ASSERT_EQ(refused().size(), 1);
    const QList<MaildirMessage> filed = readMaildir(folder.file(u"Postausgang"_s));
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed[0].subdir, u"cur"_s);
    EXPECT_EQ(filed[0].flags, u"F"_s);
    EXPECT_EQ(filed[0].subject, u"Zwei"_s);
    EXPECT_TRUE(q.errors.contains(filed[0].key)) << q.errors.toStdString();
    EXPECT_TRUE(logLines().join(u'\n').contains(u"result=abgelehnt, Fehler 32014: "_s));

    // Never tried again by itself.
    const ProgramResult again = folder.run({u"-q"_s});
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(server->messages().size(), 2);
}

TEST_F(Warteschlange, RunWithTheServerThereSendsEachItemAsItGoes)
{
    SmtpServerOptions options;
    options.queueIds = true;
    serve(options);
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(subjectsOf(server->messages()), (QStringList{u"Eins"_s, u"Zwei"_s, u"Drei"_s}));
    EXPECT_EQ(queued(), QStringList());
    EXPECT_EQ(server->sessions().size(), 1);
    // Each item queued, then delivered, in that order.
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 6) << qPrintable(lines.join(u'\n'));
    for (int i = 0; i < 6; i += 2) {
        EXPECT_TRUE(lines[i].contains(u" warteschlange "_s)) << qPrintable(lines[i]);
        EXPECT_TRUE(lines[i + 1].contains(u" smtp "_s) &&
                    lines[i + 1].contains(u" result=250 2.0.0 Ok: queued as Q"_s))
            << qPrintable(lines[i + 1]);
    }
}

TEST_F(Warteschlange, RefusalDuringARunIsReportedAndTheRunGoesOn)
{
    SmtpServerOptions options;
    options.refuseRecipients = {u"anna@example.org"_s};
    serve(options);
    folder.write(u"job.txt"_s, ThreeItems);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    // Said when it happened, and reported at the end of the run.
    EXPECT_TRUE(r.errors.startsWith(u"abgelehnt, Fehler 32014: "_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32014, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"550"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.lines.contains(u"Senden Drei"_s));
    EXPECT_EQ(subjectsOf(server->messages()), (QStringList{u"Zwei"_s, u"Drei"_s}));
    ASSERT_EQ(refused().size(), 1);
    EXPECT_TRUE(r.errors.contains(refused()[0].section(u':', 0, 0))) << r.errors.toStdString();
    EXPECT_EQ(queued(), QStringList());
    EXPECT_TRUE(logLines().join(u'\n').contains(u"result=abgelehnt, Fehler 32014: "_s));

    // A second run queues nothing twice.
    folder.write(u"job.txt"_s, "#AN#clara@example.org\r\n#BT#Vier\r\n#TX#x\r\n#SE#\r\n");
    EXPECT_EQ(folder.run().exitCode, 0);
    EXPECT_EQ(subjectsOf(server->messages()), (QStringList{u"Zwei"_s, u"Drei"_s, u"Vier"_s}));
}

TEST_F(Warteschlange, EmptyQueueMakesNoConnectionAndRunsNoPasswordCommand)
{
    const QString marker = folder.file(u"befehl-lief"_s);
    const QString helper = folder.write(
        u"geheim.sh"_s, "#!/bin/sh\necho x >>'" + QFile::encodeName(marker) + "'\necho geheim\n");
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A login over STARTTLS whose password comes from the command.
    const auto loginServer = [this] {
        SmtpServerOptions options;
        options.tls = SmtpServerTls::StartTls;
        options.authUser = u"hans"_s;
        options.authPassword = u"geheim"_s;
        options.requireTlsForAuth = true;
        serve(options);
        const QString path = folder.write(
            u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailLogin=hans\r\nMailSend=1\r\n"
                              "[Mailsystem]\r\nTransport=smtp\r\nServer=smtp://127.0.0.1:" +
                                  QByteArray::number(port) +
                                  "\r\nZertifikate=" + QFile::encodeName(server->caBundle()) +
                                  "\r\nAbsender=quelvor@example.org\r\nWarteschlange=1\r\n"
                                  "Protokoll=quelvor.log\r\nZeitlimit=20\r\n"
                                  "PasswortBefehl=./geheim.sh\r\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    };
    loginServer();
    const ProgramResult q = folder.run({u"-q"_s});
    EXPECT_EQ(q.exitCode, 0) << q.errors.toStdString();
    EXPECT_EQ(q.errors, QString());
    EXPECT_EQ(server->sessions().size(), 0);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(logLines().isEmpty());

    // With something waiting the same settings connect, log in and deliver. The stopped
    // server keeps its certificate, which the settings name, for the run that queues.
    server->stop();
    queueCopies(1);
    QFile::remove(marker);
    loginServer();
    const ProgramResult second = folder.run({u"-q"_s});
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(server->messages().size(), 1);
    EXPECT_TRUE(QFile::exists(marker));
}

// A stop while the server takes a message: that delivery ends with its removal from the
// queue, even through a second signal, and what has not begun waits for the next run.
TEST_F(Warteschlange, StopSignalNeverCutsADelivery)
{
    queueThree();
    SmtpServerOptions slow;
    slow.delays = {u"EOD=3"_s};
    serve(slow);
    RunOptions options;
    options.arguments = {u"-q"_s};
    auto run = folder.start(options);
    ASSERT_TRUE(eventually([&] { return server->commands().contains(u"DATA"_s); }, 60000))
        << server->commands().join(u' ').toStdString();
    run->sendSignal(SIGTERM);
    QThread::msleep(300);
    run->sendSignal(SIGTERM);
    const ProgramResult r = run->finish();
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.errors.toStdString();
    EXPECT_EQ(server->messages().size(), 1);
    EXPECT_EQ(queued().size(), 2);

    serve();
    const ProgramResult rest = folder.run({u"-q"_s});
    EXPECT_EQ(rest.exitCode, 0) << rest.errors.toStdString();
    EXPECT_EQ(server->messages().size(), 2);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(Warteschlange, MessagesAMailProgramMovedToCurAreDeliveredOnce)
{
    queueThree();
    // What an IMAP server's read-write SELECT and then a reader do: into cur/, seen.
    for (const QString& f : queued())
        ASSERT_TRUE(QFile::rename(f, folder.file(u"Postausgang/cur/"_s) + QFileInfo(f).fileName() +
                                         u":2,S"_s));
    ASSERT_EQ(queued(), QStringList());
    serve();
    const ProgramResult q = folder.run({u"-q"_s});
    EXPECT_EQ(q.exitCode, 0) << q.errors.toStdString();
    QStringList subjects = subjectsOf(server->messages());
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{u"Drei"_s, u"Eins"_s, u"Zwei"_s}));
    EXPECT_EQ(refused(), QStringList());
    EXPECT_EQ(folder.run({u"-q"_s}).exitCode, 0);
    EXPECT_EQ(server->messages().size(), 3);
}

TEST_F(Warteschlange, OutboxTransportHasNoQueueToDeliver)
{
    folder.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\n[Mailsystem]\r\n"
                                   "Absender=quelvor@example.org\r\n");
    const ProgramResult q = folder.run({u"-q"_s});
    EXPECT_EQ(q.exitCode, 1);
    EXPECT_TRUE(q.errors.contains(u"Sub WarteschlangeSenden / Error: 32002, Zeile: Quelvor\n"_s))
        << q.errors.toStdString();
    EXPECT_TRUE(q.errors.contains(u"outbox"_s)) << q.errors.toStdString();
}

TEST_F(Warteschlange, TwoDeliveriesAtOnceSendEveryMessageExactlyOnce)
{
    const QStringList subjects = queueCopies(50);
    ASSERT_EQ(queued().size(), 50);
    serve();
    RunOptions one;
    one.arguments = {u"-q"_s};
    RunOptions other;
    other.arguments = {u"--queue"_s};
    const auto a = folder.start(one);
    const auto b = folder.start(other);
    const ProgramResult endA = a->finish();
    const ProgramResult endB = b->finish();
    // One may end while the other still holds messages: those wait, as far as it can tell.
    EXPECT_TRUE(endA.exitCode == 0 || endA.exitCode == 75)
        << endA.exitCode << endA.errors.toStdString();
    EXPECT_TRUE(endB.exitCode == 0 || endB.exitCode == 75)
        << endB.exitCode << endB.errors.toStdString();
    EXPECT_TRUE(endA.exitCode == 0 || endB.exitCode == 0);
    QStringList received = subjectsOf(server->messages());
    EXPECT_EQ(received.size(), 50);
    received.sort();
    QStringList expected = subjects;
    expected.sort();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(queued(), QStringList());
}

TEST_F(Warteschlange, DeliveriesKilledAtRandomMomentsLoseNothing)
{
    QStringList all = queueCopies(6);
    serve();
    killDeliveries(200, all);
    // Every message is either delivered or still waits.
    QSet<QString> delivered;
    for (const QString& s : subjectsOf(server->messages()))
        delivered.insert(s);
    QSet<QString> waiting;
    for (const QString& f : queued())
        waiting.insert(subjectOf(readAll(f)));
    for (const QString& s : std::as_const(all))
        EXPECT_TRUE(delivered.contains(s) || waiting.contains(s)) << qPrintable(s);
    EXPECT_EQ(refused(), QStringList());
    EXPECT_TRUE(QDir(folder.file(u"Postausgang/tmp"_s)).entryList(QDir::Files).isEmpty());

    // And the next delivery that may run to its end sends the rest.
    const ProgramResult q = folder.run({u"-q"_s});
    EXPECT_EQ(q.exitCode, 0) << q.errors.toStdString();
    delivered.clear();
    for (const QString& s : subjectsOf(server->messages()))
        delivered.insert(s);
    for (const QString& s : std::as_const(all))
        EXPECT_TRUE(delivered.contains(s)) << qPrintable(s);
    // A kill between the acceptance and the removal may send that one again; only that.
    const qsizetype twice = server->messages().size() - delivered.size();
    std::printf("%d messages, %lld sent twice after a kill at the wrong moment\n", int(all.size()),
                static_cast<long long>(twice));
}

TEST_F(Warteschlange, DeliveriesKilledAtRandomMomentsLeaveNoSentMessageWithoutItsCopy)
{
    settings("Gesendet=Gesendet\r\n");
    QStringList all = queueCopies(6);
    serve();
    killDeliveries(100, all);
    ASSERT_EQ(folder.run({u"-q"_s}).exitCode, 0);
    QSet<QString> copies;
    for (const MaildirMessage& m : readMaildir(folder.file(u"Gesendet"_s)))
        copies.insert(m.subject);
    for (const QString& s : subjectsOf(server->messages()))
        EXPECT_TRUE(copies.contains(s)) << qPrintable(s);
    EXPECT_EQ(queued(), QStringList());
}

} // namespace
