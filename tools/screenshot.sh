#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture of the README and of the AppStream metainfo: one
# frame of the rotozoomer from the project's own capture, enlarged to 1280x960 (4:3) as the
# window shows it: up 4 times with nearest-pixel scaling, then smoothly to the size. Needs a
# build (build/show/) and ImageMagick (apt-get install imagemagick). The same build gives the
# same bytes: the PNG keeps no dates.
# Usage: tools/screenshot.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
show="$(cd "${1:-$root/build}" && pwd)/show"
frame=6600
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$show/vortalo-capture" --png "$frame:$tmp/frame.png" --stop-at "$((frame + 1))" > /dev/null
convert "$tmp/frame.png" -filter point -resize 1280x1600\! -filter triangle -resize 1280x960\! \
  -strip -define png:exclude-chunks=date,time "$root/docs/screenshot.png"
echo "screenshot: docs/screenshot.png, frame $frame, 1280x960"
