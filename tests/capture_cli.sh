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
for bad in "--from-part bogus" "--from -1" "--param + --from-part rotozoomer"; do
  set +e; "$cap" $bad --stop-at 1 2>/dev/null; code=$?; set -e
  if [ "$code" != 2 ]; then echo "$bad: exit code $code, not 2"; exit 1; fi
done

# A clip of one part: its frames only, numbered as in the whole show.
"$cap" --param nomusic --from-part rotozoomer --stop-at 5950 --png-every 1:"$out/clip" > /dev/null
[ "$(ls "$out/clip" | head -1)" = "frame-005944.png" ]
[ "$(ls "$out/clip" | wc -l)" = 6 ]

# Values the options refuse, each with one line and exit code 2.
while read -r opt value; do
  set +e
  "$cap" "$opt" "$value" --stop-at 1 > /dev/null 2> "$out/err"
  code=$?
  set -e
  [ "$code" = 2 ] || { echo "$opt $value: exit code $code, not 2"; exit 1; }
  [ "$(wc -l < "$out/err")" = 1 ] || { echo "$opt $value: not one line"; cat "$out/err"; exit 1; }
done <<'EOF_BAD'
--rate 0
--rate 9.999
--rate 60.0001
--rate abc
--rate 1001
--video-size 1440
--video-size 1441x1080
--video-size 8x8
--video-rate 60fps
--video-rate 0
EOF_BAD

# --rate: frames blended to 60 a second. 701 show frames make 600 of them (at 70.086 a
# second, 701 frames last 10.0016 s); frame 600 would need the show to go on, and the
# capture says that it never came (exit code 8).
set +e
"$cap" --param nomusic --stop-at 701 --rate 60 --png 599:"$out/r599.png" --png 600:"$out/r600.png" > /dev/null 2> "$out/r.err"
code=$?
set -e
[ "$code" = 8 ] && grep -q 'frame 600 never came' "$out/r.err"
[ -f "$out/r599.png" ] && [ ! -f "$out/r600.png" ]

"$cap" --param nomusic --stop-at 150 --png 100:"$out/f100.png" --wav "$out/s.wav" --summary > "$out/sum.json"
grep -q '"retraces": 150' "$out/sum.json"
grep -q '"stopped": true' "$out/sum.json"
[ "$(head -c 8 "$out/f100.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
[ "$(head -c 4 "$out/s.wav")" = "RIFF" ]

"$cap" --escape-at 30 --png last:"$out/box.png" --summary > "$out/esc.json"
grep -q '"exit_code": 0' "$out/esc.json"
grep -q 'Quillmoss' "$out/esc.json"

if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  probe() {
    ffprobe -v error -show_entries stream=codec_type,width,height,r_frame_rate,duration \
      -of csv=p=0 "$1"
  }
  # Stopped: no farewell box; 1440x1080 at 60 frames a second by default.
  "$cap" --stop-at 120 --video "$out/v.mp4" > /dev/null
  probe "$out/v.mp4" > "$out/streams"
  grep -q '^video,1440,1080,60/1,' "$out/streams"
  grep -q '^audio' "$out/streams"
  # Ended by Escape: the farewell box is held 3 s at the end, with sound to the end.
  "$cap" --escape-at 30 --video "$out/e.mp4" --video-size 640x480 --video-rate native > /dev/null
  probe "$out/e.mp4" > "$out/streams"
  grep -q '^video,640,480,125875/1796,' "$out/streams"  # 3146875/44900
  # Both streams end together (within one frame), after the box's 3 s.
  awk -F, '/^video/ { v = $NF } /^audio/ { a = $NF }
           END { d = v - a; if (d < 0) d = -d; exit !(v > 3.3 && v < 3.6 && d < 1 / 70) }' \
    "$out/streams" || { echo "lengths:"; cat "$out/streams"; exit 1; }
  ffmpeg -v error -sseof -0.2 -i "$out/e.mp4" -frames:v 1 -f rawvideo -pix_fmt gray - |
    od -An -tu1 -v | tr -s ' ' '\n' | sort -u | wc -l > "$out/levels"
  [ "$(cat "$out/levels")" -gt 3 ] || { echo "the last picture is not the farewell box"; exit 1; }
else
  echo "ffmpeg not installed: video not checked"
fi
echo "capture command line: all checks passed"
