#!/usr/bin/env bash
# The Windows program under Wine against the simulator on a pseudo-terminal
# that a Wine prefix of the test's own links as COM7.
#   wine_sim_run.sh window KYVAPROG_EXE KYVASIM IMAGE [SCREENSHOT]
#     The window on a virtual X display, in an automatic run
#     (kyvaprog.exe COM7): passes when the program exits 0, the simulator
#     received IMAGE (the built-in image) unchanged, and the console was
#     told "kyvaprog: Application transfer complete!". With
#     SCREENSHOT, the window is saved there (PNG) while the image is on its
#     way.
#   wine_sim_run.sh interactive KYVAPROG_EXE KYVASIM IMAGE
#     The window started without an interface: the keyboard picks COM7 in
#     the interface list and presses Update, and Close once the simulator has
#     the whole image; passes as the automatic run does. Needs xdotool.
#   wine_sim_run.sh escape KYVAPROG_EXE KYVASIM IMAGE
#     The automatic window run, Esc pressed while the image is on its way:
#     passes when the window closes as Close closes it (exit status 1,
#     aborted), the console was told so, and the simulator never got the
#     whole image. Needs xdotool.
#   wine_sim_run.sh interrupt KYVAPROG_EXE KYVASIM IMAGE
#     The terminal front end (--console COM7), interrupted (Ctrl-C) while the
#     image is on its way: passes when the run is aborted as the Abort button
#     aborts it (its text, exit status 1).
# KYVA_WINE_PREFIX names a Wine prefix to use (made when missing, by the
# script that makes the Wine tests' prefixes) instead of a new one; the
# runs that share it must not overlap.
# Exits 77 (skipped) without wine, Xvfb, xvfb-run or the program, 1 for
# that under KYVA_REQUIRE_ALL=1.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
. "$here/../support/skip.sh"

if [ "${1:-}" != "--on-display" ]; then
  [ -f "${2:-}" ] || skip_test "no Windows program at ${2:-} (scripts/build-windows.sh)"
  for tool in wine xvfb-run Xvfb; do
    command -v "$tool" >/dev/null || skip_test "$tool is not installed"
  done
  if { [ "$1" = interactive ] || [ "$1" = escape ]; } && ! command -v xdotool >/dev/null; then
    skip_test "xdotool is not installed"
  fi
  exec xvfb-run -a -s "-screen 0 800x600x24" "$0" --on-display "$@"
fi
mode=$2
exe=$(realpath "$3")
sim=$(realpath "$4")
image=$(realpath "$5")
shot=${6:+$(realpath -m "$6")}

work=$(mktemp -d)
sim_pid=""
prog_pid=""
export WINEPREFIX="${KYVA_WINE_PREFIX:-$work/prefix}" WINEDEBUG=-all
cleanup() {
  for pid in $prog_pid $sim_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  wineserver -k >/dev/null 2>&1
  rm -f "$WINEPREFIX/ports/com7"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- program output:"
  cat "$work/prog.out" 2>/dev/null
  exit 1
}

# No Mono or Gecko installer in the fresh prefix, and a caption that Wine
# draws itself (there is no window manager on the virtual display).
export WINEDLLOVERRIDES="mscoree,mshtml="
# COM7 is the link PREFIX/ports/com7, pointed at the simulator's line below.
"$here/../wine/wine_prefix.sh" "$WINEPREFIX" COM7 || fail "the Wine prefix could not be made"
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 ||
  fail "the window caption could not be set"
# Nor does anything manage the window: a managed one that hides waits up
# to 2 s for a window manager to say it has gone.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
  fail "the window could not be left unmanaged"

"$sim" --once --image-out "$work/received.bin" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do grep -q '^serial ' "$work/sim.out" && break; sleep 0.05; done
pty=$(sed -n 's/^serial //p' "$work/sim.out")
[ -n "$pty" ] || fail "the simulator gave no pseudo-terminal in 10 s: $(cat "$work/sim.err")"
ln -sfn "$pty" "$WINEPREFIX/ports/com7"

