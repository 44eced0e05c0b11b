#!/usr/bin/env python3
"""Backwards in the window: the key , held down, two builds side by side in one run.

    bench/compare/backwards.py OLD_SHOW NEW_SHOW [--rounds 2] [--at 2:30] [--hold 6]
                               [--window-args '--scaler software'] [--screen 1280x960]

OLD_SHOW and NEW_SHOW are build/show folders (vortalo and its data files). For each
round and each build in turn (which goes first alternates), the real window plays on a
virtual X display (Xvfb, 60 Hz, no window manager; SDL's dummy sound driver when there is
no sound server), as bench/realtime/realtime.py runs it:

    vortalo --scaler software --at 2:30        (VORTALO_STATS names a file)

2 s after the window opens, `xdotool keydown comma` holds the key down; the X server
repeats it as a keyboard does (xset r rate 500 30: after 500 ms, 30 a second); `--hold`
seconds later the key is let go, and a second after that q ends the show (an older build
takes the steps back still queued first, which can take minutes). The statistics
the window writes (when each picture was shown and with which show frame; when each key
went down) give, from the first repeat to the key let go: the pictures shown that went
back, the show frames gone back, each a second. The window's display runs at 60 Hz, so at
most 60 pictures a second can show a new frame; frames gone back a second is the pace of
the show going backwards. Needs xvfb, xdotool and x11-xserver-utils (xset).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realtime"))
import realtime  # noqa: E402  (Xvfb and the sound server, as the real-time bench does)


def xdo(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True,
                   stdout=subprocess.DEVNULL, timeout=30)


def hold_back(show, display, at, hold, window_args):
    stats = tempfile.NamedTemporaryFile(prefix="vortalo_back_", suffix=".json", delete=False)
    stats.close()
    env = dict(os.environ, DISPLAY=display, VORTALO_STATS=stats.name)
    env.pop("WAYLAND_DISPLAY", None)
    if "SDL_AUDIODRIVER" not in env and not realtime.sound_server_present():
        env["SDL_AUDIODRIVER"] = "dummy"
    load = os.getloadavg()[0]
    proc = subprocess.Popen([os.path.join(show, "vortalo"), *window_args, "--at", at], cwd=show,
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        xdo(display, "search", "--sync", "--class", "vortalo")
        time.sleep(2)
        xdo(display, "keydown", "comma")
        time.sleep(hold)
        up_ns = time.monotonic_ns()
        xdo(display, "keyup", "comma")
        time.sleep(1)
        q_ns = time.monotonic_ns()
        xdo(display, "key", "q")
        proc.wait(timeout=900)
        ended_s = (time.monotonic_ns() - q_ns) / 1e9
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    with open(stats.name) as f:
        text = f.read()
    os.unlink(stats.name)
    if not text:
        sys.exit(f"backwards: {show}/vortalo wrote no statistics: {proc.stderr.read().decode()}")
    s = json.loads(text)
    keys = s["keys_ns"]
    if len(keys) < 2:
        sys.exit("backwards: the key was not repeated (xset r rate 500 30 on the display?)")
    # From the first repeat to the key let go.
    start, end = keys[1], up_ns
    shown = [(t, f) for t, f in zip(s["shown_ns"], s["show_frame"]) if start <= t <= end]
    back = sum(1 for a, b in zip(shown, shown[1:]) if b[1] < a[1])
    seconds = (end - start) / 1e9
    gone = shown[0][1] - shown[-1][1] if shown else 0
    # Steps back still queued when the key was let go go on after it.
    later = [f for t, f in zip(s["shown_ns"], s["show_frame"]) if t > end]
    after = sum(1 for a, b in zip(later, later[1:]) if b < a)
    return {
        "pictures_back_per_s": back / seconds,
        "frames_back_per_s": gone / seconds,
        "pictures": len(shown),
        "seconds": seconds,
        "repeats": len(keys) - 1,
        "load_before": load,
        "display_hz": s.get("display_hz"),
        "back_after_let_go": after,
        "ended_after_q_s": ended_s,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("old", help="the older build's show folder")
    ap.add_argument("new", help="today's build's show folder")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--at", default="2:30", help="where the show starts (the window's --at)")
    ap.add_argument("--hold", type=float, default=6, help="seconds the key is held down")
    ap.add_argument("--window-args", default="--scaler software")
    ap.add_argument("--screen", default="1280x960")
    args = ap.parse_args()
    for tool in ("xdotool", "xset"):
        if not shutil.which(tool):
            sys.exit(f"backwards: {tool} is not installed")
    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    xvfb, display = realtime.start_xvfb(args.screen)
    try:
        subprocess.run(["xset", "r", "on"], env=dict(os.environ, DISPLAY=display), check=True)
        subprocess.run(["xset", "r", "rate", "500", "30"], env=dict(os.environ, DISPLAY=display),
                       check=True)
        for r in range(args.rounds):
            for name in (["old", "new"] if r % 2 == 0 else ["new", "old"]):
                x = hold_back(builds[name], display, args.at, args.hold, args.window_args.split())
                print(f"round {r + 1} {name}: {x['frames_back_per_s']:5.1f} show frames back a second, "
                      f"{x['pictures_back_per_s']:5.1f} pictures a second that went back "
                      f"({x['pictures']} pictures in {x['seconds']:.1f} s, {x['repeats']} key repeats, "
                      f"display {x['display_hz']} Hz; after the key let go {x['back_after_let_go']} pictures more "
                      f"went back, and the show ended {x['ended_after_q_s']:.1f} s after q; "
                      f"load {x['load_before']:.2f})", flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
