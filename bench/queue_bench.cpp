// The cost of one item through the queue (queued, then delivered to a peer that takes
// everything at once) with an empty new/ and with 20,000 plain outbox files beside it, which
// a delivery pass must not read again for every item; and a session with nothing queued.
#include "platform/mailsystem/store/MailQueue.h"
#include "platform/mailsystem/transports/QueueTransport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::transports::QueueFolders;
using quelvor::mailsystem::transports::QueueTransport;
using quelvor::mailsystem::transports::Transport;

namespace {

class Now : public quelvor::Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class TakesEverything : public Transport
{
public:
    void open() override {}
    QString submit(const Envelope&, const QByteArray&) override { return u"250 OK"_s; }
    void close() override {}
};

const QByteArray Message = "From: quelvor@example.org\r\nTo: anna@example.org\r\n"
                           "Subject: Bestand\r\n\r\nLager 3 ist gez=C3=A4hlt.\r\n";

// An outbox with that many messages of the plain outbox in new/, as an earlier version of
// the program left them; false when it cannot be written.
bool oldOutbox(const QString& outbox, qint64 files, const quelvor::Clock& clock)
{
    quelvor::mailsystem::store::MailQueue(outbox).open(clock.now());
    for (qint64 i = 0; i < files; ++i) {
        QFile f(outbox + u"/new/1700000000.M"_s + QString::number(i) + u"P1.host"_s);
        if (!f.open(QIODevice::WriteOnly) || f.write("From: a@example.org\nTo: b@example.org\n"
                                                     "Subject: alt\n\nText\n") < 0)
            return false;
    }
    return true;
}

void BM_ItemThroughTheQueue(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString outbox = dir.filePath(u"Postausgang"_s);
    Now clock;
    if (!oldOutbox(outbox, state.range(0), clock)) {
        state.SkipWithError("cannot write the old outbox");
        return;
    }
    QueueTransport queue(std::make_unique<TakesEverything>(),
                         QueueFolders{u"smtp"_s, outbox, QString()}, nullptr, clock);
    queue.open();
    const Envelope envelope{u"quelvor@example.org"_s, {u"anna@example.org"_s}};
    for (auto _ : state)
        queue.submit(envelope, Message);
    queue.close();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ItemThroughTheQueue)
    ->ArgName("old_files")
    ->Arg(0)
    ->Arg(20000)
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole session with nothing queued: sign-on and sign-off, each looking into the folder once.
void BM_IdleSession(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString outbox = dir.filePath(u"Postausgang"_s);
    Now clock;
    if (!oldOutbox(outbox, state.range(0), clock)) {
        state.SkipWithError("cannot write the old outbox");
        return;
    }
    for (auto _ : state) {
        QueueTransport queue(std::make_unique<TakesEverything>(),
                             QueueFolders{u"smtp"_s, outbox, QString()}, nullptr, clock);
        queue.open();
        queue.close();
    }
}

BENCHMARK(BM_IdleSession)
    ->ArgName("old_files")
    ->Arg(0)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
