#!/usr/bin/env bash
# Builds the benchmarks and measures the job file reader: throughput on a 100 MB job file
# beside std::getline on the same file, and peak memory of a run over 200,000 items.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON \
    -DQUELVOR_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target reader_bench reader_memory

export QT_QPA_PLATFORM=offscreen
"$build/bench/reader_bench" --benchmark_counters_tabular=true | tee "$build/reader_bench.txt"
awk '/^BM_StdGetline/ {g=$2} /^BM_TextFileLines/ {r=$2}
     END {printf "reader time / getline time: %.2f (goal: at most 2.00)\n", r/g; exit !(r <= 2*g)}' \
    "$build/reader_bench.txt"
"$build/bench/reader_memory"
