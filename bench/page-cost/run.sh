#!/bin/bash
# What the web page costs beside an emulator in the same browser: the page playing the show,
# the same page with the x-ray view on, and js-dos (DOSBox compiled to WebAssembly) playing a
# tiny 70 Hz mode-13h test program of our own (test70.asm), each for 60 s in headless
# Chromium at 1280x720 with software compositing, one after the other in one run. Prints the
# CPU of each browser's processes in % of one core, side by side.
#
#   bench/page-cost/run.sh            (builds web/ first with tools/build-web.sh)
# Environment: WEB_DIR (a built web folder; skips the build), SECONDS_EACH (default 60),
# CYCLES (DOSBox's cycles for the emulator, default max), SCRATCH (default a new temp folder),
# PAGES (default page,xray,emulator: which to measure).
# js-dos and playwright-core come from the npm registry into the scratch folder, for the
# measurement only; Chromium and nasm are Debian's.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

"$root/tools/install-packages.sh" "$root/tools/apt-packages.txt" \
  "$root/tools/apt-packages-web.txt" "$here/apt-packages.txt"
if [[ -z "${WEB_DIR:-}" ]]; then
  "$root/tools/build-web.sh"
  WEB_DIR="$root/web"
fi
[[ -f "$WEB_DIR/vortalo.wasm" ]] || { echo "page-cost: no built page in $WEB_DIR" >&2; exit 1; }

scratch="${SCRATCH:-$(mktemp -d -t vortalo-page-cost-XXXXXX)}"
mkdir -p "$scratch/emulator/emulators"
cd "$scratch"
if [[ ! -d node_modules/js-dos || ! -d node_modules/playwright-core ]]; then
  echo '{"private": true}' > package.json
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --loglevel=error \
    js-dos@8.4.1 playwright-core@1.66.0 >/dev/null
fi

# The emulator's page: js-dos with a bundle of the test program.
nasm -f bin -o "$scratch/TEST70.COM" "$here/test70.asm"
bundle="$scratch/bundle"
rm -rf "$bundle" && mkdir -p "$bundle/.jsdos"
cp "$scratch/TEST70.COM" "$bundle/"
cat > "$bundle/.jsdos/dosbox.conf" <<CONF
[cpu]
core=auto
cputype=auto
cycles=${CYCLES:-max}
[render]
aspect=false
[autoexec]
mount c .
c:
TEST70.COM
CONF
(cd "$bundle" && rm -f ../emulator/test70.jsdos && zip -q -r ../emulator/test70.jsdos .jsdos TEST70.COM)
cp node_modules/js-dos/dist/js-dos.js node_modules/js-dos/dist/js-dos.css "$scratch/emulator/"
cp -r node_modules/js-dos/dist/emulators/. "$scratch/emulator/emulators/"
cp "$here/emulator.html" "$scratch/emulator/index.html"

node "$here/measure.mjs" "$WEB_DIR" "$scratch/emulator" "$scratch"
