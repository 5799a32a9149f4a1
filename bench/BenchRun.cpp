/*
 * Generates job files and drives whole mail runs over them for benchmarks, with helpers for file
 * size and peak memory. Both public run functions go through run, which sets up a RunRig and
 * differs only in the transport factory and the outbox it is given. The job file is built once per
 * pair of sizes and reused by later calls.
 */
#include "BenchRun.h"

#include "platform/system/SystemClock.h"
#include "support/RunRig.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace quelvor::bench {

namespace {

class Discard : public mailsystem::transports::Transport
{
public:
    void open() override {}
    QString submit(const mailsystem::message::Envelope&, const QByteArray& message) override
    {
        bytes += message.size();
        return {};
    }
    void close() override {}
    qint64 bytes = 0;
};

// Counted by the pauses: every submitted item pauses once.
int64_t run(const std::string& jobFile, test::RunRig::Factory factory, const QString& outbox)
{
    system::pinLocalTimeZone(); // as the program does at start
    test::RunRig rig(QDir::tempPath(), std::move(factory));
    rig.status.keep = false;
    rig.settings.sInputDat = QString::fromStdString(jobFile);
    rig.mailsystem.outbox = outbox;
    rig.mailsystem.sender = u"bench@example.org"_s;
    rig.verarbeitung();
    // A run that reported an error ends the process, so no count from a failed run reaches the
    // caller.
    if (!rig.report().isEmpty()) {
        std::fprintf(stderr, "%s\n", rig.report().toUtf8().constData());
        std::exit(1);
    }
    return int64_t(rig.sleeper.pauses.size());
}

} // namespace

std::string makeJobFile(int64_t minBytes, int64_t items)
{
    const QString name =
        QDir::temp().filePath(u"quelvor-bench-%1-%2.txt"_s.arg(minBytes).arg(items));
    const std::string path = name.toStdString();
    struct stat st
    {
    };
    // A file of that name is taken as it is; both arguments are in the name, so different sizes do
    // not collide.
    if (::stat(path.c_str(), &st) == 0)
        return path;
    std::ofstream out(path + ".part", std::ios::binary);
    int64_t written = 0;
    // A nonzero items decides alone; otherwise whole items are added until minBytes is reached.
    // Items 1 to 9 take 180 bytes each, so minBytes 1000 gives six items and 1080 bytes.
    for (int64_t n = 1; items ? n <= items : written < minBytes; ++n) {
        // The literal breaks after \x9f because the "e" that follows would be read as another hex
        // digit.
        std::string item = "#AN#anna@example.org; bernd@example.org\r\n"
                           "#CC#clara@example.com\r\n"
                           "#BT#Auftrag " +
                           std::to_string(n) +
                           "\r\n"
                           "#TX#Guten Tag,\r\n"
                           "  anbei die Unterlagen zum Auftrag.  \r\n"
                           "\r\n"
                           "Mit freundlichen Gr\xc3\xbc\xc3\x9f"
                           "en\r\n"
                           "Das B\xc3\xbcro\r\n"
                           "#SE#\r\n";
        out << item;
        written += int64_t(item.size());
    }
    out.close();
    std::rename((path + ".part").c_str(), path.c_str());
    return path;
}

// A path that cannot be examined counts as 0, the same as an empty file.
int64_t fileSize(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

int64_t runDiscarding(const std::string& jobFile)
{
    return run(
        jobFile,
        [](const mailsystem::MailSystemSettings&, mailsystem::message::Login, const Clock&) {
            return std::make_unique<Discard>();
        },
        QString());
}

int64_t runIntoOutbox(const std::string& jobFile, const QString& outbox)
{
    return run(jobFile, {}, outbox);
}

double peakMemoryMb()
{
    // Linux gives ru_maxrss in KiB, so 51200 becomes 50.0. The peak never falls, so earlier work
    // in the process counts too.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace quelvor::bench
