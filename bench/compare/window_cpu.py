#!/usr/bin/env python3
"""The window's CPU, two builds side by side in one run.

    bench/compare/window_cpu.py OLD_SHOW NEW_SHOW [--rounds 2] [--load]
                                [--window-args '--scaler software'] [--screen 1280x960]
                                [--old-args ARGS] [--new-args ARGS] [--names old,new]

Runs bench/realtime/realtime.py (the whole show with music in a window on Xvfb, 60 Hz,
SDL's dummy sound driver) for the older build and today's in turn, old, new, new, old for
two rounds, each with the same options (by default the program's own scaler in a window of
1280x960, Xvfb's screen being 1280x960), and prints each run's figures and then the mean
of each build: the program's CPU share of one core, the X server's, the picture interval,
late pictures, audio underruns and peak memory, with the load average at each run's end.

--old-args and --new-args give each side options of its own in place of --window-args, and
--names their names: one build with a view off and on, for example

    bench/compare/window_cpu.py build/show build/show --names off,on \
        --old-args '--scaler software' --new-args '--scaler software --xray'
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REALTIME = os.path.join(HERE, "..", "realtime", "realtime.py")
SHOWN = [
    ("cpu_share_of_one_core", "CPU share of one core", lambda v: f"{100 * v:.2f} %"),
    ("x_server_cpu_share", "the X server's CPU share", lambda v: f"{100 * v:.2f} %"),
    ("interval_median_ms", "picture interval, median", lambda v: f"{v:.2f} ms"),
    ("interval_p99_ms", "picture interval, 99th percentile", lambda v: f"{v:.2f} ms"),
    ("late_over_one_period_without_host_stall", "pictures over a period late (no host stall)",
     str),
    ("audio_underruns", "audio underruns", str),
    ("peak_rss_mb", "peak memory", lambda v: f"{v:.1f} MB"),
    ("load_average_1min_at_end", "load average at the end", lambda v: f"{v:.2f}"),
]


def run(show, window_args, args):
    with tempfile.NamedTemporaryFile(prefix="vortalo_cpu_", suffix=".json", delete=False) as f:
        path = f.name
    cmd = [sys.executable, REALTIME, "--show", show, "--screen", args.screen,
           "--window-args", window_args, "--json", path] + (["--load"] if args.load else [])
    # realtime.py exits 1 when a picture came late or the sound ran short: still figures.
    subprocess.run(cmd, stdout=subprocess.DEVNULL)
    with open(path) as f:
        text = f.read()
    os.unlink(path)
    if not text:
        sys.exit(f"window_cpu: {' '.join(cmd)} wrote no figures")
    return json.loads(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("old", help="the older build's show folder")
    ap.add_argument("new", help="today's build's show folder")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--load", action="store_true", help="stress-ng on every core (realtime.py)")
    ap.add_argument("--window-args", default="--scaler software")
    ap.add_argument("--screen", default="1280x960")
    ap.add_argument("--old-args", help="the first build's window options (else --window-args)")
    ap.add_argument("--new-args", help="the second build's window options (else --window-args)")
    ap.add_argument("--names", default="old,new", help="the two sides' names, comma apart")
    args = ap.parse_args()
    names = args.names.split(",")
    if len(names) != 2 or names[0] == names[1]:
        ap.error("--names takes two different names, comma apart")
    old, new = names
    builds = {old: os.path.abspath(args.old), new: os.path.abspath(args.new)}
    window_args = {old: args.old_args if args.old_args is not None else args.window_args,
                   new: args.new_args if args.new_args is not None else args.window_args}
    runs = {old: [], new: []}
    for r in range(args.rounds):
        for name in ([old, new] if r % 2 == 0 else [new, old]):
            figures = run(builds[name], window_args[name], args)
            runs[name].append(figures)
            print(f"round {r + 1} {name}: " + ", ".join(
                f"{label} {fmt(figures[key])}" for key, label, fmt in SHOWN if key in figures),
                flush=True)
    print("\nmean of each build")
    for key, label, fmt in SHOWN:
        values = {n: [x[key] for x in runs[n] if key in x] for n in runs}
        if all(values.values()):
            print(f"  {label:44} {old} {fmt(statistics.mean(values[old])):>10}   "
                  f"{new} {fmt(statistics.mean(values[new])):>10}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
