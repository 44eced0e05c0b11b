#!/usr/bin/env bash
# `cmake --install` into a scratch root with the prefix /usr, as the Debian package has it:
# every file in its place and nothing else, a desktop entry that validates, icons of the sizes
# their folders say, manual pages that name every option of the --help they were made from,
# and the installed capture running the whole show from the installed data.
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
usr/share/man/man1/vortalo-capture.1.gz
usr/share/man/man1/vortalo.1.gz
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

# The manual pages render, and name every option of the program's --help. The window program
# is asked with no display, so that asking never opens a window.
for program in vortalo vortalo-capture; do
  page="$root/usr/share/man/man1/$program.1.gz"
  text=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null) || fail "man cannot show $page"
  grep -q "^NAME" <<< "$text" || fail "$page has no NAME section"
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 \
           "$root/usr/bin/$program" --help 2>/dev/null) || fail "$program --help failed"
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<< "$help" | sort -u); do
    grep -qF -- "$option" <<< "$text" || fail "$page does not name $option"
  done
done

# The installed program finds the installed data by itself and plays the whole show.
summary=$(cd "$root" && "$root/usr/bin/vortalo-capture" --param nomusic --summary)
grep -q '"exit_code": 0' <<< "$summary" || fail "the installed show did not end with code 0"
grep -q '"retraces": 18322' <<< "$summary" || fail "the installed show did not run to its end"
echo "install tree: all checks passed"
