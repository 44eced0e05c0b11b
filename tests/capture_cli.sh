#!/usr/bin/env bash
# The capture program end to end: summary, PNG, WAV and (when ffmpeg is installed) video.
# Usage: capture_cli.sh SHOW_DIR
set -euo pipefail
show="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cap="$(cd "$show" && pwd)/vortalo-capture"

"$cap" --help | grep -q -- '--png-every'
if "$cap" --bogus 2>/dev/null; then echo "unknown option accepted"; exit 1; fi
for bad in "--from-part bogus" "--from -1" "--param + --from-part rotozoomer"; do
  set +e; "$cap" $bad --stop-at 1 2>/dev/null; code=$?; set -e
  if [ "$code" != 2 ]; then echo "$bad: exit code $code, not 2"; exit 1; fi
done

# Refused before the show starts: exit code 2 at once, one line, nothing written. Each
# would take the show minutes to reach.
ln -s "$out/linked.wav" "$out/soft.mp4"
touch "$out/x.wav" && ln "$out/x.wav" "$out/hard.wav"
while read -r args; do
  set +e
  start=$(date +%s)
  (cd "$out" && eval "\"$cap\" $args" > /dev/null 2> "$out/err")
  code=$?
  set -e
  [ "$code" = 2 ] || { echo "$args: exit code $code, not 2"; cat "$out/err"; exit 1; }
  [ "$(wc -l < "$out/err")" = 1 ] || { echo "$args: not one line"; cat "$out/err"; exit 1; }
  [ $(( $(date +%s) - start )) -lt 5 ] || { echo "$args: not refused at once"; exit 1; }
done <<'EOF_REFUSED'
--from 7000 --stop-at 6000
--from 1:40 --stop-at 1:30
--from-part rotozoomer --to-part dot-tube
--from-part text-pages --to-part text-pages
--stop-at 100 --to-part rotozoomer
--from 20000 --wav w.wav
--from 6000 --png 5990:early.png --stop-at 6100
--png 4:40:late.png
--wav x.wav --video ./x.wav.mp4 --stop-at 3 --png 0:p1.png --png 1:./p1.png
--wav x.mp4 --video ./x.mp4 --stop-at 1
--wav hard.wav --png 0:x.wav --stop-at 1
--wav linked.wav --video soft.mp4 --stop-at 1
--png-size 8x8 --png 1:a.png --stop-at 2
--lossless archive.mp4 --stop-at 2
--from 1:61 --stop-at 2:00
--xray --lossless archive.mkv --stop-at 2
--xray --png-size 560x420 --png 1:a.png --stop-at 2
--xray --video v.mp4 --video-size 400x300 --stop-at 2
EOF_REFUSED
"$cap" --list-parts | grep -q '^rotozoomer  *6328 01:30.29  *5944 01:24.81$' ||
  { echo "--list-parts:"; "$cap" --list-parts; exit 1; }

# Positions in time name the retrace nearest to them (70.086 a second): 85.5 s and 1:25.5
# are retrace 5992; a clip from 1:25.5 to 85.6s holds frames 5992 to 5998.
"$cap" --param nomusic --from 1:25.5 --stop-at 85.6s --png-every 1:"$out/t" \
  --png 85.5s:"$out/t1.png" > /dev/null
[ "$(ls "$out/t" | head -1)" = frame-005992.png ] && [ "$(ls "$out/t" | wc -l)" = 7 ] ||
  { echo "clip by time:"; ls "$out/t"; exit 1; }
cmp "$out/t1.png" "$out/t/frame-005992.png"
# --to-part ends where the part starts (without music, rotozoomer starts at retrace 5944).
"$cap" --param nomusic --from 5940 --to-part rotozoomer --png-every 1:"$out/tp" > /dev/null
[ "$(ls "$out/tp" | tail -1)" = frame-005943.png ] || { echo "--to-part:"; ls "$out/tp"; exit 1; }

# --png-every makes its folders; --png-size enlarges as the video does (4:3 here).
"$cap" --stop-at 3 --png-every 1:"$out/made/deep/" --png 2:"$out/big.png" --png-size 1440x1080 \
  > /dev/null
[ "$(ls "$out/made/deep" | wc -l)" = 3 ]
[ "$(od -An -tu1 -j16 -N8 "$out/big.png" | tr -s ' ')" = " 0 0 5 160 0 0 4 56" ] ||
  { echo "--png-size: not 1440x1080"; exit 1; }

