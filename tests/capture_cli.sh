#!/usr/bin/env bash
# The capture program end to end: summary, PNG, WAV and (when ffmpeg is installed) video.
# Usage: capture_cli.sh SHOW_DIR
set -euo pipefail
show="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cap="$show/vortalo-capture"

"$cap" --help | grep -q -- '--png-every'
if "$cap" --bogus 2>/dev/null; then echo "unknown option accepted"; exit 1; fi

"$cap" --param nomusic --stop-at 150 --png 100:"$out/f100.png" --wav "$out/s.wav" --summary > "$out/sum.json"
grep -q '"retraces": 150' "$out/sum.json"
grep -q '"stopped": true' "$out/sum.json"
[ "$(head -c 8 "$out/f100.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
[ "$(head -c 4 "$out/s.wav")" = "RIFF" ]

"$cap" --escape-at 30 --png last:"$out/box.png" --summary > "$out/esc.json"
grep -q '"exit_code": 0' "$out/esc.json"
grep -q 'Quillmoss' "$out/esc.json"

if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  "$cap" --stop-at 120 --video "$out/v.mp4" > /dev/null
  ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 "$out/v.mp4" > "$out/streams"
  grep -q 'video,640,480' "$out/streams"
  grep -q 'audio' "$out/streams"
else
  echo "ffmpeg not installed: video not checked"
fi
echo "capture command line: all checks passed"
