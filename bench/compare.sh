#!/usr/bin/env bash
# Quelvor side by side with what people would use instead, paired runs in one call
# (farm-bench: A and B in turn, min/median/max of each and of the ratio A/B):
#   the outbox on tmpfs and on disk against a minimal C Maildir writer,
#   the job file reader against std::getline and a memchr split, short and 1 MiB lines,
#   SMTP per message against msmtp (bench/smtp_bench.sh).
# The pause is injected away by the benchmarks' run fixture, not subtracted.
#   bench/compare.sh [build folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-5}
items=2000
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON \
    -DQUELVOR_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target outbox_run c_outbox reader_compare smtp_bench >/dev/null

work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/quelvor-compare-XXXXXX)
job=$("$build/bench/outbox_run" make "$items")
probe=$("$build/bench/outbox_run" make 10)
trap 'rm -rf "$work" "$shm" "$job" "$probe"' EXIT

echo "# $(date -u +%Y-%m-%dT%H:%MZ), $(uname -srm), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)"
# The C writer writes messages of the size Quelvor's outbox files have.
"$build/bench/outbox_run" "$probe" "$work/probe"
bytes=$(($(cat "$work"/probe/new/* | wc -c) / 10))
for place in "$shm" "$work"; do
    echo
    echo "## outbox, $items items of $bytes bytes, $(df --output=fstype "$place" | tail -1): Quelvor (A) against the C writer (B)"
    farm-bench -n "$runs" --timeout 600 \
        --vs "$build/bench/c_outbox $items $bytes $place/c" -- \
        "$build/bench/outbox_run" "$job" "$place/q"
    rm -rf "$place/c" "$place/q"
done

echo
echo "## reader"
"$build/bench/reader_compare" "$runs"

echo
echo "## SMTP per message against msmtp"
"$root/bench/smtp_bench.sh" "$build"
