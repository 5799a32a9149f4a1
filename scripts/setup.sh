#!/usr/bin/env bash
# Set-up for a fresh Debian machine: installs what the mode needs and is missing, builds,
# and then
#   run       lays the example settings, job file and address book beside the program
#             (unless there are some already) and processes the job file unattended into
#             the outbox (build/);
#   test      runs every test (the window tests on a private Xvfb with openbox too), and
#             replays every committed fuzz input (build-test/);
#   sanitize  builds the tests again with AddressSanitizer and UBSan and runs them all
#             (build-sanitize/);
#   fuzz      builds the fuzz targets with clang and runs each from its corpus for a while
#             (build-fuzz/);
#   bench     builds the benchmarks (build-bench/; run them with the scripts in bench/);
#   lint      checks the layout of every source with clang-format and the program's sources
#             with clang-tidy (.clang-tidy), without building (build-lint/);
#   package   builds the Debian package (build-package/quelvor_*.deb) with CPack: the program
#             in /opt/quelvor, a link in /usr/bin, its manual page and desktop entry;
#   package-test  makes the package from the test build, installs it on this machine, runs it
#             as an ordinary user and removes both again (tests/package/package_test.sh; as
#             root or through sudo, for throw-away machines such as CI's);
#   windows   cross-builds quelvor.exe for 64-bit Windows with mingw-w64 against a qtbase
#             cross-built once into a cache (scripts/windows/qt.sh), runs the Windows tests
#             under Wine and writes dist/quelvor-win64.zip.
# Each mode has a build folder of its own, so that none rebuilds another's.
# QUELVOR_WERROR=ON in the environment makes every warning an error (CI sets it);
# QUELVOR_JOBS limits the parallel jobs of builds and checks (default: every core).
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
werror=${QUELVOR_WERROR:-OFF}
jobs=${QUELVOR_JOBS:-$(nproc)}

build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
    libgmime-3.0-dev libcurl4-openssl-dev libidn2-dev libldap-dev libxcb1-dev)
test_packages=(libgtest-dev libgmock-dev python3 python3-aiosmtpd openssl
    xvfb xauth openbox x11-utils xdotool libx11-dev libxfixes-dev libclang-rt-dev slapd ldap-utils
    postfix dovecot-core)
# Servers the tests start private instances of; the machine's own services stay off.
server_packages=(postfix dovecot-core)
lint_packages=(clang-format clang-tidy)

case "$mode" in
run) packages=("${build_packages[@]}") ;;
test | sanitize) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
fuzz) packages=("${build_packages[@]}" "${test_packages[@]}" clang) ;;
bench) packages=("${build_packages[@]}" "${test_packages[@]}" libbenchmark-dev msmtp) ;;
package | package-test) packages=("${build_packages[@]}" dpkg-dev file desktop-file-utils man-db) ;;
lint) packages=("${build_packages[@]}" "${lint_packages[@]}") ;;
windows)
    # qt6-base-dev for the host tools (moc, rcc, uic) of the cross-build; dpkg-dev and
    # ca-certificates for apt-get source; wine for the commands (wine, wineboot, wineserver),
    # which wine64 alone only recommends.
    packages=(build-essential cmake ninja-build qt6-base-dev dpkg-dev ca-certificates
        g++-mingw-w64-x86-64-posix wine64 wine xvfb xauth x11-utils zip unzip python3)
    ;;
