#!/usr/bin/env bash
# Time per item through the queue (queued, then delivered) with an empty new/ and with
# 20,000 plain outbox files in new/ (the two should differ by a few milliseconds at most),
# and the time of a whole session with nothing queued, which looks into the folder once.
#   bench/queue_bench.sh [build folder]   (default: build-bench beside the sources)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON \
    -DQUELVOR_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target queue_bench >/dev/null
"$build/bench/queue_bench"
