#!/usr/bin/env python3
"""Measures kyvaprog --station: the time each of 16 slots takes against one
slot alone, how soon an update starts after its device appears, and the CPU
an idle station uses.

Each device is a kyvasim behind its own kyvarelay at line speed (a 16-byte
receive FIFO), at real-time priority where allowed, as in parallel.sh. A
slot's time is the elapsed_ms of its outcome record. The start is timed from
the moment the device's link appears (as udev makes one) to the station's
"device" record. The idle station has 16 slots whose devices never come;
its CPU time over a minute comes from /proc.

Prints the rows for bench/RESULTS.md.
  bench/station.py [--bytes N] [--idle-seconds S] [--build DIR]
"""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from run import RIG


class Rig:
    """N relays, each with a simulator on its device end."""

    def __init__(self, build, n, baud):
        self.procs = []
        self.hosts = []
        for _ in range(n):
            relay = subprocess.Popen(
                RIG + [str(build / "tools/relay/kyvarelay"), "--baud", str(baud), "--fifo", "16"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            host = relay.stdout.readline().strip()
            device = relay.stdout.readline().strip()
            sim = subprocess.Popen(RIG + [str(build / "tools/kyvasim/kyvasim"), "--tty", device],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs += [relay, sim]
            self.hosts.append(host)
        time.sleep(0.5)  # the simulators open their ends

    def close(self):
        for proc in self.procs:
            proc.terminate()
        for proc in self.procs:
            proc.wait()


def station(build, image, slots):
    return subprocess.Popen([str(build / "app/kyvaprog"), "--station", "--json", "-i",
                             str(image)] + slots,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def records(proc, until):
    """Reads records until `until(record)` is true; returns them all."""
    seen = []
    for line in proc.stdout:
        record = json.loads(line)
        seen.append(record)
        if until(record, seen):
            return seen
    raise SystemExit("the station ended early: " + json.dumps(seen))


def stop(proc):
    proc.send_signal(signal.SIGINT)
    proc.stdout.read()
    return proc.wait()


def slot_times(build, image, tmp, n, baud):
    """Each slot's elapsed_ms with n slots whose devices are all there."""
    rig = Rig(build, n, baud)
    links = []
    for i, host in enumerate(rig.hosts):
        link = tmp / f"slot{n}-{i}"
        link.symlink_to(host)
        links.append(str(link))
    proc = station(build, image, links)
    done = records(proc, lambda r, seen: sum(s["type"] == "outcome" for s in seen) == n)
    stop(proc)
    rig.close()
    outcomes = [r for r in done if r["type"] == "outcome"]
    if any(r["outcome"] != "complete" for r in outcomes):
        raise SystemExit("an update failed: " + json.dumps(outcomes))
    return [r["elapsed_ms"] / 1000 for r in outcomes]


def start_delays(build, image, tmp, rounds):
    """Seconds from a link appearing to the station's record of its device."""
    rig = Rig(build, 1, 115200)
    link = tmp / "late"
    proc = station(build, image, [str(link)])
    records(proc, lambda r, seen: r["type"] == "station")
    delays = []
    for _ in range(rounds):
        time.sleep(random.uniform(0.3, 1.3))  # anywhere in the station's look
        plugged = time.monotonic()
        link.symlink_to(rig.hosts[0])
        records(proc, lambda r, seen: r["type"] == "device")
        delays.append(time.monotonic() - plugged)
        records(proc, lambda r, seen: r["type"] == "outcome")
        link.unlink()
        records(proc, lambda r, seen: r["type"] == "gone")
    stop(proc)
    rig.close()
    return delays


def idle_cpu(build, image, tmp, seconds):
    """Per cent of one core that a station with 16 empty slots uses."""
    slots = [str(tmp / f"never{i}") for i in range(16)]
    proc = station(build, image, slots)
    records(proc, lambda r, seen: r["type"] == "station")
    tick = os.sysconf("SC_CLK_TCK")

    def cpu():
        fields = Path(f"/proc/{proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / tick

    before, start = cpu(), time.monotonic()
    time.sleep(seconds)
    used, wall = cpu() - before, time.monotonic() - start
    stop(proc)
    return 100 * used / wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bytes", type=int, default=100000)
    parser.add_argument("--baud", type=int, default=115200)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--build", default="build-bench")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    with tempfile.TemporaryDirectory() as name:
        tmp = Path(name)
        image = tmp / "image.bin"
        image.write_bytes(os.urandom(args.bytes))
        alone = slot_times(build, image, tmp, 1, args.baud)[0]
        sixteen = slot_times(build, image, tmp, 16, args.baud)
        delays = start_delays(build, image, tmp, 10)
        idle = idle_cpu(build, image, tmp, args.idle_seconds)
    load = " ".join(Path("/proc/loadavg").read_text().split()[:3])
    print(f"Image {args.bytes} bytes at {args.baud} baud, each device behind its own relay; "
          f"{len(os.sched_getaffinity(0))} cores, load average {load} at the end.")
    print()
    print("| Measure | Figure | Goal |")
    print("|---|---:|---:|")
    print(f"| one slot alone, s | {alone:.2f} | - |")
    print(f"| 16 slots: slowest slot, s (ratio to one alone) | {max(sixteen):.2f} "
          f"({max(sixteen) / alone:.3f}) | 1.05 |")
    print(f"| 16 slots: mean slot, s (ratio) | {sum(sixteen) / 16:.2f} "
          f"({sum(sixteen) / 16 / alone:.3f}) | - |")
    print(f"| device appeared to update started, s (mean / max of 10) | "
          f"{sum(delays) / len(delays):.3f} / {max(delays):.3f} | 0.5 |")
    print(f"| idle, 16 empty slots, {args.idle_seconds:.0f} s: CPU % of one core | "
          f"{idle:.3f} | 0.5 |")


if __name__ == "__main__":
    sys.exit(main())
