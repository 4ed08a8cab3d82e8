#!/usr/bin/env bash
# Whole updates of a 40 KB image against the simulator, as a user sees them.
#   terminal_run_test.sh KYVAPROG KYVASIM live
#     in a real terminal (tmux), the simulator paced at 115200 baud: the
#     block stays in place, shows rate and time left mid-run, and the final
#     screen holds the outcome. Prints both captures.
#     The outcome is green.
#   terminal_run_test.sh KYVAPROG KYVASIM interrupt
#     the same with NO_COLOR set, and Ctrl-C mid-run: the block ends as
#     aborted, the echoed ^C leaves nothing behind, no colour anywhere.
#   terminal_run_test.sh KYVAPROG KYVASIM resize
#     the terminal made narrower mid-run: the block follows the new width.
#     (tmux rewraps the old lines and moves them under the cursor, so a
#     copy of the old block may stay above the new one.)
#   terminal_run_test.sh KYVAPROG KYVASIM log
#     output into a file: a few lines per whole percent; --verbose has a
#     line for every chunk.
# Exit 77 (skipped) when tmux is missing (a failure under KYVA_REQUIRE_ALL=1).
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"

kyvaprog=$1
kyvasim=$2
mode=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kyva-terminal.XXXXXX")
sim_pid=""
socket="$work/tmux.socket" # a private tmux server
cleanup() {
  [ -S "$socket" ] && { tmux -S "$socket" kill-server 2>/dev/null || true; }
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to $1 tenths of a second for the command in the other arguments.
wait_for() {
  local tries=$1
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Starts the simulator with these arguments; sets $tty to its serial line.
start_sim() {
  "$kyvasim" --image-out "$work/received.bin" "$@" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  wait_for 100 grep -q '^serial ' "$work/sim.out" || fail "the simulator did not start"
  tty=$(awk '/^serial /{print $2; exit}' "$work/sim.out")
}

head -c 40000 /dev/urandom >"$work/image.bin"

live() {
  command -v tmux >/dev/null || skip_test "tmux is not installed"
  start_sim --baud 115200
  # The pane runs the update, then keeps its screen.
  local colour="env -u NO_COLOR"
  [ "$mode" = interrupt ] && colour="env NO_COLOR=1"
  tmux -S "$socket" -f /dev/null new-session -d -x 100 -y 24 \
    "$colour '$kyvaprog' --console --image '$work/image.bin' '$tty'; echo \"exit status \$?\"; sleep 600"
  capture() { tmux -S "$socket" capture-pane -p -t 0 "$@"; }

  # Mid-run: once rate and time left are both known, before the end.
  mid_run() {
    capture >"$work/mid.txt"
    grep -Eq '[0-9]+\.[0-9] KB/s, [0-9]+:[0-9]{2} left' "$work/mid.txt"
  }
  wait_for 300 mid_run || { cat "$work/mid.txt"; fail "no rate and time left mid-run"; }
  [ "$mode" = interrupt ] && tmux -S "$socket" send-keys -t 0 C-c
  [ "$mode" = resize ] && tmux -S "$socket" resize-window -t 0 -x 72
  ended() { capture | grep -q '^exit status'; }
  wait_for 600 ended || fail "the update did not end"
  sleep 0.2 # the shell's line after the status
  capture >"$work/end.txt"
  capture -S - -E - >"$work/all.txt" # scrollback and screen
  capture -e >"$work/colour.txt"     # with the attributes

  echo "--- mid-run screen ---"
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/mid.txt"
  echo "--- final screen ---"
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/end.txt"

  grep -Eq '^\[#*-*\] +[0-9]+\.[0-9]%  [0-9,]+ of 40,000 bytes, ' "$work/mid.txt" ||
    fail "no bar line mid-run"
  [ "$(grep -c 'Status: Sending' "$work/mid.txt")" -eq 1 ] || fail "not one status line mid-run"
  if [ "$mode" = resize ]; then
    grep -A6 '^Application transfer complete!$' "$work/end.txt" >"$work/block.txt" ||
      fail "no final status"
    grep -Eq '^\[#+\] 100\.0%  40,000 bytes in [0-9]+:[0-9]{2}, [0-9.]+ KB/s$' "$work/block.txt" ||
      fail "no final bar line"
    [ "$(wc -L <"$work/block.txt")" -le 71 ] || fail "a line wider than the narrowed terminal"
    grep -q '^Update complete\.$' "$work/block.txt" || fail "no outcome line"
    return 0
  fi
  grep -q 'Sending' "$work/all.txt" && fail "a Sending line stayed in the scrollback"
  # The title names the image file (and its digest, cut to the width).
  [ "$(grep -c '^Image /' "$work/all.txt")" -eq 1 ] || fail "the title more than once"
  [ "$(grep -c . "$work/all.txt")" -le 8 ] || fail "more lines than the block and the outcome"
  grep -q '\^C' "$work/all.txt" && fail "the echoed ^C stayed on the screen"
  if [ "$mode" = interrupt ]; then
    grep -q '^User aborted the communication!$' "$work/end.txt" || fail "no abort status"
    grep -Eq '^\[#*-+\] +[0-9]+\.[0-9]%  [0-9,]+ of 40,000 bytes in [0-9]+:[0-9]{2}, ' \
      "$work/end.txt" || fail "no elapsed time on the final bar line"
    grep -q '^Update aborted\.$' "$work/end.txt" || fail "no outcome line"
    grep -q '^exit status 1$' "$work/end.txt" || fail "the update was not aborted"
    grep -q $'\033\\[[0-9;]*3[0-9]m' "$work/colour.txt" && fail "colour despite NO_COLOR"
    return 0
  fi
  grep -q '^Application transfer complete!$' "$work/end.txt" || fail "no final status"
  grep -Eq '^\[#+\] 100\.0%  40,000 bytes in [0-9]+:[0-9]{2}, [0-9.]+ KB/s$' "$work/end.txt" ||
    fail "no elapsed time on the final bar line"
  grep -q '^Update complete\.$' "$work/end.txt" || fail "no outcome line"
  grep -q '^exit status 0$' "$work/end.txt" || fail "the update did not succeed"
  grep -q $'\033\\[32mUpdate complete\\.' "$work/colour.txt" || fail "the outcome is not green"
  cmp -s "$work/image.bin" "$work/received.bin" || fail "the device received other bytes"
}

log() {
  start_sim
  "$kyvaprog" --console --image "$work/image.bin" "$tty" >"$work/log.txt" ||
    fail "the update failed: $(tail -3 "$work/log.txt")"
  "$kyvaprog" --verbose --image "$work/image.bin" "$tty" >"$work/verbose.txt" ||
    fail "the verbose update failed"
  "$kyvaprog" --quiet --image "$work/image.bin" "$tty" >"$work/quiet.txt" 2>&1 ||
    fail "the quiet update failed"
  echo "log: $(wc -l <"$work/log.txt") lines, verbose: $(wc -l <"$work/verbose.txt") lines"
  # 200 chunks: a progress line per whole percent (0 to 100), the chunk
  # lines that come with it, the texts that are not counts, and a last
  # progress line with the elapsed time and the average rate.
  [ "$(grep -c '^Progress: [0-9]*% (' "$work/log.txt")" -eq 102 ] || fail "not one progress line per percent"
  grep -Eq '^Progress: 100% \(40,000 bytes in [0-9]+:[0-9]{2}, [0-9.]+ [KM]B/s\)$' "$work/log.txt" ||
    fail "no last progress line with the time and rate"
  [ "$(wc -l <"$work/log.txt")" -le 350 ] || fail "too many lines for a log"
  grep -q $'\033' "$work/log.txt" && fail "escape sequences in a log"
  grep -q '^Update complete\.$' "$work/log.txt" || fail "no outcome line in the log"
  [ "$(grep -c '^Status: Sending ' "$work/verbose.txt")" -eq 200 ] || fail "--verbose left chunks out"
  [ "$(cat "$work/quiet.txt")" = "Update complete." ] || fail "--quiet printed more: $(head -3 "$work/quiet.txt")"
}

case "$mode" in
  live | interrupt | resize) live ;;
  log) log ;;
  *) fail "unknown mode $mode" ;;
esac
