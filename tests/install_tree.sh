#!/usr/bin/env bash
# `cmake --install` into a scratch root with the prefix /usr, as the Debian package has it:
# every file in its place and nothing else, a desktop entry and AppStream metainfo that
# validate, icons of the sizes their folders say, manual pages that man shows, and the
# installed capture running the whole show from the installed data. (tests/manual_pages.sh
# checks what the pages say against --help.)
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
build="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "install tree: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr > /dev/null

expected="usr/bin/vortalo
usr/bin/vortalo-capture
usr/share/applications/vortalo.desktop
usr/share/doc/vortalo/changelog.gz
usr/share/doc/vortalo/copyright
usr/share/man/man6/vortalo-capture.6.gz
usr/share/man/man6/vortalo.6.gz
usr/share/metainfo/org.example.vortalo.metainfo.xml
usr/share/vortalo/kvgraph1.dat
usr/share/vortalo/kvmusic1.dat
usr/share/vortalo/kvmusic2.dat
usr/share/vortalo/kvmusic3.dat"
for size in 16 32 48 64 128 256; do
  expected+=$'\n'"usr/share/icons/hicolor/${size}x${size}/apps/vortalo.png"
done
got=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
want=$(LC_ALL=C sort <<< "$expected")
[[ "$got" == "$want" ]] || fail "files differ from the list:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
for program in vortalo vortalo-capture; do
  [[ -x "$root/usr/bin/$program" ]] || fail "$program is not executable"
done

desktop-file-validate "$root/usr/share/applications/vortalo.desktop" ||
  fail "the desktop entry does not validate"
# Its commands and its icon are the installed ones.
entry="$root/usr/share/applications/vortalo.desktop"
while read -r program; do
  [[ -x "$root/usr/bin/$program" ]] || fail "the desktop entry starts $program, which is not installed"
done < <(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
[[ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ]] || fail "no icon named $icon"

# An icon's PNG header holds its width and height (big-endian, bytes 16 to 23).
for png in "$root"/usr/share/icons/hicolor/*/apps/vortalo.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "${w}x${h}" == "$size" ]] || fail "the $size icon is ${w}x${h}"
done

# The metainfo validates (offline: its addresses are the project's placeholders) and starts
# the installed desktop entry.
metainfo="$root/usr/share/metainfo/org.example.vortalo.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" > /dev/null ||
  fail "the metainfo does not validate: $(appstreamcli validate --no-net --pedantic "$metainfo")"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -f "$root/usr/share/applications/$launchable" ]] || fail "the metainfo launches $launchable, which is not installed"

# man finds the pages by name in section 6 of the installed tree.
for program in vortalo vortalo-capture; do
  text=$(LC_ALL=C MANWIDTH=200 MANPATH="$root/usr/share/man" man 6 "$program" 2>/dev/null) ||
    fail "man 6 $program shows nothing"
  grep -q "^EXIT STATUS" <<< "$text" || fail "man 6 $program has no EXIT STATUS"
done

# The installed program finds the installed data by itself and plays the whole show.
summary=$(cd "$root" && "$root/usr/bin/vortalo-capture" --param nomusic --summary)
grep -q '"exit_code": 0' <<< "$summary" || fail "the installed show did not end with code 0"
grep -q '"retraces": 18322' <<< "$summary" || fail "the installed show did not run to its end"
echo "install tree: all checks passed"
