// The 100,000-contact company book (BookMaker) loaded by Quelvor, the name index built and
// one name resolved, beside a plain baseline on the same file: read it whole, split it at
// line breaks and fill a QHash from each FN to the EMAIL after it, then look the name up.
// Paired repetitions: each round runs both in turn, so a machine that changes speed moves
// both alike. Prints min/median/max of the seconds and of the ratio.
//   book_compare [repetitions] [contacts]
//   book_compare peak quelvor|qhash [contacts]   the peak memory of one load, in MB
#include "BookMaker.h"
#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/NameResolver.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace quelvor;

namespace {

size_t quelvorLoad(const QString& path, const QString& name)
{
    const mailsystem::addressbook::NameResolver resolver(
        mailsystem::addressbook::AddressBook::load(path));
    return size_t(resolver.resolve(name, nullptr).address.size());
}

size_t hashLoad(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray bytes = file.readAll();
    QHash<QString, QString> book;
    QString fullName;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = lf ? lf : end;
        QByteArrayView line(p, lineEnd - p);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("FN:")) {
            fullName = QString::fromUtf8(line.sliced(3));
        } else if (line.startsWith("EMAIL")) {
            if (const qsizetype colon = line.indexOf(':'); colon > 0)
                book.insert(fullName, QString::fromUtf8(line.sliced(colon + 1)));
        }
        p = lineEnd + 1;
    }
    return size_t(book.value(name).size());
}

double seconds(size_t (*load)(const QString&, const QString&), const QString& path,
               const QString& name)
{
    const auto start = std::chrono::steady_clock::now();
    if (load(path, name) == 0)
        std::abort(); // the name must resolve in both
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread
{
    std::vector<double> v;
    void print(const char* label, const char* unit) const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        std::printf("  %-32s %9.3f %9.3f %9.3f %s\n", label, s.front(), s[s.size() / 2], s.back(),
                    unit);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const bool peak = argc > 2 && std::strcmp(argv[1], "peak") == 0;
    const int reps = !peak && argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int contacts = argc > (peak ? 3 : 2) ? std::atoi(argv[peak ? 3 : 2]) : 100000;
    const bench::Book book = bench::makeBook(contacts);
    const QString path = QString::fromStdString(book.path);
    const QString name = book.fullNames[contacts / 2];
    if (peak) {
        // The generated names stay out of the figure: only what the load adds counts.
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        seconds(std::strcmp(argv[2], "qhash") == 0 ? hashLoad : quelvorLoad, path, name);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        std::printf("%.1f MB peak, %.1f MB of it for the load\n", double(after.ru_maxrss) / 1024,
                    double(after.ru_maxrss - before.ru_maxrss) / 1024);
        return 0;
    }
    Spread q, h, ratio;
    for (int r = 0; r < reps; ++r) {
        // The order alternates, so neither always runs on a warmer cache.
        double tq, th;
        if (r % 2 == 0) {
            tq = seconds(quelvorLoad, path, name);
            th = seconds(hashLoad, path, name);
        } else {
            th = seconds(hashLoad, path, name);
            tq = seconds(quelvorLoad, path, name);
        }
        q.v.push_back(tq);
        h.v.push_back(th);
        ratio.v.push_back(tq / th);
    }
    std::printf("book of %d contacts, load and one name, %d paired rounds: min median max\n",
                contacts, reps);
    q.print("Quelvor book, index, resolve", "s (goal <= 0.25)");
    h.print("read, line split, QHash", "s");
    ratio.print("Quelvor / QHash", "x");
    return 0;
}
