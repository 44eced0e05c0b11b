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

cd "$here"
if [[ ! -d node_modules/playwright-core ]]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
node show.test.mjs
