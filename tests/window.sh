#!/usr/bin/env bash
# The window program on a virtual X display (Xvfb, 60 Hz): it paces by the display (the
# blend at 60 pictures a second by default, whole frames at 70.086 with --pacing exact),
# draws the picture whole row by row (a paused picture stays still and equals the same
# picture redrawn whole after full screen on and off), and a quick tap of Escape while
# paused ends it with exit code 0 and the farewell box in the terminal. The viewer's keys,
# checked with screenshots: the on-screen display shows over the picture while paused and
# never in the frame, "," after "." shows the earlier frame again, s writes the frame as
# the capture writes it, a jump keeps the pause, q ends the show; --window-size,
# --fullscreen, f and a double-click size the window. With no sound driver
# that works the show plays silently through jumps into late parts. Closing the window ends
# the show every time: 30 closes at random moments (playing, paused, right after opening,
# after steps back, with the step back held down, slower and faster, followed at once by
# more keys), each an exit with status 0 (CLOSE_SEED=N repeats a run's
# moments). Last, the time from a key to its picture (a seek, a step back) is printed.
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
  [[ -n "${KEEP:-}" ]] && echo "kept $scratch" >&2 || rm -rf "$scratch"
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

# Waits until the last program's window is gone (at most 5 s): the X server closes it a
# moment after the program ends, and the next program's window may get the same id.
closed() {
  for _ in $(seq 50); do
    xdotool search --name "^VORTALO" > /dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "a window stayed open after its program ended"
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
  closed
  median=$(median_interval "$scratch/$pacing.json")
  if [[ $pacing == auto ]]; then
    grep -q '"display_hz": 60, "blend": true' "$scratch/$pacing.json" ||
      fail "a 60 Hz display does not get the blend: $(head -c 120 "$scratch/$pacing.json")"
    low=16200 high=17100  # 60 a second
  else
    grep -q '"blend": false' "$scratch/$pacing.json" || fail "--pacing exact blends"
    low=13800 high=14700  # 70.086 a second
  fi
  # The pace asked for is exact; the pace reached depends on the machine's load. Pictures
  # faster than the pace are a fault; slower ones, on a busy machine, are only reported
  # (bench/realtime measures the pacing).
  period=$(sed -n 's/.*"period_ns": \([0-9]*\).*/\1/p' "$scratch/$pacing.json")
  ((period / 1000 >= low && period / 1000 <= high)) ||
    fail "--pacing $pacing: a picture every $period ns asked for, not $low to $high us"
  ((median >= low)) || fail "--pacing $pacing: pictures $median us apart, faster than $low"
  if ((median > high)); then
    echo "window: --pacing $pacing: pictures $median us apart on a busy machine (load $(cut -d' ' -f1 /proc/loadavg))"
  else
    echo "window: --pacing $pacing: a picture every $median us"
  fi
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
closed
grep -q "┌" "$scratch/show.out" || fail "no farewell box in the terminal"
echo "window: paused picture still and whole ($colours colours); Escape while paused ends it"

# Which rows and columns differ between two screenshots of the root window:
# "first_row last_row count", or "none".
changed_area() {
  local size header
  size=$(stat -c %s "$1")
  header=$((size - 1280 * 960 * 4))
  cmp -l "$1" "$2" | awk -v h="$header" '
    { r = int(($1 - 1 - h) / 4 / 1280); if (n == 0 || r < lo) lo = r; if (r > hi) hi = r; n++ }
    END { if (n) print lo, hi, n; else print "none" }'
}

# The path of the n-th screenshot the program printed in file $2 (at most 10 s).
nth_screenshot() {
  local path=""
  for _ in $(seq 100); do
    path=$(sed -n 's/^vortalo: screenshot \(.*\.png\)\( (.*)\)\{0,1\}$/\1/p' "$2" | sed -n "$1p")
    [[ -n "$path" ]] && break
    sleep 0.1
  done
  [[ -n "$path" && -f "$path" ]] || fail "no screenshot $1: $(tail -c 300 "$2")"
  echo "$path"
}

# Keys while paused.
mkdir "$scratch/shots"
(cd "$scratch/shots" && exec timeout 60 "$show/vortalo" --pacing exact --part dot-wave nomusic) \
  > "$scratch/keys.out" 2>&1 &
pid=$!
pids+=($pid)
id=$(window_of "$pid" "VORTALO - dot-wave" "$scratch/keys.out")
# The desktop shows the project's icon for the window.
xprop -id "$id" _NET_WM_ICON > "$scratch/icon.txt"
grep -q "Icon (64 x 64)" "$scratch/icon.txt" || fail "the window has no 64x64 icon"
sleep 1
xdotool key --window "$id" space
window_of "$pid" "dot-wave .paused" "$scratch/keys.out" > /dev/null
sleep 0.5
xdotool key --window "$id" s
first=$(nth_screenshot 1 "$scratch/keys.out")
retrace=${first##*-}
retrace=${retrace%.png}
# Named by the part, the timeline (no music here) and the retrace.
[[ $first == "$scratch/shots/vortalo-dot-wave-nomusic-$retrace.png" ]] || fail "screenshot named $first"
grep -qF "vortalo: screenshot $first (the same frame: vortalo-capture --param nomusic --png $retrace:FILE)" \
  "$scratch/keys.out" || fail "the screenshot's line does not give the capture that makes it"
cp "$first" "$scratch/first.png"
xwd -root -silent > "$scratch/osd1.xwd"
# The volume goes down: the display says so, over the same frame.
xdotool key --window "$id" 9
sleep 0.5
xwd -root -silent > "$scratch/osd2.xwd"
read -r top bottom _ <<< "$(changed_area "$scratch/osd1.xwd" "$scratch/osd2.xwd")"
[[ $top != none ]] || fail "no on-screen display while paused (the volume's change shows nothing)"
eval "$(xdotool getwindowgeometry --shell "$id")"
((top >= Y && bottom < Y + 100)) ||
  fail "the display's change reaches rows $top to $bottom (window at $X,$Y): not the display's"
# One frame on, then back: the same frame as before, in the window and in the file.
xdotool key --window "$id" period
sleep 0.5
xdotool key --window "$id" s
second=$(nth_screenshot 2 "$scratch/keys.out")
[[ $second == *-$((retrace + 1)).png ]] || fail ". went to $second, not retrace $((retrace + 1))"
cmp -s "$scratch/first.png" "$second" && fail ". shows the same picture"
xdotool key --window "$id" comma
sleep 1.5
xwd -root -silent > "$scratch/osd3.xwd"
cmp -s "$scratch/osd2.xwd" "$scratch/osd3.xwd" || fail ", after . looks different in the window"
xdotool key --window "$id" s
third=$(nth_screenshot 3 "$scratch/keys.out")
# The same frame again: a file of its own beside the first.
[[ $third == "${first%.png}-2.png" ]] || fail ", after . went to $third, not ${first%.png}-2.png"
cmp -s "$scratch/first.png" "$third" || fail ", after . shows another picture than before"
# The screenshot is the capture's frame, without the display.
"$show/vortalo-capture" --param nomusic --stop-at "$((retrace + 1))" --png "$retrace:$scratch/capture.png" \
  > /dev/null || fail "the capture failed"
cmp -s "$scratch/capture.png" "$scratch/first.png" ||
  fail "the screenshot of retrace $retrace differs from the capture's frame"
# A jump keeps the pause.
xdotool key --window "$id" Next
window_of "$pid" "text-pages .paused" "$scratch/keys.out" > /dev/null
sleep 1
xwd -root -silent > "$scratch/jump1.xwd"
sleep 0.5
xwd -root -silent > "$scratch/jump2.xwd"
cmp -s "$scratch/jump1.xwd" "$scratch/jump2.xwd" || fail "the picture moves after a jump while paused"
xdotool key --window "$id" q
wait "$pid" || fail "q: exit code $?"
closed
grep -q "┌" "$scratch/keys.out" || fail "q: no farewell box in the terminal"
echo "window: paused: the display over the picture (rows $top-$bottom), ',' after '.' the same" \
  "frame, s the capture's frame, a jump stays paused, q ends; the window's icon"

# The window's size, full screen from the start, f and a double-click.
size_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'; }
timeout 60 "$show/vortalo" --window-size 640x480 nomusic > "$scratch/size.out" 2>&1 &
pid=$!
pids+=($pid)
id=$(window_of "$pid" "VORTALO" "$scratch/size.out")
sleep 1
[[ $(size_of "$id") == 640x480 ]] || fail "--window-size 640x480 opened $(size_of "$id")"
xdotool key --window "$id" f
sleep 1
[[ $(size_of "$id") == 1280x960 ]] || fail "f: the window is $(size_of "$id"), not the screen"
xdotool mousemove --window "$id" 100 100 click --repeat 2 --delay 80 1
sleep 1
[[ $(size_of "$id") == 640x480 ]] || fail "a double-click left the window at $(size_of "$id")"
xdotool key --window "$id" q
wait "$pid" || fail "--window-size: exit code $?"
closed
timeout 60 "$show/vortalo" --fullscreen --window-size 640x480 nomusic > "$scratch/full.out" 2>&1 &
pid=$!
pids+=($pid)
id=$(window_of "$pid" "VORTALO" "$scratch/full.out")
sleep 1
[[ $(size_of "$id") == 1280x960 ]] || fail "--fullscreen opened $(size_of "$id")"
xdotool key --window "$id" Escape
wait "$pid" || fail "--fullscreen: exit code $?"
closed
echo "window: --window-size, --fullscreen, f and a double-click"

# The x-ray view: x, paused, makes room beside the picture for the panel (the bottom right of
# the window, the picture's before, is the panel's background now), the mouse over the
# picture points at a scan line (the panel lists its writes), and x again gives the window
# back to the picture as it was.
# The pixels of row $2, columns $3 to $4, of a screenshot $1 of the 1280x960 screen, one word
# a line.
row_words() {
  local header=$(($(stat -c %s "$1") - 1280 * 960 * 4))
  od -An -v -tx4 -w4 -j $((header + ($2 * 1280 + $3) * 4)) -N $((($4 - $3 + 1) * 4)) "$1" | tr -d ' '
}
timeout 60 "$show/vortalo" --window-size 1280x960 --part diagonal-bars nomusic > "$scratch/xray.out" 2>&1 &
pid=$!
pids+=($pid)
id=$(window_of "$pid" "VORTALO - diagonal-bars" "$scratch/xray.out")
sleep 1
xdotool key --window "$id" space
window_of "$pid" "diagonal-bars .paused" "$scratch/xray.out" > /dev/null
sleep 0.5
xwd -root -silent > "$scratch/x0.xwd"
xdotool key --window "$id" x
sleep 1
xwd -root -silent > "$scratch/x1.xwd"
panel=$(row_words "$scratch/x1.xwd" 900 900 1270 | cut -c3- | sort -u)
[[ $panel == 101418 ]] ||
  fail "x: the bottom right is not the panel's background: $(head -c 200 <<< "$panel")"
[[ $(row_words "$scratch/x0.xwd" 900 900 1270 | cut -c3- | sort -u) != "$panel" ]] ||
  fail "the bottom right was the panel's colour before x"
xdotool mousemove --window "$id" 300 200
sleep 1
xwd -root -silent > "$scratch/x2.xwd"
read -r top bottom _ <<< "$(changed_area "$scratch/x1.xwd" "$scratch/x2.xwd")"
[[ $top != none ]] || fail "the mouse over the picture changes nothing in the panel"
xdotool key --window "$id" x
sleep 1
xwd -root -silent > "$scratch/x3.xwd"
cmp -s "$scratch/x0.xwd" "$scratch/x3.xwd" || fail "x again: the window is not the picture as before"
xdotool key --window "$id" q
wait "$pid" || fail "x-ray: exit code $?"
closed
echo "window: x opens the x-ray view beside the picture (the mouse points at a line, rows" \
  "$top-$bottom change) and closes it"

# No sound driver that works: one line, the show without music, jumps into late parts.
SDL_AUDIODRIVER=none-such timeout 60 "$show/vortalo" --part dot-landscape > "$scratch/silent.out" 2>&1 &
pid=$!
pids+=($pid)
id=$(window_of "$pid" "VORTALO - dot-landscape" "$scratch/silent.out")
sleep 1
xdotool key --window "$id" Next
window_of "$pid" "VORTALO - rotozoomer" "$scratch/silent.out" > /dev/null
xdotool key --window "$id" Up
sleep 1.5
xdotool key --window "$id" q
wait "$pid" || fail "no sound device: exit code $?"
closed
[[ $(grep -c "no sound device" "$scratch/silent.out") == 1 ]] ||
  fail "no sound device: not one line about it: $(head -c 300 "$scratch/silent.out")"
[[ $(grep -c "Please Wait While Loading" "$scratch/silent.out") == 1 ]] ||
  fail "the show's console lines are printed again on jumps"
grep -q "┌" "$scratch/silent.out" || fail "no sound device: no farewell box"
echo "window: no sound device: one line, a silent show through jumps, exit 0"

# Closing the window, as a window manager does when its close button is pressed: the
# window gets WM_DELETE_WINDOW (xdotool's windowclose would destroy it instead).
cat > "$scratch/close_window.c" << 'END'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (!display || argc != 2) return 1;
  XEvent e = {0};
  e.xclient.type = ClientMessage;
  e.xclient.window = strtoul(argv[1], NULL, 0);
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = XInternAtom(display, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, e.xclient.window, False, NoEventMask, &e)) return 1;
  XCloseDisplay(display);
  return 0;
}
END
"${CC:-cc}" -o "$scratch/close_window" "$scratch/close_window.c" -lX11 || fail "cannot build the closing helper"
mapfile -t parts < <("$show/vortalo" --list-parts | awk 'NR > 1 && $1 != "(end)" { print $1 }')
seed=${CLOSE_SEED:-$RANDOM}
RANDOM=$seed
moments=(playing paused opened steps-back held-back slower faster seek keys-after)
pause() { sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"; }
slowest=0
for try in $(seq 30); do
  part=${parts[RANDOM % ${#parts[@]}]}
  moment=${moments[RANDOM % ${#moments[@]}]}
  wait_ms=$((RANDOM % 1500))
  music=""
  ((RANDOM % 2)) && music=nomusic
  what="close $try (CLOSE_SEED=$seed): $moment in $part${music:+ $music}, after $wait_ms ms"
  timeout 60 "$show/vortalo" --part "$part" $music > "$scratch/close.out" 2>&1 &
  pid=$!
  pids+=($pid)
  id=$(window_of "$pid" "VORTALO" "$scratch/close.out")
  case $moment in
    playing) pause ;;
    paused) xdotool key --window "$id" space; pause ;;
    opened) ;;
    steps-back) xdotool key --window "$id" --delay 60 comma comma comma comma; pause ;;
    held-back) xdotool keydown --window "$id" comma; pause ;;
    slower) xdotool key --window "$id" bracketleft bracketleft bracketleft; pause ;;
    faster) xdotool key --window "$id" bracketright; pause ;;
    seek) pause; xdotool key --window "$id" Right ;;
  esac
  closing=$(date +%s%N)
  "$scratch/close_window" "$id" || fail "$what: the close could not be sent"
  # Keys right after the close, which the program may take in the same turn: none of them
  # keeps the show from ending.
  [[ $moment == held-back ]] && { xdotool keyup --window "$id" comma 2> /dev/null || true; }
  [[ $moment == keys-after ]] && { xdotool key --window "$id" comma Home 2> /dev/null || true; }
  for _ in $(seq 1000); do  # 20 s: a close that was taken ends the show long before
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.02
  done
  took=$((($(date +%s%N) - closing) / 1000000))
  kill -0 "$pid" 2> /dev/null && fail "$what: still running $took ms after the close"
  code=0
  wait "$pid" || code=$?
  ((code == 0)) || fail "$what: exit status $code"
  grep -q "┌" "$scratch/close.out" || fail "$what: no farewell box in the terminal"
  ((took > slowest)) && slowest=$took slowest_what=$what
  closed
