#include "bench/BenchRun.h"

#include "app/StatusListe.h"
#include "mail/Verarbeitung.h"
#include "platform/mapi/MapiControls.h"
#include "platform/mapi/TransportFactory.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace quelvor::bench {

namespace {

class MemoryList : public ui::ListBox
{
public:
    int count() const override { return int(m_lines.size()); }
    void removeAt(int index) override { m_lines.removeAt(index); }
    void append(const QString& text) override { m_lines.append(text); }
    void repaintNow() override {}

private:
    QStringList m_lines;
};

class SystemTime : public ui::Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class NoPause : public ui::Sleeper
{
public:
    void sleepMs(qint32) override {}
};

class AbortBox : public ui::MessageBox
{
public:
    void show(const QString& text, int, const QString&, const QString&, qint32) override
    {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
};

class AbortEnd : public ui::ProgramEnd
{
public:
    void endNow(int status) override { std::exit(status); }
};

class Discard : public mapi::Transport
{
public:
    void open() override {}
    void submit(const mapi::Envelope&, const QByteArray& message) override
    {
        bytes += message.size();
    }
    void close() override {}
    qint64 bytes = 0;
};

int64_t run(const std::string& jobFile, mapi::MailSystem::TransportFactory factory,
            const QString& outbox)
{
    MemoryList list;
    SystemTime clock;
    Einstellungen e;
    e.sInputDat = QString::fromStdString(jobFile);
    e.sMailUser = u"?"_s;
    e.bMailDialog = 0;
    e.mailsystem.outbox = outbox;
    e.mailsystem.sender = u"bench@example.org"_s;
    mapi::MailSystem system(std::move(factory));
    system.configure(e.mailsystem);
    mapi::MapiSession sess(system);
    mapi::MapiMessages mess(system);
    NoPause pause;
    AbortBox box;
    AbortEnd end;
    int64_t items = 0;
    // Counted through the status lines of the run.
    struct Counter : ui::LineSink
    {
        int64_t* n;
        void writeLine(const QString& line) override
        {
            if (line.contains(u" - Senden "_s))
                ++*n;
        }
    } counter;
    counter.n = &items;
    StatusListe counted(list, clock, &counter);
    Lauf countedRun{counted, e, sess, mess, pause, box, end, QDir::tempPath()};
    Verarbeitung(countedRun);
    return items;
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
    if (::stat(path.c_str(), &st) == 0)
        return path;
    std::ofstream out(path + ".part", std::ios::binary);
    int64_t written = 0;
    for (int64_t n = 1; items ? n <= items : written < minBytes; ++n) {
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
        [](const mapi::MailSystemSettings&, const mapi::Login&) {
            return std::make_unique<Discard>();
        },
        QString());
}

int64_t runIntoOutbox(const std::string& jobFile, const QString& outbox)
{
    return run(jobFile, mapi::makeTransport, outbox);
}

} // namespace quelvor::bench
