// Name resolution per recipient in company directories of 10, 1,000 and 100,000 contacts:
// an exact name, the same in upper case, a unique part of it and an unknown name, beside a
// plain QHash lookup of the same exact names in the same run; and the time to load each
// book (read the file and index it).
#include "BookMaker.h"
#include "core/Error.h"
#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/NameResolver.h"

#include <QCoreApplication>
#include <QHash>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quelvor;

namespace {

enum class Kind
{
    Exact,
    IgnoringCase,
    Partial,
    Unknown
};

struct Fixture
{
    bench::Book book;
    std::unique_ptr<mailsystem::addressbook::NameResolver> resolver;
    QStringList names[4];
    QHash<QString, mailsystem::message::Mailbox> hash;
};

// Names spread over the whole book; only those that resolve to the contact they were made
// from are kept, so every figure is for a name with one answer.
const Fixture& fixture(int contacts)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[contacts];
    if (f)
        return *f;
    f = std::make_unique<Fixture>();
    f->book = bench::makeBook(contacts);
    f->resolver = std::make_unique<mailsystem::addressbook::NameResolver>(
        mailsystem::addressbook::AddressBook::load(QString::fromStdString(f->book.path)));
    const int step = std::max(1, contacts / 1000);
    auto keepIfUnique = [&](Kind kind, const QString& name, const QString& address) {
        try {
            if (f->resolver->resolve(name, nullptr).address == address)
                f->names[int(kind)].append(name);
        } catch (const Error&) {
        }
    };
    for (int i = 0; i < contacts; i += step) {
        const QString& full = f->book.fullNames[i];
        const QString& address = f->book.addresses[i];
        f->hash.insert(full, mailsystem::message::Mailbox{full, address});
        keepIfUnique(Kind::Exact, full, address);
        keepIfUnique(Kind::IgnoringCase, full.toUpper(), address);
        keepIfUnique(Kind::Partial, full.mid(1, full.size() - 2).toLower(), address);
        f->names[int(Kind::Unknown)].append(u"Unbekannt Nummer %1"_s.arg(i));
    }
    return *f;
}

void BM_Resolve(benchmark::State& state, Kind kind)
{
    const Fixture& f = fixture(int(state.range(0)));
    const QStringList& names = f.names[int(kind)];
    if (names.isEmpty()) {
        state.SkipWithError("no name of this kind resolves uniquely");
        return;
    }
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& name = names[i++ % names.size()];
        try {
            benchmark::DoNotOptimize(f.resolver->resolve(name, nullptr));
        } catch (const Error& e) {
            if (kind != Kind::Unknown) {
                state.SkipWithError(e.what());
                return;
            }
        }
    }
    state.counters["names"] = double(names.size());
}

void BM_QHashLookup(benchmark::State& state)
{
    const Fixture& f = fixture(int(state.range(0)));
    const QStringList& names = f.names[int(Kind::Exact)];
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.hash.value(names[i++ % names.size()]));
}

void BM_Load(benchmark::State& state)
{
    const bench::Book book = bench::makeBook(int(state.range(0)));
    const QString path = QString::fromStdString(book.path);
    for (auto _ : state) {
        mailsystem::addressbook::NameResolver resolver(
            mailsystem::addressbook::AddressBook::load(path));
        benchmark::DoNotOptimize(&resolver);
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10)->Arg(1000)->Arg(100000);
}

} // namespace

BENCHMARK_CAPTURE(BM_Resolve, exact, Kind::Exact)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Resolve, ignoring_case, Kind::IgnoringCase)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Resolve, partial, Kind::Partial)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Resolve, unknown, Kind::Unknown)->Apply(sizes);
BENCHMARK(BM_QHashLookup)->Apply(sizes);
BENCHMARK(BM_Load)->Apply(sizes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
