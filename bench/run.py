#!/usr/bin/env python3
"""Measures how close a kyvaprog update comes to the limit of each interface.

Serial: kyvaprog and the simulator talk through kyvarelay, which carries the
bytes at the line's rate and hands them over as a UART with a 16-byte
receive FIFO does (the last byte on the wire at once); two more rows hand
them over byte by byte, the old rig. The bound of a run is the wire's own
time: the bytes the relay carried at 10 bits per byte,
(host_to_device + device_to_host) * 10 / baud, with no pause between frames.
The relay also times each end's answers: kyvaprog's, from the answer's last
byte to its next request's first, is the part of an exchange that is its own.
Where allowed, the relay and the simulator run at real-time priority, as
hardware answers on time; kyvaprog runs as a user starts it.

HID: the simulator sends one input report per report interval at most, so the
bound is the number of reports times the interval. The reports are counted in
a second run, with perf counting the host's output-report writes.

As a reference, lrzsz's sx -k sends the same file over the same relay to rx.

--before BUILD measures an older build's kyvaprog on the same cases right
after the new one, so that both see the same machine; without it the table
shows the figures of the last quiet run before this change.

Writes bench/RESULTS.md (the table) and bench/ratio.png (the plot).
Run through bench/run.sh, which builds what this needs.
"""
import argparse
import json
import math
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CHUNK = 200  # image bytes per request
HID_INTERVAL_MS = 1
HID_OUTPUT_REPORT = 65  # report ID and 64 bytes
SWEEP_SIZE = 200_000
RELAY_FIFO = 16  # bytes the relay gathers before a hand-over
# (baud, bytes per hand-over) of the serial rows.
SERIAL_CASES = ((115200, RELAY_FIFO), (460800, RELAY_FIFO), (921600, RELAY_FIFO),
                (115200, 1), (921600, 1))


def rig_priority():
    """The command prefix that runs the rig (relay and simulator) at real-time
    priority, so that like hardware it answers on time whatever else the
    machine is doing; empty where the user may not ask for it."""
    prefix = ["chrt", "-f", "50"]
    try:
        ok = subprocess.run(prefix + ["true"], stderr=subprocess.DEVNULL).returncode == 0
    except FileNotFoundError:
        ok = False
    return prefix if ok else []


RIG = rig_priority()


def rig(realtime):
    """The prefix for one of the rig's processes."""
    return RIG if realtime else []


class Relay:
    """A kyvarelay process and its two line ends."""

    def __init__(self, bins, baud, fifo=RELAY_FIFO, realtime=True):
        self.baud = baud
        self.proc = subprocess.Popen(
            rig(realtime) + [bins["kyvarelay"], "--baud", str(baud), "--fifo", str(fifo),
                   "--exit-when-closed"],
            stdout=subprocess.PIPE, text=True)
        self.host = self.proc.stdout.readline().strip()
        self.device = self.proc.stdout.readline().strip()
        if not self.host or not self.device:
            sys.exit("kyvarelay did not start")

    def mark_start(self):
        self.proc.send_signal(signal.SIGUSR1)

    def counts(self):
        try:
            out, _ = self.proc.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGTERM)
            out, _ = self.proc.communicate(timeout=5)
        return json.loads(out.strip().splitlines()[-1])


def start_sim(bins, args, log, realtime=True):
    """Starts kyvasim and waits until it says where it serves."""
    sim = subprocess.Popen(rig(realtime) + [bins["kyvasim"], *args], stdout=subprocess.PIPE,
                           stderr=log, text=True)
    where = sim.stdout.readline().strip()
    if not where:
        sys.exit("kyvasim did not start; see " + log.name)
    return sim


def stop_sim(sim):
    try:
        sim.wait(timeout=5)  # --once ends it after the unlock
    except subprocess.TimeoutExpired:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=5)


