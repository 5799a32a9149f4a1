// Peak memory of a whole run over a job file of 200,000 items into a Maildir outbox, the
// pause injected away. Exits 1 when the peak reaches 30 MB.
#include "BenchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string job = quelvor::bench::makeJobFile(0, 200000);
    // tmpfs when there is one: the figure is about memory, not about the disk's fsync.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir outbox(base + QStringLiteral("/quelvor-bench-XXXXXX"));
    const int64_t items = quelvor::bench::runIntoOutbox(job, outbox.path());
    const double peakMb = quelvor::bench::peakMemoryMb();
    std::printf("items: %lld, job file: %.1f MB, peak memory: %.1f MB (limit 30 MB)\n",
                static_cast<long long>(items), double(quelvor::bench::fileSize(job)) / 1e6, peakMb);
    return peakMb < 30.0 && items == 200000 ? 0 : 1;
}