# --xray: the x-ray view beside the frame, 1920x1080 unless --png-size says; without it the
# same frame is as before, byte for byte.
"$cap" --help | grep -q -- '--xray'
"$cap" --param nomusic --from 3700 --stop-at 3701 --png 3700:"$out/plain.png" > /dev/null
"$cap" --param nomusic --from 3700 --stop-at 3701 --png 3700:"$out/xray.png" --xray > /dev/null
"$cap" --param nomusic --from 3700 --stop-at 3701 --png 3700:"$out/small.png" --xray \
  --png-size 1280x720 > /dev/null
[ "$(od -An -tu1 -j16 -N8 "$out/xray.png" | tr -s ' ')" = " 0 0 7 128 0 0 4 56" ] ||
  { echo "--xray: not 1920x1080"; exit 1; }
[ "$(od -An -tu1 -j16 -N8 "$out/small.png" | tr -s ' ')" = " 0 0 5 0 0 0 2 208" ] ||
  { echo "--xray --png-size 1280x720: not 1280x720"; exit 1; }
[ "$(od -An -tu1 -j16 -N8 "$out/plain.png" | tr -s ' ')" = " 0 0 1 64 0 0 1 144" ] ||
  { echo "without --xray: not the show's own 320x400"; exit 1; }
"$cap" --param nomusic --from 3700 --stop-at 3701 --png 3700:"$out/again.png" > /dev/null
cmp "$out/plain.png" "$out/again.png"

# Progress: one line rewritten in place on a terminal, nothing otherwise.
"$cap" --param nomusic --stop-at 400 > /dev/null 2> "$out/quiet.err"
[ ! -s "$out/quiet.err" ] || { echo "progress off a terminal:"; cat "$out/quiet.err"; exit 1; }
if command -v script > /dev/null; then
  script -qefc "'$cap' --param nomusic --stop-at 2000 --png-every 10:'$out/pf' > /dev/null" \
    /dev/null > "$out/tty" 2>&1 < /dev/null
  # The first line, then at least one more in its place, then the line cleared.
  grep -q 'noise-intro  00:00.00 (retrace 0)  0%  elapsed 0:00' "$out/tty" &&
    grep -q '% *elapsed 0:[0-9][0-9]  left 0:[0-9][0-9]' "$out/tty" &&
    [ "$(tr -cd '\r' < "$out/tty" | wc -c)" -ge 3 ] ||
    { echo "no progress on a terminal:"; od -c "$out/tty" | head; exit 1; }
else
  echo "script not installed: progress on a terminal not checked"
fi

# Outputs that fail: the first error ends the capture with one line and exit code 8, and no
# file is left that passes for whole. The failing writer is a file size limit (every
# system has one); a full 200 KB file system too, where one can be mounted.
fails() {  # DIR LIMIT_KB ARGS...: runs the capture writing into DIR, expects the failure
  local dir="$1" limit="$2"; shift 2
  set +e
  (trap '' XFSZ; ulimit -f "$limit"; cd "$dir" && "$cap" "$@" > /dev/null 2> "$out/err")
  local code=$?
  set -e
  [ "$code" = 8 ] || { echo "$*: exit code $code, not 8"; cat "$out/err"; exit 1; }
  [ "$(wc -l < "$out/err")" = 1 ] || { echo "$*: not one line"; cat "$out/err"; exit 1; }
  grep -q '^vortalo-capture: cannot write' "$out/err" || { echo "$*:"; cat "$out/err"; exit 1; }
  # What is left: whole PNGs only (each ends with its IEND chunk), no temporary files.
  for f in "$dir"/* "$dir"/.[!.]*; do
    [ -e "$f" ] || continue
    case "$f" in
      */filler) ;;
      *.png) [ "$(tail -c 8 "$f" | head -c 4)" = IEND ] || { echo "$f is partial"; exit 1; } ;;
      *) [ -d "$f" ] || { echo "$*: $f left behind"; exit 1; } ;;
    esac
  done
}
for where in limit tmpfs; do
  d="$out/full-$where"
  mkdir -p "$d"
  limit=4
  if [ "$where" = tmpfs ]; then
    mount -t tmpfs -o size=200k tmpfs "$d" 2> /dev/null || { echo "tmpfs not mounted: skipped"; continue; }
    trap 'umount "$out/full-tmpfs" 2> /dev/null || true; rm -rf "$out"' EXIT
    limit=unlimited
    # The file system is filled up to its last 4 KB.
    dd if=/dev/zero of="$d/filler" bs=1k count=196 2> /dev/null || true
  fi
  fails "$d" "$limit" --png 100:f.png --stop-at 101
  fails "$d" "$limit" --png-every 1:frames --stop-at 300
  [ "$(ls "$d/frames" | wc -l)" -lt 20 ] || { echo "--png-every went on after the error"; exit 1; }
  rm -rf "${d:?}/frames"
  fails "$d" "$limit" --wav s.wav --stop-at 300
  if [ "$where" = limit ]; then
    # The sound's first write error ends the capture there, not at the show's end.
    retraces=$( { (trap '' XFSZ; ulimit -f 4; cd "$d" && "$cap" --wav s.wav --summary 2> /dev/null) || true; } |
      sed -n 's/.*"retraces": \([0-9]*\).*/\1/p')
    [ "${retraces:-99999}" -lt 1000 ] || { echo "--wav went on after its write error: $retraces"; exit 1; }
  fi
  if command -v ffmpeg > /dev/null; then fails "$d" "$limit" --video v.mp4 --stop-at 300; fi
  if [ "$where" = tmpfs ]; then umount "$d"; fi
