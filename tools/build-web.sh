#!/bin/bash
# Builds the show for a web browser into web/ (index.html and the page's modules, vortalo.js,
# vortalo.wasm, the four data files, the icons and the scrubber's storyboard), with Debian's
# emscripten and nothing downloaded but Debian packages:
#
#   1. the asset builders and the storyboard (a capture of the whole show), natively, in
#      build-web-native/ (they run on this machine);
#   2. the show in build-wasm/, which writes web/; libxmp is compiled with it from Debian's
#      source package (third_party/libxmp/fetch.sh), with the same formats as natively.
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
"$src/third_party/libxmp/fetch.sh"

# 1. The asset builders, the reference capture and the scrubber's storyboard, natively.
cmake -S "$src" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTALO_TESTS=OFF >/dev/null
cmake --build "$native" -j"$jobs" --target vortalo-capture modcompose_music player_check \
  vortalo_icon_files vortalo_storyboard_files

# 2. The show, with libxmp compiled from Debian's source package as in the native build.
emcmake cmake -S "$src" -B "$wasm" -DCMAKE_BUILD_TYPE=Release -DVORTALO_TESTS=OFF \
  -DVORTALO_HOST_BUILD="$native" \
  -DVORTALO_WEB_DIR="$out" >/dev/null
cmake --build "$wasm" -j"$jobs" --target vortalo_web_offline player_check

echo "build-web: $(du -sh "$out" | cut -f1) in $out"
