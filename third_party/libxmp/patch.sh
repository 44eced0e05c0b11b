#!/usr/bin/env bash
# Applies our fixes to libxmp (third_party/libxmp/patches/*.patch, in name order) to a copy of
# the source that fetch.sh got, in build-deps/libxmp/patched-<hash of the patches>/, and
# prints that folder. Configuring runs it: it reads and writes build-deps/ only, and never
# downloads. Without the source it prints one line naming the step that gets it, and fails.
#
# Usage: third_party/libxmp/patch.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="$(cd "$here/../.." && pwd)/build-deps/libxmp"
patches=("$here"/patches/*.patch)
[[ -e "${patches[0]}" ]] || patches=()

tree_in() { { ls -d "$1"/libxmp-*/src/loaders 2>/dev/null || true; } | head -n1 | sed 's|/src/loaders$||'; }

pristine="$(tree_in "$dest/debian")"
if [[ -z "$pristine" ]]; then
  echo "libxmp's source is missing: run third_party/libxmp/fetch.sh (./run.sh and ./test.sh do)" >&2
  exit 1
fi
stamp="$(cat /dev/null "${patches[@]}" | sha1sum | cut -c1-12)"
out="$dest/patched-$stamp"
if [[ -z "$(tree_in "$out")" ]]; then
  tmp="$(mktemp -d "$dest/patch.XXXXXX")"
  cp -r "$pristine" "$tmp/"
  for p in "${patches[@]}"; do
    patch -s -p1 -d "$(tree_in "$tmp")" < "$p" ||
      { echo "patch.sh: $(basename "$p") does not apply" >&2; rm -rf "$tmp"; exit 1; }
  done
  rm -rf "$out"
  mv "$tmp" "$out"
fi
tree_in "$out"
