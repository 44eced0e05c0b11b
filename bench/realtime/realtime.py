#!/usr/bin/env python3
"""Real time under load: runs the windowed show on a virtual X display and reports how
well it kept the 70 Hz pace.

    bench/realtime/realtime.py [--load] [--show build/show] [--param nomusic] [--json FILE]
                               [--screen 1280x960] [--window-size 960x720]

It starts Xvfb, optionally loads every core with `stress-ng --cpu N`, runs the whole show
(`vortalo`, which writes the time each frame was shown when VORTALO_STATS names a file),
and reports:

  - the frame intervals (median, 99th percentile, longest), leaving out the gaps of the
    precalculations between parts, which the show spends with the screen dark;
  - frames shown late: each frame's slot is rebuilt as the window's pacing keeps it (one
    period after the previous slot, restarted after a frame more than a period late), and
    a frame counts as late by how far it came after its slot;
  - audio underruns counted by the sound ring while a module played;
  - the process's CPU time as a share of one core, and its peak resident memory.

A probe process beside the show wakes every 2 ms and notes when the machine let it
wake more than 5 ms late. On a virtual machine such stalls hit every program alike; a late
frame whose wait overlaps one is counted apart, and the goal (no frame more than one
period late, no underrun) is judged on the others.

The precalculation points come from a headless run of the same show (vortalo-capture
--summary): the retraces where the parts start and the music switches, and the three
unpackings inside the title pictures. A gap within a few frames of one of them is a
precalculation, not a late frame.

With no sound server, SDL's dummy audio driver is used; it takes sound at the device's
rate in real time (measured: 22,005 frames a second for 22,000 asked), so underruns mean
the same as with a real device. Only the Python standard library is used.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# Frames from the start of the title pictures to the unpacking of the second and third
# picture: the logo sequence takes 384 frames, the banner 240.
TITLE_UNPACKS = (0, 384, 624)
# Marks after which the show has been precalculating (the frame after the mark is shown
# after the gap).
PRECALC_MARKS = ("Run", "StepDotCylinder", "SwitchModule")
TOLERANCE = 3  # frames either side of a precalculation point


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    sys.exit("realtime: no free X display number")


def start_xvfb(screen):
    if not shutil.which("Xvfb"):
        sys.exit("realtime: Xvfb is not installed (apt-get install xvfb)")
    n = free_display()
    proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", f"{screen}x24", "-nolisten", "tcp",
                             "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        if os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return proc, f":{n}"
        time.sleep(0.05)
    proc.kill()
    sys.exit("realtime: Xvfb did not start")


def sound_server_present():
    if os.environ.get("PULSE_SERVER"):
        return True
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    return bool(runtime) and any(
        os.path.exists(os.path.join(runtime, p)) for p in ("pulse/native", "pipewire-0"))


def probe(path):
    """Wakes every 2 ms and notes when it woke more than 5 ms late: stalls of the machine
    itself (a virtual machine's processor taken away, other work), which hit any program.
    Writes the stalls as [start_ns, end_ns] pairs to `path` when told to stop (SIGTERM)."""
    stalls = []

    def stop(*_):
        with open(path, "w") as f:
            json.dump(stalls, f)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    due = time.monotonic_ns()
    while True:
        due += 2_000_000
        time.sleep(max(0, due - time.monotonic_ns()) / 1e9)
        woke = time.monotonic_ns()
        if woke - due > 5_000_000:
            stalls.append([due, woke])
        if woke > due + 2_000_000:
            due = woke


def resize_window(display, size):
    """Gives the show's window the size `size` (WxH) once it is open, as a user dragging its
    corner would; Xvfb has no window manager, so the size is taken as asked."""
    if not shutil.which("xdotool"):
        sys.exit("realtime: --window-size needs xdotool (apt-get install xdotool)")
    width, height = size.split("x")
    subprocess.run(["xdotool", "search", "--sync", "--class", "vortalo", "windowsize", "%@",
                    width, height], env=dict(os.environ, DISPLAY=display), check=True,
                   stdout=subprocess.DEVNULL, timeout=30)


def process_cpu_s(pid):
    """User and system CPU seconds a running process has used."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def cpu_pressure_us():
    """Microseconds some task waited for a CPU since boot (Linux PSI), or None."""
    try:
        with open("/proc/pressure/cpu") as f:
            return int(f.readline().split("total=")[1])
    except (OSError, IndexError, ValueError):
        return None


def thread_ticks(pid):
    """CPU clock ticks of each thread of a running process, by thread name."""
    ticks = {}
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            ticks[f"{name}/{tid}"] = int(fields[11]) + int(fields[12])
    except OSError:
        pass
    return ticks


def precalc_points(show, param):
    capture = os.path.join(show, "vortalo-capture")
    args = [capture, "--data", show, "--summary"] + (["--param", param] if param else [])
    summary = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
    points = set()
    for mark in summary["marks"]:
        if mark["name"] == "ShowTitlePictures":
            points.update(mark["retrace"] + d for d in TITLE_UNPACKS)
        elif mark["name"].startswith(PRECALC_MARKS):
            points.add(mark["retrace"])
    return sorted(points), summary["retraces"]


def analyse(shown_ns, show_frames, period_ns, points):
    """Intervals, gaps and lateness of the pictures shown, as the window paced them (one
    a refresh of the display, or one a show frame); `show_frames` tells which show frame
    each picture ended with, to find the precalculations."""
    near_frames = set()
    for p in points:
        near_frames.update(range(p - TOLERANCE, p + TOLERANCE + 1))
    near = {i for i, n in enumerate(show_frames) if n in near_frames}
    intervals, gaps, late = [], [], []
    slot = shown_ns[0]
    for i in range(1, len(shown_ns)):
        interval = shown_ns[i] - shown_ns[i - 1]
        slot += period_ns
        lateness = max(0, shown_ns[i] - slot)
        if shown_ns[i] > slot + period_ns:
            slot = shown_ns[i]  # the window restarts its pacing after a long wait
        if i in near and interval > 1.5 * period_ns:
            gaps.append((i, interval))
            continue
        intervals.append(interval)
        late.append((i, lateness))
    return intervals, gaps, late


def in_stall(start, end, stalls):
    return any(a < end and b > start for a, b in stalls)


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(q / 100 * (len(ordered) - 1))))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--show", default="build/show", help="folder of vortalo and its data")
    ap.add_argument("--param", default="", help="the show's first parameter")
    ap.add_argument("--load", action="store_true", help="load every core with stress-ng")
    ap.add_argument("--window-args", default="",
                    help="options for vortalo, like '--pacing exact --scaler gpu'")
    ap.add_argument("--screen", default="1280x960",
                    help="Xvfb's screen, WxH; the window opens at the largest whole multiple "
                         "of 640x480 that fits it")
    ap.add_argument("--window-size", help="resize the window to WxH once it is open (xdotool)")
    ap.add_argument("--json", help="also write the figures here")
    ap.add_argument("--probe", help=argparse.SUPPRESS)  # the stall probe's own process
    args = ap.parse_args()
    if args.probe:
        probe(args.probe)
    show = os.path.abspath(args.show)
    program = os.path.join(show, "vortalo")
    if not os.path.exists(program):
        sys.exit(f"realtime: no {program}; build the show first")

    points, retraces = precalc_points(show, args.param)
    xvfb, display = start_xvfb(args.screen)
    stress = None
    stats_file = tempfile.NamedTemporaryFile(prefix="vortalo_stats_", suffix=".json", delete=False)
    stats_file.close()
    try:
        if args.load:
            if not shutil.which("stress-ng"):
                sys.exit("realtime: stress-ng is not installed (apt-get install stress-ng)")
            stress = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--quiet"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)
        env = dict(os.environ, DISPLAY=display, VORTALO_STATS=stats_file.name)
        env.pop("WAYLAND_DISPLAY", None)
        if "SDL_AUDIODRIVER" not in env and not sound_server_present():
            env["SDL_AUDIODRIVER"] = "dummy"
        probe_file = stats_file.name + ".stalls"
        prober = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--probe", probe_file])
        pressure_before = cpu_pressure_us()
        started = time.monotonic()
        proc = subprocess.Popen([program] + args.window_args.split() +
                                ([args.param] if args.param else []), cwd=show,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        xvfb_cpu_before = process_cpu_s(xvfb.pid)
        if args.window_size:
            resize_window(display, args.window_size)
        # Threads are looked at every second; the last look before the end is kept.
        threads = {}
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            threads.update(thread_ticks(proc.pid))
            time.sleep(1)
        wall = time.monotonic() - started
        pressure_after = cpu_pressure_us()
        xvfb_cpu_after = process_cpu_s(xvfb.pid)
        load_average = os.getloadavg()
        prober.terminate()
        prober.wait()
        proc.returncode = os.waitstatus_to_exitcode(status)
        errors = proc.stderr.read().decode(errors="replace").strip()
    finally:
        if stress:
            stress.send_signal(signal.SIGINT)
            stress.wait()
        xvfb.terminate()
        xvfb.wait()

    if proc.returncode != 0 or os.path.getsize(stats_file.name) == 0:
        os.unlink(stats_file.name)
        sys.exit(f"realtime: vortalo ended with exit code {proc.returncode}: {errors}")
    with open(stats_file.name) as f:
        stats = json.load(f)
    os.unlink(stats_file.name)
    with open(probe_file) as f:
        stalls = json.load(f)
    os.unlink(probe_file)
    period = stats["period_ns"]
    shown = stats["shown_ns"]
    show_frames = stats.get("show_frame", list(range(len(shown))))
    intervals, gaps, late = analyse(shown, show_frames, period, points)
    ms = lambda ns: round(ns / 1e6, 2)
    late_half = [(i, x) for i, x in late if x > period / 2]
    late_full = [(i, x) for i, x in late if x > period]
    # A late frame whose wait overlapped a stall of the probe was held up by the machine.
    late_own = [(i, x) for i, x in late_full
                if not in_stall(shown[i - 1], shown[i], stalls)]
    figures = {
        "load": f"stress-ng --cpu {os.cpu_count()}" if args.load else "none",
        "audio_driver": env.get("SDL_AUDIODRIVER", "default"),
        "exit_code": proc.returncode,
        "display_hz": stats.get("display_hz"),
        "pacing": "blend" if stats.get("blend") else "exact",
        "vsync": stats.get("vsync"),
        "renderer": stats.get("renderer"),
        "pictures_shown": len(shown),
        "retraces_headless": retraces,
        "period_ms": ms(period),
        "interval_median_ms": ms(statistics.median(intervals)),
        "interval_p99_ms": ms(percentile(intervals, 99)),
        "interval_max_ms": ms(max(intervals)),
        "precalc_gaps": len(gaps),
        "precalc_gap_max_ms": ms(max((g for _, g in gaps), default=0)),
        "late_over_half_period": len(late_half),
        "late_over_one_period": len(late_full),
        "late_over_one_period_without_host_stall": len(late_own),
        "host_stalls_over_5ms": len(stalls),
        "host_stall_max_ms": ms(max((b - a for a, b in stalls), default=0)),
        "lateness_max_ms": ms(max((x for _, x in late), default=0)),
        "audio_underruns": stats["underruns"],
        "wall_s": round(wall, 1),
        "cpu_share_of_one_core": round((usage.ru_utime + usage.ru_stime) / wall, 4),
        "peak_rss_mb": round(usage.ru_maxrss / 1024, 1),
        "window_size": args.window_size or "as opened",
        "threads_cpu_s": {k: v / os.sysconf("SC_CLK_TCK") for k, v in sorted(threads.items())},
        "involuntary_switches": usage.ru_nivcsw,
        # Each time a thread sleeps and wakes again: a cost of its own (see vortalo-bench).
        "sleeps_per_s": round(usage.ru_nvcsw / wall),
        "load_average_1min_at_end": round(load_average[0], 2),
    }
    if xvfb_cpu_before is not None and xvfb_cpu_after is not None:
        # What the X server spent taking the pictures in: not the program's, but the cost
        # of showing it.
        figures["x_server_cpu_share"] = round((xvfb_cpu_after - xvfb_cpu_before) / wall, 4)
    if pressure_before is not None and pressure_after is not None:
        # Share of the run during which something runnable waited for a CPU.
        figures["cpu_pressure_share"] = round((pressure_after - pressure_before) / 1e6 / wall, 3)
    if errors:
        figures["stderr"] = errors
    for key, value in figures.items():
        print(f"{key:24} {value}")
    if late_full:
        print("late pictures (picture/show frame: ms late):",
              ", ".join(f"{i}/{show_frames[i]}: {ms(x)}" for i, x in late_full[:20]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)
            f.write("\n")
    if late_own:
        print("late pictures without a host stall:",
              ", ".join(f"{i}/{show_frames[i]}: {ms(x)}" for i, x in late_own[:20]))
    ok = (proc.returncode == 0 and not late_own and stats["underruns"] == 0)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
