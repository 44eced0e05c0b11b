#!/usr/bin/env python3
"""The whole show headless, two builds side by side in one run.

    bench/compare/headless.py OLD_SHOW NEW_SHOW [--rounds 3] [--json FILE]

OLD_SHOW and NEW_SHOW are build/show folders (vortalo-capture and its data files), e.g. of
a worktree at an older commit and of today's tree. Each round runs, for each build, the
whole show with music and then without (`--param nomusic`):

    vortalo-capture --data DIR --clock 12:00:00.00 --summary [--param nomusic]

that is the show in virtual time with no output but the summary's JSON (no PNG, no WAV,
no video): the show's own work, scan-out included. The builds take turns, and which goes
first alternates from round to round, so that the load of a shared machine falls on both
alike. Each run prints its wall time, its CPU time, the load average before it and the
show's speed as "x real time" (the show's length, its retraces at 70.086 a second, over
the wall time). At the end: the median and the best of each build, and whether the two
builds ran the same show (retraces and exit code).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

FRAME_RATE = 70.086


def run(show, music):
    capture = os.path.join(show, "vortalo-capture")
    args = [capture, "--data", show, "--clock", "12:00:00.00", "--summary"]
    if not music:
        args += ["--param", "nomusic"]
    load = os.getloadavg()[0]
    started = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"headless: {' '.join(args)} ended with {os.waitstatus_to_exitcode(status)}")
    summary = json.loads(out)
    retraces = summary["retraces"]
    return {
        "retraces": retraces,
        "exit_code": summary["exit_code"],
        "wall_s": wall,
        "cpu_s": usage.ru_utime + usage.ru_stime,
        "x_real_time": retraces / FRAME_RATE / wall,
        "load_before": load,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("old", help="the older build's show folder")
    ap.add_argument("new", help="today's build's show folder")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--json", help="also write every run here")
    args = ap.parse_args()
    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    for name, show in builds.items():
        if not os.access(os.path.join(show, "vortalo-capture"), os.X_OK):
            sys.exit(f"headless: no vortalo-capture in {show}")

    runs = []
    print(f"{'round':>5} {'build':5} {'show':9} {'retraces':>8} {'wall s':>7} {'CPU s':>6} "
          f"{'x real time':>11} {'load':>5}")
    for r in range(args.rounds):
        order = ["old", "new"] if r % 2 == 0 else ["new", "old"]
        for music in (True, False):
            for name in order:
                result = run(builds[name], music)
                result.update(round=r + 1, build=name, music=music)
                runs.append(result)
                print(f"{r + 1:>5} {name:5} {'music' if music else 'nomusic':9} "
                      f"{result['retraces']:>8} {result['wall_s']:7.2f} {result['cpu_s']:6.2f} "
                      f"{result['x_real_time']:10.0f}x {result['load_before']:5.2f}", flush=True)

    print("\nmedian (best) of each build, x real time by wall time; CPU time in seconds")
    for music in (True, False):
        line = f"  {'music' if music else 'nomusic':8}"
        for name in ("old", "new"):
            mine = [x for x in runs if x["build"] == name and x["music"] == music]
            xs = [x["x_real_time"] for x in mine]
            cpu = [x["cpu_s"] for x in mine]
            line += (f"  {name}: {statistics.median(xs):4.0f}x ({max(xs):.0f}x), "
                     f"CPU {statistics.median(cpu):.2f} s")
        print(line)
    same = all(len({(x["retraces"], x["exit_code"]) for x in runs if x["music"] == m}) == 1
               for m in (True, False))
    print("both builds ran the same show (retraces, exit code):", "yes" if same else "NO")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(runs, f, indent=2)
            f.write("\n")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
