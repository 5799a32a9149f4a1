// The queue flush: fills an outbox with N queued messages (untimed), then delivers them to
// an SMTP server in one session and prints the seconds the delivery took.
//   flush_run <smtp url> <outbox> <messages> [sent folder]
#include "core/Error.h"
#include "platform/mailsystem/store/MailQueue.h"
#include "platform/mailsystem/transports/QueueTransport.h"
#include "platform/mailsystem/transports/SmtpTransport.h"
#include "platform/system/SystemClock.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace quelvor::mailsystem;

// Queues one and the same message repeatedly through a MailQueue, then opens and closes a
// QueueTransport over the same folder. The folder links the two halves, so the queueing has to be
// finished before the clock starts. Nothing is submitted to the transport directly: its work is
// what already lies in the outbox.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: flush_run <smtp url> <outbox> <messages> [sent folder]\n");
        return 2;
    }
    quelvor::system::SystemClock clock;
    const QString outbox = QString::fromLocal8Bit(argv[2]);
    // atoi gives 0 for text that is not a number; the loop below then queues nothing and an empty
    // session is timed.
    const int count = std::atoi(argv[3]);
    QByteArray message = "From: quelvor@example.org\r\nTo: anna@example.net\r\n"
                         "Subject: Tagesbericht\r\n\r\n";
    for (int i = 0; i < 20; ++i)
        message += "Zeile " + QByteArray::number(i) +
                   ": Bestand gepr=C3=BCft, Lieferung folgt am n=C3=A4chsten Werktag.\r\n";
    const message::Envelope to{u"quelvor@example.org"_s, {u"anna@example.net"_s}};
    try {
        store::MailQueue queue(outbox);
        queue.open(clock.now());
        for (int i = 0; i < count; ++i)
            queue.enqueue(to, message, clock.now());
        transports::SmtpOptions options;
        options.server = QString::fromLocal8Bit(argv[1]);
        auto smtp = std::make_unique<transports::SmtpTransport>(std::move(options),
                                                                message::Login{u"?"_s, {}});
        // The SmtpTransport is built before this point, so the figure covers building the
        // QueueTransport, open() and close().
        const auto start = std::chrono::steady_clock::now();
        transports::QueueTransport flush(
            std::move(smtp),
            transports::QueueFolders{u"smtp"_s, outbox,
                                     argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString()},
            nullptr, clock);
        flush.open();
        flush.close();
        // The end time is taken while the arguments are evaluated, before printf writes anything.
        std::printf(
            "%.4f\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const quelvor::Error& e) {
        // An Error from queueing or from delivery ends here, so a failed run prints no seconds on
        // stdout.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