done
# The summary to a full device, or to no standard output at all.
for target in /dev/full closed; do
  set +e
  if [ "$target" = closed ]; then
    "$cap" --stop-at 2 --summary >&- 2> "$out/err"
  else
    "$cap" --stop-at 2 --summary > "$target" 2> "$out/err"
  fi
  code=$?
  set -e
  [ "$code" = 8 ] || { echo "summary to $target: exit code $code, not 8"; exit 1; }
  grep -q 'cannot write the summary' "$out/err"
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
  # The lossless archive: every show frame, read back bit for bit as the PNGs have them
  # (frame 0 is text mode, 720 pixels across; the others 320), and the sound as the WAV.
  "$cap" --stop-at 12 --lossless "$out/a.mkv" --png-every 1:"$out/ap" --wav "$out/a.wav" > /dev/null
  ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames,r_frame_rate,display_aspect_ratio \
    -of csv=p=0 "$out/a.mkv" > "$out/streams"
  grep -q '^ffv1,2880,400,4:3,[0-9]*/[0-9]*,12$' "$out/streams" && grep -q '^flac' "$out/streams" ||
    { echo "lossless streams:"; cat "$out/streams"; exit 1; }
  awk -F, '/^ffv1/ { split($5, r, "/"); exit !(r[1] / r[2] > 70.08 && r[1] / r[2] < 70.09) }' \
    "$out/streams" || { echo "lossless rate:"; cat "$out/streams"; exit 1; }
  for n in 0 1 2 11; do
    png="$out/ap/$(printf 'frame-%06d.png' "$n")"
    width=$(od -An -tu1 -j16 -N4 "$png" | awk '{ print $3 * 256 + $4 }')
    a=$(ffmpeg -v error -i "$out/a.mkv" -vf "select=eq(n\,$n),scale=$width:400:flags=neighbor" \
      -frames:v 1 -f rawvideo -pix_fmt rgb24 - | md5sum)
    b=$(ffmpeg -v error -i "$png" -f rawvideo -pix_fmt rgb24 - | md5sum)
    [ "$a" = "$b" ] || { echo "lossless frame $n differs from its PNG"; exit 1; }
  done
  [ "$(ffmpeg -v error -i "$out/a.mkv" -map 0:a -f s16le - | md5sum)" = \
    "$(tail -c +45 "$out/a.wav" | md5sum)" ] || { echo "lossless sound differs from the WAV"; exit 1; }
  # --xray: the video with the view beside the frame, 1920x1080 by default.
  "$cap" --stop-at 40 --xray --video "$out/x.mp4" > /dev/null
  probe "$out/x.mp4" > "$out/streams"
  grep -q '^video,1920,1080,60/1,' "$out/streams" || { echo "--xray video:"; cat "$out/streams"; exit 1; }
else
  echo "ffmpeg not installed: video not checked"
fi
echo "capture command line: all checks passed"
