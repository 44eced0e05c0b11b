#!/bin/bash
# Builds the web version of the show (tools/build-web.sh) and drives its page in Debian's
# Chromium, headless, through playwright-core. Needs the Debian packages emscripten,
# chromium and dpkg-dev, and the npm registry for playwright-core (no browser download).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

"$root/tools/install-packages.sh" "$root/tools/apt-packages.txt" "$root/tools/apt-packages-web.txt"
command -v chromium >/dev/null || { echo "e2e: chromium is missing (apt-get install chromium)" >&2; exit 1; }
"$root/tools/build-web.sh"

# The player layer of the web build plays every module of the test corpus exactly as the
# native build does: the same formats, channels, song lengths and samples.
corpus="$root/../shared/corpus/modules"
if [[ -d "$corpus" ]]; then
  native="$("$root/build-web-native/tests/player_check/player_check" "$corpus"/*)"
  web="$(node "$root/build-wasm/tests/player_check/player_check.js" "$corpus"/*)"
  if [[ "$native" != "$web" ]]; then
    echo "e2e: the web build's player differs from the native one:" >&2
    diff <(echo "$native") <(echo "$web") >&2 || true
    exit 1
  fi
  echo "e2e: the web player plays the $(echo "$web" | wc -l) corpus modules as the native one does"
else
  echo "e2e: no module corpus at $corpus; the player comparison is skipped"
fi

cd "$here"
if [[ ! -d node_modules/playwright-core ]]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
node show.test.mjs
