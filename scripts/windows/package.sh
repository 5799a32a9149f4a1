#!/usr/bin/env bash
# Lays out the Windows program with everything it needs beside it and zips it:
#   package.sh BUILD_FOLDER QT_PREFIX ZIP
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
qt=$2
zip=$(realpath -m "$3")
stage="$build/zip/quelvor"
rm -rf "$build/zip"
mkdir -p "$stage/platforms" "$stage/styles"

cp "$build/quelvor.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/quelvor.exe"
for lib in Qt6Core Qt6Gui Qt6Widgets; do
    cp "$qt/bin/$lib.dll" "$stage/"
done
# The windows platform for the desktop, offscreen for runs where no desktop is there.
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$qt/plugins/styles/"*.dll "$stage/styles/"
# The runtime of the compiler (posix threads).
gcc_lib=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$gcc_lib/libstdc++-6.dll" "$gcc_lib/libgcc_s_seh-1.dll" "$stage/"
cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)" "$stage/"

# Their debugging symbols are no use to a user: a quarter of the size.
find "$stage" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

cp "$root/scripts/windows/README-windows.txt" "$stage/"
cp "$root/examples/windows/QUELVOR.INI" "$stage/QUELVOR.INI.beispiel"
cp "$root/examples/Auftrag.txt" "$stage/Auftrag.txt.beispiel"
# Windows' own line ends for the texts a user opens in Notepad.
sed -i 's/\r*$/\r/' "$stage/README-windows.txt" "$stage/QUELVOR.INI.beispiel" \
    "$stage/Auftrag.txt.beispiel"

mkdir -p "$(dirname "$zip")"
rm -f "$zip"
(cd "$stage" && zip -q -r -X "$zip" .)
echo "$zip"