# Waits (up to 60 s, then fails) until the program is well into sending:
# in the terminal, once it shows 10,000 bytes or more sent; in the window,
# which tells nothing outside it, once its title is up and a few seconds
# more have passed (the simulator tells nothing before its end).
wait_until_sending() {
  local tries=600
  until case $mode in
    window | interactive | escape) xwininfo -name "KYVA Software Update" >/dev/null 2>&1 ;;
    interrupt) grep -q "^Status: Sending [0-9]\{5,\} of" "$work/prog.out" ;;
  esac; do
    kill -0 "$prog_pid" 2>/dev/null || fail "the program ended before sending"
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the program was not sending after 60 s"
    sleep 0.1
  done
  [ "$mode" = interrupt ] || sleep "${KYVA_MIDRUN_DELAY:-4}"
}

start=$(date +%s.%N)
case $mode in
  window)
    wine "$exe" COM7 >"$work/prog.out" 2>&1 &
    prog_pid=$!
    if [ -n "$shot" ]; then
      wait_until_sending
      id=$(xwininfo -name "KYVA Software Update" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
      import -window "$id" "$shot" || echo "note: no screenshot taken"
    fi
    ;;
  interactive)
    wine "$exe" >"$work/prog.out" 2>&1 &
    prog_pid=$!
    KYVA_MIDRUN_DELAY=2 wait_until_sending
    id=$(xwininfo -name "KYVA Software Update" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    # The list holds the HID cable, then the ports in order, and starts on
    # the first port (no cable is attached): COM7 is one down for each
    # port below it.
    downs=0
    for n in 1 2 3 4 5 6; do [ -L "$WINEPREFIX/dosdevices/com$n" ] && downs=$((downs + 1)); done
    xdotool windowfocus --sync "$id" 2>/dev/null
    for _ in $(seq $downs); do xdotool key Down; done
    xdotool key Tab space # the Update button
    tries=1200 # 120 s
    while kill -0 "$sim_pid" 2>/dev/null; do # it ends after the final unlock
      tries=$((tries - 1))
      [ "$tries" -gt 0 ] || fail "the simulator had not received the whole image after 120 s"
      sleep 0.1
    done
    sleep 1
    xdotool key Tab space # the Close button
    ;;
  escape)
    wine "$exe" COM7 >"$work/prog.out" 2>&1 &
    prog_pid=$!
    KYVA_MIDRUN_DELAY=2 wait_until_sending
    id=$(xwininfo -name "KYVA Software Update" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    # No click first: the key goes where the run left the focus.
    xdotool windowfocus --sync "$id" 2>/dev/null
    xdotool key Escape
    key=$(date +%s.%N)
    ;;
  interrupt)
    wine "$exe" --console COM7 >"$work/prog.out" 2>&1 &
    prog_pid=$!
    wait_until_sending
    # Wine turns SIGINT into the console's Ctrl-C event.
    kill -INT "$prog_pid"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
wait "$prog_pid"
status=$?
prog_pid=""
end=$(date +%s.%N)
echo "kyvaprog.exe ($mode) ended with $status after $(echo "$end - $start" | bc) s"
[ -n "${key:-}" ] && echo "  that is $(echo "$end - $key" | bc) s after the key"

case $mode in
  window | interactive)
    [ "$status" -eq 0 ] || fail "exit status $status, not 0"
    [ "$mode" = interactive ] || grep -q "^kyvaprog: COM7: Application transfer complete!" "$work/prog.out" ||
      fail "the console was not told the outcome"
    wait "$sim_pid"
    sim_pid=""
    cmp "$image" "$work/received.bin" || fail "the received image differs from the built-in one"
    echo "PASS: the image arrived unchanged ($(stat -c %s "$image") bytes)"
    ;;
  escape)
    [ "$status" -eq 1 ] || fail "exit status $status, not 1 (aborted)"
    cmp -s "$image" "$work/received.bin" && fail "the run went on to its end"
    grep -q "^kyvaprog: COM7: User aborted the communication!" "$work/prog.out" ||
      fail "the console was not told the outcome"
    grep -q "^kyvaprog: COM7: The device has confirmed .* Run the update again" "$work/prog.out" ||
      fail "the console was not told the device's state"
    echo "PASS: Esc closed the window mid-run"
    ;;
  interrupt)
    [ "$status" -eq 1 ] || fail "exit status $status, not 1 (aborted)"
    grep -q "User aborted the communication!" "$work/prog.out" || fail "no abort text"
    grep -q "transfer complete" "$work/prog.out" && fail "the run went on to its end"
    echo "PASS: Ctrl-C aborted the run"
    ;;
esac