*)
    echo "usage: $0 run|test|sanitize|fuzz|bench|lint|package|package-test|windows" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    servers=()
    for p in "${missing[@]}"; do
        if [[ " ${server_packages[*]} " == *" $p "* ]]; then servers+=("$p"); fi
    done
    # Postfix without a configuration of the machine's, and no service started by the
    # packages' scripts: a policy-rc.d that forbids it while they install, unless the machine
    # has one of its own already.
    policy=/usr/sbin/policy-rc.d
    own_policy=0
    if ((${#servers[@]})); then
        echo 'postfix postfix/main_mailer_type select No configuration' |
            "${sudo[@]}" debconf-set-selections
        if [ ! -e "$policy" ]; then
            own_policy=1
            trap '"${sudo[@]}" rm -f "$policy"' EXIT
            printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
            "${sudo[@]}" chmod 755 "$policy"
        fi
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    if ((${#servers[@]})); then
        if ((own_policy)); then
            "${sudo[@]}" rm -f "$policy"
            trap - EXIT
        fi
        # Nor at the next boot.
        if command -v systemctl >/dev/null; then
            "${sudo[@]}" systemctl disable postfix.service dovecot.service dovecot.socket \
                >/dev/null 2>&1 || true
        fi
        for port in 25 143; do
            if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
                echo "warning: something listens on port $port after installing ${servers[*]}" >&2
            fi
        done
    fi
fi

configure() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DQUELVOR_WERROR="$werror" "$@"
}

configure_and_build() {
    local dir=$1
    configure "$@"
    cmake --build "$dir" -j"$jobs"
}

# Every C++ file of the tree, for the layout check.
sources() {
    (cd "$root" && find core util settings mail app platform tests bench fuzz \
        -type f \( -name '*.cpp' -o -name '*.h' \) -not -path 'fuzz/corpus/*' | sort)
}

lint() {
    local build="$root/build-lint" status=0
    echo "clang-format: the layout of .clang-format"
    (cd "$root" && sources | xargs clang-format --dry-run --Werror) || status=1

    # The compilation database is all clang-tidy needs: configuring is enough.
    configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVOR_TESTS=OFF >/dev/null
    echo "clang-tidy: the checks of .clang-tidy over the program's sources"
    run-clang-tidy -quiet -j"$jobs" -p "$build" \
        "^$root/(core|util|settings|mail|app|platform)/.*\.cpp$" >"$build/clang-tidy.log" 2>&1 ||
        status=1
    # Only the findings: the tool's own lines say which commands ran and how many warnings in
    # headers outside the program it hid.
    grep -E -A3 '(warning|error):' "$build/clang-tidy.log" || true
    if ((status)); then
        echo "lint: failed (the whole clang-tidy output is in $build/clang-tidy.log)" >&2
    else
        echo "lint: clean"
    fi
    return "$status"
}

case "$mode" in
run)
    build="$root/build"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVOR_TESTS=OFF
    [ -e "$build/QUELVOR.INI" ] || cp "$root/examples/QUELVOR.INI" "$build/QUELVOR.INI"
    [ -e "$build/Auftrag.txt" ] || cp "$root/examples/Auftrag.txt" "$build/Auftrag.txt"
    [ -e "$build/Adressbuch.vcf" ] || cp "$root/examples/Adressbuch.vcf" "$build/Adressbuch.vcf"
    "$build/quelvor" /S -v
    echo "Messages: $build/Postausgang/new"
    ls -1 "$build/Postausgang/new"
    ;;
test)
    build="$root/build-test"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVOR_TESTS=ON
    cd "$build"
    ctest --output-on-failure --no-tests=error -j"$jobs" -LE fuzz
    ;;
sanitize)
    build="$root/build-sanitize"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Debug -DQUELVOR_TESTS=ON -DQUELVOR_SANITIZE=ON
    cd "$build"
    ctest --output-on-failure --no-tests=error -j"$jobs" -LE fuzz
    ;;
fuzz)
    build="$root/build-fuzz"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DQUELVOR_FUZZ=ON -DQUELVOR_TESTS=OFF
    cd "$build"
    ctest --output-on-failure --no-tests=error -L fuzz
    ;;
bench)
    build="$root/build-bench"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON -DQUELVOR_BENCH=ON
    echo "Benchmarks built in $build/bench; run bench/*.sh"
    ;;
package)
    build="$root/build-package"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=OFF
    (cd "$build" && cpack -G DEB)
    echo "Package: $(ls "$build"/quelvor_*.deb)"
    ;;
package-test)
    build="$root/build-test"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVOR_TESTS=ON
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" bash "$root/tests/package/package_test.sh" "$build"
    ;;
lint)
    lint
    ;;
windows)
    build="$root/build-windows"
    qt=$(bash "$root/scripts/windows/qt.sh" | tail -n1)
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUELVOR_QT_PREFIX="$qt" \
        -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    zip=$(bash "$root/scripts/windows/package.sh" "$build" "$qt" "$root/dist/quelvor-win64.zip")
    # A Wine prefix of the build's own, set up once; no desktop needed for it.
    export WINEPREFIX="$build/wine" WINEDEBUG=-all
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i
        wineserver -w
    fi
    bash "$root/tests/windows/run-suites.sh" "$build" "$qt"
    python3 "$root/tests/windows/mapi_run_test.py" "$zip" "$build/mapi" "$build/runs"
    # The window on a Wine desktop on an X server of its own, from outside and from inside.
    python3 "$root/tests/windows/window_run_test.py" "$zip" "$build/mapi" \
        "$build/probe/window_probe.exe" "$build/window-suite" "$build/window-runs"
    wineserver -k || true
    echo "Windows program: $zip"
    ;;
esac
