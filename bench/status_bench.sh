#!/bin/bash
# CPU per status line: the list painted at once and left to the event loop, offscreen and on
# a real X server (Xvfb, started here on a free display), beside a list that keeps nothing.
#   bench/status_bench.sh [build folder]   (default: build-bench beside the sources)
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_BENCH=ON \
    -DQUELVOR_TESTS=ON >/dev/null
cmake --build "$build" --target status_bench >/dev/null

echo "== offscreen"
QT_QPA_PLATFORM=offscreen "$build/bench/status_bench" --benchmark_min_time=1

Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
echo "== Xvfb :$(head -1 "$work/display")"
DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb "$build/bench/status_bench" \
    --benchmark_min_time=1
