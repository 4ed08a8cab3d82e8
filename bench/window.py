#!/usr/bin/env python3
"""Measures the desktop window's cost: an automatic window run at 115200 baud.

Each run is kyvaprog's window on a private Xvfb, updating the simulator
through kyvarelay at 115200 baud until the window closes itself. Figures:
- mapped: from the program's start to its window's MapNotify on the X server;
- resident: the peak of the summed RSS of kyvaprog and every process it
  started (a helper process counts as part of the window), sampled every 20 ms;
- CPU: user and system time of kyvaprog and its children as a share of one
  core, over the whole run (start-up included) and over the time the window
  is shown (mapping to the end of the run).

Writes the table to bench/WINDOW.md; --before names a second kyvaprog (an
older build) measured the same way for comparison.
Run through bench/run.sh, which builds what this needs.
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run import Relay, start_sim, stop_sim  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
IMAGE_SIZE = 40_000  # about 4 s at 115200 baud
GOALS = {"resident_mib": 40.0, "transfer_cpu_percent": 3.0, "mapped_ms": 300.0}
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def start_xvfb():
    """A private Xvfb; the process and its DISPLAY value."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"], pass_fds=(write,),
                            stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as numbers:
        number = numbers.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number


def tree_usage(root):
    """Summed RSS in KiB and CPU time in seconds (its own and its reaped
    children's) of root's descendants."""
    children = {}
    usage = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
        ticks = sum(int(f) for f in fields[11:15])  # utime stime cutime cstime
        usage[int(entry)] = (int(fields[21]) * PAGE_KIB, ticks / CLOCK_TICKS)
    rss, cpu, todo = 0, 0.0, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        rss += usage.get(pid, (0, 0))[0]
        cpu += usage.get(pid, (0, 0))[1]
        todo.extend(children.get(pid, []))
    return rss, cpu


class MapWatch:
    """xev on the root window; the time of the first top-level MapNotify."""

    def __init__(self, display):
        self.mapped_at = None
        self.proc = subprocess.Popen(["xev", "-display", display, "-root", "-event",
                                      "substructure"], stdout=subprocess.PIPE, text=True)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        time.sleep(0.3)  # xev has selected its events before the program starts

    def _read(self):
        # "MapNotify event, serial ..., synthetic NO, window ...," then
        # "    event ..., window ..., override NO" on the next line.
        mapping = False
        for line in self.proc.stdout:
            if self.mapped_at is None and mapping and "override NO" in line:
                self.mapped_at = time.monotonic()
            mapping = line.startswith("MapNotify event")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()


def window_run(program, image, display, tmp):
    relay = Relay({"kyvarelay": BINS["kyvarelay"]}, 115200)
    got = tmp / "received.bin"
    got.unlink(missing_ok=True)
    log = open(tmp / "window.log", "w")
    sim = start_sim(BINS, ["--tty", relay.device, "--once", "--image-out", str(got)], log)
    env = dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1")
    env.pop("WAYLAND_DISPLAY", None)
    watch = MapWatch(display)
    figures = tmp / "time.txt"
    relay.mark_start()
    start = time.monotonic()
    # GNU time counts kyvaprog and every child it reaped.
    proc = subprocess.Popen(["/usr/bin/time", "-o", str(figures), "-f", "%U %S", str(program),
                             "--image", str(image), relay.host],
                            stdout=log, stderr=subprocess.STDOUT, env=env)
    peak = 0
    at_map = None  # (time, CPU seconds) at the first sample with the window shown
    while proc.poll() is None:
        rss, cpu = tree_usage(proc.pid)
        now = time.monotonic()
        peak = max(peak, rss)
        if watch.mapped_at is not None and at_map is None and rss:
            at_map = (now, cpu)
        time.sleep(0.02)
    end = time.monotonic()
    elapsed = end - start
    watch.stop()
    stop_sim(sim)
    relay.counts()
    if proc.returncode != 0 or got.read_bytes() != image.read_bytes():
        sys.exit(f"the window run of {program} failed; see {log.name}")
    user, system = figures.read_text().split()[-2:]
    cpu = float(user) + float(system)
    shown = end - at_map[0] if at_map else 0
    return {"resident_mib": peak / 1024, "elapsed": elapsed,
            "cpu_percent": 100 * cpu / elapsed,
            "transfer_cpu_percent": 100 * (cpu - at_map[1]) / shown if shown else float("nan"),
            "mapped_ms": (watch.mapped_at - start) * 1000 if watch.mapped_at else float("nan"),
            "cpu_to_map_ms": at_map[1] * 1000 if at_map else float("nan")}