def timed(argv, log, tmp, env=None, before_start=None):
    """Runs argv to its end: elapsed seconds, CPU seconds, peak RSS in KiB,
    wake-ups (voluntary context switches) and preemptions (involuntary ones).

    GNU time takes the figures: a child that Python starts directly inherits
    Python's own peak RSS as the floor of its ru_maxrss.
    """
    figures = tmp / "time.txt"
    argv = ["/usr/bin/time", "-o", str(figures), "-f", "%U %S %M %w %c"] + argv
    if before_start:
        before_start()
    t0 = time.monotonic()
    rc = subprocess.run(argv, stdout=log, stderr=subprocess.STDOUT, env=env).returncode
    elapsed = time.monotonic() - t0
    user, system, rss, waits, preempted = figures.read_text().split()[-5:]
    return {"rc": rc, "elapsed": elapsed, "cpu": float(user) + float(system),
            "rss_kib": int(rss), "wakeups": int(waits), "preempted": int(preempted)}


def check_image(got, want, log):
    if not got.exists() or got.read_bytes() != want.read_bytes():
        sys.exit(f"the simulator did not receive the image intact; see {log.name}")


def serial_interface(baud, fifo):
    return f"serial {baud}" + ("" if fifo > 1 else ", byte by byte")


def serial_run(bins, baud, image, tmp, fifo=RELAY_FIFO):
    # The byte-by-byte rows are the earlier rig as it was: normal priority.
    realtime = fifo > 1
    relay = Relay(bins, baud, fifo, realtime)
    got = tmp / "received.bin"
    got.unlink(missing_ok=True)
    log = open(tmp / f"serial-{baud}.log", "w")
    sim = start_sim(bins, ["--tty", relay.device, "--once", "--image-out", str(got)], log,
                    realtime)
    argv = [bins["kyvaprog"], "--console"] + (["--image", str(image)] if image else [])
    run = timed(argv + [relay.host], log, tmp, before_start=relay.mark_start)
    stop_sim(sim)
    line = relay.counts()
    if run["rc"] != 0:
        sys.exit(f"kyvaprog failed at {baud} baud; see {log.name}")
    want = image or bins["embedded_image"]
    check_image(got, want, log)
    size = want.stat().st_size
    wire = line["host_to_device"] + line["device_to_host"]
    run.update(interface=serial_interface(baud, fifo), size=size,
               bound=wire * 10 / baud,
               wire_bytes=wire, exchanges=(line["turnarounds"] + 1) // 2,
               first_ms=line["first_host_byte_ms"],
               turns_ms=(line["host_response_ms"], line["device_response_ms"], line["late_ms"]))
    return run


def hid_run(bins, image, tmp, count_reports):
    hid_dir = tmp / "hid"
    hid_dir.mkdir(exist_ok=True)
    got = tmp / "received.bin"
    got.unlink(missing_ok=True)
    log = open(tmp / "hid.log", "w")
    sim = start_sim(bins, ["--hid", "--hid-dir", str(hid_dir), "--once",
                           "--interval", str(HID_INTERVAL_MS), "--image-out", str(got)], log)
    env = dict(os.environ, KYVA_HID_DIR=str(hid_dir))
    argv = [bins["kyvaprog"], "--console", "--image", str(image), "HID"]
    if count_reports:
        counts = tmp / "perf.csv"
        argv = ["perf", "stat", "-x,", "-o", str(counts), "-e", "syscalls:sys_enter_write",
                "--filter", f"count == {HID_OUTPUT_REPORT}", "--"] + argv
    run = timed(argv, log, tmp, env=env)
    stop_sim(sim)
    if run["rc"] != 0:
        sys.exit(f"kyvaprog failed over HID; see {log.name}")
    check_image(got, image, log)
    if count_reports:
        for row in counts.read_text().splitlines():
            if "sys_enter_write" in row:
                return int(row.split(",")[0])
        sys.exit("perf counted nothing; see " + str(counts))
    run.update(interface="HID", size=image.stat().st_size)
    return run


def sx_run(bins, image, tmp, attempts=3):
    """XMODEM-1K over the same line: sx -k on the host end, rx on the other.

    rx gives a block up when a byte is 100 ms late, which a busy machine
    sometimes causes; such a run is tried again.
    """
    for attempt in range(1, attempts + 1):
        result = sx_attempt(bins, image, tmp)
        if result:
            return result
        print(f"  sx -k failed (attempt {attempt} of {attempts}); see sx.log", flush=True)
    sys.exit("sx -k never completed")


