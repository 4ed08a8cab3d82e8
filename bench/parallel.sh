#!/usr/bin/env bash
# Updates N simulated devices at once, each behind its own kyvarelay at
# line speed (handing bytes over as a 16-byte receive FIFO does; --fifo 1
# for byte by byte), for N = 1, 4 and 16 (N = 1 is a single run without
# --parallel), and prints a Markdown table: elapsed time, its ratio to
# N = 1, and kyvaprog's CPU time per device. Also writes
# bench/parallel.svg, time against N.
#   bench/parallel.sh [--bytes N] [--baud RATE] [--fifo BYTES] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

bytes=100000
baud=115200
fifo=16
build=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --bytes) bytes="$2"; shift 2 ;;
    --baud) baud="$2"; shift 2 ;;
    --fifo) fifo="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: bench/parallel.sh [--bytes N] [--baud RATE] [--fifo BYTES] [--build DIR]" >&2; exit 64 ;;
  esac
done
if [ ! -x "$build/app/kyvaprog" ] || [ ! -x "$build/tools/relay/kyvarelay" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kyvaprog kyvasim kyvarelay >/dev/null
fi
kyvaprog="$build/app/kyvaprog"
kyvasim="$build/tools/kyvasim/kyvasim"
relay="$build/tools/relay/kyvarelay"

# The rig runs at real-time priority where allowed, as hardware answers on
# time; kyvaprog runs as a user starts it. Byte by byte it is the earlier
# rig as it was: 32 processes waking for every byte must not take the
# cores from everything else.
rig=()
if [ "$fifo" -gt 1 ] && chrt -f 50 true 2>/dev/null; then rig=(chrt -f 50); fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
head -c "$bytes" /dev/urandom >"$tmp/image.bin"

# N relays with a simulator on each device end; the host ends in $tmp/hosts.
start_bench() {
  local n=$1 i
  : >"$tmp/hosts"
  for ((i = 0; i < n; i++)); do
    # The file exists before the relay runs, so the wait below can read it.
    : >"$tmp/relay$i.out"
    "${rig[@]}" "$relay" --baud "$baud" --fifo "$fifo" --exit-when-closed >"$tmp/relay$i.out" 2>&1 &
    pids+=("$!")
    # It prints the host end's path, then the device end's.
    until [ "$(wc -l <"$tmp/relay$i.out")" -ge 2 ]; do sleep 0.05; done
    local host device
    { read -r host; read -r device; } <"$tmp/relay$i.out"
    "${rig[@]}" "$kyvasim" --tty "$device" --once >"$tmp/sim$i.log" 2>&1 &
    pids+=("$!")
    echo "$host" >>"$tmp/hosts"
  done
  sleep 0.5 # the simulators open their ends
}

# One run: "elapsed user+system" in seconds.
run_once() {
  local n=$1
  mapfile -t hosts <"$tmp/hosts"
  local args=(-q -i "$tmp/image.bin")
  [ "$n" -gt 1 ] && args=(--parallel "${args[@]}")
  local TIMEFORMAT='%R %U %S'
  { time "$kyvaprog" "${args[@]}" "${hosts[@]}" >"$tmp/run.log" 2>&1; } 2>"$tmp/time"
  read -r real user sys <"$tmp/time"
  if ! grep -q "updated\.\|Update complete" "$tmp/run.log"; then
    cat "$tmp/run.log" >&2
    exit 1
  fi
  awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN { print r, u + s }'
}

rows=()
base=""
points=""
for n in 1 4 16; do
  start_bench "$n"
  read -r elapsed cpu < <(run_once "$n")
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
  [ -z "$base" ] && base=$elapsed
  rows+=("$(awk -v n="$n" -v e="$elapsed" -v b="$base" -v c="$cpu" \
    'BEGIN { printf "| %d | %.2f | %.3f | %.3f | %.1f |", n, e, e / b, c / n, 100 * c / n / e }')")
  points+="$n $elapsed "
done

# The control: the same 16-device rig driven by 16 separate single runs.
# Where these are as slow as one --parallel run, the rig (32 processes on
# the machine's cores) is the bound, not kyvaprog.
start_bench 16
mapfile -t hosts <"$tmp/hosts"
start=$(date +%s.%N)
runs=()
for host in "${hosts[@]}"; do
  "$kyvaprog" -q -i "$tmp/image.bin" "$host" >/dev/null 2>&1 &
  runs+=("$!")
done
for run in "${runs[@]}"; do wait "$run"; done
separate=$(awk -v s="$start" -v e="$(date +%s.%N)" -v b="$base" 'BEGIN { printf "%.2f | %.3f", e - s, (e - s) / b }')
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Image $bytes bytes at $baud baud, each device behind its own relay ($fifo-byte FIFO),"
echo "the rig ${rig[*]:-at normal priority};"
echo "$(nproc) cores, load average $load at the end."
echo
echo "| N | Elapsed s | Ratio to N = 1 | CPU s per device | CPU % per device |"
echo "|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
echo "| 16, one kyvaprog each (control) | $separate | - | - |"

# Time against N as an SVG: neither gnuplot nor matplotlib is needed.
python3 - "$points" >bench/parallel.svg <<'PY'
import sys
v = sys.argv[1].split()
pts = [(int(v[i]), float(v[i + 1])) for i in range(0, len(v), 2)]
w, h, m = 480, 300, 50
top = max(t for _, t in pts) * 1.2
x = lambda n: m + (n - 1) / 15 * (w - 2 * m)
y = lambda t: h - m - t / top * (h - 2 * m)
print(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" font-family="sans-serif" font-size="12">')
print(f'<rect width="{w}" height="{h}" fill="white"/>')
print(f'<line x1="{m}" y1="{h-m}" x2="{w-m}" y2="{h-m}" stroke="black"/>')
print(f'<line x1="{m}" y1="{m}" x2="{m}" y2="{h-m}" stroke="black"/>')
print(f'<text x="{w/2}" y="{h-12}" text-anchor="middle">devices updated at once (N)</text>')
print(f'<text x="14" y="{h/2}" transform="rotate(-90 14 {h/2})" text-anchor="middle">elapsed s</text>')
limit = pts[0][1] * 1.10
print(f'<line x1="{m}" y1="{y(limit):.1f}" x2="{w-m}" y2="{y(limit):.1f}" stroke="grey" stroke-dasharray="4"/>')
print(f'<text x="{w-m}" y="{y(limit)-4:.1f}" text-anchor="end" fill="grey">1.10 x N=1</text>')
print('<polyline fill="none" stroke="#1f77b4" stroke-width="2" points="' +
      " ".join(f"{x(n):.1f},{y(t):.1f}" for n, t in pts) + '"/>')
for n, t in pts:
    print(f'<circle cx="{x(n):.1f}" cy="{y(t):.1f}" r="4" fill="#1f77b4"/>')
    print(f'<text x="{x(n):.1f}" y="{h-m+16}" text-anchor="middle">{n}</text>')
    print(f'<text x="{x(n):.1f}" y="{y(t)-8:.1f}" text-anchor="middle">{t:.2f}</text>')
print('</svg>')
PY
