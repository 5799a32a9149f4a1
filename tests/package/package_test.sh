#!/usr/bin/env bash
# The Debian package as a user meets it: built from a build folder with CPack, installed with
# dpkg on this machine, its manual page and desktop entry checked, and the installed program run
# unattended by an ordinary user of its own, whose settings are ~/.config/quelvor/QUELVOR.INI.
#
#   package_test.sh [build folder]   without one, `scripts/setup.sh package` builds the package
#
# Needs root (dpkg, useradd); exits 77 (skipped) without. The user is removed at the end, and
# so is the package unless it was installed before.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package needs root" >&2
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
user=quelvor-test-$$
installed_before=no
dpkg-query -W -f='${Status}' quelvor 2>/dev/null | grep -q 'install ok installed' &&
    installed_before=yes
cleanup() {
    userdel "$user" 2>/dev/null || true
    if [ "$installed_before" = no ]; then
        dpkg -r quelvor >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ $# -ge 1 ]; then
    (cd "$1" && cpack -G DEB -B "$work/deb" >/dev/null)
else
    bash "$root/scripts/setup.sh" package >/dev/null
    mkdir -p "$work/deb"
    cp "$root"/build-package/quelvor_*.deb "$work/deb/"
fi
deb=$(ls "$work"/deb/quelvor_*.deb)

# The libraries the program links are declared.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libgmime-3.0-0 libcurl4 libidn2-0; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg -i "$deb" >/dev/null
[ -x /opt/quelvor/quelvor ] || fail "no /opt/quelvor/quelvor"
[ "$(readlink /usr/bin/quelvor)" = /opt/quelvor/quelvor ] || fail "/usr/bin/quelvor is no link to it"
if ldd /opt/quelvor/quelvor | grep -q 'not found'; then
    fail "libraries missing: $(ldd /opt/quelvor/quelvor | grep 'not found')"
fi

# The manual page: found by man, without a warning from the formatter.
[ "$(man -w quelvor)" = /usr/share/man/man1/quelvor.1.gz ] || fail "man -w quelvor: $(man -w quelvor)"
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man quelvor 2>/dev/null)
grep -q '^NAME' <<<"$page" || fail "man quelvor shows no page"
grep -q 'XDG_CONFIG_HOME/quelvor/QUELVOR.INI' <<<"$page" || fail "the page names no user settings"
warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 quelvor 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"

# The desktop entry, valid and pointing at the program and its icon.
desktop=/usr/share/applications/quelvor.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=/opt/quelvor/quelvor' "$desktop" || fail "desktop entry runs no /opt/quelvor/quelvor"
[ -f /usr/share/icons/hicolor/64x64/apps/quelvor.png ] || fail "no icon"

# An ordinary user, with the example settings, job and address book in ~/.config/quelvor/: the
# installed program cannot read anything beside itself, and nobody but root could write there.
home="$work/home"
useradd --no-create-home --home-dir "$home" --shell /bin/sh "$user"
mkdir -p "$home/.config/quelvor"
cp /usr/share/doc/quelvor/examples/{QUELVOR.INI,Auftrag.txt,Adressbuch.vcf} "$home/.config/quelvor/"
chown -R "$user:" "$home"
chmod 0755 "$work"
items=$(grep -c '^#SE#' "$home/.config/quelvor/Auftrag.txt")

as_user() {
    runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
outbox="$home/.config/quelvor/Postausgang/new"
# -v: the status lines go to standard output, which is no terminal here.
for program in /opt/quelvor/quelvor quelvor; do
    output=$(cd / && as_user "$program" /S -v 2>"$work/errors") ||
        fail "$program /S: exit $?: $(cat "$work/errors")"
    grep -q "Lesen $home/.config/quelvor/QUELVOR.INI\.$" <<<"$output" ||
        fail "$program /S read no user settings: $output"
    grep -q 'Programm beenden...' <<<"$output" || fail "$program /S did not end: $output"
done
count=$(find "$outbox" -type f | wc -l)
[ "$count" -eq $((2 * items)) ] || fail "$count messages in the outbox, not $((2 * items))"
owner=$(stat -c %U "$outbox")
[ "$owner" = "$user" ] || fail "the outbox belongs to $owner"
[ ! -e /opt/quelvor/Postausgang ] || fail "the program wrote beside itself"
help=$(as_user quelvor --help)
grep -q "$home/.config/quelvor/QUELVOR.INI" <<<"$help" || fail "--help names no user settings"

echo "package $(basename "$deb"): installed, $count messages delivered by $user"