def sx_attempt(bins, image, tmp):
    """One XMODEM run; None when rx did not get the file.

    The transfer is over when rx has taken the end of file and exits. On a
    pty, rx's closing flush can discard its last acknowledgement before the
    relay has read it, leaving sx waiting; it is then ended.
    """
    relay = Relay(bins, 115200)
    got = tmp / "rx.bin"
    got.unlink(missing_ok=True)
    log = open(tmp / "sx.log", "w")
    with open(relay.host, "r+b", buffering=0) as host, open(relay.device, "r+b", buffering=0) as dev:
        relay.mark_start()
        t0 = time.monotonic()
        sx = subprocess.Popen(["sx", "-k", str(image)], stdin=host, stdout=host, stderr=log)
        rx = subprocess.Popen(["rx", "-c", got.name], stdin=dev, stdout=dev, stderr=log,
                              cwd=tmp)
        _, status, _ = os.wait4(rx.pid, 0)
        elapsed = time.monotonic() - t0
        try:
            sx.wait(timeout=2)
        except subprocess.TimeoutExpired:
            sx.kill()
            sx.wait()
    line = relay.counts()
    # XMODEM pads the last block; the file itself must be there in full.
    if os.waitstatus_to_exitcode(status) != 0 or not got.exists() or \
            got.read_bytes()[:image.stat().st_size] != image.read_bytes():
        return None
    wire = line["host_to_device"] + line["device_to_host"]
    return {"interface": "sx -k (lrzsz), serial 115200", "size": image.stat().st_size,
            "elapsed": elapsed, "bound": wire * 10 / 115200, "wire_bytes": wire,
            "exchanges": (line["turnarounds"] + 1) // 2,
            "cpu": None, "rss_kib": None, "wakeups": None, "preempted": None,
            "first_ms": line["first_host_byte_ms"]}


