#!/usr/bin/env bash
# The station's terminal view for the README: 16 slots at 80 x 24 in tmux,
# six devices updating at 115200 baud, four done, one failed, one retried,
# four waiting; captured as text and rendered to docs/station.png.
#   scripts/station-screenshot.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d /tmp/bench.XXXX)
session=kyva-station-$$
pids=()
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
head -c 60000 /dev/urandom >"$tmp/image.bin"
faults=("--baud 115200" "--baud 115200" "" "--baud 115200" "" "--baud 115200"
        "--fail 3:5" "--baud 115200" "" "--refuse 2:3 --faulty-sessions 1" "--baud 115200" "")
slots=()
for i in $(seq 0 15); do
  slots+=("$tmp/ttyUSB$i")
  [ "$i" -ge ${#faults[@]} ] && continue
  # shellcheck disable=SC2086 # the faults are words
  "$build/tools/kyvasim/kyvasim" ${faults[$i]} >"$tmp/sim$i.out" 2>&1 &
  pids+=("$!")
done
for i in $(seq 0 $((${#faults[@]} - 1))); do
  until [ -s "$tmp/sim$i.out" ]; do sleep 0.05; done
  ln -s "$(cut -d' ' -f2 "$tmp/sim$i.out")" "$tmp/ttyUSB$i"
done
tmux new-session -d -s "$session" -x 80 -y 24 \
  "$build/app/kyvaprog --station --retries 2 -i $tmp/image.bin ${slots[*]}; sleep 60"
sleep 3
tmux capture-pane -t "$session" -p | sed "s|$tmp/|/dev/|g" >"$tmp/view.txt"
cat "$tmp/view.txt"
# 80 columns of 8.4 pixels and 24 rows of 17 at 14 points, and a margin.
convert -size 700x432 xc:'#1e1e1e' -font DejaVu-Sans-Mono -pointsize 14 -fill '#d4d4d4' \
  -interline-spacing 0 -annotate +10+20 "$(sed 's/%/%%/g' "$tmp/view.txt")" docs/station.png
