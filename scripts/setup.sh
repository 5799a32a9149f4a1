#!/usr/bin/env bash
# Set-up for a fresh Debian machine: installs what is missing, builds, and then
#   run   lays the example settings and job file beside the program (unless there are
#         some already) and processes the job file unattended into the outbox;
#   test  runs every test.
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
    libgmime-3.0-dev libcurl4-openssl-dev libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-aiosmtpd openssl msmtp clang libclang-rt-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

case "$mode" in
run)
    [ -e "$build/QUELVOR.INI" ] || cp "$root/examples/QUELVOR.INI" "$build/QUELVOR.INI"
    [ -e "$build/Auftrag.txt" ] || cp "$root/examples/Auftrag.txt" "$build/Auftrag.txt"
    [ -e "$build/Adressbuch.vcf" ] || cp "$root/examples/Adressbuch.vcf" "$build/Adressbuch.vcf"
    "$build/quelvor" /S
    echo "Messages: $build/Postausgang/new"
    ls -1 "$build/Postausgang/new"
    ;;
test)
    cd "$build"
    ctest --output-on-failure -j"$(nproc)" -LE fuzz
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
