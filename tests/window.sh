#!/usr/bin/env bash
# The window program on a virtual X display (Xvfb, 60 Hz): it paces by the display (the
# blend at 60 pictures a second by default, whole frames at 70.086 with --pacing exact),
# draws the picture whole row by row (a paused picture stays still and equals the same
# picture redrawn whole after full screen on and off), and a quick tap of Escape while
# paused ends it with exit code 0 and the farewell box in the terminal.
# Usage: tests/window.sh [SHOW_DIR]   (default build/show)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
show="$(cd "${1:-$root/build/show}" && pwd)"
"$root/tools/install-packages.sh" "$root/tools/apt-packages-window.txt"
fail() { echo "window: $*" >&2; exit 1; }

scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

n=90
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
# -noreset: by default Xvfb resets when its last client leaves, and a program that connects
# during the reset is refused ("no display available"); here one window follows another.
Xvfb ":$n" -screen 0 1280x960x24 -nolisten tcp -noreset > /dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n" SDL_AUDIODRIVER=dummy
for _ in $(seq 300); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry > /dev/null 2>&1 || fail "Xvfb did not start"

# The id of the window of program `pid` once its title says `title` (at most 30 s); if the
# program ends first, what it printed.
window_of() {
  local id=""
  for _ in $(seq 300); do
    id=$(xdotool search --name "$2" 2> /dev/null | head -1) && [[ -n "$id" ]] && break
    kill -0 "$1" 2> /dev/null || fail "the program ended before a window titled '$2': $(head -c 300 "$3")"
    sleep 0.1
  done
  [[ -n "$id" ]] || fail "no window titled '$2' after 30 s: $(head -c 300 "$3")"
  echo "$id"
}

# The median time between two pictures shown, in microseconds, from a VORTALO_STATS file.
median_interval() {
  sed -n 's/.*"shown_ns": \[\([^]]*\)\].*/\1/p' "$1" | tr ',' '\n' |
    awk 'NR > 1 { print int(($1 - last) / 1000) } { last = $1 }' | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Pacing: about 2 s of each, then Escape.
for pacing in auto exact; do
  VORTALO_STATS="$scratch/$pacing.json" timeout 30 "$show/vortalo" --pacing "$pacing" \
    --part rotozoomer nomusic > "$scratch/$pacing.out" 2>&1 &
  pid=$!
  pids+=($pid)
  id=$(window_of "$pid" "VORTALO - rotozoomer" "$scratch/$pacing.out")
  sleep 2
  xdotool key --window "$id" Escape
  wait "$pid" || fail "--pacing $pacing: exit code $?"
  median=$(median_interval "$scratch/$pacing.json")
  if [[ $pacing == auto ]]; then
    grep -q '"display_hz": 60, "blend": true' "$scratch/$pacing.json" ||
      fail "a 60 Hz display does not get the blend: $(head -c 120 "$scratch/$pacing.json")"
    low=16200 high=17100  # 60 a second
  else
    grep -q '"blend": false' "$scratch/$pacing.json" || fail "--pacing exact blends"
    low=13800 high=14700  # 70.086 a second
  fi
  ((median >= low && median <= high)) ||
    fail "--pacing $pacing: pictures $median us apart, not $low to $high"
  echo "window: --pacing $pacing: a picture every $median us"
done

# Drawing: paused, the picture stays; redrawn whole, it is the same.
timeout 60 "$show/vortalo" --part dot-wave nomusic > "$scratch/show.out" 2>&1 &
pid=$!
pids+=($pid)
id=$(window_of "$pid" "VORTALO - dot-wave" "$scratch/show.out")
sleep 2
xdotool key --window "$id" space
window_of "$pid" "paused" "$scratch/show.out" > /dev/null
sleep 0.5
xwd -root -silent > "$scratch/a.xwd"
sleep 0.5
xwd -root -silent > "$scratch/b.xwd"
cmp -s "$scratch/a.xwd" "$scratch/b.xwd" || fail "the picture changed while paused"
xdotool key --window "$id" F11
sleep 0.5
xdotool key --window "$id" F11
sleep 1
xwd -root -silent > "$scratch/c.xwd"
cmp -s "$scratch/a.xwd" "$scratch/c.xwd" ||
  fail "the picture drawn row by row differs from the same picture redrawn whole"
colours=$(od -An -v -tx4 -w4 "$scratch/a.xwd" | sort -u | wc -l)
((colours > 20)) || fail "the window shows almost nothing ($colours different words)"
xdotool key --window "$id" Escape
wait "$pid" || fail "Escape while paused: exit code $?"
grep -q "┌" "$scratch/show.out" || fail "no farewell box in the terminal"
echo "window: paused picture still and whole ($colours colours); Escape while paused ends it"
echo "window: all checks passed"