def median_run(repeat, measure):
    runs = [measure() for _ in range(repeat)]
    runs.sort(key=lambda r: r["elapsed"])
    return runs[len(runs) // 2]


def fmt(value, pattern, missing="-"):
    return missing if value is None else pattern.format(value)


GOALS = {  # ratio to the bound, on either relay
    "serial 115200": 1.03,
    "serial 921600": 1.15,
    "HID": 1.05,
}


def goal(interface):
    """The ratio goal of a row; a byte-by-byte row has its rate's goal."""
    return GOALS.get(interface.replace(", byte by byte", ""))
CPU_GOAL_PCT = 1.0  # serial 115200
WAKEUP_GOAL = 6.0  # serial 115200, per exchange

# The last quiet run before reads ended on a whole answer (2026-12-15, no
# other builds, the relay handing bytes over one by one): elapsed s, wire
# bound s (bytes * 10 / baud), CPU % (context switches were counted only in
# all then, voluntary and involuntary together: 14.5, 6.9 and 6.6 per exchange).
QUIET_BEFORE = {
    ("serial 115200, byte by byte", 200_000): (20.68, 19.177, 2.3),
    ("serial 921600, byte by byte", 200_000): (3.82, 2.397, 4.5),
    ("HID", 200_000): (4.20, 4.00, 8.6),
}


def figures(r):
    """Ratio to bound, CPU %, wake-ups and preemptions per exchange of a run."""
    if r is None:
        return None
    cpu = None if r["cpu"] is None else 100 * r["cpu"] / r["elapsed"]

    def per_exchange(count):
        return None if count is None else count / r["exchanges"]
    return (r["elapsed"] / r["bound"], cpu, per_exchange(r["wakeups"]),
            per_exchange(r["preempted"]))


def before_figures(r, measured_before):
    key = (r["interface"], r["size"])
    if key in measured_before:
        return figures(measured_before[key])
    if key in QUIET_BEFORE:
        elapsed, bound, cpu = QUIET_BEFORE[key]
        return (elapsed / bound, cpu, None, None)
    return None


def write_table(results, measured_before, path, note):
    source = ("measured in this run with the build given by --before, right after the "
              "new one" if measured_before else
              "the last quiet run before this change (2026-12-15), against the same bound")
    lines = [
        "# Benchmark results",
        "",
        "Produced by `bench/run.sh` (do not edit by hand; see the README's",
        "Benchmarks section). " + note,
        "",
        "Bound: serial, the wire's own time, the bytes the relay carried at 10 bits",
        "per byte (no silence or pause term); HID, the reports exchanged times the",
        "1 ms report interval; sx, its bytes at 10 bits per byte. Ratio = elapsed /",
        "bound. Exchanges: request/answer turns the relay saw (serial), host output",
        "reports (HID).",
        "CPU is user + system time of the kyvaprog process as a share of one core",
        "over the run. Wake-ups: the process's voluntary context switches per",
        "exchange (from GNU time), each a wait of its own that ended; Preempted:",
        "its involuntary ones, where another process took its core (the rig at",
        "real-time priority among them). RSS is its peak resident set. First frame: time from the start of the process to the",
        "first byte it sent (serial only). Before: " + source + ".",
        "The relay and the simulator of the FIFO rows and of HID ran " +
        ("at real-time priority (chrt -f 50)" if RIG else "at normal priority") +
        "; those of the byte-by-byte rows at normal priority, the earlier rig as it was.",
        "Turn ms (serial), means the relay measured: kyvaprog's answer (from the",
        "hand-over of the device's answer's last byte to the next request's first",
        "byte), the simulator's answer, and how late the relay handed over the",
        "last byte of a burst. Rows marked byte by byte ran on a relay that hands",
        "every byte over on its own; the others on one that gathers up to " + str(RELAY_FIFO),
        "bytes as a UART's receive FIFO does and hands the last byte of a burst",
        "over on time.",
        "",
        "| Interface | Image bytes | Exchanges | Elapsed s | Bound s | Ratio | Goal | Before | CPU % | Before | Wake-ups | Before | Preempted | Turn ms: host / device / late | Peak RSS MiB | First frame ms |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for r in results:
        ratio, cpu, wake, preempted = figures(r)
        before = before_figures(r, measured_before) or (None, None, None, None)
        turns = r.get("turns_ms")
        lines.append("| {} | {:,} | {:,} | {:.2f} | {:.2f} | {:.3f} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |".format(
            r["interface"], r["size"], r["exchanges"], r["elapsed"], r["bound"], ratio,
            fmt(goal(r["interface"]), "≤ {:.2f}"), fmt(before[0], "{:.3f}"),
            fmt(cpu, "{:.1f}"), fmt(before[1], "{:.1f}"),
            fmt(wake, "{:.1f}"), fmt(before[2], "{:.1f}"), fmt(preempted, "{:.1f}"),
            fmt(turns, "{0[0]:.2f} / {0[1]:.2f} / {0[2]:.2f}"),
            fmt(None if r["rss_kib"] is None else r["rss_kib"] / 1024, "{:.1f}"),
            fmt(r.get("first_ms"), "{:.1f}")))
    lines += ["", "## Goals", ""] + goal_lines(results) + [""]
    # The findings below the table are written by hand and kept across runs.
    old = path.read_text() if path.exists() else ""
    findings = old[old.find(FINDINGS):] if FINDINGS in old else ""
    path.write_text("\n".join(lines) + ("\n" + findings if findings else ""))
    return "\n".join(lines)


FINDINGS = "## Findings"


def goal_lines(results):
    """One line per goal: the figure measured and whether it is met."""
    def line(goal, value, limit, unit="", digits=3):
        verdict = "met" if value <= limit else "MISSED"
        return f"- {goal}: {value:.{digits}g}{unit} against {limit:.{digits}g}{unit}, {verdict}"

    out = []
    for r in results:
        if goal(r["interface"]) and r["size"] == SWEEP_SIZE:
            out.append(line(f"{r['interface']}, ratio to bound",
                            r["elapsed"] / r["bound"], goal(r["interface"]), digits=4))
    for r in results:
        if r["interface"].startswith("serial 115200") and r["cpu"] is not None:
            ratio, cpu, wake, _ = figures(r)
            out.append(line(f"CPU over a run, {r['interface']} ({r['size']:,} bytes)", cpu,
                            CPU_GOAL_PCT, "%"))
            out.append(line(f"wake-ups per exchange, {r['interface']} ({r['size']:,} bytes)",
                            wake, WAKEUP_GOAL))
    for r in results:
        if r["rss_kib"] is not None:
            out.append(line(f"peak RSS, {r['interface']} ({r['size']:,} bytes)",
                            r["rss_kib"] / 1024, r["size"] / 2**20 + 16, " MiB"))
    firsts = [r["first_ms"] for r in results if r.get("first_ms") is not None and r["cpu"]]
    if firsts:
        out.append(line("slowest first frame of an automatic run", max(firsts), 100.0, " ms"))
    return out


def plot(results, png, tmp):
    data = tmp / "ratio.dat"
    with open(data, "w") as out:
        for r in results:
            label = r["interface"].replace(" (lrzsz), serial 115200", "")
            if r["size"] != SWEEP_SIZE:
                label += " full"
            out.write('"{}" {:.4f}\n'.format(label, r["elapsed"] / r["bound"]))
    script = f"""
set terminal pngcairo size 800,450 noenhanced
set output '{png}'
set title 'Elapsed time / wire-time bound (1.0 = the interface is the limit)'
set ylabel 'ratio to bound'
set yrange [0:*]
set style fill solid 0.6
set boxwidth 0.6
set grid ytics
set xtics rotate by -20
plot '{data}' using 0:2:xtic(1) with boxes notitle, \\
     '' using 0:2:(sprintf('%.2f', $2)) with labels offset 0,1 notitle, \\
     1 with lines dashtype 2 title 'bound'
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build-bench"),
                        help="build tree holding kyvaprog, kyvasim and kyvarelay")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs per case; the median is reported")
    parser.add_argument("--full", action="store_true",
                        help="also update the full embedded image at 115200 (about 3.5 min)")
    parser.add_argument("--before", metavar="KYVAPROG",
                        help="an older kyvaprog to measure on the same cases for the Before columns")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    bins = {
        "kyvaprog": build / "app" / "kyvaprog",
        "kyvasim": build / "tools" / "kyvasim" / "kyvasim",
        "kyvarelay": build / "tools" / "relay" / "kyvarelay",
        "embedded_image": embedded_image(build),
    }
    if args.before:
        bins["before"] = Path(args.before).resolve()
    for name, path in bins.items():
        if not path.exists():
            sys.exit(f"{path} is missing: build it first (bench/run.sh does)")
    load_start = os.getloadavg()[0]

    with tempfile.TemporaryDirectory(prefix="kyvabench-") as tmp_name:
        tmp = Path(tmp_name)
        image = tmp / "image.bin"
        image.write_bytes(random.Random(8).randbytes(SWEEP_SIZE))
        programs = [("after", bins)]
        if args.before:
            programs.append(("before", dict(bins, kyvaprog=bins["before"])))

        print("sx -k reference ...", flush=True)
        reference = sx_run(bins, image, tmp)
        measured = {"after": [], "before": []}
        for which, prog in programs:
            for baud, fifo in SERIAL_CASES:
                print(f"{which}: {serial_interface(baud, fifo)} ...", flush=True)
                measured[which].append(median_run(
                    args.repeat, lambda: serial_run(prog, baud, image, tmp, fifo)))
            print(f"{which}: HID ...", flush=True)
            reports = hid_run(prog, image, tmp, count_reports=True)
            hid = median_run(args.repeat, lambda: hid_run(prog, image, tmp, count_reports=False))
            hid.update(bound=reports * HID_INTERVAL_MS * 1e-3, exchanges=reports, first_ms=None)
            measured[which].append(hid)
            if args.full:
                print(f"{which}: serial 115200 baud, full image ...", flush=True)
                measured[which].append(serial_run(prog, 115200, None, tmp))
        results = measured["after"] + [reference]
        before = {(r["interface"], r["size"]): r for r in measured["before"]}

        note = ("Run of {} on {} ({} cores, load average {:.1f} at the start and {:.1f} "
                "at the end).").format(time.strftime("%Y-%m-%d %H:%M"), os.uname().nodename,
                                       os.cpu_count(), load_start, os.getloadavg()[0])
        table = write_table(results, before, ROOT / "bench" / "RESULTS.md", note)
        plot(results, ROOT / "bench" / "ratio.png", tmp)
    print(table)


def embedded_image(build):
    """The image the build embedded: KYVA_IMAGE_FILE, else the generated sample."""
    for row in (build / "CMakeCache.txt").read_text().splitlines():
        if row.startswith("KYVA_IMAGE_FILE:") and row.split("=", 1)[1]:
            return Path(row.split("=", 1)[1])
    return build / "app" / "sample_image.bin"


if __name__ == "__main__":
    main()