def measure(program, image, display, tmp, repeat):
    """Median figures of `repeat` runs."""
    rows = [window_run(program, image, display, tmp) for _ in range(repeat)]
    return {key: statistics.median(r[key] for r in rows)
            for key in ("resident_mib", "cpu_percent", "transfer_cpu_percent", "mapped_ms",
                        "cpu_to_map_ms", "elapsed")}


def write_table(rows, path):
    lines = ["# The window's cost", "",
             f"An automatic window run of a {IMAGE_SIZE:,}-byte image at 115200 baud through "
             "kyvarelay, on a private Xvfb (bench/window.py). Resident: peak of the summed RSS "
             "of kyvaprog and every process it started; CPU, whole run: user and system time "
             "of the run (start-up included) over its wall time; CPU, window shown: the same "
             "from the window's mapping to the run's end; mapped: start to the window's "
             "MapNotify, and the CPU time the program had used by then (which a loaded "
             "machine does not stretch). Medians of the runs.", "",
             "| Build | Resident (MiB) | CPU, whole run (%) | CPU, window shown (%) "
             "| Mapped after (ms) | CPU until mapped (ms) | Run (s) |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for label, r in rows:
        lines.append(f"| {label} | {r['resident_mib']:.1f} | {r['cpu_percent']:.1f} | "
                     f"{r['transfer_cpu_percent']:.1f} | {r['mapped_ms']:.0f} | "
                     f"{r['cpu_to_map_ms']:.0f} | {r['elapsed']:.2f} |")
    lines += ["", "Goals: resident <= 40 MiB, CPU <= 3 %, mapped <= 300 ms.", ""]
    label, now = rows[0]
    for key, limit in GOALS.items():
        verdict = "met" if now[key] <= limit else "MISSED"
        lines.append(f"- {key.replace('_', ' ')} ({label}): {now[key]:.1f} against {limit:g}, "
                     f"{verdict}")
    lines.append("")
    lines.append("Run of {} on {} ({} cores, load average {:.1f} at the end).".format(
        time.strftime("%Y-%m-%d"), os.uname().nodename, os.cpu_count(), os.getloadavg()[0]))
    path.write_text("\n".join(lines) + "\n")


BINS = {}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build-bench"),
                        help="build tree holding kyvaprog, its window module, kyvasim, kyvarelay")
    parser.add_argument("--before", help="another kyvaprog to measure the same way")
    parser.add_argument("--before-label", default="before")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    BINS.update(kyvaprog=build / "app" / "kyvaprog",
                kyvasim=build / "tools" / "kyvasim" / "kyvasim",
                kyvarelay=build / "tools" / "relay" / "kyvarelay")
    for path in BINS.values():
        if not path.exists():
            sys.exit(f"{path} is missing: build it first (bench/run.sh does)")

    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="kyvawindow-") as tmp_name:
            tmp = Path(tmp_name)
            image = tmp / "image.bin"
            image.write_bytes(random.Random(9).randbytes(IMAGE_SIZE))
            rows = [("this build", measure(BINS["kyvaprog"], image, display, tmp, args.repeat))]
            if args.before:
                rows.append((args.before_label,
                             measure(Path(args.before), image, display, tmp, args.repeat)))
    finally:
        xvfb.terminate()
        xvfb.wait()
    write_table(rows, ROOT / "bench" / "WINDOW.md")
    print((ROOT / "bench" / "WINDOW.md").read_text())


if __name__ == "__main__":
    main()
