#!/usr/bin/env bash
# Cross-builds qtbase for 64-bit Windows from Debian's source package, once: the result lives
# in a cache folder outside the clone and is reused while its stamp (Qt version, configure
# options, compiler) matches. Prints the install prefix on the last line.
#   QUELVOR_QT_CACHE   the cache folder (default /var/cache/quelvor when it can be written
#                      there, as root on a build machine; else ${XDG_CACHE_HOME:-~/.cache}/quelvor)
#   QUELVOR_QT_JOBS    parallel jobs for the build (default: the number of processors)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
qt_version=6.4.2
if [ -n "${QUELVOR_QT_CACHE:-}" ]; then
    cache=$QUELVOR_QT_CACHE
elif mkdir -p /var/cache/quelvor 2>/dev/null && [ -w /var/cache/quelvor ]; then
    cache=/var/cache/quelvor
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/quelvor
fi
prefix="$cache/qt-win64-$qt_version"
work="$cache/qt-win64-$qt_version.build"
jobs=${QUELVOR_QT_JOBS:-$(nproc)}

# Only what the program needs: Core, Gui, Widgets and the windows platform plugin.
# Debian's source drops the wintab headers (tabletevent); a Debian patch turns androiddeployqt
# on when cross-compiling; direct2d needs directwrite3, which mingw's headers lack.
# FreeType only for the offscreen platform of the unattended runs and the tests.
options=(-release -shared -nomake examples -nomake tests
    -no-icu -no-dbus -no-opengl -no-glib -no-feature-vulkan
    -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-xml
    -no-feature-concurrent
    -no-feature-tabletevent -no-feature-androiddeployqt
    -no-feature-direct2d -no-feature-directwrite3
    -qt-zlib -qt-libpng -no-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype -no-fontconfig)

compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
stamp="qtbase $qt_version; mingw-w64 g++ $compiler; $(printf '%s\n' "${options[@]}" \
    "$(cat "$root/cmake/mingw-w64.cmake")" | sha256sum | cut -d' ' -f1)"

if [ -f "$prefix/quelvor-stamp" ] && [ "$(cat "$prefix/quelvor-stamp")" = "$stamp" ]; then
    echo "Qt for Windows: reusing $prefix" >&2
    echo "$prefix"
    exit 0
fi

echo "Qt for Windows: building qtbase $qt_version into $prefix" >&2
rm -rf "$prefix" "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# A deb-src entry of our own, with private lists: the machine's apt sources stay as they are.
cat >"$work/apt/sources.list" <<SOURCES
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
SOURCES
apt_options=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
    -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
(cd "$work/src" && apt-get "${apt_options[@]}" source -qq qt6-base)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n1)
[ -n "$src" ] || {
    echo "the qt6-base source in $work/src is not $qt_version" >&2
    exit 1
}

host_qt=/usr
mkdir -p "$work/build"
(cd "$work/build" && "$src/configure" -prefix "$prefix" -qt-host-path "$host_qt" "${options[@]}" \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
cmake --build "$work/build" --parallel "$jobs"
cmake --install "$work/build"
echo "$stamp" >"$prefix/quelvor-stamp"
rm -rf "$work"
echo "$prefix"
