// A whole run of the real controls over a job file into a Maildir outbox, the pause
// injected away: the Quelvor side of the outbox comparison.
//   outbox_run make <items>      writes a job file, prints its path
//   outbox_run <job file> <folder>
#include "BenchRun.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: outbox_run make <items> | outbox_run <job file> <folder>\n");
        return 2;
    }
    if (std::strcmp(argv[1], "make") == 0) {
        std::printf("%s\n", quelvor::bench::makeJobFile(0, std::atoll(argv[2])).c_str());
        return 0;
    }
    return quelvor::bench::runIntoOutbox(argv[1], QString::fromLocal8Bit(argv[2])) > 0 ? 0 : 1;
}
