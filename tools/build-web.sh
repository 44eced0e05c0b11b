#!/bin/bash
# Builds the show for a web browser into web/ (index.html, vortalo.js, vortalo.wasm and the
# four data files), with Debian's emscripten and nothing downloaded but Debian packages:
#
#   1. the asset builders, natively, in build-web-native/ (they run on this machine);
#   2. libxmp for WebAssembly, from Debian's source package, in build-wasm/libxmp/;
#   3. the show in build-wasm/, which writes web/.
#
# Serve it with any static file server, e.g. `cd web && python3 -m http.server 8000`.
# Environment: WEB_OUT (default: web/ in the source tree), JOBS (default 2).
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
native="$src/build-web-native"
wasm="$src/build-wasm"
out="${WEB_OUT:-$src/web}"
jobs="${JOBS:-2}"
# Debian's emscripten runs its optimizer on the Debian node modules (acorn).
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

# What the web build needs from Debian, when missing.
"$src/tools/install-packages.sh" "$src/tools/apt-packages.txt" "$src/tools/apt-packages-web.txt"

need() { command -v "$1" >/dev/null || { echo "build-web: $1 is missing (apt-get install $2)" >&2; exit 1; }; }
need emcc emscripten
need cmake cmake

# 1. The asset builders and the reference capture, natively.
cmake -S "$src" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTALO_TESTS=OFF >/dev/null
cmake --build "$native" -j"$jobs" --target vortalo-capture modcompose_music

# 2. libxmp from Debian's source package, compiled to WebAssembly once.
xmp_root="$wasm/libxmp"
if [[ ! -f "$xmp_root/out/libxmp.a" ]]; then
  mkdir -p "$xmp_root"
  if ! ls -d "$xmp_root"/libxmp-*/src >/dev/null 2>&1; then
    has_src() {
      grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
        grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
    }
    as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(sudo)
    if ! has_src; then
      # Source entries for the same archive as the binary ones.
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
    need dpkg-source dpkg-dev
    (cd "$xmp_root" && apt-get source -qq libxmp 2>&1 | grep -v '^dpkg-source: info' || true)
  fi
  xmp_src="$(ls -d "$xmp_root"/libxmp-*/ | head -n1)"
  make -s -C "$xmp_src" -f "$src/webapp/xmp-wasm.mk" -j"$jobs" OUT="$xmp_root/out"
fi

# 3. The show.
emcmake cmake -S "$src" -B "$wasm" -DCMAKE_BUILD_TYPE=Release -DVORTALO_TESTS=OFF \
  -DVORTALO_HOST_BUILD="$native" -DVORTALO_XMP_ROOT="$xmp_root/out" \
  -DVORTALO_WEB_DIR="$out" >/dev/null
cmake --build "$wasm" -j"$jobs" --target vortalo_web_page

echo "build-web: $(du -sh "$out" | cut -f1) in $out"
