#!/usr/bin/env bash
# Gets libxmp's source from Debian's source package (the same release as the distribution's
# binary package) into build-deps/libxmp/debian/ of the source tree, once. ./run.sh and
# ./test.sh run it before they configure; configuring itself never downloads (patch.sh
# applies our fixes to a copy, and every build compiles libxmp from there).
#
# It needs dpkg-source (dpkg-dev) and the network, asks for no root rights and changes
# nothing under /etc/apt. When apt has source entries, `apt-get source libxmp` uses them.
# Otherwise the machine's own archives (its `deb` entries) are read as `deb-src` into a
# private apt list under build-deps/libxmp/apt/, which only this script uses.
#
# Usage: third_party/libxmp/fetch.sh     (quiet when the source is there already)
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
dest="$src/build-deps/libxmp"
say() { echo "fetch.sh: $*" >&2; }

if ls -d "$dest"/debian/libxmp-*/src/loaders >/dev/null 2>&1; then
  exit 0
fi
command -v dpkg-source >/dev/null ||
  { say "dpkg-source is missing (apt-get install dpkg-dev)"; exit 1; }

mkdir -p "$dest/debian"
tmp="$(mktemp -d "$dest/fetch.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
apt_opts=()
if ! grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list &&
   ! grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources; then
  say "apt has no source entries; reading the machine's Debian archives as deb-src into build-deps/libxmp/apt/ (a private list: /etc/apt is left as it is)"
  apt="$dest/apt"
  rm -rf "$apt"
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  : > "$apt/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    sed -nE 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/p' "$f" >> "$apt/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt/parts/$(basename "$f")"
  done
  apt_opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
            -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
            -o "APT::Sandbox::User=$(id -un)")
  apt-get "${apt_opts[@]}" update -qq ||
    { say "apt-get update of the private source list failed (no network?)"; exit 1; }
fi
say "getting libxmp's Debian source package (apt-get source libxmp) into build-deps/libxmp/debian/"
(cd "$tmp" && apt-get "${apt_opts[@]}" source -qq libxmp 2>&1 |
  grep -vE '^dpkg-source: info|^W: Download is performed unsandboxed' || true)
dir="$({ ls -d "$tmp"/libxmp-*/src/loaders 2>/dev/null || true; } | head -n1 | sed 's|/src/loaders$||')"
[[ -n "$dir" ]] || { say "apt-get source libxmp gave no source"; exit 1; }
mv "$dir" "$dest/debian/"
rm -rf "${apt:-}"
say "libxmp's source is in build-deps/libxmp/debian/$(basename "$dir")"