done
echo "window: 30 closes at random moments (CLOSE_SEED=$seed): each an exit with status 0;" \
  "the slowest $slowest ms after the close (${slowest_what#*: })"

# The time from a key to its picture: 5 s on while playing, one frame back while paused.
VORTALO_STATS="$scratch/keys.json" timeout 60 "$show/vortalo" --part dot-wave \
  > "$scratch/timing.out" 2>&1 &
pid=$!
pids+=($pid)
id=$(window_of "$pid" "VORTALO - dot-wave" "$scratch/timing.out")
sleep 1.5
xdotool key --window "$id" Right
sleep 1.5
xdotool key --window "$id" space
sleep 0.5
xdotool key --window "$id" comma
sleep 2
xdotool key --window "$id" q
wait "$pid" || fail "timing run: exit code $?"
closed
list() { sed -n "s/.*\"$1\": \[\([^]]*\)\].*/\1/p" "$scratch/keys.json"; }
# For key k: the frame on the screen when it was pressed, then the first picture of the
# frame `want` (relative to it: "+300" at least 300 on, "=-1" exactly one back).
latency() {
  awk -v k="$1" -v want="$2" -v keys="$(list keys_ns)" -v shown="$(list shown_ns)" \
    -v frames="$(list show_frame)" 'BEGIN {
      split(keys, K, ","); split(shown, S, ","); n = split(frames, F, ",")
      at = K[k]; before = -1
      for (i = 1; i <= n; i++) {
        if (S[i] + 0 <= at) { before = F[i]; continue }
        d = F[i] - before
        if ((substr(want, 1, 1) == "+" && d >= substr(want, 2) + 0) ||
            (substr(want, 1, 1) == "=" && d == substr(want, 2) + 0)) {
          printf "%d", (S[i] - at) / 1e6; exit
        }
      }
      printf "never" }'
}
echo "window: from a key to its picture: Right (5 s on) $(latency 1 +300) ms," \
  "',' (one frame back, paused) $(latency 3 =-1) ms"
echo "window: all checks passed"
