#!/usr/bin/env bash
# The Debian package on this machine: builds it, checks it with lintian (no error, no
# warning), builds it again in a second build folder elsewhere and compares the bytes,
# installs it with apt-get (which pulls in its run-time dependencies), runs the capture from
# the PATH with no --data until the show's end, removes the package and checks that none of
# its files is left. Needs root (or sudo), lintian, and a machine where vortalo is not
# installed yet; CI runs it.
# Usage: tests/package.sh [BUILD_DIR]   (default build/, configured already)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
fail() { echo "package: $*" >&2; exit 1; }

if dpkg-query -W -f '${Status}' vortalo 2>/dev/null | grep -q installed; then
  fail "vortalo is installed already; remove it first (apt-get remove vortalo)"
fi

cmake --build "$build" --target package -j2 > /dev/null 2>&1 || fail "the package target failed (cmake --build $build --target package)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/vortalo_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || fail "the package target did not write $deb"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libsdl2 <<< "$depends" || fail "the package does not depend on SDL2: $depends"
# libxmp is built into the programs.
! grep -q libxmp <<< "$depends" || fail "the package depends on libxmp: $depends"
[[ "$(dpkg-deb -f "$deb" Recommends)" == *ffmpeg* ]] || fail "the package does not recommend ffmpeg"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}')

scratch=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f '${Status}' vortalo 2>/dev/null | grep -q installed; then
    "${as_root[@]}" apt-get remove -y -qq vortalo > /dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# lintian: informational tags only (the show's own misspelt "Not enouh memory" is one).
lintian --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; fail "lintian reports errors or warnings"; }
! grep -E '^[EW]: ' "$scratch/lintian.log" || fail "lintian reports errors or warnings"

# The same source in another folder, configured afresh, gives the same bytes.
cmake -S "$root" -B "$scratch/build" -DCMAKE_BUILD_TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")" \
  -DVORTALO_TESTS=OFF > /dev/null || fail "configuring a second build failed"
cmake --build "$scratch/build" --target package -j2 > /dev/null 2>&1 || fail "the second package build failed"
cmp "$deb" "$scratch/build/$(basename "$deb")" ||
  fail "two builds of the package differ (diffoscope $deb $scratch/build/$(basename "$deb"))"
rm -rf "$scratch/build"

"${as_root[@]}" apt-get install -y -qq "$deb" > "$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; fail "apt-get install failed"; }
[[ "$(command -v vortalo-capture)" == /usr/bin/vortalo-capture ]] ||
  fail "vortalo-capture is not on the PATH"
[[ "$(command -v vortalo)" == /usr/bin/vortalo ]] || fail "vortalo is not on the PATH"
man -w 6 vortalo > /dev/null || fail "man does not find vortalo in section 6"
man -w 6 vortalo-capture > /dev/null || fail "man does not find vortalo-capture in section 6"
desktop-file-validate /usr/share/applications/vortalo.desktop || fail "the desktop entry"

# From a folder without data, with no --data: the show finds the installed data.
summary=$(cd "$scratch" && vortalo-capture --param nomusic --summary) ||
  fail "vortalo-capture failed"
grep -q '"exit_code": 0' <<< "$summary" || fail "the show did not end with code 0: $summary"
grep -q '"retraces": 18322' <<< "$summary" || fail "the show did not run to its end: $summary"

"${as_root[@]}" apt-get remove -y -qq vortalo > "$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; fail "apt-get remove failed"; }
status=$(dpkg-query -W -f '${Status}' vortalo 2>/dev/null || true)
[[ -z "$status" || "$status" == *not-installed* ]] || fail "dpkg still lists vortalo: $status"
left=""
while read -r f; do
  [[ -e "$f" || -L "$f" ]] && left+=" $f"
done <<< "$files"
[[ -z "$left" ]] || fail "files left after removal:$left"
[[ ! -e /usr/share/vortalo ]] || fail "/usr/share/vortalo is left after removal"
echo "package: $(basename "$deb") lintian-clean, the same bytes from a second build, installed, ran the whole show from the PATH, removed cleanly"
