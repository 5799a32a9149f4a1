// Throughput of the job file reader beside a plain std::getline split of the same file, and
// the whole run (reader, controls, composition) with a transport that discards.
#include "BenchRun.h"
#include "platform/system/TextFile.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

using namespace quelvor;

namespace {

// Measures three ways of consuming one generated job file: std::getline, TextFile and a whole
// discarding run. The path is a function-local static, so the file is made on the first call and
// the benchmarks all read the same bytes, which keeps their throughput figures comparable.
const std::string& jobFile()
{
    static const std::string path = bench::makeJobFile(100LL * 1024 * 1024);
    return path;
}

void BM_StdGetline(benchmark::State& state)
{
    for (auto _ : state) {
        std::ifstream in(jobFile(), std::ios::binary);
        std::string line;
        size_t lines = 0;
        while (std::getline(in, line))
            ++lines;
        // Makes the count observable, so the compiler cannot drop it as unused.
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench::fileSize(jobFile()));
}

void BM_TextFileLines(benchmark::State& state)
{
    for (auto _ : state) {
        quelvor::system::TextFile file(QString::fromStdString(jobFile()));
        // Declared outside the loop, so one QString serves the whole file.
        QString line;
        size_t lines = 0;
        while (file.readLine(line))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    // Each iteration reads the whole file: 10 iterations count as ten times its size.
    state.SetBytesProcessed(int64_t(state.iterations()) * bench::fileSize(jobFile()));
}

void BM_Verarbeitung(benchmark::State& state)
{
    for (auto _ : state) {
        const qint64 items = bench::runDiscarding(jobFile());
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench::fileSize(jobFile()));
}

} // namespace

BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TextFileLines)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Verarbeitung)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_MAIN();
