#!/usr/bin/env bash
# Fetches libxmp's source from Debian's source package (the same release as the distribution's
# binary package) into build-deps/libxmp/debian/ of the source tree, once, and applies our own
# fixes (third_party/libxmp/patches/*.patch, in name order) to a copy of it in
# build-deps/libxmp/patched-<hash of the patches>/. Every build of the show, native,
# sanitized, fuzzing or WebAssembly, compiles its own libxmp from there
# (third_party/libxmp/CMakeLists.txt).
#
# Usage: third_party/libxmp/fetch.sh     prints the patched source folder
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
dest="$src/build-deps/libxmp"
patches=("$here"/patches/*.patch)
[[ -e "${patches[0]}" ]] || patches=()

tree_in() { ls -d "$1"/libxmp-*/src/loaders 2>/dev/null | head -n1 | sed 's|/src/loaders$||'; }

patch_it() {
  local stamp
  stamp="$(cat /dev/null "${patches[@]}" | sha1sum | cut -c1-12)"
  local out="$dest/patched-$stamp"
  if [[ -z "$(tree_in "$out")" ]]; then
    local pristine tmp
    pristine="$(tree_in "$dest/debian")"
    tmp="$(mktemp -d "$dest/patch.XXXXXX")"
    cp -r "$pristine" "$tmp/"
    for p in "${patches[@]}"; do
      patch -s -p1 -d "$(tree_in "$tmp")" < "$p" ||
        { echo "fetch.sh: $(basename "$p") does not apply" >&2; rm -rf "$tmp"; exit 1; }
    done
    rm -rf "$out"
    mv "$tmp" "$out"
  fi
  tree_in "$out"
}

if [[ -n "$(tree_in "$dest/debian")" ]]; then
  patch_it
  exit 0
fi

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
command -v dpkg-source >/dev/null || {
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq dpkg-dev >/dev/null
}

has_src() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}
if ! has_src; then
  # Source entries for the same archives as the binary ones.
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" |
      "${as_root[@]}" tee "/etc/apt/sources.list.d/src-$(basename "$f")" >/dev/null
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" |
      sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' |
      "${as_root[@]}" tee "/etc/apt/sources.list.d/src-$(basename "$f")" >/dev/null
  done
  "${as_root[@]}" apt-get update -qq
fi

mkdir -p "$dest/debian"
tmp="$(mktemp -d "$dest/fetch.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && apt-get source -qq libxmp 2>&1 | grep -vE '^dpkg-source: info|^W: Download is performed unsandboxed' || true)
dir="$(tree_in "$tmp")"
[[ -n "$dir" ]] || { echo "fetch.sh: apt-get source libxmp gave no source" >&2; exit 1; }
mv "$dir" "$dest/debian/"
patch_it
